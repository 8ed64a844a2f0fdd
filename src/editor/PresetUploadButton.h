// The toolbar's upload button, for preset designers: in designer mode (the
// setting server.designerKey not empty, read at each use) a click asks to
// upload the current preset (uploadCurrentPresetRequested) and a double click
// all the user's presets (uploadAllPresetsRequested); outside it the button
// does nothing. It shows its disabled bitmap outside designer mode, while
// offline, and while the current preset is a service preset; from its
// construction until both the current preset and the online mode have been
// reported it looks disabled. It never glows, yet its skin needs the glow keys.
//
// Threads: built, clicked, drawn and destroyed on the GUI thread; the two
// followers (the thread that loaded the preset; the GUI thread or the thread
// that fell back offline) hand their change to the GUI thread through the
// GUI queue.
#pragma once

#include "editor/ToolbarWidget.h"
#include "skin/ToolbarButtons.h"

#include "core/PresetData.h"

class PresetUploadButton : public ClickableToolbarWidget<Vantor::DisableableGlowingButton<PresetUploadButtonName>> {
public:
    PresetUploadButton(const VSTGUI::CRect& size, PresetBrowserEvents& events);
    ~PresetUploadButton() override;

    void onClick(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onDoubleClick(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    const char* typeName() const override { return "PresetUploadButton"; }
    const char* helpText() const override;

    static bool designerMode();

    bool servicePreset = true;
    bool offline = true;

private:
    void subscribe(bool on);
    void onCurrentPresetChanged(const void* sender, const Kel::PresetData& preset);
    void onOnlineModeChanged(const void* sender, const bool& online);
    void recompute();
};
