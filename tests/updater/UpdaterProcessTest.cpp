// kel-updater as a program: started as a child process on a temporary home,
// against the in-process stand-in service, and judged by its exit code, its
// standard error and its log.
#include "core/KelDBSetup.h"
#include "support/DbHome.h"
#include "support/ServiceHome.h"
#include "support/ServiceManagerHome.h"
#include "support/SyncHome.h"
#include "support/UpdaterChild.h"

#include <Poco/File.h>
#include <Poco/Timestamp.h>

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

// The path must end in a slash, since names are appended to it directly. A failed ASSERT_TRUE
// leaves this helper but not the test that called it.
void layOutDatabase(const std::string& home)
{
    std::string error;
    ASSERT_TRUE(KelDBSetup::createBaseDatabase(home + "keldb.s3db", DbHome::schemaSql(), error)) << error;
    Poco::File(home + "presets").createDirectories();
}

// Polls every 20 ms for up to 20 seconds and returns as soon as the condition holds. The steady
// clock keeps the limit unaffected by changes to the system time.
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look, for a condition that came true during the final sleep.
    return condition();
}

TEST(UpdaterProcess, WithoutADatabaseItEndsWith66AndStartsNothing)
{
    ServiceHome home;
    // No signal is sent before finish(), so the updater has to end by itself.
    Outcome run = Updater(home.temp().root(), {}).finish();
    EXPECT_EQ(run.code, 66);
    EXPECT_NE(run.errors.find("keldb.s3db: cannot load database."), std::string::npos) << run.errors;
    EXPECT_TRUE(home.service().requests().empty());
    const std::string log = TempHome::readFile(home.homeFolder() + "keld.log");
    EXPECT_NE(log.find(": cannot load database at "), std::string::npos);
    // With the empty request list above, this shows that the updater gave up before its tasks
    // began, not that it started them and then stopped.
    EXPECT_EQ(log.find("start KelPinger"), std::string::npos);
}

