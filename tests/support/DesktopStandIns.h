// Stand-ins for the desktop programs Kel runs from the PATH, for tests that
// run a whole program (kel-play with Kel.so) and cannot install a recording
// service inside it: an xdg-open that records each address it is given, and
// a zenity that records each question and answers from a script. They live
// in a bin folder of the test's own, put first on the child's PATH by
// environment(); the machine's own programs are never run.
//
//   DesktopStandIns desktop(home.root() + "/desktop");
//   desktop.scriptChooser({home.root() + "/plugins", ""});   // a choice, then a cancel
//   ProgramRun::start(program, arguments, folder, desktop.environment());
//   EXPECT_EQ(desktop.chooserCalls().size(), 2u);
#pragma once

#include <Poco/Process.h>

#include <chrono>
#include <string>
#include <vector>

class DesktopStandIns {
public:
    // folder is made; the programs are written into folder/bin.
    explicit DesktopStandIns(const std::string& folder);

    // The chooser's answers, in order of the questions; an empty answer, or
    // a question beyond the script, cancels (zenity's exit code 1).
    void scriptChooser(const std::vector<std::string>& answers);

    // PATH with the bin folder first; add DISPLAY and the like to it.
    Poco::Process::Env environment() const;

    // The addresses xdg-open was given, in the order it was run. xdg-open
    // runs detached from whoever started it: waitForPages waits (at most
    // deadline) until count of them are recorded.
    std::vector<std::string> openedPages() const;
    bool waitForPages(std::size_t count, std::chrono::milliseconds deadline) const;
    // Each chooser question: zenity's arguments joined by blanks.
    std::vector<std::string> chooserCalls() const;

    std::string binFolder() const { return folder + "/bin"; }

private:
    std::string folder;
};
