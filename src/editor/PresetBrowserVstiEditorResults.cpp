// Kel's editor: the result list.
#include "editor/PresetBrowserVstiEditor.h"

void PresetBrowserVstiEditor::createResultList() {}
