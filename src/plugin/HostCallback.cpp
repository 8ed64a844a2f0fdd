// Kel as the host of its hosted instruments: the callback they are created
// with, their parameter reports with MIDI learn, window sizes and display
// updates, the 'Kel!' requests through which they fetch their assets (from
// memory on the audio thread), and what of it the audio thread leaves to the
// request thread.
#include "plugin/PresetBrowserVsti.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "plugin/KelExtensions.h"
#include "platform/os/window/PlatformWindow.h"
#include "platform/os/window/WindowThread.h"
#include "sync/KelPresetStorage.h"
#include "sync/KelServerInterface.h"

#include <Poco/Logger.h>

#include <cstring>
#include <memory>
#include <string>

thread_local const Kel::Synth* PresetBrowserVsti::loadingSynth = nullptr;

// The audio thread records itself every block: that must take no lock.
static_assert(std::atomic<std::thread::id>::is_always_lock_free, "the audio thread's id is stored without a lock");

bool PresetBrowserVsti::isAudioThread() const
{
    return AudioScope::active() || audioThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

namespace {

Poco::Logger& log()
{
    return Poco::Logger::get("Kel");
}

constexpr VstIntPtr hostedVstVersion = 2400;
// Window sizes beyond this are taken for garbage.
constexpr VstIntPtr largestWindowSide = 16384;

Poco::Int32 assetChunkSize()
{
    const KelConfiguration* configuration = KelConfiguration::existing();
    const Poco::Int32 size = configuration ? configuration->common.assetChunkSize : 0;
    return size > 0 ? size : 0x100000;
}

bool hostCanDo(const void* ptr)
{
    if (!ptr)
        return false;
    const char* text = static_cast<const char*>(ptr);
    for (const char* known : {"manageKelAssets", "receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents",
                              "sendVstMidiEvent", "sizeWindow"})
        if (std::strcmp(text, known) == 0)
            return true;
    return false;
}

bool isInboundRequest(VstIntPtr code)
{
    return code == KelExtensions::getMaxChunkSize || code == KelExtensions::enumerateAssets ||
           code == KelExtensions::getAssetInformation || code == KelExtensions::getAssetDataChunk;
}

// The asset named by an instrument's record, looked up for synthId; false
// for a name that is missing, too long, or not stored.
bool findAsset(Poco::UInt32 synthId, const char* name, Kel::AssetInformation& asset)
{
    KelDB* database = KelDB::existing();
    if (!database || !name || synthId == 0)
        return false;
    const std::size_t length = strnlen(name, sizeof asset.name);
    if (length >= sizeof asset.name)
        return false;
    asset.synthId = synthId;
    asset.assetId = 0;
    std::memcpy(asset.name, name, length);
    asset.name[length] = 0;
    return database->getAsset(asset) && asset.assetId != 0;
}

} // namespace

VstIntPtr PresetBrowserVsti::hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                          void* ptr, float opt)
{
    try {
        switch (opcode) {
        case audioMasterVersion:
            return hostedVstVersion;
        case audioMasterCanDo:
            if (hostCanDo(ptr))
                return 1;
            break;
        case audioMasterVendorSpecific:
            if (index == KelExtensions::index && value == KelExtensions::getMaxChunkSize)
                return assetChunkSize();
            break;
        case audioMasterGetVendorString:
        case audioMasterGetProductString:
            // "Vantor" and "Kel", as the loader's own host answers.
            return PluginLoader::defaultHostCallback(effect, opcode, index, value, ptr, opt);
        case audioMasterWantMidi:
            return 1;
        default:
            break;
        }
        // The entry may call before its effect exists, and the user field
        // is set only once the entry has returned.
        if (!effect || !effect->user)
            return 0;
        return static_cast<PresetBrowserVsti*>(effect->user)
            ->handleHostedPluginRequest(effect, opcode, index, value, ptr, opt);
    } catch (std::exception& e) {
        AudioEffect::logError(std::string("*** PresetBrowserVsti::hostCallback: ") + e.what());
    } catch (...) {
        AudioEffect::logError("*** PresetBrowserVsti::hostCallback: unknown exception");
    }
    return 0;
}

