// kel-setup as a program: the settings it writes for a new home, and the
// enabling of known synths whose plug-in files are found.
#include "support/DbHome.h"

#include <Poco/File.h>
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>

#include <gtest/gtest.h>

#include <iterator>

namespace {

std::pair<int, std::string> runSetup(const std::vector<std::string>& arguments)
{
    const std::string program = std::string(KEL_TEST_BINARY_DIR) + "/platforms/linux/kel-setup";
    Poco::Pipe out;
    Poco::ProcessHandle child = Poco::Process::launch(program, arguments, nullptr, &out, &out);
    Poco::PipeInputStream stream(out);
    std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    return {child.wait(), text};
}

TEST(KelSetupOptions, NewSettingsTakeTheServiceAndPluginFolders)
{
    DbHome home(false);
    Poco::File(home.temp().settingsFile()).remove();
    auto run = runSetup({"--listener", "http://127.0.0.1:8123/kellistener", "--plugin-folders", "/a;/b c"});
    ASSERT_EQ(run.first, 0) << run.second;
    const std::string settings = TempHome::readFile(home.temp().settingsFile());
    EXPECT_NE(settings.find("\r\nserver.listenerURL: http://127.0.0.1:8123/kellistener\r\n"), std::string::npos);
    EXPECT_NE(settings.find("\r\nkel.vstPluginsFolder64: /a;/b c\r\n"), std::string::npos);
    EXPECT_TRUE(Poco::File(home.folder() + "presets").isDirectory());

    // An existing settings file is kept as it is.
    run = runSetup({"--listener", "http://elsewhere/kellistener"});
    ASSERT_EQ(run.first, 0) << run.second;
    EXPECT_EQ(TempHome::readFile(home.temp().settingsFile()), settings);
}

TEST(KelSetupOptions, EnablesKnownSynthsWhosePluginFilesAreFound)
{
    DbHome home;
    const std::string plugins = home.temp().root() + "/plugins/";
    Poco::File(plugins).createDirectories();
    TempHome::writeFile(plugins + "Nekobi-vst.so", "");
    TempHome::writeFile(plugins + "Kars-vst.txt", "");
    home.temp().addSetting("kel.vstPluginsFolder64", "/does/not/exist;" + plugins);
    home.exec("insert into ATTRIBUTES(ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME, ATTRIBUTE_LEVEL, SYSTEM, ENABLED) "
              "values (101, 2, 'Nekobi', 0, 1, 0), (102, 2, 'Kars', 0, 1, 0)");
    home.exec("insert into SYNTHS(ATTRIBUTE_ID, FXID, ENABLED, PLUGIN_PATH) values (101, 'DNek', 0, ''), "
              "(102, 'DKrs', 0, '')");

    auto run = runSetup({"--enable-found-synths"});
    ASSERT_EQ(run.first, 0) << run.second;
    EXPECT_NE(run.second.find("enabled    Nekobi (" + plugins + "Nekobi-vst.so)"), std::string::npos) << run.second;
    EXPECT_EQ(home.rows("select ATTRIBUTE_ID, ENABLED from SYNTHS order by 1"), "101:1,102:0");
    EXPECT_EQ(home.scalar("select PLUGIN_PATH from SYNTHS_PLUGIN_PATH where ATTRIBUTE_ID=101"), plugins + "Nekobi-vst.so");

    Poco::File(home.databasePath()).remove();
    EXPECT_EQ(runSetup({"--enable-found-synths"}).first, 66);
}

} // namespace
