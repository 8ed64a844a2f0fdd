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
// audio thread; the parameter calls on either. Locks: audioLock covers every
// call into current made outside the audio thread; exchangeLock every change
// of current; transitionLock guards transitions. The hosted instruments'
// editor windows live at their homes (PluginLoader.h: the host's GLib loop
// for instruments that use GLib, Kel's own editors' thread for the others):
// Kel decides under audioLock which editor is to open or close
// (withEditorsLocked), and the home makes every call into the editor (open,
// idle, resize, close) holding no lock of Kel's; only the pump's idle tries
// audioLock, and skips a turn when it is taken. Nobody waits for a home: the
// editor calls the host back while it opens (its size, automation), and
// the host may be waiting for whoever waits.
//
// The audio thread never waits for audioLock, which other threads hold across
// calls into the instrument. It reaches the current instrument through
// `playing`, a copy of current published with it, and marks
// the one it renders in `audioUsing` (the parameter calls count themselves in
// `playingReaders` instead); whoever replaces current waits, after publishing
// the new one, until neither mark nor count still holds the old one before it
// suspends, moves or deletes it. transitionLock is held by other threads only to
// move a few pointers: instruments leave the ring-out list by hand-over and
// are suspended, cached or deleted outside the lock. The audio thread
// allocates nothing: the scratch buffers, the ring-out area and every queue
// of the ring-out list are allocated on the GUI thread.
//
// A program change delivered on the audio thread (MIDI, or the host's
// effSetProgram there) switches presets there and then, so that every event
// after it sounds on the new preset at its frame. To keep that cheap, the
// request thread prepares an instrument for every filled bank slot ahead
// (loaded, its preset restored, resumed), in slot order, up to the cache's
// limit: the audio thread then only swaps what plays under exchangeLock and
// leaves the announcements to the request thread. A slot that is not ready
// has its instrument loaded and restored on the audio thread first, holding
// the turn of life calls throughout, and is then swapped in the same way.
// When another thread holds that turn (inside another instrument's load,
// restore, editor open or close), a host that renders (hostPlaysLive) has
// the audio thread wait for it, so that an export is exact; in a live host
// the audio thread never waits for it: the preset playing goes on, the slot
// loader (a thread of the instance's own) makes the slot's instrument first
// in line for the turn, and the first block after it is ready swaps it in
// (deferredChange). Any later choice, on any thread, replaces a change
// still waiting so; the program number, the program name and the
// announcements follow what plays.
//
// Every switch, on any thread, loads and restores the new instrument before
// it takes the old one away and then exchanges the two in one step under
// exchangeLock, which every thread holds only to move pointers: there is no
// moment without an instrument while a preset is selected. The audio thread
// takes no other lock a switch elsewhere holds across a load, a restore,
// database work or an announcement (switchLock only serialises the switches
// of the other threads).
//
// Everything else the audio thread asks for goes one way: posted to
// `requests` and carried out by the instance's request thread, which may load
// libraries and read files but asks nobody: its message boxes go to the
// window thread, and what else needs asking to the GUI thread's queue. That is what the next- and
// previous-preset controllers ask for, user controls moved there, and what
// the hosted instrument reports while it renders (automation and MIDI learn,
// window sizes, display updates, an asset chunk not in memory). Its asset
// requests there are answered from hostedAssets, which a preset switch fills
// with the assets of its synth and the request thread with what was missing.
// Preset switches
// off the audio thread are serialised by switchLock (the order of all the
// locks is PluginLoader::lifeLock's). bankLock guards the bank's words
// alone. currentPresetLock guards currentPreset and
// currentPresetImage: a switch off the audio thread exchanges them with the
// instrument in one step, under both locks, and the announcement of an audio
// thread's swap makes its preset current under both, only while that swap's
// instrument still plays. Until then the preset that plays is the swap's
// own (unannouncedPreset), so that whoever asks what plays (the program
// name, the state chunk) never names the preset of another instrument.
//
// A swap or switch is named by exchangeSerial, which every exchange of
// current advances under exchangeLock, never by an instrument's address:
// instruments go back to the cache and come out again for another slot, and
// freed addresses are reused. Its announcements are made under switchLock,
// and only while its serial is the one that stands, so none is applied
// after a later one's.
//
// What plays is the last choice, not the last exchange: a choice (a program
// change, a preset or slot chosen, a step, a restored state) is numbered by
// choiceSerial when it is made, on whatever thread, and its exchange is made
// only while no later choice plays (choicePlays, under exchangeLock). A
// change waiting for its instrument is made only while no later choice has
// been made since, so that neither a change that waited nor a switch that
// loaded for long undoes a choice made after it.
#pragma once

#include "core/KelDBContext.h"
#include "core/PresetData.h"
#include "core/Synth.h"
#include "plugin/AudioRequests.h"
#include "plugin/BlockPace.h"
#include "plugin/HostedAssets.h"
#include "plugin/KelDescription.h"
#include "plugin/PluginCache.h"
#include "plugin/PluginLoader.h"
#include "plugin/PresetBrowserEvents.h"
#include "plugin/PresetBrowserStateChunk.h"
#include "plugin/TransitionList.h"
#include "plugin/TindraAwareFx.h"
#include "platform/os/ProcessFence.h"
#include "platform/vst/AudioEffectX.h"

#include <Poco/Types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FxpInterface;
struct AssetChunk;

class PresetBrowserVsti : public AudioEffectX, public TindraAwareFx {
public:
    static constexpr VstInt32 programCount = KelDescription::programCount;
    static constexpr VstInt32 parameterCount = KelDescription::parameterCount;
    static constexpr VstInt32 userControlCount = KelDescription::userControlCount;
    static constexpr int channelTableSize = KelDescription::channelTableSize;
    static constexpr VstInt32 hostedParameterBase = KelDescription::hostedParameterBase;
    static constexpr VstInt32 hostedParameterCount = 1000;
    // Ring-out instruments render in pieces of at most this many frames.
    static constexpr VstInt32 ringOutPiece = 256;
    // Scratch length before the host sets a block size, and the least one.
    static constexpr VstInt32 defaultScratchFrames = 1024;
    static constexpr std::size_t programChunkSize = PresetBrowserStateChunk::programSize;
    static constexpr std::size_t bankChunkSize = PresetBrowserStateChunk::bankSize;
    static constexpr std::size_t programSlotOffset = PresetBrowserStateChunk::bankSlotsOffset;   // of slot 0 in bankChunk
    static constexpr std::size_t programSlotSize = PresetBrowserStateChunk::slotSize;

    // Microseconds on a steady clock; tests put their own in.
    using Clock = std::function<Poco::Int64()>;