VstIntPtr PresetBrowserVsti::handleHostedPluginRequest(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                       VstIntPtr value, void* ptr, float opt)
{
    if (opcode == audioMasterVendorSpecific && index == KelExtensions::index && isInboundRequest(value))
        return answerKelRequest(value, ptr);

    // An atomic look at what plays, which waits for nobody: the call may
    // come on any thread, from inside a restore or an audio block.
    bool fromCurrent = false;
    VstInt32 parameters = 0;
    {
        // Released before the host is called: the host may switch presets
        // from inside its callback, which waits for every reader.
        PlayingGuard playingNow(*this);
        fromCurrent = playingNow.loader && effect && playingNow.loader->effect == effect;
        parameters = effect ? effect->numParams : 0;
    }

    switch (opcode) {
    case audioMasterAutomate:
        onHostedAutomation(fromCurrent, index, opt);
        [[fallthrough]];
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
        // Hosted parameters 0..999 are this plug-in's 32..1031; others have
        // no counterpart. A touch and its automation name one parameter,
        // and only the current instrument's: one being prepared or restored,
        // or ringing out, would have the host record parameters of an
        // instrument that does not play.
        if (!fromCurrent || index < 0 || index >= hostedParameterCount || index >= parameters)
            return 0;
        return passToHost(opcode, index + hostedParameterBase, value, ptr, opt);

    case audioMasterSizeWindow:
        if (fromCurrent && index > 0 && index <= largestWindowSide && value > 0 && value <= largestWindowSide) {
            if (AudioScope::active())
                requests.reportWindowSize(index, static_cast<int>(value));
            else
                onHostedSizeWindow(index, static_cast<VstInt32>(value));
        }
        return 1;

    case audioMasterUpdateDisplay:
        if (fromCurrent) {
            if (AudioScope::active())
                requests.reportDisplayUpdate();
            else
                onHostedDisplayUpdate();
        }
        return passToHost(opcode, index, value, ptr, opt);

    default:
        return passToHost(opcode, index, value, ptr, opt);
    }
}

VstIntPtr PresetBrowserVsti::passToHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    return callHost(opcode, index, value, ptr, opt);
}

void PresetBrowserVsti::onHostedAutomation(bool fromCurrent, VstInt32 parameter, float value)
{
    const Kel::Synth* synth = currentSynth;
    if (!fromCurrent || ignoreHostedAutomation || !synth || parameter < 0 || parameter >= hostedParameterCount)
        return;
    const bool audio = AudioScope::active();
    VstInt32 learned = -1;
    const Poco::Int32 target = midiLearnTarget.exchange(-1);
    if (target >= 0 && target < userControlCount) {
        learned = target;
        if (audio) {
            // The database write waits for its lock: the request thread does
            // it, for the synth that played when the instrument reported.
            requests.reportLearned(target, parameter, synth->synthId);
        } else if (KelDB* database = KelDB::existing()) {
            database->setUserControlMapping(synth->synthId, target, parameter);
        }
    }
    for (VstInt32 control = 0; control < userControlCount; ++control) {
        if (synth->userControls[static_cast<std::size_t>(control)] != parameter && control != learned)
            continue;
        userControls[control] = value;
        if (audio) {
            requests.announceUserControl(static_cast<int>(control), value);
        } else {
            const PresetBrowserEvents::UserControlValue change{static_cast<int>(control), value};
            events.userControlChanged.notify(this, change);
        }
        break;
    }
}

void PresetBrowserVsti::onHostedSizeWindow(VstInt32 width, VstInt32 height)
{
    // The editor asks while it opens or is idled at its home: the window
    // gets the size at once.
    if (PluginLoader* asking = PluginLoader::callingEditor()) {
        asking->resizeEditorWindow(width, height);
        return;
    }
    // Else the current instrument's window, at its home's next turn.
    withEditorsLocked([this, width, height] {
        if (current)
            current->resizeEditorWindow(width, height);
    });
}

void PresetBrowserVsti::onHostedDisplayUpdate()
{
    // The programs an import of all programs sets are its own to import;
    // auto-import's click would end the run.
    if (autoImport && !importRunGoing()) {
        const Poco::UInt64 zero = 0;
        events.hostedPresetChanged.notify(this, zero);
    }
    refreshUserControls();
}

// ---- Requests of instruments ---------------------------------------------------

VstIntPtr PresetBrowserVsti::answerKelRequest(VstIntPtr code, void* ptr)
{
    if (code == KelExtensions::getMaxChunkSize)
        return assetChunkSize();
    // An instrument being opened or restored on this thread asks for its own
    // synth's assets.
    const Kel::Synth* synth = loadingSynth ? loadingSynth : currentSynth.load();
    if (!synth)
        return 1;
    // No copy of the synth there: it would allocate.
    if (AudioScope::active())
        return answerFromMemory(synth->synthId, code, ptr);
    // A copy: the synth cache may be rebuilt while the request runs.
    const Kel::Synth current = *synth;
    if (code == KelExtensions::enumerateAssets)
        return enumerateAssets(current, ptr);
    if (code == KelExtensions::getAssetInformation)
        return describeAsset(current, ptr);
    return readAssetChunk(current, ptr);
}

