// The instance's state chunk through its dispatcher: golden chunks of every
// version restored and saved again as version 3, the search and the bank they
// carry, the hosted instrument's state behind them, the program-change gate
// after a restore, preset id changes in the bank, and chunks cut short or
// damaged, which must change nothing and crash nothing.
#include "support/KelInstanceTest.h"

#include "core/KelDB.h"
#include "core/KelEventHub.h"
#include "plugin/FxpInterface.h"
#include "plugin/PresetBrowserVsti.h"
#include "support/DbEvents.h"
#include "support/FakeInstrument.h"
#include "support/StateChunkBytes.h"
#include "support/SwitchKel.h"

#include <Poco/Delegate.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// The sign of a tag word tells its list: 12 is a required tag, while -20005 and -33 stand for the
// excluded tags 20005 and 33.
const ChunkSearch textSearch{0, {12, -20005, -33}, "pads"};
// Required tags are saved before excluded ones.
const ChunkSearch offsetSearch{40, {7, -20005}, ""};

// Builds the program form: head, current slot, search. With 32 values that is 8 + 140 + 120 = 268
// bytes; the version 0, 1 and 2 chunks are built with 8 values and are shorter.
std::string program(Poco::Int32 version, std::size_t values, const ChunkSearch& search = textSearch)
{
    return StateChunkBytes().head(version).slot(exampleSlot(42, values), values).search(search).bytes;
}

// Builds the bank form, which is the program form followed by 128 slots in order from slot 0. The
// two value counts are separate because the version-0 bank is built with 8 values in its head slot
// and none in the others.
std::string bank(Poco::Int32 version, std::size_t headValues, std::size_t slotValues,
                 const ChunkSearch& search = textSearch)
{
    StateChunkBytes bytes;
    bytes.head(version).slot(exampleSlot(42, headValues), headValues).search(search);
    for (int slot = 0; slot < 128; ++slot)
        bytes.slot(exampleBankSlot(slot, slotValues), slotValues);
    return bytes.bytes;
}

// The version-3 form of what an older chunk held: its values, the rest 0,
// and the instance's level, which it did not hold.
std::string bankAsVersion3(std::size_t headValues, std::size_t slotValues)
{
    StateChunkBytes bytes;
    // The count given to exampleSlot is how many values the slot holds, the one given to slot is
    // how many are written. With headValues 8 the last 24 of the 32 are zeros.
    bytes.head(3).slot(exampleSlot(42, headValues), 32).search(withLevel(textSearch));
    for (int slot = 0; slot < 128; ++slot)
        bytes.slot(exampleBankSlot(slot, slotValues), 32);
    return bytes.bytes;
}

// An FXP image of a chunk instrument, as a loader saves one.
std::string chunkImage(VstInt32 fxId, VstInt32 fxVersion, const std::string& payload)
{
    FxpInterface image;
    image.header.chunkMagic = FxpInterface::chunkMagicCcnK;
    image.header.fxMagic = FxpInterface::programChunkMagic;
    image.header.version = 1;
    image.header.fxID = fxId;
    image.header.fxVersion = fxVersion;
    image.header.count = 1;
    // The header's size field counts the payload plus a fixed overhead, while image.size below is
    // the payload alone. Mixing up the two would make the expected image differ from the saved
    // one.
    image.header.byteSize = static_cast<Poco::Int32>(payload.size()) + FxpInterface::byteSizeOverhead;
    image.data = reinterpret_cast<unsigned char*>(const_cast<char*>(payload.data()));
    image.size = static_cast<Poco::Int32>(payload.size());
    std::string bytes(static_cast<std::size_t>(image.serializedSize()), '\0');
    image.serialize(&bytes[0]);
    // image.data only borrowed the payload's bytes, which belong to the string, so the pointer is
    // dropped before image is destroyed.
    image.data = nullptr;
    return bytes;
}

class ChunkTest : public KelInstanceTest {
protected:
    // Saves through the dispatcher as a host does, with index 1 for the program form and 0 for the
    // bank form. The bytes behind data belong to the plug-in, so they are copied into a string at
    // once and a later save cannot change a result already taken.
    std::string get(bool isPreset)
    {
        void* data = nullptr;
        const VstIntPtr size = dispatch(effGetChunk, isPreset ? 1 : 0, 0, &data);
        return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
    }
    // The host's bytes in a buffer of exactly their length.
    VstIntPtr set(const std::string& bytes, bool isPreset)
    {
        // An empty chunk still gets one byte, so a real pointer goes along with length 0. The copy
        // is freed when set returns, so a plug-in that kept the pointer instead of the bytes would
        // show up under the address sanitizer.
        std::unique_ptr<char[]> copy(new char[bytes.empty() ? 1 : bytes.size()]);
        std::memcpy(copy.get(), bytes.data(), bytes.size());
        return dispatch(effSetChunk, isPreset ? 1 : 0, static_cast<VstIntPtr>(bytes.size()), copy.get());
    }
    // A fake chunk instrument made current; the fixture keeps it alive.
    FakeInstrument& playFake(VstInt32 fxId, const std::string& state)
    {
        // Held by pointer because the loader below keeps the address of the fake's effect: growing
        // the vector moves the pointers but leaves the fakes where they are.
        fakes.push_back(std::make_unique<FakeInstrument>(0, 2, true));
        FakeInstrument& fake = *fakes.back();
        fake.effect.uniqueID = fxId;
        fake.chunk = state;
        auto loader = std::make_unique<PluginLoader>();
        loader->effect = &fake.effect;
        kel->replaceCurrent(loader.release());
        return fake;
    }
    // Reads the two stored buffers directly, so taking the snapshot runs none of the save code.
    // The sizes come from sizeof, which needs both members to stay arrays; for a pointer it would
    // cover just the first few bytes.
    std::string state() const
    {
        return std::string(reinterpret_cast<const char*>(kel->programChunk), sizeof kel->programChunk) +
               std::string(reinterpret_cast<const char*>(kel->bankChunk), sizeof kel->bankChunk);
    }

