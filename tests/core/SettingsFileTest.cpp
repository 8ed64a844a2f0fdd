// The settings file: the defaults as written, what reading makes of the keys,
// and round trips through the writer and the property-file reader.
#include "core/KelConfiguration.h"
#include "platform/os/DialogService.h"
#include "platform/os/ModulePath.h"
#include "support/TempHome.h"

#include <Poco/Exception.h>
#include <Poco/Util/MapConfiguration.h>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace {

// Ends each line with CRLF, the last one included, so an empty string in the list becomes a blank
// line: {"a", ""} gives "a\r\n\r\n".
std::string joinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    return text;
}

// Builds the default settings file in three parts: fixed lines, the numbered user controls and a
// closing block. Only the listener URL and the plug-in folder are filled in; the rest is literal
// text, because the test compares the whole file byte for byte and a changed default, comment or
// blank line has to be changed here too.
std::string defaultFile(const std::string& pluginFolder)
{
    // An empty string stands for a blank line, and where none follows a setting, as after
    // kel.outputLevel, the file has none either. kel.homePath appears only in its comment, because
    // the default leaves it unset; once set, its line goes between that comment and the one on UI
    // refreshes.
    std::vector<std::string> lines = {
        "# the URL where the Kel server is willing to talk",
        "server.listenerURL: " + KelServerConfiguration::defaultListenerURL(), "",
        "# in offline mode, don't connect to the internet at all",
        "# you won't get any new presets, obviously",
        "server.offlineMode: true", "",
        "# the desired bandwidth usage, from 0 (low) to 1.0 (high)",
        "server.bandwidthLimit: 0.5", "",
        "# minimum number of milliseconds to wait between 2 presets downloads, and sleep time",
        "server.presetDownloadPause: 500", "", "server.presetDownloadSleep: 1800000", "",
        "# minimum number of milliseconds to wait between 2 presets uploads, and sleep time",
        "server.presetUploadPause: 100", "", "server.presetUploadSleep: 900000", "",
        "# minimum number of milliseconds to wait between 2 tags uploads, and sleep time",
        "server.tagUploadPause: 200", "", "server.tagUploadSleep: 900000", "",
        "# minimum number of milliseconds to wait when polling for preset tags updates, and sleep time",
        "server.presetUpdatePollerPause: 10000", "", "server.presetUpdatePollerSleep: 900000", "",
        "# minimum number of milliseconds to wait when polling for tags updates, and sleep time",
        "server.tagUpdatePollerPause: 10000", "", "server.tagUpdatePollerSleep: 300000", "",
        "# minimum number of milliseconds to wait when polling for new presets, and sleep time",
        "server.newPresetPollerPause: 100", "", "server.newPresetPollerSleep: 1800000", "",
        "# the number of milliseconds to pause between server call retries attempts",
        "server.httpRequestPause: 200", "",
        "# the maximum number of server retries",
        "server.httpMaxRetries: 20", "",
        "# if you have bought credits on the Kel server, here is your user key",
        "server.userKey: ", "",
        "# if you are a sound designer selling presets through Kel, this is your designer key",
        "server.designerKey: ", "",
        "# restart downloads if missing presets are detected ?",
        "server.resetDownloadsIfMissingPresets: true", "",
        "# check for availability of new versions ?",
        "server.checkForNewVersions: true", "",
        "# The numbers of items returned on each search, for pagination",
        "presetDatabase.itemsPerPage: 20", "",
        "# Automatically sort tags by matches",
        "presetDatabase.autoSort: true", "",
        "# Default sorting mode for search results",
        "# 0 = sort by name", "# 1 = sort by date", "# 2 = sort by ratings, then by name",
        "# 3 = sort by ratings, then by date",
        "presetDatabase.defaultSortingMode: 0", "",
        "# if kel.homePath is defined, it will be used to define where the database",
        "# and the presets are stored. Otherwise it defaults to /Documents and Settings/<user>/Application Data/Vantor/kel",
        "# Forward slashes are used as a path delimiter, regardless of the operating system.",
        "# number of seconds between UI refreshes",
        "server.refreshRateUI: 2", "",
        "# The number of cached plugins",
        "kel.pluginCacheSize: 16", "",
        "# The maximum number of plugins playing at the same time",
        "kel.maxPresetTransition: 4", "",
        "# The number of input/outputs",
        "kel.numInputs: 2",
        "kel.numOutputs: 2", "",
        "# The Kel output level, 0 to 1",
        "kel.outputLevel: 0.5",
        "# the name of the current skin, found in the skins folder",
        "kel.skin: default", "",
        "# Where to look for VST plugins. You can specify several folders, separated with a semicolon. ",
        "kel.vstPluginsFolder: ", "",
        "kel.vstPluginsFolder64: " + pluginFolder, "",
        "# The midi control assignments for the next/previous preset buttons",
        "kel.previousPresetMidiControl: 0",
        "kel.nextPresetMidiControl: 0", "",
        "# The midi control assignments for the user controls",
    };
    // An unassigned control is written as a comment line, so the key does not exist for the
    // reader. Numbers run from 1 to 32, one higher than the array index the configuration uses.
    for (int n = 1; n <= 32; ++n)
        lines.push_back("# kel.userControl" + std::to_string(n) + ".midiAssignment: -1");
    // The leading empty string closes the block of user controls with a blank line, and the
    // trailing one makes the file end in a blank line.
    std::vector<std::string> tail = {
        "",
        "# Display all attributes in the lists, or hide the ones with no matches ?",
        "kel.attributesList.Author.expanded: false",
        "kel.attributesList.Bank.expanded: false",
        "kel.attributesList.Instrument.expanded: true",
        "kel.attributesList.Synth.expanded: false",
        "kel.attributesList.Timbre.expanded: true",
        "kel.attributesList.User.expanded: false", "",
        "# Shall user controls be named ControlXX, or use the real name from the plugin ?",
        "kel.useRealNamesForUserControls: true", "",
        "# Automatically open the vsti editor window when selecting a preset ?",
        "kel.automaticallyOpenPluginsEditor: false", "",
        "# Automatically scrolls results list to the top when results change ?",
        "kel.automaticallyScrollResultsListToTop: false", "",
        "# Silently ignore duplicates when importing presets ?",
        "kel.silentlyIgnoreDuplicates: false", "",
    };
    lines.insert(lines.end(), tail.begin(), tail.end());
    return joinLines(lines);
}

