// Prepared bank slots: a program change on the audio thread must sound at its
// frame, so it should not wait for a library to load or a preset to be
// restored. The request thread therefore keeps an instrument ready for every
// filled bank slot (up to the cache's limit), slot 0 first: loaded, restored
// with the slot's preset and resumed. The audio thread takes it with one
// atomic exchange and swaps it in under exchangeLock, which nobody holds for
// longer than a few pointer moves; what the swap means for the rest of the
// plug-in (the current preset and its announcements, the bank's display, the
// hosted editor, a new instrument for the slot) follows on the request
// thread. A switch to the slot on another thread (the host's program on its
// GUI thread, a slot chosen in Kel's window) takes the instrument out alike
// and plays it without a load or restore. A slot with nothing ready has its
// instrument made the same way on the audio thread, which pays for the load
// holding the turn of life calls, and is then swapped in alike. Should
// another thread hold the turn, a host that renders has the audio thread
// wait for it (the change stays at its frame); in a live host the change
// waits instead: the slot loader makes the instrument first in line and the
// first block after it is ready swaps it in, as for a prepared slot, unless
// any choice was made since, on any thread (a later program change, a step,
// the host's program or state, a preset or slot chosen in Kel's window): the
// change that waited is then dropped. Each swap is made only while no later
// choice plays: a choice is numbered when it is made, not when its
// instrument is ready.
//
// A slot whose instrument cannot be made (its preset gone, its file missing
// or unreadable, its instrument failing) is remembered as failing by
// whoever tried it, the request thread first: a program change to it then
// keeps what plays and only posts a request, for which the request thread
// tells the user once. The failure is forgotten when the slot's words change,
// and looked at again when a preset is synced or imported or the database
// changes: the slot stays failing for the audio thread until it loads.
#include "plugin/PresetBrowserVsti.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "plugin/FxpInterface.h"
#include "sync/KelPresetStorage.h"

#include <Poco/Format.h>
#include <Poco/Logger.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

Poco::Logger& log()
{
    return Poco::Logger::get("Kel");
}

} // namespace

int PresetBrowserVsti::preparedCount() const
{
    int count = 0;
    for (const auto& slot : prepared)
        if (slot.load())
            ++count;
    return count;
}

void PresetBrowserVsti::unprepareSlot(int slot)
{
    const int first = slot < 0 ? 0 : slot;
    const int end = slot < 0 ? programCount : std::min(slot + 1, static_cast<int>(programCount));
    for (int index = first; index < end; ++index) {
        PreparedInstrument* ready = prepared[index].exchange(nullptr);
        if (!ready)
            continue;
        release(ready->loader, true);
        delete ready;
    }
}

PresetBrowserVsti::PreparedInstrument* PresetBrowserVsti::prepareSlot(unsigned slot)
{
    // Without switchLock, which a switch elsewhere holds across its load:
    // a slot assigned meanwhile has its instrument made again afterwards,
    // and a failure is remembered only for the words it was met with.
    const Poco::UInt32 presetId = bankSlotWord(slot, 0);
    const Poco::UInt32 synthId = bankSlotWord(slot, 1);
    const Poco::UInt32 crc = bankSlotWord(slot, 2);
    if (presetId == 0)
        return nullptr;
    const auto fail = [&](SlotFailure failure) -> PreparedInstrument* {
        rememberSlotFailure(slot, presetId, crc, failure);
        return nullptr;
    };
    // Quiet: whoever tells of the failure does so off the audio thread.
    const Poco::UInt32 resolved = resolvePreset(presetId, crc, synthId, true);
    if (resolved == 0)
        return fail(SlotFailure::presetGone);

    KelDB* database = KelDB::instance();
    auto ready = std::make_unique<PreparedInstrument>();
    ready->slot = slot;
    ready->slotPresetId = presetId;
    ready->slotCrc = crc;
    ready->preset.itemId = resolved;
    if (!database->getPreset(ready->preset) || ready->preset.itemId == 0)
        return fail(SlotFailure::presetGone);
    // A missing file is fetched by a switch from the editor, which may ask.
    PresetImage stored;
    if (!KelPresetStorage::instance()->loadFxpFile(ready->preset, stored))
        return fail(SlotFailure::fileMissing);
    FxpInterface image;
    if (!image.loadFromMemory(stored.data.data(), static_cast<Poco::Int32>(stored.data.size())))
        return fail(SlotFailure::fileUnreadable);
    Kel::Synth* synth = nullptr;
    if (!database->getPresetSynth(ready->preset.itemId, &synth) || !synth)
        return fail(SlotFailure::instrumentFailed);

    // The instrument's asset requests while it opens and takes its state
    // are its own synth's.
    const LoadingScope loading(synth);
    PluginLoader* loader = cache->take(instrumentIdOf(image.header.fxID));
    if (!loader && !(loader = instantiateNewPlugin(synth, true)))
        return fail(SlotFailure::instrumentFailed);
    try {
        setUpAndRestore(*loader, image);
    } catch (...) {
        log().warning("PresetBrowserVsti: preparing bank slot " + std::to_string(slot) + ": " + synth->name +
                      " refused the preset's data");
        cache->put(loader);
        return fail(SlotFailure::instrumentFailed);
    }
    ready->loader = loader;
    ready->image = std::move(stored.data);
    ready->synth = synth;
    return ready.release();
}

