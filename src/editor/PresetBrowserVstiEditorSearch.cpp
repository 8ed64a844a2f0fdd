// Kel's editor: the search box, the result counter and the page buttons.
#include "editor/PresetBrowserVstiEditor.h"

#include "editor/PresetBrowserSearchPageButton.h"
#include "editor/PresetBrowserSearchTotalDisplayer.h"
#include "editor/PresetBrowserTextSearchBox.h"
#include "plugin/PresetBrowserVsti.h"

// Puts the search box, the total and both page buttons in the frame, all four on the same context.
void PresetBrowserVstiEditor::createSearchWidgets()
{
    // An instance without a database creates no editor, so a context is expected here.
    KelDBContext* context = plugin->context;
    // frame and editorFrame are one object, the latter under its own type; it owns the widgets
    // added.
    editorFrame->addView(new PresetBrowserTextSearchBox(skinRect("TextSearchBox"), frame, &plugin->events, context));
    editorFrame->addView(new PresetBrowserSearchTotalDisplayer(skinRect("SearchTotalBox"), context));
    editorFrame->addView(new PresetBrowserSearchPreviousPageButton(skinRect("PreviousPageButton"), context, "<<"));
    editorFrame->addView(new PresetBrowserSearchNextPageButton(skinRect("NextPageButton"), context, ">>"));
}