class SettingsFileTest : public ::testing::Test {
protected:
    // Runs after a test body that a fatal assertion left early as well, so a configuration still
    // alive there does not reach the next test.
    void TearDown() override { cleanupSingletons(); }
};

TEST_F(SettingsFileTest, DefaultsAreWrittenAsLaidOutAndSavedBackUnchanged)
{
    // The settings file is already there once the home is built; it is read below before the test
    // has asked for a KelConfiguration.
    TempHome home;
    const std::string expected = defaultFile(Vantor::os::currentModuleFolder());
    EXPECT_EQ(TempHome::readFile(home.settingsFile()), expected);

    struct stat info{};
    ASSERT_EQ(::stat(home.settingsFile().c_str(), &info), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions: read and write
    // for the owner only, in a file that holds the user and designer keys.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(home.settingsFolder().c_str(), &info), 0);
    // The folder also needs the owner's execute bit, without which the files in it could not be
    // opened.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Reading the defaults and saving twice gives the same bytes each time.
    KelConfiguration::instance()->save();
    // Covers the explicit save; the same comparison after cleanupSingletons() covers the save made
    // during teardown.
    EXPECT_EQ(TempHome::readFile(home.settingsFile()), expected);
    cleanupSingletons();
    EXPECT_EQ(TempHome::readFile(home.settingsFile()), expected);
}

// Runs a table of cases, each with its own home: the settings are added to the default file, the
// configuration is built from it, and the case's check looks at the resulting fields. Keys that a
// case does not name keep their default values.
TEST_F(SettingsFileTest, ReadingDerivesValuesFromTheKeys)
{
    struct Case {
        const char* name;
        // Key and value pairs as they go into the file. A value that starts with HOME is a
        // placeholder which the loop replaces, because the temporary root is not known when the
        // table is built.
        std::vector<std::pair<std::string, std::string>> settings;
        std::function<void(KelConfiguration&, const TempHome&)> check;
    };
    // Some results differ from the text in the file. With user controls 1 and 5 both on controller
    // 20, the lookup gives index 4, the higher one. A preset button of 300 does not fit a signed
    // byte and leaves 300 - 256 = 44.
    const std::vector<Case> cases = {
        {"only offline mode false", {{"server.offlineMode", "false"}},
         [](KelConfiguration& c, const TempHome&) {
             // The key says offline and the field says online, so "false" in the file has to
             // arrive as true.
             EXPECT_TRUE(c.server.onlineWish);
             // This is 1.340625 rounded to a float and widened to double; a calculation done
             // wholly in double would miss this exact comparison. It belongs to the default limit
             // of 0.5. The factor falls as the limit rises, but not in a straight line: limits 0
             // and 1.0 give about 9.85 and 0.125, whose midpoint would be near 4.99.
             EXPECT_EQ(c.server.waitFactor, 1.3406250476837158);
             EXPECT_EQ(c.server.loadFactor, 1.0);
             // With the default poller pause of 100 the configured 500 stands. The later cases set
             // the poller pause to 1000, which lifts 500 to 3200 but leaves a configured 5000
             // alone, so the derived value acts as a lower bound.
             EXPECT_EQ(c.server.presetDownloadPause, 500);
             EXPECT_EQ(c.database.itemsPerPage, 20);
         }},
        {"full bandwidth", {{"server.bandwidthLimit", "1.0"}},
         [](KelConfiguration& c, const TempHome&) { EXPECT_EQ(c.server.waitFactor, 0.125); }},
        {"no bandwidth", {{"server.bandwidthLimit", "0"}},
         [](KelConfiguration& c, const TempHome&) { EXPECT_EQ(c.server.waitFactor, 9.850000381469727); }},
        {"slow poller raises the download pause", {{"server.newPresetPollerPause", "1000"}},
         [](KelConfiguration& c, const TempHome&) { EXPECT_EQ(c.server.presetDownloadPause, 3200); }},
        {"a long download pause stays",
         {{"server.newPresetPollerPause", "1000"}, {"server.presetDownloadPause", "5000"}},
         [](KelConfiguration& c, const TempHome&) { EXPECT_EQ(c.server.presetDownloadPause, 5000); }},
        {"home path gets its slash", {{"kel.homePath", "HOME"}},
         [](KelConfiguration& c, const TempHome& h) {
             EXPECT_FALSE(c.common.homePathUnset);
             // "HOME" became the root plus "/home" without a slash at its end. The configuration
             // adds one, so that file names can be appended directly; the next case shows that a
             // slash already there is not doubled.
             EXPECT_EQ(c.common.homePath, h.root() + "/home/");
         }},
        {"home path with its slash stays", {{"kel.homePath", "HOME/"}},
         [](KelConfiguration& c, const TempHome& h) { EXPECT_EQ(c.common.homePath, h.root() + "/home/"); }},
        {"empty home path is the settings folder", {{"kel.homePath", ""}},
         [](KelConfiguration& c, const TempHome& h) {
             // A key that is present but empty counts as unset, and the path falls back to the
             // settings folder.
             EXPECT_TRUE(c.common.homePathUnset);
             EXPECT_EQ(c.common.homePath, h.settingsFolder());
             // The default file has no key for the chunk size, so this is the value used without
             // one: 1024 * 1024.
             EXPECT_EQ(c.common.assetChunkSize, 1048576);
         }},
        {"controller 74 on user control 3", {{"kel.userControl3.midiAssignment", "74"}},
         [](KelConfiguration& c, const TempHome&) {
             // Two tables hold the same assignment in opposite directions. User control 3 is index
             // 2 in both: the first gives its controller, 74, and the second leads from 74 back to
             // 2. A controller that no control uses, such as 73, gives -1.
             EXPECT_EQ(c.vsti.userControlMidiAssignment[2], 74);
             EXPECT_EQ(c.vsti.midiControlToUserControl[74], 2);
             EXPECT_EQ(c.vsti.midiControlToUserControl[73], -1);
         }},
        {"the higher user control wins a controller",
         {{"kel.userControl1.midiAssignment", "20"}, {"kel.userControl5.midiAssignment", "20"}},
         [](KelConfiguration& c, const TempHome&) { EXPECT_EQ(c.vsti.midiControlToUserControl[20], 4); }},
        {"controllers outside 0..127 are unassigned",
         {{"kel.userControl1.midiAssignment", "128"}, {"kel.userControl2.midiAssignment", "-7"},
          {"kel.userControl3.midiAssignment", "1000"}, {"kel.userControl4.midiAssignment", "127"}},
         [](KelConfiguration& c, const TempHome&) {
             // A number outside the range is dropped to -1 without an error, on both sides: 128 is
             // the first one too high and 127 the last one accepted. This also keeps the value
             // usable as an index into the reverse table.
             EXPECT_EQ(c.vsti.userControlMidiAssignment[0], -1);
             EXPECT_EQ(c.vsti.userControlMidiAssignment[1], -1);
             EXPECT_EQ(c.vsti.userControlMidiAssignment[2], -1);
             EXPECT_EQ(c.vsti.userControlMidiAssignment[3], 127);
             EXPECT_EQ(c.vsti.midiControlToUserControl[127], 3);
         }},
        {"preset buttons are kept in a signed byte", {{"kel.nextPresetMidiControl", "300"}},
         [](KelConfiguration& c, const TempHome&) { EXPECT_EQ(c.vsti.nextPresetMidiControl, 44); }},
        {"an empty 64-bit plug-in folder is the plug-in's own", {{"kel.vstPluginsFolder64", ""}},
         [](KelConfiguration& c, const TempHome&) {
             // An empty value ends up the same as the default file, which writes the module's
             // folder out in full.
             EXPECT_EQ(c.vsti.vstPluginsFolder64, Vantor::os::currentModuleFolder());
         }},
        {"boolean words", {{"presetDatabase.autoSort", "no"}, {"kel.silentlyIgnoreDuplicates", "on"}},
         [](KelConfiguration& c, const TempHome&) {
             // Besides true and false, the words no and on are understood. A word outside the
             // accepted set throws, as the test of bad values shows with "perhaps".
             EXPECT_FALSE(c.database.autoSort);
             EXPECT_TRUE(c.vsti.silentlyIgnoreDuplicates);
         }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new home for each case, so that settings added by one case cannot change the next.
        TempHome home;
        for (const auto& setting : testCase.settings) {
            std::string value = setting.second;
            // rfind with position 0 can match only at the start, so this is a prefix test. What
            // follows the four letters is kept: "HOME/" becomes the root plus "/home/", and "HOME"
            // gets no slash.
            if (value.rfind("HOME", 0) == 0)
                value = home.root() + "/home" + value.substr(4);
            home.addSetting(setting.first, value);
        }
        ::mkdir((home.root() + "/home").c_str(), 0700);
        // The settings file is read while the instance is built, so the settings have to be added
        // before this call.
        KelConfiguration* configuration = KelConfiguration::instance();
        testCase.check(*configuration, home);
        // Done inside the loop while this case's home still exists, because the teardown saves the
        // settings. Without it the next instance() call would return this case's configuration.
        cleanupSingletons();
    }
}

// Puts one unreadable value at a time into a fresh home and expects the construction to throw,
// with no instance, no registered executionner and no dialog left behind.
TEST_F(SettingsFileTest, BadValuesEndTheConstructionWithoutAnything)
{
    // These texts cannot be converted to the type their key needs: whole number, fraction, boolean
    // and controller number. A controller that is a number but out of range is a different case
    // and becomes -1 without an exception.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"server.httpMaxRetries", "many"},
        {"server.bandwidthLimit", "half"},
        {"server.offlineMode", "perhaps"},
        {"kel.userControl2.midiAssignment", "x"},
    };
    // Records dialogs instead of showing them, so the test can prove that none was asked for and
    // cannot stop at a window.
    auto dialogs = std::make_shared<Vantor::os::RecordingDialogService>();
    auto previous = Vantor::os::installDialogService(dialogs);
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.first);
        TempHome home;
        home.addSetting(bad.first, bad.second);
        EXPECT_THROW(KelConfiguration::instance(), Poco::SyntaxException);
        // existing() looks without creating, so the check itself does not start another
        // construction.
        EXPECT_EQ(KelConfiguration::existing(), nullptr);
        EXPECT_EQ(ExecutionnerRegistry::size(), 0u);
    }
    EXPECT_TRUE(dialogs->calls().empty());
    // The service is shared by the whole process and has to be put back for later tests. The
    // checks above are EXPECT and not ASSERT, so a failed one still gets here.
    Vantor::os::installDialogService(previous);
}

