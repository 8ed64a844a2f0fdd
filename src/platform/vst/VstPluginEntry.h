// The entry of a plug-in library. Each plug-in defines createEffectInstance;
// vstPluginMain is the body every exported name runs. KEL_VST_EXPORT_ENTRY
// defines the exported function under one name and KEL_VST_EXPORT_ALIAS, in
// the same file, the other names as aliases of it, so that whichever name a
// host looks for (VSTPluginMain, main, MAIN) reaches the same code:
//
//   KEL_VST_EXPORT_ENTRY(kelEntry, VSTPluginMain)
//   KEL_VST_EXPORT_ALIAS(VSTPluginMain, main, kelEntryMain)
//
// The rest of a library is built with hidden visibility and a version script,
// so these are all it exports.
#pragma once

#include "platform/vst/AudioEffect.h"

#include <exception>
#include <string>

// Creates the plug-in's effect for the host; null when it cannot. Defined
// once per plug-in library.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster);

// Asks the host for its version (a host answering 0 gets no effect), then
// creates the effect and returns its record. Null for a null host callback;
// nothing thrown by the host or the plug-in leaves this function. Inline, so
// that it is compiled into the file that exports the entry.
inline AEffect* vstPluginMain(audioMasterCallback audioMaster)
{
    if (!audioMaster)
        return nullptr;
    try {
        if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0) == 0)
            return nullptr;
        AudioEffect* effect = createEffectInstance(audioMaster);
        return effect ? effect->getAeffect() : nullptr;
    } catch (const std::exception& e) {
        AudioEffect::logError(std::string("*** vstPluginMain: ") + e.what());
    } catch (...) {
        AudioEffect::logError("*** vstPluginMain: unknown exception");
    }
    return nullptr;
}

#define KEL_VST_ENTRY_VISIBLE extern "C" __attribute__((visibility("default"), used))

#define KEL_VST_STRINGIFY_TEXT(text) #text
#define KEL_VST_STRINGIFY(text) KEL_VST_STRINGIFY_TEXT(text)

// Declares cname, exported under exportedName (which may be "main": the
// assembler name keeps the C++ compiler from seeing a program's main).
#define KEL_VST_DECLARE_ENTRY(cname, exportedName) \
    KEL_VST_ENTRY_VISIBLE AEffect* cname(audioMasterCallback) __asm__(KEL_VST_STRINGIFY(exportedName));

// Defines the exported entry exportedName running vstPluginMain.
#define KEL_VST_EXPORT_ENTRY(cname, exportedName) \
    KEL_VST_DECLARE_ENTRY(cname, exportedName)      \
    AEffect* cname(audioMasterCallback audioMaster) { return vstPluginMain(audioMaster); }

// Exports exportedName as a second name of the entry exported as target
// (defined in the same file); cname is the declaration's C++ name.
#define KEL_VST_EXPORT_ALIAS(target, exportedName, cname)                                      \
    extern "C" __attribute__((visibility("default"))) AEffect* cname(audioMasterCallback)     \
        __asm__(KEL_VST_STRINGIFY(exportedName)) __attribute__((alias(KEL_VST_STRINGIFY(target))));
