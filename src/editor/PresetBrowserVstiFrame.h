// The frame of Kel's editor window: a toolkit frame with the UI timer that
// re-runs a stale search. The editor never makes a bare one: its frame is
// PresetBrowserVstiEditor::Frame, the layout container over this class, with
// the layout switched off so that every widget keeps its rectangle.
//
// The timer fires every server.refreshRateUI seconds, kept within 1 to 60
// (the stored setting is left as it is), read again at every tick. It lives
// from open to the frame's destruction. GUI thread only.
#pragma once

#include "platform/gui/CFrame.h"

#include <cstdint>

namespace VSTGUI {
class CVSTGUITimer;
}

class PresetBrowserVstiEditor;

class PresetBrowserVstiFrame : public VSTGUI::CFrame {
public:
    explicit PresetBrowserVstiFrame(const VSTGUI::CRect& size) : CFrame(size) {}
    ~PresetBrowserVstiFrame() override;
    PresetBrowserVstiFrame(const PresetBrowserVstiFrame&) = delete;
    PresetBrowserVstiFrame& operator=(const PresetBrowserVstiFrame&) = delete;

    // Makes editor the frame's editor, opens the frame in parent (type
    // kOffscreen: in no window) and starts a new UI timer; answers whether
    // the timer started.
    bool open(void* parent, PresetBrowserVstiEditor* editor,
              VSTGUI::PlatformType type = VSTGUI::kX11EmbedWindowID);

    // The timer's tick: the period is read again and the editor refreshes a
    // stale search. Other messages go to the frame's own handling.
    VSTGUI::CMessageResult notify(VSTGUI::CBaseObject* sender, VSTGUI::IdStringPtr message) override;

    // server.refreshRateUI in milliseconds, within 1 to 60 seconds.
    static uint32_t refreshPeriodMs();

    VSTGUI::CVSTGUITimer* getTimer() const { return timer; }

private:
    PresetBrowserVstiEditor* editor = nullptr;
    VSTGUI::CVSTGUITimer* timer = nullptr;
};
