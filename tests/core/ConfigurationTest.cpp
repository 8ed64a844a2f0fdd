// The configuration root: the log file, its lock as the single-instance test,
// and the failures of construction.
#include "core/KelConfiguration.h"
#include "core/KelEventHub.h"
#include "core/KelLogFileChannel.h"
#include "platform/os/DialogService.h"
#include "support/TempHome.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/RegularExpression.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Gives a configuration the updater's log name; since the lock sits on the log file, it does not
// collide with the plug-in's kel.log.
class UpdaterPathGetter : public KelPropertiesPathGetter {
public:
    std::string getLogFileName() override { return "keld.log"; }
};

std::vector<std::string> lines(const std::string& text)
{
    // getline drops the line ends, so a final newline adds no empty entry and back() is the last
    // line written.
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

class ConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override { previous = Vantor::os::installDialogService(dialogs); }
    void TearDown() override
    {
        // The singletons go while the recorder is still installed, so a box shown during their
        // destruction is recorded and not put on the screen.
        cleanupSingletons();
        Vantor::os::installDialogService(previous);
    }
    std::shared_ptr<Vantor::os::RecordingDialogService> dialogs =
        std::make_shared<Vantor::os::RecordingDialogService>();
    std::shared_ptr<Vantor::os::DialogService> previous;
};

TEST_F(ConfigurationTest, LogStartsWithDashesAndTheLoggerLineEachRun)
{
    TempHome home;
    KelConfiguration::instance();
    cleanupSingletons();
    KelConfiguration::instance();
    // Makes the second configuration write its closing line, which the check of log.back() below
    // looks for.
    KelEventHub::globalTerminationRequested.notify(this, 0);

    const auto log = lines(TempHome::readFile(home.settingsFolder() + "kel.log"));
    // Date, time and a number, then a colon and a blank: the prefix that both expected lines
    // carry.
    const std::string stamp = "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} \\d+: ";
    Poco::RegularExpression dashes("^" + stamp + std::string(86, '-') + "$");
    Poco::RegularExpression opened("^" + stamp + "KelConfigurationBase::initFileLogger\\(\\)$");
    ASSERT_GE(log.size(), 2u);
    EXPECT_TRUE(dashes.match(log[0])) << log[0];
    EXPECT_TRUE(opened.match(log[1])) << log[1];
    // The second configuration in the same process appends a new pair.
    int pairs = 0;
    // Counts places where a dashes line is directly followed by the logger line. Writing i + 1 <
    // size rather than i < size - 1 keeps an empty log from wrapping around.
    for (std::size_t i = 0; i + 1 < log.size(); ++i)
        pairs += dashes.match(log[i]) && opened.match(log[i + 1]);
    EXPECT_EQ(pairs, 2);
    EXPECT_NE(log.back().find("KelConfigurationBase::terminate()"), std::string::npos);
    EXPECT_TRUE(dialogs->calls().empty());
}

TEST_F(ConfigurationTest, LockedLogRefusesTheSameProgramOnly)
{
    TempHome home;
    // Another process of the plug-in holds its log.
    const std::string logPath = home.settingsFolder() + "kel.log";
    // flock belongs to the open file description, not to the process, so this second descriptor
    // conflicts with the configuration's own just as another process would.
    int other = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

    // A refused construction must leave nothing behind: no instance, no registered executioner,
    // and no line in the log that the other program holds.
    EXPECT_THROW(KelConfiguration::instance(), KelLogHeldException);
    EXPECT_EQ(KelConfiguration::existing(), nullptr);
    EXPECT_EQ(ExecutionnerRegistry::size(), 0u);
    // No box: a plug-in scanner in a second process has no one to answer
    // it. The program that will not start shows it.
    EXPECT_TRUE(dialogs->calls().empty());
    EXPECT_EQ(TempHome::readFile(logPath), "");
    KelConfiguration::showAlreadyRunning();
    auto calls = dialogs->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "Another Kel application seems to be already running. This instance will now exit.");
    EXPECT_EQ(calls[0].title, "KEL error");
    EXPECT_EQ(calls[0].buttons, Vantor::os::DialogButtons::Ok);
    EXPECT_EQ(calls[0].icon, Vantor::os::DialogIcon::Warning);

    // The updater logs to its own file and may work on the same home.
    UpdaterPathGetter updater;
    // Built while other still holds the lock on kel.log, which shows that the two programs exclude
    // only their own kind.
    KelConfiguration configuration(updater);
    EXPECT_EQ(configuration.errorText, "");
    EXPECT_NE(TempHome::readFile(home.settingsFolder() + "keld.log").find("initFileLogger"), std::string::npos);
    // Still the one box from showAlreadyRunning; the updater's configuration added none.
    EXPECT_EQ(dialogs->calls().size(), 1u);
    ::close(other);
}