    std::vector<std::unique_ptr<FakeInstrument>> fakes;
};

struct GoldenCase {
    const char* name;
    bool isPreset;
    std::string in;
    std::string programOut;   // getChunk's program form afterwards ("" : not checked)
    std::string bankOut;      // getChunk's bank form afterwards ("" : not checked)
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GoldenCase. Without it a failing case would be printed as a dump of the struct's raw bytes.
void PrintTo(const GoldenCase& golden, std::ostream* out)
{
    *out << golden.name;
}

class GoldenChunkTest : public ChunkTest, public testing::WithParamInterface<GoldenCase> {};

// Restores one golden chunk, then compares whole saved chunks byte for byte. Nothing plays in this
// fixture, so a save ends with the fixed part and no instrument state follows it.
TEST_P(GoldenChunkTest, RestoredAndSavedAsVersion3)
{
    const GoldenCase& golden = GetParam();
    ASSERT_EQ(set(golden.in, golden.isPreset), 1);
    if (!golden.programOut.empty()) {
        EXPECT_EQ(get(true), golden.programOut);
    }
    if (!golden.bankOut.empty()) {
        EXPECT_EQ(get(false), golden.bankOut);
    }
}

// The program form and the bank form keep their own current slot, but share the search and the
// level. That is why program3WithLevel expects a bank with an empty slot and level 0.25, and
// bank3WithLevel a program with an empty slot and level 0.75. An empty slot is written as
// slot(ChunkSlot{}, 0).zeros(128): 12 bytes of fields, then 32 zero floats, 140 bytes together.
INSTANTIATE_TEST_SUITE_P(
    Versions, GoldenChunkTest,
    testing::Values(
        // A chunk without a level (saved before levels were) leaves the
        // instance's, which the next save holds.
        GoldenCase{"program3", true, program(3, 32), program(3, 32, withLevel(textSearch)), ""},
        GoldenCase{"program3WithLevel", true, program(3, 32, withLevel(textSearch, 0.25f)),
                   program(3, 32, withLevel(textSearch, 0.25f)),
                   StateChunkBytes().head(3).slot(ChunkSlot{}, 0).zeros(128).search(withLevel(textSearch, 0.25f)).zeros(128 * 140).bytes},
        // Without a search text the saved page offset stays.
        GoldenCase{"program3KeepsOffset", true, program(3, 32, offsetSearch), program(3, 32, withLevel(offsetSearch)), ""},
        GoldenCase{"program2", true, program(2, 8), StateChunkBytes().head(3).slot(exampleSlot(42, 8), 32).search(withLevel(textSearch)).bytes, ""},
        GoldenCase{"program0", true, program(0, 8), StateChunkBytes().head(3).slot(exampleSlot(42, 8), 32).search(withLevel(textSearch)).bytes, ""},
        GoldenCase{"bank3", false, bank(3, 32, 32), "", bank(3, 32, 32, withLevel(textSearch))},
        GoldenCase{"bank3WithLevel", false, bank(3, 32, 32, withLevel(textSearch, 0.75f)),
                   StateChunkBytes().head(3).slot(ChunkSlot{}, 0).zeros(128).search(withLevel(textSearch, 0.75f)).bytes,
                   bank(3, 32, 32, withLevel(textSearch, 0.75f))},
        GoldenCase{"bank2", false, bank(2, 8, 8), "", bankAsVersion3(8, 8)},
        GoldenCase{"bank0", false, bank(0, 8, 0), "", bankAsVersion3(8, 0)},
        // A version-1 bank is restored as a program chunk: the bank stays empty.
        GoldenCase{"bank1", false, program(1, 8),
                   StateChunkBytes().head(3).slot(exampleSlot(42, 8), 32).search(withLevel(textSearch)).bytes,
                   StateChunkBytes().head(3).slot(ChunkSlot{}, 0).zeros(128).search(withLevel(textSearch)).zeros(128 * 140).bytes}),
    [](const testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

TEST_F(ChunkTest, NothingPlayingGivesTheFixedPartOfTheLastKnownState)
{
    const std::string fresh = get(true);
    // 8 bytes of head, 140 of slot and 120 of search make 268. The bank form checked below adds
    // 128 slots of 140 bytes, 17920, which gives 18188. The offsets 8 and 148 used in these tests
    // follow from the same sizes.
    ASSERT_EQ(fresh.size(), 268u);
    EXPECT_EQ(fresh.substr(0, 8), StateChunkBytes().head(3).bytes);
    EXPECT_EQ(fresh.substr(8, 140), std::string(140, '\0')) << "no slot yet";
    EXPECT_EQ(get(false).size(), 18188u);

    ASSERT_EQ(set(program(3, 32), true), 1);
    EXPECT_EQ(get(true).substr(8, 140), program(3, 32).substr(8, 140)) << "the restored slot is kept";
}

// Uses its own PluginHome, built with false, in place of the fixture. The bank and the level must
// come back byte for byte although the search is empty, and the instance has to be closed before
// home goes out of scope.
TEST(ChunkWithoutDatabase, BankAndSlotsTravelWithoutASearch)
{
    PluginHome home(false);
    RecordingHost host;
    AEffect* effect = home.createInstance(host);
    ASSERT_NE(effect, nullptr);
    PresetBrowserVsti* kel = PluginHome::instance(effect);
    // The level is given explicitly, because a chunk without one would be saved again with the
    // instance's own level and the comparison with saved would fail.
    std::string saved = bank(3, 32, 32, withLevel(ChunkSearch{}, 0.25f));
    EXPECT_EQ(effect->dispatcher(effect, effSetChunk, 0, static_cast<VstIntPtr>(saved.size()), &saved[0], 0), 1);
    EXPECT_EQ(kel->bankSlotPresetId(3), 1003u);
    void* data = nullptr;
    const VstIntPtr size = effect->dispatcher(effect, effGetChunk, 0, 0, &data, 0);
    EXPECT_EQ(std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)), saved);
    PluginHome::close(effect);
}

TEST_F(ChunkTest, SearchKeepsSevenTagsAndFortyBytesOfText)
{
    const std::string longText = "0123456789012345678901234567890123456789-cut";
    {
        // The query is shared state guarded by the context's lock. The inner scope releases the
        // lock before the chunk is saved.
        Poco::Mutex::ScopedLock guard(kel->context->lock);
        kel->context->query->includedTags = {1, 2, 3, 4, 5};
        kel->context->query->excludedTags = {20005, 6, 7};
        kel->context->query->text = longText;
    }
    const std::string saved = get(true);
    // Five required and three excluded tags make eight, one more than the seven tag words.
    // Required ones go first, so 20005 and 6 still fit and 7 is dropped. The text has 44 bytes, of
    // which the last four, "-cut", are lost.
    const ChunkSearch expected{0, {1, 2, 3, 4, 5, -20005, -6}, longText.substr(0, 40), 0.5f};
    EXPECT_EQ(saved.substr(148, 120), StateChunkBytes().search(expected).bytes);

    // Recording starts after the save, so the single payload expected here comes from the restore:
    // one notification, already carrying the shortened text.
    DbEventRecord<const std::string> texts(kel->events.searchTextChanged);
    ASSERT_EQ(set(saved, true), 1);
    EXPECT_EQ(texts.payloads, std::vector<std::string>{longText.substr(0, 40)});
    Poco::Mutex::ScopedLock guard(kel->context->lock);
    EXPECT_EQ(kel->context->query->text, longText.substr(0, 40));
    EXPECT_EQ(kel->context->query->includedTags, (std::vector<Poco::UInt32>{1, 2, 3, 4, 5}));
    EXPECT_EQ(kel->context->query->excludedTags, (std::vector<Poco::UInt32>{20005, 6}))
        << "the trash, excluded by the reset query, once";
}

TEST_F(ChunkTest, BankRestoreAnnouncesEverySlotInOrder)
{
    DbEventRecord<const PresetBrowserEvents::SlotAssignment> assigned(kel->events.bankSlotAssigned);
    ASSERT_EQ(set(bank(2, 8, 8), false), 1);
    // Empty slots are announced too. Slot 1 holds preset 0, yet it has its entry, so a listener
    // can clear what it showed for that slot before.
    ASSERT_EQ(assigned.payloads.size(), 128u);
    for (unsigned int slot = 0; slot < 128; ++slot) {
        EXPECT_EQ(std::get<0>(assigned.payloads[slot]), slot);
        EXPECT_EQ(std::get<1>(assigned.payloads[slot]), exampleBankSlot(static_cast<int>(slot)).presetId);
        EXPECT_EQ(kel->bankSlotPresetId(static_cast<VstInt32>(slot)), exampleBankSlot(static_cast<int>(slot)).presetId);
    }

    // A program chunk leaves the bank alone.
    assigned.payloads.clear();
    ASSERT_EQ(set(program(3, 32), true), 1);
    EXPECT_TRUE(assigned.payloads.empty());
    EXPECT_EQ(kel->bankSlotPresetId(3), 1003u);
}

TEST_F(ChunkTest, ProgramChangeRightAfterARestoreIsIgnored)
{
    Poco::Int64 now = 5'000'000'000;
    kel->setClock([&now] { return now; });
    // Moves the last state change far into the past, so that it is the restore below that closes
    // the gate and not something from the instance's start.
    kel->lastStateChange = now - 60'000'000;
    DbEventRecord<const unsigned int> selected(kel->events.bankSlotSelectRequested);
    ASSERT_EQ(set(bank(3, 32, 32), false), 1);
    // The lambda holds now by reference, so adding to it moves the instance's clock. A program
    // change 999000 units after the restore is ignored and one after 1001000 goes through, which
    // puts the limit between the two.
    now += 999'000;
    EXPECT_EQ(dispatch(effSetProgram, 0, 3), 1);
    // The dispatcher answers 1 whether or not the change is carried out, so the event is what
    // tells the two cases apart.
    EXPECT_TRUE(selected.payloads.empty()) << "the restored preset stays";
    now += 2'000;
    EXPECT_EQ(dispatch(effSetProgram, 0, 3), 1);
    EXPECT_EQ(selected.payloads, std::vector<unsigned int>{3});
}

TEST_F(ChunkTest, PresetIdChangeFollowsIntoTheBank)
{
    ASSERT_EQ(set(bank(3, 32, 32), false), 1);
    // The first field is the old id, the second the new one. Slot 3 held 1003 and must now hold 7,
    // while slots 0 and 6 show that other ids are left alone.
    const KelEventHub::PresetIdChange uploaded{1003, 7, 0};
    KelEventHub::presetIdChanged.notify(nullptr, uploaded);
    EXPECT_EQ(kel->bankSlotPresetId(3), 7u);
    EXPECT_EQ(kel->bankSlotPresetId(0), 1000u);
    EXPECT_EQ(kel->bankSlotPresetId(6), 1006u);

    const KelEventHub::PresetIdChange head{42, 9, 0};
    KelEventHub::presetIdChanged.notify(nullptr, head);
    // Bytes 8 to 11 are the preset id of the current slot in the bank form. It must still be 42,
    // not 9: the change is followed in the 128 bank slots, not in the head slot.
    EXPECT_EQ(get(false).substr(8, 4), StateChunkBytes().u32(42).bytes) << "the current preset's slot stays";
    // Id 0 stands for the empty slots: they stay empty.
    const KelEventHub::PresetIdChange empty{0, 11, 0};
    KelEventHub::presetIdChanged.notify(nullptr, empty);
    EXPECT_EQ(kel->bankSlotPresetId(1), 0u);
}

TEST_F(ChunkTest, TheInstrumentsOwnStateTravelsBehindTheFixedPart)
{
    const FakeInstrument& played = playFake(fourCharCode("Fake"), "state of the instrument");
    const std::string saved = get(false);
    const std::string image = chunkImage(fourCharCode("Fake"), played.effect.version, "state of the instrument");
    ASSERT_EQ(saved.size(), 18188u + image.size());
    EXPECT_EQ(saved.substr(18188), image);

    // warned: the log says the saved state was not taken; a state saved
    // with no instrument state is no fault and says nothing.
    struct Restore {
        const char* name;
        VstInt32 playingId;
        std::string tail;
        bool restored;
        bool warned;
    };
    // Each row is restored with the same fixed part and differs in the instrument playing or in
    // the tail behind byte 18188. The answer is 1 throughout, since a missing or unusable
    // instrument state does not make the fixed part invalid.
    const Restore restores[] = {
        {"same instrument", fourCharCode("Fake"), image, true, false},
        {"another instrument plays", fourCharCode("Othr"), image, false, true},
        {"no image", fourCharCode("Fake"), "", false, false},
        {"an image cut short", fourCharCode("Fake"), image.substr(0, 50), false, true},
    };
    // Counts log lines of two kinds, as the refusal may be reported by the restore itself or by
    // the image reader. Earlier rows leave their lines in the log, so the test compares the count
    // before and after.
    const auto warnings = [this] {
        return home.logLines("saved instrument state").size() + home.logLines("FxpInterface::loadFromMemory").size();
    };
    for (const Restore& restore : restores) {
        // A new fake for each row starts with an empty call list, so the effSetChunk calls
        // collected below belong to this row's restore.
        FakeInstrument& fake = playFake(restore.playingId, "fresh");
        const std::size_t warnedBefore = warnings();
        ASSERT_EQ(set(saved.substr(0, 18188) + restore.tail, false), 1) << restore.name;
        EXPECT_EQ(warnings() > warnedBefore, restore.warned) << restore.name;
        std::vector<std::string> chunks;
        for (const FakeInstrument::Call& call : fake.calls)
            if (call.opcode == effSetChunk)
                chunks.push_back(call.bytes);
        if (restore.restored) {
            // The text has 23 characters; the length 24 takes in the literal's terminating zero,
            // because the bytes the fake recorded end with one although the image's payload does
            // not.
            EXPECT_EQ(chunks, std::vector<std::string>{std::string("state of the instrument", 24)}) << restore.name;
        } else {
            EXPECT_TRUE(chunks.empty()) << restore.name;
        }
    }
}

TEST_F(ChunkTest, ShortOrDamagedChunksChangeNothingAndCrashNothing)
{
    playFake(fourCharCode("Fake"), "state of the instrument");
    ASSERT_EQ(set(bank(3, 32, 32, offsetSearch), false), 1);
    const std::string whole = get(false);
    const std::string before = state();
    const std::size_t refusedLines = home.logLines("PresetBrowserVsti::setChunk:").size();

    // Every length short of the fixed part, in both forms.
    DbEventRecord<const PresetBrowserEvents::SlotAssignment> assigned(kel->events.bankSlotAssigned);
    // Tries each length from 0 to 18187 as a bank. The program form is complete at 268 bytes, so
    // it is expected to be refused only below that length.
    for (std::size_t length = 0; length < 18188; ++length) {
        ASSERT_EQ(set(whole.substr(0, length), false), 0) << length << " bytes";
        if (length < 268) {
            ASSERT_EQ(set(whole.substr(0, length), true), 0) << length << " bytes";
        }
    }
    EXPECT_TRUE(assigned.payloads.empty());
    EXPECT_EQ(state(), before) << "the bank and the program state are untouched";
    // One log line per refusal: 18188 for the bank form and 268 for the program form, so a refusal
    // that is silent or logged twice fails here.
    EXPECT_EQ(home.logLines("PresetBrowserVsti::setChunk:").size(), refusedLines + 18188 + 268);

    // The fixed part and every cut of the image behind it.
    for (std::size_t length = 18188; length <= whole.size(); ++length)
        ASSERT_EQ(set(whole.substr(0, length), false), 1) << length << " bytes";
    // The last pass of the loop restored the uncut chunk, so a save must give the same bytes
    // again, the instrument's state included.
    EXPECT_EQ(get(false), whole);

    // Random damage anywhere, the version and the image header included.
    std::mt19937 random(20261214);
    // The generator has a fixed seed, so a failing round comes back on the next run with the same
    // standard library. The upper bound is inclusive, hence the - 1.
    std::uniform_int_distribution<std::size_t> anywhere(0, whole.size() - 1);
    std::uniform_int_distribution<std::size_t> head(0, 300);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 300; ++round) {
        std::string damaged = whole;
        for (int flip = 0; flip < 1 + round % 6; ++flip) {
            // Odd rounds damage a byte anywhere. Rounds such as 2 and 6 aim at the first 301
            // bytes, with the version, slot and search; multiples of 4 aim at the first 64 bytes
            // of the instrument image. The last case needs an image of at least 64 bytes, or the
            // write would run past the string.
            const std::size_t at = round % 2 ? anywhere(random) : (round % 4 ? head(random) : 18188 + head(random) % 64);
            damaged[at] = static_cast<char>(byte(random));
        }
        // Every third round also cuts the chunk at a random length, so damage and truncation occur
        // together. Rounds divisible by 5 are restored as a program.
        const std::size_t length = round % 3 ? damaged.size() : anywhere(random);
        const VstIntPtr answer = set(damaged.substr(0, length), round % 5 == 0);
        // Damage in a value or a name can still leave a valid chunk, so either answer is accepted.
        // What is tested is that the call returns at all, and with one of the two.
        ASSERT_TRUE(answer == 0 || answer == 1);
    }
}

