// Kel rendered faster than real time, as a host exports or kel-play renders
// offline: a bank of Kars and Nekobi slots is restored and, at once, a program
// change arrives every 0.1 s with a note right behind it, while the request
// thread still prepares the restored bank's instruments. Every note must
// sound on the instrument of the slot chosen before it, and no tenth of a
// second may be silent. The renders go as fast as the machine allows; what
// the request thread does meanwhile decides where it stands at each change.
// And real-time renders: program changes to slots that cannot load, and
// bursts of changes after which the host must read the preset that plays.
#include "AudioThreadCounts.h"
#include "core/KelDB.h"
#include "core/KelEventHub.h"
#include "plugin/PresetBrowserVsti.h"
#include "support/DbHome.h"
#include "support/SwitchKel.h"
#include "support/SyncHome.h"
#include "support/TempHome.h"
#include "sync/KelPresetStorageBase.h"

#include <Poco/Delegate.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int sampleRate = 44100;
constexpr long changeEvery = sampleRate / 10;
constexpr long noteLength = changeEvery * 8 / 10;
constexpr unsigned slotCount = 8;
// A tenth of a second whose loudest sample stays below this is silent.
constexpr float silence = 1.0e-3f;

const Poco::Int32 karsId = fourCharCode("DKrs");
const Poco::Int32 nekobiId = fourCharCode("DNek");

struct Figures {
    int renders = 0;
    int notes = 0;
    int wrongInstrumentNotes = 0;
    int silentWindows = 0;
    int notReady = 0;   // program changes whose slot had no instrument ready
    std::string firstProblem;

    void problem(const std::string& what)
    {
        if (firstProblem.empty())
            firstProblem = what;
    }
};

