// The skin template of vector boxes with one line of text: the box records
// of the skin class N and its font records ("font", required; a variant falls
// back to the plain key) for the default, hover and selected variants.
//
// Constructing a box builds the default box record when it does not exist
// yet and takes the text's alpha from its foregroundColor, whatever variant is
// drawn later; a skin error there leaves the constructor.
#pragma once

#include "platform/gui/CDrawContext.h"
#include "platform/gui/CFontDesc.h"
#include "platform/gui/DrawableText.h"
#include "skin/VectorBox.h"

#include <string>

namespace Vantor {

template <const char* N>
class TextVectorBox : public VectorBox<N> {
public:
    template <const char* V>
    using BoxProperties = typename VectorBox<N>::template Properties<V>;

    template <const char* V>
    struct Properties : SkinRecord<Properties<V>> {
        Properties() : font(NamedObject<N>::template readFont<V>("font")) {}
        ~Properties() { font->forget(); }
        Properties(const Properties&) = delete;
        Properties& operator=(const Properties&) = delete;
        VSTGUI::CFontDesc* font;
    };

    TextVectorBox(const VSTGUI::CRect& size, VSTGUI::CHoriTxtAlign alignment = VSTGUI::kCenterText)
        : VectorBox<N>(size), textAlignment(alignment)
    {
        VSTGUI::CControl::setValue(0.f);
        textAlpha = TextVectorBox::getProperties(TextVectorBox::getVariantName())->foregroundColor.alpha;
    }
    // On the skin's own rectangle (N ".position" and N ".size"), centred.
    TextVectorBox() : TextVectorBox(NamedObject<N>::getSkinRect()) {}
    TextVectorBox(const TextVectorBox& other) = default;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override
    {
        return (className && std::strcmp(className, "_parentClass") == 0) || VectorBox<N>::isTypeOf(className);
    }
    VSTGUI::CBaseObject* newCopy() const override { return new TextVectorBox(*this); }

    // VARIANT_SELECTED, VARIANT_NONE and VARIANT_HOVER; null for any other.
    const VectorBoxProperties* getProperties(const char* variant) override
    {
        if (variant == VARIANT_SELECTED)
            return BoxProperties<VARIANT_SELECTED>::get();
        if (variant == VARIANT_NONE)
            return BoxProperties<VARIANT_NONE>::get();
        if (variant == VARIANT_HOVER)
            return BoxProperties<VARIANT_HOVER>::get();
        return nullptr;
    }
    const char* getVariantName() override { return this->textBoxVariant(); }

    // Both replace the text by its drawable form (null stands for "") and
    // mark the view dirty.
    virtual void setText(const std::string& newText)
    {
        text = gui::drawableText(newText);
        this->setDirty(true);
    }
    virtual void setText(const char* newText) { TextVectorBox::setText(std::string(newText ? newText : "")); }
    // The font of VARIANT_SELECTED or VARIANT_HOVER, else the default font.
    virtual VSTGUI::CFontDesc* getFont(const char* variant)
    {
        if (variant == VARIANT_SELECTED)
            return Properties<VARIANT_SELECTED>::get()->font;
        if (variant == VARIANT_HOVER)
            return Properties<VARIANT_HOVER>::get()->font;
        return Properties<VARIANT_NONE>::get()->font;
    }

    void draw(VSTGUI::CDrawContext* context) override
    {
        const VectorBoxProperties* properties = this->getCurrentProperties();
        this->drawBox(context, properties);
        this->drawText(context, text, getFont(this->getVariantName()), properties, textAlpha, textAlignment);
        this->setDirty(false);
    }

    std::string text;
    uint8_t textAlpha = 255;
    VSTGUI::CHoriTxtAlign textAlignment;
};

} // namespace Vantor
