// The skin template of check boxes drawn as vector boxes: every click turns
// the value from v to 1 - v and tells the listener; the box is drawn with
// its "selected" record while the value is exactly 1, else "hover" while
// hovered, else "default" (records of VectorBox<N>).
#pragma once

#include "skin/VectorBox.h"

namespace Vantor {

template <const char* N>
class VectorCheckBox : public VectorBox<N> {
public:
    VectorCheckBox(const VSTGUI::CRect& size, VSTGUI::CControlListener* listener) : VectorBox<N>(size, listener, 0)
    {
        this->value = 0.f;
    }
    VectorCheckBox(const VectorCheckBox& other) = default;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override
    {
        return (className && std::strcmp(className, "_parentClass") == 0) || VectorBox<N>::isTypeOf(className);
    }
    VSTGUI::CBaseObject* newCopy() const override { return new VectorCheckBox(*this); }

    // Any button, anywhere on the box.
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint&, const VSTGUI::CButtonState&) override
    {
        this->setValue(1.f - this->getValue());
        this->valueChanged();
        return VSTGUI::kMouseEventHandled;
    }

    // VARIANT_SELECTED, VARIANT_NONE and VARIANT_HOVER; null for any other.
    const VectorBoxProperties* getProperties(const char* variant) override
    {
        if (variant == VARIANT_SELECTED)
            return VectorBox<N>::template Properties<VARIANT_SELECTED>::get();
        return VectorBox<N>::getProperties(variant);
    }
    const char* getVariantName() override { return this->textBoxVariant(); }
};

} // namespace Vantor
