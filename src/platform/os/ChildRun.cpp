// Forked children and the shared page through which a child leaves its note.
#include "platform/os/ChildRun.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Vantor {
namespace os {

namespace {

constexpr std::size_t noteSize = 256;

// The note page of the running child; null in every other process.
char* childNote = nullptr;

const int crashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS};

[[noreturn]] void runChild(const std::function<int()>& body, char* note)
{
    childNote = note;
    struct rlimit noCore = {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // A sanitizer's or the caller's handler would report from inside a
    // crashed plug-in; the default action ends the child where it stands.
    for (int number : crashSignals)
        std::signal(number, SIG_DFL);
    int code = 70;
    try {
        code = body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "unexpected failure: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "unexpected failure\n");
    }
    std::exit(code);
}

} // namespace

std::string ChildEnd::signalName() const
{
    const char* text = ::strsignal(signal);
    return std::string(text ? text : "unknown signal") + " (signal " + std::to_string(signal) + ")";
}

ChildEnd runInChild(const std::function<int()>& body)
{
    ChildEnd end;
    void* page = ::mmap(nullptr, noteSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
        end.error = std::string("no shared page: ") + std::strerror(errno);
        return end;
    }
    char* note = static_cast<char*>(page);
    std::memset(note, 0, noteSize);
    std::fflush(nullptr);   // or the child would write the parent's buffered output again
    const pid_t child = ::fork();
    if (child < 0) {
        end.error = std::string("cannot fork: ") + std::strerror(errno);
        ::munmap(page, noteSize);
        return end;
    }
    if (child == 0)
        runChild(body, note);

    end.started = true;
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) {
        end.error = std::string("lost the child: ") + std::strerror(errno);
    } else if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
    } else if (WIFEXITED(status)) {
        end.exitCode = WEXITSTATUS(status);
    }
    note[noteSize - 1] = 0;
    end.note = note;
    ::munmap(page, noteSize);
    return end;
}

void noteForParent(const std::string& text)
{
    if (!childNote)
        return;
    std::memset(childNote, 0, noteSize);
    std::memcpy(childNote, text.data(), std::min(text.size(), noteSize - 1));
}

} // namespace os
} // namespace Vantor