// A real instrument's state through the chunk: the instrument that played is
// changed from its defaults, the chunk saved with it restored into a fresh
// instance of the same instrument, and both play one note sample for sample
// alike, and unlike the defaults.
struct RealInstrument {
    const char* file;
    // Moves the instrument away from its default state.
    std::function<void(PluginLoader&)> change;
};

void PrintTo(const RealInstrument& instrument, std::ostream* out)
{
    *out << instrument.file;
}

float largestDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    // Sounds of different length start at 1.0, far above the 1e-6 allowed between the restored and
    // the expected sound, so a missing block cannot pass as equal.
    float largest = a.size() == b.size() ? 0.0f : 1.0f;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

class RealInstrumentChunkTest : public ChunkTest, public testing::WithParamInterface<RealInstrument> {
protected:
    std::unique_ptr<PluginLoader> load(bool changed)
    {
        auto loader = std::make_unique<PluginLoader>();
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns the loader.
        EXPECT_EQ(loader->load(nullptr, (std::string("/usr/lib/vst/") + GetParam().file).c_str(), nullptr, true),
                  PluginLoader::loaded);
        loader->openAndProbe();
        loader->dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        loader->dispatch(effSetBlockSize, 0, block);
        loader->resume();
        if (changed) {
            // As a restore does it: between a suspend and a resume.
            loader->suspend();
            GetParam().change(*loader);
            loader->resume();
        }
        return loader;
    }
    // One note, then the first blocks of its sound, left channel.
    static std::vector<float> play(const std::function<void(VstEvents*)>& send,
                                   const std::function<void(float**)>& render)
    {
        // The event list holds a pointer to note, not a copy. Both live until play returns, so an
        // instrument that reads its events during the next render call still finds them.
        VstMidiEvent note{};
        note.type = kVstMidiType;
        note.byteSize = sizeof note;
        note.midiData[0] = static_cast<char>(0x90);
        note.midiData[1] = 57;
        note.midiData[2] = 100;
        VstEvents list{};
        list.numEvents = 1;
        list.events[0] = reinterpret_cast<VstEvent*>(&note);
        send(&list);
        std::vector<float> sound;
        std::vector<float> left(block), right(block);
        float* outputs[] = {left.data(), right.data()};
        // Eight blocks of 512 frames give 4096 samples, about 93 ms at 44100 Hz. Blocks are
        // appended in order, so two recordings can be compared index by index.
        for (int i = 0; i < 8; ++i) {
            render(outputs);
            sound.insert(sound.end(), left.begin(), left.end());
        }
        return sound;
    }
    // Plays the loader without Kel in between, which gives the reference sound. Taking the same
    // note and the same blocks from play leaves the route as the one difference.
    static std::vector<float> playDirectly(PluginLoader& loader)
    {
        return play([&](VstEvents* list) { loader.dispatch(effProcessEvents, 0, 0, list); },
                    [&](float** outputs) { loader.processReplacing(nullptr, outputs, block); });
    }

