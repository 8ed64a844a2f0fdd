// Running a helper program for its output: started in a process group of its
// own with its standard output on a pipe, read until it closes, and always
// reaped. A program that outlives its time is killed with its whole group, so
// a grandchild holding the pipe cannot keep the caller waiting.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace Vantor {
namespace os {

struct ChildOutput {
    enum Status {
        exited,       // the program ended by itself (exitCode / signal say how)
        timedOut,     // still running at the deadline: killed and reaped
        notStarted,   // it could not be started (error says why)
        cancelled,    // the caller's cancel flag was raised: killed and reaped
    };
    Status status = notStarted;
    std::string output;   // what it wrote on its standard output, up to the limit
    int exitCode = -1;    // its exit code, -1 when a signal ended it
    int signal = 0;       // the signal that ended it, 0 when it exited
    std::string error;
};

// Runs program with args (no shell; program is a path), its standard input
// and error those of the caller. Waits at most timeoutMs for it to close its
// output and end; output beyond maxOutput bytes is read and dropped. When
// cancel is given and raised (from any thread) the program is killed with its
// group within cancelPollMs. Any thread; never throws.
ChildOutput runForOutput(const std::string& program, const std::vector<std::string>& args, long timeoutMs,
                         std::size_t maxOutput = 1 << 20, const std::atomic<bool>* cancel = nullptr);

// How often a run with a cancel flag looks at it.
constexpr long cancelPollMs = 20;

// The first executable regular file named name in the folders of $PATH, as
// a path to run; empty when there is none. Any thread; never throws.
std::string findOnPath(const std::string& name);

} // namespace os
} // namespace Vantor
