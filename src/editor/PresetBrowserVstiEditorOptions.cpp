// Kel's editor: the options window.
#include "editor/PresetBrowserVstiEditor.h"

void PresetBrowserVstiEditor::createConfigWindow() {}
