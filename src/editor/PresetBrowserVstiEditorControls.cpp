// Kel's editor: the user-control sliders, the current preset's name and price, the bank and the synth indicator.
#include "editor/PresetBrowserVstiEditor.h"

void PresetBrowserVstiEditor::createControlSliders() {}

void PresetBrowserVstiEditor::createPresetNameDisplayer() {}

void PresetBrowserVstiEditor::createPresetBank() {}

void PresetBrowserVstiEditor::createSynthInfo() {}

void PresetBrowserVstiEditor::createPriceDisplayer() {}
