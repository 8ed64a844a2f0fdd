// The audio thread and the others: a program change the host sends on its
// audio thread switches there before the call returns, whatever process level
// the host reports and whatever other threads are doing; the hosted
// instrument's reports from its audio block go to the request thread, while
// the editor switches presets on its own thread.
#include "keltestsynth/KelTestSynthCommands.h"
#include "platform/os/SharedLibrary.h"
#include "plugin/PresetBrowserVsti.h"
#include "support/HostedInstrument.h"
#include "support/PluginHome.h"
#include "support/SwitchKel.h"
#include "support/SyncHome.h"

#include "gui/X11Fixtures.h"

#include <Poco/Delegate.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// What a host's audio thread does with an instance: 24 blocks, each after a
// program change to one of the slots 0..3.
void playProgramRounds(AEffect* effect)
{
    std::vector<float> left(64), right(64);
    float* outputs[2] = {left.data(), right.data()};
    for (int round = 0; round < 24; ++round) {
        effect->dispatcher(effect, effSetProgram, 0, round % 4, nullptr, 0);
        effect->processReplacing(effect, nullptr, outputs, 64);
    }
}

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
        hostedPresetThread = std::this_thread::get_id();
        threads.push_back(hostedPresetThread);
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
    std::thread::id hostedPresetThread;
};

constexpr auto bound = std::chrono::seconds(30);

// Ends the process with a message when what it guards has not finished
// within its bound: threads that wait on each other wait for ever, and the
// test must fail rather than hang its run.
class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::string what)
        : watcher([this, limit, what] {
              std::unique_lock<std::mutex> guard(lock);
              if (!finished.wait_for(guard, limit, [this] { return over; })) {
                  std::fprintf(stderr, "%s: still not finished after %lld s; its threads wait on each other\n",
                               what.c_str(), static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::_Exit(1);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            over = true;
        }
        finished.notify_all();
        watcher.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex lock;
    std::condition_variable finished;
    bool over = false;
    std::thread watcher;
};

// Variants of the test instrument kept loaded while it lives (what a test
// sets in them stays set), counting their life calls in one record; they
// make no host calls and linger nowhere afterwards.
class LoadedTestSynths {
public:
    explicit LoadedTestSynths(std::initializer_list<const char*> variants)
    {
        for (const char* variant : variants) {
            std::string error;
            libraries.push_back(Vantor::os::openLibrary(PluginHome::testSynthPath(variant), error));
            if (!libraries.back())
                throw std::runtime_error(error);
        }
        void* record = reinterpret_cast<void* (*)()>(symbol(libraries[0], "kelTestSynthLifeRecord"))();
        for (std::size_t i = 1; i < libraries.size(); ++i)
            reinterpret_cast<void (*)(void*)>(symbol(libraries[i], "kelTestSynthShareLifeRecord"))(record);
    }
    ~LoadedTestSynths()
    {
        PluginHome::holdTestSynthSetUps(0);
        PluginHome::holdTestSynthLifeCalls(0);
        PluginHome::setTestSynthLifeDwell(0);
        PluginHome::setTestSynthLifeHostCalls(0, 0);
        for (std::size_t i = 1; i < libraries.size(); ++i)
            reinterpret_cast<void (*)(void*)>(symbol(libraries[i], "kelTestSynthShareLifeRecord"))(nullptr);
        for (Vantor::os::LibraryHandle library : libraries)
            Vantor::os::closeLibrary(library);
    }
    LoadedTestSynths(const LoadedTestSynths&) = delete;
    LoadedTestSynths& operator=(const LoadedTestSynths&) = delete;

private:
    static void* symbol(Vantor::os::LibraryHandle library, const char* name)
    {
        return Vantor::os::findSymbol(library, name);
    }
    std::vector<Vantor::os::LibraryHandle> libraries;
};

// A host's audio thread for one instance: blocks of 256 frames at 44.1 kHz,
// paced to the clock as a live host plays them (a block that comes late
// starts the pace anew from then, as after an xrun), or one after the other
// as fast as they go. A program change asked for goes with the next block;
// the instrument that plays after each block is noted.
class AudioHost {
public:
    AudioHost(SwitchKel& k, bool paced) : k(k), paced(paced), thread([this] { run(); }) {}
    ~AudioHost()
    {
        stopping = true;
        thread.join();
    }
    AudioHost(const AudioHost&) = delete;
    AudioHost& operator=(const AudioHost&) = delete;

    // Sent with the next block; returns at once.
    void change(int slot) { asked.store(slot); }
    // Whether the change asked for last has been sent (it may not be back).
    bool changeSent() const { return asked.load() < 0; }
    // How many blocks carrying a change came back, and the unique ID of
    // what played after the last of them.
    int changesBack() const { return back.load(); }
    VstInt32 playingAfterChange() const { return afterChange.load(); }
    long blocks() const { return rendered.load(); }
    // Whether an instrument of the unique ID played after any block.
    bool played(VstInt32 uniqueId)
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::find(seen.begin(), seen.end(), uniqueId) != seen.end();
    }

private:
    void run()
    {
        const auto block = std::chrono::microseconds(256 * 1000000LL / 44100);
        auto due = std::chrono::steady_clock::now();
        while (!stopping) {
            const int slot = asked.exchange(-1);
            if (slot >= 0)
                k.midi({{0xC0, slot, 0}});
            k.render(256);
            AEffect* now = k.playing();
            const VstInt32 id = now ? now->uniqueID : 0;
            {
                std::lock_guard<std::mutex> guard(lock);
                if (std::find(seen.begin(), seen.end(), id) == seen.end())
                    seen.push_back(id);
            }
            if (slot >= 0) {
                afterChange.store(id);
                ++back;
            }
            ++rendered;
            if (!paced)
                continue;
            due += block;
            const auto clock = std::chrono::steady_clock::now();
            if (clock > due)
                due = clock;
            else
                std::this_thread::sleep_until(due);
        }
    }

    SwitchKel& k;
    const bool paced;
    std::atomic<bool> stopping{false};
    std::atomic<int> asked{-1};
    std::atomic<int> back{0};
    std::atomic<VstInt32> afterChange{0};
    std::atomic<long> rendered{0};
    std::mutex lock;
    std::vector<VstInt32> seen;
    std::thread thread;
};

// Kel ends on the test instrument's preset chosen, in program (slot)
// number program: it plays, and the program name, the saved state and the
// last announcement name it; Chunky, the choice it replaced, was never
// announced.
void expectEndsOn(SwitchKel& k, Announcements& seen, Poco::UInt32 chosen, VstIntPtr program, const char* name)
{
    ASSERT_NE(k.playing(), nullptr);
    EXPECT_EQ(k.playing()->uniqueID, fourCharCode("KTs1"));
    EXPECT_EQ(k.kel->currentPresetCopy().itemId, chosen);
    EXPECT_EQ(k.kel->context->currentPresetId.load(), chosen);
    EXPECT_EQ(k.effect->dispatcher(k.effect, effGetProgram, 0, 0, nullptr, 0), program);
    EXPECT_EQ(k.programName(), name);
    EXPECT_EQ(k.savedPresetId(), chosen);
    const auto announced = seen.switches();
    ASSERT_FALSE(announced.empty());
    EXPECT_EQ(announced.back().presetId, chosen);
    EXPECT_TRUE(std::none_of(announced.begin(), announced.end(),
                             [](const Announcements::Switch& s) { return s.presetId == SwitchKel::chunky; }))
        << "the choice replaced was announced";
}

// A host's audio thread that renders when asked, a block at a time, and
// stays one thread while it lives: no other thread of the test is ever
// the one that rendered last.
class BlockThread {
public:
    BlockThread() : thread([this] { serve(); }) {}
    ~BlockThread()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }
    BlockThread(const BlockThread&) = delete;
    BlockThread& operator=(const BlockThread&) = delete;

    // Runs work there and returns once it is done.
    void run(std::function<void()> work)
    {
        std::unique_lock<std::mutex> guard(lock);
        task = std::move(work);
        wake.notify_all();
        wake.wait(guard, [this] { return !task; });
    }

private:
    void serve()
    {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            wake.wait(guard, [this] { return stopping || task; });
            if (!task)
                return;
            guard.unlock();
            task();
            guard.lock();
            task = nullptr;
            wake.notify_all();
        }
    }

    std::mutex lock;
    std::condition_variable wake;
    std::function<void()> task;
    bool stopping = false;
    std::thread thread;
};

} // namespace

