// The plug-in instance: its construction and teardown, the handlers of its
// small requests, and the host dispatcher.
#include "plugin/PresetBrowserVsti.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "core/Singleton.h"
#include "platform/vst/VstPluginEntry.h"

#include <Poco/Delegate.h>
#include <Poco/Logger.h>
#include <Poco/ThreadPool.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

Poco::Logger& log()
{
    return Poco::Logger::get("Kel");
}

constexpr VstInt32 kelUniqueId = fourCharCode("Kel!");
constexpr VstInt32 wheelIndex = fourCharCode("stCA");
constexpr VstInt32 wheelValue = fourCharCode("Whee");

// Copies text into a host's field of size bytes, cut to fit, with its zero.
void copyField(char* field, std::size_t size, const std::string& text)
{
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), length);
    field[length] = 0;
}

int clampChannels(int count)
{
    return std::clamp(count, 0, PresetBrowserVsti::channelTableSize);
}

} // namespace

Poco::Int32 PresetBrowserVsti::instanceCount = 0;

AudioEffect* createEffectInstance(audioMasterCallback audioMaster)
{
    try {
        return new PresetBrowserVsti(audioMaster);
    } catch (...) {
        return nullptr;
    }
}

PresetBrowserVsti::PresetBrowserVsti(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, programCount, parameterCount)
{
    lastStateChange = now();

    KelVstiConfiguration* settings = KelVstiConfiguration::instance();
    transitionLimit = settings->maxPresetTransition;
    std::memset(bankChunk, 0, sizeof(bankChunk));
    std::memset(programChunk, 0, sizeof(programChunk));
    ++instanceCount;

    try {
        setUniqueID(kelUniqueId);
        // The channel tables handed to hosted instruments have 64 entries.
        setNumInputs(clampChannels(settings->numInputs));
        setNumOutputs(clampChannels(settings->numOutputs));
        cEffect.flags |= effFlagsCanReplacing | effFlagsProgramChunks | effFlagsIsSynth;
        log().information("PresetBrowserVsti::PresetBrowserVsti start");

        KelDB* database = KelDB::instance();
        if (!database->connection) {
            const std::string path = KelConfiguration::instance()->common.homePath + "keldb.s3db";
            database->open(path);
            if (!database->connection) {
                log().error(path + ": cannot load database.");
                return;
            }
        }

        context = new KelDBContext(events);
        // The editor object joins here once the preset browser editor exists.
        subscribe();
        float level = static_cast<float>(settings->outputLevel);
        events.outputLevelChanged.notify(this, level);
        log().information("PresetBrowserVsti::PresetBrowserVsti end");
    } catch (...) {
        // No destructor runs for a constructor that throws: undo what it did.
        unsubscribe();
        delete context;
        context = nullptr;
        --instanceCount;
        throw;
    }
}

PresetBrowserVsti::~PresetBrowserVsti()
{
    log().information("PresetBrowserVsti::~PresetBrowserVsti() start");
    const bool ignoredAutomation = ignoreHostedAutomation;
    ignoreHostedAutomation = true;

    if (--instanceCount == 0) {
        // The plug-in-folder scan runs on the default pool; it must stop
        // before the singletons it reports to go away.
        Poco::ThreadPool::defaultPool().stopAll();
        const Poco::UInt64 zero = 0;
        KelEventHub::globalTerminationRequested.notify(this, zero);
    }

    unsubscribe();
    delete editor;
    setEditor(nullptr);
    delete context;
    context = nullptr;
    delete[] scratchIn;
    delete[] scratchOut;
    scratchIn = nullptr;
    scratchOut = nullptr;
    log().information("PresetBrowserVsti::~PresetBrowserVsti() end");

    if (instanceCount == 0) {
        log().information("PresetBrowserVsti::~PresetBrowserVsti() - cleanup singletons");
        cleanupSingletons();
    }
    ignoreHostedAutomation = ignoredAutomation;
}

void PresetBrowserVsti::subscribe()
{
    wire(true);
    subscribed = true;
}

void PresetBrowserVsti::unsubscribe()
{
    if (subscribed) {
        subscribed = false;
        wire(false);
    }
}

