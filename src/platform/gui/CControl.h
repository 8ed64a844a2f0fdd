// A view with a value: a float between a minimum and a maximum (0 and 1 by
// default), a tag, a listener told of the user's changes, a default value and
// a wheel increment.
#pragma once

#include "CControlListener.h"
#include "CView.h"

namespace VSTGUI {

class CControl : public CView {
public:
    CControl(const CRect& size, CControlListener* listener = nullptr, int32_t tag = 0,
             CBitmap* background = nullptr);
    CControl(const CControl& other);

    // Stores the value clamped to [min, max].
    virtual void setValue(float value);
    virtual float getValue() const { return value; }
    virtual void setMin(float v) { minValue = v; }
    virtual float getMin() const { return minValue; }
    virtual void setMax(float v) { maxValue = v; }
    virtual float getMax() const { return maxValue; }
    float getRange() const { return maxValue - minValue; }
    virtual void setDefaultValue(float v) { defaultValue = v; }
    virtual float getDefaultValue() const { return defaultValue; }
    virtual void setWheelInc(float v) { wheelInc = v; }
    virtual float getWheelInc() const { return wheelInc; }

    virtual void setTag(int32_t v) { tag = v; }
    int32_t getTag() const { return tag; }
    virtual void setListener(CControlListener* l) { listener = l; }
    CControlListener* getListener() const { return listener; }

    // Tells the listener that the user changed the value.
    virtual void valueChanged();
    // The start and end of a user's gesture: told to the listener and to the
    // frame's editor (with the tag).
    virtual void beginEdit();
    virtual void endEdit();
    bool isEditing() const { return editing; }

    // A control is also dirty while its value differs from the value it last
    // drew; setDirty(true) makes it differ, setDirty(false) records the value.
    bool isDirty() const override;
    void setDirty(bool state = true) override;

    bool isTypeOf(IdStringPtr className) const override;
    CBaseObject* newCopy() const override { return new CControl(*this); }

protected:
    CControlListener* listener;
    int32_t tag;
    float value = 0.f;
    float oldValue = 0.f;   // GUI thread only
    float minValue = 0.f;
    float maxValue = 1.f;
    float defaultValue = 0.5f;
    float wheelInc = 0.1f;
    bool editing = false;
};

} // namespace VSTGUI