    // The size announced to Kel and to the loaders, the length of the output buffers and the
    // frames rendered per call must agree; asking for more frames than the buffers hold would
    // write past their end.
    static constexpr VstInt32 block = 512;
};

TEST_P(RealInstrumentChunkTest, RestoredInstrumentPlaysLikeTheSavedOne)
{
    // Kel's own rate and block size, before any instrument plays.
    dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    dispatch(effSetBlockSize, 0, block);
    dispatch(effMainsChanged, 0, 1);
    kel->replaceCurrent(load(true).release());
    // Saved while the changed instrument is current, since its state is taken from whatever plays
    // at that moment.
    const std::string saved = get(false);
    ASSERT_GT(saved.size(), 18188u) << "the instrument's state follows the fixed part";

    // A second instance with default settings takes over, so whatever the restored sound has in
    // common with the changed one must have come through the chunk.
    kel->replaceCurrent(load(false).release());
    ASSERT_EQ(set(saved, false), 1);
    // Played through Kel, while the expected sound below comes straight from a loader. They can
    // match sample for sample because the level is still 0.5, at which Kel's gain is 1.
    const std::vector<float> restored =
        play([&](VstEvents* list) { dispatch(effProcessEvents, 0, 0, list); },
             [&](float** outputs) { effect->processReplacing(effect, nullptr, outputs, block); });

    auto changed = load(true);
    auto defaults = load(false);
    const std::vector<float> expected = playDirectly(*changed);

    EXPECT_GT(*std::max_element(expected.begin(), expected.end()), 0.01f) << "the note sounds";
    EXPECT_LT(largestDifference(restored, expected), 1e-6f);
    // Guards the test itself: if the change had no effect on the sound, a restore that did nothing
    // would pass the comparison above.
    EXPECT_GT(largestDifference(playDirectly(*defaults), expected), 0.01f) << "the change is audible";
}

