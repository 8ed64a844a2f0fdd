// What the instance hands its editor: the sequence of events a freshly opened
// editor receives (recorded by a stub editor), the output level and its gain,
// the result ordering, the current preset's record following the database,
// and the status lines of the server tasks' progress.
#include "support/KelInstanceTest.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "core/KelEventHub.h"
#include "plugin/PresetBrowserVsti.h"
#include "support/DbEvents.h"
#include "support/EventRecorder.h"
#include "support/FakeInstrument.h"
#include "support/StateChunkBytes.h"
#include "sync/KelEnvelope.h"
#include "sync/KelServerInterface.h"

#include <Poco/Delegate.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// An editor that opens without a window; the event recorder follows what the
// real one would.
class StubEditor : public AEffEditor {
public:
    explicit StubEditor(AudioEffect* effect) : AEffEditor(effect) {}
    bool open(void* ptr) override
    {
        systemWindow = ptr;
        return true;
    }
};

const std::string welcome =
    "messagePanelRequested \x02Welcome to Kel|Kel is a universal vsti preset manager."
    "|Kel synchronizes with a online database of categorized presets."
    "|This database is constantly updated with new presets and new|supported plugins.| "
    "|The first step for using Kel is to enable the plugins you would like"
    "|to use. They can be selected in Kel configuration panel, activated"
    "|by clicking on the flashing icon in the bottom right corner.";

class HandoverTest : public KelInstanceTest {
protected:
    void SetUp() override
    {
        KelInstanceTest::SetUp();
        // In place of the instance's own editor, which needs a skin.
        delete kel->getEditor();
        kel->setEditor(new StubEditor(kel));
    }
    // Another instance in this process, with a stub editor.
    AEffect* another(RecordingHost& itsHost)
    {
        AEffect* instance = home.createInstance(itsHost);
        if (instance) {
            PresetBrowserVsti* object = PluginHome::instance(instance);
            delete object->getEditor();
            object->setEditor(new StubEditor(object));
        }
        return instance;
    }
    // What an instance renders at frame 0 of a block, its instrument writing
    // 0.5 there.
    float play(AEffect* instance)
    {
        PresetBrowserVsti* object = PluginHome::instance(instance);
        if (!object->current) {
            fakes.push_back(std::make_unique<FakeInstrument>(0, 2, false));
            fakes.back()->marks = {{0, 0, 0.5f}};
            auto loader = std::make_unique<PluginLoader>();
            loader->effect = &fakes.back()->effect;
            object->replaceCurrent(loader.release());
            instance->dispatcher(instance, effSetSampleRate, 0, 0, nullptr, 44100.0f);
            instance->dispatcher(instance, effSetBlockSize, 0, 64, nullptr, 0);
            instance->dispatcher(instance, effMainsChanged, 0, 1, nullptr, 0);
        }
        std::vector<std::vector<float>> buffers(static_cast<std::size_t>(instance->numInputs + 2),
                                                std::vector<float>(64, 0.0f));
        std::vector<float*> channels;
        for (auto& buffer : buffers)
            channels.push_back(buffer.data());
        instance->processReplacing(instance, channels.data(), channels.data() + instance->numInputs, 64);
        return buffers[static_cast<std::size_t>(instance->numInputs)][0];
    }
    // The levels an editor's opening announces to its window.
    static std::vector<std::string> openAndClose(AEffect* instance)
    {
        PresetBrowserVsti* object = PluginHome::instance(instance);
        EventRecorder recorder(&object->events, object->context);
        instance->dispatcher(instance, effEditOpen, 0, 0, nullptr, 0);
        instance->dispatcher(instance, effEditIdle, 0, 0, nullptr, 0);
        instance->dispatcher(instance, effEditClose, 0, 0, nullptr, 0);
        return recorder.payloads("outputLevelChanged");
    }
    std::vector<std::unique_ptr<FakeInstrument>> fakes;