// The bank form of Kel's state with Kars in the even slots and Nekobi in the
// odd ones, or the other way round: restoring one after the other changes
// every slot, so that none keeps an instrument ready.
std::string bankState(SwitchKel& k, bool karsEven)
{
    for (unsigned slot = 0; slot < slotCount; ++slot) {
        const bool kars = (slot % 2 == 0) == karsEven;
        k.setSlot(slot, kars ? SwitchKel::karsPreset : SwitchKel::nekobiPreset, kars ? SwitchKel::kars : SwitchKel::nekobi,
                  kars ? 4 : 5);
    }
    void* data = nullptr;
    const VstIntPtr size = k.effect->dispatcher(k.effect, effGetChunk, 0, 0, &data, 0);
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

Poco::Int32 instrumentOf(unsigned slot, bool karsEven)
{
    return (slot % 2 == 0) == karsEven ? karsId : nekobiId;
}

void restore(SwitchKel& k, const std::string& bank)
{
    std::string copy = bank;
    ASSERT_EQ(k.effect->dispatcher(k.effect, effSetChunk, 0, static_cast<VstIntPtr>(copy.size()), &copy[0], 0), 1);
}

// One render right after a bank restore: changes program changes, each
// followed at its frame by a note, in blocks of blockSize frames.
void renderAfterRestore(SwitchKel& k, const std::string& bank, bool karsEven, VstInt32 processLevel, int blockSize,
                        int changes, Figures& figures)
{
    k.host.processLevel = processLevel;
    restore(k, bank);
    k.kel->takeUnpreparedChanges();
    const std::string render = "render " + std::to_string(figures.renders) + " (process level " +
                               std::to_string(processLevel) + ", " + std::to_string(blockSize) + " frames)";
    ++figures.renders;

    const long frames = changes * changeEvery;
    std::vector<float> left(static_cast<std::size_t>(frames), 0.0f);
    Poco::Int32 expected = 0;
    for (long start = 0; start < frames; start += blockSize) {
        const int length = static_cast<int>(std::min<long>(blockSize, frames - start));
        std::vector<std::vector<int>> block;
        bool changed = false;
        for (long change = (start + changeEvery - 1) / changeEvery * changeEvery; change < start + length;
             change += changeEvery) {
            const long index = change / changeEvery;
            // Kars and Nekobi take turns.
            const unsigned slot = static_cast<unsigned>(index * 3 + 1) % slotCount;
            const int at = static_cast<int>(change - start);
            block.push_back({at, 0xC0, static_cast<int>(slot), 0});
            block.push_back({at, 0x90, 60, 100});
            expected = instrumentOf(slot, karsEven);
            changed = true;
        }
        for (long off = noteLength; off < frames; off += changeEvery)
            if (off >= start && off < start + length)
                block.push_back({static_cast<int>(off - start), 0x80, 60, 0});
        std::sort(block.begin(), block.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
        if (!block.empty())
            k.midiAt(block);
        const AEffect* playing = k.playing();
        const Poco::Int32 heard = playing ? playing->uniqueID : 0;
        if (changed) {
            ++figures.notes;
            if (heard != expected) {
                ++figures.wrongInstrumentNotes;
                figures.problem(render + ": the note at frame " + std::to_string(start) + " went to " +
                                (heard ? Kel::fxIdText(heard) : std::string("no instrument")) + " instead of " +
                                Kel::fxIdText(expected));
            }
        }
        const std::vector<float> out = k.render(length);
        std::copy(out.begin(), out.end(), left.begin() + start);
    }
    for (long window = 0; window < changes; ++window) {
        const auto from = left.begin() + window * changeEvery;
        float loudest = 0;
        for (auto sample = from; sample != from + changeEvery; ++sample)
            loudest = std::max(loudest, std::fabs(*sample));
        if (loudest < silence) {
            ++figures.silentWindows;
            figures.problem(render + ": silent from " + std::to_string(window * 0.1) + " s");
        }
    }
    figures.notReady += k.kel->takeUnpreparedChanges();
}

// renders renders of changes program changes each, taking turns between
// the offline and the unknown process level and between two block sizes,
// each right after the restore of the bank the last one did not use.
Figures renderMany(int renders, int changes)
{
    SwitchKel k;
    k.select(SwitchKel::karsPreset);
    const std::string banks[2] = {bankState(k, true), bankState(k, false)};
    const int blockSizes[2] = {256, 512};
    k.effect->dispatcher(k.effect, effMainsChanged, 0, 0, nullptr, 0);
    k.effect->dispatcher(k.effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    k.effect->dispatcher(k.effect, effSetBlockSize, 0, 512, nullptr, 0);
    k.effect->dispatcher(k.effect, effMainsChanged, 0, 1, nullptr, 0);
    Figures figures;
    for (int render = 0; render < renders; ++render) {
        const int bank = render % 2;
        renderAfterRestore(k, banks[bank], bank == 0,
                           render % 4 < 2 ? kVstProcessLevelOffline : kVstProcessLevelUnknown,
                           blockSizes[render / 2 % 2], changes, figures);
    }
    std::cout << figures.renders << " renders, " << figures.notes << " notes: " << figures.wrongInstrumentNotes
              << " on the wrong instrument, " << figures.silentWindows << " silent windows; " << figures.notReady
              << " changes found their slot not ready" << std::endl;

    // For the record, not checked: how long after a restore the first slot
    // and all of them are ready, with no program change in between.
    k.kel->deliverAudioRequests();
    using Clock = std::chrono::steady_clock;
    const Clock::time_point restored = Clock::now();
    restore(k, banks[renders % 2]);
    const auto readyBy = [&](unsigned slots) {
        const bool ready = SyncHome::eventually(
            [&] {
                for (unsigned slot = 0; slot < slots; ++slot)
                    if (!k.kel->slotPrepared(slot))
                        return false;
                return true;
            },
            std::chrono::seconds(60));
        return ready ? std::chrono::duration<double, std::milli>(Clock::now() - restored).count() : -1.0;
    };
    const double first = readyBy(1);
    const double all = readyBy(slotCount);
    std::cout << "after a bank restore: slot 0 ready in " << first << " ms, all " << slotCount << " in " << all
              << " ms" << std::endl;
    return figures;
}

// The help lines that tell of a bank slot.
struct SlotHelpLines {
    explicit SlotHelpLines(PresetBrowserEvents& events) : events(events)
    {
        events.helpTextChanged += Poco::delegate(this, &SlotHelpLines::onHelp);
    }
    ~SlotHelpLines() { events.helpTextChanged -= Poco::delegate(this, &SlotHelpLines::onHelp); }
    void onHelp(const void*, const char* const& text)
    {
        if (text && std::string(text).rfind("* Bank slot", 0) == 0)
            lines.push_back(text);
    }

    PresetBrowserEvents& events;
    std::vector<std::string> lines;
};

void expectEveryNoteOnItsInstrument(const Figures& figures)
{
    EXPECT_EQ(figures.wrongInstrumentNotes, 0) << figures.firstProblem;
    EXPECT_EQ(figures.silentWindows, 0) << figures.firstProblem;
}

} // namespace

TEST(ProgramChangeRender, EveryNoteSoundsOnItsSlotRightAfterABankRestore)
{
    expectEveryNoteOnItsInstrument(renderMany(50, 20));
}

// The same, shorter, for the thread checker.
TEST(ProgramChangeRenderThreads, EveryNoteSoundsOnItsSlotWhileTheBankIsPrepared)
{
    expectEveryNoteOnItsInstrument(renderMany(8, 10));
}

// A bank slot whose preset cannot load, its file unreadable or missing: the
// request thread, which tried it first, remembers that it fails. A program
// change to it on a real-time audio thread keeps the preset playing without
// a database call, file I/O or allocation there; the user is told once per
// slot, off the audio thread; the next good change plays at once.
TEST(ProgramChangeRender, ASlotThatCannotLoadCostsTheAudioThreadNothing)
{
    constexpr Poco::UInt32 unreadable = 50;
    SwitchKel k;
    {
        DbHome& db = k.home.db();
        DbHome::Batch batch(db);
        SwitchHome::insertPreset(db, {unreadable, "Unreadable", SwitchKel::testSynth, "not a preset image", 50, 0, ""});
        batch.commit();
    }
    k.setSlot(0, SwitchKel::testOne, SwitchKel::testSynth, 1);
    k.setSlot(1, unreadable, SwitchKel::testSynth, 50);
    k.setSlot(2, SwitchKel::missingFile, SwitchKel::testSynth, 30);
    k.setSlot(3, SwitchKel::testTwo, SwitchKel::testSynth, 2);
    k.setSlot(4, unreadable, SwitchKel::testSynth, 50);
    SlotHelpLines help(k.kel->events);
    k.host.processLevel = kVstProcessLevelRealtime;
    k.kel->requests.post(AudioRequests::Kind::prepareBank);
    k.kel->deliverAudioRequests();
    ASSERT_TRUE(k.kel->slotPrepared(0) && k.kel->slotPrepared(3));
    EXPECT_TRUE(k.kel->slotFails(1) && k.kel->slotFails(2) && k.kel->slotFails(4));
    k.midi({{0xC0, 0, 0}, {0x90, 60, 100}});
    k.render(256);
    k.kel->deliverAudioRequests();
    AEffect* playing = k.playing();
    ASSERT_NE(playing, nullptr);
    ASSERT_EQ(playing->getParameter(playing, 0), 0.1f);

    // Each change with the block after it, built beforehand: only Kel's
    // calls are counted.
    std::vector<float> left(256), right(256);
    float* outputs[2] = {left.data(), right.data()};
    AudioThreadCounts counts;
    for (const int slot : {1, 1, 2, 1}) {
        VstMidiEvent change{};
        change.type = kVstMidiType;
        change.byteSize = sizeof change;
        change.midiData[0] = static_cast<char>(0xC0);
        change.midiData[1] = static_cast<char>(slot);
        std::vector<VstIntPtr> block(3);
        VstEvents* list = reinterpret_cast<VstEvents*>(block.data());
        list->numEvents = 1;
        list->events[0] = reinterpret_cast<VstEvent*>(&change);
        const AudioThreadCounts::Scope audio(counts);
        k.effect->dispatcher(k.effect, effProcessEvents, 0, 0, list, 0);
        k.effect->processReplacing(k.effect, nullptr, outputs, 256);
    }
    EXPECT_EQ(counts.text(), "0 allocations, 0 database calls, 0 file calls");
    EXPECT_EQ(k.playing(), playing) << "a slot that cannot load replaced the preset playing";
    EXPECT_EQ(k.kel->takeUnpreparedChanges(), 0);

    k.kel->deliverAudioRequests();
    EXPECT_EQ(help.lines, (std::vector<std::string>{"* Bank slot 1 cannot be loaded: its preset file cannot be read",
                                                    "* Bank slot 2 cannot be loaded: its preset file is missing"}));
    EXPECT_TRUE(k.boxes().empty());

    k.midi({{0xC0, 3, 0}});
    AEffect* next = k.playing();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->getParameter(next, 0), 0.3f);
    EXPECT_EQ(next->getParameter(next, 1), 0.5f);
    k.kel->deliverAudioRequests();
    EXPECT_EQ(k.kel->currentPresetCopy().itemId, SwitchKel::testTwo);

    // A failure lasts until what it depends on changes; then the request
    // thread tries the slot again and a change to it plays it.
    const std::string image = k.presetImage(SwitchKel::testOne);
    struct Case {
        const char* what;
        unsigned slot;
        Poco::UInt32 plays;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"the preset synced again", 2, SwitchKel::missingFile,
         [&] {
             TempHome::writeFile(KelPresetStorageBase::presetPath(SwitchKel::missingFile), image);
             Kel::PresetData synced;
             synced.itemId = SwitchKel::missingFile;
             ASSERT_TRUE(KelDB::instance()->getPreset(synced));
             KelEventHub::presetDataUpdated.notify(&k, synced);
         }},
        {"the database changed by another connection", 1, unreadable,
         [&] {
             TempHome::writeFile(KelPresetStorageBase::presetPath(unreadable), image);
             k.home.db().exec("UPDATE ITEMS SET TIMESTAMP_DATA = TIMESTAMP_DATA + 1 WHERE ITEM_ID = 50");
         }},
        {"the slot given another preset", 4, SwitchKel::testOne,
         [&] {
             k.kel->events.bankSlotAssignRequested.notify(&k, PresetBrowserEvents::SlotAssignment(4, SwitchKel::testOne));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        // The first change may still find the slot failing.
        k.midi({{0xC0, static_cast<int>(c.slot), 0}});
        k.kel->deliverAudioRequests();
        k.midi({{0xC0, static_cast<int>(c.slot), 0}});
        k.kel->deliverAudioRequests();
        EXPECT_FALSE(k.kel->slotFails(c.slot));
        EXPECT_EQ(k.kel->currentPresetCopy().itemId, c.plays);
    }
    EXPECT_EQ(help.lines.size(), 2u) << "a slot that failed was told of again";
}

// Bursts of program changes on a real-time audio thread, two blocks apart,
// through slots with nothing ready (the cache keeps 15 instruments ready, for
// slots 0 to 14 of the 64 filled), while another thread idles Kel 60 times a
// second as a host does with Kel's window open: instruments swapped out go
// silent into the cache and come out again for a later change. Once a burst has settled,
// the host reads the last change's preset: its program name and the current
// preset of the state it saves, beside that preset's own sound.
TEST(ProgramChangeRenderThreads, AfterEachBurstOfChangesTheHostReadsThePresetThatPlays)
{
    // A live host's small buffers.
    constexpr int blockSize = 128;
    constexpr int bursts = 12;
    const std::vector<unsigned> burst = {0, 1, 2, 38, 39, 16};
    SwitchKel k;
    k.addRealInstrumentPresets();
    for (unsigned slot = 0; slot < 64; ++slot) {
        const bool kars = slot % 2 == 0;
        k.setSlot(slot, kars ? SwitchKel::karsPreset : SwitchKel::nekobiPreset, kars ? SwitchKel::kars : SwitchKel::nekobi,
                  kars ? 4 : 5);
    }
    k.setSlot(38, SwitchKel::nekobiPreset, SwitchKel::nekobi, 5);
    k.setSlot(39, SwitchKel::karsPreset, SwitchKel::kars, 4);
    k.setSlot(16, SwitchKel::nekobiSaw, SwitchKel::nekobi, 41);
    Kel::PresetData last;
    last.itemId = SwitchKel::nekobiSaw;
    ASSERT_TRUE(KelDB::instance()->getPreset(last));
    k.host.processLevel = kVstProcessLevelRealtime;
    k.effect->dispatcher(k.effect, effMainsChanged, 0, 0, nullptr, 0);
    k.effect->dispatcher(k.effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    k.effect->dispatcher(k.effect, effSetBlockSize, 0, blockSize, nullptr, 0);
    k.effect->dispatcher(k.effect, effMainsChanged, 0, 1, nullptr, 0);
    k.kel->requests.post(AudioRequests::Kind::prepareBank);
    k.kel->deliverAudioRequests();

    // The host's GUI thread idles; the test reads what the host reads in
    // its turn.
    struct Idler {
        std::mutex gui;
        std::atomic<bool> stop{false};
        std::thread thread;
        explicit Idler(AEffect* kel)
            : thread([this, kel] {
                  while (!stop.load()) {
                      {
                          std::lock_guard<std::mutex> turn(gui);
                          kel->dispatcher(kel, effEditIdle, 0, 0, nullptr, 0);
                      }
                      std::this_thread::sleep_for(std::chrono::milliseconds(16));
                  }
              })
        {
        }
        ~Idler()
        {
            stop = true;
            thread.join();
        }
    } idler(k.effect);
    using Clock = std::chrono::steady_clock;
    const auto blockTime = std::chrono::microseconds(1000000LL * blockSize / sampleRate);
    Clock::time_point due = Clock::now();
    const auto play = [&](const std::vector<std::vector<int>>& events) {
        if (!events.empty())
            k.midiAt(events);
        k.render(blockSize);
        due += blockTime;
        std::this_thread::sleep_until(due);
    };
    int wrong = 0;
    std::string firstWrong;
    for (int round = 0; round < bursts; ++round) {
        for (std::size_t change = 0; change < burst.size(); ++change) {
            std::vector<std::vector<int>> events = {{0, 0xC0, static_cast<int>(burst[change]), 0}};
            if (change == 0)
                events.push_back({0, 0x90, 60, 100});
            if (change == 1)
                events.push_back({0, 0x80, 60, 0});
            play(events);
            play({});
        }
        // A second of quiet, then whatever the request thread still has to do.
        for (int block = 0; block < sampleRate / blockSize; ++block)
            play({});
        k.kel->deliverAudioRequests();
        std::string name;
        Poco::UInt32 saved = 0;
        {
            std::lock_guard<std::mutex> turn(idler.gui);
            name = k.programName();
            saved = k.savedPresetId();
        }
        AEffect* playing = k.playing();
        ASSERT_NE(playing, nullptr);
        const bool saw = playing->uniqueID == nekobiId && std::fabs(playing->getParameter(playing, 2) - 0.6f) < 0.01f;
        ASSERT_TRUE(saw) << "burst " << round << ": slot 16's sound does not play";
        ASSERT_EQ(k.effect->dispatcher(k.effect, effGetProgram, 0, 0, nullptr, 0), 16);
        if (name != last.name || saved != last.itemId) {
            ++wrong;
            if (firstWrong.empty())
                firstWrong = "burst " + std::to_string(round) + ": the program name is \"" + name +
                             "\" and the saved state names preset " + std::to_string(saved);
        }
        due = Clock::now();
    }
    std::cout << bursts << " bursts: " << wrong << " ended naming another preset than the one that plays" << std::endl;
    EXPECT_EQ(wrong, 0) << firstWrong;
}
