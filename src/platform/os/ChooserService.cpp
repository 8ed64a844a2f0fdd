// The default chooser service and the scripted one used by tests.
#include "platform/os/ChooserService.h"

#include "platform/os/ChildProcess.h"
#include "platform/os/DialogService.h"

#include <Poco/File.h>
#include <Poco/Logger.h>
#include <Poco/Path.h>
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>

#include <cstdlib>
#include <sstream>

namespace Vantor {
namespace os {

namespace {

// Both questions go through run(), which starts a desktop program and blocks the calling thread
// until the user has closed it.
class DesktopChooserService : public ChooserService {
public:
    bool chooseFolder(const std::string& prompt, std::string& folder) override
    {
        return run(prompt, true, {}, folder);
    }
    bool chooseFile(const std::string& prompt, const std::vector<std::string>& patterns, std::string& file) override
    {
        return run(prompt, false, patterns, file);
    }

private:
    bool run(const std::string& prompt, bool folder, const std::vector<std::string>& patterns, std::string& out)
    {
        Poco::Logger& log = Poco::Logger::get("Kel");
        std::string program;
        Poco::Process::Args args;
        // Without DISPLAY neither program is looked for, so program stays empty and the question
        // is cancelled below.
        if (std::getenv("DISPLAY")) {
            // The assignment inside the condition leaves the path found in program. When both
            // searches fail it holds the empty string of the last one, which is what the check
            // after this block tests.
            if (!(program = findOnPath("zenity")).empty()) {
                args = {"--file-selection", "--title=" + prompt};
                if (folder)
                    args.push_back("--directory");
                std::string filter;
                // Joins the patterns with single spaces into one argument: "*.fxp" and "*.fxb"
                // become "*.fxp *.fxb". No patterns means no filter argument.
                for (const std::string& pattern : patterns)
                    filter += (filter.empty() ? "" : " ") + pattern;
                if (!filter.empty())
                    args.push_back("--file-filter=" + filter);
            } else if (!(program = findOnPath("kdialog")).empty()) {
                // The "." is the folder to start in. It has to come before the filter, which
                // kdialog takes as the next positional argument.
                args = {"--title", prompt, folder ? "--getexistingdirectory" : "--getopenfilename", "."};
                if (!folder && !patterns.empty()) {
                    std::string filter;
                    for (const std::string& pattern : patterns)
                        filter += (filter.empty() ? "" : " ") + pattern;
                    args.push_back(filter);
                }
            }
        }
        if (program.empty()) {
            log.notice("ChooserService: no chooser to ask \"" + prompt + "\"; cancelled");
            // On a desktop the user is told what is missing.
            if (std::getenv("DISPLAY"))
                messageBox("No file chooser was found: install zenity.", "No file chooser", DialogButtons::Ok,
                           DialogIcon::Warning);
            return false;
        }
        try {
            // An argument vector, never a shell.
            Poco::Pipe output;
            Poco::ProcessHandle handle = Poco::Process::launch(program, args, nullptr, &output, nullptr);
            Poco::PipeInputStream stream(output);
            std::string chosen;
            // Read before the wait, so the program is not left blocked on a full pipe. A program
            // that ends without writing closes the pipe, and chosen stays empty.
            std::getline(stream, chosen);
            int code = handle.wait();
            // Both programs exit with a nonzero code when the user cancels. out is assigned only
            // after this check, so a cancel leaves the caller's value alone.
            if (code != 0 || chosen.empty())
                return false;
            out = chosen;
            return true;
        } catch (const Poco::Exception& error) {
            log.error("ChooserService: " + program + " failed: " + error.displayText());
            return false;
        }
    }
};

std::mutex serviceLock;
// Call it with serviceLock held, as choosers() and installChooserService() do: the lock guards the
// pointer kept here. The default service is made on first use.
std::shared_ptr<ChooserService>& currentService()
{
    static std::shared_ptr<ChooserService> service = std::make_shared<DesktopChooserService>();
    return service;
}

} // namespace

// The lock covers the lookup, not the use of the result. The reference does not own the service;
// holding the pointer that installChooserService() returns keeps a replaced one alive.
ChooserService& choosers()
{
    std::lock_guard<std::mutex> guard(serviceLock);
    return *currentService();
}

std::shared_ptr<ChooserService> installChooserService(std::shared_ptr<ChooserService> service)
{
    std::lock_guard<std::mutex> guard(serviceLock);
    // Copied before the assignment, so the old service survives it and passes to the caller, who
    // can install it again later.
    auto previous = currentService();
    currentService() = service ? std::move(service) : std::make_shared<DesktopChooserService>();
    return previous;
}

ScriptedChooserService::ScriptedChooserService(std::vector<std::string> script) : answers(std::move(script)) {}

bool ScriptedChooserService::answer(const std::string& prompt, std::string& out)
{
    std::lock_guard<std::mutex> guard(lock);
    // Recorded before the script is consulted, so prompts() also lists the questions that were
    // cancelled.
    asked.push_back(prompt);
    if (answers.empty())
        return false;
    std::string next = answers.front();
    // An empty answer is used up like any other. With the script "", "/tmp/a" the first question
    // is cancelled, the second gets "/tmp/a" and a third is cancelled because nothing is left.
    answers.erase(answers.begin());
    if (next.empty())
        return false;
    out = next;
    return true;
}

bool ScriptedChooserService::chooseFolder(const std::string& prompt, std::string& folder)
{
    return answer(prompt, folder);
}

bool ScriptedChooserService::chooseFile(const std::string& prompt, const std::vector<std::string>&,
                                        std::string& file)
{
    // The patterns are neither checked nor recorded; files and folders draw on the same script.
    return answer(prompt, file);
}

std::vector<std::string> ScriptedChooserService::prompts() const
{
    // Returns a copy made under the lock, so the caller can read it while other threads go on
    // asking.
    std::lock_guard<std::mutex> guard(lock);
    return asked;
}

} // namespace os
} // namespace Vantor
