// RealtimeSynthInfo: how many hosted instruments are alive. Each instrument
// sounding (the current one and those ringing out after a preset change) is
// a filled 4 x 4 mark, each one waiting in the instance's cache an outlined
// mark; the marks fill the box from its bottom-right corner leftwards in rows
// 5 pixels apart, the cached ones first. A right click empties the cache.
// The editor's idle reports the counts (realtimeSynthInfoChanged).
//
// Threads: built, drawn and clicked on the GUI thread; the counts are handed
// to the GUI queue with the box as owner should they come from elsewhere.
#pragma once

#include "plugin/PresetBrowserEvents.h"
#include "skin/SkinNames.h"
#include "skin/VectorBox.h"

class RealtimeSynthInfo : public Vantor::VectorBox<RealtimeSynthInfoName> {
public:
    static constexpr const char* hoverHelp =
        "Displays the number of playing (green) / cached plugins. Right-click to clear cache.";

    // On the skin's rectangle of "RealtimeSynthInfo"; both counts 0.
    explicit RealtimeSynthInfo(PresetBrowserEvents& events);
    RealtimeSynthInfo(const RealtimeSynthInfo& other);
    ~RealtimeSynthInfo() override;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    VSTGUI::CBaseObject* newCopy() const override;
    void draw(VSTGUI::CDrawContext* context) override;
    // The right button asks the core to empty its cache; any press is handled.
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    void onHoverChanged() override;

    int soundingCount() const { return sounding; }
    int cachedCount() const { return cached; }

private:
    void subscribe();
    void onCountsChanged(const void* sender, const PresetBrowserEvents::RealtimeSynthInfo& counts);

    PresetBrowserEvents& events;
    int sounding = 0;
    int cached = 0;
};