void PresetBrowserVsti::prepareBankSlots()
{
    if (!context || !cache)
        return;
    // The cache holds at most limit - 1 instruments; so many may wait ready.
    const int budget = KelVstiConfiguration::instance()->pluginCacheSize - 1;
    const bool retryFailures = failedSlotsMayLoad();
    // A change waiting for its slot's instrument goes first (prepared
    // instruments it waited for may have been released since).
    const Poco::UInt64 waiting = deferredChange.load();
    if (waiting != 0 && !prepared[deferredSlotOf(waiting)].load())
        slotLoaderWake.post();
    int readyCount = preparedCount();
    for (unsigned slot = 0; slot < static_cast<unsigned>(programCount) && readyCount < budget; ++slot) {
        if (prepared[slot].load())
            continue;
        if (slotFailures[slot].load() != 0 && !retryFailures)
            continue;
        // Null for an empty slot too.
        PreparedInstrument* ready = prepareSlot(slot);
        if (!ready)
            continue;
        if (beforeSlotInstalled)
            beforeSlotInstalled(slot);
        if (installPrepared(ready)) {
            ++readyCount;
        } else {
            // A slot given another preset meanwhile is prepared again next time.
            release(ready->loader, true);
            delete ready;
        }
    }
}

bool PresetBrowserVsti::installPrepared(PreparedInstrument* ready)
{
    // The check and the install are one step under bankLock, which every
    // change of the bank's words takes: a slot given another preset before
    // it fails the check, and whoever gives it one afterwards takes the
    // instrument out again (unprepareSlot) once its words are written.
    std::lock_guard<std::mutex> guard(bankLock);
    // Once installed, ready is no longer this thread's: the audio thread may
    // take it, and a switch taking the slot's instrument out may free it.
    const unsigned slot = ready->slot;
    if (heldBankWord(slot, 0) != ready->slotPresetId || heldBankWord(slot, 2) != ready->slotCrc)
        return false;
    PreparedInstrument* none = nullptr;
    if (!prepared[slot].compare_exchange_strong(none, ready))
        return false;
    // Installed first: the audio thread finds the slot failing or ready.
    slotFailures[slot].store(0);
    return true;
}

void PresetBrowserVsti::rememberSlotFailure(unsigned slot, Poco::UInt32 presetId, Poco::UInt32 crc,
                                            SlotFailure failure)
{
    // Under bankLock, which every change of the bank's words takes and which
    // forgets the slot's failure with it: only a failure of the words the
    // slot still holds is kept. One that was told stays told.
    std::lock_guard<std::mutex> guard(bankLock);
    if (heldBankWord(slot, 0) != presetId || heldBankWord(slot, 2) != crc)
        return;
    std::atomic<int>& state = slotFailures[slot];
    int seen = state.load();
    while (!state.compare_exchange_weak(seen, static_cast<int>(failure) | (seen & failureTold))) {
    }
}

void PresetBrowserVsti::forgetSlotFailure(unsigned slot)
{
    slotFailures[slot].store(0);
}

void PresetBrowserVsti::reconsiderFailedSlots()
{
    if (!anySlotFails())
        return;
    failuresStale.store(true);
    requests.post(AudioRequests::Kind::prepareBank);
}

bool PresetBrowserVsti::anySlotFails() const
{
    for (const auto& failure : slotFailures)
        if (failure.load() != 0)
            return true;
    return false;
}

bool PresetBrowserVsti::failedSlotsMayLoad()
{
    if (!anySlotFails())
        return false;
    const bool stale = failuresStale.exchange(false);
    // Another process (the updater) or this one may have changed the
    // database since the failures were last looked at: a preset found
    // again, a plug-in located.
    const Poco::UInt64 stamp = KelDB::instance()->changeStamp();
    return stamp != failureStamp.exchange(stamp) || stale;
}