TEST_F(ConfigurationTest, MissingHomeFolderIsRefusedButNotAsARunningInstance)
{
    TempHome home;
    // Points the home path at a folder that does not exist, so the log cannot be opened although
    // nobody locks it.
    home.addSetting("kel.homePath", home.root() + "/does/not/exist");
    // EXPECT_THROW could not tell the two causes apart. A held log fails the test in the first
    // handler, an OpenFileException of another kind passes, and so does nothing else.
    try {
        KelConfiguration::instance();
        ADD_FAILURE() << "a configuration without a home folder";
    } catch (KelLogHeldException&) {
        ADD_FAILURE() << "no other process holds the log";
    } catch (Poco::OpenFileException&) {
    }
    EXPECT_TRUE(dialogs->calls().empty());
}

TEST_F(ConfigurationTest, MissingSettingsFileStartsNothing)
{
    // The argument false leaves out the settings file; the checks below also make sure that the
    // failed start creates neither it nor a log.
    TempHome home(false);
    EXPECT_THROW(KelConfiguration::instance(), Poco::FileNotFoundException);
    EXPECT_TRUE(dialogs->calls().empty());
    EXPECT_FALSE(Poco::File(home.settingsFolder() + "kel.log").exists());
    EXPECT_FALSE(Poco::File(home.settingsFile()).exists());
    EXPECT_EQ(ExecutionnerRegistry::size(), 0u);
}

TEST_F(ConfigurationTest, LiveValuesFollowTheHub)
{
    TempHome home;
    KelConfiguration* configuration = KelConfiguration::instance();
    EXPECT_EQ(configuration->vsti.userControlMidiAssignment[0], -1);
    EXPECT_EQ(skinFolder, home.settingsFolder() + "skins/default/");
    EXPECT_EQ(configuration->versionText, "Kel 1.7.2");
    EXPECT_EQ(configuration->latestVersionMinor, 7);

    // Moved away from 1.0 first, so that the reset made by going online can be seen.
    configuration->server.loadFactor = 3.0;
    KelEventHub::onlineModeChanged.notify(this, true);
    EXPECT_TRUE(configuration->server.onlineWish);
    EXPECT_EQ(configuration->server.loadFactor, 1.0);
    // A limit of 1.0 gives the wait factor 0.125.
    KelEventHub::bandwidthLimitChanged.notify(this, 1.0);
    EXPECT_EQ(configuration->server.waitFactor, 0.125);
    KelPluginEventHub::creditsChanged.notify(this, 42);
    EXPECT_EQ(configuration->credits, 42);
    // The plug-in's configuration is a part of the root, not an object of its own: both ways lead
    // to the same address.
    EXPECT_EQ(KelVstiConfiguration::instance(), &configuration->vsti);

    cleanupSingletons();
    // A deleted configuration follows nothing any more.
    KelEventHub::onlineModeChanged.notify(this, false);
    KelPluginEventHub::creditsChanged.notify(this, 7);
    // The last mode the living configuration saw was online, hence offlineMode false. Had the
    // later notification still reached it, the file could say true.
    EXPECT_NE(TempHome::readFile(home.settingsFile()).find("server.offlineMode: false"), std::string::npos);
}

} // namespace