void PresetBrowserVsti::wire(bool on)
{
    // One list for subscribing and unsubscribing, so the two cannot differ.
    const auto link = [on](auto& event, auto&& delegate) {
        if (on)
            event += delegate;
        else
            event -= delegate;
    };
    link(events.presetSelectRequested, Poco::delegate(this, &PresetBrowserVsti::onPresetSelectRequested));
    link(events.bankSlotSelectRequested, Poco::delegate(this, &PresetBrowserVsti::onBankSlotSelectRequested));
    link(events.bankSlotAssignRequested, Poco::delegate(this, &PresetBrowserVsti::onBankSlotAssignRequested));
    link(events.pluginEditorToggleRequested, Poco::delegate(this, &PresetBrowserVsti::onPluginEditorToggleRequested));
    link(events.userControlChangeRequested, Poco::delegate(this, &PresetBrowserVsti::onUserControlChangeRequested));
    link(events.midiLearnRequested, Poco::delegate(this, &PresetBrowserVsti::onMidiLearnRequested));
    link(events.pluginsFolderLocateRequested, Poco::delegate(this, &PresetBrowserVsti::onPluginsFolderLocateRequested));
    link(events.pluginLocateRequested, Poco::delegate(this, &PresetBrowserVsti::onPluginLocateRequested));
    link(events.importPresetRequested, Poco::delegate(this, &PresetBrowserVsti::onImportPresetRequested));
    link(events.importFxpRequested, Poco::delegate(this, &PresetBrowserVsti::onImportFxpRequested));
    link(events.importAllPresetsRequested, Poco::delegate(this, &PresetBrowserVsti::onImportAllPresetsRequested));
    link(events.autoImportToggled, Poco::delegate(this, &PresetBrowserVsti::onAutoImportToggled));
    link(events.importFileRequested, Poco::delegate(this, &PresetBrowserVsti::onImportFileRequested));
    link(events.previousPresetRequested, Poco::delegate(this, &PresetBrowserVsti::onPreviousPresetRequested));
    link(events.nextPresetRequested, Poco::delegate(this, &PresetBrowserVsti::onNextPresetRequested));
    link(events.searchTextChanged, Poco::delegate(this, &PresetBrowserVsti::onSearchTextChanged));
    link(events.currentPresetIdQuery, Poco::delegate(this, &PresetBrowserVsti::onCurrentPresetIdQuery));
    link(events.currentPresetDataQuery, Poco::delegate(this, &PresetBrowserVsti::onCurrentPresetDataQuery));
    link(events.pluginCacheClearRequested, Poco::delegate(this, &PresetBrowserVsti::onPluginCacheClearRequested));
    link(events.searchResultsQuery, Poco::delegate(this, &PresetBrowserVsti::onSearchResultsQuery));
    link(events.searchOrderingRequested, Poco::delegate(this, &PresetBrowserVsti::onSearchOrderingRequested));
    link(events.outputLevelChanged, Poco::delegate(this, &PresetBrowserVsti::onOutputLevelChanged));
    link(events.pluginFileDropped, Poco::delegate(this, &PresetBrowserVsti::onPluginFileDropped));
    link(KelEventHub::presetDataUpdated, Poco::delegate(this, &PresetBrowserVsti::onPresetDataUpdated));
    link(KelEventHub::presetAdded, Poco::delegate(this, &PresetBrowserVsti::onPresetAdded));
    link(events.presetForSaleSelected, Poco::delegate(this, &PresetBrowserVsti::onPresetForSaleSelected));
    link(events.presetPriceChangeRequested, Poco::delegate(this, &PresetBrowserVsti::onPresetPriceChangeRequested));
    link(events.uploadAllPresetsRequested, Poco::delegate(this, &PresetBrowserVsti::onUploadAllPresetsRequested));
    link(events.uploadCurrentPresetRequested, Poco::delegate(this, &PresetBrowserVsti::onUploadCurrentPresetRequested));
    link(events.buyCartRequested, Poco::delegate(this, &PresetBrowserVsti::onBuyCartRequested));
    link(events.buyPresetRequested, Poco::delegate(this, &PresetBrowserVsti::onBuyPresetRequested));
    link(events.buySetRequested, Poco::delegate(this, &PresetBrowserVsti::onBuySetRequested));
    link(KelPluginEventHub::presetBought, Poco::delegate(this, &PresetBrowserVsti::onPresetBought));
    link(KelEventHub::presetIdChanged, Poco::delegate(this, &PresetBrowserVsti::onPresetIdChanged));
    link(KelEventHub::presetUploading, Poco::delegate(this, &PresetBrowserVsti::onPresetUploading));
    link(KelEventHub::presetDownloading, Poco::delegate(this, &PresetBrowserVsti::onPresetDownloading));
    link(KelEventHub::assetDownloading, Poco::delegate(this, &PresetBrowserVsti::onAssetDownloading));
}

void PresetBrowserVsti::resume()
{
    wantEvents(1);
}

void PresetBrowserVsti::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames)
{
    if (!outputs || sampleFrames <= 0)
        return;
    for (VstInt32 channel = 0; channel < cEffect.numOutputs; ++channel)
        if (outputs[channel])
            std::memset(outputs[channel], 0, sizeof(float) * static_cast<std::size_t>(sampleFrames));
}

void PresetBrowserVsti::freeLibraryHandle(Vantor::os::LibraryHandle& library)
{
    if (library) {
        Vantor::os::closeLibrary(library);
        library = nullptr;
    }
}

