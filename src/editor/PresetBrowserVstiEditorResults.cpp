// Kel's editor: the result list.
#include "editor/PresetBrowserVstiEditor.h"

#include "editor/PresetBrowserSearchResultsListDisplayer.h"
#include "toolkit/GuiProperties.h"

// Puts the result list in the frame, with its rows coming from resultsSource, an editor member
// that outlives each window.
void PresetBrowserVstiEditor::createResultList()
{
    Vantor::GuiProperties* skin = Vantor::GuiProperties::instance();
    auto* list = new PresetBrowserSearchResultsListDisplayer(
        skinRect("PresetSearchResultList"), frame, skin->getCount("PresetSearchResultList.colums", 1, 64),
        skin->getInt("PresetSearchResultList.scrollbarWidth", 8), &resultsSource);
    frame->addView(list);
    // The rows the context holds already.
    int unused = 0;
    // Called directly, since a list built just now cannot have heard a count announced before it
    // existed.
    list->onCountChanged(this, unused);
}
