// The text field that a new-tag button of the tag lists opens (skin class
// "NewUserTagButton"): where it opens and how it looks. One record for the
// five buttons, built the first time one of them opens its field, from plain
// keys only: "textEntryBox" (rectangle relative to the button, default
// (0, 0, 1, 1)), "textEntryBox.backgroundColor", "textEntryBox.foregroundColor"
// and "textEntryBox.font" (required). The button's own look is the bitmap box
// of "NewUserTagButton". GUI thread only.
#pragma once

#include "platform/gui/CColor.h"
#include "platform/gui/CRect.h"
#include "skin/BitmapBoxNames.h"
#include "skin/SkinRecord.h"

#include <string>

namespace VSTGUI {
class CFontDesc;
class CTextEdit;
} // namespace VSTGUI

namespace Vantor {

struct NewUserTagButtonLook {
    struct Properties : SkinRecord<Properties> {
        Properties();
        ~Properties();
        Properties(const Properties&) = delete;
        Properties& operator=(const Properties&) = delete;
        VSTGUI::CRect textEntryBox;
        VSTGUI::CColor backgroundColor;
        VSTGUI::CColor foregroundColor;
        VSTGUI::CFontDesc* font = nullptr;
    };

    // The text the field opens with.
    static const char* const kInitialText;

    // textEntryBox moved by the button's top-left corner.
    static VSTGUI::CRect editRect(const VSTGUI::CRect& button);
    // Back colour, font colour and font of the new field, in this order.
    static void setupTextEdit(VSTGUI::CTextEdit* edit);
    // The committed text without blanks, tabs and line ends at either end;
    // empty means no tag is asked for.
    static std::string tagName(const std::string& edited);
};

} // namespace Vantor