    // Builds the instance; throws what the configuration throws. The entry
    // (createEffectInstance) makes the configuration first: a second process
    // on the same home, refused there, gets an InertKel instead.
    explicit PresetBrowserVsti(audioMasterCallback audioMaster);
    ~PresetBrowserVsti() override;

    // Answers the host itself, through the base, or by passing the call on to
    // the current hosted instrument. A program change (effSetProgram)
    // switches presets before the call returns, on whatever thread it comes
    // (but on a live host's audio thread while another instrument's life
    // call holds the turn: see the program changes above).
    // The program number (effGetProgram) is the bank slot that plays: it
    // changes with the exchange of the instrument that plays it, whichever
    // thread switched last, never ahead of it; an effSetProgram that is
    // gated, fails or names an empty slot leaves it.
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    // Asks the host for MIDI.
    void resume() override;
    void suspend() override;
    // Grows the scratch buffers (never shrinks them); only while suspended,
    // when no audio block can be using them. A larger block arriving later is
    // rendered in pieces that fit.
    void setBlockSize(VstInt32 frames) override;
    // Renders the current hosted instrument into the host's outputs (scaled
    // by gain) and mixes in every ring-out instrument; instruments that have
    // fallen silent leave the ring-out list for the hand-over to the cache.
    // Audio thread; allocates nothing and waits for no lock a preset switch
    // holds.
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;

    // Books the host's events: each goes to the instrument it belongs to, to
    // be delivered with the audio block at its frame. A program change
    // switches presets here (see above) and reaches no instrument; the
    // events before it go to the instrument it replaced, those after it to
    // the new one; a note-off goes only to the instruments that hold its
    // note. Also MIDI learn, the preset controllers (posted to the request
    // thread) and the user controls' controllers. Audio thread; allocates
    // nothing unless a program change finds its slot not ready.
    VstInt32 processEvents(VstEvents* events) override;

    // Parameters 0..31 are the user controls, 32..1031 the hosted
    // instrument's parameters 0..999. A value set is kept within 0..1 (NaN
    // as 0); the texts fit the host's field of eight characters and a zero.
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    // The full name of a parameter (the name field cuts at eight
    // characters) and, for the hosted instrument's, what it says of them.
    bool getParameterProperties(VstInt32 index, VstParameterProperties& properties);
    bool canParameterBeAutomated(VstInt32 index) override;

    // The state for the host's project: the program form (isPreset) or the
    // bank form, followed by the hosted instrument's image when one plays.
    // The data stays the instance's until the next call. GUI thread.
    VstInt32 getChunk(void** data, bool isPreset) override;
    // Restores a state of any version: the bank, the search, the preset with
    // its instrument (loaded synchronously) and the instrument's own state.
    // A chunk too short for its form and version is logged and changes
    // nothing (answer 0); otherwise the answer is 1. GUI thread (or the
    // host's project-loading thread).
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;

    // The outside host's questions: no keyboard, no own sizing, and three
    // colours of the skin ("Options.Title.textColor", "ControlSlider.fillColor",
    // "InfoPanel.backgroundColor"); false when the skin cannot be read.
    bool wantsKeyboard() override;
    bool sizeQuery() override;
    bool getTindraColors(VstInt32* colors) override;

    // A copy of the preset that plays: the one of a swap not announced yet,
    // else currentPreset; taken under currentPresetLock.
    Kel::PresetData currentPresetCopy() const;
    // The instrument that plays, its synth and its preset (as
    // currentPresetCopy), read in one step. The instrument is only alive
    // for a caller that holds audioLock.
    PluginLoader* whatPlays(Kel::PresetData& preset, const Kel::Synth*& synth) const;

    // Pulls the mapped hosted parameters into the user controls and announces
    // each one that changed (userControlChanged; from the audio thread through
    // the request thread).
    void refreshUserControls();
    // The name of the hosted parameter user control index is mapped to, cut
    // to userControlNameSize bytes; empty without a mapping, "?" when the
    // instrument gives none.
    void getUserControlName(VstInt32 index, char* text);
    static constexpr std::size_t userControlNameSize = 32;
    // One control change on MIDI channel 1 to the music host (controller
    // and value 0..127); nothing without a host callback.
    void sendMidiControlChange(int controller, int value, VstInt32 deltaFrames);
    // The byte size the control change event announces.
    static constexpr VstInt32 midiControlChangeByteSize = 24;

    // ---- Host of the hosted instruments (HostCallback.cpp) ----------------------

