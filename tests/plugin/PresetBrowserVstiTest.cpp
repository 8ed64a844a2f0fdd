// One plug-in instance built in this process: what construction makes of the
// settings, the instance without a database, two instances and the one
// shutdown they cause, and the small request and query handlers.
#include "support/PluginHome.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "core/Singleton.h"
#include "plugin/PresetBrowserVsti.h"

#include <Poco/PriorityDelegate.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Records the termination event while it exists.
class TerminationRecorder {
public:
    TerminationRecorder()
    {
        KelEventHub::globalTerminationRequested += Poco::priorityDelegate(this, &TerminationRecorder::on, 0);
    }
    // Poco removes a delegate by comparing it, so target, method and priority must match those
    // given at registration. Without the removal the static event would keep a pointer to a dead
    // recorder.
    ~TerminationRecorder()
    {
        KelEventHub::globalTerminationRequested -= Poco::priorityDelegate(this, &TerminationRecorder::on, 0);
    }
    // Reads the registry's size during the notification, which lets a test tell whether the
    // singletons were still there at that moment.
    void on(const void* sender, const Poco::UInt64& value)
    {
        senders.push_back(sender);
        values.push_back(value);
        registrySizeThen = ExecutionnerRegistry::size();
    }
    // Addresses for comparison alone: the instance that sent the event may be gone when a test
    // looks at them. Entry n belongs to entry n of values.
    std::vector<const void*> senders;
    std::vector<Poco::UInt64> values;
    std::size_t registrySizeThen = 0;
};

// Fires every hub event an instance follows: after an instance is gone, a
// delegate left behind would touch freed memory here.
void fireFollowedHubEvents()
{
    // The payloads are named variables because Poco's notify takes its argument by reference.
    // Their content does not matter here, only that the calls reach whoever is still registered.
    Kel::PresetData preset;
    Kel::AssetInformation asset;
    Poco::UInt32 id = 1;
    KelEventHub::PresetIdChange change{1, 2, 3};
    KelEventHub::presetDataUpdated.notify(nullptr, preset);
    KelEventHub::presetAdded.notify(nullptr, preset);
    KelPluginEventHub::presetBought.notify(nullptr, id);
    KelEventHub::presetIdChanged.notify(nullptr, change);
    KelEventHub::presetUploading.notify(nullptr, id);
    KelEventHub::presetDownloading.notify(nullptr, id);
    KelEventHub::assetDownloading.notify(nullptr, asset);
}

// A missing part gives npos, the largest size, so a line that is absent fails when it stands on
// the left of EXPECT_LT.
std::size_t position(const std::string& text, const std::string& part)
{
    return text.find(part);
}

// Lines for the settings file, and the gain and channel counts an instance built from them must
// have.
struct SettingsCase {
    std::vector<std::string> settings;
    float gain;
    VstInt32 inputs;
    VstInt32 outputs;
};

// Shows the settings lines in a failure message, as the cases have no names of their own.
void PrintTo(const SettingsCase& settings, std::ostream* out)
{
    for (const std::string& line : settings.settings)
        *out << line << "; ";
}

class InstanceSettingsTest : public testing::TestWithParam<SettingsCase> {};

// Builds an instance from the case's settings and checks what the host sees in the effect, what
// the instance holds, and the order of the log lines.
TEST_P(InstanceSettingsTest, ConstructionFollowsTheSettings)
{
    const SettingsCase& expected = GetParam();
    PluginHome home(true, expected.settings);
    RecordingHost host;
    AEffect* effect = home.createInstance(host);
    ASSERT_NE(effect, nullptr);
    PresetBrowserVsti* kel = PluginHome::instance(effect);

    EXPECT_EQ(effect->uniqueID, fourCharCode("Kel!"));
    EXPECT_EQ(effect->numPrograms, 128);
    EXPECT_EQ(effect->numParams, 1032);
    // Compares the whole flag word, so an extra flag fails just as a missing one does.
    EXPECT_EQ(effect->flags, effFlagsHasEditor | effFlagsCanReplacing | effFlagsProgramChunks | effFlagsIsSynth);
    EXPECT_EQ(effect->numInputs, expected.inputs);
    EXPECT_EQ(effect->numOutputs, expected.outputs);
    EXPECT_FLOAT_EQ(kel->gain, expected.gain) << "the output level event fired once at construction";
    EXPECT_NE(kel->context, nullptr);
    EXPECT_EQ(kel->transitionLimit, 4);
    EXPECT_EQ(kel->midiLearnTarget, -1);
    EXPECT_EQ(PresetBrowserVsti::liveInstances(), 1);
    // Stands for a complete construction: without a database these two events have no followers.
    EXPECT_TRUE(kel->events.presetSelectRequested.hasDelegates());
    EXPECT_TRUE(kel->events.outputLevelChanged.hasDelegates());

    // Read while the instance is still open, so the log holds nothing from its destruction.
    const std::string log = TempHome::readFile(home.logPath());
    EXPECT_LT(position(log, "KelConfigurationBase::initFileLogger"), position(log, "PresetBrowserVsti start"));
    EXPECT_LT(position(log, "PresetBrowserVsti start"), position(log, "PresetBrowserVsti end"));
    PluginHome::close(effect);
    EXPECT_EQ(PresetBrowserVsti::liveInstances(), 0);
}

