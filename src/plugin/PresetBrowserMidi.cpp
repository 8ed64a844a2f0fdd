// MIDI input and the request thread. processEvents runs on the audio thread
// before the block is rendered: it books every event for the instrument it
// belongs to, keeps the notes and pedal of every instrument so that ring-out
// instruments get the ends of the notes they hold, carries out program
// changes at once, and turns the preset controllers and MIDI learn into the
// plug-in's own actions. Whatever else would load, allocate or ask goes to
// the request thread through `requests`.
#include "plugin/PresetBrowserVsti.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"

#include <Poco/Exception.h>
#include <Poco/Logger.h>

namespace {

Poco::Logger& log()
{
    return Poco::Logger::get("Kel");
}

constexpr int controllerBankSelect = 0;
constexpr int controllerBankSelectFine = 32;
constexpr int controllerVolume = 7;
constexpr int controllerPan = 10;
constexpr int controllerSustain = 64;
constexpr int controllerAllSoundOff = 120;
constexpr int controllerAllNotesOff = 123;

bool holdsAnyNote(const PluginLoader& loader)
{
    return (loader.heldNotes[0] | loader.heldNotes[1] | loader.heldNotes[2] | loader.heldNotes[3]) != 0;
}

void releaseNote(PluginLoader& loader, int note)
{
    loader.heldNotes[note >> 5] &= ~(1u << (note & 31));
    loader.watchSilence = !loader.sustain && !holdsAnyNote(loader);
}

// After all notes off the pedal still holds them; all sound off ends the
// pedal too. Either way no note bit is left, so that the silence detector can
// tell when the instrument has died away.
void endAllNotes(PluginLoader& loader, bool soundOff)
{
    for (auto& word : loader.heldNotes)
        word = 0;
    if (soundOff)
        loader.sustain = false;
    loader.watchSilence = !loader.sustain;
}

// Whether controller steps presets under settings: 1 forward, -1 back, 0
// not. The controllers Kel handles itself never do, whatever the settings
// name (Bank Select is the first half of a program change).
int presetStepOf(int controller, const KelVstiConfiguration& settings)
{
    switch (controller) {
    case controllerBankSelect:
    case controllerBankSelectFine:
    case controllerVolume:
    case controllerPan:
    case controllerSustain:
    case controllerAllSoundOff:
    case controllerAllNotesOff:
        return 0;
    default:
        if (controller == settings.nextPresetMidiControl)
            return 1;
        return controller == settings.previousPresetMidiControl ? -1 : 0;
    }
}

} // namespace

thread_local int PresetBrowserVsti::requestDepth = 0;

VstInt32 PresetBrowserVsti::processEvents(VstEvents* list)
{
    routeEvents(list);
    return 1;
}

void PresetBrowserVsti::routeEvents(const VstEvents* list)
{
    if (!list)
        return;
    // The events of a block whose start swaps in a slot's instrument that
    // became ready are that instrument's; a choice among them was made
    // while the change still waited, and replaces it. Looked for only while
    // a change waits.
    if (deferredChange.load() != 0 && !carriesChoice(list))
        takeDeferredSlot();
    for (VstInt32 next = 0; next < list->numEvents;) {
        int programChange = -1;
        {
            PlayingGuard playingNow(*this);
            next = takeEvents(playingNow.loader, list, next, programChange);
        }
        // No reader mark of this thread may outlive the guard: the switch
        // waits for the instrument it replaces to be free.
        if (programChange >= 0)
            selectSlotOnAudioThread(static_cast<unsigned>(programChange));
    }
}

bool PresetBrowserVsti::carriesChoice(const VstEvents* list) const
{
    // A database-less instance has no bank and steps no preset.
    if (!context)
        return false;
    const KelVstiConfiguration* settings = KelVstiConfiguration::instance();
    for (VstInt32 i = 0; i < list->numEvents; ++i) {
        const VstEvent* event = list->events[i];
        if (!event || event->type != kVstMidiType)
            continue;
        const VstMidiEvent& midi = *reinterpret_cast<const VstMidiEvent*>(event);
        const int status = static_cast<unsigned char>(midi.midiData[0]) & 0xF0;
        if (status == 0xC0 || (status == 0xB0 && presetStepOf(midi.midiData[1] & 0x7F, *settings) != 0))
            return true;
    }
    return false;
}