    // The callback every hosted instrument is created with (its effect's user
    // field pointing at the instance): answers version, can-do, vendor and
    // product and 'GMCS' itself, even before the effect exists; everything
    // else goes to the instance's handleHostedPluginRequest, 0 without one.
    static VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt);
    // An instrument's request: automation with MIDI learn, window size,
    // display updates with auto-import and the 'Kel!' requests are answered
    // here (the first three only for the current instrument); everything
    // else, display updates too, goes on to the music host as if this
    // plug-in had asked. Automation and its touches reach the host only from
    // the current instrument, as Kel's parameters from 32 on. What an
    // instrument asks while it renders (a database write, a window, a
    // dialog, the editor's events) is reported to `requests` without
    // allocating or waiting, and the request thread does it.
    VstIntPtr handleHostedPluginRequest(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                        void* ptr, float opt);
    // Marks the calling thread as rendering audio while it exists: the
    // audio callback and the MIDI events delivered with it.
    using AudioScope = ThreadMark<struct AudioScopeTag>;
    // Whether the calling thread renders this instance's audio: it is inside
    // the audio callback or MIDI delivery, or it is the thread that last
    // rendered a block since the instance was resumed.
    bool isAudioThread() const;

    // ---- Preset switching ------------------------------------------------------
    // Loads and checks a new instrument for synth: its library (found by the
    // plug-in scan or asked of the user when unknown), its unique ID and its
    // version. Null, with the synth's path cleared, on failure.
    // Quiet: asks, announces and changes nothing, and only logs a failure.
    PluginLoader* instantiateNewPlugin(const Kel::Synth* synth, bool quiet = false);
    // The preset a bank slot stands for: id itself, or, when that preset is
    // gone or a local one changed, the first (lowest id) available, enabled
    // preset of synthId with the slot's CRC; 0 when there is none.
    // Quiet: a preset found nowhere shows no message.
    Poco::UInt32 resolvePreset(Poco::UInt32 presetId, Poco::UInt32 crc, Poco::UInt32 synthId, bool quiet = false);
    // Announces a loaded preset: currentPresetChanged, then whether it is
    // free, for sale or bought.
    virtual void notifyPresetLoaded(const Kel::PresetData& preset);
    // A preset that now plays: the browse context's current preset and its
    // tags, notifyPresetLoaded, and for a new synth the host told that every
    // hosted parameter changed.
    void announcePreset(const Kel::PresetData& preset, bool newSynth);
    // The unique ID of the instrument that plays an image of fxId (some
    // instruments changed their ID between versions).
    static Poco::Int32 instrumentIdOf(Poco::Int32 fxId);

    // Carries out what the audio thread posted before this call, in order,
    // on the calling thread; returns once it is done. The request thread
    // calls it whenever it is woken; tests call it to wait.
    void deliverAudioRequests();

    // Suspends and deletes every ring-out instrument, handed-over ones too.
    void clearTransitions();

    // ---- Prepared bank slots (PreparedSlots.cpp) ---------------------------------
    // An instrument made ready for one bank slot by the request thread: its
    // preset resolved, read and restored, the instrument resumed.
    // A preset with its stored image, as it becomes current with its
    // instrument.
    struct SwitchedPreset {
        Kel::PresetData preset;
        std::string image;
    };
    struct PreparedInstrument : SwitchedPreset {
        unsigned slot = 0;
        PluginLoader* loader = nullptr;   // owned until it plays
        const Kel::Synth* synth = nullptr;
        Poco::UInt32 slotPresetId = 0;    // what the slot held when prepared
        Poco::UInt32 slotCrc = 0;
        // Filled by the audio thread's swap: its exchangeSerial, and what
        // played before (the instrument only to be compared: by the time
        // the swap is announced it may be freed, or back for another slot).
        Poco::UInt64 serial = 0;
        Poco::Int32 replacedId = 0;
        // The one replaced when the ring-out list had no room for it: the
        // request thread releases it.
        PluginLoader* replaced = nullptr;
        bool swappedIn = false;           // false: handed back unused
        PreparedInstrument* earlier = nullptr;   // an older swap of the same slot
    };
    // Program change to slot on the audio thread: swaps in the slot's
    // prepared instrument, or the one it loads and restores first when
    // none was ready (in a live host only while the turn of life calls is
    // free; otherwise it leaves the load to the slot loader and the swap to
    // a later block). An empty slot, or one whose instrument cannot be
    // made, leaves what plays.
    void selectSlotOnAudioThread(unsigned slot);
    // Whether the host plays its blocks live rather than renders them: what
    // it says of its process level (real-time: live; offline: rendering),
    // or, when it says neither, the pace of its blocks. Audio thread.
    bool hostPlaysLive();
    // The pace of the blocks the host hands processReplacing.
    BlockPace pace;
    // The program change on the audio thread that waits while the slot
    // loader makes its slot's instrument, by its choice and slot
    // (deferredOf); 0 for none. Set and taken by the audio thread; the
    // slot loader clears it for a slot whose instrument cannot be made.
    std::atomic<Poco::UInt64> deferredChange{0};
    static constexpr Poco::UInt64 deferredOf(Poco::UInt64 choice, unsigned slot)
    {
        return choice * programCount + slot;
    }
    static constexpr unsigned deferredSlotOf(Poco::UInt64 change)
    {
        return static_cast<unsigned>(change % programCount);
    }
    static constexpr Poco::UInt64 deferredChoiceOf(Poco::UInt64 change) { return change / programCount; }
    // Numbers a choice of what plays as it is made, later ones higher; none
    // is 0. Any thread; the audio thread too (it neither allocates nor
    // waits).
    Poco::UInt64 makeChoice() { return choiceSerial.fetch_add(1) + 1; }
    // Under exchangeLock, just before an exchange for choice: false when a
    // later choice plays already (the exchange is not made); otherwise
    // choice becomes the one that plays. An exchange for no choice (0) is
    // always made.
    bool choicePlays(Poco::UInt64 choice);
    // Prepares every filled bank slot that has no instrument ready, up to
    // the cache's limit in all. Request thread (tests call it to wait).
    void prepareBankSlots();
    // Tests: called on the preparing thread with each slot whose instrument
    // is ready, just before it is installed (where a test changes the bank).
    // Set before the request thread may prepare.
    std::function<void(unsigned slot)> beforeSlotInstalled;
    // Tests: called on the announcing thread with the slot of a swap before
    // its announcement looks whether its instrument plays and writes
    // anything (where a test swaps again). Set before any swap.
    std::function<void(unsigned slot)> beforeSwapAnnounced;
    // Releases the slot's prepared instrument (to the cache); all slots for
    // slot < 0. Not on the audio thread.
    void unprepareSlot(int slot);
    // A synced or imported preset may let a failing slot load: the request
    // thread tries the failing slots again. Any thread.
    void reconsiderFailedSlots();
    // Whether slot is known not to load.
    bool slotFails(unsigned slot) const { return slot < programCount && slotFailures[slot].load() != 0; }
    // Whether slot has an instrument ready.
    bool slotPrepared(unsigned slot) const { return slot < programCount && prepared[slot].load() != nullptr; }
    // How many program changes the audio thread found not ready, since the
    // last call.
    int takeUnpreparedChanges() { return unpreparedChanges.exchange(0); }
    // Puts the instruments the audio thread handed over (silent ring-out
    // instruments) into the cache; deletes them in a database-less instance.
    // Called off the audio thread: the editor's idle call, a preset switch,
    // cache clearing and effClose. One whose editor window stands goes from
    // its editor's home once the window has closed.
    void collectSilentInstruments();

    // Closes the handle of a library opened for a hosted instrument (the
    // library stays loaded) and clears it.
    static void freeLibraryHandle(Vantor::os::LibraryHandle& library);

    // Makes loader the current hosted instrument (under audioLock), deleting
    // the one it replaces after suspending it; null just removes the current
    // one.
    void replaceCurrent(PluginLoader* loader);
    // Makes loader current (under audioLock and exchangeLock) and returns the
    // one it replaced once no audio block or parameter call uses that any
    // more. With ringing given, the replaced one joins the ring-out list in
    // the same step when there is room (*ringing says whether); with synth
    // given, it becomes currentSynth in that step; with preset given, it is
    // exchanged with currentPreset and currentPresetImage in that step too
    // (preset receives the old ones), and serial receives the exchange's
    // exchangeSerial; a program of 0 or more becomes the program number in
    // that step. With choice given, nothing is exchanged when a later
    // choice plays already (choicePlays): null is returned and serial
    // receives 0. Never call it while this thread reads the playing
    // instrument (inside a hosted instrument's callback during
    // processReplacing or a parameter call).
    PluginLoader* exchangeCurrent(PluginLoader* loader, bool* ringing = nullptr, const Kel::Synth* synth = nullptr,
                                  SwitchedPreset* preset = nullptr, Poco::UInt64* serial = nullptr,
                                  VstInt32 program = -1, Poco::UInt64 choice = 0);

    // Holds in hostedAssets the assets of synthId with the chunks of those
    // presetId uses (read from their files), for the instrument's requests
    // from its audio block. A thread that may block; not the audio thread.
    void loadHostedAssets(Poco::UInt32 synthId, Poco::UInt32 presetId);

    // The preset id held by bank slot 0..127; 0 for an empty slot or any
    // other index.
    Poco::UInt32 bankSlotPresetId(VstInt32 slot) const;
    // Word 0 (preset id), 1 (synth id) or 2 (CRC) of a bank slot, under
    // bankLock (the audio thread reads them too); a caller that reads
    // several words of one slot off the audio thread holds switchLock.
    Poco::UInt32 bankSlotWord(unsigned slot, int word) const;
    void setBankSlotWord(unsigned slot, int word, Poco::UInt32 value);
    // The same word read by a caller that holds bankLock.
    Poco::UInt32 heldBankWord(unsigned slot, int word) const;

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
    // A slider of the editor moved user control index: the mapped hosted
    // parameter follows, the host records the movement as automation and
    // the control's assigned MIDI controller goes to the host.
    void onUserControlChangeRequested(const void* sender, const PresetBrowserEvents::UserControlValue& change);
    // Empties the cache (after collecting the silent ring-out instruments).
    void onPluginCacheClearRequested(const void* sender, const Poco::UInt64& unused);

    // The query takes the ordering (stored as the default) and runs from
    // its first page.
    void onSearchOrderingRequested(const void* sender, const Kel::SearchOrderingCriteria& ordering);
    // A new record of the current preset replaces currentPreset and
    // announces it free, bought or for sale; other presets are ignored.
    void onPresetDataUpdated(const void* sender, const Kel::PresetData& preset);
    // Every bank slot holding the old id takes the new one.
    void onPresetIdChanged(const void* sender, const KelEventHub::PresetIdChange& change);
    // Status lines on the editor's help line ("* ..."), fired on the thread
    // of the hub event.
    void onPresetAdded(const void* sender, const Kel::PresetData& preset);
    void onPresetUploading(const void* sender, const Poco::UInt32& presetId);
    void onPresetDownloading(const void* sender, const Poco::UInt32& presetId);
    void onAssetDownloading(const void* sender, const Kel::AssetInformation& asset);

    // Preset switching: a preset chosen in the editor (sender set) or through
    // the bank (no sender), bank slots, stepping through the results.
    void onPresetSelectRequested(const void* sender, const unsigned int& presetId);
    void onBankSlotSelectRequested(const void* sender, const unsigned int& slot);
    void onBankSlotAssignRequested(const void* sender, const PresetBrowserEvents::SlotAssignment& assignment);
    void onPreviousPresetRequested(const void* sender, const Poco::UInt64& unused);
    void onNextPresetRequested(const void* sender, const Poco::UInt64& unused);
    void onPresetPriceChangeRequested(const void* sender, const unsigned int& price);
    void onPresetBought(const void* sender, const Poco::UInt32& presetId);
    // Arms MIDI learn: the next controller that is not one of the plug-in's
    // own moves user control index.
    void onMidiLearnRequested(const void* sender, const int& userControl);


    // ---- Preset import (PresetImport.cpp); GUI thread ---------------------------

    // Imports the current program of the playing instrument, then its
    // comment (logged) and, when it has assets, its assets. While an import
    // of all programs runs, a click ends that run instead (see below).
    void onImportPresetRequested(const void* sender, const Poco::UInt64& unused);
    // Starts an import of all programs of the playing instrument on the
    // instance's import thread and returns at once; while one runs, ends it
    // after the program it is on instead (so does the plain import button).
    // The run sets each program in turn, waits programSettlePause, then
    // imports it as the import button does, asking its questions from that
    // thread; the help line shows "program i of n". A switch of the playing
    // instrument (a program change) ends it, and so does effClose.
    void onImportAllPresetsRequested(const void* sender, const Poco::UInt64& unused);
    // Whether an import of all programs runs. Any thread.
    bool importRunGoing() const { return importRunActive.load(); }
    // Waits until the run of an import of all programs, if any, has ended by
    // itself, and its thread is gone. Tests call it to wait.
    void joinImportRun();
    // The one end of every import (on the GUI thread, or the import thread
    // of an import of all programs): duplicates are refused, asked about or
    // matched silently; otherwise the image becomes a new local preset with
    // its file, tagged with its synth, "My local presets" and "Recently
    // imported". A preset whose file cannot be written is not kept. The
    // out id (when given) receives the preset's id, else 0.
    void onImportFxpRequested(const void* sender, const PresetBrowserEvents::FxpImport& import);
    // A dropped preset file: a program is imported for the synth it belongs
    // to, a bank of the playing synth is loaded into its instrument.
    void onImportFileRequested(const void* sender, const char* const& path);
    // A dropped plug-in library: its synth learns the path and is enabled; an
    // unknown one becomes a synth whose current program is imported.
    void onPluginFileDropped(const void* sender, const char* const& path);
    // Switching auto-import on clears the "Recently imported" tag.
    void onAutoImportToggled(const void* sender, const bool& on);
    void onPluginLocateRequested(const void* sender, const Kel::Synth* const& synth);
    void onPluginsFolderLocateRequested(const void* sender, std::string& folder);
    // Writes the serialised image as the file of preset id; false on failure.
    bool storeFxpPreset(Poco::UInt32 presetId, const FxpInterface& image);
    // A file (style 0) or folder (style 2) chooser over the open editor; the
    // choice is copied into out (at most outSize - 1 characters). False
    // without an open editor or when nothing was chosen.
    struct FileSelectorFilter {
        std::string description;   // up to 127 characters
        std::string extension;     // without dot, up to 7 characters; empty: any
    };
    bool runFileSelector(int style, const std::string& title, const char* initialFolder, char* out,
                         std::size_t outSize, const FileSelectorFilter& filter);
    static constexpr int chooseFile = 0;
    static constexpr int chooseFolder = 2;
    // What an import of all programs waits after each program change.
    Poco::Int64 programSettlePauseMilliseconds = 2000;
    // Tests: called on the import thread with each program of an import of
    // all programs at the end of its settle pause, before its state is read
    // (where a test switches presets or holds the run).
    std::function<void(VstInt32 program)> whileProgramSettles;
    // The import thread's run: programs 0..programs-1 of the instrument of
    // exchange serial, while that serial stands and nothing ends the run.
    void importAllPrograms(Poco::UInt64 serial, VstInt32 programs);
    // Ends the run of an import of all programs at once, its settle pause
    // and question too, and joins its thread: nothing is stored after it
    // returns. effClose and destruction; holding no lock.
    void stopImportRun();
    // What an import takes of the playing instrument (PresetImport.cpp).
    struct ImportedProgram;
    // Under audioLock: the current instrument, with its synth and the
    // exchange serial when asked, read in one step under exchangeLock; null
    // when serial is given and another exchange came since. The instrument
    // stays alive while this thread holds audioLock.
    PluginLoader* playingWhileSerialStands(const Poco::UInt64* serial, const Kel::Synth** synth = nullptr,
                                           Poco::UInt64* serialNow = nullptr);
    // The playing instrument's program (state, name, comment, asset
    // descriptions) read in one step under audioLock, while the exchange
    // serial *serial still stands (any serial for null). False when another
    // exchange came, there is no instrument or it gives no state.
    bool readPlayingProgram(const Poco::UInt64* serial, ImportedProgram& program);
    // Calls call with the current instrument under audioLock while the
    // exchange serial stays serial; false, without the call, when it no
    // longer is or there is no instrument.
    bool callWhileCurrent(Poco::UInt64 serial, const std::function<void(PluginLoader& instrument)>& call);
    // Imports the playing instrument's program and its assets: everything
    // is read of the instrument before the import may ask the user, and
    // nothing after. False when the serial *serial no longer stands.
    bool importPlayingProgram(const Poco::UInt64* serial);

    // Opens the playing instrument's own editor window, or closes it when open,
    // while the preset playing is presetId, the one the user asked about
    // (0: whatever plays).
    void onPluginEditorToggleRequested(const void* sender, const unsigned int& presetId);
    // Called after the editor opened: pushes everything the editor shows
    // through events (results, tags, bank, current preset, online state,
    // credits, bandwidth limit, output level, the welcome text while no synth
    // is enabled). GUI thread.
    void onEditorOpened();

    // ---- Members, in the order they are built ------------------------------------
    PresetBrowserEvents events;
    std::recursive_mutex transitionLock;
    std::recursive_mutex audioLock;
    std::atomic<bool> autoImport{false};
    Poco::Int64 lastStateChange = 0;   // microseconds of clock; gates effSetProgram
    unsigned char programChunk[programChunkSize];   // the program form of the state
    // The bank form of the state; from programSlotOffset on, the 128 program
    // slots (preset id, synth id, CRC, 32 user-control values; little-endian)
    // that are the plug-in's program bank.
    unsigned char bankChunk[bankChunkSize];
    ChunkBuffer chunkOut;              // the state handed to the host by effGetChunk
    KelDBContext* context = nullptr;
    // The current instrument: an atomic pointer that reads like a plain one.
    // It changes under exchangeLock (and, off the audio thread, audioLock);
    // whoever calls into it holds audioLock, and an instrument that left it
    // is only released under audioLock, so it stays alive for them.
    class CurrentInstrument {
    public:
        CurrentInstrument& operator=(PluginLoader* loader)
        {
            value.store(loader);
            return *this;
        }
        operator PluginLoader*() const { return value.load(); }
        PluginLoader* operator->() const { return value.load(); }

    private:
        std::atomic<PluginLoader*> value{nullptr};
    };
    CurrentInstrument current;
    // Read by the hosted instrument's callback on the audio thread.
    std::atomic<bool> ignoreHostedAutomation{false};
    // Previous hosted instruments still ringing out, oldest first.
    TransitionList transitions;
    Poco::Int32 transitionLimit = 0;
    // The synth of current, changed with it in the same step under
    // exchangeLock; read by the audio thread's callbacks.
    std::atomic<const Kel::Synth*> currentSynth{nullptr};
    std::string currentPresetImage;
    // Written by preset switches and by database updates from task threads;
    // read elsewhere through currentPresetCopy, which gives the preset of an
    // audio thread's swap not announced yet instead. currentPresetLock guards it.
    Kel::PresetData currentPreset;
    mutable std::mutex currentPresetLock;
    std::atomic<Poco::Int32> midiLearnTarget{-1};
    // Set from the audio thread (host automation, MIDI) and read elsewhere.
    std::atomic<float> userControls[userControlCount] = {};
    // This instance's output level (0..1) and the gain it gives. An instance
    // starts at the level last set in any window (kel.outputLevel), or at the
    // one its restored state saved; from then on only its own level control
    // and restored states move it.
    std::atomic<float> outputLevel{0.5f};
    std::atomic<float> gain{1.0f};
    // Sets both; the gain law lives here alone.
    void playAtLevel(float level);
    // Zeroed inputs for channels the host does not supply, and the output
    // for channels it does not read; scratchFrames floats each.
    float* scratchIn = nullptr;
    float* scratchOut = nullptr;
    VstInt32 scratchFrames = 0;
    float* inputPointers[channelTableSize] = {};
    float* outputPointers[channelTableSize] = {};
    PluginCache* cache = nullptr;
    std::atomic<Poco::UInt32> lastBlockTime{0};
    std::atomic<Poco::Int32> lastBlockFrames{0};
    // current as the audio thread and the parameter calls see it.
    std::atomic<PluginLoader*> playing{nullptr};
    std::atomic<int> playingReaders{0};
    // The instrument processReplacing renders right now, null between blocks.
    std::atomic<PluginLoader*> audioUsing{nullptr};
    // Whether the audio thread marks audioUsing with a plain store, the one
    // who replaces current issuing a process-wide fence (else an exchange).
    const bool fencedAudioMark = Vantor::os::processFenceAvailable();
    std::recursive_mutex switchLock;
    // Held by every switch, the audio thread's too, while it exchanges the
    // current instrument for the next and moves the old one to the ring-out
    // list: pointer moves only, so the audio thread may wait for it.
    mutable std::mutex exchangeLock;
    // Advanced by every exchange of current, under exchangeLock; read
    // anywhere.
    std::atomic<Poco::UInt64> exchangeSerial{0};
    // The number of the last choice made (makeChoice); read anywhere.
    std::atomic<Poco::UInt64> choiceSerial{0};
    // The choice whose exchange made what plays; under exchangeLock.
    Poco::UInt64 playingChoice = 0;
    // The preset of the audio thread's swap that plays and is not announced
    // yet, null once it is current (or another exchange came): written under
    // exchangeLock, read under currentPresetLock and exchangeLock. What it
    // points to stays alive while currentPresetLock is held: its owner takes
    // that lock (takeSwappedPreset) before it frees it.
    const SwitchedPreset* unannouncedPreset = nullptr;
    // Guards the bank's words in bankChunk: held only to copy them, and to
    // check a slot's words and install its prepared instrument in one step.
    mutable std::mutex bankLock;
    AudioRequests requests;
    // What the audio thread books for the instrument it renders as current,
    // delivered with the next block.
    EventQueue pendingEvents;
    // The instrument they were booked for: should another thread replace it
    // before the block is rendered, they follow it into the ring-out list.
    PluginLoader* pendingOwner = nullptr;
    // One instrument ready per bank slot; the audio thread takes it out.
    std::atomic<PreparedInstrument*> prepared[programCount] = {};
    // Swaps the audio thread made whose announcements are still due, by slot.
    std::atomic<PreparedInstrument*> swapped[programCount] = {};
    std::atomic<int> unpreparedChanges{0};
    // Per bank slot: 0, or why its instrument cannot be made with the told
    // and asked bits; read by the audio thread.
    std::atomic<int> slotFailures[programCount] = {};
    // A preset was synced or imported since the failing slots were tried.
    std::atomic<bool> failuresStale{false};
    // The database's change stamp when the failing slots were last looked at.
    std::atomic<Poco::UInt64> failureStamp{0};
    // The assets of the synth that plays, as the audio thread answers them;
    // replaced when another synth's instrument is switched to, freed with
    // the instance. Its own lock is taken last, around file reads only.
    HostedAssets hostedAssets;
    // The thread that rendered the last block; none while suspended.
    std::atomic<std::thread::id> audioThread{};

