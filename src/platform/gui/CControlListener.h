// The receiver of a control's value changes and edit gestures.
#pragma once

namespace VSTGUI {

class CControl;

class CControlListener {
public:
    virtual ~CControlListener() = default;
    // The user changed the control's value.
    virtual void valueChanged(CControl* control) = 0;
    // A gesture that changes the value began or ended (a press and its release).
    virtual void controlBeginEdit(CControl* control) {}
    virtual void controlEndEdit(CControl* control) {}
};

} // namespace VSTGUI
