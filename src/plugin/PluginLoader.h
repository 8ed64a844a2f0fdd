// PluginLoader: one hosted VST 2.4 instrument: the library it came from, its
// effect record and the host callback it was created with. The plug-in's
// current instrument is one; the ring-out list and the cache of suspended
// instruments hold others. Deleting a loader closes the instrument and
// unloads its library.
//
// Threads: created and deleted on the GUI thread or the thread that
// switches presets; its owner serialises every call into it (the audio lock
// for the current instrument).
#pragma once

#include "platform/os/SharedLibrary.h"
#include "platform/vst/VstAbi.h"

#include <string>

class PluginLoader {
public:
    enum LoadResult : VstInt32 { loaded = 0, libraryFailed = 1, noEffect = 2 };

    PluginLoader() = default;
    // Closes the editor window, sends effClose when there is an effect, then
    // unloads the library.
    virtual ~PluginLoader();
    PluginLoader(const PluginLoader&) = delete;
    PluginLoader& operator=(const PluginLoader&) = delete;

    // Loads the library at path (no path: a new instance of this plug-in
    // itself), calls its entry ("main", then "VSTPluginMain", then
    // "VSTPluginMain()") with callback (defaultHostCallback when null) and
    // keeps the effect, its user field set to user. Unless quiet, a failure
    // shows "Plugin file (<path>) not found" or "... load error".
    LoadResult load(audioMasterCallback callback, const char* path, void* user, bool quiet);

    // effMainsChanged 0, when there is an effect.
    void suspend();
    // A dispatcher call into the instrument; 0 without an effect.
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0);
    // Whether the instrument's own editor window is open.
    bool hasEditorWindow() const { return editorWindow != nullptr; }

    // The callback used when load is given none: a fixed, offline host.
    static VstIntPtr defaultHostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                         void* ptr, float opt);

    AEffect* effect = nullptr;
    audioMasterCallback hostCallback = nullptr;
    // The instrument's editor window; none is opened yet.
    void* editorWindow = nullptr;
    Vantor::os::LibraryHandle module = nullptr;
};
