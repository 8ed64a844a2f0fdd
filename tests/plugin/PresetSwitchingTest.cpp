// Preset switching over a real database, real preset files and real
// instruments: the bank slot that holds a preset, ring-out and the cache,
// the host's parameter-list notifications on a synth change, image IDs of
// older instrument versions, the failures with their message boxes, bank
// slots that stand for changed presets, and stepping through the results.
#include "core/KelDB.h"
#include "plugin/KelExtensions.h"
#include "plugin/PresetBrowserVsti.h"
#include "support/FakeInstrument.h"
#include "support/HostedInstrument.h"
#include "support/SwitchKel.h"
#include "support/TempHome.h"
#include "sync/KelPresetStorageBase.h"

#include <Poco/Delegate.h>
#include <Poco/File.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

constexpr VstInt32 cockosIndex = static_cast<VstInt32>(0xDEADBEEFu);

// Records the events of one instance that a switch fires.
struct SwitchEvents {
    explicit SwitchEvents(PresetBrowserEvents& events) : events(events)
    {
        events.bankSlotSelectRequested += Poco::delegate(this, &SwitchEvents::onSlot);
        events.presetSelectRequested += Poco::delegate(this, &SwitchEvents::onSelect);
        events.bankSelectionCleared += Poco::delegate(this, &SwitchEvents::onCleared);
        events.currentPresetChanged += Poco::delegate(this, &SwitchEvents::onCurrent);
        events.freePresetSelected += Poco::delegate(this, &SwitchEvents::onFree);
        events.presetForSaleSelected += Poco::delegate(this, &SwitchEvents::onForSale);
        events.boughtPresetSelected += Poco::delegate(this, &SwitchEvents::onBought);
        events.pluginLocateRequested += Poco::delegate(this, &SwitchEvents::onLocate);
        events.bankSlotAssigned += Poco::delegate(this, &SwitchEvents::onAssigned);
    }
    ~SwitchEvents()
    {
        events.bankSlotSelectRequested -= Poco::delegate(this, &SwitchEvents::onSlot);
        events.presetSelectRequested -= Poco::delegate(this, &SwitchEvents::onSelect);
        events.bankSelectionCleared -= Poco::delegate(this, &SwitchEvents::onCleared);
        events.currentPresetChanged -= Poco::delegate(this, &SwitchEvents::onCurrent);
        events.freePresetSelected -= Poco::delegate(this, &SwitchEvents::onFree);
        events.presetForSaleSelected -= Poco::delegate(this, &SwitchEvents::onForSale);
        events.boughtPresetSelected -= Poco::delegate(this, &SwitchEvents::onBought);
        events.pluginLocateRequested -= Poco::delegate(this, &SwitchEvents::onLocate);
        events.bankSlotAssigned -= Poco::delegate(this, &SwitchEvents::onAssigned);
    }
    void onSlot(const void* sender, const unsigned int& slot) { log.push_back("slot " + std::to_string(slot) + by(sender)); }
    void onSelect(const void* sender, const unsigned int& id) { log.push_back("select " + std::to_string(id) + by(sender)); }
    void onCleared(const void*, const Poco::UInt64&) { log.push_back("cleared"); }
    void onCurrent(const void*, const Kel::PresetData& preset) { log.push_back("current " + preset.name); }
    void onFree(const void*, const unsigned int& id) { log.push_back("free " + std::to_string(id)); }
    void onForSale(const void*, const unsigned int& id) { log.push_back("for sale " + std::to_string(id)); }
    void onBought(const void*, const unsigned int& id) { log.push_back("bought " + std::to_string(id)); }
    void onLocate(const void*, const Kel::Synth* const& synth) { log.push_back("locate " + synth->name); }
    void onAssigned(const void*, const PresetBrowserEvents::SlotAssignment& pair)
    {
        log.push_back("assigned " + std::to_string(std::get<0>(pair)) + " " + std::to_string(std::get<1>(pair)));
    }
    static std::string by(const void* sender) { return sender ? "" : " (no sender)"; }

    PresetBrowserEvents& events;
    std::vector<std::string> log;
};

std::string fourChars(VstInt32 code)
{
    return Kel::fxIdText(code);
}

// What the playing instrument hears when it asks for chunk 0 of "kick.wav"
// from its audio block: the chunk's first three bytes, or the answer code.
std::string assetHeard(SwitchKel& k)
{
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[0x100000]);
    AssetChunk chunk;
    chunk.assetName = "kick.wav";
    chunk.data = buffer.get();
    KelTestSynthCommands::HostCall call = HostedInstrument::hostCall(
        audioMasterVendorSpecific, fourCharCode("Kel!"), KelExtensions::getAssetDataChunk, &chunk, 0);
    HostedInstrument::callHostWhileRendering(k.playing(), call);
    k.render(64);
    if (call.answer != 0)
        return "answer " + std::to_string(call.answer);
    return std::string(reinterpret_cast<const char*>(buffer.get()), 3);
}

std::size_t cockosRequests(const RecordingHost& host)
{
    std::size_t count = 0;
    for (const auto& request : host.requests(audioMasterVendorSpecific))
        if (request.index == cockosIndex && request.value == audioMasterAutomate)
            ++count;
    return count;
}

} // namespace

