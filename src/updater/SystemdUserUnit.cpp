/*
 * Registers and removes the updater as a systemd user service by writing a unit file and running
 * systemctl. available is the check to make first; registerService then creates the folder, writes
 * the text from unitText and has systemd reload before it enables or disables the unit.
 * unregisterService goes the other way: disable and stop, delete the file, reload. A failing step
 * ends the sequence with its reason in why, and steps already done are not undone.
 */
#include "updater/SystemdUserUnit.h"

#include "platform/os/ChildProcess.h"
#include "platform/os/FileOps.h"

#include <Poco/Environment.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>

#include <sstream>
#include <vector>

const char* const SystemdUserUnit::unitName = "kel-updater.service";

namespace {

// Runs systemctl --user with the arguments; false with its output when it fails.
bool systemctl(const std::vector<std::string>& arguments, std::string& why)
{
    std::vector<std::string> all = {"--user"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    try {
        Poco::Pipe output;
        // Standard output and standard error share one pipe, so text holds whatever systemctl
        // printed on either.
        Poco::ProcessHandle process = Poco::Process::launch("systemctl", all, nullptr, &output, &output);
        Poco::PipeInputStream stream(output);
        std::string text;
        // Reads to the end of the output before waiting: a child that fills the pipe while nobody
        // reads would block and never exit.
        Poco::StreamCopier::copyToString(stream, text);
        const int code = process.wait();
        if (code == 0)
            return true;
        why = "systemctl --user";
        for (const auto& argument : arguments)
            why += " " + argument;
        why += " failed (" + std::to_string(code) + "): " + text;
    } catch (Poco::Exception& e) {
        why = "cannot run systemctl: " + e.displayText();
    }
    return false;
}

} // namespace

bool SystemdUserUnit::available(std::string& why)
{
    // The systemctl that will be run: the first on the PATH.
    const bool found = !Vantor::os::findOnPath("systemctl").empty();
    if (!found) {
        why = "systemctl was not found, so kel-updater cannot be registered as a service";
        return false;
    }
    // The user's service manager must answer: without systemd (or without a
    // user session) every later step would fail half-way.
    std::string reason;
    if (!systemctl({"show-environment"}, reason)) {
        why = "systemd is not running for this user, so kel-updater cannot be registered as a service (" + reason +
              ")";
        return false;
    }
    return true;
}

std::string SystemdUserUnit::unitFolder()
{
    std::string base = Poco::Environment::get("XDG_CONFIG_HOME", "");
    // A variable that is set but empty counts as unset.
    if (base.empty())
        base = Poco::Environment::get("HOME", "") + "/.config";
    return base + "/systemd/user/";
}

std::string SystemdUserUnit::quote(const std::string& value)
{
    std::string quoted = "\"";
    for (char c : value) {
        switch (c) {
        case '%': quoted += "%%"; break;
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        // A line break becomes a backslash and an n, so a value cannot begin a new line of the
        // unit file. As a whole, 5% "x" becomes "5%% \"x\"".
        case '\n': quoted += "\\n"; break;
        default: quoted += c; break;
        }
    }
    return quoted + "\"";
}

std::string SystemdUserUnit::unitText(const Settings& settings)
{
    std::string title = settings.displayName.empty() ? "Kel preset updater" : settings.displayName;
    // Name "Kel" with description "nightly" gives "Kel: nightly"; without a name the default title
    // takes its place.
    if (!settings.description.empty())
        title += ": " + settings.description;
    // A Description is one line; specifiers in it are expanded by systemd.
    std::string line;
    for (char c : title) {
        if (c == '%')
            line += "%%";
        else if (c != '\n' && c != '\r')
            line += c;
    }
    std::ostringstream unit;
    unit << "[Unit]\n"
         << "Description=" << line << "\n"
         << "After=network-online.target\n\n"
         << "[Service]\n"
         << "Type=simple\n"
         << "ExecStart=" << quote(settings.executable) << "\n";
    if (!settings.appData.empty())
        unit << "Environment=" << quote("APPDATA=" + settings.appData) << "\n";
    // Restarts after a crash, but not after 66 or 70, ServerUpdater's noDatabase and
    // startupFailed: a database that will not open or a failed start-up would most likely just
    // repeat.
    unit << "Restart=on-failure\n"
         << "RestartPreventExitStatus=66 70\n\n"
         << "[Install]\n"
         << "WantedBy=default.target\n";
    return unit.str();
}

bool SystemdUserUnit::registerService(const Settings& settings, std::string& why)
{
    const std::string folder = unitFolder();
    try {
        Poco::File(folder).createDirectories();
    } catch (Poco::Exception& e) {
        why = "cannot create " + folder + ": " + e.displayText();
        return false;
    }
    const std::string text = unitText(settings);
    if (Vantor::os::writeFileReplacing(folder + unitName, text.data(), text.size(), why) !=
        Vantor::os::WriteResult::written) {
        why = "cannot write " + folder + unitName + ": " + why;
        return false;
    }
    // systemd keeps the unit definitions it has loaded; without the reload, enable would work with
    // the old state.
    if (!systemctl({"daemon-reload"}, why))
        return false;
    // Without --now the unit is enabled but not started: it first runs when the user's manager
    // next starts its default target.
    if (settings.automatic)
        return systemctl({"enable", unitName}, why);
    // Registering again as manual must remove the links that an earlier automatic registration
    // left.
    return systemctl({"disable", unitName}, why);
}

bool SystemdUserUnit::unregisterService(std::string& why)
{
    const std::string path = unitFolder() + unitName;
    if (!Poco::File(path).exists()) {
        why = "kel-updater is not registered (" + path + " does not exist)";
        return false;
    }
    // Comes before the file is deleted, because systemctl disable needs the unit file to find the
    // links to remove; --now also stops a running updater.
    if (!systemctl({"disable", "--now", unitName}, why))
        return false;
    try {
        Poco::File(path).remove();
    } catch (Poco::Exception& e) {
        why = "cannot remove " + path + ": " + e.displayText();
        return false;
    }
    // Makes systemd drop the definition of the deleted unit.
    return systemctl({"daemon-reload"}, why);
}