    // The service's public key in the home, which the server interface needs.
    void serviceKey()
    {
        KelEnvelope envelope;
        KelEnvelope::Key key = envelope.generateKey(1024);
        ASSERT_TRUE(KelEnvelope::writeSecretFile(home.db().folder() + "server.pem", KelEnvelope::publicKeyPem(key.get())));
    }
    // Every event of an editor's opening, as one line each, in firing order;
    // a bank selection says whether it came from the core or only moves the
    // display.
    std::vector<std::string> open()
    {
        EventRecorder recorder(&kel->events, kel->context);
        dispatch(effEditOpen);
        std::vector<std::string> lines;
        for (const EventRecorder::Event& event : recorder.all()) {
            std::string line = event.payload.empty() ? event.name : event.name + " " + event.payload;
            if (event.name == "bankSlotSelectRequested")
                line += event.sender ? " from the core" : " display only";
            lines.push_back(line);
        }
        return lines;
    }
    void enableSynth()
    {
        home.db().exec("insert into ATTRIBUTES (ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME, ATTRIBUTE_LEVEL, "
                       "SYSTEM, ENABLED) values (500, 2, 'Alpha', 0, 0, 4294967295);"
                       "insert into SYNTHS (ATTRIBUTE_ID, FXID, ENABLED, MIN_VERSION, SUPPORTED_OS) values "
                       "(500, 'Alph', 1, 0, 2)");
        KelDB::instance()->loadSynths();
    }
};

TEST_F(HandoverTest, EmptyBankAndNoSynthGetTheStateAndTheWelcomeAtEveryOpening)
{
    serviceKey();
    ASSERT_EQ(KelServerInterface::existing(), nullptr) << "no service before the editor";
    const std::vector<std::string> expected{"resultsChanged",             "tagCountsChanged",
                                            "onlineModeChanged false",    "creditsChanged 0",
                                            "bandwidthLimitChanged 0.5", "outputLevelChanged 0.5",
                                            welcome};
    EXPECT_EQ(open(), expected);
    EXPECT_NE(KelServerInterface::existing(), nullptr);
    EXPECT_FALSE(KelServerInterface::existing()->isOnline());
    EXPECT_EQ(open(), expected);
}

TEST_F(HandoverTest, BankSlotsAndTheCurrentPresetWithItsSlot)
{
    serviceKey();
    enableSynth();
    StateChunkBytes bank;
    bank.head(3).slot(ChunkSlot{}, 32).search(ChunkSearch{});
    for (int slot = 0; slot < 128; ++slot)
        bank.slot(slot == 3 || slot == 127 ? exampleSlot(1003) : ChunkSlot{}, 32);
    ASSERT_EQ(dispatch(effSetChunk, 0, static_cast<VstIntPtr>(bank.bytes.size()), &bank.bytes[0]), 1);
    kel->context->currentPresetId = 1003;
    kel->currentPreset.itemId = 1003;
    kel->currentPreset.name = "Warm Pad";

    struct Program {
        VstInt32 number;
        bool selects;
    };
    for (const Program program : {Program{3, true}, Program{127, true}, Program{4, false}}) {
        kel->setProgram(program.number);
        // The current preset announced as a selection too: the store row
        // is built from it at every opening.
        std::vector<std::string> expected{"resultsChanged",
                                          "tagCountsChanged",
                                          "bankSlotAssigned 3,1003",
                                          "bankSlotAssigned 127,1003",
                                          "currentPresetChanged 1003 Warm Pad",
                                          "freePresetSelected 1003"};
        if (program.selects)
            expected.push_back("bankSlotSelectRequested " + std::to_string(program.number) + " display only");
        for (const char* line : {"onlineModeChanged false", "creditsChanged 0", "bandwidthLimitChanged 0.5",
                                 "outputLevelChanged 0.5"})
            expected.push_back(line);
        EXPECT_EQ(open(), expected) << "program " << program.number;
    }
}

TEST_F(HandoverTest, WithoutTheServiceKeyTheEditorStillGetsItsState)
{
    const std::vector<std::string> lines = open();
    EXPECT_EQ(lines.front(), "resultsChanged");
    EXPECT_EQ(lines.back(), welcome);
    EXPECT_EQ(home.logLines("*** PresetBrowserVsti::onEditorOpened").size(), 1u);
}