// Gains fit 2 to the power (8 * level - 4): level 0.75 gives 4, 0.25 gives 0.25, and the ends 0
// and 1 give 1/16 and 16. Channel counts are held between 0 and 64, so 100 becomes 64 and -3
// becomes 0; without a setting there are two of each.
INSTANTIATE_TEST_SUITE_P(
    Settings, InstanceSettingsTest,
    testing::Values(SettingsCase{{}, 1.0f, 2, 2},
                    SettingsCase{{"kel.outputLevel: 0.75"}, 4.0f, 2, 2},
                    SettingsCase{{"kel.outputLevel: 0.25", "kel.numInputs: 8", "kel.numOutputs: 64"}, 0.25f, 8, 64},
                    // The channel tables handed to hosted instruments hold 64.
                    SettingsCase{{"kel.outputLevel: 0", "kel.numInputs: 100", "kel.numOutputs: -3"}, 1.0f / 16, 64, 0},
                    SettingsCase{{"kel.outputLevel: 1", "kel.numOutputs: 65"}, 16.0f, 2, 64}),
    [](const testing::TestParamInfo<SettingsCase>& info) { return "case" + std::to_string(info.index); });

// Compares, event by event, whether a freshly built instance has a follower with whether it should
// have one.
TEST(PresetBrowserVstiTest, FollowsItsOwnEventsThatTheCoreHandles)
{
    PluginHome home;
    RecordingHost host;
    AEffect* effect = home.createInstance(host);
    ASSERT_NE(effect, nullptr);
    // A reference into the instance, so it must not be used after the close at the end.
    PresetBrowserEvents& e = PluginHome::instance(effect)->events;
    // Every event of the block, and whether the core (or, for 19, the browse
    // context) or the editor, which exists while its window is closed, follows it.
    const std::vector<std::pair<bool, bool>> followed{
        {e.searchTextChanged.hasDelegates(), true},             {e.resultRangeSelectRequested.hasDelegates(), false},
        {e.presetSelectRequested.hasDelegates(), true},         {e.bankSlotSelectRequested.hasDelegates(), true},
        {e.bankSelectionCleared.hasDelegates(), false},         {e.bankSlotAssignRequested.hasDelegates(), true},
        {e.bankSlotAssigned.hasDelegates(), false},             {e.currentPresetChanged.hasDelegates(), false},
        {e.nextPresetRequested.hasDelegates(), true},           {e.previousPresetRequested.hasDelegates(), true},
        {e.pluginEditorToggleRequested.hasDelegates(), true},   {e.userControlChangeRequested.hasDelegates(), true},
        {e.midiLearnRequested.hasDelegates(), true},            {e.userControlBankSelected.hasDelegates(), true},
        {e.pluginLocateRequested.hasDelegates(), true},         {e.pluginsFolderLocateRequested.hasDelegates(), true},
        {e.autoImportToggled.hasDelegates(), true},             {e.importPresetRequested.hasDelegates(), true},
        {e.importAllPresetsRequested.hasDelegates(), true},     {e.searchClearRequested.hasDelegates(), true},
        {e.selectedPresetsQuery.hasDelegates(), false},         {e.configWindowRequested.hasDelegates(), true},
        {e.modalPanelCloseRequested.hasDelegates(), true},     {e.aboutPanelRequested.hasDelegates(), true},
        {e.messagePanelRequested.hasDelegates(), true},        {e.helpTextChanged.hasDelegates(), false},
        {e.openHostIORequested.hasDelegates(), true},          {e.presetPriceChangeRequested.hasDelegates(), true},
        {e.uploadAllPresetsRequested.hasDelegates(), true},     {e.uploadCurrentPresetRequested.hasDelegates(), true},
        {e.buyCreditsPageRequested.hasDelegates(), true},      {e.buyCartRequested.hasDelegates(), true},
        {e.buyPresetRequested.hasDelegates(), true},            {e.buySetRequested.hasDelegates(), true},
        {e.pluginCacheClearRequested.hasDelegates(), true},     {e.searchOrderingRequested.hasDelegates(), true},
        {e.userControlChanged.hasDelegates(), true},           {e.hostedPresetChanged.hasDelegates(), false},
        {e.freePresetSelected.hasDelegates(), false},           {e.presetForSaleSelected.hasDelegates(), true},
        {e.boughtPresetSelected.hasDelegates(), false},         {e.importFileRequested.hasDelegates(), true},
        {e.importFxpRequested.hasDelegates(), true},            {e.pluginFileDropped.hasDelegates(), true},
        {e.currentPresetIdQuery.hasDelegates(), true},          {e.currentPresetDataQuery.hasDelegates(), true},
        {e.searchResultsQuery.hasDelegates(), true},            {e.userControlLabelQuery.hasDelegates(), true},
        {e.outputLevelChanged.hasDelegates(), true},            {e.userControlLabelModeToggled.hasDelegates(), true},
        {e.realtimeSynthInfoChanged.hasDelegates(), false}};
    // A row's position serves as its event number, so the count guards against a row that was
    // dropped or added by mistake.
    ASSERT_EQ(followed.size(), 51u);
    // The message gives the number because the pairs hold plain booleans: "event 19" is
    // searchClearRequested, counting from 0.
    for (std::size_t number = 0; number < followed.size(); ++number)
        EXPECT_EQ(followed[number].first, followed[number].second) << "event " << number;
    PluginHome::close(effect);
}