void PresetBrowserVsti::replaceCurrent(PluginLoader* loader)
{
    std::lock_guard<std::recursive_mutex> guard(audioLock);
    if (current && current != loader) {
        current->suspend();
        delete current;
    }
    current = loader;
}

void PresetBrowserVsti::clearTransitions()
{
    std::lock_guard<std::recursive_mutex> guard(transitionLock);
    for (auto& entry : transitions)
        entry->suspend();
    transitions.clear();
}

Poco::UInt32 PresetBrowserVsti::bankSlotPresetId(VstInt32 slot) const
{
    if (slot < 0 || slot >= programCount)
        return 0;
    const unsigned char* field = bankChunk + programSlotOffset + static_cast<std::size_t>(slot) * programSlotSize;
    return static_cast<Poco::UInt32>(field[0]) | static_cast<Poco::UInt32>(field[1]) << 8 |
           static_cast<Poco::UInt32>(field[2]) << 16 | static_cast<Poco::UInt32>(field[3]) << 24;
}

void PresetBrowserVsti::setClock(Clock newClock)
{
    clock = std::move(newClock);
}

Poco::Int64 PresetBrowserVsti::now() const
{
    if (clock)
        return clock();
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- The host dispatcher -------------------------------------------------------

VstIntPtr PresetBrowserVsti::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    const VstIntPtr result = AudioEffectX::dispatcher(opcode, index, value, ptr, opt);

    switch (opcode) {
    case effClose:
        replaceCurrent(nullptr);
        // The cache of suspended instruments is emptied here once it exists.
        clearTransitions();
        return result;

    case effSetProgram:
        // Within a second of construction or of a restored state chunk, the
        // host's program number must not replace the preset the state chose.
        if ((now() - lastStateChange) / 1000 > 1000) {
            const unsigned int slot = static_cast<unsigned int>(value);
            events.bankSlotSelectRequested.notify(this, slot);
        }
        return 1;

    case effGetProgram:
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName:
    case effEditGetRect:
    case effEditClose:
    case effGetChunk:
    case effSetChunk:
    case effCanBeAutomated:
    case effGetVstVersion:
        return result;

    case effGetProgramName:
        if (ptr)
            writeProgramName(static_cast<char*>(ptr), current ? currentPreset.name : "none");
        return 1;

    case effEditOpen:
        if (editor)
            onEditorOpened();
        return result;

    case effEditIdle: {
        std::lock_guard<std::recursive_mutex> guard(audioLock);
        if (current && current->hasEditorWindow() && current->effect)
            current->dispatch(opcode, index, value, ptr, opt);
        return result;
    }

    case effGetProgramNameIndexed: {
        std::string name = "[none]";
        Kel::PresetData preset;
        preset.itemId = bankSlotPresetId(index);
        if (preset.itemId != 0) {
            KelDB* database = KelDB::existing();
            if (database && database->getPreset(preset) && preset.itemId != 0)
                name = preset.name;
        }
        if (ptr)
            writeProgramName(static_cast<char*>(ptr), name);
        return 1;
    }

    case effGetEffectName:
    case effGetProductString:
        if (ptr)
            copyField(static_cast<char*>(ptr), kVstMaxEffectNameLen, "Kel");
        return 1;

    case effGetVendorString:
        if (ptr)
            copyField(static_cast<char*>(ptr), kVstMaxVendorStrLen, "Vantor");
        return 1;

    case effGetVendorVersion: {
        const KelConfiguration* configuration = KelConfiguration::instance();
        return configuration->versionMajor * 100 + configuration->versionMinor;
    }

    case effVendorSpecific:
        if (editor && index == wheelIndex && value == wheelValue)
            return editor->onWheel(opt) ? 1 : 0;
        if (TindraAwareFx::vendorSpecific(index, value, ptr))
            return 1;
        return result;

    case effCanDo: {
        if (!ptr)
            return result;
        const std::string text(static_cast<const char*>(ptr));
        if (text == "hasCockosExtensions")
            return 0xbeef0000;
        if (text == "supportTindraExtensions" || text == "receiveVstEvents" || text == "receiveVstMidiEvent" ||
            text == "sendVstEvents" || text == "sendVstMidiEvent")
            return 1;
        return result;
    }

    case effBeginSetProgram:
    case effEndSetProgram:
        return 1;

    default:
        return passToCurrent(opcode, index, value, ptr, opt);
    }
}

VstIntPtr PresetBrowserVsti::passToCurrent(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    std::lock_guard<std::recursive_mutex> guard(audioLock);
    if (!current || !current->effect)
        return 0;
    return current->dispatch(opcode, index, value, ptr, opt);
}

void PresetBrowserVsti::writeProgramName(char* text, const std::string& name) const
{
    copyField(text, kVstMaxProgNameLen, name);
}