// Two instances in one host, each playing its own instrument. A level set in
// one window is that instance's: opening, closing and reopening any window
// shows the level the instance plays at and moves no gain. A new instance
// starts at the level set last.
TEST_F(HandoverTest, EachInstanceKeepsItsLevelWhateverWindowOpens)
{
    RecordingHost otherHost;
    AEffect* other = another(otherHost);
    ASSERT_NE(other, nullptr);
    PresetBrowserVsti* b = PluginHome::instance(other);
    using Shown = std::vector<std::string>;

    EXPECT_EQ(play(effect), 0.5f);
    EXPECT_EQ(play(other), 0.5f);
    // A's level control dragged down 12 dB.
    const float quarter = 0.25f;
    kel->events.outputLevelChanged.notify(nullptr, quarter);
    EXPECT_EQ(play(effect), 0.5f * 0.25f);
    EXPECT_EQ(play(other), 0.5f) << "B plays on as it did";

    // B's window opened and closed, twice: it shows B's level and B's sound
    // stays.
    EXPECT_EQ(openAndClose(other), Shown{"0.5"});
    EXPECT_EQ(b->gain.load(), 1.0f);
    EXPECT_EQ(play(other), 0.5f);
    EXPECT_EQ(openAndClose(other), Shown{"0.5"});
    EXPECT_EQ(play(other), 0.5f);
    EXPECT_DOUBLE_EQ(KelVstiConfiguration::instance()->outputLevel, 0.25) << "the level set last";

    // A new instance starts at the level set last; B's own change is B's.
    RecordingHost thirdHost;
    AEffect* third = another(thirdHost);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(play(third), 0.5f * 0.25f);
    const float loud = 0.75f;
    b->events.outputLevelChanged.notify(nullptr, loud);
    EXPECT_EQ(play(other), 0.5f * 4.0f);

    // A's window reopened shows A's level, and A and the third instance
    // sound as before.
    EXPECT_EQ(openAndClose(effect), Shown{"0.25"});
    EXPECT_EQ(play(effect), 0.5f * 0.25f);
    EXPECT_EQ(openAndClose(third), Shown{"0.25"});
    EXPECT_EQ(play(third), 0.5f * 0.25f);

    for (AEffect* instance : {effect, other, third})
        PluginHome::instance(instance)->replaceCurrent(nullptr);
    PluginHome::close(third);
    PluginHome::close(other);
}

