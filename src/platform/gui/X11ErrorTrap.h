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

} // namespace gui
} // namespace Vantor
