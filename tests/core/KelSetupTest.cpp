// kel-setup as a program: the settings it writes for a new home, the skin
// they name, and the scan of the plug-in folders that enables the known synths found.
#include "core/KelConfiguration.h"
#include "core/Singleton.h"
#include "support/DbHome.h"

#include <Poco/File.h>
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>

namespace {

// Starts the built kel-setup, reads what it prints until the stream ends, then collects its exit
// code; tests get both as a pair. Arguments reach the program one by one with no shell between, so
// a value such as "/a;/b c" needs no quoting.
std::pair<int, std::string> runSetup(const std::vector<std::string>& arguments)
{
    const std::string program = std::string(KEL_TEST_BINARY_DIR) + "/platforms/linux/kel-setup";
    Poco::Pipe out;
    // One pipe takes both standard output and standard error, so a test finds a message whichever
    // stream it went to.
    Poco::ProcessHandle child = Poco::Process::launch(program, arguments, nullptr, &out, &out);
    Poco::PipeInputStream stream(out);
    // Reading comes before wait(): a child that fills the pipe blocks until someone reads, so
    // waiting first could hang both sides.
    std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    return {child.wait(), text};
}

TEST(KelSetupOptions, NewSettingsTakeTheServiceAndPluginFolders)
{
    DbHome home(false);
    // The setup keeps a settings file it finds, so the one in the test home has to go before the
    // options can show up in a new one.
    Poco::File(home.temp().settingsFile()).remove();
    auto run = runSetup({"--listener", "http://127.0.0.1:8123/kellistener", "--plugin-folders", "/a;/b c"});
    ASSERT_EQ(run.first, 0) << run.second;
    const std::string settings = TempHome::readFile(home.temp().settingsFile());
    // The line breaks on both sides make the search match a whole line, so a commented-out key or
    // a longer value would not pass.
    EXPECT_NE(settings.find("\r\nserver.listenerURL: http://127.0.0.1:8123/kellistener\r\n"), std::string::npos);
    EXPECT_NE(settings.find("\r\nkel.vstPluginsFolder64: /a;/b c\r\n"), std::string::npos);
    EXPECT_TRUE(Poco::File(home.folder() + "presets").isDirectory());

    // An existing settings file is kept as it is.
    run = runSetup({"--listener", "http://elsewhere/kellistener"});
    ASSERT_EQ(run.first, 0) << run.second;
    EXPECT_EQ(TempHome::readFile(home.temp().settingsFile()), settings);
}

TEST(KelSetupOptions, LaysOutTheSkinTheNewSettingsName)
{
    DbHome home(false);
    Poco::File(home.temp().settingsFile()).remove();
    auto run = runSetup({});
    ASSERT_EQ(run.first, 0) << run.second;

    // The folder the configuration derives from the settings holds the skin.
    KelConfiguration::instance();
    // Copied into a local string while the configuration exists, because the next line tears the
    // singletons down.
    const std::string folder = skinFolder;
    cleanupSingletons();
    EXPECT_EQ(folder, home.temp().settingsFolder() + "skins/default/");
    const std::string skin = TempHome::readFile(folder + "skin.properties");
    EXPECT_NE(skin.find("\nHelpBox.font = DejaVu Sans-11\n"), std::string::npos);
    EXPECT_NE(TempHome::readFile(folder + "colors.properties").find("\nACCENT = #"), std::string::npos);
    // Every bitmap the skin names is there as a PNG.
    std::istringstream lines(skin);
    // Counts the files checked, so that a skin without a single bitmap line fails below instead of
    // passing with nothing tested.
    int bitmaps = 0;
    for (std::string line; std::getline(lines, line);) {
        const auto png = line.find(".png");
        if (line.empty() || line[0] == '#' || png == std::string::npos)
            continue;
        // The file name starts two characters past the "= " and runs to the end of the line:
        // "X.bitmap = a.png" gives "a.png".
        const std::string file = line.substr(line.find("= ") + 2);
        // A PNG file starts with the byte 0x89 followed by the letters PNG, hence the three
        // characters from index 1.
        EXPECT_EQ(TempHome::readFile(folder + file).substr(1, 3), "PNG") << line;
        ++bitmaps;
    }
    EXPECT_GT(bitmaps, 0);

    // A skin already there is kept as it is.
    TempHome::writeFile(folder + "skin.properties", "HelpBox.font = Serif\n");
    run = runSetup({});
    ASSERT_EQ(run.first, 0) << run.second;
    EXPECT_EQ(TempHome::readFile(folder + "skin.properties"), "HelpBox.font = Serif\n");
}

TEST(KelSetupOptions, ASkinFolderThatCannotBeMadeFailsTheSetup)
{
    DbHome home(false);
    // A plain file takes the name of the folder that would hold "default/", so no folder can be
    // created beneath it.
    TempHome::writeFile(home.temp().settingsFolder() + "skins", "not a folder");
    auto run = runSetup({});
    EXPECT_EQ(run.first, 73);
    EXPECT_NE(run.second.find("kel-setup: cannot write the skin: "), std::string::npos) << run.second;
}

TEST(KelSetupOptions, ProbesThePluginFoldersAndEnablesTheSynthsFound)
{
    DbHome home;
    const std::string plugins = home.temp().root() + "/plugins/";
    // Creates the parent "plugins" folder along with "effects"; both copies below need their
    // target folder to exist.
    Poco::File(plugins + "effects").createDirectories();
    // The test needs both plug-ins installed under /usr/lib/vst: copyTo throws when its source is
    // missing, which fails the test rather than skipping it.
    Poco::File("/usr/lib/vst/Nekobi-vst.so").copyTo(plugins + "Nekobi-vst.so");
    Poco::File("/usr/lib/vst/MVerb-vst.so").copyTo(plugins + "effects/MVerb-vst.so");
    TempHome::writeFile(plugins + "Kars-vst.so", "not a library");
    // The first folder is missing on purpose: the scan has to pass over it and still reach the
    // second one after the semicolon.
    home.temp().addSetting("kel.vstPluginsFolder64", "/does/not/exist;" + plugins);
    home.exec("insert into ATTRIBUTES(ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME, ATTRIBUTE_LEVEL, SYSTEM, ENABLED) "
              "values (101, 2, 'Nekobi', 0, 1, 0), (102, 2, 'Kars', 0, 1, 0)");
    // Both synths start disabled and without a path. Only DNek has a real library in the folder,
    // so only 101 may end up enabled.
    home.exec("insert into SYNTHS(ATTRIBUTE_ID, FXID, ENABLED, PLUGIN_PATH) values (101, 'DNek', 0, ''), "
              "(102, 'DKrs', 0, '')");
    const std::string probeFolder = std::string(KEL_TEST_BINARY_DIR) + "/src";

    auto run = runSetup({"--enable-found-synths", "--probe-folder", probeFolder});
    ASSERT_EQ(run.first, 0) << run.second;
    // The three probed files are Nekobi, the effect in the subfolder and the text file named Kars;
    // the two known synths are the rows inserted above.
    for (const std::string& line : {std::string("enabled    Nekobi (") + plugins + "Nekobi-vst.so)",
                                    std::string("libraries  3 probed, 1 instruments; synths 1 enabled, 2 known")})
        EXPECT_NE(run.second.find(line), std::string::npos) << line << "\n" << run.second;
    // Each library's line says what it is: a file that cannot be loaded is no
    // plug-in; none crashed the probe, so none failed.
    const std::pair<std::string, std::string> verdicts[] = {
        {"Nekobi-vst.so", "DNek  0 instrument"},
        {"effects/MVerb-vst.so", "-     3 not an instrument"},
        {"Kars-vst.so", "-     5 not a plug-in"},
    };
    for (const auto& verdict : verdicts) {
        std::istringstream lines(run.second);
        std::string found;
        // The space after the path picks the library's own line; in the "enabled" line a closing
        // bracket follows the path instead.
        for (std::string line; std::getline(lines, line);)
            if (line.find(plugins + verdict.first + " ") != std::string::npos)
                found = line;
        // Compares only the end of the line: an 18-character verdict on a 60-character line is
        // taken from index 42. The min keeps the subtraction from wrapping when no line was found,
        // so that case shows as a plain mismatch.
        EXPECT_EQ(found.substr(found.size() - std::min(found.size(), verdict.second.size())), verdict.second)
            << verdict.first << "\n" << run.second;
    }
    EXPECT_EQ(home.rows("select ATTRIBUTE_ID, ENABLED from SYNTHS order by 1"), "101:1,102:0");
    EXPECT_EQ(home.scalar("select PLUGIN_PATH from SYNTHS_PLUGIN_PATH where ATTRIBUTE_ID=101"), plugins + "Nekobi-vst.so");
    // Each is stored as what it is, none as crashed.
    EXPECT_EQ(home.rows("select PLUGIN_PATH, FXID, SCAN_RESULT from PLUGIN_SCAN order by 1"),
              plugins + "Kars-vst.so::4294967045," + plugins + "Nekobi-vst.so:DNek:0," + plugins +
                  "effects/MVerb-vst.so::4294967044");

    // A probe that is not there fails every library; nothing is enabled.
    home.exec("delete from PLUGIN_SCAN");
    // The temporary root holds no probe program. The run still exits with 0, because libraries
    // that fail to probe are a result and not an error of the setup.
    run = runSetup({"--probe-folder", home.temp().root(), "--enable-found-synths"});
    ASSERT_EQ(run.first, 0) << run.second;
    EXPECT_NE(run.second.find("libraries  3 probed, 0 instruments"), std::string::npos) << run.second;

    EXPECT_EQ(runSetup({"--enable-found-synths", "--listener", "x"}).first, 64);
    // Comes last, since the checks above need the database; the exit code then differs from the
    // one for options that do not go together.
    Poco::File(home.databasePath()).remove();
    EXPECT_EQ(runSetup({"--enable-found-synths", "--probe-folder", probeFolder}).first, 66);
}

} // namespace
