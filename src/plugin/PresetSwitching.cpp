// Preset switching: the stored image of a preset is read, the instrument it
// belongs to is taken from the cache or loaded, the image is restored into it
// and it becomes the current instrument, while the previous one rings out or
// goes to the cache. Also the bank slots, stepping through the results and
// the announcements of a loaded preset.
//
// A switch runs on the thread that asked for it: the GUI thread for the
// editor, the request thread for the preset controllers (a program change on
// the audio thread goes through PreparedSlots.cpp). switchLock keeps two such
// switches from interleaving. The new instrument is loaded and restored while
// the old one still plays, and nothing else changes until then: a switch that
// fails leaves the plug-in as it was. A switch to a bank slot takes the
// instrument made ready for the slot (PreparedSlots.cpp) when there is one,
// and loads and restores nothing. Then the two are exchanged in one step
// under exchangeLock, which the audio thread's own switches take too, and
// only what plays is announced.
//
// An event delegate holds its own mutex while its handler runs, so a handler
// that fires another request event waits for that event's delegate. Were
// presetSelectRequested and bankSlotSelectRequested to fire each other on two
// threads at once, each would wait for the other's delegate for ever. So the
// switch never fires presetSelectRequested itself: the bank and the result
// steps call the switch directly, and the bank's display hears of a slot
// through bankSlotSelectRequested without sender, fired while no switch lock
// is held.
#include "plugin/PresetBrowserVsti.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "plugin/FxpInterface.h"
#include "plugin/PresetBrowserStateChunk.h"
#include "platform/gui/GuiQueue.h"
#include "platform/os/DialogService.h"
#include "platform/os/window/WindowThread.h"
#include "sync/KelPresetStorage.h"

#include <Poco/Format.h>
#include <Poco/Logger.h>

#include <algorithm>
#include <memory>

namespace {

Poco::Logger& log()
{
    return Poco::Logger::get("Kel");
}

// The Cockos host extension: a vendor-specific request with this index tells
// the host that parameters were removed (negative count) or inserted.
constexpr VstInt32 cockosIndex = static_cast<VstInt32>(0xDEADBEEFu);

// A program slot of the bank: preset id, synth id, CRC, then 32 user-control
// values, little-endian 32-bit words.
enum SlotWord { slotPresetId = 0, slotSynthId = 1, slotCrc = 2 };

std::string nameOf(const Kel::Synth* synth)
{
    return synth ? synth->name : std::string();
}

} // namespace

Poco::Int32 PresetBrowserVsti::instrumentIdOf(Poco::Int32 fxId)
{
    static const struct {
        Poco::Int32 image;
        Poco::Int32 instrument;
    } aliases[] = {
        {fourCharCode("83Gz"), fourCharCode("g7U0")}, {fourCharCode("H4M9"), fourCharCode("g7U0")},
        {fourCharCode("Clm5"), fourCharCode("Clm8")}, {fourCharCode("LINL"), fourCharCode("LINP")},
        {fourCharCode("adop"), fourCharCode("a128")},
    };
    for (const auto& alias : aliases)
        if (alias.image == fxId)
            return alias.instrument;
    return fxId;
}

void PresetBrowserVsti::reportError(const std::string& text)
{
    if (requestDepth > 0) {
        // Nobody waits for an answer on the request thread: the window
        // thread shows the box, whether the host idles Kel or not. It needs
        // nothing of this instance, which may close first.
        log().warning(text);
        Vantor::os::WindowThread::instance().post([text] {
            Vantor::os::messageBox(text, "Error", Vantor::os::DialogButtons::Ok, Vantor::os::DialogIcon::Warning);
        });
        return;
    }
    Vantor::os::messageBox(text, "Error", Vantor::os::DialogButtons::Ok, Vantor::os::DialogIcon::Warning);
}

void PresetBrowserVsti::withEditorsLocked(std::function<void()> work, std::function<void()> after, bool deferrable)
{
    // The work only decides what is to open or close: no editor is called
    // under audioLock (their homes do that holding nothing), so whoever may
    // wait for the lock takes it. The audio thread and a thread inside a
    // call into an instrument try it, and leave the work to Kel's editors'
    // thread when it is taken.
    std::unique_lock<std::recursive_mutex> guard(audioLock, std::defer_lock);
    if (!deferrable && PluginLoader::mayWaitForOthers() && !AudioScope::active())
        guard.lock();
    if (!guard.owns_lock() && !guard.try_lock()) {
        withEditorsLater(std::move(work), 0, std::move(after));
        return;
    }
    work();
    guard.unlock();
    if (after)
        after();
}

