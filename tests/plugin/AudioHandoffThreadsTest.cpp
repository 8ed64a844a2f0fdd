// The one hand-off from the audio thread: a program change the host sends on
// its audio thread goes to the request thread like a MIDI one (offline hosts
// excepted), and the hosted instrument's reports from its audio block go the
// same way, while the editor switches presets on its own thread.
#include "keltestsynth/KelTestSynthCommands.h"
#include "plugin/PresetBrowserVsti.h"
#include "support/HostedInstrument.h"
#include "support/SwitchKel.h"
#include "support/SyncHome.h"

#include <Poco/Delegate.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Which threads the announcements of a Kel instance come from.
struct Announcements {
    explicit Announcements(PresetBrowserEvents& events) : events(events)
    {
        events.currentPresetChanged += Poco::delegate(this, &Announcements::onPreset);
        events.userControlChanged += Poco::delegate(this, &Announcements::onControl);
        events.hostedPresetChanged += Poco::delegate(this, &Announcements::onHostedPreset);
    }
    ~Announcements()
    {
        events.currentPresetChanged -= Poco::delegate(this, &Announcements::onPreset);
        events.userControlChanged -= Poco::delegate(this, &Announcements::onControl);
        events.hostedPresetChanged -= Poco::delegate(this, &Announcements::onHostedPreset);
    }
    void onPreset(const void*, const Kel::PresetData& preset)
    {
        std::lock_guard<std::mutex> guard(lock);
        presets.push_back({preset.itemId, std::this_thread::get_id()});
    }
    void onControl(const void*, const PresetBrowserEvents::UserControlValue&)
    {
        std::lock_guard<std::mutex> guard(lock);
        threads.push_back(std::this_thread::get_id());
    }
    void onHostedPreset(const void*, const Poco::UInt64&)
    {
        std::lock_guard<std::mutex> guard(lock);
        ++hostedPresetChanges;
        threads.push_back(std::this_thread::get_id());
    }
    struct Switch {
        Poco::UInt32 presetId;
        std::thread::id thread;
    };
    std::vector<Switch> switches()
    {
        std::lock_guard<std::mutex> guard(lock);
        return presets;
    }

    PresetBrowserEvents& events;
    std::mutex lock;
    std::vector<Switch> presets;
    std::vector<std::thread::id> threads;   // of control and hosted-preset events
    int hostedPresetChanges = 0;
};

constexpr auto bound = std::chrono::seconds(30);

} // namespace

