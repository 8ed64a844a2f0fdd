/*
 * Launches a child process, drains its two output streams in parallel and collects its exit code.
 */
#include "support/ProgramRun.h"

#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/StreamCopier.h>

#include <sstream>
#include <thread>

std::vector<std::string> ProgramRun::lines(const std::string& text)
{
    // "a\n\nb\n" gives "a", "" and "b": empty lines stay, the last line end adds none, and empty
    // text gives an empty list.
    std::vector<std::string> all;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
        all.push_back(line);
    return all;
}

ProgramRun ProgramRun::start(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& directory, const Poco::Process::Env& environment)
{
    ProgramRun run;
    Poco::Pipe output;
    Poco::Pipe errors;
    Poco::ProcessHandle process =
        Poco::Process::launch(program, arguments, directory, nullptr, &output, &errors, environment);
    // Both pipes at once, so that a child filling one is never stuck while
    // the other is read.
    std::thread errorReader([&errors, &run] {
        Poco::PipeInputStream stream(errors);
        Poco::StreamCopier::copyToString(stream, run.errors);
    });
    Poco::PipeInputStream stream(output);
    Poco::StreamCopier::copyToString(stream, run.output);
    // Joined before run is returned, as the thread writes into it; the two readers fill different
    // members and need no lock.
    errorReader.join();
    run.code = process.wait();
    return run;
}
