// Kel's editor: the toolbar, the clear and sort buttons, the output level and the online button.
#include "editor/PresetBrowserVstiEditor.h"

#include "core/KelConfiguration.h"
#include "editor/GlobalLevelControl.h"
#include "editor/OnlineButton.h"
#include "editor/PanelButtons.h"
#include "editor/PresetImportButton.h"
#include "editor/PresetStepButtons.h"
#include "editor/PresetUploadButton.h"
#include "editor/SearchButtons.h"
#include "plugin/PresetBrowserVsti.h"

// Creates the search, toolbar, level and online widgets and adds them to editorFrame. Each widget
// is handed plugin->events, so it reports through that shared object and not to the editor
// directly; plugin and editorFrame must therefore be set before these methods run.
void PresetBrowserVstiEditor::createSearchButtons()
{
    PresetBrowserEvents& events = plugin->events;
    editorFrame->addView(new ClearSearchButton(skinRect("ClearSearchButton"), events));
    // The configured default is read once, here, as the button's starting mode.
    editorFrame->addView(new SearchSortModeButton(skinRect("SearchSortModeButton"), events,
                                                  KelConfiguration::instance()->database.defaultSortingMode));
}

void PresetBrowserVstiEditor::createToolbarButtons()
{
    PresetBrowserEvents& events = plugin->events;
    editorFrame->addView(new PresetUploadButton(skinRect("UploadButton"), events));
    editorFrame->addView(new PresetImportButton(skinRect("ImportButton"), events));
    // This button and the next get no skin rectangle from here, unlike their neighbours.
    editorFrame->addView(new ConfigButton(events));
    editorFrame->addView(new InfoButton(events));
    editorFrame->addView(new PreviousPresetButton(skinRect("PreviousPresetButton"), events));
    editorFrame->addView(new NextPresetButton(skinRect("NextPresetButton"), events));
}

void PresetBrowserVstiEditor::createLevelControl()
{
    // Only the events are passed; no rectangle is looked up here.
    editorFrame->addView(new GlobalLevelControl(plugin->events));
}

void PresetBrowserVstiEditor::createOnlineButton()
{
    editorFrame->addView(new OnlineButton(skinRect("OnlineButton"), plugin->events));
}
