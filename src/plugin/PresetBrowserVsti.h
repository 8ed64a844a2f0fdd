// PresetBrowserVsti: the instrument a music host creates, one object per
// plug-in instance. It owns its event block, browse context, editor, the
// hosted instrument that plays and the ones ringing out; it answers the host
// itself where it can and passes every other request on to the hosted
// instrument. All instances of a process share the singletons; the last one
// destroyed fires the termination event and deletes them.
//
// An instance is complete, or database-less when the database could not be
// opened: then it has no browse context, editor or subscriptions, renders
// silence and answers every request from its defaults.
//
// Threads: construction, destruction, the editor and most dispatcher calls
// on the host's GUI thread; processReplacing and effProcessEvents on the
// audio thread. Locks: audioLock guards current and every call into it made
// outside the audio thread; transitionLock guards transitions; the two are
// never held together. Both are recursive: a program change inside
// processEvents switches presets on the thread that already holds audioLock.
#pragma once

#include "core/KelDBContext.h"
#include "core/PresetData.h"
#include "core/Synth.h"
#include "plugin/PluginLoader.h"
#include "plugin/PresetBrowserEvents.h"
#include "plugin/TindraAwareFx.h"
#include "platform/vst/AudioEffectX.h"

#include <Poco/Types.h>

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class PresetBrowserVsti : public AudioEffectX, public TindraAwareFx {
public:
    static constexpr VstInt32 programCount = 128;
    static constexpr VstInt32 parameterCount = 1032;
    static constexpr VstInt32 userControlCount = 32;
    static constexpr int channelTableSize = 64;
    static constexpr std::size_t programChunkSize = 268;
    static constexpr std::size_t bankChunkSize = 18188;
    static constexpr std::size_t programSlotOffset = 268;   // of slot 0 in bankChunk
    static constexpr std::size_t programSlotSize = 140;

    // Microseconds on a steady clock; tests put their own in.
    using Clock = std::function<Poco::Int64()>;

    // Builds the instance; throws what the configuration throws (a second
    // process on the same home is refused there).
    explicit PresetBrowserVsti(audioMasterCallback audioMaster);
    ~PresetBrowserVsti() override;

    // Answers the host itself, through the base, or by passing the call on to
    // the current hosted instrument.
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    // Asks the host for MIDI.
    void resume() override;
    // Silence until the hosted instrument renders through here.
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;

    // Frees a library opened for a hosted instrument and clears the handle.
    static void freeLibraryHandle(Vantor::os::LibraryHandle& library);

    // Makes loader the current hosted instrument (under audioLock), deleting
    // the one it replaces after suspending it. Preset switching is the one
    // caller to come; null just removes the current one.
    void replaceCurrent(PluginLoader* loader);

    // The preset id held by bank slot 0..127; 0 for an empty slot or any
    // other index.
    Poco::UInt32 bankSlotPresetId(VstInt32 slot) const;

    void setClock(Clock newClock);
    Poco::Int64 now() const;

    // The number of live instances in the process.
    static Poco::Int32 liveInstances() { return instanceCount; }

    // ---- Handlers of the instance's events and of the hubs --------------------
    void onSearchTextChanged(const void* sender, const std::string& text);
    void onCurrentPresetIdQuery(const void* sender, unsigned int& presetId);
    void onCurrentPresetDataQuery(const void* sender, Kel::PresetData& preset);
    void onSearchResultsQuery(const void* sender, std::vector<KelDBBase::PresetResult>& results);
    void onUploadAllPresetsRequested(const void* sender, const Poco::UInt64& unused);
    void onUploadCurrentPresetRequested(const void* sender, const Poco::UInt64& unused);
    void onBuyPresetRequested(const void* sender, const unsigned int& presetId);
    void onBuySetRequested(const void* sender, const unsigned int& setId);
    void onBuyCartRequested(const void* sender, const Poco::UInt64& unused);
    void onPresetForSaleSelected(const void* sender, const unsigned int& presetId);
    void onOutputLevelChanged(const void* sender, const float& level);

    // Handlers whose operations (preset switching, imports, MIDI learn, user
    // controls, the bank's id changes, hosted editor windows, status lines)
    // are not built yet: subscribed so that the instance is wired whole, each
    // does nothing for now.
    void onPresetSelectRequested(const void* sender, const unsigned int& presetId);
    void onBankSlotSelectRequested(const void* sender, const unsigned int& slot);
    void onBankSlotAssignRequested(const void* sender, const PresetBrowserEvents::SlotAssignment& assignment);
    void onPluginEditorToggleRequested(const void* sender, const unsigned int& presetId);
    void onUserControlChangeRequested(const void* sender, const PresetBrowserEvents::UserControlValue& change);
    void onMidiLearnRequested(const void* sender, const int& userControl);
    void onPluginsFolderLocateRequested(const void* sender, std::string& folder);
    void onPluginLocateRequested(const void* sender, const Kel::Synth* const& synth);
    void onImportPresetRequested(const void* sender, const Poco::UInt64& unused);
    void onImportFxpRequested(const void* sender, const PresetBrowserEvents::FxpImport& import);
    void onImportAllPresetsRequested(const void* sender, const Poco::UInt64& unused);
    void onAutoImportToggled(const void* sender, const bool& on);
    void onImportFileRequested(const void* sender, const char* const& path);
    void onPreviousPresetRequested(const void* sender, const Poco::UInt64& unused);
    void onNextPresetRequested(const void* sender, const Poco::UInt64& unused);
    void onPluginCacheClearRequested(const void* sender, const Poco::UInt64& unused);
    void onSearchOrderingRequested(const void* sender, const Kel::SearchOrderingCriteria& ordering);
    void onPluginFileDropped(const void* sender, const char* const& path);
    void onPresetDataUpdated(const void* sender, const Kel::PresetData& preset);
    void onPresetAdded(const void* sender, const Kel::PresetData& preset);
    void onPresetPriceChangeRequested(const void* sender, const unsigned int& price);
    void onPresetBought(const void* sender, const Poco::UInt32& presetId);
    void onPresetIdChanged(const void* sender, const KelEventHub::PresetIdChange& change);
    void onPresetUploading(const void* sender, const Poco::UInt32& presetId);
    void onPresetDownloading(const void* sender, const Poco::UInt32& presetId);
    void onAssetDownloading(const void* sender, const Kel::AssetInformation& asset);
    // Called after the editor opened.
    void onEditorOpened();

    // ---- Members, in the order they are built ------------------------------------
    PresetBrowserEvents events;
    std::recursive_mutex transitionLock;
    std::recursive_mutex audioLock;
    bool autoImport = false;
    Poco::Int64 lastStateChange = 0;   // microseconds of clock; gates effSetProgram
    unsigned char programChunk[programChunkSize];   // the program form of the state
    // The bank form of the state; from programSlotOffset on, the 128 program
    // slots (preset id, synth id, CRC, 32 user-control values; little-endian)
    // that are the plug-in's program bank.
    unsigned char bankChunk[bankChunkSize];
    std::vector<char> chunkOut;        // the state handed to the host by effGetChunk
    KelDBContext* context = nullptr;
    PluginLoader* current = nullptr;
    bool ignoreHostedAutomation = false;
    // Previous hosted instruments still ringing out, oldest first.
    std::list<std::unique_ptr<PluginLoader>> transitions;
    Poco::Int32 transitionLimit = 0;
    const Kel::Synth* currentSynth = nullptr;
    std::string currentPresetImage;
    Kel::PresetData currentPreset;
    Poco::Int32 midiLearnTarget = -1;
    float userControls[userControlCount] = {};
    float gain = 1.0f;
    float* scratchIn = nullptr;
    float* scratchOut = nullptr;
    float* inputPointers[channelTableSize] = {};
    float* outputPointers[channelTableSize] = {};
    Poco::UInt32 lastBlockTime = 0;
    Poco::Int32 lastBlockFrames = 0;

private:
    void subscribe();
    void unsubscribe();
    // Adds (on) or removes the instance's 37 delegates, in construction order.
    void wire(bool on);
    // Suspends and deletes every ring-out instrument.
    void clearTransitions();
    // The general case of the dispatcher: the call goes to the current
    // hosted instrument under audioLock; 0 without one.
    VstIntPtr passToCurrent(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    void writeProgramName(char* text, const std::string& name) const;

    Clock clock;
    bool subscribed = false;

    // Live instances; changed only on the host's GUI thread.
    static Poco::Int32 instanceCount;
};