// A project saved with two instances, A's level dragged down in its window,
// reopened where the level last set is A's (the same home) and where it is
// the default (another home): each instance plays at its own saved level, in
// the program and the bank form of the state, and shows it when its window
// opens. A state without a level, or with bytes that hold none, leaves the
// level as it is; restoring never moves the level new instances start at.
TEST_F(HandoverTest, AReopenedProjectPlaysEachInstanceAtItsSavedLevel)
{
    using Shown = std::vector<std::string>;
    using Chunk = PresetBrowserStateChunk;
    RecordingHost otherHost;
    AEffect* other = another(otherHost);
    ASSERT_NE(other, nullptr);
    const float quarter = 0.25f;
    kel->events.outputLevelChanged.notify(nullptr, quarter);
    ASSERT_EQ(play(effect), 0.5f * 0.25f);
    ASSERT_EQ(play(other), 0.5f);

    const auto saved = [](AEffect* instance, bool isPreset) {
        void* data = nullptr;
        const VstIntPtr size = instance->dispatcher(instance, effGetChunk, isPreset ? 1 : 0, 0, &data, 0);
        return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
    };
    for (const bool isPreset : {true, false}) {
        SCOPED_TRACE(isPreset ? "program form" : "bank form");
        const std::string savedA = saved(effect, isPreset);
        const std::string savedB = saved(other, isPreset);
        ASSERT_GE(savedA.size(), isPreset ? Chunk::programSize : Chunk::bankSize);
        // Only the level's eight bytes of the search's zero tail are used.
        for (std::size_t at = Chunk::levelOffset + 8; at < Chunk::searchOffset + Chunk::searchSize; ++at)
            ASSERT_EQ(savedA[at], 0) << "byte " << at;

        for (const double levelSetLast : {0.25, 0.5}) {
            SCOPED_TRACE(levelSetLast == 0.25 ? "the same home" : "another home");
            KelVstiConfiguration::instance()->outputLevel = levelSetLast;
            RecordingHost hostA, hostB;
            AEffect* reopenedA = another(hostA);
            AEffect* reopenedB = another(hostB);
            ASSERT_NE(reopenedA, nullptr);
            ASSERT_NE(reopenedB, nullptr);
            for (auto [instance, state] : {std::make_pair(reopenedA, savedA), std::make_pair(reopenedB, savedB)})
                EXPECT_EQ(instance->dispatcher(instance, effSetChunk, isPreset ? 1 : 0,
                                               static_cast<VstIntPtr>(state.size()), state.data(), 0),
                          1);
            EXPECT_EQ(play(reopenedA), 0.5f * 0.25f);
            EXPECT_EQ(play(reopenedB), 0.5f);
            EXPECT_EQ(openAndClose(reopenedA), Shown{"0.25"});
            EXPECT_EQ(openAndClose(reopenedB), Shown{"0.5"});
            EXPECT_DOUBLE_EQ(KelVstiConfiguration::instance()->outputLevel, levelSetLast)
                << "a restored level is no level the user set";
            for (AEffect* instance : {reopenedA, reopenedB}) {
                PluginHome::instance(instance)->replaceCurrent(nullptr);
                PluginHome::close(instance);
            }
        }
    }

    // States that hold no level: one saved before levels were (the tail all
    // zero), one whose mark is there with a level out of range or not a
    // number. The instance keeps the level it has.
    std::string state = saved(other, true);
    const auto putWord = [&state](std::size_t at, Poco::UInt32 word) {
        for (int i = 0; i < 4; ++i)
            state[at + static_cast<std::size_t>(i)] = static_cast<char>(word >> (8 * i));
    };
    const auto bitsOf = [](float value) {
        Poco::UInt32 bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    };
    const struct {
        const char* what;
        Poco::UInt32 mark;
        Poco::UInt32 level;
    } noLevel[] = {
        {"nothing saved", 0, 0},
        {"level above 1", Chunk::levelMark, bitsOf(2.0f)},
        {"negative level", Chunk::levelMark, bitsOf(-0.5f)},
        {"not a number", Chunk::levelMark, 0x7FC00000u},
        {"no mark", 0x12345678u, bitsOf(0.25f)},
    };
    for (const auto& entry : noLevel) {
        SCOPED_TRACE(entry.what);
        putWord(Chunk::levelOffset, entry.mark);
        putWord(Chunk::levelOffset + 4, entry.level);
        EXPECT_EQ(dispatch(effSetChunk, 1, static_cast<VstIntPtr>(state.size()), state.data()), 1);
        EXPECT_EQ(play(effect), 0.5f * 0.25f);
        EXPECT_EQ(openAndClose(effect), Shown{"0.25"});
    }

    for (AEffect* instance : {effect, other})
        PluginHome::instance(instance)->replaceCurrent(nullptr);
    PluginHome::close(other);
}

struct LevelCase {
    float level;
    float gain;
};

class OutputLevelTest : public KelInstanceTest, public testing::WithParamInterface<LevelCase> {};

TEST_P(OutputLevelTest, GainSpansTwentyFourDecibelsEachWay)
{
    kel->events.outputLevelChanged.notify(nullptr, GetParam().level);
    EXPECT_EQ(kel->gain.load(), GetParam().gain);
    EXPECT_EQ(KelVstiConfiguration::instance()->outputLevel, GetParam().level) << "stored as the setting";
}

INSTANTIATE_TEST_SUITE_P(Levels, OutputLevelTest,
                         testing::Values(LevelCase{0.0f, 1.0f / 16}, LevelCase{0.25f, 0.25f}, LevelCase{0.5f, 1.0f},
                                         LevelCase{0.75f, 4.0f}, LevelCase{1.0f, 16.0f}),
                         [](const testing::TestParamInfo<LevelCase>& info) {
                             return "level" + std::to_string(static_cast<int>(info.param.level * 100));
                         });

TEST_F(KelInstanceTest, SearchOrderingIsStoredAndRunsFromTheFirstPage)
{
    {
        Poco::Mutex::ScopedLock guard(kel->context->lock);
        kel->context->query->offset = 40;
    }
    DbEventRecord<const Poco::UInt64> results(kel->context->resultsChanged);
    const Kel::SearchOrderingCriteria byDate = Kel::orderByDate;
    kel->events.searchOrderingRequested.notify(nullptr, byDate);
    EXPECT_EQ(KelConfiguration::instance()->database.defaultSortingMode, Kel::orderByDate);
    EXPECT_EQ(results.payloads.size(), 1u);
    Poco::Mutex::ScopedLock guard(kel->context->lock);
    EXPECT_EQ(kel->context->query->ordering, Kel::orderByDate);
    EXPECT_EQ(kel->context->query->offset, 0u);
}

