// A clickable line of text of the skin class "TextLink" that sizes itself to
// its text at its next draw and takes its "hover" look under the pointer. The
// plain link takes a click and does nothing; derived links act on it.
// GUI thread.
#pragma once

#include "skin/AdjustingTextVectorBox.h"
#include "skin/SkinNames.h"

class TextLink : public Vantor::AdjustingTextVectorBox<TextLinkName> {
public:
    // On the skin's "TextLink" rectangle; a null text leaves it empty.
    explicit TextLink(const char* text);
    // At size's top-left corner; the size follows the text at the first draw.
    TextLink(const VSTGUI::CRect& size, const char* text);
    TextLink(const TextLink& other) = default;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    VSTGUI::CBaseObject* newCopy() const override;

    // Any button: handled, no move or release wanted.
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
};
