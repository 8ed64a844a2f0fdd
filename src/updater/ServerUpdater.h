// The updater: keeps the local preset database in step with the preset
// service without a music host. It opens the same settings, log ("keld.log")
// and database as the plug-in, goes online, and lets the background tasks run
// until it is told to stop (SIGINT, SIGTERM or SIGQUIT). With the service
// options it registers or removes itself as a systemd user service instead.
//
// Exit codes: 0 after a normal stop or a service change, 66 when the database
// cannot be opened, 69 when no service manager is there, 70 when start-up
// fails (the reason on standard error), 64 for a bad command line.
#pragma once

#include <Poco/Util/ServerApplication.h>

#include <string>
#include <vector>

class ServerUpdater : public Poco::Util::ServerApplication {
public:
    enum ExitCode { ok = 0, usage = 64, noDatabase = 66, unavailable = 69, startupFailed = 70 };

    // Blocks the termination signals for the calling thread and so for every
    // thread started after it: the waiting main thread receives them.
    static void blockTerminationSignals();
    // Turns the "/name" spellings of the service options into "--name".
    static std::vector<std::string> normaliseArguments(int argc, char** argv);

protected:
    void defineOptions(Poco::Util::OptionSet& options) override;
    void handleOption(const std::string& name, const std::string& value) override;
    int main(const std::vector<std::string>& arguments) override;

private:
    int runUpdater();
    int changeService();

    bool registerRequested = false;
    bool unregisterRequested = false;
    bool helpRequested = false;
    std::string displayName;
    std::string description;
    std::string startup;
};