bool PresetBrowserVsti::tryEditorWork(const std::function<void()>& work)
{
    // Whoever holds audioLock may be in a long call into an instrument
    // (a restore): Kel's thread tries it, never waits.
    std::unique_lock<std::recursive_mutex> guard(audioLock, std::try_to_lock);
    if (!guard.owns_lock())
        return false;
    work();
    return true;
}

void PresetBrowserVsti::withEditorsLater(std::function<void()> work, unsigned delayMs, std::function<void()> after)
{
    Vantor::os::WindowThread::editors().post(
        [this, work, after] {
            // Tried again at the thread's next turn while the lock is taken.
            if (!tryEditorWork(work)) {
                withEditorsLater(work, PluginLoader::editorIdleMs, after);
                return;
            }
            if (after)
                after();
        },
        this, delayMs);
}

void PresetBrowserVsti::closeLeavingEditor(PluginLoader* loader)
{
    if (!loader || !loader->hasEditorWindow())
        return;
    // Its home keeps where it stood as it hides it (editorHidden).
    loader->askForEditor(false);
    if (exchangeSerial.load() != hostedEditorSettled) {
        // The hand-over of a later exchange, or of the switch closing it,
        // is still due: that one opens the playing instrument's.
        hostedEditorToReopen.store(true);
        return;
    }
    // The last hand-over did not see this window: it opens the playing
    // instrument's now, as that one would have.
    PluginLoader* playingNow = current;
    if (!hostedEditorReopens || !playingNow || playingNow->hasEditorWindow())
        return;
    playingNow->askForEditor(true);
}

void PresetBrowserVsti::keepHostedEditorPlace(const PluginLoader& closed)
{
    std::lock_guard<std::mutex> guard(hostedEditorPlaceLock);
    std::copy(closed.windowRect, closed.windowRect + 4, hostedEditorPlace);
    hostedEditorPlaceKnown = true;
}

bool PresetBrowserVsti::mayOpenHostedEditor(PluginLoader& asking)
{
    // Only what plays shows its editor, and nothing once the host closes
    // Kel. One at a time (the loader's showingCount): the window it takes
    // over from hides first, and tells where it stood.
    if (playing.load() != &asking || closing.load())
        return false;
    std::lock_guard<std::mutex> guard(hostedEditorPlaceLock);
    if (hostedEditorPlaceKnown)
        std::copy(hostedEditorPlace, hostedEditorPlace + 4, asking.windowRect);
    return true;
}

void PresetBrowserVsti::closeRingingEditors()
{
    // Room is made before transitionLock: the audio thread may wait for it.
    // Under audioLock, an instrument of the list is released only after
    // this asks its window closed: each stays alive while it is looked at.
    std::vector<PluginLoader*> ringing(static_cast<std::size_t>(transitions.holding()));
    int count = 0;
    {
        std::lock_guard<std::recursive_mutex> ring(transitionLock);
        count = transitions.instruments(ringing.data());
    }
    for (int i = 0; i < count; ++i)
        closeLeavingEditor(ringing[static_cast<std::size_t>(i)]);
}

void PresetBrowserVsti::closeEditorsBeforeSwitch()
{
    withEditorsLocked([this] {
        // A hand-over follows: this switch's, or that of a program change
        // that overtakes it. Whatever closes until then is kept for it.
        hostedEditorSettled = handOverDue;
        // The current one is read under audioLock, where it stays current.
        if (PluginLoader* playingNow = current) {
            if (playingNow->hasEditorWindow()) {
                playingNow->askForEditor(false);
                hostedEditorToReopen.store(true);
            }
        }
        // One a program change swapped out since this switch began
        // still shows the user's window.
        closeRingingEditors();
    });
}