void PresetBrowserVsti::tellSlotFailure(unsigned slot)
{
    if (slot >= static_cast<unsigned>(programCount))
        return;
    std::atomic<int>& state = slotFailures[slot];
    int seen = state.load();
    while (seen != 0 && !state.compare_exchange_weak(seen, (seen & ~failureAsked) | failureTold)) {
    }
    if (seen == 0 || (seen & failureTold) != 0)
        return;
    const Poco::UInt32 presetId = bankSlotWord(slot, 0);
    const char* why = "its instrument cannot be loaded or refused the preset";
    switch (static_cast<SlotFailure>(seen & failureReason)) {
    case SlotFailure::presetGone:
        why = "its preset no longer exists";
        // Told as for a preset chosen in the editor, in a box.
        resolvePreset(presetId, bankSlotWord(slot, 2), bankSlotWord(slot, 1));
        break;
    case SlotFailure::fileMissing:
        why = "its preset file is missing";
        break;
    case SlotFailure::fileUnreadable:
        why = "its preset file cannot be read";
        break;
    default:
        break;
    }
    log().warning(Poco::format("PresetBrowserVsti: bank slot %u (preset %u) cannot be loaded: %s; a program change "
                               "to it keeps the preset playing",
                               slot, static_cast<unsigned>(presetId), std::string(why)));
    showStatus(Poco::format("* Bank slot %u cannot be loaded: %s", slot, std::string(why)));
}

void PresetBrowserVsti::selectSlotOnAudioThread(unsigned slot)
{
    if (slot >= static_cast<unsigned>(programCount) || !context || !cache)
        return;
    const AudioScope audio;
    PreparedInstrument* ready = prepared[slot].exchange(nullptr);
    if (!ready) {
        // An empty slot selects nothing.
        if (bankSlotWord(slot, 0) == 0)
            return;
        // Nor does one known to fail, at no cost here: the request thread
        // tells the user once and looks whether it loads now.
        if (slotFailures[slot].load() != 0) {
            askAboutFailedSlot(slot);
            return;
        }
        unpreparedChanges.fetch_add(1);
        // Held from the load to the restore: once the audio thread has the
        // turn, no other instrument's life call comes between its own.
        std::unique_lock<LifeTurn> turn(PluginLoader::lifeLock(), std::try_to_lock);
        if (!turn.owns_lock()) {
            if (hostPlaysLive()) {
                // What plays goes on; this change replaces one still waiting.
                deferredChange.store(deferredOf(makeChoice(), slot));
                slotLoaderWake.post();
                return;
            }
            // Its turn comes before those of other threads that wait.
            const LifeTurn::FirstInLine first;
            turn.lock();
        }
        log().warning(Poco::format("PresetBrowserVsti: bank slot %u was not ready; its instrument loads on the audio "
                                   "thread",
                                   slot));
        {
            // As on the request thread: nobody is asked.
            const RequestDepthScope scope;
            ready = prepareSlot(slot);
        }
        turn.unlock();
        pace.ownLongCall();
        if (!ready) {
            // Remembered by prepareSlot; the preset playing stays.
            askAboutFailedSlot(slot);
            return;
        }
    }
    // This change replaces one still waiting for its instrument.
    deferredChange.store(0);
    swapPrepared(ready, makeChoice());
}

bool PresetBrowserVsti::hostPlaysLive()
{
    switch (callHost(audioMasterGetCurrentProcessLevel)) {
    case kVstProcessLevelRealtime:
        return true;
    case kVstProcessLevelOffline:
        return false;
    default:
        // 0 (Ardour says so live and exporting), the user or prefetch level.
        return pace.live();
    }
}

void PresetBrowserVsti::takeDeferredSlot()
{
    Poco::UInt64 waiting = deferredChange.load();
    if (waiting == 0)
        return;
    const unsigned slot = deferredSlotOf(waiting);
    const Poco::UInt64 choice = deferredChoiceOf(waiting);
    if (choice != choiceSerial.load()) {
        // A later choice replaced it, whatever thread made it; what was
        // made for the slot stays ready for it. The slot loader may have
        // given up on it meanwhile.
        deferredChange.compare_exchange_strong(waiting, 0);
        return;
    }
    if (!prepared[slot].load() || !deferredChange.compare_exchange_strong(waiting, 0))
        return;
    // Gone meanwhile only when the slot was given another preset, which
    // voids the change.
    PreparedInstrument* ready = prepared[slot].exchange(nullptr);
    if (!ready)
        return;
    const AudioScope audio;
    // A choice made since the look above is made later than this change:
    // should it play already, the swap hands ready back.
    swapPrepared(ready, choice);
}

