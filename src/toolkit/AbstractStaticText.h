// A one-line text label in the font and colours of the skin record of its
// variant ("hover" while the pointer is over it, else "default"): an optional
// background fill, then the text, left-aligned. GUI thread only.
#pragma once

#include "platform/gui/CColor.h"
#include "platform/gui/CControl.h"
#include "platform/gui/DrawableText.h"
#include "toolkit/IHoverable.h"

#include <string>

namespace VSTGUI {
class CFontDesc;
}

namespace Vantor {

// The look of a label in one variant; the skin's records derive from it.
struct StaticTextProperties {
    VSTGUI::CFontDesc* font = nullptr;
    VSTGUI::CColor textColor = VSTGUI::kWhiteCColor;
    VSTGUI::CColor backgroundColor = VSTGUI::kWhiteCColor;   // transparent: no fill
};

class AbstractStaticText : public VSTGUI::CControl, public IHoverable {
public:
    explicit AbstractStaticText(const VSTGUI::CRect& size);
    AbstractStaticText(const AbstractStaticText& other) = default;

    // Replaces the text by its drawable form (DrawableText.h) only: the
    // caller (or a subclass) asks for the redraw.
    virtual void setText(const std::string& newText) { text = gui::drawableText(newText); }
    // Adjusts the rectangle the text is drawn in; the base leaves it.
    virtual void adjustTextRect(VSTGUI::CRect& rect) {}
    // The "hover" record while hovered, else the "default" one.
    virtual const StaticTextProperties* getCurrentProperties();
    // The record of variant, or null for a variant the class does not have.
    virtual const StaticTextProperties* getProperties(const char* variant) = 0;

    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseEntered(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseExited(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    void onHoverChanged() override;

    std::string text;
};

} // namespace Vantor
