// The plug-in instance: its construction and teardown, the handlers of its
// small requests, and the host dispatcher.
#include "plugin/PresetBrowserVsti.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "core/KelLogFileChannel.h"
#include "core/KelThreadPool.h"
#include "core/Singleton.h"
#include "editor/PresetBrowserVstiEditor.h"
#include "plugin/InertKel.h"
#include "plugin/KelDescription.h"
#include "platform/gui/GuiQueue.h"
#include "platform/gui/DrawableText.h"
#include "platform/gui/PlatformFrame.h"
#include "platform/gui/Utf8.h"
#include "platform/os/window/WindowThread.h"
#include "platform/gui/CVSTGUITimer.h"
#include "platform/vst/VstPluginEntry.h"

#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <Poco/Logger.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace {

Poco::Logger& log()
{
    return Poco::Logger::get("Kel");
}

constexpr VstInt32 wheelIndex = fourCharCode("stCA");
constexpr VstInt32 wheelValue = fourCharCode("Whee");

using KelDescription::copyField;
using KelDescription::unitValue;

// Whether an instrument's channels fit the 64-entry pointer tables.
bool fitsChannelTables(const AEffect* effect)
{
    return effect && effect->numInputs >= 0 && effect->numOutputs >= 0 &&
           effect->numInputs <= PresetBrowserVsti::channelTableSize &&
           effect->numOutputs <= PresetBrowserVsti::channelTableSize;
}

void zero(float** outputs, int channels, VstInt32 offset, VstInt32 frames)
{
    for (int channel = 0; channel < channels; ++channel)
        if (outputs[channel])
            std::memset(outputs[channel] + offset, 0, sizeof(float) * static_cast<std::size_t>(frames));
}

// Hosted parameter texts are read into a buffer far larger than instruments
// write, then cut to what the field holds.
constexpr std::size_t hostedTextScratch = 1024;
using KelDescription::parameterTextSize;
// Transition lists longer than this are refused (each entry holds its queue).
constexpr int transitionLimitCeiling = 64;
// Events one block may book for the current instrument; more are dropped.
constexpr int pendingEventCapacity = 2048;

} // namespace

Poco::Int32 PresetBrowserVsti::instanceCount = 0;

AudioEffect* createEffectInstance(audioMasterCallback audioMaster)
{
    try {
        try {
            KelConfiguration::instance();
        } catch (KelLogHeldException&) {
            // Another process holds this home's log. Hosts scan in processes
            // of their own: an effect that describes Kel, plays silence and
            // says why keeps Kel off their lists of broken plug-ins.
            return new InertKel(audioMaster);
        } catch (Poco::OpenFileException&) {
            // No log file in the home (its folder is missing): Kel cannot start.
            KelConfiguration::showAlreadyRunning();
            throw;
        }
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
    transitionLimit = std::clamp(settings->maxPresetTransition, 0, transitionLimitCeiling);
    transitions.reserve(transitionLimit);
    pendingEvents.reserve(pendingEventCapacity);
    allocateScratch(defaultScratchFrames);
    ringOutArea.reset(new float[static_cast<std::size_t>(channelTableSize * ringOutPiece)]());
    for (int channel = 0; channel < channelTableSize; ++channel)
        ringOutPointers[channel] = ringOutArea.get() + channel * ringOutPiece;
    std::memset(bankChunk, 0, sizeof(bankChunk));
    std::memset(programChunk, 0, sizeof(programChunk));
    ++instanceCount;

    try {
        setUniqueID(KelDescription::uniqueId);
        setNumInputs(KelDescription::channelCount(settings->numInputs));
        setNumOutputs(KelDescription::channelCount(settings->numOutputs));
        cEffect.flags |= KelDescription::flags;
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
        // The editor registers itself with the instance.
        new PresetBrowserVstiEditor(this);
        subscribe();
        cache = new PluginCache(settings->pluginCacheSize);
        startRequestThread();
        // A host's GLib loop shows itself before any instrument's editor
        // needs to know where to live.
        Vantor::os::WindowThread::hostLoop().watch();
        float level = static_cast<float>(settings->outputLevel);
        events.outputLevelChanged.notify(this, level);
        log().information("PresetBrowserVsti::PresetBrowserVsti end");
    } catch (...) {
        // No destructor runs for a constructor that throws: undo what it did.
        stopRequestThread();
        unsubscribe();
        delete editor;
        setEditor(nullptr);
        delete cache;
        cache = nullptr;
        delete context;
        context = nullptr;
        if (--instanceCount == 0) {
            Vantor::os::WindowThread::editors().stop();
            Vantor::os::WindowThread::hostLoop().stop();
        }
        delete[] scratchIn;
        delete[] scratchOut;
        throw;
    }
}

PresetBrowserVsti::~PresetBrowserVsti()
{
    log().information("PresetBrowserVsti::~PresetBrowserVsti() start");
    const bool ignoredAutomation = ignoreHostedAutomation;
    ignoreHostedAutomation = true;
    // Nothing is imported and nothing the audio thread asked for runs any
    // more, here or on the GUI thread, and nothing more of this instance
    // reaches the window thread.
    stopImportRun();
    stopRequestThread();
    Vantor::gui::GuiQueue::instance().discard(this);
    Vantor::os::WindowThread::editors().discard(this);
    Vantor::os::WindowThread::instance().discard(this);
    discardSwaps();
    unprepareSlot(-1);
    // An editor still open closes first: its options window's scan ends there,
    // a question it has open taking its safe answer, rather than being waited
    // for by the pool's stop below.
    delete editor;
    setEditor(nullptr);

    if (--instanceCount == 0) {
        // Kel's background work (the plug-in-folder scan) must end before
        // the singletons it reports to go away.
        if (KelThreadPool* pool = KelThreadPool::existing())
            pool->stopAll();
        const Poco::UInt64 zero = 0;
        KelEventHub::globalTerminationRequested.notify(this, zero);
    }

    unsubscribe();
    delete context;
    context = nullptr;
    if (cache) {
        cache->clear();
        delete cache;
        cache = nullptr;
    }
    delete[] scratchIn;
    delete[] scratchOut;
    scratchIn = nullptr;
    scratchOut = nullptr;
    log().information("PresetBrowserVsti::~PresetBrowserVsti() end");

    if (instanceCount == 0) {
        // Every window of the instruments closed with them; the threads
        // (and the host loop's source) that served them must not outlive the
        // library.
        Vantor::os::WindowThread::editors().stop();
        Vantor::os::WindowThread::hostLoop().stop();
        Vantor::os::WindowThread::instance().stop();
        log().information("PresetBrowserVsti::~PresetBrowserVsti() - cleanup singletons");
        cleanupSingletons();
        // The host's process lives on (a scanner, a host that unloaded Kel):
        // another process on the same home must not find the log locked.
        KelConfigurationBase::releaseLog();
    }
    ignoreHostedAutomation = ignoredAutomation;
    // Until here what an instrument asked for as it closed (its size, say)
    // was dropped; an instance made later at this address posts again.
    Vantor::os::WindowThread::editors().release(this);
    Vantor::os::WindowThread::instance().release(this);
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
    suspended = false;
    // Whether the host plays live is told anew by the blocks that follow.
    pace.restart();
    wantEvents(1);
}

void PresetBrowserVsti::suspend()
{
    suspended = true;
    // Whatever thread renders after the next resume is the audio thread.
    audioThread.store(std::thread::id(), std::memory_order_relaxed);
}

void PresetBrowserVsti::setBlockSize(VstInt32 frames)
{
    AudioEffectX::setBlockSize(frames);
    std::lock_guard<std::recursive_mutex> guard(audioLock);
    if (suspended && frames > scratchFrames)
        allocateScratch(frames);
}

void PresetBrowserVsti::allocateScratch(VstInt32 frames)
{
    const VstInt32 length = std::max(frames, ringOutPiece);
    delete[] scratchIn;
    delete[] scratchOut;
    scratchIn = new float[static_cast<std::size_t>(length)]();
    scratchOut = new float[static_cast<std::size_t>(length)]();
    scratchFrames = length;
}

Poco::UInt32 PresetBrowserVsti::milliseconds()
{
    // The coarse clock (a few milliseconds' resolution, like the system
    // timer the MIDI placement was made for) costs a fraction of the fine one
    // on every audio block.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<Poco::UInt32>(static_cast<Poco::UInt64>(now.tv_sec) * 1000u +
                                     static_cast<Poco::UInt64>(now.tv_nsec) / 1000000u);
}

