// Vector boxes: hover, value and drawing of box and text.
#include "toolkit/AbstractVectorBox.h"

#include "platform/gui/CDrawContext.h"
#include "platform/gui/CFontDesc.h"
#include "platform/gui/CGraphicsPath.h"
#include "skin/Variants.h"

using namespace VSTGUI;

namespace Vantor {

// Tracks the pointer for hoverable widgets and draws boxes and text from skin records. Enter and
// exit events flip hovered and call onHoverChanged on a real change only, so repeated events cost
// no redraw. The redraw looks the record up afresh through getVariantName, so a subclass changes
// its look by overriding that. A subclass that draws both must call drawBox before drawText, or
// the fill covers the text.
CMouseEventResult IHoverable::pointerEntered()
{
    if (!hovered) {
        hovered = true;
        onHoverChanged();
    }
    return kMouseEventHandled;
}

CMouseEventResult IHoverable::pointerLeft()
{
    if (hovered) {
        hovered = false;
        onHoverChanged();
    }
    return kMouseEventHandled;
}

AbstractVectorBox::AbstractVectorBox(const CRect& size, CControlListener* listener, int32_t tag)
    : CControl(size, listener, tag, nullptr)
{
}

AbstractVectorBox::AbstractVectorBox(const AbstractVectorBox& other) : CControl(other), IHoverable(other) {}

const char* AbstractVectorBox::getVariantName()
{
    return hovered ? VARIANT_HOVER : VARIANT_NONE;
}

const char* AbstractVectorBox::textBoxVariant() const
{
    // The comparison has no tolerance: 0.99 is not selected. It works because setValue stores the
    // number unchanged. Selection is tested first, so it wins over hover.
    if (value == 1.0f)
        return VARIANT_SELECTED;
    return hovered ? VARIANT_HOVER : VARIANT_NONE;
}

void AbstractVectorBox::draw(CDrawContext* context)
{
    drawBox(context, getCurrentProperties());
    setDirty(false);
}

void AbstractVectorBox::drawBox(CDrawContext* context, const VectorBoxProperties* p)
{
    if (!p)
        return;
    bool stroke = p->borderColor != kTransparentCColor && p->borderWidth != 0;
    bool fill = p->backgroundColor != kTransparentCColor;
    // With nothing to draw, the context is left untouched.
    if (!stroke && !fill)
        return;
    if (stroke) {
        context->setLineWidth(p->borderWidth);
        context->setFrameColor(p->borderColor);
    }
    if (fill)
        context->setFillColor(p->backgroundColor);
    // The fill is inset by the border width whether the border is drawn or not.
    CRect box(getViewSize());
    // With a border width of 2, a 100 by 20 view gives a 96 by 16 box. Variants that differ only
    // in border colour thus keep the same box.
    box.inset(p->borderWidth, p->borderWidth);
    if (p->radius != 0) {
        CGraphicsPath* path = context->createGraphicsPath();
        // Leaves before the draw mode is changed, so there is nothing to restore.
        if (!path)
            return;
        // Anti-aliased for this box only: the views drawn after it keep the context's mode.
        CDrawMode previousMode = context->getDrawMode();
        context->setDrawMode(kAntiAliasing);
        path->addRoundRect(box, p->radius);
        // Fill before stroke, or the fill would cover the inner part of the border.
        if (fill)
            context->drawGraphicsPath(path, CDrawContext::kPathFilled);
        if (stroke)
            context->drawGraphicsPath(path, CDrawContext::kPathStroked);
        path->forget();
        context->setDrawMode(previousMode);
    } else {
        // At least one of the two is set here, so the last case is a border without fill.
        context->drawRect(box, stroke && fill ? kDrawFilledAndStroked : fill ? kDrawFilled : kDrawStroked);
    }
}

void AbstractVectorBox::drawText(CDrawContext* context, const std::string& text, CFontDesc* font,
                                 const VectorBoxProperties* p, uint8_t alpha, CHoriTxtAlign alignment)
{
    context->setFont(font, 0, -1);
    // The record's own alpha is replaced by the argument. Without a record the text takes the font
    // colour already set in the context.
    if (p)
        context->setFontColor(CColor(p->foregroundColor.red, p->foregroundColor.green, p->foregroundColor.blue, alpha));
    context->drawString(text.c_str(), getViewSize(), alignment, true);
}

CMouseEventResult AbstractVectorBox::onMouseEntered(CPoint&, const CButtonState&)
{
    return pointerEntered();
}

CMouseEventResult AbstractVectorBox::onMouseExited(CPoint&, const CButtonState&)
{
    return pointerLeft();
}

void AbstractVectorBox::setValue(float newValue)
{
    value = newValue;
    setDirty(true);
}

void AbstractVectorBox::onHoverChanged()
{
    invalid();
}

} // namespace Vantor
