/*
 * Turns a command line into one of three runs: printing the options, changing the service
 * registration, or synchronising until a termination signal. Poco parses the arguments and calls
 * handleOption, which just stores flags and texts; main then picks the run from them.
 * Synchronising sets up the configuration first, then the database, server interface and file
 * store, starts two helpers, announces online mode and waits. Exceptions from that set-up come
 * back to main, which reports them and turns them into an exit code.
 */
#include "updater/ServerUpdater.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "core/KelEventHub.h"
#include "sync/KelOnlineKeeper.h"
#include "sync/KelPresetStorage.h"
#include "sync/KelServerInterface.h"
#include "sync/KelSynthWatcher.h"
#include "updater/SystemdUserUnit.h"

#include <Poco/Environment.h>
#include <Poco/Exception.h>
#include <Poco/Logger.h>
#include <Poco/Path.h>
#include <Poco/Util/HelpFormatter.h>
#include <Poco/Util/Option.h>
#include <Poco/Util/OptionSet.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <unistd.h>

namespace {

const char* const serviceOptions[] = {"registerService", "unregisterService", "displayName", "description", "startup"};

std::string executablePath()
{
    char path[4096];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    // An error or an empty link gives an empty string.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return std::string();
    return std::string(path, static_cast<std::size_t>(length));
}

} // namespace

// A blocked signal stays pending instead of ending the process, so one that arrives during
// start-up is still there when runUpdater begins to wait.
void ServerUpdater::blockTerminationSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGQUIT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

std::vector<std::string> ServerUpdater::normaliseArguments(int argc, char** argv)
{
    std::vector<std::string> result;
    for (int i = 0; i < argc; ++i) {
        std::string argument = argv[i];
        // Argument 0 is the program's path and may itself begin with a slash. Other arguments
        // change only when a whole service option name follows the slash, so a path such as
        // "/home/x" passes through as it is.
        if (i > 0 && argument.size() > 1 && argument[0] == '/') {
            for (const char* name : serviceOptions) {
                const std::string option = std::string("/") + name;
                if (argument == option || argument.rfind(option + "=", 0) == 0 || argument.rfind(option + ":", 0) == 0) {
                    argument = "--" + argument.substr(1);
                    // "--" is one character longer than "/", which moves the separator to
                    // option.size() + 1. For "/startup:manual" the option has 8 characters, the
                    // colon of "--startup:manual" is at 9, and the result is "--startup=manual".
                    if (argument.size() > option.size() + 1 && argument[option.size() + 1] == ':')
                        argument[option.size() + 1] = '=';
                    break;
                }
            }
        }
        result.push_back(argument);
    }
    return result;
}

void ServerUpdater::defineOptions(Poco::Util::OptionSet& options)
{
    // Keeps the options Poco's server application brings itself, such as --daemon. The options
    // added below have a long form only, except help; those with an argument() call require a
    // value.
    ServerApplication::defineOptions(options);
    options.addOption(Poco::Util::Option("help", "h", "show the options and exit"));
    options.addOption(Poco::Util::Option("registerService", "", "run the updater as a systemd user service"));
    options.addOption(Poco::Util::Option("unregisterService", "", "remove the updater's systemd user service"));
    options.addOption(Poco::Util::Option("displayName", "", "name of the service (with registerService)")
                          .argument("name"));
    options.addOption(Poco::Util::Option("description", "", "description of the service (with registerService)")
                          .argument("text"));
    options.addOption(Poco::Util::Option("startup", "", "automatic or manual start (with registerService)")
                          .argument("automatic|manual"));
}

// Records the option and acts on nothing, so the order of options on the command line does not
// matter; combinations are judged later, in main and changeService.
void ServerUpdater::handleOption(const std::string& name, const std::string& value)
{
    ServerApplication::handleOption(name, value);
    if (name == "help")
        helpRequested = true;
    else if (name == "registerService")
        registerRequested = true;
    else if (name == "unregisterService")
        unregisterRequested = true;
    else if (name == "displayName")
        displayName = value;
    else if (name == "description")
        description = value;
    else if (name == "startup")
        startup = value;
}