void PresetBrowserVsti::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames)
{
    const AudioScope audio;
    audioThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    if (!outputs || sampleFrames <= 0)
        return;
    lastBlockTime.store(milliseconds(), std::memory_order_relaxed);
    lastBlockFrames.store(sampleFrames, std::memory_order_relaxed);
    pace.blockStarts(std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count(),
                     sampleFrames, getSampleRate());
    // A block with events booked took it before them.
    if (pendingEvents.empty())
        takeDeferredSlot();
    const int hostInputs = inputs ? cEffect.numInputs : 0;
    const int hostOutputs = cEffect.numOutputs;
    const float level = gain.load(std::memory_order_relaxed);

    // What was rendered as the current instrument: a switch may already have
    // put it into the ring-out list, where it must not play a second time.
    PluginLoader* loader = playing.load();
    {
        // The audio thread's own hazard slot: claim the instrument, look
        // again whether it still plays (a replacement published meanwhile
        // is claimed the same way), one plain store to let go of it.
        while (loader) {
            markAudioUsing(loader);
            PluginLoader* confirmed = playing.load();
            if (confirmed == loader)
                break;
            loader = confirmed;
        }
        if (pendingOwner != loader) {
            // Replaced by another thread since the events were booked.
            handPendingTo(pendingOwner);
            pendingOwner = loader;
        }
        if (loader && fitsChannelTables(loader->effect)) {
            // The scratch buffers hold scratchFrames: a longer block than the
            // host announced is rendered in pieces that fit, each with the
            // events whose frames it holds.
            // Only the instrument's own channels are read from the tables.
            const int instrumentInputs = loader->effect->numInputs;
            const int instrumentOutputs = loader->effect->numOutputs;
            for (VstInt32 offset = 0; offset < sampleFrames; offset += scratchFrames) {
                const VstInt32 frames = std::min(sampleFrames - offset, scratchFrames);
                const bool last = offset + frames >= sampleFrames;
                for (int channel = 0; channel < instrumentInputs; ++channel)
                    inputPointers[channel] =
                        channel < hostInputs && inputs[channel] ? inputs[channel] + offset : scratchIn;
                for (int channel = 0; channel < instrumentOutputs; ++channel)
                    outputPointers[channel] =
                        channel < hostOutputs && outputs[channel] ? outputs[channel] + offset : scratchOut;
                if (VstEvents* block = pendingEvents.piece(offset, frames, last))
                    loader->eventsAnswer.store(loader->dispatch(effProcessEvents, 0, 0, block),
                                               std::memory_order_relaxed);
                loader->processReplacing(inputPointers, outputPointers, frames, last);
            }
            // A mono instrument is heard on every output; the host's other
            // channels would otherwise keep whatever its buffers held before.
            for (int channel = instrumentOutputs; channel < hostOutputs; ++channel) {
                if (!outputs[channel])
                    continue;
                if (instrumentOutputs == 1 && outputs[0])
                    std::memcpy(outputs[channel], outputs[0], sizeof(float) * static_cast<std::size_t>(sampleFrames));
                else
                    std::memset(outputs[channel], 0, sizeof(float) * static_cast<std::size_t>(sampleFrames));
            }
            if (level != 1.0f) {
                for (int channel = 0; channel < hostOutputs; ++channel) {
                    float* samples = outputs[channel];
                    if (samples)
                        for (VstInt32 frame = 0; frame < sampleFrames; ++frame)
                            samples[frame] *= level;
                }
            }
        } else {
            zero(outputs, hostOutputs, 0, sampleFrames);
        }
        pendingEvents.clear();
        audioUsing.store(nullptr, std::memory_order_release);
    }

    // Without ring-out instruments the lock is not taken at all; one added
    // meanwhile plays from the next block.
    if (transitions.empty())
        return;
    std::lock_guard<std::recursive_mutex> guard(transitionLock);
    if (!transitions.empty())
        renderRingOut(hostInputs ? inputs : nullptr, outputs, sampleFrames, level, loader);
}

