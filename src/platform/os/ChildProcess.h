// Running a helper program for its output: started in a process group of its
// own with its standard output on a pipe, read until it closes, and always
// reaped. A program that outlives its time is killed with its whole group, so
// a grandchild holding the pipe cannot keep the caller waiting.
#pragma once

#include <string>
#include <vector>

namespace Vantor {
namespace os {

struct ChildOutput {
    enum Status {
        exited,       // the program ended by itself (exitCode / signal say how)
        timedOut,     // still running at the deadline: killed and reaped
        notStarted,   // it could not be started (error says why)
    };
    Status status = notStarted;
    std::string output;   // what it wrote on its standard output, up to the limit
    int exitCode = -1;    // its exit code, -1 when a signal ended it
    int signal = 0;       // the signal that ended it, 0 when it exited
    std::string error;
};

// Runs program with args (no shell; program is a path), its standard input
// and error those of the caller. Waits at most timeoutMs for it to close its
// output and end; output beyond maxOutput bytes is read and dropped. Any
// thread; never throws.
ChildOutput runForOutput(const std::string& program, const std::vector<std::string>& args, long timeoutMs,
                         std::size_t maxOutput = 1 << 20);

} // namespace os
} // namespace Vantor
