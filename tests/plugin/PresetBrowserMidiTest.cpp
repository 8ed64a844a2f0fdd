// MIDI input: the notes and pedal of the current and the ring-out
// instruments, program changes and the preset controllers carried out by the
// request thread, MIDI learn and user controls, and a switch between two real
// instruments while a note rings, listened to for clicks.
#include "core/KelVstiConfiguration.h"
#include "keltestsynth/KelTestSynthCommands.h"
#include "plugin/PresetBrowserVsti.h"
#include "support/HostedInstrument.h"
#include "support/SwitchKel.h"

#include <Poco/Delegate.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Counts the requests the audio thread's messages end in, and the user
// controls announced.
struct MidiEvents {
    explicit MidiEvents(PresetBrowserEvents& events) : events(events)
    {
        events.nextPresetRequested += Poco::delegate(this, &MidiEvents::onNext);
        events.previousPresetRequested += Poco::delegate(this, &MidiEvents::onPrevious);
        events.userControlChanged += Poco::delegate(this, &MidiEvents::onControl);
    }
    ~MidiEvents()
    {
        events.nextPresetRequested -= Poco::delegate(this, &MidiEvents::onNext);
        events.previousPresetRequested -= Poco::delegate(this, &MidiEvents::onPrevious);
        events.userControlChanged -= Poco::delegate(this, &MidiEvents::onControl);
    }
    void onNext(const void*, const Poco::UInt64&) { ++next; }
    void onPrevious(const void*, const Poco::UInt64&) { ++previous; }
    void onControl(const void*, const PresetBrowserEvents::UserControlValue& change) { controls.push_back(change); }

    PresetBrowserEvents& events;
    int next = 0;
    int previous = 0;
    std::vector<PresetBrowserEvents::UserControlValue> controls;
};

// Renders until the ring-out list is empty or blocks run out; the blocks
// rendered.
int renderUntilRingOutEnds(SwitchKel& k, int blocks)
{
    for (int block = 0; block < blocks; ++block) {
        if (k.kel->transitions.empty())
            return block;
        k.render(512);
    }
    return blocks;
}

} // namespace

TEST(MidiInput, NotesAndPedalOfTheCurrentInstrument)
{
    SwitchKel k;
    k.select(SwitchKel::testOne);
    PluginLoader* loader = k.kel->current;
    ASSERT_NE(loader, nullptr);

    struct Step {
        std::initializer_list<std::initializer_list<int>> messages;
        bool held60;
        bool sustain;
        bool armed;   // watchSilence
    };
    const Step steps[] = {
        {{{0x90, 60, 100}}, true, false, false},
        {{{0x90, 60, 0}}, false, false, true},                 // velocity 0 is a note-off
        {{{0xB0, 64, 127}, {0x91, 60, 90}}, true, true, false},
        {{{0x81, 60, 0}}, false, true, false},                 // the pedal still holds it
        {{{0xB0, 7, 100}, {0xB0, 10, 3}}, false, true, false}, // volume and pan change nothing
        {{{0xB0, 64, 63}}, false, false, true},                // below 64 the pedal is up
        {{{0x90, 60, 100}, {0xB0, 123, 0}}, false, false, true},
        {{{0xB0, 64, 64}, {0x90, 61, 100}, {0xB0, 120, 0}}, false, false, true},
    };
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        k.midi(step.messages);
        EXPECT_EQ(loader->holdsNote(60), step.held60);
        EXPECT_EQ(loader->sustain, step.sustain);
        EXPECT_EQ(loader->watchSilence, step.armed);
        EXPECT_FALSE(loader->holdsNote(61));
    }
}