INSTANTIATE_TEST_SUITE_P(
    Debian, RealInstrumentChunkTest,
    testing::Values(RealInstrument{"ZynAddSubFX.so",
                                   [](PluginLoader& zyn) {
                                       // Six semitones up: the master key shift in its XML state.
                                       char* chunk = nullptr;
                                       const VstIntPtr size = zyn.dispatch(effGetChunk, 0, 0, &chunk);
                                       // The chunk's memory belongs to the instrument, so the XML
                                       // is edited in a copy. The two strings are equally long, so
                                       // the state keeps its size.
                                       std::string state(chunk, static_cast<std::size_t>(size));
                                       const std::string from = "<par name=\"key_shift\" value=\"64\" />";
                                       const std::size_t at = state.find(from);
                                       // Ends this lambda, not the test: load goes on and the
                                       // later comparisons still run.
                                       ASSERT_NE(at, std::string::npos);
                                       state.replace(at, from.size(), "<par name=\"key_shift\" value=\"70\" />");
                                       zyn.dispatch(effSetChunk, 0, static_cast<VstIntPtr>(state.size()), &state[0]);
                                   }},
                    RealInstrument{"Nekobi-vst.so",
                                   [](PluginLoader& nekobi) {
                                       // Square wave, low cutoff, high resonance; every
                                       // parameter is given its value, as a restore does.
                                       AEffect* effect = nekobi.effect;
                                       std::vector<float> values;
                                       // Reads the whole set before anything is written, so what
                                       // is sent back is the state before the first setParameter
                                       // call.
                                       for (VstInt32 i = 0; i < effect->numParams; ++i)
                                           values.push_back(effect->getParameter(effect, i));
                                       values[0] = 1.0f;
                                       values[2] = 0.2f;
                                       values[3] = 0.8f;
                                       for (VstInt32 i = 0; i < effect->numParams; ++i)
                                           effect->setParameter(effect, i, values[static_cast<std::size_t>(i)]);
                                   }}),
    [](const testing::TestParamInfo<RealInstrument>& info) {
        const std::string file = info.param.file;
        // GoogleTest allows letters, digits and underscores in a case name, so the file name is
        // cut at the first dash or dot: "Nekobi-vst.so" becomes "Nekobi".
        return file.substr(0, file.find_first_of("-."));
    });

} // namespace