TEST_F(SettingsFileTest, AnyValueSurvivesARoundTrip)
{
    TempHome home;
    // Each text holds something the file format could misread: a backslash followed by the letter
    // n, which must not turn into a line break; real LF and CRLF breaks; and a backslash at the
    // end of the line, which in a property file would join the next line to the value.
    const std::vector<std::string> keys = {
        "plain-key-123",
        "back\\slash and \\n not a break",
        "line\nbreak and\r\nCRLF",
        "trailing backslash\\",
    };
    for (const auto& key : keys) {
        SCOPED_TRACE(key);
        KelConfiguration* configuration = KelConfiguration::instance();
        configuration->server.setUserKey(key);
        // The added "!" makes the two keys differ, so swapping them would show. It also moves the
        // last text's trailing backslash into the middle of a value.
        configuration->server.setDesignerKey(key + "!");
        cleanupSingletons();   // saves

        const std::string file = TempHome::readFile(home.settingsFile());
        // A value can never add a setting line of its own.
        EXPECT_EQ(file.find("\nCRLF"), std::string::npos);
        // The old pointer is dead after the teardown. The new instance has only the file to read
        // from, so the getters below show what was stored and not what was still in memory.
        configuration = KelConfiguration::instance();
        EXPECT_EQ(configuration->server.getUserKey(), key);
        EXPECT_EQ(configuration->server.getDesignerKey(), key + "!");
        // Ends this instance, so the next text starts from a configuration read anew from the
        // file.
        cleanupSingletons();
    }
}

