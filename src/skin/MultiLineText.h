// The skin template of multi-line texts (the about and message texts): a
// piece marked as a title (first byte 0x02, not shown) becomes a self-sizing
// label of the class Title, any other piece one of the class Text. The gaps
// between pieces come from Text ".hspace" and Text ".vspace" (integers, 0
// when absent; a malformed value makes the constructor throw
// Poco::SyntaxException).
#pragma once

#include "skin/NamedObject.h"
#include "skin/StaticText.h"
#include "toolkit/AbstractMultiLineText.h"

#include <cstring>

namespace Vantor {

template <const char* Text, const char* Title>
class MultiLineText : public AbstractMultiLineText, public NamedObject<Text> {
public:
    explicit MultiLineText(const VSTGUI::CRect& size) : AbstractMultiLineText(size)
    {
        setTransparency(true);
        strategy.hspace = NamedObject<Text>::template readIntOr<VARIANT_NONE>("hspace", 0);
        strategy.vspace = NamedObject<Text>::template readIntOr<VARIANT_NONE>("vspace", 0);
    }
    MultiLineText(const MultiLineText& other) = default;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override
    {
        return (className && std::strcmp(className, "MultiLineText") == 0) ||
               AbstractMultiLineText::isTypeOf(className);
    }
    VSTGUI::CBaseObject* newCopy() const override { return new MultiLineText(*this); }

    bool createTextPiece(const char* text) override
    {
        // A 1 x 1 square until its first draw measures it; the layout places it.
        const VSTGUI::CRect start(2, 2, 3, 3);
        AbstractStaticText* piece;
        if (text[0] == '\x02') {
            piece = new AutosizedStaticText<Title>(start);
            piece->setText(text + 1);
        } else {
            piece = new AutosizedStaticText<Text>(start);
            piece->setText(text);
        }
        if (addView(piece))
            return true;
        piece->forget();
        return false;
    }
};

} // namespace Vantor
