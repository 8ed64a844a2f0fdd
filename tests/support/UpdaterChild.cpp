/*
 * Launches kel-updater through Poco with its standard error on a pipe, then watches and reaps it
 * with waitpid directly. The ended flag, set once finish has reaped the child, keeps signal and
 * the destructor away from a process id that the system may have given to another process.
 */
#include "support/UpdaterChild.h"

#include <Poco/PipeStream.h>
#include <Poco/StreamCopier.h>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <thread>

UpdaterChild::UpdaterChild(const std::string& appData, const std::vector<std::string>& arguments,
                           const Poco::Process::Env& extra)
{
    // APPDATA is written after the copy, so appData wins over an APPDATA in extra.
    Poco::Process::Env environment = extra;
    environment["APPDATA"] = appData;
    process = std::make_unique<Poco::ProcessHandle>(
        Poco::Process::launch(programPath(), arguments, "", nullptr, nullptr, &errors, environment));
}

UpdaterChild::~UpdaterChild()
{
    if (!ended) {
        ::kill(process->id(), SIGKILL);
        int status = 0;
        ::waitpid(process->id(), &status, 0);
    }
}

std::string UpdaterChild::programPath()
{
    return std::string(KEL_TEST_BINARY_DIR) + "/src/kel-updater";
}

void UpdaterChild::signal(int number)
{
    if (!ended)
        ::kill(process->id(), number);
}

UpdaterChild::Outcome UpdaterChild::finish(std::chrono::seconds bound)
{
    Outcome run;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    const pid_t pid = process->id();
    // With WNOHANG, waitpid gives 0 while the child runs; the call that ends the loop also fills
    // status.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "kel-updater did not end in time";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ended = true;
    // An exit with 3 gives 3; a child killed at the deadline ended by a signal, so it gives -1.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    Poco::PipeInputStream stream(errors);
    Poco::StreamCopier::copyToString(stream, run.errors);
    return run;
}
