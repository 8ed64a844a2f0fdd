// Kel's editor: the tag lists, the new-tag buttons and the tag icons.
#include "editor/PresetBrowserVstiEditor.h"

void PresetBrowserVstiEditor::createContextLists() {}

void PresetBrowserVstiEditor::createTagIcons() {}

void PresetBrowserVstiEditor::createShopCartIcon() {}