void PresetBrowserVsti::renderRingOut(float** inputs, float** outputs, VstInt32 sampleFrames, float level,
                                      PluginLoader* renderedAsCurrent)
{
    float** hostIn = inputs;
    const int hostInputs = inputs ? cEffect.numInputs : 0;
    const int hostOutputs = cEffect.numOutputs;
    const VstInt32 piece = blockSize > 0 ? std::min(blockSize, ringOutPiece) : ringOutPiece;
    for (int index = 0; index < transitions.size();) {
        TransitionEntry& entry = transitions[index];
        PluginLoader* loader = entry.instance;
        // A switch appends the outgoing instrument before it stops playing,
        // so that no note-off falls between the two.
        if (!fitsChannelTables(loader->effect) || loader == renderedAsCurrent || loader == playing.load()) {
            ++index;
            continue;
        }
        const int inputs = loader->effect->numInputs;
        const int outputsRendered = loader->effect->numOutputs;
        for (VstInt32 offset = 0; offset < sampleFrames; offset += piece) {
            const VstInt32 frames = std::min(piece, sampleFrames - offset);
            const bool last = offset + frames >= sampleFrames;
            for (int channel = 0; channel < inputs; ++channel)
                inputPointers[channel] =
                    channel < hostInputs && hostIn[channel] ? hostIn[channel] + offset : scratchIn;
            if (VstEvents* queued = entry.events.piece(offset, frames, last))
                loader->dispatch(effProcessEvents, 0, 0, queued);
            loader->processReplacing(inputPointers, ringOutPointers, frames, last);
            for (int channel = 0; channel < hostOutputs; ++channel) {
                float* out = outputs[channel];
                // A mono instrument is heard on every output.
                const int source = outputsRendered == 1 ? 0 : channel;
                if (!out || source >= outputsRendered)
                    continue;
                out += offset;
                const float* rendered = ringOutPointers[source];
                if (level == 1.0f) {
                    for (VstInt32 frame = 0; frame < frames; ++frame)
                        out[frame] += rendered[frame];
                } else {
                    for (VstInt32 frame = 0; frame < frames; ++frame)
                        out[frame] += rendered[frame] * level;
                }
            }
        }
        entry.events.clear();
        if (loader->silent && transitions.retire(index))
            continue;
        ++index;
    }
}

void PresetBrowserVsti::markAudioUsing(PluginLoader* loader)
{
    if (fencedAudioMark) {
        // Whoever replaces the instrument pays for the barrier.
        audioUsing.store(loader, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
    } else {
        audioUsing.exchange(loader);
    }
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
    // No lock held: release may wait for the window thread to close the
    // editor of the one replaced.
    PluginLoader* old = exchangeCurrent(loader);
    if (old && old != loader)
        release(old, false);
}

PluginLoader* PresetBrowserVsti::exchangeCurrent(PluginLoader* loader, bool* ringing, const Kel::Synth* synth,
                                                SwitchedPreset* preset, Poco::UInt64* serial, VstInt32 program,
                                                Poco::UInt64 choice)
{
    // Taken before exchangeLock: whoever holds audioLock may be in a long
    // call into the instrument, and the audio thread waits for exchangeLock.
    std::lock_guard<std::recursive_mutex> guard(audioLock);
    PluginLoader* old = nullptr;
    {
        // The preset changes with the instrument, by moves alone: whoever
        // asks what plays never names one instrument's preset beside
        // another's state.
        std::lock_guard<std::mutex> presetGuard(currentPresetLock);
        std::lock_guard<std::mutex> exchange(exchangeLock);
        if (!choicePlays(choice)) {
            if (serial)
                *serial = 0;
            return nullptr;
        }
        const Poco::UInt64 exchanged = exchangeSerial.fetch_add(1) + 1;
        if (serial)
            *serial = exchanged;
        // A swap not announced yet no longer plays.
        unannouncedPreset = nullptr;
        if (preset) {
            std::swap(currentPreset, preset->preset);
            currentPresetImage.swap(preset->image);
        }
        // The slot that plays from now on, whichever switch came last.
        if (program >= 0)
            curProgram = program;
        old = current;
        if (ringing) {
            // The instrument joins the ring-out list while it still plays,
            // so that every note-off of the audio thread reaches it in one
            // place or the other; the audio thread renders it only once
            // meanwhile.
            *ringing = false;
            if (old && transitionLimit > 0) {
                std::lock_guard<std::recursive_mutex> ring(transitionLock);
                *ringing = transitions.append(old);
            }
        }
        // Its editor window's timer calls into it under audioLock.
        if (loader)
            loader->editorLock = &audioLock;
        current = loader;
        playing.store(loader);
        if (synth)
            currentSynth = synth;
    }
    waitUntilUnused(old);
    return old;
}

bool PresetBrowserVsti::choicePlays(Poco::UInt64 choice)
{
    // Choices are numbered as they are made: one made later has a higher
    // number, whichever exchange comes first.
    if (choice == 0)
        return true;
    if (choice < playingChoice)
        return false;
    playingChoice = choice;
    return true;
}

void PresetBrowserVsti::waitUntilUnused(PluginLoader* old)
{
    // The audio thread's mark is a plain store: the fence makes it visible
    // here, or makes the store of playing visible to its second look.
    if (fencedAudioMark)
        Vantor::os::processFence();
    // A reader that counted itself (or an audio block that claimed old)
    // before the store may still use old; one that does so afterwards reads
    // the new one. At most one audio block or parameter call.
    while (playingReaders.load() != 0 || (old && audioUsing.load() == old))
        std::this_thread::yield();
}

void PresetBrowserVsti::clearTransitions()
{
    // Room is made before the lock: the audio thread may wait for it.
    std::vector<PluginLoader*> left(static_cast<std::size_t>(transitions.holding()));
    int count = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(transitionLock);
        count = transitions.takeAll(left.data());
    }
    waitForPlayingReaders();
    for (int i = 0; i < count; ++i)
        release(left[static_cast<std::size_t>(i)], false);
}

