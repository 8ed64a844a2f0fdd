// Preset switching over a real database, real preset files and real
// instruments: the bank slot that holds a preset, ring-out and the cache,
// the host's parameter-list notifications on a synth change, image IDs of
// older instrument versions, the failures with their message boxes, bank
// slots that stand for changed presets, and stepping through the results.
#include "core/KelDB.h"
#include "plugin/PresetBrowserVsti.h"
#include "support/FakeInstrument.h"
#include "support/HostedInstrument.h"
#include "support/SwitchKel.h"

#include <Poco/Delegate.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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
// restored: one that fails leaves what played, and says why.
TEST(PresetSwitching, FailuresKeepTheInstrumentThatPlayedAndSayWhy)
{
    FakeInstrument fake(0, 2, true);   // outlives the instance, whose cache holds it
    fake.setChunkThrows = true;
    SwitchKel k;
    auto* cached = new PluginLoader();
    cached->effect = &fake.effect;   // 'Fake': the switch finds it in the cache
    k.kel->cache->put(cached);
    SwitchEvents seen(k.kel->events);

    struct Case {
        Poco::UInt32 preset;
        Poco::UInt32 synth;
        std::string box;
        bool pathCleared;
        bool locateAsked;
    };
    const Case cases[] = {
        {SwitchKel::resetPreset, SwitchKel::resetSynth, "Plugin file (reset) not found", true, true},
        {SwitchKel::wrongIdPreset, SwitchKel::wrongIdSynth, "Effect ID mismatch: expected 4B547A7A, found 4B547331 (KTs1)",
         true, false},
        {SwitchKel::tooNewPreset, SwitchKel::tooNewSynth,
         "This version (1) of the plugin is not supported (needs version 5)", true, false},
        {SwitchKel::fakePreset, SwitchKel::fakeSynth, "error while setting preset data for Fake", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        k.select(SwitchKel::testOne);
        AEffect* before = k.playing();
        ASSERT_NE(before, nullptr);
        k.dialogs->script({});
        const std::size_t boxesBefore = k.boxes().size();
        seen.log.clear();

        k.select(c.preset);
        EXPECT_EQ(k.playing(), before);
        EXPECT_EQ(k.kel->context->currentPresetId, SwitchKel::testOne);
        EXPECT_EQ(k.kel->currentPresetCopy().itemId, SwitchKel::testOne);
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
// reports reach the music host as Kel's parameters.
TEST(PresetSwitchingHost, TheLoadedInstrumentReportsToKel)
{
    SwitchKel kel;
    kel.select(SwitchKel::testOne);
    AEffect* instrument = kel.playing();
    ASSERT_NE(instrument, nullptr);
    EXPECT_EQ(HostedInstrument::callHost(instrument, audioMasterVersion), 2400);
    HostedInstrument::callHost(instrument, audioMasterAutomate, 1, 0, nullptr, 0.5f);
    const auto automated = kel.host.requests(audioMasterAutomate);
    ASSERT_FALSE(automated.empty());
    EXPECT_EQ(automated.back().index, 33);
}

} // namespace