// Follows the count of live instances from two to none and up again. The shared shutdown belongs
// to the close that leaves no instance, and it must happen in order: destructor, termination
// event, then the singletons.
TEST(PresetBrowserVstiTest, TwoInstancesShutDownOnceAfterTheLast)
{
    PluginHome home;
    RecordingHost host;
    TerminationRecorder termination;
    AEffect* first = home.createInstance(host);
    AEffect* second = home.createInstance(host);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(PresetBrowserVsti::liveInstances(), 2);
    // Taken with both instances open, as the reference for "nothing drained yet" below.
    const std::size_t singletons = ExecutionnerRegistry::size();
    EXPECT_GE(singletons, 2u);

    PluginHome::close(first);
    // One instance is still alive, so neither the event nor the cleanup may have happened.
    EXPECT_TRUE(termination.values.empty());
    EXPECT_EQ(ExecutionnerRegistry::size(), singletons);
    EXPECT_NE(KelConfiguration::existing(), nullptr);
    EXPECT_EQ(home.logLines("cleanup singletons").size(), 0u);

    // Saved before the close, since the effect must not be read afterwards.
    const void* lastObject = second->object;
    PluginHome::close(second);
    // ASSERT, because the lines below index the first entry.
    ASSERT_EQ(termination.values.size(), 1u);
    EXPECT_EQ(termination.values[0], 0u);
    EXPECT_EQ(termination.senders[0], lastObject);
    // The same count as with two live instances, so followers of the event can still use the
    // singletons.
    EXPECT_EQ(termination.registrySizeThen, singletons) << "the singletons are drained after the event";
    EXPECT_EQ(ExecutionnerRegistry::size(), 0u);
    // existing() has to report null here without building a new object, or the check would undo
    // the shutdown it tests.
    EXPECT_EQ(KelConfiguration::existing(), nullptr);
    EXPECT_EQ(KelDB::existing(), nullptr);

    const std::vector<std::string> ends = home.logLines("~PresetBrowserVsti() end");
    const std::vector<std::string> cleanups = home.logLines("cleanup singletons");
    ASSERT_EQ(ends.size(), 2u);
    ASSERT_EQ(cleanups.size(), 1u);
    const std::string log = TempHome::readFile(home.logPath());
    // rfind takes the last of the two destructor lines, so both must come before the cleanup line.
    EXPECT_LT(log.rfind("~PresetBrowserVsti() end"), log.find("cleanup singletons"));
    // Both instances are gone by now, and the hub's events have outlived them.
    fireFollowedHubEvents();

    // A later instance builds the singletons anew.
    AEffect* third = home.createInstance(host);
    ASSERT_NE(third, nullptr);
    EXPECT_NE(KelDB::existing(), nullptr);
    PluginHome::close(third);
    // The shutdown is tied to the last live instance rather than to the process: closing the third
    // brings a second event.
    EXPECT_EQ(termination.values.size(), 2u);
}