TEST_F(KelInstanceTest, DataUpdatesOfTheCurrentPresetReplaceItAndAnnounceItsPrice)
{
    kel->currentPreset.itemId = 7;
    kel->currentPreset.name = "Warm Pad";
    struct Update {
        Poco::UInt32 id;
        Poco::UInt32 price;
        const char* paymentKey;
        const char* announced;   // "" : nothing
    };
    const Update updates[] = {
        {8, 0, "", ""},   // another preset: ignored
        {7, 0, "pk", "free"},
        {7, 5, "pk", "bought"},
        {7, 5, "", "for sale"},
    };
    for (const Update& update : updates) {
        DbEventRecord<const unsigned int> free(kel->events.freePresetSelected);
        DbEventRecord<const unsigned int> bought(kel->events.boughtPresetSelected);
        DbEventRecord<const unsigned int> forSale(kel->events.presetForSaleSelected);
        Kel::PresetData preset;
        preset.itemId = update.id;
        preset.name = "Renamed " + std::to_string(update.price);
        preset.price = update.price;
        preset.paymentKey = update.paymentKey;
        KelEventHub::presetDataUpdated.notify(nullptr, preset);

        std::string announced;
        if (!free.payloads.empty())
            announced += "free";
        if (!bought.payloads.empty())
            announced += "bought";
        if (!forSale.payloads.empty())
            announced += "for sale";
        EXPECT_EQ(announced, update.announced) << "preset " << update.id << " at " << update.price;
        const Kel::PresetData now = kel->currentPresetCopy();
        EXPECT_EQ(now.itemId, 7u);
        if (update.id == 7) {
            EXPECT_EQ(now.name, preset.name);
            EXPECT_EQ(now.paymentKey, preset.paymentKey);
        }
    }
    EXPECT_EQ(kel->currentPresetCopy().name, "Renamed 5");
}

struct StatusCase {
    const char* name;
    std::function<void()> fire;
    std::string line;
};

void PrintTo(const StatusCase& status, std::ostream* out)
{
    *out << status.name;
}

Kel::PresetData added(Poco::UInt32 id, const std::string& name, Poco::UInt32 synthId)
{
    Kel::PresetData preset;
    preset.itemId = id;
    preset.name = name;
    preset.synthId = synthId;
    return preset;
}

Kel::AssetInformation asset(Poco::UInt32 id, Poco::Int32 chunks, Poco::Int32 downloaded)
{
    Kel::AssetInformation information;
    information.assetId = id;
    information.nChunks = chunks;
    information.nChunksDownloaded = downloaded;
    return information;
}

// "é" is two bytes: a cut inside one drops the whole character.
const std::string longName(400, 'a');
const std::string accented = "x" + [] {
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "\xC3\xA9";
    return text;
}();

class StatusLineTest : public KelInstanceTest, public testing::WithParamInterface<StatusCase> {
public:
    void onHelp(const void* sender, const char* const& text)
    {
        senders.push_back(sender);
        lines.push_back(text ? text : "(null)");
    }
    std::vector<const void*> senders;
    std::vector<std::string> lines;
};

TEST_P(StatusLineTest, OneLineOnTheHelpLine)
{
    home.db().exec("insert into ATTRIBUTES (ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME, ATTRIBUTE_LEVEL, "
                   "SYSTEM, ENABLED) values (500, 2, 'Alpha', 0, 0, 4294967295);"
                   "insert into SYNTHS (ATTRIBUTE_ID, FXID, ENABLED, MIN_VERSION, SUPPORTED_OS) values "
                   "(500, 'Alph', 1, 0, 2);"
                   "insert into ITEMS (ITEM_ID, ITEM_NAME, STATUS, SYNTH_ID) values "
                   "(7, 'Warm Pad', 1, 500), (8, 'Lost Synth', 1, 999), (9, '" + longName + "', 1, 500), "
                   "(10, '" + accented + "', 1, 500)");
    KelDB::instance()->loadSynths();
    kel->events.helpTextChanged += Poco::delegate(static_cast<StatusLineTest*>(this), &StatusLineTest::onHelp);
    GetParam().fire();
    kel->events.helpTextChanged -= Poco::delegate(static_cast<StatusLineTest*>(this), &StatusLineTest::onHelp);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], GetParam().line);
    EXPECT_EQ(senders[0], static_cast<const void*>(kel));
}