void PresetBrowserVsti::loadDeferredSlot()
{
    const Poco::UInt64 waiting = deferredChange.load();
    if (waiting == 0)
        return;
    const unsigned slot = deferredSlotOf(waiting);
    // Nothing to make for a change a later choice replaced, or for a slot
    // made ready meanwhile.
    if (deferredChoiceOf(waiting) != choiceSerial.load() || prepared[slot].load())
        return;
    log().information(Poco::format("PresetBrowserVsti: bank slot %u was not ready while another instrument's load, "
                                   "restore or editor held the turn; it is made here, and what plays goes on until "
                                   "it is ready",
                                   slot));
    PreparedInstrument* ready = nullptr;
    {
        const RequestDepthScope scope;
        const LifeTurn::FirstInLine first;
        ready = prepareSlot(slot);
    }
    if (!ready) {
        // Remembered by prepareSlot; the preset playing stays.
        Poco::UInt64 failed = waiting;
        deferredChange.compare_exchange_strong(failed, 0);
        askAboutFailedSlot(slot);
        return;
    }
    if (!installPrepared(ready)) {
        release(ready->loader, true);
        delete ready;
        // Unless another is ready for it, the slot was given another preset
        // meanwhile, and the change that waited for it is void.
        Poco::UInt64 voided = waiting;
        if (!prepared[slot].load())
            deferredChange.compare_exchange_strong(voided, 0);
    }
}

void PresetBrowserVsti::askAboutFailedSlot(unsigned slot)
{
    // One request at a time per slot, however often a host sends the change.
    std::atomic<int>& state = slotFailures[slot];
    int seen = state.load();
    while (seen != 0 && (seen & failureAsked) == 0) {
        if (state.compare_exchange_weak(seen, seen | failureAsked)) {
            // A full ring drops the request: the next change asks again.
            if (!requests.post(AudioRequests::Kind::slotFailed, static_cast<int>(slot)))
                state.fetch_and(~failureAsked);
            return;
        }
    }
}

void PresetBrowserVsti::swapPrepared(PreparedInstrument* ready, Poco::UInt64 choice)
{
    PluginLoader* next = ready->loader;
    PluginLoader* old = nullptr;
    {
        std::unique_lock<std::mutex> exchange(exchangeLock);
        if (!choicePlays(choice)) {
            exchange.unlock();
            // Unused: the request thread releases it.
            const unsigned slot = ready->slot;
            pushSwapped(ready);
            requests.post(AudioRequests::Kind::swapped, static_cast<int>(slot));
            return;
        }
        old = current;
        if (old) {
            // Read while it is still current: once it has left, another
            // thread may put it into the cache.
            ready->replacedId = old->effect ? old->effect->uniqueID : 0;
            std::lock_guard<std::recursive_mutex> ring(transitionLock);
            if (transitionLimit > 0 && transitions.append(old)) {
                if (pendingOwner == old)
                    transitions[transitions.size() - 1].events.takeFrom(pendingEvents);
            } else {
                // No room to ring out: it stops here, as one sent to the
                // cache; with the hand-over full too, the request thread
                // releases it.
                if (!transitions.handOver(old))
                    ready->replaced = old;
                pendingEvents.clear();
            }
        }
        next->editorLock = &audioLock;
        current = next;
        playing.store(next);
        currentSynth = ready->synth;
        // Until the request thread announces it, the swap's own preset is
        // the one that plays.
        ready->serial = exchangeSerial.fetch_add(1) + 1;
        unannouncedPreset = ready;
        // In the same step as what plays: a switch on another thread sets
        // its own under this lock too, and the last one stands.
        curProgram = static_cast<VstInt32>(ready->slot);
    }
    ready->swappedIn = true;
    handPendingTo(pendingOwner);
    pendingOwner = next;
    const unsigned slot = ready->slot;
    // Once pushed, the request thread may take and free it at any time.
    pushSwapped(ready);
    requests.post(AudioRequests::Kind::swapped, static_cast<int>(slot));
}

void PresetBrowserVsti::pushSwapped(PreparedInstrument* ready)
{
    // The link is written before the swap publishes it: the request thread
    // may take the list the moment it is there.
    std::atomic<PreparedInstrument*>& head = swapped[ready->slot];
    PreparedInstrument* earlier = head.load();
    do {
        ready->earlier = earlier;
    } while (!head.compare_exchange_weak(earlier, ready));
}

