// Running a piece of work in a forked child process, so that a crash in code
// the caller does not control (a plug-in library's entry or audio) ends the
// child, not the caller, and the caller can say what happened. The child
// leaves notes of what it is doing; the caller reads the last one when the
// child has ended.
//
//   ChildEnd end = runInChild([&] { noteForParent("in its entry"); ...; return 0; });
//   if (end.signal) std::fprintf(stderr, "crashed %s (%s)\n", end.note.c_str(), end.signalName().c_str());
//
// Threads: call it from a process that runs one thread (fork copies only the
// calling thread).
#pragma once

#include <functional>
#include <string>

namespace Vantor {
namespace os {

struct ChildEnd {
    bool started = false;   // false when no child could be made (error says why)
    int exitCode = -1;      // the child's exit code; -1 when a signal ended it
    int signal = 0;         // the signal that ended the child, 0 when it exited
    std::string note;       // the last note the child left, empty for none
    std::string error;

    // "Segmentation fault (signal 11)" and the like.
    std::string signalName() const;
};

// Flushes the standard streams, forks, and runs body in the child, which
// ends with body's result as its exit code (through exit, so its streams are
// flushed and its static objects destroyed). The child writes no core file,
// and the signals of a crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS)
// end it at once with their default action, whatever handlers the process had
// installed. An exception escaping body ends the child with code 70. The
// caller waits for the child's end.
ChildEnd runInChild(const std::function<int()>& body);

// In a child of runInChild: replaces the note the parent reads (at most 255
// bytes kept). Elsewhere: nothing.
void noteForParent(const std::string& text);

} // namespace os
} // namespace Vantor
