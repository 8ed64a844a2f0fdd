// The skin template of text boxes the user can edit in place (the preset's
// name and price, the search box, the key boxes): a press opens the edit
// over the box while editable is set, styled with the default look's
// background and text colours and font; a committed edit becomes the text.
#pragma once

#include "skin/TextVectorBox.h"
#include "toolkit/EditableText.h"
#include "toolkit/MyTextEdit.h"

namespace Vantor {

template <const char* N>
class TextEditVectorBox : public TextVectorBox<N>, public EditableText {
public:
    explicit TextEditVectorBox(const VSTGUI::CRect& size) : TextVectorBox<N>(size, VSTGUI::kCenterText) {}

    bool isTypeOf(VSTGUI::IdStringPtr className) const override
    {
        return (className && std::strcmp(className, "_parentClass") == 0) || VectorBox<N>::isTypeOf(className);
    }
    VSTGUI::CBaseObject* newCopy() const override { return nullptr; }

    // The press never reaches the classes below.
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override
    {
        if (editable)
            startEditing(this, this->text);
        return VSTGUI::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }

    void getEditRect(VSTGUI::CRect& rect) override { rect = this->getViewSize(); }
    void textEdited(const std::string& newText, bool committed) override
    {
        if (committed)
            this->setText(newText);
    }
    void setupTextEdit(MyTextEdit* edit) override
    {
        const VectorBoxProperties* look = this->getProperties(VARIANT_NONE);
        edit->setBackColor(look->backgroundColor);
        edit->setFontColor(look->foregroundColor);
        edit->setFont(this->getFont(VARIANT_NONE));
    }

    bool editable = false;
};

} // namespace Vantor
