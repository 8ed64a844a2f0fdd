// The Xlib form of PlatformWindow. Each window has its own display
// connection, so that the host's connection and the hosted editor's are
// never shared between threads or event loops.
#include "platform/os/window/PlatformWindow.h"

#include "platform/gui/X11ErrorTrap.h"

#include <Poco/Logger.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace Vantor {
namespace os {

namespace {

// The client area's backdrop until the editor draws: RGB (50, 50, 50).
constexpr unsigned long kBackground = 0x323232;
// X11 sizes are positive 16-bit quantities.
constexpr double kLargest = 32767;

int virtualKeyOf(KeySym sym)
{
    switch (sym) {
    case XK_Left: case XK_KP_Left: return keyLeft;
    case XK_Up: case XK_KP_Up: return keyUp;
    case XK_Right: case XK_KP_Right: return keyRight;
    case XK_Down: case XK_KP_Down: return keyDown;
    default:
        // Letters and digits carry their upper-case character, as on Win32.
        if (sym >= XK_a && sym <= XK_z)
            return static_cast<int>(sym - XK_a + 'A');
        if ((sym >= XK_A && sym <= XK_Z) || (sym >= XK_0 && sym <= XK_9))
            return static_cast<int>(sym);
        return keyNone;
    }
}

unsigned int extent(double from, double to)
{
    return static_cast<unsigned int>(std::clamp(to - from, 1.0, kLargest));
}

// The window manager running on display: the check window it names on the
// root (EWMH), None under one that names none or under none at all.
Window managerOf(Display* display)
{
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window manager = None;
    if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data && type == XA_WINDOW && format == 32 && count == 1)
        manager = static_cast<Window>(*reinterpret_cast<const unsigned long*>(data));
    if (data)
        XFree(data);
    return manager;
}

// How far from the place it asked a client lands when the window manager
// running first puts it on the screen: asking with this taken off brings the
// client where it is meant to stand. A manager that honours the static
// gravity Kel asks with puts the client itself there (0, 0); one that puts
// its frame's corner there instead (i3's floating windows) puts the client
// lower and to the right by its title bar and border: the client's place in
// its frame. Only that first placement goes astray: a shown window that the
// program moves goes where asked under both (i3 takes such a move as the
// client's).
//
// Learnt from each window as the manager shows it (read from the window's
// events, whenever that is, or at its close when they were not read yet),
// and only from a client found at one of those two places (not from one
// the user has moved meanwhile, nor from a tiling manager's or one that
// places windows itself); replaced, never added to, by the next such
// reading, so that it neither grows nor swings. Kept for the manager that
// taught it (its display and check window), so that another manager starts
// again from none.
class ManagerOffset {
public:
    static ManagerOffset& instance()
    {
        static ManagerOffset offset;
        return offset;
    }

    // The offset learnt under manager on display; 0, 0 when none was.
    void get(const std::string& display, Window manager, int& dx, int& dy)
    {
        std::lock_guard<std::mutex> guard(lock);
        const bool same = known && display == learntOn && manager == learntFrom;
        dx = same ? offsetX : 0;
        dy = same ? offsetY : 0;
    }