TEST_F(SettingsFileTest, SavedFileFollowsTheValues)
{
    TempHome home;
    home.addSetting("kel.userControl3.midiAssignment", "74");
    ::mkdir((home.root() + "/elsewhere").c_str(), 0700);
    home.addSetting("kel.homePath", home.root() + "/elsewhere");
    KelConfiguration* configuration = KelConfiguration::instance();
    // Only asks for a name that the default file does not list, and ignores the answer. Asking is
    // enough to add the name, collapsed, which is why the saved file has a line for Mood.
    configuration->vsti.attributeListExpanded("Mood");
    cleanupSingletons();

    const std::string file = TempHome::readFile(home.settingsFile());
    // An assigned control loses its comment sign but keeps its place in the numbered list; the
    // controls on either side of it stay commented out.
    EXPECT_NE(file.find("\r\nkel.userControl3.midiAssignment: 74\r\n# kel.userControl4.midiAssignment: -1\r\n"),
              std::string::npos);
    EXPECT_NE(file.find("\r\n# kel.userControl2.midiAssignment: -1\r\n"), std::string::npos);
    // The path was added without a slash at its end and is saved with one, so the file gets the
    // value as the configuration holds it. The blank line after it appears only when the key is
    // written.
    EXPECT_NE(file.find("\r\nkel.homePath: " + home.root() + "/elsewhere/\r\n\r\n# number of seconds"),
              std::string::npos);
    EXPECT_NE(file.find("\r\nkel.attributesList.Mood.expanded: false\r\n"), std::string::npos);
}

} // namespace
