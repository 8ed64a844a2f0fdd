// The scoped X error handler; see the header for why it exists.
#include "X11ErrorTrap.h"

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

} // namespace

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
