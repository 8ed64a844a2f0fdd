// The history's thread: XKB's map notices on a connection of its own, each
// answered at once by a fetch of the changed keycodes' keysyms.
#include "X11KeymapHistory.h"

#include "GuiErrors.h"
#include "X11ErrorTrap.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace Vantor {
namespace gui {

namespace {

// The changes kept: a few seconds of the fastest typing tools.
constexpr std::size_t kKeptChanges = 512;

// Server times are 32-bit milliseconds that wrap.
bool later(Time a, Time b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b)) > 0;
}

// Rows of two maps alike but for the empty places at their ends (maps of
// different widths).
bool sameKeysyms(std::vector<KeySym> a, std::vector<KeySym> b)
{
    a.resize(std::max(a.size(), b.size()), NoSymbol);
    b.resize(a.size(), NoSymbol);
    return a == b;
}

} // namespace

class X11KeymapHistory::Thread {
public:
    ~Thread()
    {
        if (worker.joinable()) {
            {
                std::lock_guard<std::mutex> guard(lock);
                stopping = true;
            }
            wakeUp();
            worker.join();
        }
        if (wake >= 0)
            close(wake);
        if (display) {
            releaseConnection(display);
            XCloseDisplay(display);
        }
    }

    bool start()
    {
        display = XOpenDisplay(nullptr);
        if (!display)
            return false;
        adoptConnection(display);
        int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        if (!XkbQueryExtension(display, &opcode, &xkbEvent, &error, &major, &minor)) {
            reportError("X11", "the X server has no keyboard extension: keys are read with the map of their reading");
            return false;
        }
        const unsigned long notices = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
        XkbSelectEvents(display, XkbUseCoreKbd, notices, notices);
        XDisplayKeycodes(display, &minKeycode, &maxKeycode);
        fetch(0, minKeycode, maxKeycode - minKeycode + 1, &base);
        XSync(display, False);
        wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0)
            return false;
        // From here on the connection is the thread's alone.
        worker = std::thread([this] { loop(); });
        return true;
    }

    void catchUp()
    {
        std::unique_lock<std::mutex> guard(lock);
        const std::uint64_t ticket = ++asked;
        guard.unlock();
        wakeUp();
        guard.lock();
        caught.wait(guard, [&] { return answered >= ticket || stopping; });
    }

    bool changedSince(unsigned int keycode, Time time, std::vector<KeySym>& keysyms) const
    {
        std::lock_guard<std::mutex> guard(lock);
        const Change* now = nullptr;
        const Change* inForce = nullptr;
        for (auto change = changes.rbegin(); change != changes.rend() && !inForce; ++change) {
            if (!change->covers(keycode))
                continue;
            if (!now)
                now = &*change;
            if (!later(change->time, time))
                inForce = &*change;
        }
        if (!now || inForce == now)
            return false;
        if (!inForce) {
            if (!base.covers(keycode))
                return false;
            inForce = &base;
        }
        // A notice need not change the key: the server announces the whole
        // map again when input comes from another device (a real keyboard,
        // then XTest), and a client may store a key's keysyms unchanged.
        std::vector<KeySym> then = inForce->row(keycode);
        if (sameKeysyms(then, now->row(keycode)))
            return false;
        keysyms = std::move(then);
        return true;
    }

