// The skin template of sliders: the slider records of the skin class N for
// the default and hover variants, and the record both share.
//
// A slider record reads, with its six colours first set to opaque white,
// "borderColor", "backgroundColor", "fillColor", "handleBorderColor",
// "handleBackgroundColor", "font" and "textColor", all required; the hover
// record tries each key with ".hover" first and falls back to the plain key
// when that one is absent. The shared record reads the required points
// "handleSize" and "size".
#pragma once

#include "platform/gui/CFontDesc.h"
#include "skin/NamedObject.h"
#include "skin/SkinRecord.h"
#include "toolkit/AbstractSlider.h"

#include <cstring>

namespace Vantor {

template <const char* N>
class Slider : public AbstractSlider, public NamedObject<N> {
public:
    template <const char* V>
    struct Properties : SliderProperties, SkinRecord<Properties<V>> {
        Properties()
        {
            borderColor = NamedObject<N>::template readColor<V>("borderColor");
            backgroundColor = NamedObject<N>::template readColor<V>("backgroundColor");
            fillColor = NamedObject<N>::template readColor<V>("fillColor");
            handleBorderColor = NamedObject<N>::template readColor<V>("handleBorderColor");
            handleBackgroundColor = NamedObject<N>::template readColor<V>("handleBackgroundColor");
            font = NamedObject<N>::template readFont<V>("font");
            readAfterFont(font, [this] { textColor = NamedObject<N>::template readColor<V>("textColor"); });
        }
        ~Properties() { font->forget(); }
        Properties(const Properties&) = delete;
        Properties& operator=(const Properties&) = delete;
    };

    struct GlobalProperties : SliderGlobalProperties, SkinRecord<GlobalProperties> {
        GlobalProperties()
        {
            handleSize = NamedObject<N>::readPoint("handleSize");
            size = NamedObject<N>::readPoint("size");
        }
    };

    Slider(const VSTGUI::CRect& size, VSTGUI::CControlListener* listener = nullptr, int32_t tag = 0)
        : AbstractSlider(size, listener, tag)
    {
    }
    Slider(const Slider& other) = default;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override
    {
        return (className && std::strcmp(className, "Slider") == 0) || CControl::isTypeOf(className);
    }
    VSTGUI::CBaseObject* newCopy() const override { return new Slider(*this); }

    // VARIANT_NONE and VARIANT_HOVER; null for any other selector.
    const SliderProperties* getProperties(const char* variant) override
    {
        return defaultOrHoverRecord<SliderProperties, Properties>(variant);
    }
    const SliderGlobalProperties* getGlobalProperties() override { return GlobalProperties::get(); }
};

} // namespace Vantor