void PresetBrowserVsti::completeSwaps()
{
    std::vector<std::unique_ptr<PreparedInstrument>> done;
    for (unsigned slot = 0; slot < static_cast<unsigned>(programCount); ++slot) {
        for (PreparedInstrument* next = swapped[slot].exchange(nullptr); next; next = next->earlier)
            done.emplace_back(next);
    }
    // In the order they were made; those handed back unused first.
    std::sort(done.begin(), done.end(),
              [](const std::unique_ptr<PreparedInstrument>& a, const std::unique_ptr<PreparedInstrument>& b) {
                  return a->serial < b->serial;
              });
    // The ones replaced without room to ring out go before any is
    // announced: the user's window on one of them is kept for the
    // hand-over of the swap that stands, whichever slot it was made for.
    for (auto& swap : done) {
        if (!swap->swappedIn) {
            release(swap->loader, true);
            continue;
        }
        if (PluginLoader* replaced = swap->replaced) {
            waitUntilUnused(replaced);
            release(replaced, true);
        }
    }
    for (auto& swap : done)
        if (swap->swappedIn)
            announceSwap(*swap);
    collectSilentInstruments();
}

void PresetBrowserVsti::announceSwap(PreparedInstrument& done)
{
    {
        // Announcements are made under switchLock: a later exchange, whose
        // serial makes this one's check fail, announces after this one.
        std::lock_guard<std::recursive_mutex> switching(switchLock);
        if (beforeSwapAnnounced)
            beforeSwapAnnounced(done.slot);
        // The swap set currentSynth with current. The preset becomes current
        // only while the swap is the last exchange of current: a later
        // switch or program change has its own announcement coming, which
        // this one must not undo. The check goes by the swap's serial, not
        // by its instrument, which may have gone back to the cache and come
        // out again for a later swap; once the check is over, done.loader
        // is never read.
        const Kel::PresetData preset = done.preset;
        Poco::Int32 nextId = 0;
        if (!takeSwappedPreset(done, nextId))
            return;
        if (bankSlotWord(done.slot, 0) == done.slotPresetId)
            setBankSlotWord(done.slot, 0, preset.itemId);
        // What the instrument asked for meanwhile was answered as missing
        // and is fetched; the rest of its assets come into memory here. The
        // answers go by the synth that plays: should a later swap come first,
        // its instrument finds none of these for its own.
        if (exchangeSerial.load() == done.serial)
            loadHostedAssets(preset.synthId, preset.itemId);
        const bool newSynth = done.replacedId == 0 || done.replacedId != nextId;

        announcePreset(preset, newSynth);
        refreshUserControls();
        updateDisplay();
    }
    // With no switch lock held while the window thread works.
    handEditorOver(done.serial, true);
    const unsigned int slot = done.slot;
    events.bankSlotSelectRequested.notify(nullptr, slot);
}

bool PresetBrowserVsti::takeSwappedPreset(PreparedInstrument& done, Poco::Int32& uniqueId)
{
    // The check and the write are one step under exchangeLock, which every
    // exchange of current takes; an instrument leaves current before it is
    // released, so it is alive while the lock is held. The audio thread may
    // wait for that lock: the preset and its image are swapped with the
    // current ones, which allocates and frees nothing; the old ones go with
    // done.
    std::lock_guard<std::mutex> guard(currentPresetLock);
    std::lock_guard<std::mutex> exchange(exchangeLock);
    if (exchangeSerial.load() != done.serial)
        return false;
    // The serial stands: done.loader is still current.
    uniqueId = done.loader->effect ? done.loader->effect->uniqueID : 0;
    unannouncedPreset = nullptr;
    std::swap(currentPreset, done.preset);
    currentPresetImage.swap(done.image);
    return true;
}

void PresetBrowserVsti::discardSwaps()
{
    {
        // None of them is read as the preset that plays any more.
        std::lock_guard<std::mutex> guard(currentPresetLock);
        std::lock_guard<std::mutex> exchange(exchangeLock);
        unannouncedPreset = nullptr;
    }
    for (auto& slot : swapped) {
        PreparedInstrument* done = slot.exchange(nullptr);
        while (done) {
            std::unique_ptr<PreparedInstrument> owned(done);
            done = owned->earlier;
            if (!owned->swappedIn)
                release(owned->loader, true);
            if (owned->replaced)
                release(owned->replaced, true);
        }
    }
}