TEST(UpdaterProcess, AHeldLogEndsWith70AndSaysWhy)
{
    ServiceHome home;
    layOutDatabase(home.homeFolder());
    // Opened with O_CREAT because no updater has run on this home yet to create the log.
    int other = ::open((home.homeFolder() + "keld.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(other, 0);
    // An flock lock belongs to this open file description, so the child's own open of the log
    // conflicts with it. LOCK_NB makes an unexpected holder fail the test instead of hanging it.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    // The child must have ended before the descriptor is closed, because closing it releases the
    // lock and would let the updater start normally.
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
    // The database is already laid out, so the missing key is what stops the start-up, not the
    // missing database that gives 66.
    Poco::File(serverPem).remove();
    Outcome run = Updater(home.temp().root(), {}).finish();
    EXPECT_EQ(run.code, 70);
    const std::string why = "the service key " + serverPem + " is missing";
    EXPECT_NE(run.errors.find(why), std::string::npos) << run.errors;
    const std::string log = TempHome::readFile(home.homeFolder() + "keld.log");
    // The log line carries the exception's text in front of the reason, while standard error is
    // searched for the reason alone.
    EXPECT_NE(log.find("kel-updater: start-up failed: System exception: Cannot initialize SSL environment.: " + why),
              std::string::npos)
        << log;
    EXPECT_TRUE(home.service().requests().empty());
}

// The tests below take a ping as the sign that the updater has started and gone online, and wait
// for it before they send a signal or look at files.
bool pinged(KelPresetService& service)
{
    for (const auto& request : service.requests()) {
        if (request.command == "ping")
            return true;
    }
    return false;
}

TEST(UpdaterProcess, OfflineSettingStillSyncsAndATerminationEndsCleanly)
{
    ServiceHome home;
    home.addSetting("server.offlineMode", "true");
    layOutDatabase(home.homeFolder());
    Updater updater(home.temp().root(), {});
    // Signalling earlier could end the updater before its tasks have started, and the start and
    // end lines expected below would be missing.
    ASSERT_TRUE(eventually([&] { return pinged(home.service()); }));
    updater.signal(SIGTERM);
    Outcome run = updater.finish();
    EXPECT_EQ(run.code, 0) << run.errors;
    const std::string log = TempHome::readFile(home.homeFolder() + "keld.log");
    // The end lines show that the tasks wound down after SIGTERM instead of being cut off with the
    // process.
    for (const char* line : {"start KelPinger", "end KelPinger", "start KelTagsUpdatesPoller",
                             "end KelTagsUpdatesPoller", "KelConfigurationBase::terminate()"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    // The updater never writes the settings file back.
    EXPECT_NE(TempHome::readFile(home.temp().settingsFile()).find("server.offlineMode: true"), std::string::npos);
}

// Temporary files a kill left in the file store go when the updater starts,
// even when the service has nothing for it to download.
TEST(UpdaterProcess, AStartWithNothingToDownloadRemovesStaleTemporaryFiles)
{
    ServiceHome home;
    layOutDatabase(home.homeFolder());
    const std::string assets = home.homeFolder() + "assets/00000065/0000004D/";
    Poco::File(assets).createDirectories();
    // One file lies directly in the presets folder and one deep in the assets tree, so the sweep
    // has to descend into subfolders to pass.
    const std::string stale[] = {home.homeFolder() + "presets/50.fxp.partAb3xYz", assets + "00000001.partQ1w2E3"};
    const std::string writing = home.homeFolder() + "presets/51.fxp.partZZ9911";
    Poco::Timestamp anHourAgo;
    // Poco timestamps count microseconds, so this takes off 3600 * 1000000, which is one hour.
    anHourAgo -= 3600 * Poco::Timestamp::resolution();
    for (const std::string& path : stale) {
        TempHome::writeFile(path, "bytes");
        Poco::File(path).setLastModified(anHourAgo);
    }
    // Keeps its fresh modification time. Its name has the same .part form as the stale ones, so
    // age is what must spare it.
    TempHome::writeFile(writing, "bytes");

    Updater updater(home.temp().root(), {});
    // The store is swept before the updater goes online.
    ASSERT_TRUE(eventually([&] { return pinged(home.service()); }));
    for (const std::string& path : stale)
        EXPECT_FALSE(Poco::File(path).exists()) << path;
    EXPECT_TRUE(Poco::File(writing).exists()) << "another process's write in progress stays";
    updater.signal(SIGTERM);
    EXPECT_EQ(updater.finish().code, 0);
    // Read after finish(), when the log is complete. Two lines match the two stale files; a third
    // would mean that the fresh file was swept as well.
    EXPECT_EQ(SyncHome::count(TempHome::readFile(home.homeFolder() + "keld.log"), "left by an interrupted write"), 2u);
}

// Whether the machine has systemctl or not, the updater never runs the
// machine's own: the PATH holds a recording systemctl whose user manager does
// not answer, or none at all.
TEST(UpdaterProcess, ServiceOptionsWithoutSystemdTouchNothing)
{
    struct Machine {
        const char* what;
        bool systemctl;
        const char* reason;
        std::vector<std::string> calls;
    };
    // Where systemctl exists, the single expected call is the probe of the user manager: once that
    // fails, nothing further may be asked of it. Without systemctl there is nothing to record.
    const Machine machines[] = {
        {"systemctl without a user manager", true,
         "kel-updater: systemd is not running for this user, so kel-updater cannot be registered as a service",
         {"--user show-environment"}},
        {"no systemctl", false,
         "kel-updater: systemctl was not found, so kel-updater cannot be registered as a service", {}},
    };
    // Covers both option styles, dashes and slashes. Unregistering is expected to give the same
    // reason text as registering.
    const std::vector<std::vector<std::string>> commands = {
        {"--registerService"},
        {"/registerService", "/displayName=Kel sync", "/startup:manual"},
        {"--unregisterService"},
    };
    for (const Machine& machine : machines) {
        SCOPED_TRACE(machine.what);
        for (const auto& arguments : commands) {
            SCOPED_TRACE(arguments[0]);
            // A new home for each command, so that calls or files from one run cannot be mistaken
            // for those of the next.
            ServiceManagerHome home(machine.systemctl);
            // The second argument names the systemctl command that is to fail, here the probe
            // itself.
            Outcome run = home.run(arguments, "show-environment");
            EXPECT_EQ(run.code, 69);
            EXPECT_NE(run.errors.find(machine.reason), std::string::npos) << run.errors;
            EXPECT_EQ(home.calls(), machine.calls);
            std::vector<std::string> names;
            Poco::File(home.settingsFolder()).list(names);
            EXPECT_TRUE(names.empty()) << "the home folder is left alone";
            EXPECT_FALSE(Poco::File(home.unitPath()).exists());
        }
        // Wrong options end with 64 on both machines, even the one without systemctl, so they must
        // be refused before systemctl is looked for; otherwise the code would be 69.
        ServiceManagerHome home(machine.systemctl);
        EXPECT_EQ(home.run({"--registerService", "--startup=sometimes"}).code, 64);
        EXPECT_EQ(home.run({"--displayName", "x"}).code, 64);
        // Both runs share this home, so one check covers them.
        EXPECT_TRUE(home.calls().empty());
    }
}

} // namespace
