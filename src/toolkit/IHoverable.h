// Whether the pointer is over a view, for widgets with a "hover" look. The
// views that mix it in forward their mouse-entered and mouse-exited events
// to pointerEntered and pointerLeft.
#pragma once

#include "platform/gui/GuiTypes.h"

namespace Vantor {

class IHoverable {
public:
    virtual ~IHoverable() = default;
    // Called after each change of hovered.
    virtual void onHoverChanged() = 0;

    // The shared bodies of the two mouse handlers: a change of state calls
    // onHoverChanged once; both answer that the event was handled.
    VSTGUI::CMouseEventResult pointerEntered();
    VSTGUI::CMouseEventResult pointerLeft();

    bool hovered = false;
};

} // namespace Vantor
