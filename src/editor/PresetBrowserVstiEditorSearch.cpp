// Kel's editor: the search box, the result counter and the page buttons.
#include "editor/PresetBrowserVstiEditor.h"

void PresetBrowserVstiEditor::createSearchWidgets() {}
