#include "X11Fixtures.h"

#include "support/ProgramRun.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

EnvironmentScope::EnvironmentScope(const char* name, const char* value) : name(name)
{
    const char* old = std::getenv(name);
    hadValue = old != nullptr;
    if (old)
        previous = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

EnvironmentScope::~EnvironmentScope()
{
    if (hadValue)
        setenv(name.c_str(), previous.c_str(), 1);
    else
        unsetenv(name.c_str());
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

void answerSelectionRequest(Display* display, const XSelectionRequestEvent& request, const std::string* data)
{
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = data ? request.property : None;
    reply.xselection.time = request.time;
    if (data)
        XChangeProperty(display, request.requestor, request.property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data->data()), static_cast<int>(data->size()));
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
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

namespace {

struct KeyPlace {
    KeyCode code = 0;
    int level = 0;
};

// Where keysym is in the first group of the server's current map (read
// afresh: the connection's own copy may predate a setxkbmap).
KeyPlace findKeysym(Display* display, KeySym keysym)
{
    KeyPlace place;
    XkbDescPtr map = XkbGetMap(display, XkbAllClientInfoMask, XkbUseCoreKbd);
    if (!map)
        return place;
    for (int code = map->min_key_code; code <= map->max_key_code && !place.code; ++code) {
        if (XkbKeyNumGroups(map, code) < 1)
            continue;
        int levels = XkbKeyGroupWidth(map, code, 0);
        for (int level = 0; level < levels && level < 4 && !place.code; ++level)
            if (XkbKeySymEntry(map, code, level, 0) == keysym) {
                place.code = static_cast<KeyCode>(code);
                place.level = level;
            }
    }
    XkbFreeKeyboard(map, 0, True);
    return place;
}

} // namespace

bool pressKeysym(Display* display, KeySym keysym, const std::vector<KeySym>& held)
{
    KeyPlace key = findKeysym(display, keysym);
    if (!key.code)
        return false;
    std::vector<KeySym> modifiers = held;
    if (key.level & 1)
        modifiers.push_back(XK_Shift_L);
    if (key.level & 2)
        modifiers.push_back(XK_ISO_Level3_Shift);
    std::vector<KeyCode> down;
    for (KeySym modifier : modifiers) {
        KeyPlace place = findKeysym(display, modifier);
        if (!place.code)
            return false;
        down.push_back(place.code);
    }
    for (KeyCode code : down)
        XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, key.code, True, CurrentTime);
    XTestFakeKeyEvent(display, key.code, False, CurrentTime);
    for (auto code = down.rbegin(); code != down.rend(); ++code)
        XTestFakeKeyEvent(display, *code, False, CurrentTime);
    XSync(display, False);
    return true;
}

bool typeKeysyms(Display* display, const std::vector<KeySym>& keysyms)
{
    for (KeySym keysym : keysyms)
        if (!pressKeysym(display, keysym))
            return false;
    return true;
}

bool setKeyboardLayout(const std::string& display, const std::vector<std::string>& arguments)
{
    std::vector<std::string> all{"-display", display};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return ProgramRun::start("setxkbmap", all).code == 0;
}

void movePointer(Display* display, Window window, int x, int y)
{
    Window child;
    int rootX = 0, rootY = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    XSync(display, False);
}

void pressButton(Display* display, unsigned int button, bool down)
{
    XTestFakeButtonEvent(display, button, down ? True : False, CurrentTime);
    XSync(display, False);
}
