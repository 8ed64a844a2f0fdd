/*
 * Runs the updater in a temporary home where a shell script can stand in for systemctl. The script
 * appends its arguments to a record file, run() names the command to fail through an environment
 * variable, and calls() turns the record into lines and deletes it.
 */
#include "support/ServiceManagerHome.h"

#include <Poco/Environment.h>
#include <Poco/File.h>

#include <sstream>

ServiceManagerHome::ServiceManagerHome(bool withSystemctl) : home(false), systemctl(withSystemctl)
{
    Poco::File(bin()).createDirectories();
    if (!systemctl)
        return;
    const std::string script = bin() + "/systemctl";
    // For a call such as "--user enable NAME", $2 is "enable". The record is written before the
    // check, so failed calls are listed too.
    TempHome::writeFile(script, "#!/bin/sh\n"
                                "echo \"$*\" >> '" + record() + "'\n"
                                "if [ \"$2\" = \"$KEL_TEST_SYSTEMCTL_FAIL\" ]; then\n"
                                "  echo \"Failed to $2 unit: Access denied\"\n"
                                "  exit 1\n"
                                "fi\n"
                                "exit 0\n");
    Poco::File(script).setExecutable(true);
}

UpdaterChild::Outcome ServiceManagerHome::run(const std::vector<std::string>& arguments, const std::string& failing)
{
    Poco::Process::Env environment;
    environment["PATH"] = systemctl ? bin() + ":" + Poco::Environment::get("PATH", "/usr/bin:/bin") : bin();
    environment["XDG_CONFIG_HOME"] = home.root() + "/config";
    environment["KEL_TEST_SYSTEMCTL_FAIL"] = failing;
    return UpdaterChild(home.root(), arguments, environment).finish();
}

std::vector<std::string> ServiceManagerHome::calls()
{
    std::vector<std::string> lines;
    // No record file means systemctl has not run since the last look.
    if (!Poco::File(record()).exists())
        return lines;
    std::istringstream text(TempHome::readFile(record()));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    Poco::File(record()).remove();
    return lines;
}
