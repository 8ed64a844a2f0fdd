// The toolbar's import button: a click imports the hosted instrument's
// current program (importPresetRequested), a Shift-click all its programs
// (importAllPresetsRequested); a left double click toggles the auto-import
// mode (autoImportToggled), which the button shows by glowing. While
// auto-import is on, a program change the hosted instrument reports
// (hostedPresetChanged) is imported at the next glow tick, once per tick
// however many reports came. The button shows its disabled bitmap while the
// current preset is for sale, without blocking clicks.
//
// Threads: built, clicked, drawn and destroyed on the GUI thread. The
// followers (hostedPresetChanged on the request thread or the thread the
// hosted instrument called its host on; the price events on the thread that
// loaded the preset) hand their change to the GUI thread through the GUI
// queue. The glow tick (glow manager's thread) only raises the dirty flag and
// posts the check of a pending import, so the import is fired on the GUI
// thread at the next drain, never beside it.
#pragma once

#include "editor/ToolbarWidget.h"
#include "skin/ToolbarButtons.h"

class PresetImportButton : public ClickableToolbarWidget<Vantor::DisableableGlowingButton<PresetImportButtonName>> {
public:
    PresetImportButton(const VSTGUI::CRect& size, PresetBrowserEvents& events);
    ~PresetImportButton() override;

    void onClick(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onDoubleClick(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    void glowChanged() override;
    const char* typeName() const override { return "PresetImportButton"; }
    const char* helpText() const override;

    // A reported program change not imported yet. GUI thread.
    bool importPending = false;

private:
    void subscribe(bool on);
    void onHostedPresetChanged(const void* sender, const Poco::UInt64& unused);
    void onPresetForSaleSelected(const void* sender, const unsigned int& presetId);
    void onFreeOrBoughtPresetSelected(const void* sender, const unsigned int& presetId);
    void showDisabled(bool state);
    void importIfPending();
};
