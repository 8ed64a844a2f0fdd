// Kel's editor: the toolbar, the clear and sort buttons, the output level and the online button.
#include "editor/PresetBrowserVstiEditor.h"

void PresetBrowserVstiEditor::createSearchButtons() {}

void PresetBrowserVstiEditor::createToolbarButtons() {}

void PresetBrowserVstiEditor::createLevelControl() {}

void PresetBrowserVstiEditor::createOnlineButton() {}
