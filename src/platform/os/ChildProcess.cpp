// posix_spawn keeps this safe in a process full of threads (a host's): the
// child execs at once, only the pipe's write end reaches it as its standard
// output, and every other descriptor of the caller is closed in it.
#include "platform/os/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Vantor {
namespace os {

namespace {

using Clock = std::chrono::steady_clock;

long msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return std::max<long>(0, static_cast<long>(left));
}

void recordStatus(ChildOutput& result, int status)
{
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
}

int waitBlocking(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

ChildOutput runForOutput(const std::string& program, const std::vector<std::string>& args, long timeoutMs,
                         std::size_t maxOutput, const std::atomic<bool>* cancel)
{
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    // A cancel flag is looked at between waits of at most cancelPollMs.
    const auto slice = [cancel](long left) { return cancel ? std::min(left, cancelPollMs) : left; };
    ChildOutput result;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        result.error = std::string("no pipe: ") + std::strerror(errno);
        return result;
    }

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // A host may ignore SIGPIPE or others; the program starts with the defaults.
    sigset_t defaults;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigdefault(&attributes, &defaults);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        result.error = program + ": " + std::strerror(spawned);
        return result;
    }

    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(0L, timeoutMs));
    bool open = true;
    bool late = false;
    bool stopped = false;
    char buffer[4096];
    while (open) {
        if (cancelled()) {
            stopped = true;
            break;
        }
        pollfd wanted{pipeEnds[0], POLLIN, 0};
        const int ready = poll(&wanted, 1, static_cast<int>(slice(std::min(msLeft(deadline), 1000L * 1000L))));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0 && msLeft(deadline) == 0) {
            late = true;
            break;
        }
        if (ready <= 0)
            continue;
        const ssize_t count = read(pipeEnds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            open = false;
            break;
        }
        const std::size_t room = maxOutput - std::min(maxOutput, result.output.size());
        result.output.append(buffer, std::min(room, static_cast<std::size_t>(count)));
    }
    close(pipeEnds[0]);

    // Output closed: the program normally ends at once; it gets what is left
    // of its time to do so.
    while (!late && !stopped) {
        if (cancelled()) {
            stopped = true;
            break;
        }
        int status = 0;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            recordStatus(result, status);
            result.status = ChildOutput::exited;
            return result;
        }
        if (ended < 0 && errno != EINTR) {
            // Reaped by someone else (a host that ignores SIGCHLD).
            result.status = ChildOutput::exited;
            return result;
        }
        if (msLeft(deadline) == 0)
            late = true;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(5L, msLeft(deadline))));
    }

    // Until it is reaped the pid (and so the group) cannot be reused.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    recordStatus(result, waitBlocking(pid));
    result.status = stopped ? ChildOutput::cancelled : ChildOutput::timedOut;
    return result;
}

std::string findOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    if (!path || name.empty() || name.find('/') != std::string::npos)
        return std::string();
    std::istringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty())
            continue;
        const std::string candidate = folder + "/" + name;
        struct stat status;
        if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

} // namespace os
} // namespace Vantor