VstInt32 PresetBrowserVsti::takeEvents(PluginLoader* loader, const VstEvents* list, VstInt32 from, int& programChange)
{
    programChange = -1;
    if (pendingOwner != loader) {
        handPendingTo(pendingOwner);
        pendingOwner = loader;
    }
    for (VstInt32 i = from; i < list->numEvents; ++i) {
        const VstEvent* event = list->events[i];
        if (!event)
            continue;
        if (event->type != kVstMidiType) {
            pendingEvents.push(*event);
            continue;
        }
        const VstMidiEvent& midi = *reinterpret_cast<const VstMidiEvent*>(event);
        const int status = static_cast<unsigned char>(midi.midiData[0]);
        const int first = midi.midiData[1] & 0x7F;
        const int second = midi.midiData[2] & 0x7F;
        switch (status & 0xF0) {
        case 0xC0:
            // Kel's own: it selects a bank slot and reaches no instrument,
            // which would otherwise replace the preset just restored with
            // a program of its own. A database-less instance has no bank.
            if (context) {
                programChange = first;
                return i + 1;
            }
            continue;
        case 0xB0:
            processMidiControlChange(loader, first, second, midi);
            break;
        case 0x80:
            if (!processNoteOff(loader, first, midi))
                continue;
            break;
        case 0x90:
            if (second == 0) {
                if (!processNoteOff(loader, first, midi))
                    continue;
            } else {
                processNoteOn(loader, first);
            }
            break;
        default:
            break;
        }
        pendingEvents.push(*event);
    }
    return list->numEvents;
}

void PresetBrowserVsti::handPendingTo(PluginLoader* owner)
{
    if (pendingEvents.empty())
        return;
    if (owner && !transitions.empty()) {
        std::lock_guard<std::recursive_mutex> guard(transitionLock);
        for (int i = 0; i < transitions.size(); ++i) {
            if (transitions[i].instance == owner) {
                transitions[i].events.takeFrom(pendingEvents);
                return;
            }
        }
    }
    pendingEvents.clear();
}

void PresetBrowserVsti::processNoteOn(PluginLoader* loader, int note)
{
    if (!loader)
        return;
    loader->heldNotes[note >> 5] |= 1u << (note & 31);
    loader->silent = false;
    loader->watchSilence = false;
}

bool PresetBrowserVsti::processNoteOff(PluginLoader* loader, int note, const VstMidiEvent& event)
{
    const bool held = loader && loader->holdsNote(note);
    if (held)
        releaseNote(*loader, note);
    if (transitions.empty())
        return held;
    std::lock_guard<std::recursive_mutex> guard(transitionLock);
    for (int i = 0; i < transitions.size(); ++i) {
        TransitionEntry& entry = transitions[i];
        PluginLoader* ringing = entry.instance;
        // The instrument still playing gets the event with its own block.
        if (ringing == loader || !ringing->holdsNote(note))
            continue;
        releaseNote(*ringing, note);
        entry.queue(event);
    }
    return held;
}

void PresetBrowserVsti::processMidiControlChange(PluginLoader* loader, int controller, int value,
                                                 const VstMidiEvent& event)
{
    switch (controller) {
    case controllerVolume:
    case controllerPan:
        return;

    // Bank Select is the first half of a program change: hosts send both
    // halves before every change. It reaches the instrument as any other
    // controller does, but it steps no preset and MIDI learn never takes
    // it, whatever the settings name; a preset controller of 0 is none.
    case controllerBankSelect:
    case controllerBankSelectFine:
        return;

    case controllerSustain: {
        const bool down = value >= 64;
        if (loader) {
            loader->sustain = down;
            loader->watchSilence = !down && !holdsAnyNote(*loader);
        }
        if (down || transitions.empty())
            return;
        std::lock_guard<std::recursive_mutex> guard(transitionLock);
        for (int i = 0; i < transitions.size(); ++i) {
            TransitionEntry& entry = transitions[i];
            PluginLoader* ringing = entry.instance;
            if (ringing == loader || !ringing->sustain)
                continue;
            ringing->sustain = false;
            ringing->watchSilence = !holdsAnyNote(*ringing);
            entry.queue(event);
        }
        return;
    }

    case controllerAllSoundOff:
    case controllerAllNotesOff: {
        const bool soundOff = controller == controllerAllSoundOff;
        if (loader)
            endAllNotes(*loader, soundOff);
        if (transitions.empty())
            return;
        std::lock_guard<std::recursive_mutex> guard(transitionLock);
        for (int i = 0; i < transitions.size(); ++i) {
            TransitionEntry& entry = transitions[i];
            if (entry.instance == loader)
                continue;
            endAllNotes(*entry.instance, soundOff);
            entry.queue(event);
        }
        return;
    }

    default:
        break;
    }

    KelVstiConfiguration* settings = KelVstiConfiguration::instance();
    const int target = midiLearnTarget.exchange(-1);
    if (target >= 0 && target < userControlCount) {
        // The control that owned the controller before keeps it in its own
        // entry; only the reverse map decides what the controller moves.
        const int old = settings->userControlMidiAssignment[target];
        if (old >= 0 && old < KelVstiConfiguration::midiControllerCount)
            settings->midiControlToUserControl[old] = -1;
        settings->userControlMidiAssignment[target] = static_cast<Poco::Int8>(controller);
        settings->midiControlToUserControl[controller] = static_cast<Poco::Int8>(target);
    }

    // A database-less instance has no results to step through and no
    // request thread.
    if (const int step = presetStepOf(controller, *settings)) {
        if (context) {
            // It steps from what plays: a program change still waiting for
            // its instrument is replaced.
            makeChoice();
            requests.post(step > 0 ? AudioRequests::Kind::nextPreset : AudioRequests::Kind::previousPreset);
        }
    } else {
        const int userControl = settings->midiControlToUserControl[controller];
        if (userControl >= 0 && userControl < userControlCount)
            setParameter(userControl, static_cast<float>(value) * (1.0f / 127.0f));
    }
}