int ServerUpdater::main(const std::vector<std::string>&)
{
    // Help wins over the service options, whatever else was given.
    if (helpRequested) {
        Poco::Util::HelpFormatter help(options());
        help.setCommand(commandName());
        help.setHeader("Keeps the Kel preset database in step with the preset service.");
        help.format(std::cout);
        return ok;
    }
    // A service setting without --registerService also goes to changeService, which refuses it
    // with the usage code; otherwise a forgotten option would start the updater itself.
    if (registerRequested || unregisterRequested || !displayName.empty() || !description.empty() || !startup.empty())
        return changeService();
    std::string why;
    try {
        // Poco::Exception derives from std::exception, so its handler has to come first for
        // displayText to be used. A thrown string literal is no std::exception and needs the const
        // char* handler.
        return runUpdater();
    } catch (Poco::Exception& e) {
        why = e.displayText();
    } catch (std::exception& e) {
        why = e.what();
    } catch (const char* text) {
        why = text;
    } catch (...) {
        why = "kel-updater: start-up failed";
    }
    // Standard error is gone when the service manager started the updater:
    // the log keeps the reason too (when the log could be opened).
    std::cerr << why << std::endl;
    Poco::Logger::get("Kel").error("*** kel-updater: start-up failed: " + why);
    return startupFailed;
}

int ServerUpdater::runUpdater()
{
    KelConfiguration* configuration = nullptr;
    try {
        configuration = KelConfiguration::instance();
    } catch (Poco::OpenFileException&) {
        // Another updater works on this home: it holds the log.
        KelConfiguration::showAlreadyRunning();
        throw;
    }
    KelDB* database = KelDB::instance();
    if (!database->connection) {
        // The file name is appended without a separator, so homePath has to end with one.
        const std::string path = configuration->common.homePath + "keldb.s3db";
        database->open(path);
        // The outcome of open is read from connection, not from a return value: still null means
        // failure and exit code 66.
        if (!database->connection) {
            configuration->logger->error(path + ": cannot load database.");
            std::cerr << path << ": cannot load database." << std::endl;
            return noDatabase;
        }
    }
    KelServerInterface::instance();
    // The file store starts with the updater, not at the first download:
    // writes a kill interrupted go even when nothing is left to download.
    KelPresetStorage::instance();

    // The updater exists to synchronise: it goes online whatever the
    // plug-in's offline setting says, and again after the service's
    // maintenance answer has taken it offline.
    // Synths the plug-in enables or disables reach the pollers while the
    // updater runs.
    KelOnlineKeeper keeper;
    KelSynthWatcher synthWatcher;
    const bool online = true;
    KelEventHub::onlineModeChanged.notify(this, online);

    // Blocks the main thread until a termination signal arrives; the work goes on in other threads
    // meanwhile.
    waitForTerminationRequest();
    // Both helpers are stopped before the termination event goes out, so neither is still at work
    // during the shutdown it announces.
    synthWatcher.stop();
    keeper.stop();

    const Poco::UInt64 unused = 0;
    KelEventHub::globalTerminationRequested.notify(this, unused);
    return ok;
}

int ServerUpdater::changeService()
{
    // Equal flags cover two mistakes at once: both options given, or neither, as with
    // --displayName alone. The command line is checked completely before the service manager is
    // touched.
    if (registerRequested == unregisterRequested) {
        std::cerr << "kel-updater: give either --registerService (with --displayName, --description and --startup) "
                     "or --unregisterService"
                  << std::endl;
        return usage;
    }
    if (unregisterRequested && (!displayName.empty() || !description.empty() || !startup.empty())) {
        std::cerr << "kel-updater: --displayName, --description and --startup go with --registerService" << std::endl;
        return usage;
    }
    if (!startup.empty() && startup != "automatic" && startup != "manual") {
        std::cerr << "kel-updater: --startup takes automatic or manual, not " << startup << std::endl;
        return usage;
    }
    std::string why;
    if (!SystemdUserUnit::available(why)) {
        std::cerr << "kel-updater: " << why << std::endl;
        return unavailable;
    }
    bool done = false;
    if (registerRequested) {
        SystemdUserUnit::Settings settings;
        settings.executable = executablePath();
        settings.displayName = displayName;
        settings.description = description;
        // An empty startup counts as automatic; the check above leaves "manual" as the one other
        // value.
        settings.automatic = startup != "manual";
        // A user service does not inherit the environment of the shell that registers it, so
        // APPDATA is copied into the unit now. A later change of the variable needs a new
        // registration.
        settings.appData = Poco::Environment::get("APPDATA", "");
        done = SystemdUserUnit::registerService(settings, why);
        if (done)
            std::cout << "kel-updater: registered " << SystemdUserUnit::unitFolder() << SystemdUserUnit::unitName
                      << std::endl;
    } else {
        done = SystemdUserUnit::unregisterService(why);
        if (done)
            std::cout << "kel-updater: unregistered " << SystemdUserUnit::unitName << std::endl;
    }
    if (!done) {
        std::cerr << "kel-updater: " << why << std::endl;
        return startupFailed;
    }
    return ok;
}