// effSetProgram switches before it returns on every thread and at every
// process level a host reports (Ardour reports 0 even while it exports). On
// the audio thread the slot's instrument (prepared ahead, or loaded there
// when it was not) is only swapped in, its announcements following on the
// request thread; while another thread holds the switch lock the swap still
// happens before the call comes back, and only the announcements wait.
TEST(AudioHandoffThreads, HostProgramChangeSwitchesBeforeTheCallReturns)
{
    SwitchKel k;
    k.setSlot(5, SwitchKel::testTwo, SwitchKel::testSynth, 2);
    k.setSlot(6, SwitchKel::testOne, SwitchKel::testSynth, 1);
    // Long after construction: program changes are not held back.
    k.kel->lastStateChange -= 60'000'000;
    Announcements seen(k.kel->events);

    enum class Where { caller, requestThread };
    struct Case {
        const char* what;
        bool rendersFirst;   // on a thread of its own, else this one
        VstInt32 processLevel;
        bool prepared;       // the slots' instruments made ready first
        bool switchLockHeld; // by another thread during the call
        Where announced;
    };
    const Case cases[] = {
        {"GUI thread", false, kVstProcessLevelUser, false, false, Where::caller},
        {"real-time audio thread", true, kVstProcessLevelRealtime, false, false, Where::requestThread},
        {"audio thread of a host that reports 0", true, kVstProcessLevelUnknown, false, false, Where::requestThread},
        {"offline rendering thread", true, kVstProcessLevelOffline, false, false, Where::requestThread},
        {"prepared slot on the audio thread", true, kVstProcessLevelUnknown, true, false, Where::requestThread},
        {"audio thread while another thread switches", true, kVstProcessLevelRealtime, false, true,
         Where::requestThread},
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
        // What the request thread does after a switch (it prepares the
        // slots) is over once this returns.
        k.kel->deliverAudioRequests();
        if (c.prepared) {
            k.kel->prepareBankSlots();
            ASSERT_TRUE(k.kel->slotPrepared(static_cast<unsigned>(slot)));
        } else {
            k.kel->unprepareSlot(-1);
        }
        const std::size_t switchesBefore = seen.switches().size();

        std::thread::id caller = std::this_thread::get_id();
        AEffect* playingAfterCall = nullptr;
        if (!c.rendersFirst) {
            EXPECT_EQ(k.effect->dispatcher(k.effect, effSetProgram, 0, slot, nullptr, 0), 1);
            playingAfterCall = k.playing();
        } else {
            // While the test holds the switch lock nothing else can switch:
            // the audio call must come back all the same.
            std::unique_lock<std::recursive_mutex> holdSwitches(k.kel->switchLock, std::defer_lock);
            if (c.switchLockHeld)
                holdSwitches.lock();
            std::promise<std::thread::id> returned;
            std::future<std::thread::id> done = returned.get_future();
            std::thread audio([&] {
                k.render(64);
                k.effect->dispatcher(k.effect, effSetProgram, 0, slot, nullptr, 0);
                playingAfterCall = k.playing();
                returned.set_value(std::this_thread::get_id());
            });
            const bool cameBack = done.wait_for(bound) == std::future_status::ready;
            EXPECT_TRUE(cameBack) << "the audio thread waited for the switch";
            if (c.switchLockHeld) {
                EXPECT_EQ(seen.switches().size(), switchesBefore) << "switched while another thread held the lock";
                holdSwitches.unlock();
            }
            audio.join();
            if (cameBack)
                caller = done.get();
        }
        if (c.announced == Where::requestThread) {
            ASSERT_TRUE(SyncHome::eventually([&] { return seen.switches().size() > switchesBefore; }, bound))
                << "the request thread never announced the switch";
        }
        const auto switches = seen.switches();
        ASSERT_EQ(switches.size(), switchesBefore + 1);
        EXPECT_EQ(switches.back().presetId, preset);
        EXPECT_EQ(k.kel->context->currentPresetId.load(), preset);
        EXPECT_EQ(k.effect->dispatcher(k.effect, effGetProgram, 0, 0, nullptr, 0), slot);
        if (c.announced == Where::caller) {
            EXPECT_EQ(switches.back().thread, caller);
        } else {
            EXPECT_NE(switches.back().thread, caller);
            EXPECT_NE(switches.back().thread, std::this_thread::get_id());
        }
        // What plays changed before the call returned.
        EXPECT_EQ(playingAfterCall, k.playing());
        EXPECT_NE(playingAfterCall, nullptr);
    }
}