void PresetBrowserVsti::release(PluginLoader* loader, bool toCache)
{
    // One swapped out on the audio thread may still show its editor, which
    // closes first (an instrument that has left the ring-out list stays
    // alive for whoever looks at the list under audioLock). One whose
    // editor call is on the stack (a host closing Kel from inside it) goes
    // at that call's end.
    const auto putAway = [this, loader, toCache] {
        if (loader->inEditorCall()) {
            PluginLoader::dispose(loader);
        } else if (toCache && cache) {
            cache->put(loader);
        } else {
            loader->suspend();
            delete loader;
        }
    };
    if (!loader->holdsEditor()) {
        // None opens on an instrument that is not current any more; the
        // lock orders this after whoever looked at it as current.
        std::unique_lock<std::recursive_mutex> guard(audioLock, std::defer_lock);
        if (PluginLoader::mayWaitForOthers() && !AudioScope::active())
            guard.lock();
        if (guard.owns_lock() || guard.try_lock()) {
            guard.unlock();
            putAway();
            return;
        }
    }
    // Its editor's home puts it away once the window has closed; nobody
    // waits for that.
    releasesDue.fetch_add(1);
    const bool promptly = closing.load();
    withEditorsLocked([this, loader] { closeLeavingEditor(loader); },
                      [this, loader, putAway, promptly] {
                          {
                              std::lock_guard<std::mutex> guard(releasesLock);
                              releasesAtHomes.push_back(loader);
                          }
                          loader->afterEditorClosed(
                              [this, loader, putAway] {
                                  {
                                      std::lock_guard<std::mutex> guard(releasesLock);
                                      releasesAtHomes.erase(
                                          std::remove(releasesAtHomes.begin(), releasesAtHomes.end(), loader),
                                          releasesAtHomes.end());
                                  }
                                  putAway();
                                  releasesDue.fetch_sub(1);
                              },
                              promptly);
                      },
                      true);
}

