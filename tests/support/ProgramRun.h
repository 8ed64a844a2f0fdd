// Runs one of the project's programs as a child process and keeps what it
// said: its exit code and its standard output and standard error, read apart.
//
//   ProgramRun run = ProgramRun::start(PluginHome::playProgramPath(), {"--help"});
//   EXPECT_EQ(run.code, 0);
#pragma once

#include <Poco/Process.h>

#include <string>
#include <vector>

struct ProgramRun {
    int code = -1;   // the exit code; 256 + the signal number when a signal ended it
    std::string output;
    std::string errors;

    // The lines of errors (or output) without their line ends.
    std::vector<std::string> errorLines() const { return lines(errors); }
    std::vector<std::string> outputLines() const { return lines(output); }
    static std::vector<std::string> lines(const std::string& text);

    // Starts program with arguments in directory (empty: this one), with
    // environment added to this process's own, and waits for its end.
    static ProgramRun start(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& directory = std::string(),
                            const Poco::Process::Env& environment = {});
};