// An instance that could not load its database must still be created, play silence, answer the
// host and shut down like a complete one.
TEST(PresetBrowserVstiTest, MissingDatabaseGivesASilentInstanceThatAnswersEverything)
{
    // false leaves out the database.
    PluginHome home(false);
    RecordingHost host;
    TerminationRecorder termination;
    AEffect* effect = home.createInstance(host);
    ASSERT_NE(effect, nullptr);
    PresetBrowserVsti* kel = PluginHome::instance(effect);

    const std::vector<std::string> errors = home.logLines(": cannot load database.");
    ASSERT_EQ(errors.size(), 1u);
    // The message has to name the path, so that a user can tell which file was looked for.
    EXPECT_NE(errors[0].find(home.db().databasePath() + ": cannot load database."), std::string::npos);
    // Construction breaks off before it writes its closing line.
    EXPECT_TRUE(home.logLines("PresetBrowserVsti end").empty());
    EXPECT_EQ(kel->context, nullptr);
    EXPECT_EQ(kel->getEditor(), nullptr);
    // None of the handlers is attached, so events fired at such an instance change nothing in it.
    EXPECT_FALSE(kel->events.presetSelectRequested.hasDelegates());
    EXPECT_FALSE(kel->events.outputLevelChanged.hasDelegates());
    EXPECT_FALSE(kel->events.searchTextChanged.hasDelegates());
    EXPECT_FALSE(kel->events.buyCartRequested.hasDelegates());

    // A query nobody answers keeps what the firer put in.
    unsigned int presetId = 1234;
    kel->events.currentPresetIdQuery.notify(nullptr, presetId);
    EXPECT_EQ(presetId, 1234u);

    // Filled with ones, so the zeros expected below prove that the instance wrote the silence
    // itself.
    std::vector<float> left(256, 1.0f), right(256, 1.0f);
    float* outputs[] = {left.data(), right.data()};
    // Null inputs: an instance without anything to play must not read them.
    effect->processReplacing(effect, nullptr, outputs, 256);
    EXPECT_EQ(left, std::vector<float>(256, 0.0f));
    EXPECT_EQ(right, std::vector<float>(256, 0.0f));

    // Every opcode answers, with a zeroed buffer behind the pointer.
    for (VstInt32 opcode = 0; opcode <= 90; ++opcode) {
        // effClose would destroy the instance in the middle of the loop; the close further down
        // does that.
        if (opcode == effClose)
            continue;
        // A fresh buffer for each opcode, since some write text or a structure through this
        // pointer and others read from it. What one leaves behind must not become the next one's
        // input.
        std::vector<char> buffer(4096, 0);
        // No result is checked: the test is that the call returns.
        effect->dispatcher(effect, opcode, 0, 0, buffer.data(), 0);
    }
    char name[64] = {};
    effect->dispatcher(effect, effGetProgramNameIndexed, 0, 0, name, 0);
    EXPECT_STREQ(name, "[none]");
    EXPECT_EQ(effect->dispatcher(effect, effGetVendorVersion, 0, 0, nullptr, 0), 107);

    PluginHome::close(effect);
    // The shutdown runs once here too, so an incomplete instance is counted like any other.
    EXPECT_EQ(termination.values.size(), 1u);
    EXPECT_EQ(ExecutionnerRegistry::size(), 0u);
    EXPECT_EQ(home.logLines("cleanup singletons").size(), 1u);
    // Still one line after all the opcodes and the close, so the failure is not logged again.
    EXPECT_EQ(home.logLines(": cannot load database.").size(), 1u);
}

