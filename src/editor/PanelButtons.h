// The toolbar's buttons of the two panels, each on its skin rectangle: the
// options button (configWindowRequested), which glows from its construction
// while no synth is enabled until the first KelEventHub::synthEnabled (the
// next opening of the editor looks again), and the about button
// (aboutPanelRequested). Double clicks do nothing.
//
// Threads: built, clicked, drawn and destroyed on the GUI thread;
// synthEnabled comes from the scan or the GUI thread and is handed to the
// GUI thread through the GUI queue.
#pragma once

#include "editor/ToolbarWidget.h"
#include "skin/BitmapBoxNames.h"
#include "skin/GlowingItem.h"

#include <Poco/Types.h>

class ConfigButton : public ClickableToolbarWidget<Vantor::GlowingItem<Vantor::BitmapBox<ConfigButtonName>>> {
public:
    explicit ConfigButton(PresetBrowserEvents& events);
    ~ConfigButton() override;

    void onClick(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    const char* typeName() const override { return "ConfigButton"; }
    const char* helpText() const override;

private:
    void onSynthEnabled(const void* sender, const Poco::UInt32& synthId);
};

class InfoButton : public ClickableToolbarWidget<Vantor::BitmapBox<InfoButtonName>> {
public:
    explicit InfoButton(PresetBrowserEvents& events);

    void onClick(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    const char* typeName() const override { return "InfoButton"; }
    const char* helpText() const override;
};