// A host's program change on its GUI thread to a slot whose instrument the
// request thread made ready plays that instrument: nothing is loaded or
// restored there, so it waits for no other instrument's life call, here an
// editor held inside its open on Kel's editors' thread (which keeps every
// other thread's life calls out). The slot is made ready again afterwards.
TEST(AudioHandoffThreads, HostProgramChangeToAPreparedSlotWaitsForNoEditorOpen)
{
    XvfbServer server(400, 300);
    DisplayScope display(server.display().c_str());
    const LoadedTestSynths loaded({"keltestsynth", "keltestsynth-chunks", "keltestsynth-editor"});
    SwitchKel k({"kel.pluginCacheSize: 4"});
    k.kel->lastStateChange -= 60'000'000;
    k.setSlot(0, SwitchKel::testOne, SwitchKel::testSynth, 1);
    k.setSlot(1, SwitchKel::chunky, SwitchKel::chunkSynth, 3);
    ASSERT_EQ(k.effect->dispatcher(k.effect, effSetProgram, 0, 0, nullptr, 0), 1);
    k.kel->deliverAudioRequests();
    // Both instruments made once: a switch without the prepared one would
    // take slot 1's from the cache and restore it.
    ASSERT_EQ(k.effect->dispatcher(k.effect, effSetProgram, 0, 1, nullptr, 0), 1);
    ASSERT_EQ(k.effect->dispatcher(k.effect, effSetProgram, 0, 0, nullptr, 0), 1);
    k.kel->deliverAudioRequests();
    k.kel->prepareBankSlots();
    ASSERT_TRUE(k.kel->slotPrepared(1));
    Announcements seen(k.kel->events);

    PluginLoader editor;
    ASSERT_EQ(editor.load(nullptr, PluginHome::testSynthPath("keltestsynth-editor").c_str(), nullptr, true),
              PluginLoader::loaded);
    editor.openAndProbe();
    PluginHome::holdTestSynthLifeCalls(1, "keltestsynth-editor");
    std::thread opening([&] { HostedInstrument::openEditor(editor); });
    const bool held =
        SyncHome::eventually([] { return PluginHome::holdTestSynthLifeCalls(-1, "keltestsynth-editor") == 1; }, bound);
    EXPECT_TRUE(held) << "the editor's open never began";
    std::future<VstIntPtr> answer = std::async(std::launch::async, [&] {
        return k.effect->dispatcher(k.effect, effSetProgram, 0, 1, nullptr, 0);
    });
    const bool cameBack = answer.wait_for(bound) == std::future_status::ready;
    EXPECT_TRUE(cameBack) << "the host's program change waited for the editor's open";
    if (cameBack) {
        EXPECT_EQ(answer.get(), 1);
        ASSERT_NE(k.playing(), nullptr);
        EXPECT_EQ(k.playing()->uniqueID, fourCharCode("KTs2"));
        EXPECT_EQ(k.kel->context->currentPresetId.load(), SwitchKel::chunky);
        EXPECT_EQ(k.effect->dispatcher(k.effect, effGetProgram, 0, 0, nullptr, 0), 1);
        EXPECT_FALSE(k.kel->slotPrepared(1)) << "the prepared instrument did not play";
    }
    PluginHome::holdTestSynthLifeCalls(0, "keltestsynth-editor");
    opening.join();
    HostedInstrument::closeEditor(editor);
    if (!cameBack)
        answer.wait();
    k.kel->deliverAudioRequests();
    EXPECT_TRUE(k.kel->slotPrepared(1)) << "the slot's instrument was not made again";
}

// The audio thread plays, sends program changes (by effSetProgram and by
// MIDI) and has the playing instrument report automation, display updates
// and window sizes from its blocks, while the editor switches between two
// instruments and the request thread prepares the bank's slots: every report
// is carried out off the audio thread, and the instance ends in a consistent
// state.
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
    k.kel->prepareBankSlots();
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

    {
        std::lock_guard<std::mutex> guard(seen.lock);
        EXPECT_GT(seen.hostedPresetChanges, 0) << "no display update was carried out";
        EXPECT_NE(seen.hostedPresetThread, audioThread) << "a display update carried out on the audio thread";
    }
    EXPECT_FALSE(k.host.requests(audioMasterAutomate).empty());
    ASSERT_NE(k.playing(), nullptr);
    EXPECT_EQ(k.kel->context->currentPresetId.load(), k.kel->currentPresetCopy().itemId);
}