void PresetBrowserVsti::handEditorOver(Poco::UInt64 serial, bool reopen)
{
    const bool always = KelVstiConfiguration::instance()->automaticallyOpenPluginsEditor;
    const auto handOver = [this, serial, reopen, always] {
        // Whatever rings out takes none of the user's changes: a window of
        // its own would stand beside the new one, alike, until it goes.
        closeRingingEditors();
        // A later exchange hands over itself.
        if (exchangeSerial.load() != serial)
            return;
        hostedEditorSettled = serial;
        hostedEditorReopens = always || reopen;
        const bool wasOpen = hostedEditorToReopen.exchange(false);
        PluginLoader* playingNow = current;
        if (!playingNow || playingNow->hasEditorWindow() || !(always || (wasOpen && reopen)))
            return;
        // An instrument without an editor opens none, and the next change
        // opens one only when the settings say so. Kel opens it by itself:
        // the keyboard stays with the host.
        playingNow->askForEditor(true);
    };
    if (AudioScope::active()) {
        // The audio thread waits for no lock.
        withEditorsLater(handOver, 0);
        return;
    }
    withEditorsLocked(handOver);
}

void PresetBrowserVsti::setUpAndRestore(PluginLoader& loader, const FxpInterface& image)
{
    // The restore's effSetChunk takes the turn of life calls; the set-up
    // touches this instrument alone.
    loader.dispatch(effSetSampleRate, 0, 0, nullptr, getSampleRate());
    loader.dispatch(effSetBlockSize, 0, getBlockSize());
    loader.loadState(image, true);
}

Poco::UInt64 PresetBrowserVsti::switchInstrument(PluginLoader* next, const Kel::Synth* synth, SwitchedPreset& preset,
                                                 VstInt32 program, Poco::UInt64 choice)
{
    bool ringing = false;
    Poco::UInt64 serial = 0;
    PluginLoader* old = exchangeCurrent(next, &ringing, synth, &preset, &serial, program, choice);
    if (serial == 0) {
        // Nobody saw it: it waits in the cache for a later switch.
        cache->put(next);
        return 0;
    }
    if (!old)
        return serial;
    if (ringing) {
        // Only now that no note can reach it any more does its silence
        // count: a silent one leaves for the cache at once.
        std::lock_guard<std::recursive_mutex> guard(transitionLock);
        for (int i = 0; i < transitions.size(); ++i) {
            if (transitions[i].instance == old) {
                if (old->silent)
                    transitions.retire(i);
                break;
            }
        }
    }
    collectSilentInstruments();
    // A full list (or none) sends it to the cache.
    if (!ringing)
        release(old, true);
    return serial;
}

void PresetBrowserVsti::onPresetSelectRequested(const void* sender, const unsigned int& requestedId)
{
    if (requestedId == 0 || !context || !cache)
        return;
    if (sender) {
        // A preset the bank holds is selected through its slot.
        int held = -1;
        {
            std::lock_guard<std::recursive_mutex> switching(switchLock);
            for (unsigned slot = 0; slot < static_cast<unsigned>(programCount) && held < 0; ++slot)
                if (bankSlotWord(slot, slotPresetId) == requestedId)
                    held = static_cast<int>(slot);
        }
        if (held >= 0) {
            const unsigned int slot = static_cast<unsigned int>(held);
            events.bankSlotSelectRequested.notify(nullptr, slot);
            onBankSlotSelectRequested(this, slot);
            return;
        }
        const Poco::UInt64 unused = 0;
        events.bankSelectionCleared.notify(this, unused);
    }
    switchTo(requestedId);
}

