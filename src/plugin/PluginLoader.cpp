#include "plugin/PluginLoader.h"

#include "plugin/PresetBrowserVsti.h"
#include "platform/os/DialogService.h"
#include "platform/vst/VstPluginEntry.h"

#include <Poco/Format.h>

#include <cstring>

namespace {

void showLoadError(const char* format, const char* path)
{
    Vantor::os::messageBox(Poco::format(format, std::string(path)), "Error", Vantor::os::DialogButtons::Ok,
                           Vantor::os::DialogIcon::Warning);
}

} // namespace

PluginLoader::~PluginLoader()
{
    if (effect) {
        dispatch(effClose);
        effect = nullptr;
    }
    PresetBrowserVsti::freeLibraryHandle(module);
}

PluginLoader::LoadResult PluginLoader::load(audioMasterCallback callback, const char* path, void* user, bool quiet)
{
    const audioMasterCallback hostToUse = callback ? callback : &PluginLoader::defaultHostCallback;
    if (path) {
        PresetBrowserVsti::freeLibraryHandle(module);
        std::string error;
        module = Vantor::os::openLibrary(path, error);
        if (!module) {
            if (!quiet)
                showLoadError("Plugin file (%s) not found", path);
            return libraryFailed;
        }
        for (const char* name : {"main", "VSTPluginMain", "VSTPluginMain()"}) {
            if (void* entry = Vantor::os::findSymbol(module, name)) {
                try {
                    effect = reinterpret_cast<PluginEntryProc>(entry)(hostToUse);
                } catch (...) {
                    effect = nullptr;
                }
                break;
            }
        }
    } else {
        AudioEffect* own = createEffectInstance(hostToUse);
        effect = own ? own->getAeffect() : nullptr;
    }
    if (!effect) {
        if (!quiet)
            showLoadError("Plugin file (%s) load error", path ? path : "");
        return noEffect;
    }
    effect->user = user;
    hostCallback = hostToUse;
    return loaded;
}

void PluginLoader::suspend()
{
    if (effect)
        dispatch(effMainsChanged, 0, 0);
}

VstIntPtr PluginLoader::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    return effect ? effect->dispatcher(effect, opcode, index, value, ptr, opt) : 0;
}

VstIntPtr PluginLoader::defaultHostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    static VstTimeInfo timeInfo = [] {
        VstTimeInfo info;
        std::memset(&info, 0, sizeof(info));
        info.sampleRate = 44100.0;
        info.tempo = 120.0;
        info.timeSigNumerator = 4;
        info.timeSigDenominator = 4;
        info.flags = kVstTempoValid;
        return info;
    }();
    switch (opcode) {
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterGetTime:
        timeInfo.samplePos += 1000.0;
        return reinterpret_cast<VstIntPtr>(&timeInfo);
    case audioMasterGetSampleRate:
        return 44100;
    case audioMasterGetBlockSize:
        return 1024;
    case audioMasterGetVendorString:
        if (ptr)
            std::strcpy(static_cast<char*>(ptr), "Vantor");
        return 1;
    case audioMasterGetProductString:
        if (ptr)
            std::strcpy(static_cast<char*>(ptr), "Kel");
        return 1;
    case audioMasterGetDirectory:
        return reinterpret_cast<VstIntPtr>("/VST");
    default:
        return 1;
    }
}
