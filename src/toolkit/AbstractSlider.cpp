// Sliders: geometry, drawing and the mouse.
#include "toolkit/AbstractSlider.h"

#include "platform/gui/CDrawContext.h"
#include "skin/Variants.h"

#include <algorithm>
#include <cmath>

using namespace VSTGUI;

namespace Vantor {

namespace {

// Right and bottom edges count as inside.
bool containsWithEdges(const CRect& r, const CPoint& p)
{
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

float clamp01(float v)
{
    // A NaN comes out as 0: comparisons with it are false, so std::max keeps its first argument.
    return std::min(1.f, std::max(0.f, v));
}

} // namespace

AbstractSlider::AbstractSlider(const CRect& size, CControlListener* listener, int32_t tag)
    : CControl(size, listener, tag, nullptr)
{
}

CRect AbstractSlider::innerRect() const
{
    CRect inner(getViewSize());
    return inner.inset(2, 2);
}

const SliderProperties* AbstractSlider::getCurrentProperties()
{
    // Both records are fetched, the default one first.
    const SliderProperties* normal = getProperties(VARIANT_NONE);
    const SliderProperties* hover = getProperties(VARIANT_HOVER);
    // Either record may be null, so a caller must check the result, as draw does.
    return hovered ? hover : normal;
}

void AbstractSlider::setValue(float newValue)
{
    // The value is not clamped here; the mouse and wheel handlers do that before they call
    // changeValue.
    value = newValue;
    CRect inner = innerRect();
    // This reaches a pure virtual method, so setValue must not run from this class's constructor.
    CPoint handle = getHandleSize();
    double span = inner.getWidth() - handle.x;
    // The rectangles follow the view size at the time of the call, so a moved or resized slider
    // needs another setValue. With an inner rectangle from 2 to 102 and a handle 10 wide, the span
    // is 90: a value of 0.5 ends the fill at 47 and puts the handle at 47 to 57, and a value of 1
    // puts it at 92 to 102.
    fillRect = CRect(inner.left + std::trunc(getDefaultValue() * span), inner.top,
                     inner.left + std::trunc(newValue * span), inner.bottom);
    handleRect = CRect(fillRect.right, inner.top, fillRect.right + handle.x, inner.top + handle.y);
    setDirty(true);
}

void AbstractSlider::draw(CDrawContext* context)
{
    const SliderProperties* p = getCurrentProperties();
    if (p) {
        context->setLineWidth(1);
        context->setFrameColor(p->borderColor);
        context->setFillColor(p->backgroundColor);
        CRect body(getViewSize());
        context->drawRect(body.inset(1, 1), kDrawFilledAndStroked);

        context->setFillColor(p->fillColor);
        context->drawRect(fillRect, kDrawFilled);

        context->setFrameColor(p->handleBorderColor);
        context->setFillColor(p->handleBackgroundColor);
        context->drawRect(handleRect, kDrawFilledAndStroked);

        // Emptied first, so that a getValueText that answers true without writing does not show
        // the text of the last draw.
        valueText[0] = 0;
        if (getValueText(valueText)) {
            // Ends the string inside the buffer even if getValueText filled it all; at most 63
            // bytes are drawn.
            valueText[valueTextSize - 1] = 0;
            // The font must be set before drawTextBesideHandle, which measures the text with the
            // context's font.
            context->setFont(p->font, 0, -1);
            context->setFontColor(p->textColor);
            CRect textRect(getViewSize());
            textRect.inset(2, 0);
            drawTextBesideHandle(context, valueText, textRect, kLeftText);
        }
    }
    setDirty(false);
}

void AbstractSlider::drawTextBesideHandle(CDrawContext* context, const char* text, CRect rect, CHoriTxtAlign align)
{
    const CCoord width = context->getStringWidth(text);
    const CCoord left = align == kRightText ? rect.right - width : rect.left;
    // A glyph's ink may reach a pixel past its advance.
    if (handleRect.left < left + width + 1 && handleRect.right + 1 > left) {
        // Example: a left-aligned text from 2, 30 wide, reaches to 33 with the spare pixel. A
        // handle at 20 to 30 overlaps it, so the text starts at 32 instead.
        if (align == kRightText)
            rect.right = handleRect.left - 2;
        else
            rect.left = handleRect.right + 2;
    }
    context->drawString(text, rect, align, true);
}

CMouseEventResult AbstractSlider::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    if (buttons & kControl) {
        // No beginEdit here: the result below asks for no move or up event, so onMouseUp would not
        // come to end the edit.
        changeValue(getDefaultValue());
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    beginEdit();
    // The handle is tested as well, since its height comes from the skin and may exceed the inner
    // rectangle. On a hit the edit stays open until onMouseUp; a miss ends it at once.
    if (containsWithEdges(handleRect, where) || containsWithEdges(innerRect(), where))
        return onMouseMoved(where, buttons);
    endEdit();
    return kMouseEventNotHandled;
}

CMouseEventResult AbstractSlider::onMouseMoved(CPoint& where, const CButtonState& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    CRect inner = innerRect();
    // A slider too narrow for a track keeps its value.
    float v = value;
    // The pointer is measured over the full inner width, while the handle travels that width less
    // its own. This keeps the pointer on the handle, to a pixel: at value 0 it is at the handle's
    // left edge, at 1 at its right edge.
    if (inner.getWidth() > 0)
        v = clamp01(static_cast<float>((where.x - inner.left) / inner.getWidth()));
    // Shift goes a tenth of the way from the current value to the pointer: from 0.5 with the
    // pointer at 0.9 the value becomes 0.54, and the next move starts from there.
    if (buttons & kShift)
        v = value + (v - value) * 0.1f;
    changeValue(v);
    return kMouseEventHandled;
}

CMouseEventResult AbstractSlider::onMouseUp(CPoint&, const CButtonState&)
{
    endEdit();
    return kMouseEventHandled;
}

bool AbstractSlider::onWheel(const CPoint&, const float& distance, const CButtonState& buttons)
{
    // With a wheel increment of 0.1, a distance of 1 changes the value by 0.025, or by 0.001 with
    // Shift.
    float step = (buttons & kShift) ? 0.01f : 0.25f;
    changeValue(clamp01(value + distance * step * getWheelInc()));
    return true;
}

void AbstractSlider::changeValue(float v)
{
    // The value and rectangles are set before valueChanged, so that the listener reads the new
    // state.
    setValue(v);
    valueChanged();
    invalid();
}

CMouseEventResult AbstractSlider::onMouseEntered(CPoint&, const CButtonState&)
{
    return pointerEntered();
}

CMouseEventResult AbstractSlider::onMouseExited(CPoint&, const CButtonState&)
{
    return pointerLeft();
}

void AbstractSlider::onHoverChanged()
{
    // Hover changes the record used but not the geometry, so a redraw is enough.
    invalid();
}

} // namespace Vantor
