// kel-updater --registerService / --unregisterService against a recording
// systemctl on the PATH: the unit file it writes (checked by systemd-analyze
// verify where that exists), the systemctl calls it makes, and what a failing
// systemctl or a missing unit gives.
#include "support/ServiceManagerHome.h"

#include <Poco/File.h>
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// systemd-analyze verify of a unit file: its exit code and output; -1 when
// the program is not there.
int verifyUnit(const std::string& path, std::string& output)
{
    // Uses a fixed path, so a machine without the tool is recognised before anything is launched.
    if (!Poco::File("/usr/bin/systemd-analyze").exists())
        return -1;
    // Standard output and standard error share one pipe, so complaints on either end up in the
    // output shown when the check fails.
    Poco::Pipe pipe;
    Poco::ProcessHandle process =
        Poco::Process::launch("/usr/bin/systemd-analyze", {"verify", path}, nullptr, &pipe, &pipe);
    Poco::PipeInputStream stream(pipe);
    // Reads to the end before waiting. The other way round, a child that filled the pipe would
    // block on its write while this process waited for it to exit.
    Poco::StreamCopier::copyToString(stream, output);
    return process.wait();
}

TEST(UpdaterService, RegisteringWritesAUnitThatVerifiesAndTellsSystemd)
{
    ServiceManagerHome home;
    UpdaterChild::Outcome run = home.run(
        {"/registerService", "/displayName=Kel sync", "/description:keeps 100% of presets", "/startup:manual"});
    ASSERT_EQ(run.code, 0) << run.errors;
    // The order matters: the user manager is probed before anything else, and systemd rereads its
    // units before it is asked about the new one. Manual startup leads to disable, which also
    // undoes an earlier enable.
    EXPECT_EQ((std::vector<std::string>{"--user show-environment", "--user daemon-reload",
                                        "--user disable kel-updater.service"}),
              home.calls());

    const std::string unit = TempHome::readFile(home.unitPath());
    // systemd expands percent specifiers in unit files, so the literal "100%" must be written as
    // "100%%". The APPDATA line gives the service its home, since a service does not inherit the
    // environment of the shell that registered it.
    for (const std::string& line :
         {std::string("Description=Kel sync: keeps 100%% of presets\n"),
          "ExecStart=\"" + UpdaterChild::programPath() + "\"\n", "Environment=\"APPDATA=" + home.root() + "\"\n",
          std::string("Restart=on-failure\n"), std::string("WantedBy=default.target\n")})
        EXPECT_NE(unit.find(line), std::string::npos) << line << "in\n" << unit;
    std::string output;
    const int verified = verifyUnit(home.unitPath(), output);
    // A machine without systemd-analyze skips this check and relies on the lines compared above.
    if (verified != -1) {
        EXPECT_EQ(verified, 0) << output;
    }

    // Startup automatic (the default) enables it.
    run = home.run({"--registerService"});
    ASSERT_EQ(run.code, 0) << run.errors;
    // The list starts again at the probe, so it holds this run's calls without those of the first
    // registration.
    EXPECT_EQ((std::vector<std::string>{"--user show-environment", "--user daemon-reload",
                                        "--user enable kel-updater.service"}),
              home.calls());
    // The first registration's unit was still in place, so this also shows that registering again
    // rewrites it, here with the default description.
    EXPECT_NE(TempHome::readFile(home.unitPath()).find("Description=Kel preset updater\n"), std::string::npos);

    run = home.run({"--unregisterService"});
    ASSERT_EQ(run.code, 0) << run.errors;
    // The service is stopped and disabled while its unit still exists; the reload comes last so
    // that systemd forgets the removed file.
    EXPECT_EQ((std::vector<std::string>{"--user show-environment", "--user disable --now kel-updater.service",
                                        "--user daemon-reload"}),
              home.calls());
    EXPECT_FALSE(Poco::File(home.unitPath()).exists());
}

TEST(UpdaterService, FailuresEndWithTheirReason)
{
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string failing;    // the systemctl command that fails
        int code;
        const char* reason;
    };
    // The first two cases fail at different depths: at the probe, which gives 69, and at enable,
    // after the probe has passed, which gives 70. In the third no systemctl command is made to
    // fail; the absent unit is the error.
    const Case cases[] = {
        {"no user manager", {"--registerService"}, "show-environment", 69,
         "systemd is not running for this user, so kel-updater cannot be registered as a service"},
        {"enable refused", {"--registerService"}, "enable", 70, "Failed to enable unit: Access denied"},
        {"nothing to unregister", {"--unregisterService"}, "", 70, "kel-updater is not registered"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh home for each case keeps a unit written by the refused enable from being found
        // by the unregister case.
        ServiceManagerHome home;
        UpdaterChild::Outcome run = home.run(c.arguments, c.failing);
        EXPECT_EQ(run.code, c.code) << run.errors;
        EXPECT_NE(run.errors.find(c.reason), std::string::npos) << run.errors;
    }
}

} // namespace
