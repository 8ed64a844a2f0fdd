// The tag icons' shared part (trash, favourites, cart): the icon's state
// against the search and the current preset, the drawing of its six-frame
// bitmap with the count of matching presets over it, and the tagging of
// presets dropped on it.
//
// Bitmap: a vertical strip of six frames of equal height (height / 6,
// truncated), one per state; the frame is drawn into the top of the icon's
// rectangle only.
//
// Records of the skin class "IconTag", built at the first count drawn:
// GlobalProperties ("IconTag.font", required; "IconTag.text" rectangle,
// default (0, 0, 1, 1)) and one colour record per variant, selected, default,
// disabled and negated ("IconTag.text.color[.variant]" and the same with
// ".hover", all required, no fallback). GUI thread only.
//
// The state follows the browse context: after each change of its tag counts
// the icon reads whether the query requires or excludes its tag and the tag's
// count and current-preset mark (under the tag's attribute type), on the GUI
// thread (the event may fire on a task thread, so the update goes through the
// GUI queue, coalesced), then calls stateChanged. A tag the counts do not list
// keeps its count and mark.
//
// Presses (onIconMouseDown): right alone, or left with Shift, toggles the
// exclusion; any other press without left does nothing; left with Ctrl tags
// the presets of presetsToTag; left alone toggles the requirement. A toggle
// runs the query again at once.
#pragma once

#include "core/KelDBBase.h"
#include "core/KelEventHub.h"
#include "platform/gui/CColor.h"
#include "platform/gui/CRect.h"
#include "platform/gui/GuiTypes.h"
#include "skin/SkinRecord.h"

#include <cstdint>
#include <vector>

class KelDBContextBase;
class PresetBrowserEvents;

namespace VSTGUI {
class CBitmap;
class CDrawContext;
class CFontDesc;
} // namespace VSTGUI

extern const char IconTagName[];   // "IconTag"

class AbstractIconTag {
public:
    struct GlobalProperties : Vantor::SkinRecord<GlobalProperties> {
        GlobalProperties();
        ~GlobalProperties();
        GlobalProperties(const GlobalProperties&) = delete;
        GlobalProperties& operator=(const GlobalProperties&) = delete;
        VSTGUI::CFontDesc* font;
        VSTGUI::CRect textRect;
    };
    struct TextColors {
        VSTGUI::CColor textColor = VSTGUI::kWhiteCColor;
        VSTGUI::CColor hoverTextColor = VSTGUI::kWhiteCColor;
    };
    // V is VARIANT_SELECTED, VARIANT_NONE, VARIANT_DISABLED or VARIANT_NEGATED.
    template <const char* V>
    struct Properties : TextColors, Vantor::SkinRecord<Properties<V>> {
        Properties();
    };

    // events and context may be null; without a context the state stays as
    // set. The tag's type and system flag are read from the database when it
    // exists.
    AbstractIconTag(uint32_t tagId, PresetBrowserEvents* events, KelDBContextBase* context);
    AbstractIconTag(const AbstractIconTag& other);
    AbstractIconTag& operator=(const AbstractIconTag&) = delete;
    virtual ~AbstractIconTag();

    // Called after each update of the state.
    virtual void stateChanged() = 0;
    // Called with the presets about to be tagged; it may take some out.
    virtual void beforeTagging(std::vector<uint32_t>& presetIds) {}
    // The presets a Ctrl-click tags: the current preset, then the marked
    // results that selectedPresetsQuery collects.
    virtual std::vector<uint32_t> presetsToTag();
    // The hover text of the icon in its present state; null for none.
    virtual const char* helpText() const { return nullptr; }
    // An unavailable icon takes presses without acting; without a context
    // only Ctrl-clicks act. Every press is taken.
    virtual VSTGUI::CMouseEventResult onIconMouseDown(const VSTGUI::CButtonState& buttons);
    // The Ctrl-click: presetsToTag tagged through tagPresets; nothing for a
    // system tag.
    void tagSelectedPresets();
    // Reads the state from the context and calls stateChanged. GUI thread.
    void updateState();

    // The frame of the state: unavailable 5, included 0, excluded 1, on the
    // current preset 2, count not 0 3, otherwise 4 (first that holds).
    int frameIndex() const;
    // The colour record of the count: excluded negated, included selected,
    // on the current preset default, otherwise disabled. Builds all four.
    const TextColors& textColors() const;

    // Frame frameIndex() of bitmap (may be null) into the top of rect, then,
    // when the count is not 0, the count whole, centred on the text
    // rectangle, which widens within rect as the count needs (CountColumn).
    void drawIcon(VSTGUI::CDrawContext* context, VSTGUI::CBitmap* bitmap, const VSTGUI::CRect& rect,
                  bool hovered);

    // Asks for the tag on the presets (or off them, while the current preset
    // carries it), after beforeTagging, the context as sender; nothing for
    // an empty list.
    void tagPresets(std::vector<uint32_t> presetIds);

    uint32_t tagId;
    KelDBBase::AttributeInfo attributeInfo;   // the tag's type and system flag
    PresetBrowserEvents* events;
    KelDBContextBase* context;
    bool included = false;
    bool excluded = false;
    bool onCurrentPreset = false;
    bool unavailable = false;
    int32_t count = 0;

private:
    void subscribe();
    void onTagCountsChanged(const void* sender, const Poco::UInt64& unused);
};