// Hosts make an instrument's entry, effOpen and effClose calls one at a time,
// and instruments rely on it (Debian's Nekobi corrupts its heap otherwise).
// Kel makes them from its request thread, which prepares the bank's slots,
// from an audio thread that switches to a slot not yet prepared, and from
// every instance in the process: they still come one at a time.
TEST(AudioHandoffThreads, InstrumentsAreMadeAndClosedOneAtATime)
{
    // Kept loaded, so that the lingering set here stays set.
    std::string error;
    Vantor::os::LibraryHandle library = Vantor::os::openLibrary(PluginHome::testSynthPath(), error);
    ASSERT_NE(library, nullptr) << error;
    const int overlapsBefore = PluginHome::testSynthLifeOverlaps();
    PluginHome::setTestSynthLifeDwell(2000);
    {
        SwitchKel k;
        AEffect* second = k.home.createInstance(k.host);
        ASSERT_NE(second, nullptr);
        for (AEffect* effect : {k.effect, second}) {
            PresetBrowserVsti& kel = *PluginHome::instance(effect);
            for (unsigned slot = 0; slot < 4; ++slot)
                SwitchKel::setSlotOf(kel, slot, slot % 2 ? SwitchKel::testTwo : SwitchKel::testOne,
                                     SwitchKel::testSynth, slot % 2 ? 2 : 1);
            kel.lastStateChange -= 60'000'000;
        }
        // Each audio thread switches on while its request thread prepares
        // what it left behind.
        std::thread audio([&] { playProgramRounds(k.effect); });
        playProgramRounds(second);
        audio.join();
        EXPECT_NE(k.playing(), nullptr);
        PluginHome::close(second);
    }
    PluginHome::setTestSynthLifeDwell(0);
    EXPECT_EQ(PluginHome::testSynthLifeOverlaps(), overlapsBefore);
    Vantor::os::closeLibrary(library);
}

// Two instruments (two libraries) count each other's life calls in one
// record: their entries, effOpen, state restores, editor opens and closes
// and effClose. Two Kel instances prepare their banks of both on their
// request threads and load the slots not ready on their audio threads,
// while a third instrument's editor opens and closes on the window thread:
// none of those calls begins while another is inside one (GTK editors read
// the locale name another instrument's load frees).
TEST(AudioHandoffThreads, LifeCallsOfTwoInstrumentsNeverOverlap)
{
    XvfbServer server(400, 300);
    DisplayScope display(server.display().c_str());
    const LoadedTestSynths loaded({"keltestsynth", "keltestsynth-chunks", "keltestsynth-editor"});
    const int overlapsBefore = PluginHome::testSynthLifeOverlaps();
    PluginHome::setTestSynthLifeDwell(2000);
    {
        SwitchKel k;
        AEffect* second = k.home.createInstance(k.host);
        ASSERT_NE(second, nullptr);
        for (AEffect* effect : {k.effect, second}) {
            PresetBrowserVsti& kel = *PluginHome::instance(effect);
            for (unsigned slot = 0; slot < 4; ++slot) {
                if (slot % 2)
                    SwitchKel::setSlotOf(kel, slot, SwitchKel::chunky, SwitchKel::chunkSynth, 3);
                else
                    SwitchKel::setSlotOf(kel, slot, SwitchKel::testOne, SwitchKel::testSynth, 1);
            }
            kel.lastStateChange -= 60'000'000;
        }
        std::atomic<bool> playing{true};
        std::thread editor([&] {
            PluginLoader loader;
            if (loader.load(nullptr, PluginHome::testSynthPath("keltestsynth-editor").c_str(), nullptr, true) !=
                PluginLoader::loaded)
                return;
            loader.openAndProbe();
            while (playing.load()) {
                HostedInstrument::openEditor(loader);
                HostedInstrument::closeEditor(loader);
            }
        });
        std::thread audio([&] { playProgramRounds(k.effect); });
        playProgramRounds(second);
        audio.join();
        playing = false;
        editor.join();
        PluginHome::close(second);
    }
    EXPECT_EQ(PluginHome::testSynthLifeOverlaps(), overlapsBefore);
}

