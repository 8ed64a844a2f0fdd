// The scoped X error handler; see the header for why it exists.
#include "X11ErrorTrap.h"

#include "GuiErrors.h"

#include <map>
#include <string>

namespace Vantor {
namespace gui {

namespace {

std::mutex trapTurn;
bool sawError = false;   // written by the handler while trapTurn is held

int recordError(Display*, XErrorEvent*)
{
    sawError = true;
    return 0;
}

// The adopted connections, each with whether its failure was reported.
std::mutex ownLock;
std::map<Display*, bool> ownConnections;
XErrorHandler processHandler = nullptr;
bool handlerInstalled = false;   // guarded by trapTurn

int ownConnectionsHandler(Display* display, XErrorEvent* error)
{
    bool own = false;
    bool report = false;
    XErrorHandler handler = nullptr;
    {
        std::lock_guard<std::mutex> guard(ownLock);
        auto found = ownConnections.find(display);
        own = found != ownConnections.end();
        if (own) {
            report = !found->second;
            found->second = true;
        }
        handler = processHandler;
    }
    // Not Kel's: what the process would have done.
    if (!own)
        return handler ? handler(display, error) : 0;
    if (report)
        reportError("X11", "a request on Kel's window failed (error " + std::to_string(error->error_code) +
                               ", request " + std::to_string(error->request_code) +
                               "): its parent window is gone");
    return 0;
}

} // namespace

void adoptConnection(Display* display)
{
    std::lock_guard<std::mutex> turn(trapTurn);
    {
        std::lock_guard<std::mutex> guard(ownLock);
        ownConnections[display] = false;
    }
    if (!handlerInstalled) {
        handlerInstalled = true;
        processHandler = XSetErrorHandler(ownConnectionsHandler);
    }
}

void releaseConnection(Display* display)
{
    std::lock_guard<std::mutex> guard(ownLock);
    ownConnections.erase(display);
}

X11ErrorTrap::X11ErrorTrap(Display* display) : turn(trapTurn), display(display)
{
    sawError = false;
    previous = XSetErrorHandler(recordError);
}

X11ErrorTrap::~X11ErrorTrap()
{
    XSync(display, False);
    XSetErrorHandler(previous);
}

bool X11ErrorTrap::failed()
{
    XSync(display, False);
    return sawError;
}

} // namespace gui
} // namespace Vantor