// Fires events as the editor's widgets would and checks the effect in the instance, in the plug-in
// hub or in the settings.
TEST(PresetBrowserVstiTest, SmallRequestAndQueryHandlers)
{
    PluginHome home;
    RecordingHost host;
    AEffect* effect = home.createInstance(host);
    ASSERT_NE(effect, nullptr);
    PresetBrowserVsti* kel = PluginHome::instance(effect);
    PresetBrowserEvents& events = kel->events;

    const std::string text = "pad";
    events.searchTextChanged.notify(nullptr, text);
    // Read straight after notify, so the handler has to run within that call.
    EXPECT_EQ(kel->context->query->text, "pad");

    kel->context->currentPresetId = 77;
    // Queries are answered through their argument: the handler overwrites the variable the sender
    // passed in.
    unsigned int presetId = 0;
    events.currentPresetIdQuery.notify(nullptr, presetId);
    EXPECT_EQ(presetId, 77u);

    // Set directly on the instance; the query has to return these fields in the sender's own
    // object.
    kel->currentPreset.itemId = 78;
    kel->currentPreset.name = "Current";
    kel->currentPreset.paymentKey = "paid";
    Kel::PresetData data;
    events.currentPresetDataQuery.notify(nullptr, data);
    EXPECT_EQ(data.itemId, 78u);
    EXPECT_EQ(data.name, "Current");
    EXPECT_EQ(data.paymentKey, "paid");

    // Starts with five entries so that results which are added to, rather than replaced, give a
    // wrong count.
    std::vector<KelDBBase::PresetResult> results(5);
    events.searchResultsQuery.notify(nullptr, results);
    EXPECT_EQ(results.size(), kel->context->searchResults.results.size());

    // Purchases go on to the plug-in hub with the same sender and id.
    struct Forwarded {
        void onPreset(const void* sender, const Poco::UInt32& id) { presets.push_back({sender, id}); }
        void onSet(const void* sender, const Poco::UInt32& id) { sets.push_back({sender, id}); }
        std::vector<std::pair<const void*, Poco::UInt32>> presets, sets;
    } forwarded;
    // The hub's events are static and would keep a pointer to this local object, so both delegates
    // are taken off again as soon as the requests have been fired.
    KelPluginEventHub::buyPresetRequested += Poco::delegate(&forwarded, &Forwarded::onPreset);
    KelPluginEventHub::buySetRequested += Poco::delegate(&forwarded, &Forwarded::onSet);
    // Used for its address alone, as a sender that can be recognised on the other side.
    const int widget = 0;
    // Different ids, so a preset request that ends up in the set event, or the reverse, is
    // noticed.
    const unsigned int preset = 12, set = 34;
    events.buyPresetRequested.notify(&widget, preset);
    events.buySetRequested.notify(&widget, set);
    KelPluginEventHub::buyPresetRequested -= Poco::delegate(&forwarded, &Forwarded::onPreset);
    KelPluginEventHub::buySetRequested -= Poco::delegate(&forwarded, &Forwarded::onSet);
    ASSERT_EQ(forwarded.presets.size(), 1u);
    ASSERT_EQ(forwarded.sets.size(), 1u);
    EXPECT_EQ(forwarded.presets[0], std::make_pair(static_cast<const void*>(&widget), Poco::UInt32(12)));
    EXPECT_EQ(forwarded.sets[0], std::make_pair(static_cast<const void*>(&widget), Poco::UInt32(34)));

    // The output level sets the gain and is written back to the settings.
    const float level = 0.75f;
    events.outputLevelChanged.notify(nullptr, level);
    // 2 to the power (8 * 0.75 - 4) = 4, the same gain this level gives at construction.
    EXPECT_FLOAT_EQ(kel->gain, 4.0f);
    // 0.75 is exact in both float and double, so the widened value can be compared as a double.
    EXPECT_DOUBLE_EQ(KelVstiConfiguration::instance()->outputLevel, 0.75);
    // Closed before the file is read, so the check sees what stays on disk once the instance is
    // gone. The line has the form construction reads, which lets a later instance start at this
    // level.
    PluginHome::close(effect);
    EXPECT_NE(TempHome::readFile(home.db().temp().settingsFile()).find("kel.outputLevel: 0.75"), std::string::npos);
}

} // namespace
