// The name globals of the panels, labels, multi-line texts and sliders of
// the editor: each text is a skin class and the prefix of its keys; its
// address is the template argument of the widget classes built on it.
// (The check boxes' and key boxes' names are in SkinNames.h.)
#pragma once

extern const char InfoPanelName[];                        // "InfoPanel"
extern const char InfoPanelNameText[];                    // "InfoPanel.text"
extern const char InfoPanelTitleText[];                   // "InfoPanel.Title"
extern const char MsgPanelName[];                         // "MsgPanel"
extern const char MsgPanelNameTextClassName[];            // "MsgPanel.text"
extern const char MsgPanelTitleClassName[];               // "MsgPanel.Title"
extern const char PresetBrowserConfigWindowClassName[];   // "Options"
extern const char OptionsTitleClassName[];                // "Options.Title"
extern const char CreditsDisplayerClassName[];            // "Options.CreditsDisplayer"
extern const char AvailableSynthsPanelName[];             // "Options.AvailableSynthsPanel"
extern const char BandwidthSliderClassName[];             // "Options.BandwidthSlider"
extern const char RefreshRateSliderClassName[];           // "Options.RefreshRateSlider"
extern const char ControlSliderClassName[];               // "ControlSlider"
