/*
 * Answers a program's message boxes from a second thread. The constructor works out one click
 * point per answer on the caller's thread, then starts a worker that opens its own X connection
 * and, for each point in turn, polls for a viewable window with the title, clicks it and polls
 * until that window is no longer the one found. The stopping flag, guarded by the mutex and
 * signalled through the condition variable, lets finish() cut either wait short. The failure text
 * and the driver are written without the lock, so they may be touched from outside only after
 * finish() has joined the worker.
 */
#include "support/DialogAnswerer.h"

#include "host/XTestDriver.h"
#include "platform/os/window/WindowDialogService.h"

#include <X11/Xlib.h>

#include <chrono>

namespace {

// How long a box may take to come, or to go once answered: it bounds a test
// whose program never shows one (finish() ends the wait sooner).
constexpr std::chrono::seconds windowWait(60);
constexpr std::chrono::milliseconds pollPeriod(10);

// IsViewable asks that the window and all its ancestors are mapped, so a box that exists but is
// not on screen yet does not match.
bool viewable(Display* display, Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// The centre of the button giving answer in the box of text, in the box's coordinates.
void buttonCentre(const std::string& text, Vantor::os::DialogButtons buttons, Vantor::os::DialogAnswer answer,
                  int& x, int& y)
{
    // A model of the box, built only to be measured. The rectangle is copied out before forget()
    // gives up the reference, which ends the model.
    auto* model = new Vantor::os::DialogFrame(text, buttons, Vantor::os::DialogIcon::Question);
    const VSTGUI::CRect button = model->buttonRect(answer);
    model->forget();
    // The cast drops the fraction: edges 10 and 91 give 50.5, hence 50.
    x = static_cast<int>((button.left + button.right) / 2);
    y = static_cast<int>((button.top + button.bottom) / 2);
}

} // namespace

unsigned long findViewableWindow(Display* display, const std::string& title)
{
    // Held still while it is read: a window destroyed between the listing
    // and the reading of its name would be an X error, which ends the process.
    struct Search {
        Display* display;
        const std::string& title;
        // A child's own title is tested before its descendants, and the first match ends the loops
        // at every level. The child list and each name are allocated by Xlib and must be freed
        // here.
        Window under(Window parent) const
        {
            Window root, up;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display, parent, &root, &up, &children, &count))
                return 0;
            Window found = 0;
            for (unsigned int i = 0; i < count && !found; ++i) {
                char* name = nullptr;
                if (XFetchName(display, children[i], &name) && name) {
                    if (title == name && viewable(display, children[i]))
                        found = children[i];
                    XFree(name);
                }
                if (!found)
                    found = under(children[i]);
            }
            if (children)
                XFree(children);
            return found;
        }
    };
    XGrabServer(display);
    const Window found = Search{display, title}.under(DefaultRootWindow(display));
    XUngrabServer(display);
    // The ungrab is only buffered until flushed; left there, the server would go on ignoring the
    // program under test while this side sleeps.
    XFlush(display);
    return found;
}

bool waitForKeyboard(Display* display, unsigned long box, const std::string& title)
{
    for (;;) {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        // The focus must be on the box itself. There is no time limit here: the loop ends when the
        // box has the focus or is no longer the window found by its title.
        if (focus == box)
            return true;
        if (findViewableWindow(display, title) != box)
            return false;
        std::this_thread::sleep_for(pollPeriod);
    }
}

DialogAnswerer::DialogAnswerer(const std::string& display, const std::string& title, const std::string& text,
                               Vantor::os::DialogButtons buttons, std::vector<Vantor::os::DialogAnswer> answers)
    : title(title)
{
    for (Vantor::os::DialogAnswer answer : answers) {
        int x = 0, y = 0;
        buttonCentre(text, buttons, answer, x, y);
        centres.emplace_back(x, y);
    }
    // Started last, because the worker reads centres without a lock. The display name is captured
    // by copy, as the caller's string may be gone before the worker uses it.
    worker = std::thread([this, display] { answerAll(display); });
}

DialogAnswerer::~DialogAnswerer()
{
    finish();
}

std::size_t DialogAnswerer::finish()
{
    {
        // Set under the lock so that the worker cannot test the flag, miss the notification and
        // then sleep. A second call finds nothing to join and returns the same count.
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    stopped.notify_all();
    if (worker.joinable())
        worker.join();
    driver.reset();
    return answered;
}

bool DialogAnswerer::stopRequested()
{
    std::lock_guard<std::mutex> guard(lock);
    return stopping;
}

bool DialogAnswerer::pause(std::chrono::steady_clock::time_point since)
{
    std::unique_lock<std::mutex> guard(lock);
    // The predicate makes a stop end the sleep at once and sends a spurious wake back to waiting.
    stopped.wait_for(guard, pollPeriod, [this] { return stopping; });
    return !stopping && std::chrono::steady_clock::now() - since < windowWait;
}

void DialogAnswerer::answerAll(const std::string& display)
{
    driver = std::make_unique<XTestDriver>(display);
    if (!driver->ready()) {
        failure = driver->error();
        return;
    }
    Display* connection = driver->connection();
    for (const auto& centre : centres) {
        Window box = 0;
        const auto waitingSince = std::chrono::steady_clock::now();
        for (;;) {
            XSync(connection, False);
            box = findViewableWindow(connection, title);
            if (box || !pause(waitingSince))
                break;
        }
        // Reached by time-out and by finish() alike, so an early finish() also leaves this text.
        // Boxes are numbered from 1: with one answered, the text names box 2. Later answers are
        // not tried.
        if (!box) {
            failure = "box " + std::to_string(answered + 1) + " titled \"" + title + "\" did not come";
            return;
        }
        driver->click(box, centre.first, centre.second);
        ++answered;
        // Gone before the next box is looked for, which has the same title.
        const auto answeredAt = std::chrono::steady_clock::now();
        for (;;) {
            XSync(connection, False);
            // Compared by window id, so a following box with the same title but another id already
            // counts as this one having gone.
            if (findViewableWindow(connection, title) != box)
                break;
            if (!pause(answeredAt)) {
                // Only a time-out is a failure here; a stop during this wait leaves the text
                // empty, since the click was made and counted.
                if (!stopRequested())
                    failure = "box " + std::to_string(answered) + " stayed after the click";
                return;
            }
        }
    }
}