void PresetBrowserVsti::waitForReleasesLeftToWindows()
{
    Vantor::os::WindowThread& own = Vantor::os::WindowThread::editors();
    Vantor::os::WindowThread& loop = Vantor::os::WindowThread::hostLoop();
    while (releasesDue.load() > 0) {
        if (!own.running() && !loop.running())
            return;
        // A host closing Kel at a home: what is left runs here.
        if (own.isCurrent())
            own.runDue();
        if (loop.isCurrent())
            loop.runDue();
        else if (loop.running() && !loop.comesRound())
            // The host has left its loop: what waits there for an editor's
            // window to go would never run.
            letGoOfReleases([&loop](PluginLoader& loader) { return &loader.editorHome() == &loop; },
                            "the host's main loop does not come round; an instrument whose editor lives there is "
                            "left to it");
        // A call into an editor on this very stack (the host closes Kel from
        // inside it) ends only once this returns, and that editor's release
        // with it.
        if (PluginLoader::callingEditor())
            letGoOfReleases([](PluginLoader& loader) { return loader.inEditorCall(); },
                            "the host closes Kel inside a call into an instrument's editor; the instrument goes "
                            "once that call is over");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void PresetBrowserVsti::letGoOfReleases(const std::function<bool(PluginLoader&)>& which, const char* why)
{
    // Those loaders are let go, to be closed and deleted at their home's
    // turn (PluginLoader::leaveToHome); nothing of the guest runs here.
    std::vector<std::pair<PluginLoader*, Vantor::os::WindowThread*>> left;
    {
        // A loader on the list is alive: its release takes it off first.
        std::lock_guard<std::mutex> guard(releasesLock);
        for (PluginLoader* loader : releasesAtHomes)
            if (which(*loader))
                left.emplace_back(loader, &loader->editorHome());
    }
    for (const auto& each : left) {
        PluginLoader* loader = each.first;
        // Nothing of it runs at its home from here on (but a call on this
        // stack); a release that ran meanwhile is done.
        each.second->discard(loader);
        bool stillDue = false;
        {
            std::lock_guard<std::mutex> guard(releasesLock);
            const auto found = std::find(releasesAtHomes.begin(), releasesAtHomes.end(), loader);
            stillDue = found != releasesAtHomes.end();
            if (stillDue)
                releasesAtHomes.erase(found);
        }
        if (!stillDue) {
            each.second->release(loader);
            continue;
        }
        log().warning(std::string("PresetBrowserVsti: ") + why);
        loader->leaveToHome();
        releasesDue.fetch_sub(1);
    }
}

void PresetBrowserVsti::collectSilentInstruments()
{
    auto silent = std::make_shared<std::vector<PluginLoader*>>(static_cast<std::size_t>(transitions.holding()));
    int count = 0;
    bool windowShown = false;
    {
        std::lock_guard<std::recursive_mutex> guard(transitionLock);
        // No window opens on an instrument of the list: only the current
        // one's does.
        const int listed = transitions.instruments(silent->data());
        for (int i = 0; i < listed && !windowShown; ++i)
            windowShown = (*silent)[static_cast<std::size_t>(i)]->hasEditorWindow();
        if (!windowShown)
            count = transitions.collectRetired(silent->data());
    }
    // One swapped out on the audio thread may still be read by a parameter
    // call that took it as the playing one.
    const auto releaseAll = [this, silent] {
        if (silent->empty())
            return;
        waitForPlayingReaders();
        for (PluginLoader* loader : *silent)
            release(loader, true);
    };
    if (windowShown) {
        // The user's window shows on one of them: they leave the list and
        // their windows close in one step under audioLock, so that a
        // hand-over looking for that window finds it in the list or kept.
        withEditorsLocked(
            [this, silent] {
                int retired = 0;
                {
                    std::lock_guard<std::recursive_mutex> guard(transitionLock);
                    retired = transitions.collectRetired(silent->data());
                }
                silent->resize(static_cast<std::size_t>(retired));
                for (PluginLoader* loader : *silent)
                    closeLeavingEditor(loader);
            },
            releaseAll);
        return;
    }
    silent->resize(static_cast<std::size_t>(count));
    releaseAll();
}

void PresetBrowserVsti::waitForPlayingReaders()
{
    while (playingReaders.load() != 0)
        std::this_thread::yield();
}

Poco::UInt32 PresetBrowserVsti::bankSlotPresetId(VstInt32 slot) const
{
    if (slot < 0 || slot >= programCount)
        return 0;
    return bankSlotWord(static_cast<unsigned>(slot), 0);
}

Poco::UInt32 PresetBrowserVsti::bankSlotWord(unsigned slot, int word) const
{
    std::lock_guard<std::mutex> guard(bankLock);
    return heldBankWord(slot, word);
}

Poco::UInt32 PresetBrowserVsti::heldBankWord(unsigned slot, int word) const
{
    return PresetBrowserStateChunk::readUInt32(bankChunk + programSlotOffset + slot * programSlotSize +
                                               static_cast<std::size_t>(word) * 4u);
}

void PresetBrowserVsti::setBankSlotWord(unsigned slot, int word, Poco::UInt32 value)
{
    std::lock_guard<std::mutex> guard(bankLock);
    if (heldBankWord(slot, word) != value)
        forgetSlotFailure(slot);
    PresetBrowserStateChunk::writeUInt32(bankChunk + programSlotOffset + slot * programSlotSize +
                                             static_cast<std::size_t>(word) * 4u,
                                         value);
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
    // A host may idle Kel on whatever thread called it (Ardour answers
    // masterIdle and display updates so): from inside a hosted instrument's
    // call, in the middle of a load or restore, or on a thread of Kel's own
    // that told the host of a change. Nothing is done there; the host's
    // next idle on its GUI thread does it.
    if (opcode == effEditIdle && (!PluginLoader::mayWaitForOthers() || requestDepth > 0 || AudioScope::active() ||
                                  Vantor::os::WindowThread::instance().isCurrent() ||
                                  Vantor::os::WindowThread::editors().isCurrent() ||
                                  Vantor::os::WindowThread::turnOnStack()))
        return 0;
    if (opcode == effProcessEvents) {
        // The base would only call processEvents: the events are booked and
        // reach the instruments with the audio block, each at its frame.
        const AudioScope audio;
        audioThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
        routeEvents(static_cast<const VstEvents*>(ptr));
        // The events reach the instrument with the block, at their frames:
        // the host hears what it answered the last ones, 0 with none.
        PlayingGuard playingNow(*this);
        return playingNow.loader ? playingNow.loader->eventsAnswer.load(std::memory_order_relaxed) : 0;
    }
    // A host's call made from inside a call into an instrument's editor (the
    // editor ran the host's loop): meanwhile that editor call keeps no other
    // thread from its life calls, since the host may wait here for one. What
    // returned above waits for nobody and lets nobody in beside that call.
    const PluginLoader::EditorCallPause pause;
    // effSetProgram does not go through the base, which would take the
    // host's number as the program before anything plays it: the switch
    // sets it.
    const VstIntPtr result =
        opcode == effSetProgram ? 0 : AudioEffectX::dispatcher(opcode, index, value, ptr, opt);

    switch (opcode) {
    case effClose:
        // Nothing is imported after this, and no switch the audio thread
        // asked for may start. Editors close without the hide's delay.
        closing.store(true);
        stopImportRun();
        stopRequestThread();
        discardSwaps();
        unprepareSlot(-1);
        replaceCurrent(nullptr);
        collectSilentInstruments();
        if (cache)
            cache->clear();
        clearTransitions();
        // What the editors' homes put away goes before the instance does.
        waitForReleasesLeftToWindows();
        return result;

    case effSetProgram:
        // Within a second of construction or of a restored state chunk, the
        // host's program number must not replace the preset the state chose.
        if ((now() - lastStateChange) / 1000 > 1000) {
            const unsigned int slot = static_cast<unsigned int>(value);
            if (isAudioThread())
                selectSlotOnAudioThread(slot);
            else if (!PluginLoader::mayWaitForOthers())
                // From inside a hosted instrument's callback: the switch
                // would wait for the turn of life calls and for the window
                // thread, so the request thread makes it once this is over.
                requests.post(AudioRequests::Kind::selectSlot, static_cast<int>(slot));
            else
                events.bankSlotSelectRequested.notify(this, slot);
        }
        return 1;

    case effGetProgram:
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName:
    case effEditGetRect:
    case effEditClose:
    // Keys the host forwards are for Kel's window, not the instrument's.
    case effEditKeyDown:
    case effEditKeyUp:
    case effGetChunk:
    case effSetChunk:
    case effCanBeAutomated:
    case effGetVstVersion:
        return result;

    case effGetProgramName:
        if (ptr) {
            Kel::PresetData preset;
            const Kel::Synth* synth = nullptr;
            writeProgramName(static_cast<char*>(ptr),
                             whatPlays(preset, synth) ? preset.name : KelDescription::noPresetName);
        }
        return 1;

    case effEditOpen:
        // Only a window that opened shows what the instance pushes to it.
        if (editor && result)
            onEditorOpened();
        return result;

    case effEditIdle: {
        // The host's GUI thread waits for no load or restore elsewhere: a
        // window to close on a silent instrument is left to the window
        // thread, and the instrument goes to the cache from there.
        const PluginLoader::NoWaiting idle;
        collectSilentInstruments();
        // The GUI timers of Kel's own editor run here too.
        VSTGUI::CVSTGUITimer::fireDueTimers();
        return result;
    }

    case effGetProgramNameIndexed: {
        std::string name = KelDescription::emptySlotName;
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

    case effVendorSpecific:
        if (editor && index == wheelIndex && value == wheelValue)
            return editor->onWheel(opt) ? 1 : 0;
        if (TindraAwareFx::vendorSpecific(index, value, ptr))
            return 1;
        return result;

    case effBeginSetProgram:
    case effEndSetProgram:
        return 1;

    case effGetParameterProperties:
        return ptr && getParameterProperties(index, *static_cast<VstParameterProperties*>(ptr)) ? 1 : 0;

    case effSetSampleRate:
    case effSetBlockSize: {
        const VstIntPtr answer = passToCurrent(opcode, index, value, ptr, opt);
        // The instruments made ready ahead run at the old rate and size.
        if (preparedCount() > 0) {
            unprepareSlot(-1);
            requests.post(AudioRequests::Kind::prepareBank);
        }
        return answer;
    }

    default: {
        VstIntPtr answer = 0;
        if (KelDescription::describe(opcode, ptr, answer))
            return answer;
        // A can-do text Kel does not answer is the base's.
        if (opcode == effCanDo)
            return result;
        return passToCurrent(opcode, index, value, ptr, opt);
    }
    }
}

VstIntPtr PresetBrowserVsti::passToCurrent(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    std::lock_guard<std::recursive_mutex> guard(audioLock);
    PluginLoader* loader = current;
    if (!loader || !loader->effect)
        return 0;
    return loader->dispatch(opcode, index, value, ptr, opt);
}

void PresetBrowserVsti::writeProgramName(char* text, const std::string& name) const
{
    copyField(text, kVstMaxProgNameLen, name);
}

// ---- Small request and query handlers --------------------------------------------

void PresetBrowserVsti::onSearchTextChanged(const void*, const std::string& text)
{
    // Every key searches on the host's GUI thread; the full-text query also
    // fails beyond some thousands of words.
    context->setSearchText(Vantor::gui::firstCharacters(text, PresetBrowserEvents::maxSearchCharacters));
}

void PresetBrowserVsti::onCurrentPresetIdQuery(const void*, unsigned int& presetId)
{
    presetId = context->currentPresetId;
}

void PresetBrowserVsti::onCurrentPresetDataQuery(const void*, Kel::PresetData& preset)
{
    preset = currentPresetCopy();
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

void PresetBrowserVsti::onOutputLevelChanged(const void* sender, const float& level)
{
    // The instance's own announcement (at its start, or for a window that
    // opens) only shows its level; a level set by anyone else is this
    // instance's from now on, and the one later instances start at.
    if (sender != this)
        KelVstiConfiguration::instance()->outputLevel = level;
    playAtLevel(level);
}

void PresetBrowserVsti::playAtLevel(float level)
{
    outputLevel = level;
    // Level 0.5 is unity; the range spans 24 dB either way.
    gain = level == 0.5f ? 1.0f : std::pow(2.0f, (level - 0.5f) * 8.0f);
}

// ---- The hosted instrument's editor window ------------------------------------------

void PresetBrowserVsti::onPluginEditorToggleRequested(const void*, const unsigned int& presetId)
{
    {
        // Said here: where the editors run on a host's loop, the toggle
        // below may be left for the loop's next turn.
        PlayingGuard playingNow(*this);
        if (playingNow.loader && !playingNow.loader->hasEditor()) {
            const char* const helpText = "The instrument playing has no editor window of its own";
            events.helpTextChanged.notify(this, helpText);
            return;
        }
    }
    const unsigned int asked = presetId;
    // The user's click or key that asked: the editor takes the keyboard
    // only if the user has done nothing in another window since.
    const unsigned long askedAt = Vantor::gui::inputEventTime();
    withEditorsLocked([this, asked, askedAt] {
        // The editor of the preset the user asked about (0: whatever
        // plays): once a later switch plays another, that switch hands
        // the user's editor over. The user asked for it: it may take the
        // keyboard focus.
        Kel::PresetData preset;
        const Kel::Synth* synth = nullptr;
        PluginLoader* loader = whatPlays(preset, synth);
        if (!loader || (asked != 0 && preset.itemId != asked))
            return;
        if (loader->hasEditorWindow())
            loader->askForEditor(false);
        else if (loader->hasEditor())
            loader->askForEditor(true, true, askedAt);
    });
}

// ---- The cache of suspended instruments ------------------------------------------

void PresetBrowserVsti::onPluginCacheClearRequested(const void*, const Poco::UInt64&)
{
    collectSilentInstruments();
    if (cache)
        cache->clear();
}

// ---- Parameters and user controls ------------------------------------------------
//
// The hosted instrument is read through PlayingGuard: these calls come on the
// audio thread as well as the GUI thread and never wait for audioLock. A
// hosted parameter index at or beyond the instrument's numParams is never
// passed on.

namespace {

// The hosted parameter index of a plug-in parameter, or -1.
VstInt32 hostedIndex(VstInt32 index, const AEffect* effect)
{
    const VstInt32 hosted = index - PresetBrowserVsti::hostedParameterBase;
    if (!effect || hosted < 0 || hosted >= PresetBrowserVsti::hostedParameterCount || hosted >= effect->numParams)
        return -1;
    return hosted;
}

// The hosted parameter user control index is mapped to, or -1.
VstInt32 mappedParameter(const Kel::Synth* synth, VstInt32 index)
{
    if (!synth || index < 0 || index >= PresetBrowserVsti::userControlCount)
        return -1;
    return synth->userControls[static_cast<std::size_t>(index)];
}

bool isUserControl(VstInt32 index)
{
    return index >= 0 && index < PresetBrowserVsti::userControlCount;
}

// A text opcode of the instrument for parameter, into a field of size bytes.
void hostedText(PluginLoader& loader, VstInt32 opcode, VstInt32 parameter, char* text,
                std::size_t size = parameterTextSize)
{
    char scratch[hostedTextScratch] = {};
    loader.dispatch(opcode, parameter, 0, scratch);
    scratch[hostedTextScratch - 1] = 0;
    copyField(text, size, scratch);
}

} // namespace

void PresetBrowserVsti::setParameter(VstInt32 index, float given)
{
    const float value = unitValue(given);
    PlayingGuard playingNow(*this);
    PluginLoader* loader = playingNow.loader;
    if (!loader)
        return;
    AEffect* effect = loader->effect;
    if (isUserControl(index)) {
        const VstInt32 mapped = mappedParameter(currentSynth, index);
        if (effect && mapped >= 0 && mapped < effect->numParams)
            effect->setParameter(effect, mapped, value);
        userControls[index] = value;
        // The host may call from the audio thread, where no event fires: the
        // request thread announces the value.
        requests.announceUserControl(static_cast<int>(index), value);
    } else if (const VstInt32 hosted = hostedIndex(index, effect); hosted >= 0) {
        effect->setParameter(effect, hosted, value);
    }
}

float PresetBrowserVsti::getParameter(VstInt32 index)
{
    PlayingGuard playingNow(*this);
    PluginLoader* loader = playingNow.loader;
    if (!loader)
        return 0;
    if (isUserControl(index))
        return userControls[index];
    AEffect* effect = loader->effect;
    const VstInt32 hosted = hostedIndex(index, effect);
    return hosted >= 0 ? effect->getParameter(effect, hosted) : 0;
}

void PresetBrowserVsti::getParameterLabel(VstInt32 index, char* label)
{
    *label = 0;
    PlayingGuard playingNow(*this);
    PluginLoader* loader = playingNow.loader;
    if (!loader)
        return;
    if (isUserControl(index))
        copyField(label, parameterTextSize, "%");
    else if (const VstInt32 hosted = hostedIndex(index, loader->effect); hosted >= 0)
        hostedText(*loader, effGetParamLabel, hosted, label);
}

void PresetBrowserVsti::getParameterDisplay(VstInt32 index, char* text)
{
    *text = 0;
    PlayingGuard playingNow(*this);
    PluginLoader* loader = playingNow.loader;
    if (!loader)
        return;
    if (isUserControl(index))
        // The instrument's own reports reach the user controls unchecked.
        std::snprintf(text, parameterTextSize, "%03d", static_cast<int>(unitValue(userControls[index]) * 100.0f));
    else if (const VstInt32 hosted = hostedIndex(index, loader->effect); hosted >= 0)
        hostedText(*loader, effGetParamDisplay, hosted, text);
}

void PresetBrowserVsti::getParameterName(VstInt32 index, char* text)
{
    *text = 0;
    if (index < 0 || index >= parameterCount)
        return;
    std::string name;
    if (isUserControl(index) && userControlFullName(index, name)) {
        copyField(text, parameterTextSize, name);
        return;
    }
    PlayingGuard playingNow(*this);
    PluginLoader* loader = playingNow.loader;
    const VstInt32 hosted = loader ? hostedIndex(index, loader->effect) : -1;
    if (hosted >= 0)
        hostedText(*loader, effGetParamName, hosted, text);
    else
        KelDescription::parameterTitle(index, text);
}

bool PresetBrowserVsti::userControlFullName(VstInt32 index, std::string& name)
{
    if (!KelVstiConfiguration::instance()->useRealNamesForUserControls)
        return false;
    {
        PlayingGuard playingNow(*this);
        if (!playingNow.loader)
            return false;
    }
    char real[userControlNameSize];
    getUserControlName(index, real);
    // A control moving nothing has no name of its own.
    name = real;
    return !name.empty();
}

bool PresetBrowserVsti::getParameterProperties(VstInt32 index, VstParameterProperties& properties)
{
    if (index < 0 || index >= parameterCount)
        return false;
    if (!isUserControl(index)) {
        // The instrument describes its own parameters, by its own index.
        PlayingGuard playingNow(*this);
        PluginLoader* loader = playingNow.loader;
        const VstInt32 hosted = loader ? hostedIndex(index, loader->effect) : -1;
        return hosted >= 0 && loader->dispatch(effGetParameterProperties, hosted, 0, &properties) != 0;
    }
    std::string name;
    if (!userControlFullName(index, name))
        name.clear();
    char shortName[parameterTextSize];
    getParameterName(index, shortName);
    KelDescription::userControlProperties(index, name, shortName, properties);
    return true;
}

bool PresetBrowserVsti::canParameterBeAutomated(VstInt32 index)
{
    PlayingGuard playingNow(*this);
    PluginLoader* loader = playingNow.loader;
    if (!loader || isUserControl(index))
        return true;
    const VstInt32 hosted = hostedIndex(index, loader->effect);
    return hosted >= 0 && loader->dispatch(effCanBeAutomated, hosted) != 0;
}

void PresetBrowserVsti::onUserControlChangeRequested(const void*, const PresetBrowserEvents::UserControlValue& change)
{
    const VstInt32 index = std::get<0>(change);
    const float value = unitValue(std::get<1>(change));
    bool automate = false;
    {
        PlayingGuard playingNow(*this);
        PluginLoader* loader = playingNow.loader;
        const Kel::Synth* synth = currentSynth;
        if (!loader || !synth || !isUserControl(index))
            return;
        userControls[index] = value;
        const VstInt32 mapped = mappedParameter(synth, index);
        if (mapped >= 0) {
            AEffect* effect = loader->effect;
            if (effect && mapped < effect->numParams)
                effect->setParameter(effect, mapped, value);
            automate = true;
        }
    }
    // The host records the movement as automation of the user control. Not
    // under the guard: a host may switch presets from inside this call, and
    // the switch waits until no reader holds the instrument it replaces.
    if (automate)
        callHost(audioMasterAutomate, index, 0, nullptr, value);
    const int controller = KelVstiConfiguration::instance()->userControlMidiAssignment[index];
    if (controller >= 0) {
        // Place the event where the movement happened in the block playing.
        const Poco::UInt32 elapsed = milliseconds() - lastBlockTime.load(std::memory_order_relaxed);
        const double offset = static_cast<double>(elapsed) * getSampleRate() * 0.001;
        const VstInt32 frames = lastBlockFrames.load(std::memory_order_relaxed);
        const VstInt32 deltaFrames = offset >= frames ? frames : static_cast<VstInt32>(offset);
        sendMidiControlChange(controller, static_cast<int>(value * 127.0f), deltaFrames);
    }
}

void PresetBrowserVsti::refreshUserControls()
{
    PlayingGuard playingNow(*this);
    PluginLoader* loader = playingNow.loader;
    const Kel::Synth* synth = currentSynth;
    if (!loader || !synth)
        return;
    AEffect* effect = loader->effect;
    for (VstInt32 index = 0; index < userControlCount; ++index) {
        float value = 0.0f;
        if (!readMappedControl(*synth, effect, index, value))
            continue;
        // NaN on either side counts as a change.
        if (!(value == userControls[index])) {
            userControls[index] = value;
            // A preset switch on the audio thread comes here too: no event
            // fires there, the request thread announces the value.
            if (isAudioThread()) {
                requests.announceUserControl(static_cast<int>(index), value);
                continue;
            }
            const PresetBrowserEvents::UserControlValue change{static_cast<int>(index), value};
            events.userControlChanged.notify(this, change);
        }
    }
}

void PresetBrowserVsti::getUserControlName(VstInt32 index, char* text)
{
    *text = 0;
    PlayingGuard playingNow(*this);
    PluginLoader* loader = playingNow.loader;
    const VstInt32 mapped = mappedParameter(currentSynth, index);
    if (!loader || mapped < 0)
        return;
    if (loader->effect && mapped < loader->effect->numParams)
        hostedText(*loader, effGetParamName, mapped, text, userControlNameSize);
    if (*text == 0)
        copyField(text, userControlNameSize, "?");
}

void PresetBrowserVsti::sendMidiControlChange(int controller, int value, VstInt32 deltaFrames)
{
    if (!audioMaster)
        return;
    VstMidiEvent event{};
    event.type = kVstMidiType;
    event.byteSize = midiControlChangeByteSize;
    event.deltaFrames = deltaFrames;
    event.midiData[0] = static_cast<char>(0xB0);
    event.midiData[1] = static_cast<char>(controller & 0x7F);
    event.midiData[2] = static_cast<char>(value & 0x7F);
    VstEvents list{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<VstEvent*>(&event);
    sendVstEventsToHost(&list);
}