namespace {

// The whole way through preset switching: the chunk names the preset, whose
// instrument is loaded (or taken back from the cache) with the preset's own
// image, then given the saved state and user controls; a program change from
// the host right after does not replace it.
TEST(ChunkThroughSwitching, ThePresetComesBackWithItsInstrumentStateAndControls)
{
    SwitchKel switching;
    PresetBrowserVsti* kel = switching.kel;
    AEffect* effect = switching.effect;
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    effect->dispatcher(effect, effSetBlockSize, 0, 512, nullptr, 0);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0);

    switching.select(SwitchKel::nekobiPreset);
    ASSERT_NE(switching.playing(), nullptr);
    AEffect* nekobi = switching.playing();
    // Eight values, indexed by parameter number in the loops below, so the instrument may not have
    // more than eight parameters.
    const std::vector<float> changed{1.0f, 0.5f, 0.2f, 0.8f, 0.5f, 0.75f, 0.25f, 0.75f};
    for (VstInt32 i = 0; i < nekobi->numParams; ++i)
        nekobi->setParameter(nekobi, i, changed[static_cast<std::size_t>(i)]);
    // Gives the controls 32 different values from 0 to 31/40 = 0.775, all in range, so a control
    // restored into its neighbour's place is noticed.
    for (VstInt32 control = 0; control < 32; ++control)
        kel->setParameter(control, static_cast<float>(control) / 40.0f);
    // Slot 5 gets a different preset from the one playing. If the program change to 5 after the
    // restore were carried out, testOne would replace the restored instrument and the checks below
    // would fail.
    switching.setSlot(5, SwitchKel::testOne, SwitchKel::testSynth, 1);
    void* data = nullptr;
    const VstIntPtr size = effect->dispatcher(effect, effGetChunk, 0, 0, &data, 0);
    std::string saved(static_cast<const char*>(data), static_cast<std::size_t>(size));
    ASSERT_GT(saved.size(), 18188u);

    // Something else plays meanwhile.
    switching.select(SwitchKel::testTwo);
    ASSERT_NE(switching.playing(), nullptr);
    ASSERT_EQ(switching.playing()->uniqueID, fourCharCode("KTs1"));

