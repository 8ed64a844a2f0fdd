// The per-connection X error hooks; see the header for why they exist.
#include "X11ErrorTrap.h"

#include "GuiErrors.h"

#include <array>
#include <map>
#include <mutex>
#include <string>

// Xlib's interface for extensions, where the per-connection hooks are; it
// defines min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace Vantor {
namespace gui {

namespace {

// Xlib's hook for one error code of one connection: False keeps the error
// from the process's handler.
using WireToError = Bool (*)(Display*, XErrorEvent*, xError*);
// Error codes are one byte.
constexpr int errorCodes = 256;
using Hooks = std::array<WireToError, errorCodes>;

struct Connection {
    bool own = false;        // adopted
    int trapping = 0;        // open trap scopes
    bool sawError = false;   // an error in the open scope
    bool reported = false;   // an error outside a scope was reported
    Hooks previous{};        // a foreign connection's hooks, while trapped
};

// Guards connections. The hook runs with the connection's Xlib lock held:
// nothing calls Xlib while holding this.
std::mutex connectionsLock;
std::map<Display*, Connection> connections;

Bool takeError(Display* display, XErrorEvent* error, xError*)
{
    bool report = false;
    {
        std::lock_guard<std::mutex> guard(connectionsLock);
        auto found = connections.find(display);
        // Only Kel sets this hook: a connection without a record is one of
        // Kel's being released or closed.
        if (found == connections.end())
            return False;
        Connection& connection = found->second;
        if (connection.trapping > 0) {
            connection.sawError = true;
            return False;
        }
        report = !connection.reported;
        connection.reported = true;
    }
    if (report)
        reportError("X11", "a request on Kel's window failed (error " + std::to_string(error->error_code) +
                               ", request " + std::to_string(error->request_code) + "." +
                               std::to_string(error->minor_code) + "): its window is gone");
    return False;
}

// Sets hook for every error code of display, giving the hooks it had. Code
// 0 is no error: Xlib keeps no hook for it.
Hooks setHooks(Display* display, const Hooks& hooks)
{
    Hooks previous{};
    for (int code = 1; code < errorCodes; ++code)
        previous[code] = XESetWireToError(display, code, hooks[code]);
    return previous;
}

Hooks takingHooks()
{
    Hooks hooks;
    hooks.fill(takeError);
    return hooks;
}

} // namespace

void adoptConnection(Display* display)
{
    {
        std::lock_guard<std::mutex> guard(connectionsLock);
        connections[display].own = true;
    }
    setHooks(display, takingHooks());
}

void releaseConnection(Display* display)
{
    std::lock_guard<std::mutex> guard(connectionsLock);
    connections.erase(display);
}

X11ErrorTrap::X11ErrorTrap(Display* display) : display(display)
{
    bool foreign = false;
    {
        std::lock_guard<std::mutex> guard(connectionsLock);
        Connection& connection = connections[display];
        connection.sawError = false;
        foreign = !connection.own && connection.trapping++ == 0;
    }
    if (foreign) {
        const Hooks previous = setHooks(display, takingHooks());
        std::lock_guard<std::mutex> guard(connectionsLock);
        connections[display].previous = previous;
    }
}

X11ErrorTrap::~X11ErrorTrap()
{
    // The scope's errors are in before it ends.
    XSync(display, False);
    bool foreign = false;
    Hooks previous{};
    {
        std::lock_guard<std::mutex> guard(connectionsLock);
        auto found = connections.find(display);
        if (found == connections.end())
            return;
        Connection& connection = found->second;
        --connection.trapping;
        foreign = !connection.own && connection.trapping == 0;
        if (foreign)
            previous = connection.previous;
    }
    if (!foreign)
        return;
    setHooks(display, previous);
    std::lock_guard<std::mutex> guard(connectionsLock);
    auto found = connections.find(display);
    if (found != connections.end() && !found->second.own && found->second.trapping == 0)
        connections.erase(found);
}

bool X11ErrorTrap::failed()
{
    XSync(display, False);
    std::lock_guard<std::mutex> guard(connectionsLock);
    auto found = connections.find(display);
    return found != connections.end() && found->second.sawError;
}

} // namespace gui
} // namespace Vantor