TEST(PresetSwitching, PresetHeldByABankSlotLoadsThroughTheSlot)
{
    SwitchKel k;
    k.setSlot(5, SwitchKel::testOne, SwitchKel::testSynth, 1);
    SwitchEvents seen(k.kel->events);

    // The instance's own handler runs first, so the request itself is logged
    // last; the bank's display hears of the slot without sender.
    k.select(SwitchKel::testOne);
    EXPECT_EQ(seen.log, (std::vector<std::string>{"slot 5 (no sender)", "current Test One", "free 1", "select 1"}));
    ASSERT_NE(k.playing(), nullptr);
    EXPECT_EQ(fourChars(k.playing()->uniqueID), "KTs1");
    EXPECT_EQ(k.effect->dispatcher(k.effect, effGetProgram, 0, 0, nullptr, 0), 5);
    EXPECT_EQ(k.kel->context->currentPresetId, SwitchKel::testOne);
    EXPECT_TRUE(k.boxes().empty());

    // A preset in no slot clears the bank's selection; the price decides
    // which announcement follows the current preset.
    struct Case {
        Poco::UInt32 preset;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {SwitchKel::testTwo, {"cleared", "current Test Two", "free 2", "select 2"}},
        {SwitchKel::forSale, {"cleared", "current For Sale", "for sale 11", "select 11"}},
        {SwitchKel::bought, {"cleared", "current Bought", "bought 12", "select 12"}},
    };
    for (const Case& c : cases) {
        seen.log.clear();
        k.select(c.preset);
        EXPECT_EQ(seen.log, c.log);
    }
}

TEST(PresetSwitching, SoundingInstrumentRingsOutAndTheCacheGivesItBack)
{
    SwitchKel k({"kel.maxPresetTransition: 1"});
    k.select(SwitchKel::testOne);
    PluginLoader* first = k.kel->current;
    ASSERT_NE(first, nullptr);

    // A second instance plays the new state before the first is taken away;
    // silent, the first then goes straight to the cache.
    k.select(SwitchKel::testTwo);
    PluginLoader* second = k.kel->current;
    EXPECT_NE(second, first);
    EXPECT_TRUE(k.kel->transitions.empty());
    EXPECT_EQ(k.kel->cache->count(), 1);
    EXPECT_EQ(cockosRequests(k.host), 2u) << "only the first switch changed the synth";
    EXPECT_EQ(k.playing()->getParameter(k.playing(), 0), 0.3f) << "the new state reached it";

    // Sounding: it rings out, and the first comes back from the cache with
    // the new state.
    k.midi({{0x90, 60, 100}});
    k.render(512);
    k.select(SwitchKel::testOne);
    EXPECT_EQ(k.kel->current, first);
    ASSERT_EQ(k.kel->transitions.size(), 1);
    EXPECT_EQ(k.kel->transitions[0].instance, second);
    EXPECT_EQ(k.playing()->getParameter(k.playing(), 0), 0.1f);
    EXPECT_EQ(k.kel->cache->count(), 0);

    // The list is full: the sounding first one goes to the cache once a
    // third instance plays.
    k.midi({{0x90, 64, 100}});
    k.render(512);
    k.select(SwitchKel::testTwo);
    EXPECT_NE(k.kel->current, first);
    EXPECT_NE(k.kel->current, second);
    EXPECT_EQ(k.kel->transitions.size(), 1);
    EXPECT_EQ(k.playing()->getParameter(k.playing(), 0), 0.3f);
    EXPECT_EQ(k.kel->cache->count(), 1);
    EXPECT_EQ(cockosRequests(k.host), 2u);
}

// The calls around a restore as the test instrument logged them: a freshly
// loaded instrument is restored and then resumed, never suspended first; one
// that comes back from the cache is resumed by the cache, so the restore
// suspends and resumes it around the state.
TEST(PresetSwitching, OnlyAResumedInstrumentIsSuspendedForItsState)
{
    SwitchKel k;
    struct Step {
        Poco::UInt32 preset;
        std::vector<std::string> calls;
    };
    const Step steps[] = {
        {SwitchKel::testOne, {"open", "rate", "block", "name", "resume"}},
        // A second instance, while the first plays; the silent first then
        // goes to the cache, which suspends it.
        {SwitchKel::testTwo, {"open", "rate", "block", "name", "resume", "suspend"}},
        // The first back from the cache, which resumes it; the second to
        // the cache.
        {SwitchKel::testOne, {"resume", "rate", "block", "suspend", "name", "resume", "suspend"}},
    };
    for (const Step& step : steps) {
        PluginHome::clearTestSynthCalls();
        k.select(step.preset);
        ASSERT_NE(k.playing(), nullptr);
        std::vector<std::string> calls;
        for (const auto& call : PluginHome::testSynthCalls()) {
            switch (call.opcode) {
            case effOpen:
                calls.push_back("open");
                break;
            case effSetSampleRate:
                calls.push_back("rate");
                break;
            case effSetBlockSize:
                calls.push_back("block");
                break;
            case effSetProgramName:
                calls.push_back("name");
                break;
            case effMainsChanged:
                calls.push_back(call.value ? "resume" : "suspend");
                break;
            default:
                break;
            }
        }
        EXPECT_EQ(calls, step.calls) << "preset " << step.preset;
    }
}

