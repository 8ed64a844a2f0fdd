// The toolbar's online button: shows whether Kel works with the preset
// service (value 1, the lower frame, while online) and switches it with a
// click (KelEventHub::onlineModeChanged with the new state); a double click
// does nothing. While online it glows as presets or tags are uploaded (the
// upload glow) or downloaded (the plain glow); the later of the two upload
// notifications decides whether an upload runs.
//
// Threads: built, clicked, drawn and destroyed on the GUI thread. The
// followers are reached on server task threads, or on the thread where the
// client fell back offline; they hand their state to the GUI thread through
// the GUI queue (last state wins), where the glow starts and stops.
#pragma once

#include "editor/ToolbarWidget.h"
#include "skin/ToolbarButtons.h"

#include <Poco/Types.h>

#include <cstdint>
#include <functional>

class OnlineButton : public ClickableToolbarWidget<Vantor::OnlineGlowButton> {
public:
    OnlineButton(const VSTGUI::CRect& size, PresetBrowserEvents& events);
    ~OnlineButton() override;

    void onClick(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    const char* typeName() const override { return "OnlineButton"; }
    // Chosen as the pointer enters, by the state then.
    const char* helpText() const override;

private:
    void subscribe(bool on);
    void onOnlineModeChanged(const void* sender, const bool& online);
    void onTagsUploading(const void* sender, const bool& uploading);
    void onPresetUploading(const void* sender, const Poco::UInt32& presetId);
    void onPresetDownloading(const void* sender, const Poco::UInt32& presetId);
    // On the GUI thread: the value and the glow follow the three flags.
    void updateGlow() { setTransferState(online, uploading, downloading); }
    // Runs change, then updateGlow, on the GUI thread; the last change of a key wins.
    void handOver(std::uintptr_t key, std::function<void()> change);
};