private:
    struct Change {
        Time time = 0;
        int first = 0;
        int count = 0;
        int perKeycode = 0;
        std::vector<KeySym> keysyms;

        bool covers(unsigned int keycode) const
        {
            return static_cast<int>(keycode) >= first && static_cast<int>(keycode) < first + count;
        }
        std::vector<KeySym> row(unsigned int keycode) const
        {
            const auto at = keysyms.begin() + (static_cast<int>(keycode) - first) * perKeycode;
            return std::vector<KeySym>(at, at + perKeycode);
        }
        // This change made over the map of earlier (which covers it).
        void applyTo(Change& earlier) const
        {
            for (int code = first; code < first + count; ++code) {
                std::vector<KeySym> mine = row(static_cast<unsigned int>(code));
                mine.resize(static_cast<std::size_t>(earlier.perKeycode), NoSymbol);
                std::copy(mine.begin(), mine.end(),
                          earlier.keysyms.begin() + (code - earlier.first) * earlier.perKeycode);
            }
        }
    };

    void wakeUp()
    {
        const std::uint64_t one = 1;
        ssize_t written = write(wake, &one, sizeof one);
        (void)written;   // a full counter wakes the thread as well
    }

    // The keysyms of count keycodes from first, as the server has them now.
    bool fetch(Time time, int first, int count, Change* into)
    {
        first = std::max(first, minKeycode);
        count = std::min(count, maxKeycode - first + 1);
        if (count <= 0)
            return false;
        int perKeycode = 0;
        KeySym* keysyms = XGetKeyboardMapping(display, static_cast<KeyCode>(first), count, &perKeycode);
        if (!keysyms)
            return false;
        into->time = time;
        into->first = first;
        into->count = count;
        into->perKeycode = perKeycode;
        into->keysyms.assign(keysyms, keysyms + static_cast<std::ptrdiff_t>(count) * perKeycode);
        XFree(keysyms);
        return true;
    }

    void handle(XEvent& event)
    {
        if (event.type != xkbEvent)
            return;
        const auto& xkb = reinterpret_cast<XkbEvent&>(event);
        Change change;
        bool fetched = false;
        if (xkb.any.xkb_type == XkbMapNotify && (xkb.map.changed & XkbKeySymsMask))
            fetched = fetch(xkb.map.time, xkb.map.first_key_sym, xkb.map.num_key_syms, &change);
        else if (xkb.any.xkb_type == XkbNewKeyboardNotify)
            fetched = fetch(xkb.new_kbd.time, minKeycode, maxKeycode - minKeycode + 1, &change);
        if (!fetched)
            return;
        std::lock_guard<std::mutex> guard(lock);
        changes.push_back(std::move(change));
        if (changes.size() > kKeptChanges) {
            changes.front().applyTo(base);
            changes.pop_front();
        }
    }

    void readEvents()
    {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            handle(event);
        }
    }

    void loop()
    {
        pollfd watched[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake, POLLIN, 0}};
        for (;;) {
            readEvents();
            if (poll(watched, 2, -1) < 0)
                continue;
            if (!(watched[1].revents & POLLIN))
                continue;
            std::uint64_t count = 0;
            ssize_t read = ::read(wake, &count, sizeof count);
            (void)read;
            std::uint64_t ticket = 0;
            {
                std::lock_guard<std::mutex> guard(lock);
                if (stopping)
                    break;
                ticket = asked;
            }
            // The server has sent every notice of a change made before the
            // ticket was drawn by the time it answers this.
            XSync(display, False);
            readEvents();
            std::lock_guard<std::mutex> guard(lock);
            answered = ticket;
            caught.notify_all();
        }
        std::lock_guard<std::mutex> guard(lock);
        caught.notify_all();
    }

    Display* display = nullptr;
    int xkbEvent = 0;
    int minKeycode = 0;
    int maxKeycode = 0;
    int wake = -1;
    std::thread worker;

    mutable std::mutex lock;   // guards everything below
    std::condition_variable caught;
    bool stopping = false;
    std::uint64_t asked = 0;
    std::uint64_t answered = 0;
    Change base;   // the map before the oldest change kept
    std::deque<Change> changes;
};

std::shared_ptr<X11KeymapHistory> X11KeymapHistory::acquire()
{
    static std::mutex turn;
    static std::weak_ptr<X11KeymapHistory> shared;
    std::lock_guard<std::mutex> guard(turn);
    if (auto history = shared.lock())
        return history;
    auto thread = std::make_unique<Thread>();
    if (!thread->start())
        return nullptr;
    std::shared_ptr<X11KeymapHistory> history(new X11KeymapHistory(std::move(thread)));
    shared = history;
    return history;
}

X11KeymapHistory::X11KeymapHistory(std::unique_ptr<Thread> thread) : thread(std::move(thread)) {}

X11KeymapHistory::~X11KeymapHistory() = default;

void X11KeymapHistory::catchUp()
{
    thread->catchUp();
}

bool X11KeymapHistory::changedSince(unsigned int keycode, Time time, std::vector<KeySym>& keysyms) const
{
    return thread->changedSince(keycode, time, keysyms);
}

KeySym keysymOfCoreRow(const std::vector<KeySym>& keysyms, unsigned int state)
{
    const auto at = [&](std::size_t index) { return index < keysyms.size() ? keysyms[index] : NoSymbol; };
    // Two keysyms per group; the third level of the first group follows the
    // second group's pair.
    std::size_t first = 2 * static_cast<std::size_t>(XkbGroupForCoreState(state) ? 1 : 0);
    if (at(first) == NoSymbol && at(first + 1) == NoSymbol)
        first = 0;
    if ((state & Mod5Mask) && first == 0 && (at(4) != NoSymbol || at(5) != NoSymbol))
        first = 4;
    KeySym plain = at(first);
    KeySym shifted = at(first + 1);
    KeySym lower = plain, upper = plain;
    XConvertCase(plain, &lower, &upper);
    // A lone keysym is a key of one level in the server's XKB map (the
    // server pairs a letter bound alone through the core protocol with its
    // other case): Shift leaves it as it is, and Caps Lock, which its level
    // does not take, gives the capital, as Xlib reads such a key.
    if (shifted == NoSymbol)
        return (state & LockMask) ? upper : plain;
    bool shift = (state & ShiftMask) != 0;
    if ((state & LockMask) && lower != upper)
        shift = !shift;
    return shift ? shifted : plain;
}

} // namespace gui
} // namespace Vantor
