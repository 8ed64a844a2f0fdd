// The lines of the options window's synth list (skin class
// "Options.AvailableSynthsBox"): a bitmap box whose lower frame shows an
// enabled synth, with the synth's name on the left and its number of matching
// presets on the right. One record for every line, built at the first draw:
// "foregroundColor", "foregroundColor.selected", "font", "font.selected",
// "matchesFont" (all required; the ".selected" keys are keys of their own,
// with no fallback) and "title" (rectangle, default (0, 0, 1, 1)). GUI thread
// only.
#pragma once

#include "platform/gui/CColor.h"
#include "platform/gui/CRect.h"
#include "skin/BitmapBoxNames.h"
#include "skin/SkinRecord.h"

#include <cstdint>
#include <string>

namespace VSTGUI {
class CDrawContext;
class CFontDesc;
} // namespace VSTGUI

namespace Vantor {

struct AvailableSynthsBoxLook {
    struct Properties : SkinRecord<Properties> {
        Properties();
        ~Properties();
        Properties(const Properties&) = delete;
        Properties& operator=(const Properties&) = delete;
        VSTGUI::CColor foregroundColor;
        VSTGUI::CColor selectedForegroundColor;
        VSTGUI::CFontDesc* font = nullptr;
        VSTGUI::CFontDesc* selectedFont = nullptr;
        VSTGUI::CFontDesc* matchesFont = nullptr;
        VSTGUI::CRect title;
    };

    // The count of a synth whose matches are not known.
    static constexpr int32_t kUnknownCount = -1;

    // "%s", or "[%s]" for a synth made here (id 30000 and up).
    static std::string displayName(uint32_t synthId, const std::string& name);
    // "%d", or "?" for kUnknownCount.
    static std::string countText(int32_t count);
    // The name left and the count right in title moved by the box's corner,
    // the count whole and the name shortened with an ellipsis where it would
    // reach the count's column (CountColumn):
    // the selected font and colour for an enabled synth; the count in
    // matchesFont with the name's colour.
    static void drawTexts(VSTGUI::CDrawContext* context, const VSTGUI::CRect& box, bool enabled,
                          uint32_t synthId, const std::string& name, int32_t count);
};

} // namespace Vantor
