// A panel: a container drawn as a rounded rectangle with a border (the
// about, message and options panels). Shown as the frame's modal view, it
// centres itself in the frame when it is attached. The skin template fills
// the background colour, border colour, radius and border width.
// GUI thread only.
#pragma once

#include "platform/gui/CViewContainer.h"

namespace VSTGUI {
class CFrame;
}

namespace Vantor {

class AbstractPanel : public VSTGUI::CViewContainer {
public:
    // No background bitmap; transparent background and border; radius and
    // border width 0.
    explicit AbstractPanel(const VSTGUI::CRect& size);
    AbstractPanel(const AbstractPanel& other);

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    VSTGUI::CBaseObject* newCopy() const override { return new AbstractPanel(*this); }
    // Centres the panel when it is its frame's modal view.
    bool attached(VSTGUI::CView* parent) override;
    // Radius 0 draws the container's plain background; otherwise a rounded
    // rectangle inset by the border width, filled unless the background is
    // transparent and stroked unless the border width is 0.
    void drawBackgroundRect(VSTGUI::CDrawContext* context, const VSTGUI::CRect& rect) override;

    // Places the panel in the middle of frame (frame coordinates, truncated
    // toward zero), with its mouseable area.
    void centerInFrame(VSTGUI::CFrame* frame);

    VSTGUI::CColor borderColor = VSTGUI::kTransparentCColor;
    int32_t radius = 0;
    int32_t borderWidth = 0;
};

} // namespace Vantor
