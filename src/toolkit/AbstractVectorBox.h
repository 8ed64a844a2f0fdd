// The base of widgets drawn with vectors: a rectangle, plain or with rounded
// corners, with an optional border and fill whose colours, border width and
// radius come from the skin record of the variant the widget is in now.
// Text boxes draw one line of text over it (drawText).
//
// Skin records are process-wide objects that the widget does not own; a
// record that cannot be built throws from getProperties (and from a text
// box's getFont), and drawing does not catch: the toolkit's dispatch does.
#pragma once

#include "platform/gui/CColor.h"
#include "platform/gui/CControl.h"
#include "toolkit/IHoverable.h"

#include <string>

namespace VSTGUI {
class CFontDesc;
}

namespace Vantor {

// The look of a box in one variant; the skin's records derive from it.
struct VectorBoxProperties {
    VSTGUI::CColor borderColor = VSTGUI::kWhiteCColor;
    VSTGUI::CColor backgroundColor = VSTGUI::kWhiteCColor;
    VSTGUI::CColor foregroundColor = VSTGUI::kWhiteCColor;
    int32_t borderWidth = 0;
    int32_t radius = 0;
};

class AbstractVectorBox : public VSTGUI::CControl, public IHoverable {
public:
    AbstractVectorBox(const VSTGUI::CRect& size, VSTGUI::CControlListener* listener, int32_t tag);
    AbstractVectorBox(const AbstractVectorBox& other);

    // The record of variant (a selector of Variants.h), or null for a variant
    // the class does not have.
    virtual const VectorBoxProperties* getProperties(const char* variant) = 0;
    // The variant the widget is in now: VARIANT_HOVER while hovered, else VARIANT_NONE.
    virtual const char* getVariantName();
    const VectorBoxProperties* getCurrentProperties() { return getProperties(getVariantName()); }

    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseEntered(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseExited(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    // Keeps the value as given (no clamping, no listener) and marks the view dirty.
    void setValue(float value) override;
    // Redraws the view in its other look.
    void onHoverChanged() override;

protected:
    // The box of properties (null draws nothing), inset by its border width.
    void drawBox(VSTGUI::CDrawContext* context, const VectorBoxProperties* properties);
    // One line of text over the whole view rectangle, in font (its own size
    // and style) and the foreground colour's red, green and blue with alpha.
    void drawText(VSTGUI::CDrawContext* context, const std::string& text, VSTGUI::CFontDesc* font,
                  const VectorBoxProperties* properties, uint8_t alpha, VSTGUI::CHoriTxtAlign alignment);
    // The text boxes' rule: VARIANT_SELECTED at a value of exactly 1, else
    // VARIANT_HOVER while hovered, else VARIANT_NONE.
    const char* textBoxVariant() const;
};

} // namespace Vantor
