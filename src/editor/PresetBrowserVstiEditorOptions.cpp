// Kel's editor: the options window.
#include "editor/PresetBrowserVstiEditor.h"

#include "editor/PresetBrowserConfigWindow.h"
#include "plugin/PresetBrowserVsti.h"

// Hands the options window a hostIO that is true only with both handle and callback set at this
// opening.
void PresetBrowserVstiEditor::createConfigWindow()
{
    const bool hostIO = plugin->tindraHandle && plugin->tindraSettingsCallback;
    configWindow = new PresetBrowserConfigWindow(frame, &plugin->events, hostIO);
}
