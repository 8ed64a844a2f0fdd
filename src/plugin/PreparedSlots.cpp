// Prepared bank slots: a program change on the audio thread must sound at its
// frame, so it should not wait for a library to load or a preset to be
// restored. The request thread therefore keeps an instrument ready for every
// filled bank slot (up to the cache's limit), slot 0 first: loaded, restored
// with the slot's preset and resumed. The audio thread takes it with one
// atomic exchange and swaps it in under exchangeLock, which nobody holds for
// longer than a few pointer moves; what the swap means for the rest of the
// plug-in (the current preset and its announcements, the bank's display, the
// hosted editor, a new instrument for the slot) follows on the request
// thread. A slot with nothing ready has its instrument made the same way on
// the audio thread, which pays for the load, and is then swapped in alike:
// the change is never handed to another thread.
#include "plugin/PresetBrowserVsti.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "plugin/FxpInterface.h"
#include "sync/KelPresetStorage.h"

#include <Poco/Format.h>
#include <Poco/Logger.h>

#include <memory>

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

PresetBrowserVsti::PreparedInstrument* PresetBrowserVsti::prepareSlot(unsigned slot, bool quiet)
{
    // Without switchLock, which a switch elsewhere holds across its load:
    // a slot assigned meanwhile has its instrument made again afterwards.
    const Poco::UInt32 presetId = bankSlotWord(slot, 0);
    const Poco::UInt32 synthId = bankSlotWord(slot, 1);
    const Poco::UInt32 crc = bankSlotWord(slot, 2);
    if (presetId == 0)
        return nullptr;
    const Poco::UInt32 resolved = resolvePreset(presetId, crc, synthId, quiet);
    if (resolved == 0)
        return nullptr;

    KelDB* database = KelDB::instance();
    auto ready = std::make_unique<PreparedInstrument>();
    ready->slot = slot;
    ready->slotPresetId = presetId;
    ready->slotCrc = crc;
    ready->preset.itemId = resolved;
    if (!database->getPreset(ready->preset) || ready->preset.itemId == 0)
        return nullptr;
    // A missing file is met by the switch itself, which may fetch it.
    PresetImage stored;
    if (!KelPresetStorage::instance()->loadFxpFile(ready->preset, stored))
        return nullptr;
    FxpInterface image;
    if (!image.loadFromMemory(stored.data.data(), static_cast<Poco::Int32>(stored.data.size())))
        return nullptr;
    Kel::Synth* synth = nullptr;
    if (!database->getPresetSynth(ready->preset.itemId, &synth) || !synth)
        return nullptr;

    // The instrument's asset requests while it opens and takes its state
    // are its own synth's.
    const LoadingScope loading(synth);
    PluginLoader* loader = cache->take(instrumentIdOf(image.header.fxID));
    if (!loader && !(loader = instantiateNewPlugin(synth, true)))
        return nullptr;
    try {
        loader->dispatch(effSetSampleRate, 0, 0, nullptr, getSampleRate());
        loader->dispatch(effSetBlockSize, 0, getBlockSize());
        loader->loadState(image, true);
    } catch (...) {
        log().warning("PresetBrowserVsti: preparing bank slot " + std::to_string(slot) + ": " + synth->name +
                      " refused the preset's data");
        cache->put(loader);
        return nullptr;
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
    int readyCount = preparedCount();
    for (unsigned slot = 0; slot < static_cast<unsigned>(programCount) && readyCount < budget; ++slot) {
        if (prepared[slot].load())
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
    if (heldBankWord(ready->slot, 0) != ready->slotPresetId || heldBankWord(ready->slot, 2) != ready->slotCrc)
        return false;
    PreparedInstrument* none = nullptr;
    return prepared[ready->slot].compare_exchange_strong(none, ready);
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
        unpreparedChanges.fetch_add(1);
        log().warning(Poco::format("PresetBrowserVsti: bank slot %u was not ready; its instrument loads on the audio "
                                   "thread",
                                   slot));
        {
            // As on the request thread: nobody is asked, and a preset gone
            // from the database is told in a box of the window thread.
            const RequestDepthScope scope;
            ready = prepareSlot(slot, false);
        }
        if (!ready) {
            log().warning(Poco::format("PresetBrowserVsti: bank slot %u could not be loaded; the preset playing stays",
                                       slot));
            return;
        }
    }
    swapPrepared(ready);
}

void PresetBrowserVsti::swapPrepared(PreparedInstrument* ready)
{
    PluginLoader* next = ready->loader;
    PluginLoader* old = nullptr;
    {
        std::lock_guard<std::mutex> exchange(exchangeLock);
        old = current;
        if (old) {
            // Read while it is still current: once it has left, another
            // thread may put it into the cache.
            ready->replacedId = old->effect ? old->effect->uniqueID : 0;
            ready->replacedEditorOpen = old->hasEditorWindow();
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
    }
    ready->swappedIn = true;
    handPendingTo(pendingOwner);
    pendingOwner = next;
    const unsigned slot = ready->slot;
    curProgram = static_cast<VstInt32>(slot);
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
    for (unsigned slot = 0; slot < static_cast<unsigned>(programCount); ++slot) {
        PreparedInstrument* done = swapped[slot].exchange(nullptr);
        while (done) {
            std::unique_ptr<PreparedInstrument> owned(done);
            done = owned->earlier;
            if (!owned->swappedIn) {
                release(owned->loader, true);
                continue;
            }
            if (PluginLoader* replaced = owned->replaced) {
                waitUntilUnused(replaced);
                release(replaced, true);
            }
            announceSwap(*owned);
        }
    }
    collectSilentInstruments();
}

void PresetBrowserVsti::announceSwap(PreparedInstrument& done)
{
    bool openEditor = false;
    {
        std::lock_guard<std::recursive_mutex> switching(switchLock);
        Poco::Int32 nextId = 0;
        {
            // A later switch may have replaced it already: then that one
            // is what the plug-in announces. Once the lock is let go, a
            // program change may swap it out and another thread delete it:
            // done.loader is only compared after this.
            std::lock_guard<std::recursive_mutex> audio(audioLock);
            if (current != done.loader)
                return;
            nextId = done.loader->effect ? done.loader->effect->uniqueID : 0;
        }
        if (beforeSwapAnnounced)
            beforeSwapAnnounced(done.slot);
        // The swap set currentSynth with current. The preset becomes current
        // only while its instrument still plays: a program change since has
        // its own announcement coming, which this one must not undo.
        const Kel::PresetData preset = done.preset;
        if (!takeSwappedPreset(done))
            return;
        if (bankSlotWord(done.slot, 0) == done.slotPresetId)
            setBankSlotWord(done.slot, 0, preset.itemId);
        // What the instrument asked for meanwhile was answered as missing
        // and is fetched; the rest of its assets come into memory here. The
        // answers go by the synth that plays: should a later swap come first,
        // its instrument finds none of these for its own.
        if (playing.load() == done.loader)
            loadHostedAssets(preset.synthId, preset.itemId);
        const bool newSynth = done.replacedId == 0 || done.replacedId != nextId;

        announcePreset(preset, newSynth);
        openEditor = KelVstiConfiguration::instance()->automaticallyOpenPluginsEditor || done.replacedEditorOpen;
        refreshUserControls();
        updateDisplay();
    }
    // Opened only while it is still current (checked on the window thread),
    // and with no switch lock held while the window thread works.
    if (openEditor)
        openHostedEditor(done.loader);
    const unsigned int slot = done.slot;
    events.bankSlotSelectRequested.notify(nullptr, slot);
}

bool PresetBrowserVsti::takeSwappedPreset(PreparedInstrument& done)
{
    // The check and the write are one step under exchangeLock, which every
    // exchange of current takes. The audio thread may wait for that lock:
    // the preset and its image are swapped with the current ones, which
    // allocates and frees nothing; the old ones go with done.
    std::lock_guard<std::mutex> guard(currentPresetLock);
    std::lock_guard<std::mutex> exchange(exchangeLock);
    if (current != done.loader)
        return false;
    std::swap(currentPreset, done.preset);
    currentPresetImage.swap(done.image);
    return true;
}

void PresetBrowserVsti::discardSwaps()
{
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
