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
#include <set>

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

class X11PlatformWindow : public PlatformWindow {
public:
    X11PlatformWindow(Display* display, const WindowRect& rect, const std::string& title,
                      IPlatformWindowDelegate* delegate)
        : display(display), delegate(delegate), place(rect)
    {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = kBackground;
        attributes.event_mask = KeyPressMask | KeyReleaseMask | StructureNotifyMask | ButtonPressMask | FocusChangeMask;
        window = XCreateWindow(display, DefaultRootWindow(display), static_cast<int>(rect.left),
                               static_cast<int>(rect.top), extent(rect.left, rect.right),
                               extent(rect.top, rect.bottom), 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWBackPixel | CWEventMask, &attributes);
        XStoreName(display, window, title.c_str());
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
        wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display, window, &wmDeleteWindow, 1);
        placeHints(rect);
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

    void show() override
    {
        if (!window)
            return;
        XMapRaised(display, window);
        XSync(display, False);
    }

    WindowRect getSize() const override
    {
        if (!window)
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
        placeHints(rect);
        place = rect;
        resizing = true;
        XMoveResizeWindow(display, window, static_cast<int>(rect.left), static_cast<int>(rect.top),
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
        while (window && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            dispatch(event);
        }
    }

    void destroy() override
    {
        delegate = nullptr;
        if (!display)
            return;
        if (window)
            XDestroyWindow(display, window);
        window = 0;
        gui::releaseConnection(display);
        XCloseDisplay(display);
        display = nullptr;
    }

private:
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
    bool resizing = false;
    // Where the client stood when last seen on the screen, or where it was
    // last asked to go since.
    mutable WindowRect place;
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
