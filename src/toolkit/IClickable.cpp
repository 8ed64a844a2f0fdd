// Single and double clicks.
#include "toolkit/IClickable.h"

using namespace VSTGUI;

namespace Vantor {

// Press, release and timer message meet in shared state: handleMouseDown stores the press,
// handleMouseUp starts the timer unless doubleClicked is set, and notify hands the stored press to
// onClick.
IClickable::IClickable() : clickTimer(new IClickableTimer(this, clickDelayMs)) {}

IClickable::~IClickable()
{
    clickTimer->stop();
    clickTimer->forget();
}

CMouseEventResult IClickable::handleMouseDown(CPoint& where, const CButtonState& buttons)
{
    if (buttons.isDoubleClick()) {
        clickTimer->stop();
        doubleClicked = true;
        return onDoubleClick(where, buttons);
    }
    doubleClicked = false;
    pressPoint = where;
    pressButtons = buttons;
    return kMouseEventHandled;
}

CMouseEventResult IClickable::handleMouseUp(CPoint&, const CButtonState&)
{
    // doubleClicked still describes the press being released, so a double click's release adds no
    // single click.
    if (!doubleClicked)
        clickTimer->start();
    return kMouseEventHandled;
}

CMessageResult IClickable::notify(CBaseObject* sender, IdStringPtr message)
{
    if (sender != clickTimer || !isMessage(message, kMsgTimer))
        return kMessageUnknown;
    // Stopped before the callback, so that a repeating timer cannot report the same press twice.
    clickTimer->stop();
    // onClick may destroy this object: nothing of it is touched afterwards.
    CPoint where(pressPoint);
    onClick(where, pressButtons);
    return kMessageNotified;
}

} // namespace Vantor