void fireAdded(const Kel::PresetData& preset)
{
    KelEventHub::presetAdded.notify(nullptr, preset);
}

void fireUploading(Poco::UInt32 id)
{
    KelEventHub::presetUploading.notify(nullptr, id);
}

void fireDownloading(Poco::UInt32 id)
{
    KelEventHub::presetDownloading.notify(nullptr, id);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, StatusLineTest,
    testing::Values(
        StatusCase{"downloaded", [] { fireAdded(added(7, "Warm Pad", 500)); }, "* Downloaded preset Warm Pad [Alpha]"},
        StatusCase{"imported", [] { fireAdded(added(0x80000000u, "Mine", 500)); }, "* Imported preset Mine [Alpha]"},
        StatusCase{"addedUnknownSynth", [] { fireAdded(added(7, "Warm Pad", 999)); }, "* Downloaded preset Warm Pad []"},
        StatusCase{"addedCutTo511",
                   [] { fireAdded(added(7, longName + longName, 500)); },
                   ("* Downloaded preset " + longName + longName).substr(0, 511)},
        StatusCase{"uploadsDone", [] { fireUploading(0); }, "* Finished Uploading"},
        StatusCase{"uploading", [] { fireUploading(7); }, "* Uploading preset Warm Pad [Alpha]"},
        StatusCase{"uploadingUnknownSynth", [] { fireUploading(8); }, "* Uploading preset Lost Synth []"},
        StatusCase{"uploadingGone", [] { fireUploading(12345); }, "* Uploading preset  []"},
        StatusCase{"downloadsDone", [] { fireDownloading(0); }, "* Finished Downloading"},
        StatusCase{"downloading", [] { fireDownloading(7); }, "* Downloading preset Warm Pad [Alpha]"},
        StatusCase{"downloadingCutTo159", [] { fireDownloading(9); },
                   ("* Downloading preset " + longName).substr(0, 159)},
        // 21 bytes of prefix and "x" leave 137 for two-byte characters: 68 fit.
        StatusCase{"downloadingCutBetweenCharacters", [] { fireDownloading(10); },
                   "* Downloading preset " + accented.substr(0, 1 + 2 * 68)},
        StatusCase{"asset", [] { KelEventHub::assetDownloading.notify(nullptr, asset(77, 10, 3)); },
                   "* Downloading asset 77 [4/10]"}),
    [](const testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Data updates arrive on a task's thread while the host asks for the program
// name and the editor for the current preset on the GUI thread.
TEST_F(KelInstanceTest, ConcurrentDataUpdatesOfTheCurrentPreset)
{
    FakeInstrument fake(0, 2, false);
    auto loader = std::make_unique<PluginLoader>();
    loader->effect = &fake.effect;
    kel->replaceCurrent(loader.release());
    kel->currentPreset.itemId = 7;
    kel->currentPreset.name = "Warm Pad";

    std::atomic<bool> done{false};
    std::thread task([&done] {
        for (int round = 0; round < 2000; ++round) {
            Kel::PresetData preset;
            preset.itemId = 7;
            preset.name = round % 2 ? "Warm Pad, renamed at length beyond any small string" : "Warm Pad";
            KelEventHub::presetDataUpdated.notify(nullptr, preset);
        }
        done = true;
    });
    while (!done) {
        char name[kVstMaxProgNameLen] = {};
        dispatch(effGetProgramName, 0, 0, name);
        Kel::PresetData shown;
        kel->events.currentPresetDataQuery.notify(nullptr, shown);
        EXPECT_EQ(shown.itemId, 7u);
        EXPECT_EQ(std::string(name).substr(0, 8), "Warm Pad");
    }
    task.join();
    kel->replaceCurrent(nullptr);   // before the fake instrument goes
}

} // namespace
