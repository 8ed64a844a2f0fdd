// Labels: drawing and hover.
#include "toolkit/AbstractStaticText.h"

#include "platform/gui/CDrawContext.h"
#include "skin/Variants.h"

using namespace VSTGUI;

namespace Vantor {

// Draws a label from the skin record that fits its hover state. Mouse enter and exit go through
// IHoverable, which calls onHoverChanged when the state flips; that asks for a redraw, and draw
// then picks the record again. Setting the text asks for no redraw.
AbstractStaticText::AbstractStaticText(const CRect& size) : CControl(size, nullptr, 0, nullptr) {}

const StaticTextProperties* AbstractStaticText::getCurrentProperties()
{
    // Both records are fetched, the default one first.
    const StaticTextProperties* normal = getProperties(VARIANT_NONE);
    const StaticTextProperties* hover = getProperties(VARIANT_HOVER);
    return hovered ? hover : normal;
}

void AbstractStaticText::draw(CDrawContext* context)
{
    // Without a record nothing is drawn, but the dirty mark is still cleared below.
    if (const StaticTextProperties* p = getCurrentProperties()) {
        if (p->backgroundColor != kTransparentCColor) {
            context->setFillColor(p->backgroundColor);
            context->drawRect(getViewSize(), kDrawFilled);
        }
        if (!text.empty()) {
            // adjustTextRect gets a copy, so a subclass can shift the text without moving the view
            // or its background.
            CRect rect(getViewSize());
            adjustTextRect(rect);
            context->setFont(p->font, 0, -1);
            context->setFontColor(p->textColor);
            context->drawString(text.c_str(), rect, kLeftText, true);
        }
    }
    setDirty(false);
}

CMouseEventResult AbstractStaticText::onMouseEntered(CPoint&, const CButtonState&)
{
    return pointerEntered();
}

CMouseEventResult AbstractStaticText::onMouseExited(CPoint&, const CButtonState&)
{
    return pointerLeft();
}

void AbstractStaticText::onHoverChanged()
{
    invalid();
}

} // namespace Vantor
