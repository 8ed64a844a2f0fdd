// Tells a single click from a double click. A press is stored; its release
// starts a 300 ms timer, and onClick is reported with the stored press when
// the timer fires. A press that carries the double-click flag stops the
// timer and is reported at once through onDoubleClick; its release starts no
// timer. The widget that mixes it in calls handleMouseDown and handleMouseUp
// from its own mouse handlers.
//
// The timer fires from the frames' idle processing on the GUI thread; it is
// stopped and destroyed with the object, so a destroyed widget is never called.
#pragma once

#include "platform/gui/CBaseObject.h"
#include "platform/gui/CPoint.h"
#include "platform/gui/CVSTGUITimer.h"

namespace Vantor {

class IClickable : public VSTGUI::CBaseObject {
public:
    static constexpr uint32_t clickDelayMs = 300;

    class IClickableTimer : public VSTGUI::CVSTGUITimer {
    public:
        using CVSTGUITimer::CVSTGUITimer;
    };

    IClickable();
    ~IClickable() override;
    IClickable(const IClickable&) = delete;
    IClickable& operator=(const IClickable&) = delete;

    // Answers only its own click timer's "timer fired".
    VSTGUI::CMessageResult notify(VSTGUI::CBaseObject* sender, VSTGUI::IdStringPtr message) override;

    virtual void onClick(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) = 0;
    virtual VSTGUI::CMouseEventResult onDoubleClick(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) = 0;

    VSTGUI::CMouseEventResult handleMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons);
    VSTGUI::CMouseEventResult handleMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons);

protected:
    VSTGUI::CPoint pressPoint;
    VSTGUI::CButtonState pressButtons;
    bool doubleClicked = false;
    IClickableTimer* clickTimer;
};

} // namespace Vantor
