#include "X11Fixtures.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

DisplayScope::DisplayScope(const char* display)
{
    const char* old = std::getenv("DISPLAY");
    hadDisplay = old != nullptr;
    if (old)
        previous = old;
    if (display)
        setenv("DISPLAY", display, 1);
    else
        unsetenv("DISPLAY");
}

DisplayScope::~DisplayScope()
{
    if (hadDisplay)
        setenv("DISPLAY", previous.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

void X11Frame::SetUp()
{
    display = XOpenDisplay(server.display().c_str());
    ASSERT_NE(display, nullptr);
    host = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 300, 200, 0, 0, 0);
    XMapWindow(display, host);
    XSync(display, False);
}

void X11Frame::TearDown()
{
    if (!display)
        return;
    XDestroyWindow(display, host);
    XCloseDisplay(display);
}

void sendButton(Display* display, Window window, int type, int x, int y, unsigned int button, unsigned int state,
                Time time)
{
    XEvent event{};
    event.xbutton.type = type;
    event.xbutton.display = display;
    event.xbutton.window = window;
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.button = button;
    event.xbutton.state = state;
    event.xbutton.time = time;
    event.xbutton.same_screen = True;
    XSendEvent(display, window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
}

void sendKey(Display* display, Window window, KeyCode code, unsigned int state)
{
    XEvent event{};
    event.xkey.type = KeyPress;
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.keycode = code;
    event.xkey.state = state;
    event.xkey.same_screen = True;
    XSendEvent(display, window, False, KeyPressMask, &event);
}

void X11Frame::press(Window window, int x, int y, unsigned int button, unsigned int state, Time time)
{
    sendButton(display, window, ButtonPress, x, y, button, state, time);
}

XClient::XClient(const std::string& name) : display(XOpenDisplay(name.c_str()))
{
    if (!display)
        throw std::runtime_error("cannot open " + name);
}

XClient::~XClient()
{
    XCloseDisplay(display);
}

namespace {

Window findNamed(Display* display, Window under, const std::string& title)
{
    Window root, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, under, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes;
        if (XFetchName(display, children[i], &name) && name) {
            if (title == name && XGetWindowAttributes(display, children[i], &attributes)
                && attributes.map_state == IsViewable)
                found = children[i];
            XFree(name);
        }
        if (!found)
            found = findNamed(display, children[i], title);
    }
    if (children)
        XFree(children);
    return found;
}

} // namespace

Window XClient::waitForWindow(const std::string& title)
{
    // The window appears as soon as the code under test gets there; this
    // bounds a test whose code never shows one.
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < giveUp) {
        XSync(display, False);
        if (Window window = findNamed(display, DefaultRootWindow(display), title))
            return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

void XClient::click(Window window, int x, int y)
{
    sendButton(display, window, ButtonPress, x, y, Button1, 0);
    sendButton(display, window, ButtonRelease, x, y, Button1, Button1Mask);
    XFlush(display);
}