TEST(MidiInput, NoteHeldAcrossAProgramChangeEndsOnTheRingOutInstrument)
{
    SwitchKel k;
    k.setSlot(5, SwitchKel::testTwo, SwitchKel::testSynth, 2);
    k.select(SwitchKel::testOne);
    PluginLoader* first = k.kel->current;
    k.midi({{0x90, 60, 100}, {0x90, 62, 100}, {0xB0, 64, 127}});
    k.render(512);

    // A program change on channel 4 selects slot 5, carried out on the
    // thread that delivers it (its announcements follow on the request
    // thread).
    k.midi({{0xC3, 5, 0}});
    k.kel->deliverAudioRequests();
    EXPECT_EQ(k.kel->context->currentPresetId, SwitchKel::testTwo);
    EXPECT_EQ(k.effect->dispatcher(k.effect, effGetProgram, 0, 0, nullptr, 0), 5);
    ASSERT_EQ(k.kel->transitions.size(), 1);
    ASSERT_EQ(k.kel->transitions[0].instance, first);
    TransitionEntry& entry = k.kel->transitions[0];

    struct Step {
        std::initializer_list<std::initializer_list<int>> messages;
        int queued;
        bool held60;
        bool sustain;
    };
    const Step steps[] = {
        {{{0x80, 60, 0}}, 1, false, true},
        {{{0x90, 62, 0}}, 2, false, true},
        {{{0x80, 70, 0}}, 2, false, true},                      // a note it does not hold
        {{{0xB0, 64, 127}, {0xB0, 7, 90}, {0xB0, 10, 1}}, 2, false, true},
        {{{0xB0, 64, 0}}, 3, false, false},
        {{{0xB0, 123, 0}, {0xB0, 120, 0}}, 5, false, false},
    };
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        k.midi(step.messages);
        EXPECT_EQ(entry.events.size(), step.queued);
        EXPECT_EQ(first->holdsNote(60), step.held60);
        EXPECT_EQ(first->sustain, step.sustain);
    }
    EXPECT_TRUE(first->watchSilence);
    // Delivered with the next block, it fades and leaves for the cache.
    EXPECT_LT(renderUntilRingOutEnds(k, 40), 40);
    k.kel->collectSilentInstruments();
    EXPECT_EQ(k.kel->cache->count(), 1);
}

TEST(MidiInput, HeldNoteKeepsTheRingOutInstrumentUntilReleased)
{
    SwitchKel k;
    k.select(SwitchKel::testOne);
    k.midi({{0x90, 60, 100}});
    k.render(512);
    k.select(SwitchKel::testTwo);
    ASSERT_EQ(k.kel->transitions.size(), 1);

    EXPECT_EQ(renderUntilRingOutEnds(k, 90), 90) << "a held note sounds on";
    k.midi({{0x80, 60, 0}});
    EXPECT_LT(renderUntilRingOutEnds(k, 40), 40) << "released, it dies away and leaves";
}

TEST(MidiInput, ControllersLearnStepPresetsAndMoveUserControls)
{
    SwitchKel k({"kel.nextPresetMidiControl: 21", "kel.previousPresetMidiControl: 22",
                 "kel.userControl6.midiAssignment: 20"});
    MidiEvents seen(k.kel->events);
    k.select(SwitchKel::testOne);   // user control 0 moves the level, 1 the release
    KelVstiConfiguration* settings = KelVstiConfiguration::instance();

    k.midi({{0xB0, 21, 127}, {0xB2, 22, 0}, {0xB0, 21, 1}});
    k.kel->deliverAudioRequests();
    EXPECT_EQ(seen.next, 2);
    EXPECT_EQ(seen.previous, 1);

    // Armed for user control 3: volume, pan and the pedal do not teach it.
    k.kel->events.midiLearnRequested.notify(&k, 3);
    k.midi({{0xB0, 7, 10}, {0xB0, 10, 10}, {0xB0, 64, 0}});
    EXPECT_EQ(k.kel->midiLearnTarget, 3);
    // Controller 20 belonged to user control 5: now it moves 3, though 5 still lists it.
    k.midi({{0xB0, 20, 127}});
    EXPECT_EQ(k.kel->midiLearnTarget, -1);
    EXPECT_EQ(settings->userControlMidiAssignment[3], 20);
    EXPECT_EQ(settings->userControlMidiAssignment[5], 20);
    EXPECT_EQ(settings->midiControlToUserControl[20], 3);
    EXPECT_EQ(k.kel->userControls[3], 1.0f);
    k.midi({{0xB0, 20, 0}});
    EXPECT_EQ(k.kel->userControls[3], 0.0f);
    EXPECT_EQ(k.kel->userControls[5], 0.0f);

    // A learned controller on a mapped user control moves the hosted parameter.
    k.kel->events.midiLearnRequested.notify(&k, 0);
    k.midi({{0xB0, 30, 64}});
    const float value = 64.0f / 127.0f;
    EXPECT_FLOAT_EQ(k.playing()->getParameter(k.playing(), 1), value);
    k.kel->deliverAudioRequests();
    // Announced from the request thread: the latest value of each control.
    const auto lastOf = [&](int control) {
        float last = -1;
        for (const auto& change : seen.controls)
            if (std::get<0>(change) == control)
                last = std::get<1>(change);
        return last;
    };
    EXPECT_FLOAT_EQ(lastOf(0), value);
    EXPECT_EQ(lastOf(3), 0.0f);
    EXPECT_EQ(lastOf(5), -1.0f) << "user control 5 never moved";
    EXPECT_EQ(seen.next, 2) << "no other controller steps presets";
}

