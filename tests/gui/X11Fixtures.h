// Fixtures of the toolkit's X11 tests: an Xvfb of the test's own as $DISPLAY,
// a mapped window standing for the host's, and a second client that finds
// windows and sends them input as a user (or another program) would.
#pragma once

#include "support/XvfbServer.h"

// gtest first: Xlib's macros (None, Bool) break its headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <string>
#include <vector>

// Sets an environment variable for a scope (null value: unset).
class EnvironmentScope {
public:
    EnvironmentScope(const char* name, const char* value);
    ~EnvironmentScope();
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

private:
    std::string name;
    bool hadValue = false;
    std::string previous;
};

// Sets $DISPLAY for a scope.
class DisplayScope : public EnvironmentScope {
public:
    explicit DisplayScope(const char* display) : EnvironmentScope("DISPLAY", display) {}
};

// Sends window a button event (ButtonPress or ButtonRelease), or a key
// press, as the X server would deliver it.
void sendButton(Display* display, Window window, int type, int x, int y, unsigned int button, unsigned int state,
                Time time = CurrentTime);
void sendKey(Display* display, Window window, KeyCode code, unsigned int state);
// Asks window's owner to close it, as a window manager does for the user's
// close box (WM_DELETE_WINDOW).
void askToClose(Display* display, Window window);
// Answers a selection request as the selection's owner: data, typed as the
// target asked for, in the requestor's property; a refusal when data is null.
void answerSelectionRequest(Display* display, const XSelectionRequestEvent& request, const std::string* data);

// Input through the X server's XTest extension (host/XTestDriver.h) over the
// test's own connection.
//
// XTestDriver::pressKeysym: the key that gives keysym, with held held.
bool pressKeysym(Display* display, KeySym keysym, const std::vector<KeySym>& held = {});
// Each keysym in turn (dead keys and compose sequences included).
bool typeKeysyms(Display* display, const std::vector<KeySym>& keysyms);
// Binds keysym alone to code (0: a spare keycode), as a remote desktop or a
// typing tool binds a character the layout lacks: a key of one level in the
// server's XKB map. NoSymbol empties the key. The keycode; 0 on failure.
KeyCode bindAlone(Display* display, KeySym keysym, KeyCode code = 0);
// Loads the keyboard layout of setxkbmap's arguments (e.g. {"ru"}) into the
// server of display; false when setxkbmap fails.
bool setKeyboardLayout(const std::string& display, const std::vector<std::string>& arguments);
// Moves the pointer to (x, y) of window; presses or releases a button there.
void movePointer(Display* display, Window window, int x, int y);
void pressButton(Display* display, unsigned int button, bool down);
// Whether window is on the screen now (mapped, as its parents are); false
// for a window gone.
bool isViewable(Display* display, Window window);

// An X server of the test's own with a mapped window standing for the host's.
class X11Frame : public ::testing::Test {
protected:
    X11Frame() : server(400, 300), scope(server.display().c_str()) {}
    void SetUp() override;
    void TearDown() override;

    // Sends a button press to window as X11 would deliver it.
    void press(Window window, int x, int y, unsigned int button, unsigned int state, Time time);

    XvfbServer server;
    DisplayScope scope;
    Display* display = nullptr;
    Window host = 0;
};

// An X server of the test's own, large enough for Kel's whole editor, with a
// connection and a mapped top-level window standing for a host's plug-in
// window: the parent effEditOpen is given. Editor fixtures derive from it
// after their instance's fixture, so the server outlives the instance.
class HostDisplay {
public:
    HostDisplay();
    ~HostDisplay();
    HostDisplay(const HostDisplay&) = delete;
    HostDisplay& operator=(const HostDisplay&) = delete;

    // The parent gone, as a host that tears its window down first.
    void destroyParent();
    // A new mapped parent in place of a destroyed one.
    void newParent();

    XvfbServer server;
    DisplayScope scope;
    Display* display = nullptr;
    Window parent = 0;
};

// A second X client on its own connection, for use from another thread while
// the code under test blocks in a window of its own.
class XClient {
public:
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    Display* get() const { return display; }
    // Waits until a viewable window named title exists; 0 when none came in
    // the time a test may wait for a window to appear at all.
    Window waitForWindow(const std::string& title);
    // A press and a release of button 1 at (x, y) of window.
    void click(Window window, int x, int y);

private:
    Display* display;
};

// Another X client with a window of its own: it offers text through a
// selection and asks for the text of one, as any X application does.
class SelectionPeer {
public:
    explicit SelectionPeer(const std::string& displayName);

    void offer(Atom selection, const std::string& text);
    void request(Atom selection, Atom target);
    // Answers the requests for what it offers and reads the answers to its own.
    void pump();

    Display* get() const { return display; }
    Window window = 0;
    Atom utf8String, targets, property;
    bool answered = false;
    std::string received;

private:
    void read(XSelectionEvent& notice);

    XClient client;
    Display* display;
    std::string offered;
};
