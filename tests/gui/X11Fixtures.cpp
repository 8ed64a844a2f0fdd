/*
 * Gives GUI tests an X display to run against and the means to act on it as a host, a window
 * manager, a user or another program would. Input takes two routes: events built by hand and sent
 * straight to a window with XSendEvent, and input made by the server itself through XTestDriver.
 * Each fixture and client holds its own connection, and requests wait in that connection's buffer
 * until something flushes or syncs it. Selection traffic is asynchronous, so a peer's request gets
 * its result only once pump has run after the owner's answer.
 */
#include "X11Fixtures.h"

#include "host/XTestDriver.h"
#include "platform/gui/X11ErrorTrap.h"
#include "support/DialogAnswerer.h"
#include "support/ProgramRun.h"

#include <X11/XKBlib.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

// The old value is copied before the variable changes, as the pointer from getenv need not survive
// setenv. hadValue keeps a variable that was unset apart from one that was set but empty, so the
// destructor can restore either. Nested scopes of one variable must end in reverse order.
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
    // gtest runs TearDown even after a fatal failure in SetUp, so display may still be null here.
    if (!display)
        return;
    XDestroyWindow(display, host);
    XCloseDisplay(display);
}

HostDisplay::HostDisplay() : server(1100, 800), scope(server.display().c_str())
{
    // A constructor can't use ASSERT_NE, so a failed open leaves display null and parent 0 for the
    // user to check.
    display = XOpenDisplay(server.display().c_str());
    if (display)
        newParent();
}

HostDisplay::~HostDisplay()
{
    if (!display)
        return;
    destroyParent();
    XCloseDisplay(display);
}

void HostDisplay::destroyParent()
{
    if (parent)
        XDestroyWindow(display, parent);
    parent = 0;
    // Once the sync returns, the server has handled the destruction, and other connections find
    // the window gone.
    XSync(display, False);
}