// Hosts send Bank Select (controller 0, then 32) before every program
// change. With the settings as kel-setup writes them (both preset
// controllers 0) or naming Bank Select outright, the change selects its bank
// slot and nothing steps on from there: the slot's preset is current, plays
// and is saved, whether Bank Select came in the change's block or before it,
// exporting or live.
TEST(MidiInput, BankSelectBeforeAProgramChangeStepsNoPreset)
{
    struct Settings {
        const char* what;
        std::vector<std::string> lines;
    };
    const Settings settings[] = {
        {"as kel-setup writes them", {"kel.nextPresetMidiControl: 0", "kel.previousPresetMidiControl: 0"}},
        {"naming Bank Select", {"kel.nextPresetMidiControl: 32", "kel.previousPresetMidiControl: 0"}},
    };
    struct Bank {
        int coarse, fine;
    };
    const Bank banks[] = {{0, 0}, {1, 0}, {0, 5}};
    for (const Settings& setting : settings) {
        for (const VstInt32 level : {kVstProcessLevelOffline, kVstProcessLevelRealtime}) {
            std::vector<std::string> lines = setting.lines;
            lines.push_back("presetDatabase.itemsPerPage: 3");
            SwitchKel k(lines);
            k.host.processLevel = level;
            MidiEvents seen(k.kel->events);
            // The search's results hold both slots' presets and those
            // after them, so that a step would land on another one.
            k.kel->events.searchTextChanged.notify(&k, std::string("Step"));
            k.setSlot(3, SwitchKel::stepFirst + 2, SwitchKel::testSynth, 22);
            k.setSlot(6, SwitchKel::stepFirst, SwitchKel::testSynth, 20);
            k.select(SwitchKel::stepFirst + 1);
            unsigned slot = 6;
            for (const Bank& bank : banks) {
                for (const bool oneBlock : {true, false}) {
                    slot = slot == 3 ? 6 : 3;
                    const Poco::UInt32 preset = slot == 3 ? SwitchKel::stepFirst + 2 : SwitchKel::stepFirst;
                    SCOPED_TRACE(std::string(setting.what) + (level == kVstProcessLevelOffline ? ", offline" : ", live") +
                                 ", bank " + std::to_string(bank.coarse) + "/" + std::to_string(bank.fine) +
                                 (oneBlock ? ", one block" : ", across blocks") + ", slot " + std::to_string(slot));
                    const int channel = oneBlock ? 0 : 9;
                    if (oneBlock) {
                        k.midi({{0xB0 | channel, 0, bank.coarse},
                                {0xB0 | channel, 32, bank.fine},
                                {0xC0 | channel, static_cast<int>(slot), 0}});
                    } else {
                        k.midi({{0xB0 | channel, 0, bank.coarse}});
                        k.render(64);
                        k.kel->deliverAudioRequests();
                        k.midi({{0xB0 | channel, 32, bank.fine}});
                        k.render(64);
                        k.kel->deliverAudioRequests();
                        k.midi({{0xC0 | channel, static_cast<int>(slot), 0}});
                    }
                    k.render(64);
                    k.kel->deliverAudioRequests();
                    k.render(64);
                    EXPECT_EQ(seen.next + seen.previous, 0);
                    EXPECT_EQ(k.kel->context->currentPresetId, preset);
                    EXPECT_EQ(k.effect->dispatcher(k.effect, effGetProgram, 0, 0, nullptr, 0),
                              static_cast<VstIntPtr>(slot));
                    EXPECT_EQ(k.programName(), slot == 3 ? "Step C" : "Step A");
                    EXPECT_EQ(k.savedPresetId(), preset);
                }
            }
        }
    }
}