private:
    // A user control's whole name when the settings name it after the
    // hosted parameter it moves and an instrument plays; false otherwise.
    bool userControlFullName(VstInt32 index, std::string& name);
    // The halves of getChunk and setChunk (program slot of the current
    // preset; the browse context's search).
    void saveProgramSlot(unsigned char* slot, const PluginLoader* instrument, const Kel::Synth* synth,
                         const Kel::PresetData& preset);
    void restoreProgramSlot(const PresetBrowserStateChunk::ProgramSlot& slot);
    void saveSearchContext(unsigned char* search);
    void restoreSearchContext(const PresetBrowserStateChunk::SavedSearchContext& search);
    // Restores the current hosted instrument's state from an image; an image
    // that does not parse is ignored.
    void restoreHostedImage(const unsigned char* image, std::size_t length);
    // Fires helpTextChanged with a status line.
    void showStatus(const std::string& line);
    // The line of an upload or download: finished for id 0, else moving
    // followed by the preset's and its synth's names, cut to bufferSize.
    void showTransferStatus(Poco::UInt32 presetId, const char* finished, const char* moving, std::size_t bufferSize);

    void subscribe();
    void unsubscribe();
    // Adds (on) or removes the instance's 37 delegates, in construction order.
    void wire(bool on);
    // Reads playing for the lifetime of the guard.
    class PlayingGuard {
    public:
        explicit PlayingGuard(PresetBrowserVsti& kel) : kel(kel)
        {
            kel.playingReaders.fetch_add(1);
            loader = kel.playing.load();
        }
        ~PlayingGuard() { kel.playingReaders.fetch_sub(1); }
        PlayingGuard(const PlayingGuard&) = delete;
        PlayingGuard& operator=(const PlayingGuard&) = delete;

        PresetBrowserVsti& kel;
        PluginLoader* loader = nullptr;
    };
    // Milliseconds of a steady clock, wrapping at 32 bits.
    static Poco::UInt32 milliseconds();
    void allocateScratch(VstInt32 frames);
    // Sets audioUsing to the instrument the audio thread is about to render,
    // ordered before its next look at playing. Audio thread.
    void markAudioUsing(PluginLoader* loader);
    // Moves the booked events to owner's ring-out entry (dropped when it has
    // none) and empties them. Audio thread.
    void handPendingTo(PluginLoader* owner);
    // Waits until no parameter call or event booking reads the playing
    // instrument through a PlayingGuard.
    void waitForPlayingReaders();
    // Puts loader into the cache (toCache and a cache exists) or suspends and
    // deletes it, after its editor window closed; outside every lock but the
    // cache's own. One whose editor is in its home's hands goes from there,
    // once the window has closed. loader is not current.
    void release(PluginLoader* loader, bool toCache);
    // Waits until the releases left to the editors' homes are done
    // (closing); at a home, runs them there (closing is fine inside a host's
    // call, and one on the stack there goes at its call's end). The one
    // wait for a host's loop from another thread: a host closing Kel off its
    // loop's thread while the loop still comes round. Those left to a loop
    // that stopped coming round, and those whose editor call is on the
    // waiting stack, are let go (PluginLoader::leaveToHome).
    void waitForReleasesLeftToWindows();
    std::atomic<int> releasesDue{0};
    // The loaders whose release waits at their editor's home for the window
    // to go (afterEditorClosed asked, its work not run yet).
    std::mutex releasesLock;
    std::vector<PluginLoader*> releasesAtHomes;
    // Lets go of the releases left to homes whose loader is which, saying
    // why in the log.
    void letGoOfReleases(const std::function<bool(PluginLoader&)>& which, const char* why);
    // Set as the host closes the instance: editors close without the
    // hide's delay.
    std::atomic<bool> closing{false};
    // Renders the ring-out list into outputs, except renderedAsCurrent;
    // under transitionLock.
    void renderRingOut(float** inputs, float** outputs, VstInt32 frames, float level, PluginLoader* renderedAsCurrent);
    // The general case of the dispatcher: the call goes to the current
    // hosted instrument under audioLock; 0 without one.
    VstIntPtr passToCurrent(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    void writeProgramName(char* text, const std::string& name) const;
    // Parts of handleHostedPluginRequest (HostCallback.cpp).
    VstIntPtr passToHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    void onHostedAutomation(bool fromCurrent, VstInt32 parameter, float value);
    void onHostedSizeWindow(VstInt32 width, VstInt32 height);
    void onHostedDisplayUpdate();
    VstIntPtr answerKelRequest(VstIntPtr code, void* ptr);
    VstIntPtr enumerateAssets(const Kel::Synth& synth, void* ptr);
    VstIntPtr describeAsset(const Kel::Synth& synth, void* ptr);
    VstIntPtr readAssetChunk(const Kel::Synth& synth, void* ptr);
    // A request on the audio thread, answered from hostedAssets; what is not
    // in memory is answered as missing and wanted for the request thread.
    VstIntPtr answerFromMemory(Poco::UInt32 synthId, VstIntPtr code, void* ptr);
    // The chunk from its file or, while online, downloaded once more and
    // read: 0 when it is in chunk, 2 when it is missing while offline, else 1.
    VstIntPtr fetchAssetChunk(Kel::AssetInformation& asset, AssetChunk& chunk, std::size_t capacity);
    // The request thread's part: reads, downloads or refreshes what the audio
    // thread's requests wanted and keeps it in hostedAssets; one box for the
    // chunks missing while offline.
    void fetchWantedAssets();
    // The box of an asset chunk missing while offline; on the request thread
    // it goes to the GUI thread's queue.
    void showMissingAssetBox();

    // Books the events from index from on for loader, the instrument playing
    // (null for none), up to and including the first program change, whose
    // slot goes into programChange (-1 when none came). Returns the index of
    // the first event not taken.
    VstInt32 takeEvents(PluginLoader* loader, const VstEvents* events, VstInt32 from, int& programChange);
    // Books a whole block, carrying out its program changes in order.
    void routeEvents(const VstEvents* events);
    // Whether the block holds a choice of what plays: a program change or
    // a preset controller. Audio thread; allocates nothing.
    bool carriesChoice(const VstEvents* events) const;
    void processNoteOn(PluginLoader* loader, int note);
    // Whether loader held the note (and so gets the event).
    bool processNoteOff(PluginLoader* loader, int note, const VstMidiEvent& event);
    void processMidiControlChange(PluginLoader* loader, int controller, int value, const VstMidiEvent& event);
    // The request thread: waits for the audio thread's requests and delivers
    // them until stopRequestThread; and the slot loader, which makes the
    // instrument of deferredChange when woken (slotLoaderWake). Both start
    // and stop together.
    void startRequestThread();
    void stopRequestThread();
    // The slot loader's work: makes deferredChange's instrument, first in
    // line for the turn of life calls, and installs it as the slot's
    // prepared one; a slot whose instrument cannot be made stops waiting,
    // the request thread telling the user once. Nothing for a change a
    // later choice replaced.
    void loadDeferredSlot();
    // The first block after deferredChange's instrument is ready swaps it
    // in, unless a later choice was made since: then the change is dropped
    // and the instrument stays ready for its slot. Audio thread; allocates
    // nothing and waits for nothing.
    void takeDeferredSlot();
    // Sets an instrument nobody plays yet to this instance's sample rate and
    // block size and restores image into it, in one turn of life calls.
    // Throws what the instrument throws.
    void setUpAndRestore(PluginLoader& loader, const FxpInterface& image);
    // A switch's exchange off the audio thread: next, loaded and restored,
    // becomes current with synth and preset in one step (preset receives
    // the old preset), and the one it replaced rings out when it still
    // sounds and there is room, else goes to the cache; a program of 0 or
    // more becomes the program number with it. The exchange's serial; 0
    // when a choice later than choice plays already, next then going to
    // the cache.
    Poco::UInt64 switchInstrument(PluginLoader* next, const Kel::Synth* synth, SwitchedPreset& preset,
                                  VstInt32 program, Poco::UInt64 choice);
    // Waits until no audio block or parameter call uses old any more.
    void waitUntilUnused(PluginLoader* old);
    // The audio thread's swap for choice, under exchangeLock: ready becomes
    // current, the current one rings out with the events booked for it
    // (or, with no room, stops and goes to the request thread with ready).
    // When a later choice plays already, ready goes back to the request
    // thread unused instead.
    void swapPrepared(PreparedInstrument* ready, Poco::UInt64 choice);
    // The announcements of the audio thread's swaps (request thread).
    void completeSwaps();
    // Puts ready on its slot's list of swaps the request thread announces
    // or releases. Audio thread; allocates nothing.
    void pushSwapped(PreparedInstrument* ready);
    // The announcements of one swap, made only while its instrument plays:
    // the current preset and its image, the slot's resolved preset, the
    // synth's assets, the events and the host's notices.
    void announceSwap(PreparedInstrument& done);
    // Makes done's preset and image the current ones if done is still the
    // last exchange of current, in one step with that check, and gives its
    // instrument's unique ID; false otherwise. Either way done is no longer
    // read as the preset that plays once it returns, and may be freed.
    bool takeSwappedPreset(PreparedInstrument& done, Poco::Int32& uniqueId);
    // Frees the swaps not announced (closing).
    void discardSwaps();
    // Marks the thread as one that asks nobody (the request thread, or the
    // audio thread switching) while it lives.
    struct RequestDepthScope {
        RequestDepthScope() { ++requestDepth; }
        ~RequestDepthScope() { --requestDepth; }
    };
    // Marks the thread as opening an instrument of synth and giving it its
    // state while it lives: the instrument's asset requests on this thread
    // are answered for synth, not for currentSynth.
    class LoadingScope {
    public:
        explicit LoadingScope(const Kel::Synth* synth) : outer(loadingSynth) { loadingSynth = synth; }
        ~LoadingScope() { loadingSynth = outer; }
        LoadingScope(const LoadingScope&) = delete;
        LoadingScope& operator=(const LoadingScope&) = delete;

    private:
        const Kel::Synth* outer;
    };
    // Loads, restores and resumes an instrument for slot; null when the slot
    // is empty or anything fails (logged, nobody asked, the failure
    // remembered for the slot's words).
    PreparedInstrument* prepareSlot(unsigned slot);
    // Why a slot's instrument cannot be made; the low bits of slotFailures.
    enum class SlotFailure : int { presetGone = 1, fileMissing, fileUnreadable, instrumentFailed };
    static constexpr int failureReason = 7;
    static constexpr int failureTold = 8;    // the user was told
    static constexpr int failureAsked = 16;  // a program change asked since
    // Remembers failure for slot if it still holds presetId and crc.
    void rememberSlotFailure(unsigned slot, Poco::UInt32 presetId, Poco::UInt32 crc, SlotFailure failure);
    // Forgets slot's failure; under bankLock, as its words change.
    void forgetSlotFailure(unsigned slot);
    bool anySlotFails() const;
    // Whether the failing slots are worth trying again: a preset was synced
    // or imported, or the database changed, since they were last tried.
    // Request thread.
    bool failedSlotsMayLoad();
    // A program change to a failing slot: posts slotFailed unless one is
    // pending for it. Audio thread; neither allocates nor waits.
    void askAboutFailedSlot(unsigned slot);
    // The first time after the failure was remembered: a log line, the help
    // line, and a box for a preset gone. Request thread.
    void tellSlotFailure(unsigned slot);
    // The prepared instruments as they stand.
    int preparedCount() const;
    // Installs ready as its slot's prepared instrument if the slot still
    // holds the preset it was prepared for and has none ready; false
    // otherwise (ready stays the caller's).
    bool installPrepared(PreparedInstrument* ready);
    // Shows an error box (OK, warning icon, "Error"); on the request thread
    // the box goes to the window thread and a log line is written.
    void reportError(const std::string& text);
    // Runs work under audioLock, then after (when given) without it. The
    // work decides which editors are to open or close (askForEditor) and
    // calls none: their homes do, holding no lock of Kel's. Work reads
    // current again under the lock. A thread that may not wait
    // (PluginLoader::mayWaitForOthers, the audio thread) tries the lock, and
    // when it is taken leaves both to Kel's editors' thread
    // (withEditorsLater) and returns at once: work and after capture what
    // they need by value. So does every thread for work that may as well
    // be done later (deferrable): the lock may be held around a call into
    // an instrument's editor (its pump idles it under the lock).
    void withEditorsLocked(std::function<void()> work, std::function<void()> after = nullptr,
                           bool deferrable = false);
    // Posts work to Kel's editors' thread, delayMs from now, to run under
    // audioLock there, then after without it; a turn whose lock is taken is
    // tried again at the thread's next turn. Nobody waits for it.
    void withEditorsLater(std::function<void()> work, unsigned delayMs, std::function<void()> after = nullptr);
    // Runs work if audioLock can be had without waiting (or is this
    // thread's already); whether it ran.
    bool tryEditorWork(const std::function<void()>& work);
    // The user's editor window belongs to Kel, not to the instrument that
    // shows it: a switch or program change closes the window of the
    // instrument it replaces and keeps that it was open and where it stood,
    // and the hand-over of the exchange that stands once the changes settle
    // opens the playing instrument's there. Changes that come before the
    // first is handed over thus count as one. Under audioLock:
    //   hostedEditorToReopen a window was closed for a hand-over still due
    //                        (also read without the lock, as a hint);
    //   hostedEditorSettled  the exchangeSerial of the last hand-over done,
    //                        or handOverDue while a switch closes windows
    //                        before its exchange;
    //   hostedEditorReopens  whether that hand-over reopened a window.
    // Under hostedEditorPlaceLock, taken last of all (editors' homes take it
    // as they hide a window or open one):
    //   hostedEditorPlace    where the user's editor stood when it last
    //                        hid, by Kel or by the user.
    // editorsShowing counts this instance's editors that hold the screen
    // (PluginLoader::showingCount): shown, or on their way to it.
    //
    // Before a switch's exchange: the windows of the current instrument and
    // of those ringing out close, kept for the hand-over that follows.
    // Caller holds no lock but switchLock.
    void closeEditorsBeforeSwitch();
    // The hand-over of exchange serial once it is announced: the windows of
    // the instruments ringing out close, and if serial still stands the
    // playing instrument's editor opens where the last window closed, when
    // one was open and reopen (false for a switch to another synth), or
    // when the settings open every editor. A later exchange has its own.
    // Any thread but the audio thread, holding no lock.
    void handEditorOver(Poco::UInt64 serial, bool reopen);
    // Asks loader's window closed as one that is leaving or has left
    // current, kept for the hand-over due; one that escaped the last
    // hand-over (it left the ring-out list or was replaced while that one
    // looked) is handed over here, as that one would have. Under audioLock
    // (withEditorsLocked); loader stays alive meanwhile.
    void closeLeavingEditor(PluginLoader* loader);
    // closeLeavingEditor for every instrument ringing out or handed over.
    void closeRingingEditors();
    // At closed's home: keeps where closed's window stood (its windowRect,
    // read as it hid) as the place of the user's editor; every close of it
    // does, Kel's and the user's own.
    void keepHostedEditorPlace(const PluginLoader& closed);
    // At asking's home, before its editor opens and as it does: whether
    // it is to be on the screen now (it plays, and the host is not closing
    // Kel); then where the user's editor last stood is where it opens.
    bool mayOpenHostedEditor(PluginLoader& asking);
    static constexpr Poco::UInt64 handOverDue = ~static_cast<Poco::UInt64>(0);
    std::mutex hostedEditorPlaceLock;
    double hostedEditorPlace[4] = {};
    bool hostedEditorPlaceKnown = false;
    std::atomic<int> editorsShowing{0};
    std::atomic<bool> hostedEditorToReopen{false};
    Poco::UInt64 hostedEditorSettled = 0;
    bool hostedEditorReopens = false;
    // The switch itself, after the bank check: preset id becomes current,
    // and with it the program number when a bank slot (program) plays it.
    // False when it failed, which changed nothing, or when a program change
    // on the audio thread replaced it before it was announced (that one is
    // announced instead) or before its exchange (a later choice plays). It
    // is a choice once its preset's image is read: a change still waiting
    // for its instrument then no longer comes. With ready (the instrument
    // the request thread made for the slot, restored with presetId's image,
    // which the switch then owns) nothing is loaded or restored: the switch
    // takes no turn of life calls, which another instrument's load or
    // editor may hold.
    bool switchTo(Poco::UInt32 presetId, VstInt32 program = -1,
                  std::unique_ptr<PreparedInstrument> ready = nullptr);
    // Moves the current preset one result forward (1) or back (-1) in the
    // whole result list, turning the page as needed; nothing when the current
    // preset is not among the results or has no neighbour that way.
    void stepPreset(int direction);
    // Under the context's lock: the preset beside presetId in the query's
    // whole result list (0 for none), with the query's offset moved to its
    // page (pageMoved: it moved).
    Poco::UInt32 neighbourInResults(Poco::UInt32 presetId, int direction, bool& pageMoved);

    Clock clock;
    bool subscribed = false;
    bool suspended = true;
    // 64 channels of ringOutPiece floats for the ring-out instruments.
    std::unique_ptr<float[]> ringOutArea;
    float* ringOutPointers[channelTableSize] = {};
    std::thread requestThread;
    std::atomic<bool> requestThreadStopping{false};
    std::thread slotLoader;
    AudioWakeup slotLoaderWake;
    // Serialises the deliverers of requests (the request thread and tests).
    std::mutex requestLock;
    // Above 0 while this thread carries out the audio thread's requests.
    static thread_local int requestDepth;
    // The synth of the instrument this thread opens and restores (LoadingScope).
    static thread_local const Kel::Synth* loadingSynth;

    // Live instances; changed only on the host's GUI thread.
    static Poco::Int32 instanceCount;

    // The import of all programs: one run at a time on importThread, started,
    // ended and joined by the GUI thread (or the thread that closes the
    // instance), which never waits for it but to join a run that is over or
    // told to end at once. importRunLock guards importRunEnd and the settle
    // pause's wait on importRunWake; it is held alone, only for those, never
    // across a call into an instrument, the database or a box.
    enum class ImportRunEnd { none, afterProgram, now };
    std::thread importThread;
    std::mutex importRunLock;
    std::condition_variable importRunWake;
    ImportRunEnd importRunEnd = ImportRunEnd::none;
    // From the start of a run until its thread's last step.
    std::atomic<bool> importRunActive{false};
};