// Overwrites parent without destroying the one it held, so destroyParent comes first when
// replacing it. Both need an open display.
void HostDisplay::newParent()
{
    parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1001, 700, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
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
    // The event goes to clients that selected this mask on window itself, as propagation is off.
    // It is only queued here: the caller has to flush or sync.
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

// Non-null but empty data is still an answer: it writes a property of zero length. Only a null
// pointer refuses, which the requestor sees as property None.
void answerSelectionRequest(Display* display, const XSelectionRequestEvent& request, const std::string* data)
{
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = data ? request.property : None;
    reply.xselection.time = request.time;
    // The property must be written before the notice is sent, since the requestor may read it as
    // soon as the notice arrives.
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
    // Throwing here means the destructor doesn't run, so XCloseDisplay isn't given a null display.
    if (!display)
        throw std::runtime_error("cannot open " + name);
}

XClient::~XClient()
{
    XCloseDisplay(display);
}

Window XClient::waitForWindow(const std::string& title)
{
    // The window appears as soon as the code under test gets there; this
    // bounds a test whose code never shows one.
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < giveUp) {
        XSync(display, False);
        if (Window window = findViewableWindow(display, title))
            return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

void XClient::click(Window window, int x, int y)
{
    sendButton(display, window, ButtonPress, x, y, Button1, 0);
    // An event's state is the one just before it, so the release reports button 1 as still held
    // while the press reports nothing held.
    sendButton(display, window, ButtonRelease, x, y, Button1, Button1Mask);
    XFlush(display);
}

void askToClose(Display* display, Window window)
{
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    // With an empty mask the event goes to the client that created window, whatever events it
    // selected.
    XSendEvent(display, window, False, NoEventMask, &close);
    XSync(display, False);
}

bool pressKeysym(Display* display, KeySym keysym, const std::vector<KeySym>& held)
{
    return XTestDriver(display).pressKeysym(keysym, std::vector<unsigned long>(held.begin(), held.end()));
}

// Stops at the first keysym that can't be pressed; those before it have already been typed.
bool typeKeysyms(Display* display, const std::vector<KeySym>& keysyms)
{
    for (KeySym keysym : keysyms)
        if (!pressKeysym(display, keysym))
            return false;
    return true;
}

KeyCode bindAlone(Display* display, KeySym keysym, KeyCode code)
{
    if (!code)
        code = XTestDriver::spareKeycode(display);
    if (!code)
        return 0;
    bool bound = false;
    if (keysym == NoSymbol) {
        XChangeKeyboardMapping(display, code, 1, &keysym, 1);
        bound = true;
    } else if (XkbDescPtr map = XkbGetMap(display, XkbAllClientInfoMask, XkbUseCoreKbd)) {
        // Through the core protocol, the server would pair a letter with its
        // other case (a key of two levels).
        XkbMapChangesRec changes{};
        // Only group 1 is named in the mask below, so the remaining zero entries go unused.
        int types[XkbNumKbdGroups] = {XkbOneLevelIndex};
        if (XkbChangeTypesOfKey(map, code, 1, XkbGroup1Mask, types, &changes) == Success) {
            XkbKeySymsPtr(map, code)[0] = keysym;
            // XkbChangeMap sends only the parts that changes names, so the keysym written into the
            // local map is recorded as one key starting at code.
            changes.changed |= XkbKeySymsMask;
            changes.first_key_sym = code;
            changes.num_key_syms = 1;
            bound = XkbChangeMap(display, map, &changes);
        }
        XkbFreeKeyboard(map, 0, True);
    }
    // The server has the new binding before the caller presses the key, even if the press comes
    // over another connection.
    XSync(display, False);
    return bound ? code : 0;
}

bool setKeyboardLayout(const std::string& display, const std::vector<std::string>& arguments)
{
    std::vector<std::string> all{"-display", display};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // For display ":5" and {"ru"} this runs setxkbmap -display :5 ru.
    return ProgramRun::start("setxkbmap", all).code == 0;
}

void movePointer(Display* display, Window window, int x, int y)
{
    XTestDriver(display).moveTo(window, x, y);
}

// XTest buttons act wherever the pointer is, so movePointer comes first.
void pressButton(Display* display, unsigned int button, bool down)
{
    XTestDriver(display).setButton(button, down);
}

bool isViewable(Display* display, Window window)
{
    // Errors of earlier requests arrive now, before the trap is set, and can't be mistaken for one
    // from the query below.
    XSync(display, False);
    Vantor::gui::X11ErrorTrap gone(display);
    XWindowAttributes attributes;
    // A window that is gone makes the query return 0. A mapped window under an unmapped parent is
    // IsUnviewable, so it counts as false too.
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

SelectionPeer::SelectionPeer(const std::string& displayName) : client(displayName), display(client.get())
{
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    utf8String = XInternAtom(display, "UTF8_STRING", False);
    targets = XInternAtom(display, "TARGETS", False);
    property = XInternAtom(display, "PEER_PASTE", False);
    XSync(display, False);
}

void SelectionPeer::offer(Atom selection, const std::string& text)
{
    offered = text;
    XSetSelectionOwner(display, selection, window, CurrentTime);
    XSync(display, False);
}

void SelectionPeer::request(Atom selection, Atom target)
{
    // Cleared so that a result left from an earlier request can't pass for the answer to this one.
    answered = false;
    received.clear();
    XConvertSelection(display, selection, target, property, window, CurrentTime);
    XFlush(display);
}

// Handles what has arrived and returns without blocking, so a caller waiting for an answer calls
// it repeatedly. Requests for targets other than UTF8_STRING, TARGETS included, are refused; other
// events are dropped.
void SelectionPeer::pump()
{
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionRequest)
            answerSelectionRequest(display, event.xselectionrequest,
                                   event.xselectionrequest.target == utf8String ? &offered : nullptr);
        else if (event.type == SelectionNotify)
            read(event.xselection);
    }
}

void SelectionPeer::read(XSelectionEvent& notice)
{
    // Set for a refusal too: answered with received empty means refused or empty, while answered
    // still false means no reply yet.
    answered = true;
    if (notice.property == None)
        return;
    Atom type;
    int format;
    unsigned long count, rest;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 16384 bytes are read. The True deletes the
    // property once it has been read to its end.
    XGetWindowProperty(display, window, property, 0, 4096, True, AnyPropertyType, &type, &format, &count, &rest,
                       &data);
    if (data && format == 8)
        received.assign(reinterpret_cast<char*>(data), count);
    // Xlib hands over format 32 items as longs, the size of an Atom, even where long has 64 bits.
    // A list of two atoms becomes their names with a space between, such as "TARGETS UTF8_STRING".
    if (data && format == 32)
        for (unsigned long i = 0; i < count; ++i) {
            char* name = XGetAtomName(display, reinterpret_cast<Atom*>(data)[i]);
            received += std::string(received.empty() ? "" : " ") + name;
            XFree(name);
        }
    if (data)
        XFree(data);
}