// Bank Select never teaches MIDI learn, which waits for the next controller;
// a preset controller the user set still steps.
TEST(MidiInput, BankSelectIsNotLearnedAndASetPresetControllerSteps)
{
    SwitchKel k({"kel.nextPresetMidiControl: 20"});
    k.setSlot(3, SwitchKel::testTwo, SwitchKel::testSynth, 2);
    MidiEvents seen(k.kel->events);
    KelVstiConfiguration* settings = KelVstiConfiguration::instance();
    k.select(SwitchKel::testOne);
    k.kel->events.midiLearnRequested.notify(&k, 2);
    k.midi({{0xB0, 0, 100}, {0xB0, 32, 3}, {0xC0, 3, 0}});
    k.kel->deliverAudioRequests();
    EXPECT_EQ(k.kel->midiLearnTarget, 2) << "still armed";
    EXPECT_EQ(settings->midiControlToUserControl[0], -1);
    EXPECT_EQ(settings->midiControlToUserControl[32], -1);
    EXPECT_EQ(settings->userControlMidiAssignment[2], -1);
    EXPECT_EQ(k.kel->context->currentPresetId, SwitchKel::testTwo);

    k.kel->midiLearnTarget = -1;
    k.midi({{0xB0, 20, 127}});
    k.kel->deliverAudioRequests();
    EXPECT_EQ(seen.next, 1);
    EXPECT_EQ(seen.previous, 0);
}

// A program change switches on the thread that delivers it, before the
// events after it in the same block are booked: they reach the new
// instrument at their frames, the ones before it the old one, and the change
// itself neither. The instrument is swapped in there, made ready ahead or,
// when the slot was not ready, loaded and restored there first; the
// announcements follow on the request thread.
TEST(MidiInput, ProgramChangeSwitchesWhereItArrivesAndSplitsItsBlock)
{
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared slot" : "slot not ready");
        SwitchKel k;
        k.setSlot(9, SwitchKel::testTwo, SwitchKel::testSynth, 2);
        k.select(SwitchKel::testOne);
        if (prepared) {
            k.kel->prepareBankSlots();
            ASSERT_TRUE(k.kel->slotPrepared(9));
        }
        AEffect* before = k.playing();
        auto oldLog = std::make_unique<KelTestSynthCommands::EventLog>();
        HostedInstrument::record(before, oldLog.get());
        AEffect* next = nullptr;
        std::unique_ptr<KelTestSynthCommands::EventLog> newLog;
        if (prepared) {
            next = k.kel->prepared[9].load()->loader->effect;
            newLog = std::make_unique<KelTestSynthCommands::EventLog>();
            HostedInstrument::record(next, newLog.get());
        }
        const Poco::UInt32 announcedBefore = k.kel->context->currentPresetId;

        k.midiAt({{10, 0x90, 60, 100}, {20, 0xC0, 9, 0}, {30, 0x90, 64, 100}, {40, 0x80, 60, 0}});
        ASSERT_NE(k.playing(), before) << "the change waited for another thread";
        if (prepared)
            EXPECT_EQ(k.playing(), next) << "the prepared instrument plays";
        else
            EXPECT_EQ(k.kel->takeUnpreparedChanges(), 1);
        if (!newLog) {
            next = k.playing();
            newLog = std::make_unique<KelTestSynthCommands::EventLog>();
            HostedInstrument::record(next, newLog.get());
        }
        k.render(64);

        // The old instrument: its note-on and, as it holds that note, the
        // note-off after the change; the new one its own note only.
        using Seen = std::vector<std::tuple<int, int, int>>;   // status, note, frame
        const auto seenBy = [](const KelTestSynthCommands::EventLog& log) {
            Seen seen;
            for (int i = 0; i < log.eventCount; ++i)
                seen.emplace_back(log.events[i].status, log.events[i].data1, log.events[i].deltaFrames);
            return seen;
        };
        EXPECT_EQ(seenBy(*oldLog), (Seen{{0x90, 60, 10}, {0x80, 60, 40}}));
        EXPECT_EQ(seenBy(*newLog), (Seen{{0x90, 64, 30}}));
        k.kel->deliverAudioRequests();
        EXPECT_EQ(k.kel->context->currentPresetId, SwitchKel::testTwo);
        EXPECT_NE(announcedBefore, SwitchKel::testTwo);
        EXPECT_EQ(k.effect->dispatcher(k.effect, effGetProgram, 0, 0, nullptr, 0), 9);
        HostedInstrument::record(before, nullptr);
        HostedInstrument::record(next, nullptr);
    }
}

