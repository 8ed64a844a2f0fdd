/*
 * Writes two shell scripts that a child process runs in place of the desktop's own programs, and
 * reads back what they recorded. Scripts and test share nothing but files in one folder: pages for
 * addresses, chooser.calls for questions and chooser.answers for the replies. The constructor must
 * come before the child starts, and the answers must be written before the question they are meant
 * for.
 */
#include "support/DesktopStandIns.h"

#include "support/TempHome.h"

#include <Poco/DirectoryIterator.h>
#include <Poco/Environment.h>
#include <Poco/File.h>

#include <algorithm>
#include <sstream>
#include <thread>

namespace {

std::vector<std::string> linesOf(const std::string& path)
{
    std::vector<std::string> lines;
    // A record that has not been written yet counts as empty: chooser.calls appears only with the
    // first question.
    if (!Poco::File(path).exists())
        return lines;
    std::istringstream text(TempHome::readFile(path));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

void writeProgram(const std::string& path, const std::string& text)
{
    TempHome::writeFile(path, text);
    // A newly written file is not executable, and a PATH search would pass it over.
    Poco::File(path).setExecutable(true);
}

} // namespace

DesktopStandIns::DesktopStandIns(const std::string& folder) : folder(folder)
{
    Poco::File(binFolder()).createDirectories();
    Poco::File(folder + "/pages").createDirectories();
    // One file per address, named by the time it came and completed by a
    // rename, so that a reader never sees half of one.
    writeProgram(binFolder() + "/xdg-open",
                 "#!/bin/sh\n"
                 "name=\"$(date +%s%N)-$$\"\n"
                 "printf '%s\\n' \"$1\" > '" + folder + "/pages/'\"$name.part\"\n"
                 "mv '" + folder + "/pages/'\"$name.part\" '" + folder + "/pages/'\"$name\"\n");
    // The n-th question gets the n-th line of the script.
    writeProgram(binFolder() + "/zenity",
                 "#!/bin/sh\n"
                 "calls='" + folder + "/chooser.calls'\n"
                 "echo \"$*\" >> \"$calls\"\n"
                 "n=$(wc -l < \"$calls\")\n"
                 "answer=$(sed -n \"${n}p\" '" + folder + "/chooser.answers' 2>/dev/null)\n"
                 "[ -n \"$answer\" ] || exit 1\n"
                 "printf '%s\\n' \"$answer\"\n");
}

void DesktopStandIns::scriptChooser(const std::vector<std::string>& answers)
{
    std::string text;
    for (const std::string& answer : answers)
        text += answer + "\n";
    TempHome::writeFile(folder + "/chooser.answers", text);
}

Poco::Process::Env DesktopStandIns::environment() const
{
    Poco::Process::Env environment;
    // The old PATH stays behind the bin folder because the scripts themselves need date, mv, wc
    // and sed.
    environment["PATH"] = binFolder() + ":" + Poco::Environment::get("PATH", "/usr/bin:/bin");
    return environment;
}

std::vector<std::string> DesktopStandIns::openedPages() const
{
    std::vector<std::string> names;
    for (Poco::DirectoryIterator entry(folder + "/pages"), end; entry != end; ++entry)
        if (entry.name().find(".part") == std::string::npos)
            names.push_back(entry.name());
    // Same-length nanosecond stamps: the names sort by time.
    std::sort(names.begin(), names.end());
    std::vector<std::string> pages;
    for (const std::string& name : names) {
        const std::vector<std::string> lines = linesOf(folder + "/pages/" + name);
        // A page file without a line still yields an entry, so the result has one per file.
        pages.push_back(lines.empty() ? std::string() : lines.front());
    }
    return pages;
}

bool DesktopStandIns::waitForPages(std::size_t count, std::chrono::milliseconds deadline) const
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    // The pages are counted before the clock is checked, so a zero deadline still succeeds if
    // enough are there. More than count also passes.
    while (openedPages().size() < count) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<std::string> DesktopStandIns::chooserCalls() const
{
    return linesOf(folder + "/chooser.calls");
}