bool PresetBrowserVsti::switchTo(Poco::UInt32 requestedId, VstInt32 program,
                                 std::unique_ptr<PreparedInstrument> ready)
{
    std::lock_guard<std::recursive_mutex> switching(switchLock);
    // An instrument made ready that does not play goes to the cache, and
    // the request thread makes the slot's again.
    struct Unused {
        PresetBrowserVsti& kel;
        std::unique_ptr<PreparedInstrument>& ready;
        ~Unused()
        {
            if (!ready)
                return;
            if (ready->loader)
                kel.cache->put(ready->loader);
            kel.requests.post(AudioRequests::Kind::prepareBank);
        }
    } unused{*this, ready};
    // Silent ring-out instruments go to the cache first, where this switch
    // may find them.
    collectSilentInstruments();

    // Until the exchange below nothing of the plug-in changes: a switch that
    // fails on the way leaves the instrument, its synth and assets, the
    // current preset and the bank as they were.
    KelDB* database = KelDB::instance();
    Kel::PresetData preset;
    preset.itemId = requestedId;
    if (!database->getPreset(preset) || preset.itemId == 0)
        return false;

    PresetImage stored;
    KelPresetStorage* storage = KelPresetStorage::instance();
    if (ready) {
        // The image its instrument was restored with.
        stored.data = std::move(ready->image);
    } else if (requestDepth > 0) {
        // The store would ask whether to download a missing file again; that
        // question waits for the GUI thread.
        if (!storage->loadFxpFile(preset, stored)) {
            log().warning(Poco::format("PresetBrowserVsti::onPresetSelectRequested preset file of %u missing",
                                       static_cast<unsigned>(preset.itemId)));
            Vantor::gui::GuiQueue::instance().post(
                [storage, preset]() mutable {
                    PresetImage ignored;
                    storage->loadPreset(preset, ignored);
                },
                this);
            return false;
        }
    } else if (!storage->loadPreset(preset, stored)) {
        return false;
    }
    // The store may have merged a local preset into its service copy.
    const Poco::UInt32 id = preset.itemId;
    FxpInterface image;
    if (!image.loadFromMemory(stored.data.data(), static_cast<Poco::Int32>(stored.data.size())))
        return false;
    const Poco::Int32 required = instrumentIdOf(image.header.fxID);
    // From here the switch is the user's last choice, however long its
    // instrument takes to load: a program change still waiting for its own
    // is not made, and one made meanwhile is not undone.
    const Poco::UInt64 choice = makeChoice();

    // The old instrument plays on until the new one is ready.
    Poco::Int32 oldId = 0;
    {
        std::lock_guard<std::recursive_mutex> calls(audioLock);
        PluginLoader* old = current;
        oldId = old && old->effect ? old->effect->uniqueID : 0;
    }
    const bool newSynth = oldId == 0 || oldId != required;
    const Kel::Synth* synth = currentSynth;
    if (ready) {
        synth = ready->synth;
    } else if (newSynth) {
        Kel::Synth* found = nullptr;
        if (!database->getPresetSynth(id, &found))
            return false;
        synth = found;
    }

    PluginLoader* next = nullptr;
    bool restored = false;
    if (ready) {
        next = ready->loader;
        ready->loader = nullptr;
        restored = true;
        log().information("PresetBrowserVsti::onPresetSelectRequested synth " + nameOf(synth) +
                          " made ready for bank slot " + std::to_string(ready->slot));
    } else {
        // What the new instrument asks of its assets while it opens and
        // takes its state is answered for its own synth.
        const LoadingScope loading(synth);
        next = cache->take(required);
        if (next)
            log().information("PresetBrowserVsti::onPresetSelectRequested load synth " + nameOf(synth) +
                              " from cache");
        else if (!(next = instantiateNewPlugin(synth)))
            return false;

        // Nobody else sees the instrument yet: no lock is needed (the audio
        // thread's switches must not wait for a restore).
        try {
            setUpAndRestore(*next, image);
            restored = true;
        } catch (...) {
        }
    }
    if (!restored) {
        // The one playing stays.
        cache->put(next);
        const std::string text = "error while setting preset data for " + nameOf(synth);
        log().information(text);
        reportError(text);
        return false;
    }

    // The old instrument's editor closes; for the same synth the new one's
    // opens where it was.
    closeEditorsBeforeSwitch();
    // The next instrument's requests from its audio block are answered from
    // memory: its synth's assets are loaded now that it is sure to play.
    loadHostedAssets(preset.synthId, id);
    SwitchedPreset switched{preset, std::move(stored.data)};
    const Poco::UInt64 serial = switchInstrument(next, synth, switched, program, choice);
    if (serial == 0) {
        // A program change made after this choice plays already: the assets
        // held and the windows closed above are its own again.
        const Kel::PresetData playingNow = currentPresetCopy();
        loadHostedAssets(playingNow.synthId, playingNow.itemId);
        handEditorOver(exchangeSerial.load(), true);
        return false;
    }
    // A program change on the audio thread may have come since: its own
    // announcement follows (announcements are made under switchLock), and
    // this switch must not name a preset, nor a program, that no longer
    // plays.
    if (exchangeSerial.load() != serial)
        return false;
    // Only what plays is announced: a host that reads the parameters when it
    // hears of the change reads the new instrument's.
    announcePreset(preset, newSynth);
    handEditorOver(serial, !newSynth);
    refreshUserControls();
    updateDisplay();
    return true;
}