VstIntPtr PresetBrowserVsti::enumerateAssets(const Kel::Synth& synth, void* ptr)
{
    const auto* enumeration = static_cast<const KelExtensions::AssetEnumeration*>(ptr);
    KelDB* database = KelDB::existing();
    if (!enumeration || !enumeration->callback || !database)
        return 1;
    std::vector<std::string> names;
    if (!database->getUsedAssetNames(synth.synthId, names))
        return 1;
    for (const std::string& name : names)
        enumeration->callback(name.c_str(), enumeration->user);
    return 0;
}

namespace {

// What a 'GAin' request answers of a complete asset.
void describeInto(const Kel::AssetInformation& asset, KelExtensions::AssetInformationRecord& record)
{
    record.size = static_cast<Poco::Int32>(asset.assetSize);
    record.chunkCount = asset.nChunks;
    record.sizeAgain = static_cast<Poco::Int32>(asset.assetSize);
}

} // namespace

VstIntPtr PresetBrowserVsti::describeAsset(const Kel::Synth& synth, void* ptr)
{
    auto* record = static_cast<KelExtensions::AssetInformationRecord*>(ptr);
    Kel::AssetInformation asset;
    if (!record || !findAsset(synth.synthId, record->name, asset))
        return 1;
    if (asset.status != 1)
        return 2;
    describeInto(asset, *record);
    return 0;
}

VstIntPtr PresetBrowserVsti::readAssetChunk(const Kel::Synth& synth, void* ptr)
{
    auto* chunk = static_cast<KelExtensions::AssetChunkRecord*>(ptr);
    Kel::AssetInformation asset;
    if (!chunk || !findAsset(synth.synthId, chunk->assetName, asset))
        return 1;
    if (!chunk->data || asset.nChunks <= 0 || chunk->chunk >= static_cast<Poco::UInt32>(asset.nChunks)) {
        log().error("*** PresetBrowserVsti::readAssetChunk: no chunk " + std::to_string(chunk->chunk) + " of " +
                    std::string(asset.name) + (chunk->data ? "" : " (no buffer)"));
        return 1;
    }
    // The instrument's buffer holds one chunk of the configured size.
    const VstIntPtr answer = fetchAssetChunk(asset, *chunk, static_cast<std::size_t>(assetChunkSize()));
    if (answer == 2)
        showMissingAssetBox();
    return answer;
}

VstIntPtr PresetBrowserVsti::fetchAssetChunk(Kel::AssetInformation& asset, AssetChunk& chunk,
                                             std::size_t capacity)
{
    KelPresetStorage* storage = KelPresetStorage::instance();
    if (storage->loadAssetChunk(asset, chunk, capacity))
        return 0;
    if (!KelConfiguration::instance()->server.onlineWish)
        return 2;
    log().error("*** KelServerInterface::loadAssetChunkWithRedownload, try to redownload");
    KelServerInterface* server = KelServerInterface::existing();
    if (!server || !server->downloadAssetChunk(asset, chunk.chunk))
        return 1;
    if (storage->loadAssetChunk(asset, chunk, capacity))
        return 0;
    log().error("*** KelServerInterface::already tried to redownload");
    return 1;
}

// ---- Assets in memory for the audio thread -------------------------------------

