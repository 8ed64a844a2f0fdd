// Kel's editor: the user-control sliders, the current preset's name and price, the bank and the synth indicator.
#include "editor/PresetBrowserVstiEditor.h"

#include "editor/ControlSlider.h"
#include "editor/CurrentPresetNameDisplayer.h"
#include "editor/CurrentPresetPriceDisplayer.h"
#include "editor/PresetBank.h"
#include "editor/RealtimeSynthInfo.h"
#include "plugin/PresetBrowserVsti.h"

#include <string>

void PresetBrowserVstiEditor::createControlSliders()
{
    // Every opening starts in bank 0, showing user controls 0 to 7.
    bank = 0;
    for (int i = 0; i < sliderCount; ++i) {
        const std::string name = "ControlSlider.Slider" + std::to_string(i + 1);
        auto* slider = new ControlSlider(skinRect(name.c_str()), i, plugin->events);
        slider->setValue(plugin->getParameter(i));
        sliders[i] = slider;
        editorFrame->addView(slider);
    }
}

void PresetBrowserVstiEditor::createPresetNameDisplayer()
{
    editorFrame->addView(new CurrentPresetNameDisplayer(skinRect("CurrentPresetNameDisplayer"), plugin->events));
}

void PresetBrowserVstiEditor::createPresetBank()
{
    editorFrame->addView(new PresetBank(skinRect("PresetsBank"), editorFrame, plugin->events));
}

void PresetBrowserVstiEditor::createSynthInfo()
{
    // A new indicator shows no instrument: the first idle reports the counts again.
    soundingCount = 0;
    cachedCount = 0;
    editorFrame->addView(new RealtimeSynthInfo(plugin->events));
}

void PresetBrowserVstiEditor::createPriceDisplayer()
{
    editorFrame->addView(new CurrentPresetPriceDisplayer(skinRect("CurrentPresetPriceDisplayer"), plugin->events));
}
