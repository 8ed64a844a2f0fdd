// The look of one entry of the editor's tag lists (skin class
// "ContextSearchResultBox"): which text record and which background an entry
// takes from its state, how its name is written, and the drawing of its name
// and match count.
//
// Records, each built at its first use:
// - Properties<V> for the default, selected, disabled, disabled.noMatches and
//   negated variants: "foregroundColor" (set to opaque white first), "font",
//   "privateFont", "matchesFont"; every one required, a variant key falling
//   back to the plain key.
// - GlobalProperties: "backgroundBitmap.disabled" and
//   "backgroundBitmap.disabled.hover" (plain keys of their own, required),
//   "title" (rectangle, default (0, 0, 1, 1)), "useBracketsForPrivateTags"
//   (required boolean).
// - The bitmap-box records of "ContextSearchResultBox" for active entries.
// GUI thread only.
#pragma once

#include "platform/gui/CColor.h"
#include "platform/gui/CRect.h"
#include "skin/BitmapBox.h"
#include "skin/BitmapBoxNames.h"

#include <cstdint>
#include <string>

namespace VSTGUI {
class CDrawContext;
class CFontDesc;
} // namespace VSTGUI

namespace Vantor {

// What an entry box reads of its item in the list's data source.
struct ContextEntry {
    std::string name;
    uint32_t id = 0;
    int32_t count = 0;
    int32_t level = 0;          // 0 for a top-level tag
    bool required = false;      // the search requires the tag
    bool excluded = false;      // the search excludes it
    bool onCurrentPreset = false;
    bool hasData = false;
};

struct ContextSearchResultLook {
    using Box = BitmapBox<ContextSearchResultBoxName>;

    struct TextLook {
        VSTGUI::CColor foregroundColor = VSTGUI::kWhiteCColor;
        VSTGUI::CFontDesc* font = nullptr;
        VSTGUI::CFontDesc* privateFont = nullptr;
        VSTGUI::CFontDesc* matchesFont = nullptr;
    };
    template <const char* V>
    struct Properties : TextLook, SkinRecord<Properties<V>> {
        Properties();
        ~Properties();
        Properties(const Properties&) = delete;
        Properties& operator=(const Properties&) = delete;
    };
    struct GlobalProperties : SkinRecord<GlobalProperties> {
        GlobalProperties();
        ~GlobalProperties();
        GlobalProperties(const GlobalProperties&) = delete;
        GlobalProperties& operator=(const GlobalProperties&) = delete;
        CBitmapEx* disabledBitmap = nullptr;
        CBitmapEx* disabledHoverBitmap = nullptr;
        VSTGUI::CRect title;
        bool useBracketsForPrivateTags = false;
    };

    // Tags from this id up were created here and are not published yet.
    static constexpr uint32_t kFirstPrivateId = 30000;

    // Active: carried by the current preset with matches.
    static bool isActive(const ContextEntry& entry) { return entry.onCurrentPreset && entry.count != 0; }
    // The text variant, first match: excluded negated, required selected,
    // active default, matches disabled, else disabled.noMatches.
    static const char* textVariant(const ContextEntry& entry);
    // Builds the five text records (selected, default, disabled,
    // disabled.noMatches, negated) and gives the entry's.
    static const TextLook& textLook(const ContextEntry& entry);
    // The background (may be null); GlobalProperties is built first. No data:
    // null; active: the box's record by hover; else the disabled bitmaps.
    static CBitmapEx* background(const ContextEntry& entry, bool hovered);
    // The value the box draws its frame with: 1 while required.
    static float value(const ContextEntry& entry) { return entry.required ? 1.f : 0.f; }
    // "%s" at level 0 and " - %s" deeper; private tags, with brackets on,
    // "[%s]" and "- [%s]".
    static std::string displayName(const ContextEntry& entry, bool useBrackets);
    // The count's column, on the title moved by the box's top-left corner:
    // it ends 10 pixels left of the title's right edge and is 24 pixels wide,
    // or wider for a count text of countWidth pixels, growing to the left by
    // the rule of every count (CountColumn). The name takes the title up to
    // the column (shortened with an ellipsis when it is longer), so a count
    // is always shown whole, however many digits it has.
    static constexpr VSTGUI::CCoord kCountColumn = 24;
    static VSTGUI::CRect countRect(const VSTGUI::CRect& title, const VSTGUI::CRect& box,
                                   VSTGUI::CCoord countWidth = 0);
    static VSTGUI::CRect nameRect(const VSTGUI::CRect& title, const VSTGUI::CRect& box,
                                  VSTGUI::CCoord countWidth = 0);
    // The name and the count of an entry with data, over box.
    static void drawTexts(VSTGUI::CDrawContext* context, const VSTGUI::CRect& box, const ContextEntry& entry);
};

} // namespace Vantor