// ---- Small request and query handlers --------------------------------------------

void PresetBrowserVsti::onSearchTextChanged(const void*, const std::string& text)
{
    context->setSearchText(text);
}

void PresetBrowserVsti::onCurrentPresetIdQuery(const void*, unsigned int& presetId)
{
    presetId = context->currentPresetId;
}

void PresetBrowserVsti::onCurrentPresetDataQuery(const void*, Kel::PresetData& preset)
{
    preset = currentPreset;
}

void PresetBrowserVsti::onSearchResultsQuery(const void*, std::vector<KelDBBase::PresetResult>& results)
{
    Poco::Mutex::ScopedLock guard(context->lock);
    results = context->searchResults.results;
}

void PresetBrowserVsti::onUploadAllPresetsRequested(const void*, const Poco::UInt64&)
{
    context->uploadLocalPresets();
}

void PresetBrowserVsti::onUploadCurrentPresetRequested(const void*, const Poco::UInt64&)
{
    context->uploadPreset(context->currentPresetId);
}

void PresetBrowserVsti::onBuyPresetRequested(const void* sender, const unsigned int& presetId)
{
    Poco::UInt32 id = presetId;
    KelPluginEventHub::buyPresetRequested.notify(sender, id);
}

void PresetBrowserVsti::onBuySetRequested(const void* sender, const unsigned int& setId)
{
    Poco::UInt32 id = setId;
    KelPluginEventHub::buySetRequested.notify(sender, id);
}

void PresetBrowserVsti::onBuyCartRequested(const void*, const Poco::UInt64&) {}

void PresetBrowserVsti::onPresetForSaleSelected(const void*, const unsigned int&) {}

void PresetBrowserVsti::onOutputLevelChanged(const void*, const float& level)
{
    KelVstiConfiguration::instance()->outputLevel = level;
    // Level 0.5 is unity; the range spans 24 dB either way.
    gain = level == 0.5f ? 1.0f : std::pow(2.0f, (level - 0.5f) * 8.0f);
}

// ---- Handlers of operations still to come -------------------------------------------

void PresetBrowserVsti::onPresetSelectRequested(const void*, const unsigned int&) {}
void PresetBrowserVsti::onBankSlotSelectRequested(const void*, const unsigned int&) {}
void PresetBrowserVsti::onBankSlotAssignRequested(const void*, const PresetBrowserEvents::SlotAssignment&) {}
void PresetBrowserVsti::onPluginEditorToggleRequested(const void*, const unsigned int&) {}
void PresetBrowserVsti::onUserControlChangeRequested(const void*, const PresetBrowserEvents::UserControlValue&) {}
void PresetBrowserVsti::onMidiLearnRequested(const void*, const int&) {}
void PresetBrowserVsti::onPluginsFolderLocateRequested(const void*, std::string&) {}
void PresetBrowserVsti::onPluginLocateRequested(const void*, const Kel::Synth* const&) {}
void PresetBrowserVsti::onImportPresetRequested(const void*, const Poco::UInt64&) {}
void PresetBrowserVsti::onImportFxpRequested(const void*, const PresetBrowserEvents::FxpImport&) {}
void PresetBrowserVsti::onImportAllPresetsRequested(const void*, const Poco::UInt64&) {}
void PresetBrowserVsti::onAutoImportToggled(const void*, const bool&) {}
void PresetBrowserVsti::onImportFileRequested(const void*, const char* const&) {}
void PresetBrowserVsti::onPreviousPresetRequested(const void*, const Poco::UInt64&) {}
void PresetBrowserVsti::onNextPresetRequested(const void*, const Poco::UInt64&) {}
void PresetBrowserVsti::onPluginCacheClearRequested(const void*, const Poco::UInt64&) {}
void PresetBrowserVsti::onSearchOrderingRequested(const void*, const Kel::SearchOrderingCriteria&) {}
void PresetBrowserVsti::onPluginFileDropped(const void*, const char* const&) {}
void PresetBrowserVsti::onPresetDataUpdated(const void*, const Kel::PresetData&) {}
void PresetBrowserVsti::onPresetAdded(const void*, const Kel::PresetData&) {}
void PresetBrowserVsti::onPresetPriceChangeRequested(const void*, const unsigned int&) {}
void PresetBrowserVsti::onPresetBought(const void*, const Poco::UInt32&) {}
void PresetBrowserVsti::onPresetIdChanged(const void*, const KelEventHub::PresetIdChange&) {}
void PresetBrowserVsti::onPresetUploading(const void*, const Poco::UInt32&) {}
void PresetBrowserVsti::onPresetDownloading(const void*, const Poco::UInt32&) {}
void PresetBrowserVsti::onAssetDownloading(const void*, const Kel::AssetInformation&) {}
void PresetBrowserVsti::onEditorOpened() {}
