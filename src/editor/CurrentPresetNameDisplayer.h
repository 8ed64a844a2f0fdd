// CurrentPresetNameDisplayer: the name of the preset playing. The wheel steps
// to the next (down) or previous (up) preset, a double click shows or hides
// the hosted instrument's editor, a drag carries the preset like a search
// result (onto a bank slot, say), and a right click on a preset made on this
// machine renames it in place, or deletes it when the new name is blank and
// the user answers Yes to the question a result's deletion asks.
//
// Threads: built, drawn and clicked on the GUI thread; currentPresetChanged
// may come from the thread that loaded the preset (a host's program change)
// and is handed to the GUI queue with the box as owner, the last one winning.
#pragma once

#include "plugin/PresetBrowserEvents.h"
#include "skin/SkinNames.h"
#include "skin/TextEditVectorBox.h"
#include "toolkit/IDragable.h"

#include <Poco/Types.h>

#include <string>

class CurrentPresetNameDisplayer : public Vantor::TextEditVectorBox<CurrentPresetNameDisplayerName>,
                                   public Vantor::IDragable {
public:
    // The most characters (code points) of a name shown.
    static constexpr size_t shownCharacters = 32;

    CurrentPresetNameDisplayer(const VSTGUI::CRect& size, PresetBrowserEvents& events);
    ~CurrentPresetNameDisplayer() override;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    bool onWheel(const VSTGUI::CPoint& where, const float& distance, const VSTGUI::CButtonState& buttons) override;
    // A committed, trimmed name renames the preset whose name was edited
    // (when it is local), a blank one deletes it after Yes; uncommitted changes do nothing.
    void textEdited(const std::string& text, bool committed) override;

    void getDragBoxInfo(VSTGUI::CRect& rect, const char*& text) override;
    uint32_t getDragData() override { return presetId; }
    VSTGUI::CView* getDragSourceView() override { return this; }

    Poco::UInt32 currentPresetId() const { return presetId; }

private:
    void onCurrentPresetChanged(const void* sender, const Kel::PresetData& preset);

    PresetBrowserEvents& events;
    Poco::UInt32 presetId = 0;
    // The preset whose name the open edit changes; 0 when none is open.
    Poco::UInt32 editedPresetId = 0;
};