    ASSERT_EQ(effect->dispatcher(effect, effSetChunk, 0, static_cast<VstIntPtr>(saved.size()), &saved[0], 0), 1);
    EXPECT_EQ(effect->dispatcher(effect, effSetProgram, 0, 5, nullptr, 0), 1);
    ASSERT_NE(switching.playing(), nullptr);
    // Fetched again because the pointer taken before the switch may refer to an instance that is
    // no longer current.
    nekobi = switching.playing();
    EXPECT_EQ(nekobi->uniqueID, fourCharCode("DNek")) << "the restored preset stays";
    EXPECT_EQ(kel->currentPresetCopy().itemId, SwitchKel::nekobiPreset);
    EXPECT_EQ(kel->context->currentPresetId.load(), SwitchKel::nekobiPreset);
    for (VstInt32 i = 0; i < nekobi->numParams; ++i)
        EXPECT_FLOAT_EQ(nekobi->getParameter(nekobi, i), changed[static_cast<std::size_t>(i)]) << "parameter " << i;
    for (VstInt32 control = 0; control < 32; ++control)
        EXPECT_EQ(kel->getParameter(control), static_cast<float>(control) / 40.0f) << "user control " << control;
    EXPECT_EQ(kel->bankSlotPresetId(5), SwitchKel::testOne);
    EXPECT_TRUE(switching.boxes().empty());
}

