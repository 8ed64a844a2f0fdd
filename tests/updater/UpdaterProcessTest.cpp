// kel-updater as a program: started as a child process on a temporary home,
// against the in-process stand-in service, and judged by its exit code, its
// standard error and its log.
#include "core/KelDBSetup.h"
#include "support/DbHome.h"
#include "support/ServiceHome.h"
#include "support/UpdaterChild.h"

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <functional>
#include <unistd.h>

namespace {

using Updater = UpdaterChild;
using Outcome = UpdaterChild::Outcome;

void layOutDatabase(const std::string& home)
{
    std::string error;
    ASSERT_TRUE(KelDBSetup::createBaseDatabase(home + "keldb.s3db", DbHome::schemaSql(), error)) << error;
    Poco::File(home + "presets").createDirectories();
}

bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

TEST(UpdaterProcess, WithoutADatabaseItEndsWith66AndStartsNothing)
{
    ServiceHome home;
    Outcome run = Updater(home.temp().root(), {}).finish();
    EXPECT_EQ(run.code, 66);
    EXPECT_NE(run.errors.find("keldb.s3db: cannot load database."), std::string::npos) << run.errors;
    EXPECT_TRUE(home.service().requests().empty());
    const std::string log = TempHome::readFile(home.homeFolder() + "keld.log");
    EXPECT_NE(log.find(": cannot load database at "), std::string::npos);
    EXPECT_EQ(log.find("start KelPinger"), std::string::npos);
}

TEST(UpdaterProcess, AHeldLogEndsWith70AndSaysWhy)
{
    ServiceHome home;
    layOutDatabase(home.homeFolder());
    int other = ::open((home.homeFolder() + "keld.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    Outcome run = Updater(home.temp().root(), {}).finish();
    ::close(other);
    EXPECT_EQ(run.code, 70);
    EXPECT_NE(run.errors.find("Another Kel application seems to be already running. This instance will now exit."),
              std::string::npos)
        << run.errors;
    EXPECT_TRUE(home.service().requests().empty());
}

TEST(UpdaterProcess, AMissingServiceKeyEndsWith70AndTheLogSaysWhichFile)
{
    ServiceHome home;
    layOutDatabase(home.homeFolder());
    const std::string serverPem = home.homeFolder() + "server.pem";
    Poco::File(serverPem).remove();
    Outcome run = Updater(home.temp().root(), {}).finish();
    EXPECT_EQ(run.code, 70);
    const std::string why = "the service key " + serverPem + " is missing";
    EXPECT_NE(run.errors.find(why), std::string::npos) << run.errors;
    const std::string log = TempHome::readFile(home.homeFolder() + "keld.log");
    EXPECT_NE(log.find("kel-updater: start-up failed: System exception: Cannot initialize SSL environment.: " + why),
              std::string::npos)
        << log;
    EXPECT_TRUE(home.service().requests().empty());
}

TEST(UpdaterProcess, OfflineSettingStillSyncsAndATerminationEndsCleanly)
{
    ServiceHome home;
    home.addSetting("server.offlineMode", "true");
    layOutDatabase(home.homeFolder());
    Updater updater(home.temp().root(), {});
    auto pinged = [&] {
        for (const auto& request : home.service().requests()) {
            if (request.command == "ping")
                return true;
        }
        return false;
    };
    ASSERT_TRUE(eventually(pinged));
    updater.signal(SIGTERM);
    Outcome run = updater.finish();
    EXPECT_EQ(run.code, 0) << run.errors;
    const std::string log = TempHome::readFile(home.homeFolder() + "keld.log");
    for (const char* line : {"start KelPinger", "end KelPinger", "start KelTagsUpdatesPoller",
                             "end KelTagsUpdatesPoller", "KelConfigurationBase::terminate()"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    // The updater never writes the settings file back.
    EXPECT_NE(TempHome::readFile(home.temp().settingsFile()).find("server.offlineMode: true"), std::string::npos);
}

TEST(UpdaterProcess, ServiceOptionsWithoutSystemdTouchNothing)
{
    if (Poco::File("/run/systemd/system").exists())
        GTEST_SKIP() << "systemd runs here: the refusal cannot be shown";
    const std::vector<std::vector<std::string>> commands = {
        {"--registerService"},
        {"/registerService", "/displayName=Kel sync", "/startup:manual"},
        {"--unregisterService"},
    };
    for (const auto& arguments : commands) {
        SCOPED_TRACE(arguments[0]);
        TempHome home(false);
        Outcome run = Updater(home.root(), arguments).finish();
        EXPECT_EQ(run.code, 69);
        EXPECT_NE(run.errors.find("systemd is not running"), std::string::npos) << run.errors;
        std::vector<std::string> names;
        Poco::File(home.settingsFolder()).list(names);
        EXPECT_TRUE(names.empty()) << "the home folder is left alone";
    }
    TempHome home(false);
    EXPECT_EQ(Updater(home.root(), {"--registerService", "--startup=sometimes"}).finish().code, 64);
    EXPECT_EQ(Updater(home.root(), {"--displayName", "x"}).finish().code, 64);
}

} // namespace
