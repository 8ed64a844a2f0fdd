// The skin templates of labels:
// - StaticText<N>: a one-line label drawn with the static-text records of
//   the skin class N, default and hover;
// - AutosizedStaticText<N>: the same label, sizing itself to its text at the
//   first draw after each setText (IResizeable).
//
// A static-text record reads "font", "textColor" and "backgroundColor", all
// required ("none" as background: no fill); the hover record tries each key
// with ".hover" first and falls back to the plain key when that one is absent.
#pragma once

#include "platform/gui/CFontDesc.h"
#include "skin/IResizeable.h"
#include "skin/NamedObject.h"
#include "skin/SkinRecord.h"
#include "toolkit/AbstractStaticText.h"

#include <cstring>

namespace Vantor {

template <const char* N>
class StaticText : public AbstractStaticText, public NamedObject<N> {
public:
    template <const char* V>
    struct Properties : StaticTextProperties, SkinRecord<Properties<V>> {
        Properties()
        {
            font = NamedObject<N>::template readFont<V>("font");
            readAfterFont(font, [this] {
                textColor = NamedObject<N>::template readColor<V>("textColor");
                backgroundColor = NamedObject<N>::template readColor<V>("backgroundColor");
            });
        }
        ~Properties() { font->forget(); }
        Properties(const Properties&) = delete;
        Properties& operator=(const Properties&) = delete;
    };

    // On the skin's own rectangle (N ".position" and N ".size").
    StaticText() : StaticText(NamedObject<N>::getSkinRect()) {}
    explicit StaticText(const VSTGUI::CRect& size) : AbstractStaticText(size) {}
    StaticText(const StaticText& other) = default;

    // Only these four names: a label is no container, whatever its base.
    bool isTypeOf(VSTGUI::IdStringPtr className) const override
    {
        if (!className)
            return false;
        for (const char* name : {"StaticText", "CControl", "CView", "CBaseObject"})
            if (std::strcmp(className, name) == 0)
                return true;
        return false;
    }
    VSTGUI::CBaseObject* newCopy() const override { return new StaticText(*this); }

    // VARIANT_NONE and VARIANT_HOVER; null for any other selector.
    const StaticTextProperties* getProperties(const char* variant) override
    {
        return defaultOrHoverRecord<StaticTextProperties, Properties>(variant);
    }
};

template <const char* N>
class AutosizedStaticText : public IResizeable<StaticText<N>> {
public:
    using Base = IResizeable<StaticText<N>>;

    AutosizedStaticText() = default;
    explicit AutosizedStaticText(const VSTGUI::CRect& size) : Base(size) {}

    // Stores the text; the next draw measures it.
    void setText(const std::string& newText) override
    {
        this->text = gui::drawableText(newText);
        this->needsResize = true;
        this->setDirty(true);
    }
    // In the font of the record the label is drawn with now.
    bool computeSize(VSTGUI::CRect& rect, VSTGUI::CDrawContext* context) override
    {
        return Base::fitToText(rect, context, this->getCurrentProperties()->font, this->text);
    }
};

} // namespace Vantor