// A host reopening a project: the bank form of the state is saved while a
// preset plays and restored into a new instance. The program number is the
// first bank slot that holds the restored preset, and the bank shows that
// slot selected; a preset in no slot clears the bank's selection and leaves
// the new instance's program number. A host's effSetProgram(0) right after
// the restore changes neither.
TEST(ChunkThroughSwitching, TheProgramNumberComesBackAsTheFirstSlotHoldingThePreset)
{
    struct Selection {
        std::vector<std::string> log;
        // Both handlers write to one log, so the order of the two kinds of event is kept and its
        // last entry is the selection the bank ends up showing.
        void onSlot(const void*, const unsigned int& slot) { log.push_back("slot " + std::to_string(slot)); }
        void onCleared(const void*, const Poco::UInt64&) { log.push_back("cleared"); }
    };
    struct Case {
        const char* what;
        std::vector<std::pair<unsigned, Poco::UInt32>> bank;   // slot, preset
        VstIntPtr played;     // the slot chosen before saving; -1: the preset alone
        VstIntPtr program;    // effGetProgram after the restore
        const char* shown;    // the bank's last selection event
    };
    // In the second case slot 3 was chosen before saving, but slot 2 holds the same preset and the
    // lookup stops there, so 2 comes back. In the third the preset is in no slot and the program
    // stays at the new instance's 0.
    const Case cases[] = {
        {"its own slot", {{1, SwitchKel::testOne}, {3, SwitchKel::testTwo}, {6, SwitchKel::testTwo}}, 3, 3, "slot 3"},
        {"an earlier slot", {{2, SwitchKel::testTwo}, {3, SwitchKel::testTwo}}, 3, 2, "slot 2"},
        {"in no slot", {{1, SwitchKel::testOne}}, -1, 0, "cleared"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SwitchKel k;
        // A program change soon after a state change is ignored. Moving that moment back lets the
        // effSetProgram below choose the slot.
        k.kel->lastStateChange -= 60'000'000;
        for (const auto& held : c.bank)
            k.setSlot(held.first, held.second, SwitchKel::testSynth, held.second);
        if (c.played >= 0)
            ASSERT_EQ(k.effect->dispatcher(k.effect, effSetProgram, 0, c.played, nullptr, 0), 1);
        else
            k.select(SwitchKel::testTwo);
        ASSERT_EQ(k.programName(), "Test Two");
        void* data = nullptr;
        const VstIntPtr size = k.effect->dispatcher(k.effect, effGetChunk, 0, 0, &data, 0);
        std::string saved(static_cast<const char*>(data), static_cast<std::size_t>(size));

        AEffect* second = k.home.createInstance(k.host);
        ASSERT_NE(second, nullptr);
        PresetBrowserVsti* restored = PluginHome::instance(second);
        // The clock stands still at one value, so no time passes between the restore and
        // effSetProgram(0), and the gate is closed however slowly the test runs.
        const Poco::Int64 now = 5'000'000'000;
        restored->setClock([now] { return now; });
        Selection shown;
        // Subscribed before the restore, so that its selection events are caught, and removed
        // again after the program change: shown is a local, and the instance is still in use after
        // that.
        restored->events.bankSlotSelectRequested += Poco::delegate(&shown, &Selection::onSlot);
        restored->events.bankSelectionCleared += Poco::delegate(&shown, &Selection::onCleared);
        EXPECT_EQ(second->dispatcher(second, effSetChunk, 0, static_cast<VstIntPtr>(saved.size()), &saved[0], 0), 1);
        EXPECT_EQ(second->dispatcher(second, effSetProgram, 0, 0, nullptr, 0), 1);
        restored->events.bankSlotSelectRequested -= Poco::delegate(&shown, &Selection::onSlot);
        restored->events.bankSelectionCleared -= Poco::delegate(&shown, &Selection::onCleared);

        char name[kVstMaxProgNameLen + 1] = {};
        second->dispatcher(second, effGetProgramName, 0, 0, name, 0);
        EXPECT_EQ(std::string(name), "Test Two");
        EXPECT_EQ(second->dispatcher(second, effGetProgram, 0, 0, nullptr, 0), c.program);
        // Calling back() on an empty log would be undefined, so a restore without any selection
        // event is reported as "nothing" and fails the comparison.
        EXPECT_EQ(shown.log.empty() ? std::string("nothing") : shown.log.back(), c.shown);
        PluginHome::close(second);
    }
}

// What a project file carries is restored into a real instrument: values
// beyond 0..1 (NaN, infinities, 1e30) and a tag word with no tag behind it
// neither spoil its sound nor Kel's answers. User controls 0..2 move Kars's
// three parameters; every parameter text is read into a canary-filled buffer
// and must stay within the host's field of eight characters and a zero.
TEST(ChunkThroughSwitching, ValuesFromAProjectStayInRangeAndTextsFitTheHostsField)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float value;      // every user control's
        float expected;   // what Kel keeps
        std::vector<Poco::Int32> tags;
        std::vector<Poco::Int32> savedTags;   // the saved search's tag words afterwards
    };
    // NaN and minus infinity become 0 and 1e30 becomes 1. The lowest 32-bit integer looks like an
    // excluded tag, but its negation does not fit the type, so the word must be dropped while 7
    // and -20005 on either side of it stay.
    const Case cases[] = {
        {"NaN", nan, 0.0f, {}, {-20005}},   // a search without tags excludes the trash
        {"1e30", 1e30f, 1.0f, {}, {-20005}},
        {"-inf", -inf, 0.0f, {}, {-20005}},
        {"lowest tag word", 0.5f, 0.5f, {7, std::numeric_limits<Poco::Int32>::min(), -20005}, {7, -20005}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwitchKel switching;
        AEffect* effect = switching.effect;
        effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
        effect->dispatcher(effect, effSetBlockSize, 0, 512, nullptr, 0);
        effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0);
        // The mappings are stored before the restore, so that the chunk's values reach the
        // instrument's parameters as well as Kel's controls.
        for (int control = 0; control < 3; ++control)
            ASSERT_TRUE(KelDB::instance()->setUserControlMapping(SwitchKel::kars, control, control));

        ChunkSlot slot{SwitchKel::karsPreset, SwitchKel::kars, 4, std::vector<float>(32, c.value)};
        std::string chunk = StateChunkBytes().head(3).slot(slot, 32).search({0, c.tags, ""}).bytes;
        ASSERT_EQ(chunk.size(), 268u);
        ASSERT_EQ(effect->dispatcher(effect, effSetChunk, 1, static_cast<VstIntPtr>(chunk.size()), &chunk[0], 0), 1);
        AEffect* kars = switching.playing();
        ASSERT_NE(kars, nullptr);
        ASSERT_EQ(kars->uniqueID, fourCharCode("DKrs"));

        for (VstInt32 control = 0; control < 32; ++control)
            EXPECT_EQ(effect->getParameter(effect, control), c.expected) << "user control " << control;
        for (VstInt32 parameter = 0; parameter < 3; ++parameter) {
            const float given = kars->getParameter(kars, parameter);
            // A comparison with NaN is false, so this range check rejects NaN too.
            EXPECT_TRUE(given >= 0.0f && given <= 1.0f) << "Kars parameter " << parameter << ": " << given;
        }

        switching.midi({{0x90, 57, 100}});
        // One block and then 16 more are joined, 8704 frames in all, so that a bad value which
        // takes time to spread through the instrument is still found.
        std::vector<float> sound = switching.render(512);
        for (int block = 0; block < 16; ++block) {
            const std::vector<float> more = switching.render(512);
            sound.insert(sound.end(), more.begin(), more.end());
        }
        EXPECT_TRUE(std::all_of(sound.begin(), sound.end(), [](float sample) { return std::isfinite(sample); }));

        // Numbers 0 to 31 are Kel's user controls; the playing instrument's own parameters follow
        // from 32 on.
        for (VstInt32 parameter = 0; parameter < 32 + kars->numParams; ++parameter) {
            for (VstInt32 opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
                char field[64];
                std::memset(field, '~', sizeof field);
                effect->dispatcher(effect, opcode, parameter, 0, field, 0);
                // Looks for the terminating zero in the first 9 bytes: a text of eight characters
                // fills 0 to 7 and has its zero at 8. The message below passes an explicit length,
                // since in the failing case there is no zero to stop at.
                const char* end = static_cast<const char*>(std::memchr(field, 0, 9));
                EXPECT_NE(end, nullptr) << "opcode " << opcode << ", parameter " << parameter << ": "
                                        << std::string(field, 9);
                // The 55 bytes behind the field must still hold the fill character, which catches
                // writes past the field even when the text itself is short enough.
                EXPECT_EQ(std::string(field + 9, sizeof field - 9), std::string(sizeof field - 9, '~'))
                    << "opcode " << opcode << ", parameter " << parameter;
            }
        }

        void* data = nullptr;
        const VstIntPtr size = effect->dispatcher(effect, effGetChunk, 1, 0, &data, 0);
        ASSERT_GE(size, 268);
        std::vector<Poco::Int32> saved(7);
        // The tag words begin at 152: 8 bytes of head, 140 of slot and 4 of page offset come
        // before them.
        std::memcpy(saved.data(), static_cast<const char*>(data) + 152, 7 * sizeof(Poco::Int32));
        // Unused tag words are 0, so the list ends at the first one. With seven tags in use find
        // returns end() and nothing is erased.
        saved.erase(std::find(saved.begin(), saved.end(), 0), saved.end());
        EXPECT_EQ(saved, c.savedTags);
    }
}

} // namespace