    // A client asked at askedX, askedY stands at landedX, landedY, at
    // inFrameX, inFrameY from its frame's outer corner.
    void learn(const std::string& display, Window manager, int askedX, int askedY, int landedX, int landedY,
               int inFrameX, int inFrameY)
    {
        const int dx = landedX - askedX;
        const int dy = landedY - askedY;
        if (!(dx == 0 && dy == 0) && !(dx == inFrameX && dy == inFrameY))
            return;
        std::lock_guard<std::mutex> guard(lock);
        known = true;
        learntOn = display;
        learntFrom = manager;
        offsetX = dx;
        offsetY = dy;
    }

private:
    // Taken alone, by the window thread (the only one that places windows).
    std::mutex lock;
    bool known = false;
    std::string learntOn;
    Window learntFrom = None;
    int offsetX = 0;
    int offsetY = 0;
};

class X11PlatformWindow : public PlatformWindow {
public:
    X11PlatformWindow(Display* display, const WindowRect& rect, const std::string& title,
                      IPlatformWindowDelegate* delegate)
        : display(display), delegate(delegate), place(rect)
    {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = kBackground;
        attributes.event_mask = KeyPressMask | KeyReleaseMask | StructureNotifyMask | ButtonPressMask | FocusChangeMask;
        const WindowRect asked = ask(rect);
        window = XCreateWindow(display, DefaultRootWindow(display), static_cast<int>(asked.left),
                               static_cast<int>(asked.top), extent(rect.left, rect.right),
                               extent(rect.top, rect.bottom), 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWBackPixel | CWEventMask, &attributes);
        XStoreName(display, window, title.c_str());
        // What window managers' rules match windows by (ICCCM).
        XClassHint kind{const_cast<char*>("kel"), const_cast<char*>("Kel")};
        XSetClassHint(display, window, &kind);
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
        wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display, window, &wmDeleteWindow, 1);
        netWmUserTime = XInternAtom(display, "_NET_WM_USER_TIME", False);
        // The window takes the keyboard when given it (a click, or a window
        // manager's focus), also when it shows without taking the focus.
        XWMHints* input = XAllocWMHints();
        if (input) {
            input->flags = InputHint;
            input->input = True;
            XSetWMHints(display, window, input);
            XFree(input);
        }
        placeHints(asked);
        // Held keys then repeat as presses without releases.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(display, True, &supported);
        XSync(display, False);
    }

    ~X11PlatformWindow() override { destroy(); }

    void* getPlatformHandle() const override
    {
        return reinterpret_cast<void*>(static_cast<std::uintptr_t>(window));
    }

    void show(WindowFocus focus, unsigned long askedAt) override
    {
        if (!window)
            return;
        // A user time of 0, set before the map, tells a window manager
        // that the window is not to be focused as it maps (EWMH; what a
        // toolkit's focus-on-map false sets). Without one the manager goes
        // by its own rule. A window the user asked for at a known time
        // takes the focus itself, at that time, once it is viewable: a
        // manager's own rule would give it the focus at the time it maps
        // it (openbox does, whatever earlier user time the window names),
        // after a click the user made elsewhere meanwhile.
        focusAt = focus == WindowFocus::take ? static_cast<Time>(askedAt) : 0;
        if (focus == WindowFocus::leave || focusAt != 0) {
            const long never = 0;
            XChangeProperty(display, window, netWmUserTime, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&never), 1);
        } else {
            XDeleteProperty(display, window, netWmUserTime);
        }
        hidden = false;
        XMapRaised(display, window);
        XSync(display, False);
        // Where the manager puts it is read from the window's own events
        // (processEvents), whenever the manager shows it: one may keep it
        // hidden for as long as the user likes (on another workspace), and
        // nobody waits for that.
        shown = true;
        placing = true;
    }

    void hide() override
    {
        if (!window || hidden)
            return;
        // What the window manager has said by now of where it put the window
        // is read first: the user may have moved it and gone to another
        // workspace since the last turn of processEvents, where the window
        // no longer shows and only the manager's word tells its place. Its
        // other events wait for that turn.
        XSync(display, False);
        XEvent moved;
        while (XCheckTypedWindowEvent(display, window, ConfigureNotify, &moved))
            dispatch(moved);
        // Where it stands, read while it still does.
        if (placing)
            learnPlacement();
        getSize();
        placing = false;
        hidden = true;
        focusAt = 0;
        // Withdrawn rather than only unmapped: a reparenting manager then
        // takes its frame off the screen too, and lets go of the window.
        XWithdrawWindow(display, window, DefaultScreen(display));
        XSync(display, False);
    }

    WindowRect getSize() const override
    {
        if (!window || hidden)
            return place;
        // Under a window manager the client is reparented into a frame that
        // is placed before it is mapped: until the client shows, its
        // position says nothing about where it will stand (a frame at the
        // screen's corner, or none yet), and the place asked for stands.
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
            return place;
        // The parent may be a frame: the client's own corner on the screen.
        int x = 0, y = 0;
        Window child;
        if (!XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child))
            return place;
        place = {static_cast<double>(x), static_cast<double>(y), static_cast<double>(x + attributes.width),
                 static_cast<double>(y + attributes.height)};
        return place;
    }

    void setSize(const WindowRect& rect) override
    {
        if (!window)
            return;
        const WindowRect asked = ask(rect);
        placeHints(asked);
        place = rect;
        resizing = true;
        XMoveResizeWindow(display, window, static_cast<int>(asked.left), static_cast<int>(asked.top),
                          extent(rect.left, rect.right), extent(rect.top, rect.bottom));
        XSync(display, False);
        // The configure events of this change are ours, not the user's.
        XEvent skipped;
        while (XCheckTypedWindowEvent(display, window, ConfigureNotify, &skipped)) {
        }
        resizing = false;
        if (delegate)
            delegate->onSizeChanged(rect, this);
    }

    void processEvents() override
    {
        VSTGUI::SharedPointerScope keepAlive(this);
        // Once the window manager has shown the window, whatever else it has
        // done by now to place it is read in this turn.
        if (placing && placed && window)
            XSync(display, False);
        bool any = false;
        while (window && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            dispatch(event);
            any = true;
        }
        // The manager is done once a turn after the window showed brings
        // nothing from it: later moves are the user's.
        if (placed && !any)
            placing = false;
        if (focusAt && window)
            takeFocusOnceViewable();
    }

    void destroy() override
    {
        delegate = nullptr;
        if (!display)
            return;
        // A window closed before its events were read may have shown
        // meanwhile: the next window is asked with what it teaches.
        if (window && placing)
            learnPlacement();
        if (window)
            XDestroyWindow(display, window);
        window = 0;
        gui::releaseConnection(display);
        XCloseDisplay(display);
        display = nullptr;
    }

