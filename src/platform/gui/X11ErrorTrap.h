// Xlib reports a failed request through one handler for the whole process,
// whose default ends the program, and which the host or a toolkit that a
// hosted editor brings in (GDK ends the process on any error that reaches
// its handler, from whichever connection) may replace at any time. A
// plug-in shares that process, so Kel never sends the errors of its own
// requests there, nor changes that handler: each connection of Kel's takes
// the errors of its own requests itself, before Xlib hands them to the
// process's handler (a per-connection hook of Xlib's). The errors of other
// connections are left alone.
#pragma once

#include <X11/Xlib.h>

namespace Vantor {
namespace gui {

// A scope of requests whose errors are expected: those Kel makes on windows
// it does not own (the host's parent window, the window of a program asking
// for the clipboard). The errors of display's requests in the scope are
// recorded instead of handled. On a connection that is not Kel's own (a
// test host's), the connection's hooks are put back at the scope's end.
// One thread uses a connection at a time, as Xlib wants it.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits until the server has handled the scope's requests; true when
    // one of them failed.
    bool failed();

private:
    Display* display;
};

// Kel's own connections (one per window of a frame, per top-level window of
// the window thread, the keymap's). A host may destroy the window it lent
// Kel, and with it Kel's window inside, before it closes the editor: the
// requests Kel's connection then makes on its window fail. Errors of an
// adopted connection outside a trap are dropped (reported once per
// connection), and never reach the process's handler. adopt right after
// opening the connection, release right before closing it.
void adoptConnection(Display* display);
void releaseConnection(Display* display);

} // namespace gui
} // namespace Vantor
