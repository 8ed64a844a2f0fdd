// The entry of Kel.so, under the three names hosts look for. Built into the
// library alone (not into the static plug-in library the tests link, whose
// programs have a main of their own).
#include "platform/os/window/WindowDialogService.h"
#include "platform/vst/VstPluginEntry.h"

namespace {

// Kel's message boxes are windows of its own wherever the host runs on a
// display (without one the service answers as the console service does).
// Installed as the library is loaded, here alone: the test programs that
// link the plug-in library keep the services they install.
[[maybe_unused]] const bool windowDialogs = [] {
    Vantor::os::installWindowDialogs();
    return true;
}();

} // namespace

KEL_VST_EXPORT_ENTRY(kelEntry, VSTPluginMain)
KEL_VST_EXPORT_ALIAS(VSTPluginMain, main, kelEntryMain)
KEL_VST_EXPORT_ALIAS(VSTPluginMain, MAIN, kelEntryMAIN)