private:
    // Where to ask for the client to go so that it lands at rect under the
    // window manager running (see ManagerOffset): before the window first
    // shows, kept to learn from; once shown, rect itself.
    WindowRect ask(const WindowRect& rect)
    {
        if (shown)
            return rect;
        manager = managerOf(display);
        int dx = 0, dy = 0;
        ManagerOffset::instance().get(DisplayString(display), manager, dx, dy);
        askedX = static_cast<int>(rect.left) - dx;
        askedY = static_cast<int>(rect.top) - dy;
        return {static_cast<double>(askedX), static_cast<double>(askedY), askedX + (rect.right - rect.left),
                askedY + (rect.bottom - rect.top)};
    }

    // Once the window manager has put the window on the screen: where the
    // client landed, against where it was asked (see ManagerOffset).
    void learnPlacement()
    {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
            return;
        const WindowRect landed = getSize();
        placed = true;
        // The frame: the window of the screen that holds the client.
        Window frame = window;
        for (;;) {
            Window root = None, parent = None;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display, frame, &root, &parent, &children, &count))
                return;
            if (children)
                XFree(children);
            if (parent == root || parent == None)
                break;
            frame = parent;
        }
        XWindowAttributes around;
        if (!XGetWindowAttributes(display, frame, &around))
            return;
        const int x = static_cast<int>(landed.left);
        const int y = static_cast<int>(landed.top);
        ManagerOffset::instance().learn(DisplayString(display), manager, askedX, askedY, x, y, x - around.x,
                                        y - around.y);
    }

    // A window the user asked for takes the keyboard at the time of the
    // asking, once it is viewable (X refuses the focus of a window that is
    // not; a manager may map the client before its frame, or keep it on a
    // workspace the user has not visited). The server ignores the request
    // when the focus has moved since that time: the user went elsewhere.
    void takeFocusOnceViewable()
    {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
            return;
        const Time at = focusAt;
        focusAt = 0;
        gui::X11ErrorTrap trap(display);
        XSetInputFocus(display, window, RevertToParent, at);
        XSync(display, False);
        trap.failed();
    }

    // Asks a window manager to keep the position the program chose, as the
    // client's own: with static gravity the frame goes around the client
    // where it stands, rather than the frame's corner taking the position
    // and the client landing lower by the title bar. A position read from
    // the client (getSize) thus brings it back to the same place.
    void placeHints(const WindowRect& rect)
    {
        XSizeHints hints{};
        hints.flags = USPosition | PPosition | PWinGravity;
        hints.x = static_cast<int>(rect.left);
        hints.y = static_cast<int>(rect.top);
        hints.win_gravity = StaticGravity;
        XSetWMNormalHints(display, window, &hints);
    }

    void dispatch(XEvent& event)
    {
        if (event.xany.window != window)
            return;
        switch (event.type) {
        case ClientMessage:
            if (event.xclient.message_type == wmProtocols &&
                static_cast<Atom>(event.xclient.data.l[0]) == wmDeleteWindow && delegate)
                delegate->onClosed(this);
            break;
        case KeyPress: {
            const KeyCode code = static_cast<KeyCode>(event.xkey.keycode);
            // A press of a key that is already down is the key repeating.
            if (!heldKeys.insert(code).second)
                break;
            const int key = virtualKeyOf(XLookupKeysym(&event.xkey, 0));
            if (key != keyNone && delegate)
                delegate->onKeyDown(key);
            break;
        }
        case KeyRelease: {
            const KeyCode code = static_cast<KeyCode>(event.xkey.keycode);
            // Without detectable repeat a held key sends release and press
            // with one time stamp: neither counts.
            if (XEventsQueued(display, QueuedAfterReading)) {
                XEvent next;
                XPeekEvent(display, &next);
                if (next.type == KeyPress && next.xkey.window == window && next.xkey.keycode == event.xkey.keycode &&
                    next.xkey.time == event.xkey.time) {
                    XNextEvent(display, &next);
                    break;
                }
            }
            heldKeys.erase(code);
            const int key = virtualKeyOf(XLookupKeysym(&event.xkey, 0));
            if (key != keyNone && delegate)
                delegate->onKeyUp(key);
            break;
        }
        case ButtonPress:
            // A click gives the window the keyboard.
            XSetInputFocus(display, window, RevertToParent, event.xbutton.time);
            break;
        case FocusOut:
            heldKeys.clear();
            break;
        case ConfigureNotify:
        case MapNotify: {
            // A hidden window's moves are the window manager letting go of
            // it (back to the root, out of its frame), none of the user's.
            if (hidden)
                break;
            // The window manager shows the window (at once, or when the
            // user first visits the workspace it keeps it on), and its moves
            // just after (one that places a window once mapped).
            if (placing)
                learnPlacement();
            // A window manager that moves the client's frame tells the
            // client where it now stands on the screen in an event of its
            // own (ICCCM): kept even when the window is hidden by the time
            // it is read, as when the user moves it and at once goes to
            // another workspace. Before it first shows, the place asked
            // stands (see getSize).
            if (event.type == ConfigureNotify && event.xconfigure.send_event && placed) {
                const XConfigureEvent& moved = event.xconfigure;
                place = {static_cast<double>(moved.x), static_cast<double>(moved.y),
                         static_cast<double>(moved.x + moved.width), static_cast<double>(moved.y + moved.height)};
            }
            // Where the user or the window manager put it, kept for a read
            // after it is hidden.
            const WindowRect now = getSize();
            if (event.type == ConfigureNotify && !resizing && delegate)
                delegate->onSizeChanged(now, this);
            break;
        }
        default:
            break;
        }
    }

    Display* display;
    Window window = 0;
    IPlatformWindowDelegate* delegate;
    Atom wmProtocols = 0;
    Atom wmDeleteWindow = 0;
    Atom netWmUserTime = 0;
    bool resizing = false;
    // Off the screen by hide() until shown again.
    bool hidden = false;
    // Where the client stood when last seen on the screen, or where it was
    // last asked to go since.
    mutable WindowRect place;
    // The window manager last asked (its check window) and the corner the
    // client was asked to take, for ManagerOffset.
    Window manager = None;
    int askedX = 0;
    int askedY = 0;
    // shown: mapped; placing: the manager's first placement not yet over
    // (until a turn of processEvents finds nothing new once it showed, which
    // may be long after show()); placed: the window has shown on the screen
    // since.
    bool shown = false;
    bool placing = false;
    bool placed = false;
    // The time of the user's asking at which the window takes the keyboard
    // once viewable; 0: it takes none itself.
    Time focusAt = 0;
    std::set<KeyCode> heldKeys;
};

} // namespace

PlatformWindow* createPlatformWindow(const WindowRect& rect, const std::string& title,
                                     IPlatformWindowDelegate* delegate)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        Poco::Logger::get("Kel").error("*** PlatformWindow: cannot open the X display");
        return nullptr;
    }
    // The errors of its requests (the window may be gone when the user's
    // click gives it the focus) stay Kel's.
    gui::adoptConnection(display);
    return new X11PlatformWindow(display, rect, title, delegate);
}

} // namespace os
} // namespace Vantor