// effSetProgram from the thread that renders returns before anything loads
// and the request thread switches; from a thread that never rendered it
// switches at once on that thread; a host rendering offline has the switch
// done before the call returns.
TEST(AudioHandoffThreads, HostProgramChangeOnTheAudioThreadGoesToTheRequestThread)
{
    SwitchKel k;
    k.setSlot(5, SwitchKel::testTwo, SwitchKel::testSynth, 2);
    k.setSlot(6, SwitchKel::testOne, SwitchKel::testSynth, 1);
    // Long after construction: program changes are not held back.
    k.kel->lastStateChange -= 60'000'000;
    Announcements seen(k.kel->events);

    struct Case {
        const char* what;
        bool rendersFirst;   // on a thread of its own, else this one
        VstInt32 processLevel;
        bool handedOff;
    };
    const Case cases[] = {
        {"GUI thread", false, kVstProcessLevelUser, false},
        {"audio thread", true, kVstProcessLevelRealtime, true},
        {"offline rendering thread", true, kVstProcessLevelOffline, false},
        {"audio thread again", true, kVstProcessLevelRealtime, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VstIntPtr slot = round % 2 == 0 ? 5 : 6;
        const Poco::UInt32 preset = round % 2 == 0 ? SwitchKel::testTwo : SwitchKel::testOne;
        ++round;
        // Suspended and resumed, the instance forgets which thread rendered.
        k.effect->dispatcher(k.effect, effMainsChanged, 0, 0, nullptr, 0);
        k.effect->dispatcher(k.effect, effMainsChanged, 0, 1, nullptr, 0);
        k.host.processLevel = c.processLevel;
        const std::size_t switchesBefore = seen.switches().size();

        std::thread::id caller = std::this_thread::get_id();
        if (!c.rendersFirst) {
            EXPECT_EQ(k.effect->dispatcher(k.effect, effSetProgram, 0, slot, nullptr, 0), 1);
        } else {
            // While the test holds the switch lock nothing can switch: the
            // audio call must come back all the same.
            std::unique_lock<std::recursive_mutex> holdSwitches(k.kel->switchLock, std::defer_lock);
            if (c.handedOff)
                holdSwitches.lock();
            std::promise<std::thread::id> returned;
            std::future<std::thread::id> done = returned.get_future();
            std::thread audio([&] {
                k.render(64);
                k.effect->dispatcher(k.effect, effSetProgram, 0, slot, nullptr, 0);
                returned.set_value(std::this_thread::get_id());
            });
            const bool cameBack = done.wait_for(bound) == std::future_status::ready;
            EXPECT_TRUE(cameBack) << "the audio thread waited for the switch";
            if (c.handedOff) {
                EXPECT_EQ(seen.switches().size(), switchesBefore) << "switched on the audio thread";
                holdSwitches.unlock();
            }
            audio.join();
            if (cameBack)
                caller = done.get();
        }
        if (c.handedOff) {
            ASSERT_TRUE(SyncHome::eventually([&] { return seen.switches().size() > switchesBefore; }, bound))
                << "the request thread never switched";
        }
        const auto switches = seen.switches();
        ASSERT_EQ(switches.size(), switchesBefore + 1);
        EXPECT_EQ(switches.back().presetId, preset);
        EXPECT_EQ(k.kel->context->currentPresetId.load(), preset);
        EXPECT_EQ(k.effect->dispatcher(k.effect, effGetProgram, 0, 0, nullptr, 0), slot);
        if (c.handedOff) {
            EXPECT_NE(switches.back().thread, caller);
            EXPECT_NE(switches.back().thread, std::this_thread::get_id());
        } else if (c.processLevel != kVstProcessLevelOffline) {
            EXPECT_EQ(switches.back().thread, caller);
        }
    }
}

// The audio thread plays, sends program changes (by effSetProgram and by
// MIDI) and has the playing instrument report automation, display updates
// and window sizes from its blocks, while the editor switches between two
// instruments: nothing switches or announces on the audio thread, every
// report is carried out, and the instance ends in a consistent state.
TEST(AudioHandoffThreads, ProgramChangesAndHostedReportsWhileTheEditorSwitches)
{
    constexpr int audioRounds = 400;
    // Every block's scripted call outlives the instance: an instrument that
    // was scripted and then left playing makes its call when it plays again.
    std::vector<KelTestSynthCommands::HostCall> calls(audioRounds);
    // One ring-out instrument at most keeps the instruments few: none is
    // ever evicted from the cache (and deleted) while the audio thread may
    // still script it.
    SwitchKel k({"kel.maxPresetTransition: 1"});
    k.setSlot(0, SwitchKel::testOne, SwitchKel::testSynth, 1);
    k.setSlot(1, SwitchKel::chunky, SwitchKel::chunkSynth, 3);
    k.setSlot(2, SwitchKel::testTwo, SwitchKel::testSynth, 2);
    k.kel->lastStateChange -= 60'000'000;
    k.kel->autoImport = true;
    k.select(SwitchKel::testOne);
    Announcements seen(k.kel->events);

    std::atomic<bool> audioDone{false};
    std::atomic<long> blocks{0};
    std::thread::id audioThread;
    std::thread audio([&] {
        audioThread = std::this_thread::get_id();
        for (int round = 0; round < audioRounds; ++round) {
            if (AEffect* instrument = k.playing()) {
                KelTestSynthCommands::HostCall& call = calls[static_cast<std::size_t>(round)];
                if (round % 3 == 0)   // user control 0 follows parameter 1
                    call = HostedInstrument::hostCall(audioMasterAutomate, 1, 0, nullptr,
                                                      static_cast<float>(round % 100) / 100.0f);
                else if (round % 3 == 1)
                    call = HostedInstrument::hostCall(audioMasterUpdateDisplay);
                else
                    call = HostedInstrument::hostCall(audioMasterSizeWindow, 200 + round % 50, 100);
                HostedInstrument::callHostWhileRendering(instrument, call);
            }
            k.midi({{0x90, 60, 100}});
            k.render(128);
            if (round % 5 == 0)
                k.effect->dispatcher(k.effect, effSetProgram, 0, (round / 5) % 3, nullptr, 0);
            if (round % 5 == 2)
                k.midi({{0xC0, (round / 5 + 1) % 3, 0}});
            k.midi({{0x80, 60, 0}});
            k.render(128);
            ++blocks;
        }
        audioDone = true;
    });
    const Poco::UInt32 editorChoices[] = {SwitchKel::chunky, SwitchKel::testTwo, SwitchKel::testOne};
    for (int round = 0; !audioDone; ++round) {
        k.select(editorChoices[round % 3]);
        const long reached = blocks;
        while (!audioDone && blocks < reached + 2)
            std::this_thread::yield();
    }
    audio.join();
    // What the audio thread posted last is carried out before this returns.
    k.kel->deliverAudioRequests();

    for (const auto& change : seen.switches())
        EXPECT_NE(change.thread, audioThread) << "a preset switched on the audio thread";
    {
        std::lock_guard<std::mutex> guard(seen.lock);
        EXPECT_GT(seen.hostedPresetChanges, 0) << "no display update was carried out";
        for (const std::thread::id& thread : seen.threads)
            EXPECT_NE(thread, audioThread) << "an announcement on the audio thread";
    }
    EXPECT_FALSE(k.host.requests(audioMasterAutomate).empty());
    ASSERT_NE(k.playing(), nullptr);
    EXPECT_EQ(k.kel->context->currentPresetId.load(), k.kel->currentPresetCopy().itemId);
}
