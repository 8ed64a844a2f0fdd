// Openbox managing the windows of a test's X server: a reparenting window
// manager, as on every desktop, that puts a frame with a title bar around
// each top-level window and places it. Started as a child process with its
// own empty settings and cache folders (so the machine's defaults hold), and
// stopped with the object.
//
//   XvfbServer server(1280, 800);
//   OpenboxSession openbox(server.display());   // returns once it manages
#pragma once

#include <string>
#include <vector>
#include <sys/types.h>

struct _XDisplay;

class OpenboxSession {
public:
    // Starts openbox on display and waits until it manages the screen (the
    // root window names its check window, _NET_SUPPORTING_WM_CHECK). Throws
    // std::runtime_error when it cannot start.
    explicit OpenboxSession(const std::string& display);
    ~OpenboxSession();
    OpenboxSession(const OpenboxSession&) = delete;
    OpenboxSession& operator=(const OpenboxSession&) = delete;

    // The frame's widths around a managed client, as the window manager
    // says (_NET_FRAME_EXTENTS): false while it has said none.
    struct Extents {
        long left = 0, right = 0, top = 0, bottom = 0;
    };
    static bool frameExtents(_XDisplay* display, unsigned long client, Extents& extents);
    // Asks the window manager, as a pager does for the user, for message
    // (an EWMH request such as "_NET_CLOSE_WINDOW") about client, with its
    // first data words; returns once the request is sent.
    static void ask(_XDisplay* display, unsigned long client, const char* message, const std::vector<long>& data);

private:
    void stop();
    pid_t pid = -1;
    std::string folder;
};
