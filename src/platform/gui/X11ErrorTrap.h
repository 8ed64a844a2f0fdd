// Xlib reports a failed request through one handler for the whole process,
// whose default ends the program. A plug-in shares that process with its host
// (and the host's handler), so the requests Kel makes on windows it does not
// own (the host's parent window, the window of a program asking for the
// clipboard) run inside a trap: the errors of the scope are recorded instead,
// and the host's handler is put back at its end. Errors of other threads'
// connections that arrive during a scope are recorded and dropped too, which
// is why scopes are kept to a few requests and one round trip.
#pragma once

#include <X11/Xlib.h>

#include <mutex>

namespace Vantor {
namespace gui {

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
    // Kel's own threads (the editor's, the one of its own windows) take
    // turns, so that each puts back the handler it found.
    std::lock_guard<std::mutex> turn;
    Display* display;
    XErrorHandler previous;
};

// Kel's own connections (one per window of a frame). A host may destroy the
// window it lent Kel, and with it Kel's window inside, before it closes the
// editor: the requests Kel's connection then makes on its window fail. Errors
// of an adopted connection are dropped (reported once per connection);
// errors of every other connection reach the handler the process had when
// the first connection was adopted. adopt right after opening the
// connection, release after closing it.
void adoptConnection(Display* display);
void releaseConnection(Display* display);

} // namespace gui
} // namespace Vantor