VstIntPtr PresetBrowserVsti::answerFromMemory(Poco::UInt32 synthId, VstIntPtr code, void* ptr)
{
    using Answer = HostedAssets::Answer;
    // Whatever is not in memory is fetched by the request thread; the
    // instrument hears that it is missing meanwhile, as it would offline.
    const auto missing = [this](const char* name, Poco::Int32 chunk) -> VstIntPtr {
        hostedAssets.want(name, chunk);
        requests.reportMissingAsset();
        return 2;
    };
    if (code == KelExtensions::enumerateAssets) {
        const auto* enumeration = static_cast<const KelExtensions::AssetEnumeration*>(ptr);
        if (!enumeration || !enumeration->callback)
            return 1;
        if (hostedAssets.enumerate(synthId, enumeration->callback, enumeration->user))
            return 0;
        missing("", -1);
        return 1;
    }
    if (code == KelExtensions::getAssetInformation) {
        auto* record = static_cast<KelExtensions::AssetInformationRecord*>(ptr);
        Kel::AssetInformation asset;
        if (!record || !record->name)
            return 1;
        switch (hostedAssets.describe(synthId, record->name, asset)) {
        case Answer::found:
            // An asset still downloading is looked up again.
            if (asset.status != 1)
                return missing(record->name, -1);
            describeInto(asset, *record);
            return 0;
        case Answer::unknown:
            return 1;
        default:
            return missing(record->name, -1);
        }
    }
    auto* chunk = static_cast<KelExtensions::AssetChunkRecord*>(ptr);
    if (!chunk || !chunk->assetName || !chunk->data)
        return 1;
    switch (hostedAssets.readChunk(synthId, chunk->assetName, chunk->chunk, chunk->data,
                                   static_cast<std::size_t>(assetChunkSize()), chunk->size)) {
    case Answer::found:
        return 0;
    case Answer::unknown:
        return 1;
    default:
        return missing(chunk->assetName, static_cast<Poco::Int32>(chunk->chunk));
    }
}

void PresetBrowserVsti::loadHostedAssets(Poco::UInt32 synthId, Poco::UInt32 presetId)
{
    KelDB* database = KelDB::existing();
    std::vector<Kel::AssetInformation> assets;
    std::vector<std::string> names;
    std::vector<Poco::UInt32> preload;
    if (!database || synthId == 0 || !database->getSynthAssets(synthId, assets) ||
        !database->getUsedAssetNames(synthId, names) || (presetId && !database->getPresetAssetIds(presetId, preload))) {
        hostedAssets.clear();
        return;
    }
    const std::size_t capacity = static_cast<std::size_t>(assetChunkSize());
    std::unique_ptr<unsigned char[]> buffer;
    KelPresetStorage* storage = KelPresetStorage::instance();
    const auto read = [&](const Kel::AssetInformation& asset, Poco::Int32 index, std::string& bytes) {
        if (!buffer)
            buffer.reset(new unsigned char[capacity]);
        AssetChunk chunk;
        chunk.assetName = asset.name;
        chunk.chunk = static_cast<Poco::UInt32>(index);
        chunk.data = buffer.get();
        if (!storage->loadAssetChunk(asset, chunk, capacity))
            return false;
        bytes.assign(reinterpret_cast<const char*>(buffer.get()), static_cast<std::size_t>(chunk.size));
        return true;
    };
    hostedAssets.load(synthId, std::move(assets), std::move(names), preload, read);
}

void PresetBrowserVsti::fetchWantedAssets()
{
    const std::vector<HostedAssets::Want> wants = hostedAssets.takeWants();
    const Kel::Synth* synth = currentSynth;
    if (wants.empty() || !synth)
        return;
    const Poco::UInt32 synthId = synth->synthId;
    if (!hostedAssets.holds(synthId))
        loadHostedAssets(synthId, currentPresetCopy().itemId);
    const std::size_t capacity = static_cast<std::size_t>(assetChunkSize());
    std::unique_ptr<unsigned char[]> buffer;
    bool missingOffline = false;
    for (const HostedAssets::Want& want : wants) {
        Kel::AssetInformation asset;
        if (want.name.empty() || !findAsset(synthId, want.name.c_str(), asset))
            continue;
        if (want.chunk < 0 || want.chunk >= asset.nChunks) {
            hostedAssets.keep(asset);
            continue;
        }
        if (hostedAssets.holdsChunk(synthId, want.name.c_str(), want.chunk))
            continue;
        if (!buffer)
            buffer.reset(new unsigned char[capacity]);
        AssetChunk chunk;
        chunk.assetName = want.name.c_str();
        chunk.chunk = static_cast<Poco::UInt32>(want.chunk);
        chunk.data = buffer.get();
        const VstIntPtr answer = fetchAssetChunk(asset, chunk, capacity);
        if (answer == 0)
            hostedAssets.keep(asset, want.chunk,
                              std::string(reinterpret_cast<const char*>(buffer.get()), static_cast<std::size_t>(chunk.size)));
        missingOffline = missingOffline || answer == 2;
    }
    if (missingOffline)
        showMissingAssetBox();
}

void PresetBrowserVsti::showMissingAssetBox()
{
    reportError("Couldn't find asset file. I can try to redownload it if you get online.");
}
