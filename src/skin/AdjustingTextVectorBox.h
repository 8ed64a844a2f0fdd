// A text box that sizes itself to its text: the text links ("TextLink") and
// the store panel's credits line ("BuyBoxText"). The text is measured in the
// font of the variant the box is in at the time, so a hovered link is
// measured with its hover font.
#pragma once

#include "skin/IResizeable.h"
#include "skin/TextVectorBox.h"

namespace Vantor {

template <const char* N>
class AdjustingTextVectorBox : public IResizeable<TextVectorBox<N>> {
public:
    using Base = IResizeable<TextVectorBox<N>>;

    // On the skin's rectangle; text may be null.
    explicit AdjustingTextVectorBox(const char* text = nullptr)
    {
        if (text) {
            setText(text);
            this->needsResize = true;
        }
    }
    explicit AdjustingTextVectorBox(const VSTGUI::CRect& size) : Base(size) {}

    VSTGUI::CBaseObject* newCopy() const override { return nullptr; }

    void setText(const std::string& newText) override
    {
        this->text = gui::drawableText(newText);
        this->setDirty(true);
        this->needsResize = true;
    }
    void setText(const char* newText) override
    {
        TextVectorBox<N>::setText(newText);
        this->needsResize = true;
    }

    bool computeSize(VSTGUI::CRect& rect, VSTGUI::CDrawContext* context) override
    {
        return Base::fitToText(rect, context, this->getFont(this->getVariantName()), this->text);
    }
};

} // namespace Vantor