// Instruments call their host from inside their life calls: masterIdle to
// keep the host alive through a long set-up, a display update after a
// restore. Ardour answers audioMasterIdle (and older versions a display
// update) by calling the plug-in's effEditIdle on the same thread, whatever
// thread that is: Kel's request thread preparing a slot, its audio thread
// loading one not prepared, its window thread opening or closing an editor.
// Here every life call of two instruments (one with an editor, opened at
// every hand-over) makes both requests of Kel, which passes them on to such
// a host, while the audio thread changes programs in bursts and the host's
// GUI thread idles the plug-in: no thread ever waits on another that waits
// for it, and still no two life calls run at once.
TEST(AudioHandoffThreads, LifeCallsCallingTheHostBackStopNoThread)
{
    XvfbServer server(400, 300);
    DisplayScope display(server.display().c_str());
    const LoadedTestSynths loaded({"keltestsynth", "keltestsynth-editor"});
    const int overlapsBefore = PluginHome::testSynthLifeOverlaps();
    PluginHome::setTestSynthLifeDwell(500);
    PluginHome::setTestSynthLifeHostCalls(audioMasterIdle, audioMasterUpdateDisplay);
    {
        SwitchKel k({"kel.automaticallyOpenPluginsEditor: true", "kel.maxPresetTransition: 4"});
        constexpr Poco::UInt32 editorSynth = 610, editorPreset = 50;
        const std::string editorPath = PluginHome::testSynthPath("keltestsynth-editor");
        SwitchHome::insertSynth(k.home.db(), {editorSynth, "Test Editor", "KTsG", editorPath, 0});
        SwitchHome::insertPreset(k.home.db(),
                                 {editorPreset, "Editor One", editorSynth, SwitchHome::imageOf(editorPath), 50, 0, ""});
        // An instance made now knows the new synth; the host answers as
        // Ardour does before it asks anything.
        PluginHome::close(k.effect);
        k.host.onRequest = [](AEffect* plugin, const RecordingHost::Request& request) {
            if (request.opcode == audioMasterIdle || request.opcode == audioMasterUpdateDisplay)
                plugin->dispatcher(plugin, effEditIdle, 0, 0, nullptr, 0);
        };
        k.effect = k.home.createInstance(k.host);
        ASSERT_NE(k.effect, nullptr);
        k.kel = PluginHome::instance(k.effect);
        for (unsigned slot = 0; slot < 4; ++slot) {
            if (slot % 2 == 0)
                k.setSlot(slot, editorPreset, editorSynth, 50);
            else
                k.setSlot(slot, slot == 1 ? SwitchKel::testOne : SwitchKel::testTwo, SwitchKel::testSynth, slot);
        }
        k.kel->lastStateChange -= 60'000'000;

        const Watchdog watchdog(std::chrono::seconds(200), "program changes while life calls call the host back");
        std::atomic<bool> playing{true};
        std::thread gui([&] {
            while (playing.load()) {
                k.effect->dispatcher(k.effect, effEditIdle, 0, 0, nullptr, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        std::thread audio([&] {
            // Rendering first, it is the instance's audio thread from the
            // first change on.
            k.render(64);
            for (int burst = 0; burst < 15; ++burst) {
                playProgramRounds(k.effect);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        audio.join();
        playing = false;
        gui.join();
        k.kel->deliverAudioRequests();
        EXPECT_NE(k.playing(), nullptr);
        PluginHome::close(k.effect);
        k.effect = nullptr;
        k.host.onRequest = nullptr;
    }
    EXPECT_EQ(PluginHome::testSynthLifeOverlaps(), overlapsBefore);
}

// A program change to a slot not prepared loads its instrument on the audio
// thread, which waits for no other instrument's set-up: here the request
// thread is inside the set-up (effSetSampleRate) of slot 0's instrument,
// held there until the audio thread's change to slot 1 has come back.
TEST(AudioHandoffThreads, ProgramChangeToASlotNotPreparedGoesAheadOfAnotherSlotsSetUp)
{
    const LoadedTestSynths loaded({"keltestsynth"});
    // One instrument may wait ready: slot 1 is never prepared.
    SwitchKel k({"kel.pluginCacheSize: 2"});
    k.kel->lastStateChange -= 60'000'000;
    k.render(64);
    PluginHome::holdTestSynthSetUps(1);
    k.setSlot(0, SwitchKel::testOne, SwitchKel::testSynth, 1);
    k.setSlot(1, SwitchKel::chunky, SwitchKel::chunkSynth, 3);
    k.kel->requests.post(AudioRequests::Kind::prepareBank);
    const bool settingUp = SyncHome::eventually([] { return PluginHome::holdTestSynthSetUps(-1) == 1; }, bound);
    EXPECT_TRUE(settingUp) << "the request thread never set up slot 0's instrument";
    if (settingUp) {
        const Watchdog watchdog(std::chrono::seconds(60),
                                "a program change to a slot not prepared while another slot's instrument is set up");
        k.midi({{0xC0, 1, 0}});
    }
    EXPECT_EQ(PluginHome::holdTestSynthSetUps(-1), settingUp ? 1 : 0);
    PluginHome::holdTestSynthSetUps(0);
    ASSERT_NE(k.playing(), nullptr);
    EXPECT_EQ(k.playing()->uniqueID, fourCharCode("KTs2"));
    k.kel->deliverAudioRequests();
}

// In a live host (blocks paced to the clock; the host says it renders in
// real time, or says 0 as Ardour does) a program change to a slot not
// prepared while another thread is inside an instrument's life call (the
// request thread, making slot 0's instrument, inside the test instrument's
// entry) never holds up the audio thread: the block carrying it comes back
// while that call goes on, the preset playing goes on with its program
// number and name, a later change replaces the one waiting, and the last
// one is made once the call is over. A host that renders (offline, or
// saying 0 while its blocks come faster than real time) has its audio
// thread wait for the call instead: the change is made at its block.
TEST(AudioHandoffThreads, ProgramChangeToASlotNotPreparedNeverWaitsForAnotherInstrumentInALiveHost)
{
    const LoadedTestSynths loaded({"keltestsynth"});
    struct Case {
        const char* what;
        VstInt32 processLevel;
        bool live;   // paced to the clock
    };
    const Case cases[] = {
        {"live host saying it renders in real time", kVstProcessLevelRealtime, true},
        {"live host saying 0", kVstProcessLevelUnknown, true},
        {"offline rendering", kVstProcessLevelOffline, false},
        {"host saying 0, rendering faster than real time", kVstProcessLevelUnknown, false},
    };
    const Watchdog watchdog(std::chrono::seconds(240), "program changes to slots not prepared while another "
                                                       "instrument's life call runs");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One instrument may wait ready: slots 1 to 3 are never prepared.
        SwitchKel k({"kel.pluginCacheSize: 2"});
        k.kel->lastStateChange -= 60'000'000;
        k.host.processLevel = c.processLevel;
        k.setSlot(0, SwitchKel::testOne, SwitchKel::testSynth, 1);
        k.setSlot(1, SwitchKel::chunky, SwitchKel::chunkSynth, 3);
        k.setSlot(2, SwitchKel::aliasPreset, SwitchKel::aliasSynth, 10);
        k.setSlot(3, SwitchKel::chunky, SwitchKel::chunkSynth, 3);
        const auto program = [&] { return k.effect->dispatcher(k.effect, effGetProgram, 0, 0, nullptr, 0); };
        {
            AudioHost audio(k, c.live);
            // Slot 1 plays first, loaded on the audio thread: the turn is free.
            audio.change(1);
            ASSERT_TRUE(SyncHome::eventually([&] { return audio.changesBack() == 1; }, bound));
            ASSERT_EQ(audio.playingAfterChange(), fourCharCode("KTs2"));
            // A host saying 0 is judged by its blocks: a span of them.
            const long judged = audio.blocks() + 100;
            ASSERT_TRUE(SyncHome::eventually([&] { return audio.blocks() > judged; }, bound));
            if (c.processLevel == kVstProcessLevelUnknown) {
                ASSERT_EQ(k.kel->pace.live(), c.live);
            }

            // Slot 0's instrument is made anew, from its library.
            k.kel->deliverAudioRequests();
            k.kel->unprepareSlot(-1);
            k.kel->cache->clear();
            PluginHome::holdTestSynthLifeCalls(1);
            k.kel->requests.post(AudioRequests::Kind::prepareBank);
            ASSERT_TRUE(
                SyncHome::eventually([] { return PluginHome::holdTestSynthLifeCalls(-1) == 1; }, bound))
                << "the request thread never made slot 0's instrument";
            audio.change(2);
            if (c.live) {
                EXPECT_TRUE(SyncHome::eventually([&] { return audio.changesBack() == 2; }, bound))
                    << "the audio thread waited for another instrument's life call";
                EXPECT_EQ(PluginHome::holdTestSynthLifeCalls(-1), 1);
                EXPECT_EQ(audio.playingAfterChange(), fourCharCode("KTs2"));
                EXPECT_EQ(program(), 1);
                EXPECT_EQ(k.programName(), "Chunky");
                audio.change(3);
                EXPECT_TRUE(SyncHome::eventually([&] { return audio.changesBack() == 3; }, bound));
                PluginHome::holdTestSynthLifeCalls(0);
                EXPECT_TRUE(SyncHome::eventually([&] { return program() == 3; }, bound))
                    << "the change was not made once the other call was over";
                EXPECT_FALSE(audio.played(fourCharCode("g7U0"))) << "a change replaced while it waited was made";
            } else {
                // Once the change is on its way, the call may end.
                ASSERT_TRUE(SyncHome::eventually([&] { return audio.changeSent(); }, bound));
                PluginHome::holdTestSynthLifeCalls(0);
                ASSERT_TRUE(SyncHome::eventually([&] { return audio.changesBack() == 2; }, bound));
                EXPECT_EQ(audio.playingAfterChange(), fourCharCode("g7U0")) << "the change was not made at its block";
                EXPECT_EQ(program(), 2);
            }
        }
        PluginHome::holdTestSynthLifeCalls(0);
        k.kel->deliverAudioRequests();
        ASSERT_NE(k.playing(), nullptr);
        EXPECT_EQ(k.kel->currentPresetCopy().itemId, c.live ? SwitchKel::chunky : SwitchKel::aliasPreset);
        EXPECT_EQ(k.programName(), c.live ? "Chunky" : "Alias Preset");
    }
}

// In a live host a program change to a slot not prepared waits while
// another thread holds the turn of life calls (here the request thread,
// inside slot 0's instrument's entry). Every choice made after it replaces
// it, whatever thread makes it, whether the waiting instrument becomes ready
// while that choice loads its own (the slot loader is held inside the
// chunk instrument's entry meanwhile) or before it (and the audio thread's
// next block comes only after the choice): the host's program and state on
// its GUI thread, a preset, a bank slot, the next and previous buttons in
// Kel's window, the preset controllers and a later program change. Kel ends
// on that choice: it plays, and the program number, the program name, the
// saved state and the announcements name it; the waiting one never plays.
TEST(AudioHandoffThreads, AnyLaterChoiceReplacesAChangeWaitingForItsInstrument)
{
    const LoadedTestSynths loaded({"keltestsynth", "keltestsynth-chunks"});
    // Those after nextController are made on the audio thread.
    enum class Choice {
        hostProgram,
        hostState,
        windowPreset,
        windowSlot,
        nextButton,
        previousButton,
        nextController,
        previousController,
        programChange
    };
    struct Case {
        const char* what;
        Choice choice;
        Poco::UInt32 chosen;
        VstIntPtr program;
        const char* name;
    };
    constexpr Poco::UInt32 stepA = SwitchKel::stepFirst, stepB = stepA + 1, stepC = stepA + 2, stepD = stepA + 3,
                           stepE = stepA + 4;
    const Case cases[] = {
        {"the host's program on its GUI thread", Choice::hostProgram, stepC, 2, "Step C"},
        {"the host's state on its GUI thread", Choice::hostState, stepD, 3, "Step D"},
        {"a preset chosen in Kel's window", Choice::windowPreset, stepE, 0, "Step E"},
        {"a bank slot chosen in Kel's window", Choice::windowSlot, stepD, 3, "Step D"},
        {"Kel's next button", Choice::nextButton, stepC, 2, "Step C"},
        {"Kel's previous button", Choice::previousButton, stepA, 0, "Step A"},
        {"the next-preset controller", Choice::nextController, stepC, 2, "Step C"},
        {"the previous-preset controller", Choice::previousController, stepA, 0, "Step A"},
        {"a later program change", Choice::programChange, stepC, 2, "Step C"},
    };
    const Watchdog watchdog(std::chrono::seconds(280), "choices made while a program change waits");
    for (const bool readyFirst : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (readyFirst ? ", the waiting instrument ready before it"
                                                           : ", the waiting instrument ready while it loads"));
            SwitchKel k({"kel.pluginCacheSize: 2", "kel.nextPresetMidiControl: 20",
                         "kel.previousPresetMidiControl: 21"});
            k.kel->lastStateChange -= 60'000'000;
            k.host.processLevel = kVstProcessLevelRealtime;
            k.kel->events.searchTextChanged.notify(&k, std::string("Step"));
            k.setSlot(0, stepB, SwitchKel::testSynth, 21);
            k.setSlot(1, SwitchKel::chunky, SwitchKel::chunkSynth, 3);
            k.setSlot(2, stepC, SwitchKel::testSynth, 22);
            k.setSlot(3, stepD, SwitchKel::testSynth, 23);
            const auto program = [&] { return k.effect->dispatcher(k.effect, effGetProgram, 0, 0, nullptr, 0); };
            // The host's state with slot 3 playing, then slot 0 plays.
            ASSERT_EQ(k.effect->dispatcher(k.effect, effSetProgram, 0, 3, nullptr, 0), 1);
            void* data = nullptr;
            const VstIntPtr size = k.effect->dispatcher(k.effect, effGetChunk, 0, 0, &data, 0);
            ASSERT_GT(size, 0);
            std::vector<char> state(static_cast<const char*>(data), static_cast<const char*>(data) + size);
            ASSERT_EQ(k.effect->dispatcher(k.effect, effSetProgram, 0, 0, nullptr, 0), 1);
            ASSERT_EQ(k.kel->currentPresetCopy().itemId, stepB);
            BlockThread audioThread;
            std::vector<VstInt32> played;
            const auto audio = [&](const std::vector<std::vector<int>>& messages) {
                audioThread.run([&] {
                    if (!messages.empty())
                        k.midiAt(messages);
                    k.render(256);
                    played.push_back(k.playing() ? k.playing()->uniqueID : 0);
                });
            };
            audio({});
            Announcements seen(k.kel->events);

            // Nothing ready and nothing cached: every instrument is made
            // anew, and slot 0's holds the turn inside its entry.
            k.kel->deliverAudioRequests();
            k.kel->unprepareSlot(-1);
            k.kel->cache->clear();
            PluginHome::holdTestSynthLifeCalls(1);
            PluginHome::holdTestSynthLifeCalls(1, "keltestsynth-chunks");
            k.kel->requests.post(AudioRequests::Kind::prepareBank);
            ASSERT_TRUE(SyncHome::eventually([] { return PluginHome::holdTestSynthLifeCalls(-1) == 1; }, bound))
                << "the request thread never made slot 0's instrument";
            audio({{0, 0xC0, 1, 0}});
            ASSERT_EQ(program(), 0) << "the change did not wait";
            // The slot loader makes slot 1's instrument once the turn is free.
            PluginHome::holdTestSynthLifeCalls(0);
            ASSERT_TRUE(SyncHome::eventually(
                [] { return PluginHome::holdTestSynthLifeCalls(-1, "keltestsynth-chunks") == 1; }, bound))
                << "the slot loader never made slot 1's instrument";
            if (readyFirst) {
                PluginHome::holdTestSynthLifeCalls(0, "keltestsynth-chunks");
                ASSERT_TRUE(SyncHome::eventually([&] { return k.kel->slotPrepared(1); }, bound));
            }

            std::future<void> chosen;
            const auto onGuiThread = [&](std::function<void()> choice) {
                chosen = std::async(std::launch::async, std::move(choice));
            };
            switch (c.choice) {
            case Choice::hostProgram:
                onGuiThread([&] { k.effect->dispatcher(k.effect, effSetProgram, 0, 2, nullptr, 0); });
                break;
            case Choice::hostState:
                onGuiThread([&] {
                    k.effect->dispatcher(k.effect, effSetChunk, 0, static_cast<VstIntPtr>(state.size()),
                                         state.data(), 0);
                });
                break;
            case Choice::windowPreset:
                onGuiThread([&] { k.select(stepE); });
                break;
            case Choice::windowSlot:
                onGuiThread([&] { k.kel->events.bankSlotSelectRequested.notify(&k, 3u); });
                break;
            case Choice::nextButton:
                onGuiThread([&] { k.kel->events.nextPresetRequested.notify(&k, 0); });
                break;
            case Choice::previousButton:
                onGuiThread([&] { k.kel->events.previousPresetRequested.notify(&k, 0); });
                break;
            case Choice::nextController:
                audio({{0, 0xB0, 20, 127}});
                break;
            case Choice::previousController:
                audio({{0, 0xB0, 21, 127}});
                break;
            case Choice::programChange:
                audio({{0, 0xC0, 2, 0}});
                break;
            }
            PluginHome::holdTestSynthLifeCalls(0, "keltestsynth-chunks");
            if (c.choice < Choice::nextController) {
                ASSERT_EQ(chosen.wait_for(bound), std::future_status::ready) << "the choice never came back";
            }
            // What the request thread owes for the controllers is done.
            k.kel->deliverAudioRequests();
            ASSERT_TRUE(SyncHome::eventually([&] { return k.kel->slotPrepared(1); }, bound))
                << "slot 1's instrument was never made, or it played";
            // The later program change's own instrument, made by the slot
            // loader after slot 1's.
            ASSERT_TRUE(SyncHome::eventually(
                [&] { return c.choice != Choice::programChange || k.kel->slotPrepared(2) || program() == 2; },
                bound));
            for (int block = 0; block < 3; ++block)
                audio({});
            k.kel->deliverAudioRequests();
            k.kel->deliverAudioRequests();

            EXPECT_EQ(std::count(played.begin(), played.end(), fourCharCode("KTs2")), 0)
                << "the change that waited played after the later choice";
            expectEndsOn(k, seen, c.chosen, c.program, c.name);
        }
    }
}

// A switch in Kel's window waits for its instrument too: here it is held
// inside the chunk instrument's entry. A program change to a prepared slot
// made meanwhile plays at once, and the switch, ready later, does not undo
// it: Kel ends on the program change, and names and announces only it.
TEST(AudioHandoffThreads, ASwitchThatLoadsNeverUndoesAProgramChangeMadeMeanwhile)
{
    const LoadedTestSynths loaded({"keltestsynth-chunks"});
    const Watchdog watchdog(std::chrono::seconds(60), "a program change while a switch loads");
    // Two instruments may wait ready: slots 0 and 2.
    SwitchKel k({"kel.pluginCacheSize: 3"});
    k.kel->lastStateChange -= 60'000'000;
    k.host.processLevel = kVstProcessLevelRealtime;
    constexpr Poco::UInt32 stepB = SwitchKel::stepFirst + 1, stepC = SwitchKel::stepFirst + 2;
    k.setSlot(0, stepB, SwitchKel::testSynth, 21);
    k.setSlot(2, stepC, SwitchKel::testSynth, 22);
    ASSERT_EQ(k.effect->dispatcher(k.effect, effSetProgram, 0, 0, nullptr, 0), 1);
    BlockThread audioThread;
    const auto audio = [&](std::initializer_list<std::initializer_list<int>> messages) {
        audioThread.run([&] {
            k.midi(messages);
            k.render(256);
        });
    };
    audio({});
    k.kel->deliverAudioRequests();
    k.kel->prepareBankSlots();
    ASSERT_TRUE(k.kel->slotPrepared(2));
    Announcements seen(k.kel->events);

    PluginHome::holdTestSynthLifeCalls(1, "keltestsynth-chunks");
    std::future<void> chosen = std::async(std::launch::async, [&] { k.select(SwitchKel::chunky); });
    ASSERT_TRUE(SyncHome::eventually(
        [] { return PluginHome::holdTestSynthLifeCalls(-1, "keltestsynth-chunks") == 1; }, bound))
        << "the switch never loaded its instrument";
    audio({{0xC0, 2, 0}});
    EXPECT_EQ(k.effect->dispatcher(k.effect, effGetProgram, 0, 0, nullptr, 0), 2) << "the change did not play at once";
    PluginHome::holdTestSynthLifeCalls(0, "keltestsynth-chunks");
    ASSERT_EQ(chosen.wait_for(bound), std::future_status::ready) << "the switch never came back";
    audio({});
    k.kel->deliverAudioRequests();
    k.kel->deliverAudioRequests();

    expectEndsOn(k, seen, stepC, 2, "Step C");
}

// Switches on the audio thread (program changes to slots prepared and not),
// on the request thread (the next-preset controller) and on the editor's
// thread, all at once, while the audio thread sends a note in every block:
// each note reaches exactly one instrument, and that one was restored with
// one of the presets before it played (none of them has the instrument's
// own starting values). A note booked for an instrument that another thread
// replaces before the block is rendered follows it into the ring-out list;
// the list has room, as the presets' releases are short.
TEST(AudioHandoffThreads, EveryNoteReachesARestoredInstrumentWhileEveryThreadSwitches)
{
    constexpr int rounds = 600;
    // Two instruments may wait ready: the other slots load on the audio thread.
    SwitchKel k({"kel.pluginCacheSize: 3", "kel.maxPresetTransition: 8"});
    struct Values {
        float release;
        float level;
    };
    const Values values[] = {{0.002f, 0.9f}, {0.004f, 0.7f}, {0.006f, 0.5f}, {0.008f, 0.3f}};
    for (unsigned i = 0; i < 4; ++i) {
        const Poco::UInt32 id = 60 + i;
        const std::string name = "Switch " + std::to_string(i);
        SwitchHome::insertPreset(k.home.db(), {id, name.c_str(), SwitchKel::testSynth,
                                               SwitchHome::parameterImage("KTs1", {values[i].release, values[i].level}),
                                               id, 0, ""});
        k.setSlot(i, id, SwitchKel::testSynth, id);
    }
    k.kel->lastStateChange -= 60'000'000;
    // The results the next-preset controller steps through.
    k.kel->events.searchTextChanged.notify(&k, std::string("Switch"));
    k.select(60);
    ASSERT_NE(k.playing(), nullptr);
    auto journal = std::make_unique<KelTestSynthCommands::NoteJournal>();
    HostedInstrument::journal(k.playing(), journal.get());
    k.kel->prepareBankSlots();

    std::atomic<bool> audioDone{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        for (int round = 0; round < rounds; ++round) {
            std::vector<std::vector<int>> block;
            if (round % 3 == 0)
                block.push_back({0, 0xC0, round / 3 % 4, 0});
            if (round % 5 == 0)
                block.push_back({0, 0xB0, 0, 127});   // the next-preset controller
            // Each note by its number and velocity.
            block.push_back({4, 0x90, 20 + round % 100, 1 + round / 100});
            block.push_back({40, 0x80, 20 + round % 100, 0});
            k.midiAt(block);
            k.render(64);
            ++blocks;
        }
        audioDone = true;
    });
    for (int round = 0; !audioDone; ++round) {
        k.select(60 + static_cast<Poco::UInt32>(round % 4));
        const long reached = blocks;
        while (!audioDone && blocks < reached + 2)
            std::this_thread::yield();
    }
    audio.join();
    k.kel->deliverAudioRequests();
    HostedInstrument::journal(k.playing(), nullptr);

    std::vector<int> received(rounds, 0);
    int unrestored = 0;
    std::string firstUnrestored;
    const int count = journal->count.load();
    ASSERT_LE(count, KelTestSynthCommands::NoteJournal::room);
    for (int i = 0; i < count; ++i) {
        const KelTestSynthCommands::NoteJournal::Note& note = journal->notes[i];
        const int round = (note.velocity - 1) * 100 + note.note - 20;
        ASSERT_GE(round, 0);
        ASSERT_LT(round, rounds);
        ++received[static_cast<std::size_t>(round)];
        const bool restored = std::any_of(std::begin(values), std::end(values), [&](const Values& v) {
            return v.release == note.release && v.level == note.level;
        });
        if (!restored && unrestored++ == 0)
            firstUnrestored = "the note of block " + std::to_string(round) + " reached instance " +
                              std::to_string(note.instance) + " with release " + std::to_string(note.release) +
                              " and level " + std::to_string(note.level);
    }
    EXPECT_EQ(unrestored, 0) << firstUnrestored;
    int lost = 0, doubled = 0;
    std::string firstLost;
    for (int round = 0; round < rounds; ++round) {
        if (received[static_cast<std::size_t>(round)] == 0 && lost++ == 0)
            firstLost = "the note of block " + std::to_string(round) + " reached no instrument";
        if (received[static_cast<std::size_t>(round)] > 1)
            ++doubled;
    }
    EXPECT_EQ(lost, 0) << firstLost;
    EXPECT_EQ(doubled, 0);
    ASSERT_NE(k.playing(), nullptr);
    EXPECT_EQ(k.kel->context->currentPresetId.load(), k.kel->currentPresetCopy().itemId);
}
