// The floating box that follows the pointer while a preset is dragged inside
// the editor: a text box of skin class "DragBox" showing the item's text.
#pragma once

#include "platform/gui/COffscreenContext.h"
#include "skin/SkinNames.h"
#include "skin/TextVectorBox.h"

#include <algorithm>
#include <cmath>

namespace Vantor {

class DragBox : public TextVectorBox<DragBoxName> {
public:
    explicit DragBox(const VSTGUI::CRect& size) : TextVectorBox<DragBoxName>(size) {}

    bool isTypeOf(VSTGUI::IdStringPtr className) const override
    {
        return (className && std::strcmp(className, "DragBox") == 0) || TextVectorBox::isTypeOf(className);
    }

    // The width the text takes in the box's font with kPadding on each
    // side, at most maxWidth.
    VSTGUI::CCoord fittingWidth(VSTGUI::CCoord maxWidth)
    {
        VSTGUI::COffscreenContext measure(1, 1);
        measure.setFont(getFont(getVariantName()), 0, -1);
        return std::min(maxWidth, std::ceil(measure.getStringWidth(text.c_str())) + 2 * kPadding);
    }

    static constexpr VSTGUI::CCoord kPadding = 8;
};

} // namespace Vantor