// Whatever the block size, and for a block longer than the host announced
// (rendered in pieces): every event reaches the instrument in the
// processReplacing call whose frames hold it, with deltaFrames counted from
// that call's start; a ring-out instrument's note-off keeps its frame too.
TEST(MidiInput, EveryEventArrivesInTheCallThatHoldsItsFrame)
{
    struct Case {
        const char* what;
        int announced;   // effSetBlockSize
        int frames;      // what the host then renders
    };
    const Case cases[] = {
        {"32 frames", 32, 32},           {"64 frames", 64, 64},     {"256 frames", 256, 256},
        {"1024 frames", 1024, 1024},     {"a longer block than announced", 256, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SwitchKel k;
        k.effect->dispatcher(k.effect, effMainsChanged, 0, 0, nullptr, 0);
        k.effect->dispatcher(k.effect, effSetBlockSize, 0, c.announced, nullptr, 0);
        k.effect->dispatcher(k.effect, effMainsChanged, 0, 1, nullptr, 0);
        k.select(SwitchKel::testOne);
        AEffect* ringing = k.playing();
        k.midi({{0x90, 60, 100}});
        k.render(c.frames);
        k.select(SwitchKel::testTwo);
        ASSERT_EQ(k.kel->transitions.size(), 1) << "the held note rings out";
        AEffect* playing = k.playing();
        auto ringLog = std::make_unique<KelTestSynthCommands::EventLog>();
        auto playLog = std::make_unique<KelTestSynthCommands::EventLog>();
        HostedInstrument::record(ringing, ringLog.get());
        HostedInstrument::record(playing, playLog.get());

        const int f = c.frames;
        const std::vector<int> noteFrames{0, 1, f / 3, f / 2, f - 1};
        std::vector<std::vector<int>> block;
        for (std::size_t i = 0; i < noteFrames.size(); ++i)
            block.push_back({noteFrames[i], 0x90, 70 + static_cast<int>(i), 100});
        block.push_back({f * 3 / 4, 0x80, 60, 0});   // the ring-out instrument's note
        std::sort(block.begin(), block.end());
        k.midiAt(block);
        k.render(f);

        // (note, frame from the host block's start) as each instrument saw it.
        const auto arrivals = [](const KelTestSynthCommands::EventLog& log) {
            std::vector<std::pair<int, int>> seen;
            for (int i = 0; i < log.eventCount; ++i) {
                const auto& event = log.events[i];
                int start = 0;
                for (int call = 0; call < event.call; ++call)
                    start += log.callFrames[call];
                EXPECT_LT(event.call, log.callCount) << "an event after the last call";
                if (event.call < log.callCount) {
                    EXPECT_GE(event.deltaFrames, 0);
                    EXPECT_LT(event.deltaFrames, log.callFrames[event.call]) << "outside its call";
                }
                seen.emplace_back(event.data1, start + event.deltaFrames);
            }
            return seen;
        };
        std::vector<std::pair<int, int>> expected;
        for (std::size_t i = 0; i < noteFrames.size(); ++i)
            expected.emplace_back(70 + static_cast<int>(i), noteFrames[i]);
        EXPECT_EQ(arrivals(*playLog), expected);
        EXPECT_EQ(arrivals(*ringLog), (std::vector<std::pair<int, int>>{{60, f * 3 / 4}}));
        HostedInstrument::record(ringing, nullptr);
        HostedInstrument::record(playing, nullptr);
    }
}

TEST(MidiInput, SwitchingBetweenRealInstrumentsWhileANoteRingsDoesNotClick)
{
    SwitchKel k;
    k.setSlot(1, SwitchKel::karsPreset, SwitchKel::kars, 4);
    const int block = 256;
    std::vector<float> output;
    std::vector<std::size_t> switches;
    const auto play = [&](int blocks) {
        for (int i = 0; i < blocks; ++i) {
            const std::vector<float> rendered = k.render(block);
            output.insert(output.end(), rendered.begin(), rendered.end());
        }
    };

    k.select(SwitchKel::karsPreset);
    ASSERT_EQ(Kel::fxIdText(k.playing()->uniqueID), "DKrs");
    k.midi({{0x90, 57, 110}});
    play(40);
    switches.push_back(output.size());
    k.select(SwitchKel::nekobiPreset);
    ASSERT_EQ(Kel::fxIdText(k.playing()->uniqueID), "DNek");
    ASSERT_EQ(k.kel->transitions.size(), 1) << "Kars rings out";
    play(40);
    // Back to Kars by MIDI: the ringing one stays in the list, a second plays.
    switches.push_back(output.size());
    k.midi({{0xC0, 1, 0}});
    k.kel->deliverAudioRequests();
    ASSERT_EQ(Kel::fxIdText(k.playing()->uniqueID), "DKrs");
    play(40);

    const float threshold = std::pow(10.0f, -60.0f / 20.0f);
    for (std::size_t at : switches) {
        SCOPED_TRACE(at);
        // The largest step the sound makes by itself over the 2048 samples before.
        float own = 0;
        for (std::size_t i = at - 2048; i < at; ++i)
            own = std::max(own, std::fabs(output[i] - output[i - 1]));
        const float step = std::fabs(output[at] - output[at - 1]);
        EXPECT_GT(own, threshold) << "the note sounds";
        EXPECT_LE(step, own + threshold);
        // And it goes on: no gap after the switch.
        float before = 0, after = 0;
        for (int i = 0; i < block; ++i) {
            before = std::max(before, std::fabs(output[at - 1 - i]));
            after = std::max(after, std::fabs(output[at + i]));
        }
        EXPECT_GT(after, 0.5f * before);
    }
}

// An audio thread plays notes, program changes and a learned controller
// while the request thread and the editor switch presets: no note-off is
// lost in a switch, so once every note is released each ring-out instrument
// dies away and leaves the list.
TEST(PresetSwitchingThreads, MidiAndEditorSwitchesWhileTheAudioThreadPlays)
{
    // Room for every instrument that still sounds: a full list would send one
    // to the cache with its notes.
    SwitchKel k({"kel.maxPresetTransition: 64", "kel.userControl1.midiAssignment: 30"});
    k.setSlot(0, SwitchKel::testOne, SwitchKel::testSynth, 1);
    k.setSlot(1, SwitchKel::testTwo, SwitchKel::testSynth, 2);
    k.setSlot(2, SwitchKel::chunky, SwitchKel::chunkSynth, 3);
    k.select(SwitchKel::testOne);

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        for (int round = 0; !stop; ++round) {
            const int note = 48 + round % 24;
            k.midi({{0x90, note, 100}, {0xB0, 30, round % 128}});
            k.render(128);
            if (round % 7 == 0)
                k.midi({{0xC0, (round / 7) % 3, 0}});
            k.midi({{0x80, note, 0}});
            k.render(128);
            ++blocks;
        }
    });
    const Poco::UInt32 editorChoices[] = {SwitchKel::chunky, SwitchKel::testTwo, SwitchKel::testOne};
    for (int round = 0; round < 24; ++round) {
        k.select(editorChoices[round % 3]);
        const long seen = blocks;
        while (blocks < seen + 3)
            std::this_thread::yield();
    }
    stop = true;
    audio.join();
    k.kel->deliverAudioRequests();

    EXPECT_NE(k.playing(), nullptr);
    EXPECT_LT(renderUntilRingOutEnds(k, 60), 60) << "an instrument rings out with a note nobody can release";
}