PluginLoader* PresetBrowserVsti::instantiateNewPlugin(const Kel::Synth* synth, bool quiet)
{
    if (!synth)
        return nullptr;
    KelDB* database = KelDB::instance();
    auto loader = std::make_unique<PluginLoader>();

    // Quiet (an instrument prepared ahead): nothing is asked, announced or
    // changed; what fails is logged and met again by the switch itself.
    const auto fail = [&]() -> PluginLoader* {
        // Asked again next time.
        if (!quiet)
            database->setSynthPluginPath(synth->synthId, "");
        return nullptr;
    };
    const auto report = [&](const std::string& text) {
        if (quiet)
            log().warning("PresetBrowserVsti: preparing " + synth->name + ": " + text);
        else
            reportError(text);
    };

    if (synth->pluginPath.empty()) {
        KelDB::PluginScanRecord scan;
        scan.fxId = synth->fxId;
        scan.scanResult = KelDB::scanNoRecord;
        if (database->findPluginScan(scan) && scan.scanResult == KelDB::scanLoaded && !scan.path.empty())
            database->setSynthPluginPath(synth->synthId, scan.path);
    }
    if (synth->pluginPath.empty() || synth->pluginPath == "reset") {
        if (quiet)
            return fail();
        if (requestDepth > 0)
            log().warning("PresetBrowserVsti::instantiateNewPlugin no plug-in file known for " + synth->name +
                          "; it is asked for when a preset of it is chosen in the editor");
        else
            events.pluginLocateRequested.notify(this, synth);
    }
    const std::string path = synth->pluginPath;
    if (path.empty())
        return fail();

    // What the new instrument automates while it loads and opens is not
    // followed: it is nobody's current instrument yet (the request thread
    // and the audio thread may both be loading one).
    const PluginLoader::LoadResult result =
        loader->load(&PresetBrowserVsti::hostCallback, path.c_str(), this, quiet || requestDepth > 0);
    // Every window hidden, by Kel or by the user (its close box), keeps its
    // place for the next; nothing reopens one the user closed. An open is
    // made while the instrument plays and no other editor shows.
    loader->editorHidden = [this](PluginLoader& hidden, bool) { keepHostedEditorPlace(hidden); };
    loader->editorMayOpen = [this](PluginLoader& asking) { return mayOpenHostedEditor(asking); };
    loader->showingCount = &editorsShowing;
    if (result != PluginLoader::loaded) {
        if (quiet || requestDepth > 0)
            report(PluginLoader::failureText(result, path.c_str()));
        return fail();
    }
    loader->openAndProbe();

    const Poco::Int32 found = loader->effect->uniqueID;
    if (found != synth->fxId) {
        report(Poco::format("Effect ID mismatch: expected %08X, found %08X (%s)", static_cast<unsigned>(synth->fxId),
                            static_cast<unsigned>(found), Kel::fxIdText(found)));
        return fail();
    }
    const int version = static_cast<int>(loader->dispatch(effGetVendorVersion));
    log().information(Poco::format("PresetBrowserVsti::instantiateNewPlugin loaded %s, version %d", synth->name, version));
    if (!quiet) {
        const std::string help = Poco::format("Loaded plugin %s [version %d]", synth->name, version);
        const char* const helpText = help.c_str();
        events.helpTextChanged.notify(this, helpText);
    }
    if (version < synth->minVersion) {
        report(Poco::format("This version (%d) of the plugin is not supported (needs version %d)", version,
                            static_cast<int>(synth->minVersion)));
        return fail();
    }
    if (loader->hasExtensions && !quiet) {
        log().information(Poco::format("This plugin supports Kel extensions V%d", static_cast<int>(loader->extensionVersion)));
        if (loader->hasAssets)
            log().information("This plugin has external assets");
    }
    return loader.release();
}

