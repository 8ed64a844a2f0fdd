// The control base: value, range, listener and edit gestures.
#include "CControl.h"

#include "CFrame.h"

#include <cmath>
#include <cstring>

namespace VSTGUI {

// A control clamps and stores its value, and compares it with the one last drawn to tell whether
// it needs drawing. setValue itself notifies nobody: the listener hears of a change through
// valueChanged, and of a gesture through beginEdit and endEdit.
CControl::CControl(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background)
    : CView(size), listener(listener), tag(tag)
{
    setBackground(background);
    setDirty(false);
}

// The copy reports to the same listener under the same tag, but starts outside any gesture:
// editing is not copied.
CControl::CControl(const CControl& other)
    : CView(other),
      listener(other.listener),
      tag(other.tag),
      value(other.value),
      oldValue(other.oldValue),
      minValue(other.minValue),
      maxValue(other.maxValue),
      defaultValue(other.defaultValue),
      wheelInc(other.wheelInc)
{
}

void CControl::setValue(float v)
{
    if (v < minValue)
        v = minValue;
    else if (v > maxValue)
        v = maxValue;
    value = v;
}

void CControl::valueChanged()
{
    if (listener)
        listener->valueChanged(this);
}

void CControl::beginEdit()
{
    editing = true;
    if (listener)
        listener->controlBeginEdit(this);
    if (CFrame* frame = getFrame())
        frame->beginEdit(tag);
}

void CControl::endEdit()
{
    // The reverse order of beginEdit, so the listener's begin and end enclose the frame's.
    editing = false;
    if (CFrame* frame = getFrame())
        frame->endEdit(tag);
    if (listener)
        listener->controlEndEdit(this);
}

bool CControl::isDirty() const
{
    // NaN differs from itself, so without this test a control holding NaN would stay dirty after
    // every draw.
    bool bothNaN = std::isnan(oldValue) && std::isnan(value);
    return CView::isDirty() || (oldValue != value && !bothNaN);
}

void CControl::setDirty(bool state)
{
    CView::setDirty(state);
    // Only the GUI thread records the drawn value; other threads only raise the flag.
    if (!state)
        oldValue = value;
}

bool CControl::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "CControl") == 0) || CView::isTypeOf(className);
}

} // namespace VSTGUI
