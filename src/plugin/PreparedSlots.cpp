// Prepared bank slots: a program change on the audio thread must sound at its
// frame, so it cannot wait for a library to load or a preset to be restored.
// The request thread therefore keeps an instrument ready for every filled
// bank slot (up to the cache's limit): loaded, restored with the slot's
// preset and resumed. The audio thread takes it with one atomic exchange and
// swaps it in under a try-lock of audioLock; what the swap means for the rest
// of the plug-in (the current preset and its announcements, the bank's
// display, the hosted editor, a new instrument for the slot) follows on the
// request thread. A slot with nothing ready is switched the whole way on the
// audio thread, as a switch runs on whatever thread asks for it.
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

PresetBrowserVsti::PreparedInstrument* PresetBrowserVsti::prepareSlot(unsigned slot)
{
    Poco::UInt32 presetId = 0;
    Poco::UInt32 crc = 0;
    Poco::UInt32 synthId = 0;
    {
        std::lock_guard<std::recursive_mutex> switching(switchLock);
        presetId = bankSlotWord(slot, 0);
        synthId = bankSlotWord(slot, 1);
        crc = bankSlotWord(slot, 2);
    }
    if (presetId == 0)
        return nullptr;
    const Poco::UInt32 resolved = resolvePreset(presetId, crc, synthId, true);
    if (resolved == 0)
        return nullptr;

    KelDB* database = KelDB::instance();
    auto ready = std::make_unique<PreparedInstrument>();
    ready->slot = slot;
    ready->slotPresetId = presetId;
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
        PreparedInstrument* none = nullptr;
        if (prepared[slot].compare_exchange_strong(none, ready)) {
            ++readyCount;
        } else {
            release(ready->loader, true);
            delete ready;
        }
    }
}

void PresetBrowserVsti::selectSlotOnAudioThread(unsigned slot)
{
    if (slot >= static_cast<unsigned>(programCount) || !context || !cache)
        return;
    const AudioScope audio;
    {
        // A switch on another thread holds currentChangeLock while it
        // replaces the current instrument, and whoever else holds audioLock
        // is in a short call into the instrument: the audio thread waits for
        // neither but switches the long way.
        std::unique_lock<std::recursive_mutex> changing(currentChangeLock, std::try_to_lock);
        std::unique_lock<std::recursive_mutex> calls(audioLock, std::defer_lock);
        if (changing.owns_lock() && calls.try_lock()) {
            if (PreparedInstrument* ready = prepared[slot].exchange(nullptr)) {
                if (swapPrepared(ready))
                    return;
                // No room for the one it would replace: the request thread
                // releases it.
                ready->swappedIn = false;
                pushSwapped(ready);
                requests.post(AudioRequests::Kind::swapped, static_cast<int>(slot));
            }
        }
    }

    // The long way needs the switch lock; when another thread holds it, the
    // change follows on the request thread.
    std::unique_lock<std::recursive_mutex> switching(switchLock, std::try_to_lock);
    if (!switching.owns_lock()) {
        requests.post(AudioRequests::Kind::bankSlot, static_cast<int>(slot));
        return;
    }
    // An empty slot selects nothing.
    if (bankSlotWord(slot, 0) == 0)
        return;
    unpreparedChanges.fetch_add(1);
    log().warning(Poco::format("PresetBrowserVsti: bank slot %u was not ready; its instrument loads on the audio thread",
                               slot));
    PluginLoader* before = playing.load();
    {
        // As on the request thread: nobody is asked, boxes wait for the GUI.
        const RequestDepthScope scope;
        onBankSlotSelectRequested(this, slot);
    }
    PluginLoader* after = playing.load();
    if (after != pendingOwner) {
        // The events booked before the change belong to the one replaced.
        handPendingTo(pendingOwner);
        pendingOwner = after;
    }
    if (after != before)
        slotToShow.store(static_cast<int>(slot));
    requests.post(AudioRequests::Kind::prepareBank);
}

bool PresetBrowserVsti::swapPrepared(PreparedInstrument* ready)
{
    PluginLoader* old = current;
    PluginLoader* next = ready->loader;
    {
        std::lock_guard<std::recursive_mutex> ring(transitionLock);
        if (old) {
            if (transitionLimit > 0 && transitions.append(old)) {
                if (pendingOwner == old)
                    transitions[transitions.size() - 1].events.takeFrom(pendingEvents);
            } else if (transitions.handOver(old)) {
                // No room to ring out: it stops here, as one sent to the cache.
                pendingEvents.clear();
            } else {
                return false;
            }
        }
    }
    ready->replacedId = old && old->effect ? old->effect->uniqueID : 0;
    ready->replacedEditorOpen = old && old->hasEditorWindow();
    ready->swappedIn = true;
    handPendingTo(pendingOwner);
    pendingOwner = next;
    next->editorLock = &audioLock;
    current = next;
    playing.store(next);
    curProgram = static_cast<VstInt32>(ready->slot);
    pushSwapped(ready);
    requests.post(AudioRequests::Kind::swapped, static_cast<int>(ready->slot));
    return true;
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
            announceSwap(*owned);
        }
    }
    const int shown = slotToShow.exchange(-1);
    if (shown >= 0) {
        const unsigned int slot = static_cast<unsigned int>(shown);
        events.bankSlotSelectRequested.notify(nullptr, slot);
    }
    collectSilentInstruments();
}

void PresetBrowserVsti::announceSwap(PreparedInstrument& done)
{
    {
        std::lock_guard<std::recursive_mutex> switching(switchLock);
        {
            // A later switch may have replaced it already: then that one
            // is what the plug-in announces.
            std::lock_guard<std::recursive_mutex> audio(audioLock);
            if (current != done.loader)
                return;
        }
        if (bankSlotWord(done.slot, 0) == done.slotPresetId)
            setBankSlotWord(done.slot, 0, done.preset.itemId);
        {
            std::lock_guard<std::mutex> guard(currentPresetLock);
            currentPresetImage = std::move(done.image);
            currentPreset = done.preset;
        }
        currentSynth = done.synth;
        // What the instrument asked for meanwhile was answered as missing
        // and is fetched; the rest of its assets come into memory here.
        loadHostedAssets(done.preset.synthId, done.preset.itemId);
        const Poco::Int32 nextId = done.loader->effect ? done.loader->effect->uniqueID : 0;
        const bool newSynth = done.replacedId == 0 || done.replacedId != nextId;

        announcePreset(done.preset, newSynth);
        if (KelVstiConfiguration::instance()->automaticallyOpenPluginsEditor || done.replacedEditorOpen)
            openHostedEditor(*done.loader);
        refreshUserControls();
        updateDisplay();
    }
    const unsigned int slot = done.slot;
    events.bankSlotSelectRequested.notify(nullptr, slot);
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
        }
    }
}
