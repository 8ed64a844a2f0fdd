// The skin template of vector boxes without text: the box records of the
// skin class N for the default and hover variants.
//
// A box record reads, with its three colours first set to opaque white:
// "borderColor" and "backgroundColor" (required; a variant falls back to the
// plain key), "borderWidth" (1 when absent or empty) and "radius" (0), and
// last "foregroundColor", whose default is the borderColor just read. The
// optional keys of a variant never fall back to the plain key.
#pragma once

#include "skin/NamedObject.h"
#include "skin/SkinRecord.h"
#include "toolkit/AbstractVectorBox.h"

#include <cstring>

namespace Vantor {

template <const char* N>
class VectorBox : public AbstractVectorBox, public NamedObject<N> {
public:
    template <const char* V>
    struct Properties : VectorBoxProperties, SkinRecord<Properties<V>> {
        Properties()
        {
            borderColor = NamedObject<N>::template readColor<V>("borderColor");
            backgroundColor = NamedObject<N>::template readColor<V>("backgroundColor");
            borderWidth = NamedObject<N>::template readIntOr<V>("borderWidth", 1);
            radius = NamedObject<N>::template readIntOr<V>("radius", 0);
            foregroundColor = NamedObject<N>::template readColorOr<V>("foregroundColor", borderColor);
        }
    };

    VectorBox(const VSTGUI::CRect& size, VSTGUI::CControlListener* listener = nullptr, int32_t tag = 0)
        : AbstractVectorBox(size, listener, tag)
    {
    }
    // On the skin's own rectangle (N ".position" and N ".size").
    VectorBox() : VectorBox(NamedObject<N>::getSkinRect()) {}
    VectorBox(const VectorBox& other) = default;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override
    {
        return (className && std::strcmp(className, "VectorBox") == 0) || CControl::isTypeOf(className);
    }
    VSTGUI::CBaseObject* newCopy() const override { return new VectorBox(*this); }

    // VARIANT_NONE and VARIANT_HOVER; null for any other selector.
    const VectorBoxProperties* getProperties(const char* variant) override
    {
        if (variant == VARIANT_NONE)
            return Properties<VARIANT_NONE>::get();
        if (variant == VARIANT_HOVER)
            return Properties<VARIANT_HOVER>::get();
        return nullptr;
    }
};

} // namespace Vantor