void PresetBrowserVsti::onMidiLearnRequested(const void*, const int& userControl)
{
    midiLearnTarget = userControl;
}

// ---- The request thread ----------------------------------------------------------

void PresetBrowserVsti::startRequestThread()
{
    requestThreadStopping = false;
    requestThread = std::thread([this] {
        for (;;) {
            requests.wait();
            if (requestThreadStopping)
                return;
            deliverAudioRequests();
        }
    });
    slotLoader = std::thread([this] {
        for (;;) {
            slotLoaderWake.wait();
            if (requestThreadStopping)
                return;
            try {
                loadDeferredSlot();
            } catch (...) {
                log().error("*** PresetBrowserVsti::loadDeferredSlot: unknown exception");
            }
        }
    });
}

void PresetBrowserVsti::stopRequestThread()
{
    if (!requestThread.joinable())
        return;
    requestThreadStopping = true;
    // The slot loader first: what it fails to make it tells the request
    // thread.
    slotLoaderWake.post();
    slotLoader.join();
    requests.wake();
    requestThread.join();
    deferredChange.store(0);
}

void PresetBrowserVsti::deliverAudioRequests()
{
    std::lock_guard<std::mutex> guard(requestLock);
    const RequestDepthScope scope;
    if (const int dropped = requests.takeDropped())
        log().warning("PresetBrowserVsti: " + std::to_string(dropped) + " MIDI requests came faster than they could "
                                                                        "be carried out and were dropped");
    // One failing piece of work must not take the others with it.
    const auto guarded = [](const auto& work) {
        try {
            work();
        } catch (const Poco::Exception& error) {
            log().error("*** PresetBrowserVsti::deliverAudioRequests: " + error.displayText());
        } catch (const std::exception& error) {
            log().error(std::string("*** PresetBrowserVsti::deliverAudioRequests: ") + error.what());
        } catch (...) {
            log().error("*** PresetBrowserVsti::deliverAudioRequests: unknown exception");
        }
    };

    // What the hosted instrument reported while it rendered: a learned
    // mapping is stored before the control it moved is announced; the
    // display update, which pulls the user controls in again, comes after.
    const AudioRequests::HostedReports reports = requests.takeHostedReports();
    if (reports.learned) {
        guarded([&] {
            if (KelDB* database = KelDB::existing())
                database->setUserControlMapping(reports.learnedSynth, reports.learnedControl,
                                                reports.learnedParameter);
        });
    }
    if (reports.width > 0)
        guarded([&] { onHostedSizeWindow(reports.width, reports.height); });

    float values[AudioRequests::userControlCount];
    const std::uint32_t announced = requests.takeUserControls(values);
    for (int index = 0; index < AudioRequests::userControlCount; ++index) {
        if (announced & (1u << index)) {
            const PresetBrowserEvents::UserControlValue change{index, values[index]};
            guarded([&] { events.userControlChanged.notify(this, change); });
        }
    }
    if (reports.displayUpdate)
        guarded([&] { onHostedDisplayUpdate(); });
    if (reports.missingAsset)
        guarded([&] { fetchWantedAssets(); });

    // The announcements of swaps come first: a program change posted after
    // a swap must find the bank and the current preset as they now are.
    guarded([&] { completeSwaps(); });

    bool prepareAgain = false;
    AudioRequests::Request request{};
    while (requests.take(request)) {
        guarded([&] {
            const Poco::UInt64 unused = 0;
            switch (request.kind) {
            case AudioRequests::Kind::nextPreset:
                events.nextPresetRequested.notify(this, unused);
                break;
            case AudioRequests::Kind::previousPreset:
                events.previousPresetRequested.notify(this, unused);
                break;
            case AudioRequests::Kind::selectSlot: {
                const unsigned int slot = static_cast<unsigned int>(request.value);
                events.bankSlotSelectRequested.notify(this, slot);
                break;
            }
            case AudioRequests::Kind::slotFailed:
                tellSlotFailure(static_cast<unsigned>(request.value));
                // A failing slot may load by now.
                prepareAgain = true;
                break;
            case AudioRequests::Kind::swapped:
            case AudioRequests::Kind::prepareBank:
                // Done below, once for all of them.
                prepareAgain = true;
                break;
            }
        });
    }
    if (prepareAgain)
        guarded([&] { prepareBankSlots(); });
}
