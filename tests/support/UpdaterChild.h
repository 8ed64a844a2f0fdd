// kel-updater started as a child process on a temporary home (APPDATA set to
// the given folder), with its standard error kept for the test, and a bounded
// wait for its end: an updater that hangs is killed and fails the test.
#pragma once

#include <Poco/Pipe.h>
#include <Poco/Process.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class UpdaterChild {
public:
    struct Outcome {
        int code = -1;   // the exit code, -1 when it ended by a signal
        std::string errors;
    };

    // environment: variables set for the child besides APPDATA.
    UpdaterChild(const std::string& appData, const std::vector<std::string>& arguments = {},
                 const Poco::Process::Env& environment = {});
    // Kills a child that is still running.
    ~UpdaterChild();
    UpdaterChild(const UpdaterChild&) = delete;
    UpdaterChild& operator=(const UpdaterChild&) = delete;

    void signal(int number);
    // Waits for the end, at most bound.
    Outcome finish(std::chrono::seconds bound = std::chrono::seconds(30));

    static std::string programPath();

private:
    Poco::Pipe errors;
    std::unique_ptr<Poco::ProcessHandle> process;
    bool ended = false;
};
