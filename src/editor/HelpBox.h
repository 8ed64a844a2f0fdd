// The editor's help line: the generic help box over the skin class "HelpBox",
// which also steps aside for the store panel while the current preset is
// offered for sale (hidden on presetForSaleSelected, shown again with its
// last text on freePresetSelected and boughtPresetSelected).
//
// Created and destroyed on the GUI thread with the editor's window; the
// events block outlives it. Texts and the three selection events fired on
// other threads act at the GUI queue's next drain.
#pragma once

#include "plugin/PresetBrowserEvents.h"
#include "skin/GenericHelpBox.h"
#include "skin/SkinNames.h"

class HelpBox : public Vantor::GenericHelpBox<HelpBoxName> {
public:
    HelpBox(const VSTGUI::CRect& size, PresetBrowserEvents& events);
    HelpBox(const HelpBox& other);
    ~HelpBox() override;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    VSTGUI::CBaseObject* newCopy() const override;
    const char* getHelpText() override;

private:
    void subscribe();
    void onPresetForSale(const void* sender, const unsigned int& presetId);
    void onPresetNotForSale(const void* sender, const unsigned int& presetId);

    PresetBrowserEvents& events;
};
