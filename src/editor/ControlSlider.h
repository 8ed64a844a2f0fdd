// ControlSlider: one of the editor's eight sliders over the instance's 32 user
// controls, which it shows in four banks of eight: the slider at position p
// in bank b stands for control b * 8 + p. Moving it asks the core to change
// that control; its right-click menu starts MIDI learn for it or picks the
// bank all eight show; a double click switches every slider's label between
// the hosted parameter's name and its number. The label comes from whoever
// answers userControlLabelQuery (the editor).
//
// Threads: built, drawn, clicked and its menu run on the GUI thread.
// currentPresetChanged and userControlBankSelected may come from other
// threads and are handed to the GUI queue with the slider as owner.
#pragma once

#include "platform/gui/CControlListener.h"
#include "plugin/PresetBrowserEvents.h"
#include "skin/PanelNames.h"
#include "skin/Slider.h"

class ControlSlider : public Vantor::Slider<ControlSliderClassName>, public VSTGUI::CControlListener {
public:
    static constexpr int sliderCount = 8;
    static constexpr int bankCount = 4;
    static constexpr const char* hoverHelp =
        "These sliders control the current preset plugin. Right-click to enter learn mode or select another bank";
    static constexpr const char* learnHelp =
        "Assign by sending a midi CC, or moving a control from the plugin editor.";

    // position 0..7, kept as the tag; value 0, bank 0.
    ControlSlider(const VSTGUI::CRect& size, int32_t position, PresetBrowserEvents& events);
    ControlSlider(const ControlSlider& other);
    ~ControlSlider() override;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    VSTGUI::CBaseObject* newCopy() const override;
    // A double click toggles the labels and leaves the value as it was
    // before its first press; the right button opens the menu; the rest goes
    // to the slider.
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    // Asks for the label of the control shown; always shows the answer.
    bool getValueText(char* buffer) override;
    void onHoverChanged() override;
    // The user moved the slider: userControlChangeRequested.
    void valueChanged(VSTGUI::CControl* control) override;
    using Slider::valueChanged;

    // The user control shown, 0..31.
    int userControl() const { return bank * sliderCount + getTag(); }
    int shownBank() const { return bank; }

private:
    void subscribe();
    void onCurrentPresetChanged(const void* sender, const Kel::PresetData& preset);
    void onBankSelected(const void* sender, const int& selected);

    PresetBrowserEvents& events;
    int bank = 0;
    float valueBeforePress = -1.f;   // the value before the last plain left press; -1: any other press
};
