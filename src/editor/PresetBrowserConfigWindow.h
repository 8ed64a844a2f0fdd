// PresetBrowserConfigWindow: the editor's modal settings panel (skin class
// "Options"): the list of known synths, the user and designer keys, the
// credits with their refresh and buy links, the bandwidth and refresh-rate
// sliders, the two check boxes, the plug-in scan link, the outside host's
// I/O settings link (only inside that host), its own help line and a close
// button. The editor builds one at every opening of its window, keeps it
// while the window is open and shows it as the frame's modal view.
//
// A skin error while building (a missing required key of the window, the
// synth panel, the sliders' class records or the key boxes' default look)
// leaves the constructor as Poco::NotFoundException or
// Poco::SyntaxException naming the key. GUI thread only.
#pragma once

#include "plugin/PresetBrowserEvents.h"
#include "skin/GenericHelpBox.h"
#include "skin/ObjectWithTitle.h"
#include "skin/OptionsTitleClass.h"
#include "skin/Panel.h"
#include "skin/PanelNames.h"
#include "skin/SkinNames.h"

namespace VSTGUI {
class CFrame;
}
class AvailableSynthsListDisplayer;
class PluginsAutoDetectLink;

// The window's help line: the texts fired while the window is shown.
class ConfigWindowHelpBox : public Vantor::GenericHelpBox<HelpBoxName> {
public:
    ConfigWindowHelpBox(const VSTGUI::CRect& size, PresetBrowserEvents& events);
    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    const char* getHelpText() override;
};

class PresetBrowserConfigWindow : public Vantor::Panel<PresetBrowserConfigWindowClassName> {
public:
    using SynthsPanel = Vantor::ObjectWithTitle<Vantor::Panel<AvailableSynthsPanelName>, OptionsTitleClass>;

    // showHostIO: the outside host registered its I/O settings.
    PresetBrowserConfigWindow(VSTGUI::CFrame* frame, PresetBrowserEvents* events, bool showHostIO);

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;

    // The children, owned by the window (the list by the synth panel).
    SynthsPanel* synthsPanel = nullptr;
    AvailableSynthsListDisplayer* synthsList = nullptr;
    ConfigWindowHelpBox* helpBox = nullptr;
    PluginsAutoDetectLink* scanLink = nullptr;
};