TEST(PresetSwitching, SynthChangeTellsTheHostAndImageIdsFollowTheirAliases)
{
    SwitchKel k;
    const std::size_t displaysBefore = k.host.requests(audioMasterUpdateDisplay).size();
    struct Case {
        Poco::UInt32 preset;
        const char* instrument;
        std::size_t cockosTotal;
    };
    const Case cases[] = {
        {SwitchKel::testOne, "KTs1", 2},
        {SwitchKel::testTwo, "KTs1", 2},
        {SwitchKel::chunky, "KTs2", 4},
        // An image of 'H4M9' is played by the instrument that took its ID over.
        {SwitchKel::aliasPreset, "g7U0", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        k.select(c.preset);
        ASSERT_NE(k.playing(), nullptr);
        EXPECT_EQ(fourChars(k.playing()->uniqueID), c.instrument);
        EXPECT_EQ(cockosRequests(k.host), c.cockosTotal);
    }
    EXPECT_EQ(k.playing()->getParameter(k.playing(), 1), 0.7f);
    EXPECT_GE(k.host.requests(audioMasterUpdateDisplay).size(), displaysBefore + 4) << "one display update per switch";
    EXPECT_EQ(PresetBrowserVsti::instrumentIdOf(fourCharCode("adop")), fourCharCode("a128"));
    EXPECT_EQ(PresetBrowserVsti::instrumentIdOf(fourCharCode("KTs1")), fourCharCode("KTs1"));
}

// A switch takes the old instrument away only once the new one is loaded and
// restored: one that fails leaves everything as it was (what plays and
// sounds, its synth and the assets it reads from its audio block, the
// current preset and the bank) and says why.
TEST(PresetSwitching, FailuresKeepTheInstrumentThatPlayedAndSayWhy)
{
    FakeInstrument fake(0, 2, true);   // outlives the instance, whose cache holds it
    fake.setChunkThrows = true;
    SwitchKel k;
    constexpr Poco::UInt32 refusesSynth = 650, opensNotSynth = 651;
    constexpr Poco::UInt32 refusesPreset = 50, opensNotPreset = 51;
    {
        DbHome& db = k.home.db();
        DbHome::Batch batch(db);
        SwitchHome::insertSynth(db, {refusesSynth, "Refuses", "KTsR", PluginHome::testSynthPath("keltestsynth-refuses"), 0});
        SwitchHome::insertSynth(db, {opensNotSynth, "Opens Not", "KTs5", PluginHome::testSynthPath("keltestsynth-throws"), 0});
        SwitchHome::insertPreset(db, {refusesPreset, "Refused", refusesSynth, SwitchHome::parameterImage("KTsR", {0.1f, 1.0f}),
                                      50, 0, ""});
        SwitchHome::insertPreset(db, {opensNotPreset, "Never Opened", opensNotSynth,
                                      SwitchHome::parameterImage("KTs5", {0.1f, 1.0f}), 51, 0, ""});
        // The playing preset's asset, in memory once it plays.
        db.exec("INSERT INTO ASSETS (SYNTH_ID, ASSET_ID, ASSET_NAME, STATUS, ASSET_SIZE, NCHUNKS, NCHUNKS_DL) VALUES "
                "(600, 1, 'kick.wav', 1, 3, 1, 1); INSERT INTO ASSETS_MAP (ITEM_ID, ASSET_ID) VALUES (1, 1)");
        batch.commit();
    }
    KelDB::instance()->refreshSynths();
    Poco::File(KelPresetStorageBase::assetFolder(SwitchKel::testSynth, 1)).createDirectories();
    TempHome::writeFile(KelPresetStorageBase::assetChunkPath(SwitchKel::testSynth, 1, 0), "abc");
    auto* cached = new PluginLoader();
    cached->effect = &fake.effect;   // 'Fake': the switch finds it in the cache
    k.kel->cache->put(cached);
    // The switches start from slot 2; the one that throws goes through slot 6.
    k.setSlot(2, SwitchKel::testOne, SwitchKel::testSynth, 1);
    k.setSlot(6, refusesPreset, refusesSynth, 50);
    SwitchEvents seen(k.kel->events);
    // Whether the instrument that plays reads its asset from its audio block.
    const auto readsItsAsset = [&k] { return assetHeard(k) == "abc"; };
    const auto sounds = [&k] {
        const std::vector<float> samples = k.render(256);
        return std::any_of(samples.begin(), samples.end(), [](float sample) { return sample != 0.0f; });
    };

    struct Case {
        const char* what;
        Poco::UInt32 preset;
        Poco::UInt32 synth;
        std::string box;
        bool pathCleared;
        bool locateAsked;
    };
    const Case cases[] = {
        {"missing plug-in file", SwitchKel::resetPreset, SwitchKel::resetSynth, "Plugin file (reset) not found", true,
         true},
        {"another instrument's ID", SwitchKel::wrongIdPreset, SwitchKel::wrongIdSynth,
         "Effect ID mismatch: expected 4B547A7A, found 4B547331 (KTs1)", true, false},
        {"too old a version", SwitchKel::tooNewPreset, SwitchKel::tooNewSynth,
         "This version (1) of the plugin is not supported (needs version 5)", true, false},
        {"an instrument that fails to open", opensNotPreset, opensNotSynth,
         "Plugin file (" + PluginHome::testSynthPath("keltestsynth-throws") + ") load error", true, false},
        {"a restore that throws, freshly loaded, through the bank", refusesPreset, refusesSynth, "error while setting preset data for Refuses",
         false, false},
        {"a restore that throws, from the cache", SwitchKel::fakePreset, SwitchKel::fakeSynth,
         "error while setting preset data for Fake", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        k.kel->events.bankSlotSelectRequested.notify(&k, 2u);
        AEffect* before = k.playing();
        ASSERT_NE(before, nullptr);
        const Kel::Synth* synthBefore = k.kel->currentSynth;
        ASSERT_TRUE(readsItsAsset());
        k.midi({{0x90, 60, 100}});
        ASSERT_TRUE(sounds());
        k.dialogs->script({});
        const std::size_t boxesBefore = k.boxes().size();
        seen.log.clear();

        k.select(c.preset);
        EXPECT_EQ(k.playing(), before);
        EXPECT_TRUE(sounds()) << "the note playing was cut";
        EXPECT_EQ(k.kel->currentSynth.load(), synthBefore);
        EXPECT_TRUE(k.kel->hostedAssets.holds(SwitchKel::testSynth));
        EXPECT_TRUE(readsItsAsset()) << "the instrument that plays lost its asset";
        EXPECT_EQ(k.kel->context->currentPresetId, SwitchKel::testOne);
        EXPECT_EQ(k.kel->currentPresetCopy().itemId, SwitchKel::testOne);
        EXPECT_EQ(k.effect->dispatcher(k.effect, effGetProgram, 0, 0, nullptr, 0), 2);
        EXPECT_EQ(k.kel->bankSlotPresetId(6), refusesPreset);
        ASSERT_EQ(k.boxes().size(), boxesBefore + 1);
        EXPECT_EQ(k.boxes().back(), c.box);
        EXPECT_EQ(k.dialogs->calls().back().title, "Error");
        Kel::Synth* synth = nullptr;
        ASSERT_TRUE(KelDB::instance()->getSynth(c.synth, &synth));
        EXPECT_EQ(synth->pluginPath.empty(), c.pathCleared);
        const bool locateAsked = std::any_of(seen.log.begin(), seen.log.end(),
                                             [](const std::string& line) { return line.rfind("locate", 0) == 0; });
        EXPECT_EQ(locateAsked, c.locateAsked);
        EXPECT_TRUE(std::none_of(seen.log.begin(), seen.log.end(),
                                 [](const std::string& line) { return line.rfind("current", 0) == 0; }));
        k.midi({{0x80, 60, 0}});
        k.render(8192);
    }
    // The instrument whose restore threw is back in the cache.
    EXPECT_EQ(k.kel->cache->take(fourCharCode("Fake")), cached);
    k.kel->cache->put(cached);

    // A missing preset file leaves the instrument playing (the store asks
    // about downloading it again).
    k.select(SwitchKel::testOne);
    k.dialogs->script({Vantor::os::DialogAnswer::No});
    k.select(SwitchKel::missingFile);
    EXPECT_NE(k.playing(), nullptr);
    EXPECT_EQ(k.boxes().back(), "Couldn't find preset file. Redownload ?");
}

// The host hears that the parameters changed once the new instrument plays:
// a host that reads them when the notice comes reads the new instrument's
// names, as it reads them afterwards.
TEST(PresetSwitching, TheHostReadsTheNewInstrumentsParametersWhenToldTheyChanged)
{
    SwitchKel k;
    const auto nameOf = [](AEffect* kel, VstInt32 index) {
        char text[kVstMaxParamStrLen + 1] = {};
        kel->dispatcher(kel, effGetParamName, index, 0, text, 0);
        return std::string(text);
    };
    std::vector<std::string> namesAtNotices;
    k.host.onRequest = [&](AEffect* kel, const RecordingHost::Request& request) {
        const bool parametersChanged = request.opcode == audioMasterVendorSpecific && request.index == cockosIndex;
        if (parametersChanged || request.opcode == audioMasterUpdateDisplay)
            namesAtNotices.push_back(nameOf(kel, PresetBrowserVsti::hostedParameterBase));
    };
    // Each a new synth: the parameter list goes and comes, then the display.
    for (const Poco::UInt32 preset : {SwitchKel::testOne, SwitchKel::karsPreset, SwitchKel::testTwo}) {
        SCOPED_TRACE(preset);
        namesAtNotices.clear();
        k.select(preset);
        const std::string name = nameOf(k.effect, PresetBrowserVsti::hostedParameterBase);
        EXPECT_EQ(name == "Release", preset != SwitchKel::karsPreset);
        ASSERT_GE(namesAtNotices.size(), 3u);
        EXPECT_EQ(namesAtNotices, std::vector<std::string>(namesAtNotices.size(), name));
    }
    k.host.onRequest = nullptr;
}

// A slot given another preset while the request thread prepares it does not
// keep the instrument of its old preset ready: the next program change
// plays the preset the slot holds.
TEST(PresetSwitching, APreparedSlotPlaysThePresetItHoldsNow)
{
    bool slotChanged = false;   // outlives the instance's request thread
    SwitchKel k;
    // The bank changes once the instrument for the slot's first preset is
    // ready, just before it is installed.
    k.kel->beforeSlotInstalled = [&](unsigned slot) {
        if (slot != 3 || slotChanged)
            return;
        slotChanged = true;
        k.kel->events.bankSlotAssignRequested.notify(&k, PresetBrowserEvents::SlotAssignment(3, SwitchKel::testTwo));
    };
    k.setSlot(3, SwitchKel::testOne, SwitchKel::testSynth, 1);
    k.select(SwitchKel::chunky);
    k.kel->requests.post(AudioRequests::Kind::prepareBank);
    k.kel->deliverAudioRequests();
    ASSERT_TRUE(slotChanged);
    // The request thread prepares the slot again meanwhile, or the change
    // loads its instrument: either way the slot's preset now.
    k.kel->deliverAudioRequests();

    k.midi({{0xC0, 3, 0}});
    AEffect* playing = k.playing();
    ASSERT_NE(playing, nullptr);
    EXPECT_EQ(playing->getParameter(playing, 0), 0.3f) << "the slot's old preset plays";
    EXPECT_EQ(playing->getParameter(playing, 1), 0.5f);
    k.kel->deliverAudioRequests();
    EXPECT_EQ(k.kel->currentPresetCopy().itemId, SwitchKel::testTwo);
    EXPECT_EQ(k.kel->bankSlotPresetId(3), SwitchKel::testTwo);
}

// The request thread announces a program change of the audio thread once
// it checked that its instrument still plays; a second change may come in
// between. The first announcement then writes nothing: the host hears only
// of the preset that plays, and the playing instrument's asset requests are
// answered from its own synth's assets.
TEST(PresetSwitching, AnAnnouncementNeverUndoesALaterSwap)
{
    bool swappedAgain = false;   // outlives the instance's request thread
    SwitchKel k;
    {
        // An asset of one name for each synth, used by Test One and Chunky.
        DbHome& db = k.home.db();
        DbHome::Batch batch(db);
        db.exec("INSERT INTO ASSETS (SYNTH_ID, ASSET_ID, ASSET_NAME, STATUS, ASSET_SIZE, NCHUNKS, NCHUNKS_DL) VALUES "
                "(600, 1, 'kick.wav', 1, 3, 1, 1), (601, 2, 'kick.wav', 1, 3, 1, 1); "
                "INSERT INTO ASSETS_MAP (ITEM_ID, ASSET_ID) VALUES (1, 1), (3, 2)");
        batch.commit();
    }
    for (const auto& [synth, asset, bytes] : {std::tuple{SwitchKel::testSynth, 1u, "abc"},
                                              std::tuple{SwitchKel::chunkSynth, 2u, "xyz"}}) {
        Poco::File(KelPresetStorageBase::assetFolder(synth, asset)).createDirectories();
        TempHome::writeFile(KelPresetStorageBase::assetChunkPath(synth, asset, 0), bytes);
    }
    k.setSlot(2, SwitchKel::chunky, SwitchKel::chunkSynth, 3);
    k.setSlot(5, SwitchKel::testOne, SwitchKel::testSynth, 1);
    k.select(SwitchKel::testTwo);
    k.kel->requests.post(AudioRequests::Kind::prepareBank);
    k.kel->deliverAudioRequests();
    ASSERT_TRUE(k.kel->slotPrepared(2) && k.kel->slotPrepared(5));

    // Slot 2 comes in just after the swap to slot 5 was found playing.
    k.kel->beforeSwapAnnounced = [&](unsigned slot) {
        if (slot != 5 || swappedAgain)
            return;
        swappedAgain = true;
        k.midi({{0xC0, 2, 0}});
    };
    // Every announcement, with what plays then and what it hears of its asset.
    struct Announcements {
        SwitchKel& k;
        std::vector<std::string> log;
        void onCurrent(const void*, const Kel::PresetData& preset)
        {
            const Kel::Synth* synth = k.kel->currentSynth;
            log.push_back(preset.name + ": " + fourChars(k.playing()->uniqueID) + " plays, synth " +
                          std::to_string(synth ? synth->synthId : 0) + ", asset " + assetHeard(k));
        }
    } announced{k, {}};
    k.kel->events.currentPresetChanged += Poco::delegate(&announced, &Announcements::onCurrent);

    k.midi({{0xC0, 5, 0}});
    // Twice: the swaps are announced once the request thread's turn is over.
    k.kel->deliverAudioRequests();
    k.kel->deliverAudioRequests();
    k.kel->events.currentPresetChanged -= Poco::delegate(&announced, &Announcements::onCurrent);
    ASSERT_TRUE(swappedAgain);
    EXPECT_EQ(announced.log, (std::vector<std::string>{"Chunky: KTs2 plays, synth 601, asset xyz"}));
    EXPECT_EQ(k.kel->currentPresetCopy().itemId, SwitchKel::chunky);
    EXPECT_EQ(k.kel->context->currentPresetId, SwitchKel::chunky);
    EXPECT_EQ(k.kel->currentSynth.load()->synthId, SwitchKel::chunkSynth);
    EXPECT_EQ(assetHeard(k), "xyz");
    EXPECT_EQ(k.effect->dispatcher(k.effect, effGetProgram, 0, 0, nullptr, 0), 2);
}

// An instrument swapped out by a program change may come back for a later
// one: silent, it goes to the cache, and a slot with nothing ready takes it
// out again. Both swaps are then announced in one pass of the request
// thread, the later one first (slots go in order). The earlier one writes
// nothing although its instrument plays: the host is told only of the
// preset that plays, and the program name and the saved state name it from
// the swap on, before its announcement too.
TEST(PresetSwitching, AnInstrumentBackFromTheCacheIsAnnouncedOnlyForItsLastSwap)
{
    bool swapped = false;   // outlives the instance's request thread
    std::string nameBefore;
    Poco::UInt32 savedBefore = 0;
    AEffect* recycled = nullptr;
    SwitchKel k;
    k.setSlot(0, SwitchKel::chunky, SwitchKel::chunkSynth, 3);
    k.setSlot(2, SwitchKel::chunky, SwitchKel::chunkSynth, 3);
    k.setSlot(5, SwitchKel::testOne, SwitchKel::testSynth, 1);
    k.select(SwitchKel::chunky);
    k.kel->requests.post(AudioRequests::Kind::prepareBank);
    k.kel->deliverAudioRequests();
    ASSERT_TRUE(k.kel->slotPrepared(0) && k.kel->slotPrepared(2) && k.kel->slotPrepared(5));

    // While the swap to slot 0 is announced, three more come.
    k.kel->beforeSwapAnnounced = [&](unsigned slot) {
        if (slot != 0 || swapped)
            return;
        swapped = true;
        k.midi({{0xC0, 5, 0}});
        recycled = k.playing();
        k.midi({{0xC0, 2, 0}});
        // Silent, Test One's instrument leaves the ring-out list for the cache.
        k.render(64);
        k.kel->collectSilentInstruments();
        k.kel->events.bankSlotAssignRequested.notify(&k, PresetBrowserEvents::SlotAssignment(3, SwitchKel::testTwo));
        k.midi({{0xC0, 3, 0}});
        nameBefore = k.programName();
        savedBefore = k.savedPresetId();
    };
    std::vector<std::string> announced;
    struct Log {
        std::vector<std::string>& lines;
        void onCurrent(const void*, const Kel::PresetData& preset) { lines.push_back(preset.name); }
    } log{announced};
    k.kel->events.currentPresetChanged += Poco::delegate(&log, &Log::onCurrent);
    k.midi({{0xC0, 0, 0}});
    k.kel->deliverAudioRequests();
    k.kel->deliverAudioRequests();
    k.kel->events.currentPresetChanged -= Poco::delegate(&log, &Log::onCurrent);

    ASSERT_TRUE(swapped);
    ASSERT_EQ(k.playing(), recycled) << "slot 3 did not take Test One's instrument from the cache";
    EXPECT_EQ(k.playing()->getParameter(k.playing(), 0), 0.3f) << "Test Two's state";
    EXPECT_EQ(announced, (std::vector<std::string>{"Test Two"}));
    EXPECT_EQ(nameBefore, "Test Two") << "between the swap and its announcement";
    EXPECT_EQ(savedBefore, SwitchKel::testTwo) << "between the swap and its announcement";
    EXPECT_EQ(k.programName(), "Test Two");
    EXPECT_EQ(k.savedPresetId(), SwitchKel::testTwo);
    EXPECT_EQ(k.kel->context->currentPresetId, SwitchKel::testTwo);
    EXPECT_EQ(k.effect->dispatcher(k.effect, effGetProgram, 0, 0, nullptr, 0), 3);
}

// The host chooses slot 5 on its GUI thread; after that switch's exchange,
// while it announces its preset and opens the hosted editor, a program change
// to slot 7 arrives on the audio thread and plays. The program number names
// the slot that plays, as the program name and the saved state do.
TEST(PresetSwitching, RaceOfAProgramChangeAndAHostsSwitchLeavesTheSlotThatPlays)
{
    std::atomic<bool> crossed{false};   // outlives the instance's request thread
    SwitchKel k;
    k.setSlot(5, SwitchKel::testOne, SwitchKel::testSynth, 1);
    k.setSlot(7, SwitchKel::testTwo, SwitchKel::testSynth, 2);
    k.kel->lastStateChange -= 60'000'000;
    k.kel->requests.post(AudioRequests::Kind::prepareBank);
    k.kel->deliverAudioRequests();
    ASSERT_TRUE(k.kel->slotPrepared(7));

    struct Crossing {
        SwitchKel& k;
        std::atomic<bool>& crossed;
        void onCurrent(const void*, const Kel::PresetData& preset)
        {
            if (preset.itemId != SwitchKel::testOne || crossed.exchange(true))
                return;
            std::thread audio([this] { k.midi({{0xC0, 7, 0}}); });
            audio.join();
        }
    } crossing{k, crossed};
    k.kel->events.currentPresetChanged += Poco::delegate(&crossing, &Crossing::onCurrent);
    EXPECT_EQ(k.effect->dispatcher(k.effect, effSetProgram, 0, 5, nullptr, 0), 1);
    k.kel->events.currentPresetChanged -= Poco::delegate(&crossing, &Crossing::onCurrent);
    k.kel->deliverAudioRequests();
    k.kel->deliverAudioRequests();

    ASSERT_TRUE(crossed.load());
    EXPECT_EQ(k.kel->currentPresetCopy().itemId, SwitchKel::testTwo);
    EXPECT_EQ(k.programName(), "Test Two");
    EXPECT_EQ(k.savedPresetId(), SwitchKel::testTwo);
    EXPECT_EQ(k.effect->dispatcher(k.effect, effGetProgram, 0, 0, nullptr, 0), 7);
}

// A host's choice that does not play (an empty slot, a slot whose preset is
// gone) leaves the program number on the slot that plays.
TEST(PresetSwitching, AHostsChoiceThatDoesNotPlayLeavesTheProgramNumber)
{
    SwitchKel k;
    k.setSlot(5, SwitchKel::testOne, SwitchKel::testSynth, 1);
    k.setSlot(8, 999, SwitchKel::testSynth, 4242);
    k.kel->lastStateChange -= 60'000'000;
    ASSERT_EQ(k.effect->dispatcher(k.effect, effSetProgram, 0, 5, nullptr, 0), 1);
    ASSERT_EQ(k.programName(), "Test One");

    for (const VstIntPtr chosen : {9, 8}) {
        SCOPED_TRACE(chosen);
        EXPECT_EQ(k.effect->dispatcher(k.effect, effSetProgram, 0, chosen, nullptr, 0), 1);
        EXPECT_EQ(k.programName(), "Test One");
        EXPECT_EQ(k.effect->dispatcher(k.effect, effGetProgram, 0, 0, nullptr, 0), 5);
    }
    EXPECT_EQ(k.boxes(), (std::vector<std::string>{"Preset 999 doesn't exist anymore."}));
}

TEST(PresetSwitching, BankSlotsStandForTheirPresetEvenWhenItChanged)
{
    SwitchKel k;
    SwitchEvents seen(k.kel->events);
    // A local preset whose content changed: the first (lowest id) available
    // preset of the synth with the slot's CRC takes its place, not a later
    // copy with the same content.
    k.home.db().exec("insert into ITEMS (ITEM_ID, ITEM_NAME, STATUS, ENABLED, SYNTH_ID, CRC, ITEM_PRICE, "
                     "PRICING_POLICY, ITEM_PAYMENT_KEY, MINE) values (40, 'Same Crc Copy', 1, 1, 600, 77, 0, 0, '', 0)");
    k.setSlot(7, SwitchKel::localStale, SwitchKel::testSynth, 77);
    // A preset the database no longer holds, with no copy.
    k.setSlot(8, 999, SwitchKel::testSynth, 4242);

    const unsigned int seven = 7, eight = 8;
    k.kel->events.bankSlotSelectRequested.notify(&k, seven);
    EXPECT_EQ(k.kel->bankSlotPresetId(7), SwitchKel::sameCrc);
    EXPECT_EQ(k.kel->context->currentPresetId, SwitchKel::sameCrc);
    EXPECT_EQ(k.effect->dispatcher(k.effect, effGetProgram, 0, 0, nullptr, 0), 7);

    seen.log.clear();
    k.kel->events.bankSlotSelectRequested.notify(&k, eight);
    EXPECT_EQ(k.boxes(), (std::vector<std::string>{"Preset 999 doesn't exist anymore."}));
    EXPECT_EQ(seen.log, (std::vector<std::string>{"slot 8"}));
    EXPECT_EQ(k.kel->context->currentPresetId, SwitchKel::sameCrc);

    // Without a sender only the display moves.
    k.kel->events.bankSlotSelectRequested.notify(nullptr, seven);
    EXPECT_EQ(k.boxes().size(), 1u);

    // Assigning a preset to a slot keeps the slot's user-control values.
    seen.log.clear();
    k.kel->events.bankSlotAssignRequested.notify(&k, PresetBrowserEvents::SlotAssignment(3, SwitchKel::testTwo));
    EXPECT_EQ(seen.log, (std::vector<std::string>{"assigned 3 2"}));
    EXPECT_EQ(k.kel->bankSlotPresetId(3), SwitchKel::testTwo);
    k.kel->events.bankSlotAssignRequested.notify(&k, PresetBrowserEvents::SlotAssignment(3, 999));
    k.kel->events.bankSlotAssignRequested.notify(&k, PresetBrowserEvents::SlotAssignment(128, SwitchKel::testOne));
    EXPECT_EQ(k.kel->bankSlotPresetId(3), SwitchKel::testTwo) << "an unknown preset or slot changes nothing";
}

TEST(PresetSwitching, NextAndPreviousStepThroughThePages)
{
    SwitchKel k({"presetDatabase.itemsPerPage: 3"});
    k.kel->events.searchTextChanged.notify(&k, std::string("Step"));
    k.select(SwitchKel::stepFirst);

    struct Step {
        bool next;
        Poco::UInt32 expected;
    };
    const Step steps[] = {
        {true, 21},  {true, 22},
        {true, 23},   // the last of the first page: the next page's first
        {true, 24},
        {true, 24},   // the last of the last page: nothing
        {false, 23},
        {false, 22},  // the first of the second page: the first page's last
        {false, 21}, {false, 20},
        {false, 20},  // the first of the first page: nothing
    };
    const Poco::UInt64 unused = 0;
    for (const Step& step : steps) {
        if (step.next)
            k.kel->events.nextPresetRequested.notify(&k, unused);
        else
            k.kel->events.previousPresetRequested.notify(&k, unused);
        EXPECT_EQ(k.kel->context->currentPresetId, step.expected) << (step.next ? "next" : "previous");
    }
}

namespace {

// A switch hosts the new instrument with Kel's own callback: its parameter
// reports reach the music host as Kel's parameters from 32 on. Only the
// instrument that plays reports there: the touches and values of one being
// prepared for a bank slot, or ringing out, would be recorded for an
// instrument that does not play.
TEST(PresetSwitchingHost, OnlyThePlayingInstrumentReportsToTheHost)
{
    SwitchKel kel({"kel.maxPresetTransition: 1"});
    kel.setSlot(4, SwitchKel::testTwo, SwitchKel::testSynth, 2);
    kel.select(SwitchKel::testOne);
    kel.midi({{0x90, 60, 100}});
    kel.render(512);
    AEffect* ringing = kel.playing();
    kel.select(SwitchKel::chunky);
    ASSERT_EQ(kel.kel->transitions.size(), 1);
    ASSERT_EQ(kel.kel->transitions[0].instance->effect, ringing);
    kel.kel->prepareBankSlots();
    ASSERT_TRUE(kel.kel->slotPrepared(4));
    AEffect* prepared = kel.kel->prepared[4].load()->loader->effect;
    AEffect* playing = kel.playing();
    ASSERT_NE(playing, nullptr);
    EXPECT_EQ(HostedInstrument::callHost(playing, audioMasterVersion), 2400);

    struct Case {
        const char* what;
        AEffect* instrument;
        bool reaches;
    };
    const Case cases[] = {
        {"playing", playing, true},
        {"prepared for a bank slot", prepared, false},
        {"ringing out", ringing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const VstInt32 opcode : {audioMasterBeginEdit, audioMasterAutomate, audioMasterEndEdit}) {
            SCOPED_TRACE(opcode);
            const std::size_t before = kel.host.requests(opcode).size();
            HostedInstrument::callHost(c.instrument, opcode, 1, 0, nullptr, 0.5f);
            const auto reported = kel.host.requests(opcode);
            ASSERT_EQ(reported.size(), before + (c.reaches ? 1 : 0));
            if (c.reaches) {
                EXPECT_EQ(reported.back().index, 33);
                if (opcode == audioMasterAutomate)
                    EXPECT_EQ(reported.back().opt, 0.5f);
            }
        }
    }
}

// A user control moved in the editor is recorded by the host as automation;
// a host may answer that by switching presets from inside the call, which
// waits until nothing reads the instrument it replaces any more.
TEST(PresetSwitchingHost, AHostMaySwitchPresetsWhenAUserControlMoves)
{
    SwitchKel kel;
    kel.setSlot(1, SwitchKel::chunky, SwitchKel::chunkSynth, 3);
    kel.select(SwitchKel::testOne);
    kel.kel->lastStateChange -= 60'000'000;   // the host's program changes count
    int switches = 0;
    kel.host.onRequest = [&](AEffect* effect, const RecordingHost::Request& request) {
        if (request.opcode != audioMasterAutomate || request.index >= PresetBrowserVsti::userControlCount ||
            switches++ > 0)
            return;
        effect->dispatcher(effect, effSetProgram, 0, 1, nullptr, 0);
    };
    // User control 0 moves the test instrument's level.
    kel.kel->events.userControlChangeRequested.notify(&kel, PresetBrowserEvents::UserControlValue(0, 0.25f));
    kel.host.onRequest = nullptr;
    EXPECT_EQ(switches, 1);
    ASSERT_NE(kel.playing(), nullptr);
    EXPECT_EQ(fourChars(kel.playing()->uniqueID), "KTs2");
    EXPECT_EQ(kel.kel->currentPresetCopy().itemId, SwitchKel::chunky);
    const auto automated = kel.host.requests(audioMasterAutomate);
    ASSERT_FALSE(automated.empty());
    EXPECT_EQ(automated.front().index, 0);
    EXPECT_EQ(automated.front().opt, 0.25f);
}

} // namespace
