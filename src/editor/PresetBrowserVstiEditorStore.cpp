// Kel's editor: the buy box and the about panel.
#include "editor/PresetBrowserVstiEditor.h"

void PresetBrowserVstiEditor::createBuyBox() {}

void PresetBrowserVstiEditor::createInfoPanel() {}
