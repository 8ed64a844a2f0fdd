// The entry of Kel.so, under the three names hosts look for. Built into the
// library alone (not into the static plug-in library the tests link, whose
// programs have a main of their own).
#include "platform/vst/VstPluginEntry.h"

KEL_VST_EXPORT_ENTRY(kelEntry, VSTPluginMain)
KEL_VST_EXPORT_ALIAS(VSTPluginMain, main, kelEntryMain)
KEL_VST_EXPORT_ALIAS(VSTPluginMain, MAIN, kelEntryMAIN)