Poco::UInt32 PresetBrowserVsti::resolvePreset(Poco::UInt32 presetId, Poco::UInt32 crc, Poco::UInt32 synthId, bool quiet)
{
    if (presetId == 0)
        return 0;
    KelDB* database = KelDB::instance();
    Kel::PresetData preset;
    preset.itemId = presetId;
    if (!database->getPreset(preset))
        return 0;
    if (preset.itemId != 0 && !(presetId >= KelDBBase::firstLocalId && preset.crc != crc))
        return presetId;
    // The preset by content: the first (lowest id) available, enabled one.
    unsigned match = 0;
    if (!database->findPresetByContent(synthId, crc, match))
        return 0;
    if (match == 0) {
        if (quiet)
            return 0;
        reportError(Poco::format("Preset %d doesn't exist anymore.", static_cast<int>(presetId)));
        return 0;
    }
    return match;
}

void PresetBrowserVsti::onBankSlotSelectRequested(const void* sender, const unsigned int& slot)
{
    // Without a sender only the bank's display moves.
    if (!sender || slot >= static_cast<unsigned>(programCount) || !context || !cache)
        return;
    std::lock_guard<std::recursive_mutex> switching(switchLock);
    const Poco::UInt32 resolved = resolvePreset(bankSlotWord(slot, slotPresetId), bankSlotWord(slot, slotCrc),
                                                bankSlotWord(slot, slotSynthId));
    if (resolved == 0)
        return;
    // A switch that fails leaves the bank as it was. The program number
    // changes with the exchange: a program change on the audio thread
    // after it (while this switch announces or opens the editor) names its
    // own slot, which then plays.
    // What the request thread made ready for the slot plays without a load
    // or restore here, where a host's program change waits: another
    // instrument's load or editor may hold the turn of life calls for long.
    std::unique_ptr<PreparedInstrument> ready(prepared[slot].exchange(nullptr));
    if (ready && ready->preset.itemId != resolved) {
        // Made for what the slot held before: made again.
        release(ready->loader, true);
        ready.reset();
        requests.post(AudioRequests::Kind::prepareBank);
    }
    if (!switchTo(resolved, static_cast<VstInt32>(slot), std::move(ready)))
        return;
    setBankSlotWord(slot, slotPresetId, resolved);
}

void PresetBrowserVsti::onBankSlotAssignRequested(const void*, const PresetBrowserEvents::SlotAssignment& assignment)
{
    const unsigned slot = std::get<0>(assignment);
    if (slot >= static_cast<unsigned>(programCount) || !context)
        return;
    Kel::PresetData preset;
    preset.itemId = std::get<1>(assignment);
    if (!KelDB::instance()->getPreset(preset) || preset.itemId == 0)
        return;
    {
        std::lock_guard<std::recursive_mutex> switching(switchLock);
        setBankSlotWord(slot, slotPresetId, preset.itemId);
        setBankSlotWord(slot, slotSynthId, preset.synthId);
        setBankSlotWord(slot, slotCrc, preset.crc);
    }
    // The instrument ready for the slot played its old preset.
    unprepareSlot(static_cast<int>(slot));
    requests.post(AudioRequests::Kind::prepareBank);
    events.bankSlotAssigned.notify(this, assignment);
    updateDisplay();
}

void PresetBrowserVsti::onNextPresetRequested(const void*, const Poco::UInt64&)
{
    stepPreset(1);
}

void PresetBrowserVsti::onPreviousPresetRequested(const void*, const Poco::UInt64&)
{
    stepPreset(-1);
}

void PresetBrowserVsti::stepPreset(int direction)
{
    if (!context)
        return;
    const Poco::UInt32 currentId = context->currentPresetId;
    Poco::UInt32 target = 0;
    bool turnPage = false;
    bool showPage = false;
    {
        Poco::Mutex::ScopedLock guard(context->lock);
        const auto& page = context->searchResults.results;
        if (page.empty() || currentId == 0)
            return;
        const Poco::UInt32 offset = context->query->offset;
        const Poco::UInt32 pageSize = context->query->pageSize;
        const Poco::UInt32 total = context->searchResults.total;
        const std::size_t last = page.size() - 1;
        const std::size_t edge = direction > 0 ? last : 0;
        std::size_t place = 0;
        while (place <= last && page[place].itemId != currentId)
            ++place;
        if (place > last) {
            // The current preset is on another page (a bank slot, a program
            // change): its neighbour in the whole result list, and its page.
            target = neighbourInResults(currentId, direction, showPage);
        } else if (place == edge) {
            // A query without a page size has one page only.
            if (pageSize == 0)
                return;
            if (direction > 0 ? static_cast<Poco::UInt64>(offset) + pageSize >= total : offset < pageSize)
                return;
            context->query->offset = direction > 0 ? offset + pageSize : offset - pageSize;
            turnPage = true;
        } else {
            target = page[direction > 0 ? place + 1 : place - 1].itemId;
        }
    }
    if (turnPage || showPage)
        context->refresh(false);
    if (turnPage) {
        Poco::Mutex::ScopedLock guard(context->lock);
        const auto& page = context->searchResults.results;
        if (!page.empty())
            target = direction > 0 ? page.front().itemId : page.back().itemId;
    }
    if (target != 0)
        onPresetSelectRequested(this, target);
}

