// A window manager managing the windows of a test's X server, started as a
// child process with its own empty settings and cache folders (so the
// machine's defaults hold), and stopped with the object:
//   "openbox"  a reparenting window manager, as on every desktop, that puts a
//              frame with a title bar around each top-level window and places
//              it where the window asks, with the gravity it asks;
//   "i3"       a tiling window manager, with a configuration that floats
//              every window (as its users set for plug-in windows): the
//              frame's corner goes where the window asks, whatever its
//              gravity; no bar;
//   "i3tiled"  i3 as it comes: every window tiled, where i3 puts it;
//   "i3parked" i3 floating every window, with a rule that moves Kel's
//              windows (class Kel) to workspace 2, which shows them only
//              while the user visits it (command("workspace 2")).
//   "twm"      the X Window System's own manager, which places windows where
//              they ask and leaves the keyboard to follow the pointer (the
//              X focus PointerRoot), as it comes; it names no check window.
//
//   XvfbServer server(1280, 800);
//   WindowManagerSession manager(server.display(), "i3");   // returns once it manages
//
// The reads of a client's windows give nothing when the window is gone
// (the test's connection traps the error), never end the test program.
#pragma once

#include <string>
#include <vector>
#include <sys/types.h>

struct _XDisplay;

class WindowManagerSession {
public:
    // Starts the window manager named (one of the above) on display and
    // waits until it manages the screen (the root window names its check
    // window, _NET_SUPPORTING_WM_CHECK, or twm redirects it) and shows a
    // window. Throws std::runtime_error when it cannot start.
    WindowManagerSession(const std::string& display, const std::string& name);
    ~WindowManagerSession();
    WindowManagerSession(const WindowManagerSession&) = delete;
    WindowManagerSession& operator=(const WindowManagerSession&) = delete;

    // The frame's widths around a managed client, as the window manager
    // says (_NET_FRAME_EXTENTS): false while it has said none.
    struct Extents {
        long left = 0, right = 0, top = 0, bottom = 0;
    };
    static bool frameExtents(_XDisplay* display, unsigned long client, Extents& extents);
    // The window of the screen that holds client: the manager's frame
    // around it, or client itself while it has none.
    static unsigned long frameOf(_XDisplay* display, unsigned long client);
    // Asks the window manager, as a pager does for the user, for message
    // (an EWMH request such as "_NET_CLOSE_WINDOW") about client, with its
    // first data words; returns once the request is sent.
    static void ask(_XDisplay* display, unsigned long client, const char* message, const std::vector<long>& data);
    // Waits until the window manager has handled everything the X server
    // had for it before the call (the maps it decides the focus of among
    // them): it is asked for the frame extents of a window of display's own,
    // and answers in order. False when it never answers.
    static bool settle(_XDisplay* display);
    // Has i3 run command (as i3-msg does, e.g. "workspace 2"), as the
    // user's key binding would; returns once i3 has answered. Throws
    // std::runtime_error under another manager or when i3 refuses it.
    void command(const std::string& text) const;

private:
    void stop();
    pid_t pid = -1;
    std::string folder;
    std::string socket;   // i3's IPC socket; empty under another manager
};
