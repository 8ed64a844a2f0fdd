// The floating box that follows the pointer while a preset is dragged inside
// the editor: a text box of skin class "DragBox" showing the item's text.
#pragma once

#include "skin/SkinNames.h"
#include "skin/TextVectorBox.h"

namespace Vantor {

class DragBox : public TextVectorBox<DragBoxName> {
public:
    explicit DragBox(const VSTGUI::CRect& size) : TextVectorBox<DragBoxName>(size) {}

    bool isTypeOf(VSTGUI::IdStringPtr className) const override
    {
        return (className && std::strcmp(className, "DragBox") == 0) || TextVectorBox::isTypeOf(className);
    }
};

} // namespace Vantor