Poco::UInt32 PresetBrowserVsti::neighbourInResults(Poco::UInt32 presetId, int direction, bool& pageMoved)
{
    pageMoved = false;
    // The query as it stands, over all its results and without tag counts.
    KelDBBase::SearchQuery whole(*context->query);
    whole.offset = 0;
    whole.pageSize = 0;
    whole.flags &= ~(KelDBBase::SearchQuery::tagCounts | KelDBBase::SearchQuery::ratings);
    whole.tagCountStatement = nullptr;
    KelDBBase::SearchResults all;
    KelDB::instance()->search(whole, all);
    const auto& rows = all.results;
    std::size_t place = 0;
    while (place < rows.size() && rows[place].itemId != presetId)
        ++place;
    if (place == rows.size() || (direction < 0 && place == 0) || (direction > 0 && place + 1 == rows.size()))
        return 0;
    const std::size_t next = direction > 0 ? place + 1 : place - 1;
    const Poco::UInt32 pageSize = context->query->pageSize;
    const Poco::UInt32 offset = pageSize == 0 ? 0 : static_cast<Poco::UInt32>(next / pageSize * pageSize);
    if (offset != context->query->offset) {
        context->query->offset = offset;
        pageMoved = true;
    }
    return rows[next].itemId;
}

void PresetBrowserVsti::announcePreset(const Kel::PresetData& preset, bool newSynth)
{
    const Poco::UInt32 id = preset.itemId;
    KelDB* database = KelDB::instance();
    context->currentPresetId = id;
    if (database->tagNewPresets())
        database->addPendingNewTagRemoval(id);
    context->markCurrentPresetTags();
    notifyPresetLoaded(preset);
    if (newSynth) {
        // Parameters 32 on are the hosted instrument's: all of them changed.
        VstInt32 removed[2] = {hostedParameterBase, -hostedParameterCount};
        VstInt32 inserted[2] = {hostedParameterBase, hostedParameterCount};
        callHost(audioMasterVendorSpecific, cockosIndex, audioMasterAutomate, removed);
        callHost(audioMasterVendorSpecific, cockosIndex, audioMasterAutomate, inserted);
    }
}

void PresetBrowserVsti::notifyPresetLoaded(const Kel::PresetData& preset)
{
    events.currentPresetChanged.notify(this, preset);
    const unsigned int id = preset.itemId;
    if (preset.price == 0)
        events.freePresetSelected.notify(this, id);
    else if (preset.paymentKey.empty())
        events.presetForSaleSelected.notify(this, id);
    else
        events.boughtPresetSelected.notify(this, id);
}

void PresetBrowserVsti::onPresetBought(const void*, const Poco::UInt32& presetId)
{
    Poco::UInt32 currentId = 0;
    {
        std::lock_guard<std::mutex> guard(currentPresetLock);
        currentId = currentPreset.itemId;
    }
    if (presetId != 0 && presetId == currentId)
        onPresetSelectRequested(this, presetId);
}

void PresetBrowserVsti::onPresetPriceChangeRequested(const void*, const unsigned int& price)
{
    if (!context)
        return;
    std::vector<unsigned int> ids;
    if (const Poco::UInt32 currentId = context->currentPresetId)
        ids.push_back(currentId);
    events.selectedPresetsQuery.notify(this, ids);
    for (const unsigned int id : ids) {
        if (id >= KelDBBase::firstLocalId) {
            const KelPluginEventHub::PresetPrice change{id, price};
            KelPluginEventHub::presetPriceChangeRequested.notify(this, change);
        }
    }
}
