// MIDI input and the request thread. processEvents runs on the audio thread
// before the same block reaches the current instrument: it keeps the notes
// and pedal of every instrument so that ring-out instruments get the ends of
// the notes they hold, and it turns program changes, the preset controllers
// and MIDI learn into the plug-in's own actions. Whatever would load,
// allocate or ask goes to the request thread through `requests`.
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

// Marks the thread as delivering the audio thread's requests while it lives.
struct RequestScope {
    explicit RequestScope(int& depth) : depth(depth) { ++depth; }
    ~RequestScope() { --depth; }
    int& depth;
};

} // namespace

thread_local int PresetBrowserVsti::requestDepth = 0;

VstInt32 PresetBrowserVsti::processEvents(VstEvents* list)
{
    PlayingGuard playingNow(*this);
    takeEvents(playingNow.loader, list);
    return 0;
}

bool PresetBrowserVsti::hostRendersOffline()
{
    return callHost(audioMasterGetCurrentProcessLevel) == kVstProcessLevelOffline;
}

VstInt32 PresetBrowserVsti::takeEvents(PluginLoader* loader, const VstEvents* list, VstInt32 from, bool untilRequest)
{
    if (!list)
        return 0;
    for (VstInt32 i = from; i < list->numEvents; ++i) {
        const VstEvent* event = list->events[i];
        if (!event || event->type != kVstMidiType)
            continue;
        const VstMidiEvent& midi = *reinterpret_cast<const VstMidiEvent*>(event);
        const int status = static_cast<unsigned char>(midi.midiData[0]);
        const int first = midi.midiData[1] & 0x7F;
        const int second = midi.midiData[2] & 0x7F;
        switch (status & 0xF0) {
        case 0xC0:
            // A database-less instance has no bank to select from.
            if (context)
                requests.post(AudioRequests::Kind::bankSlot, first);
            break;
        case 0xB0:
            processMidiControlChange(loader, first, second, midi);
            break;
        case 0x80:
            processNoteOff(loader, first, midi);
            break;
        case 0x90:
            if (second == 0)
                processNoteOff(loader, first, midi);
            else
                processNoteOn(loader, first);
            break;
        default:
            break;
        }
        if (untilRequest && ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xB0))
            return i + 1;
    }
    return list->numEvents;
}

void PresetBrowserVsti::processNoteOn(PluginLoader* loader, int note)
{
    if (!loader)
        return;
    loader->heldNotes[note >> 5] |= 1u << (note & 31);
    loader->silent = false;
    loader->watchSilence = false;
}

void PresetBrowserVsti::processNoteOff(PluginLoader* loader, int note, const VstMidiEvent& event)
{
    if (loader)
        releaseNote(*loader, note);
    if (transitions.empty())
        return;
    std::lock_guard<std::recursive_mutex> guard(transitionLock);
    for (int i = 0; i < transitions.size(); ++i) {
        TransitionEntry& entry = transitions[i];
        PluginLoader* ringing = entry.instance;
        // The instrument still playing gets the event with the block itself.
        if (ringing == loader || !ringing->holdsNote(note))
            continue;
        releaseNote(*ringing, note);
        entry.queue(event);
    }
}

void PresetBrowserVsti::processMidiControlChange(PluginLoader* loader, int controller, int value,
                                                 const VstMidiEvent& event)
{
    switch (controller) {
    case controllerVolume:
    case controllerPan:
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
    if (controller == settings->nextPresetMidiControl) {
        if (context)
            requests.post(AudioRequests::Kind::nextPreset);
    } else if (controller == settings->previousPresetMidiControl) {
        if (context)
            requests.post(AudioRequests::Kind::previousPreset);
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
}

void PresetBrowserVsti::stopRequestThread()
{
    if (!requestThread.joinable())
        return;
    requestThreadStopping = true;
    requests.wake();
    requestThread.join();
}

void PresetBrowserVsti::deliverAudioRequests()
{
    std::lock_guard<std::mutex> guard(requestLock);
    RequestScope scope(requestDepth);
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

    AudioRequests::Request request{};
    while (requests.take(request)) {
        guarded([&] {
            const Poco::UInt64 unused = 0;
            switch (request.kind) {
            case AudioRequests::Kind::bankSlot: {
                const unsigned int slot = static_cast<unsigned int>(request.value);
                events.bankSlotSelectRequested.notify(this, slot);
                break;
            }
            case AudioRequests::Kind::nextPreset:
                events.nextPresetRequested.notify(this, unused);
                break;
            case AudioRequests::Kind::previousPreset:
                events.previousPresetRequested.notify(this, unused);
                break;
            }
        });
    }
}
