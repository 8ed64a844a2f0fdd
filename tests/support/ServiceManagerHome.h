// A home for kel-updater's service options: a temporary home whose bin folder
// is first on the PATH of the updater, holding a systemctl that records its
// arguments (one call a line) and fails the command the run names, or no
// systemctl at all. The updater then finds no other one: the machine's own
// is never run.
#pragma once

#include "support/TempHome.h"
#include "support/UpdaterChild.h"

#include <string>
#include <vector>

class ServiceManagerHome {
public:
    // withSystemctl false: the PATH holds only the empty bin folder.
    explicit ServiceManagerHome(bool withSystemctl = true);

    // Runs the updater with XDG_CONFIG_HOME in the home; failing is the
    // systemctl command (its second argument) that fails.
    UpdaterChild::Outcome run(const std::vector<std::string>& arguments, const std::string& failing = "");
    // The systemctl calls since the last look, then forgotten.
    std::vector<std::string> calls();

    std::string unitPath() const { return home.root() + "/config/systemd/user/kel-updater.service"; }
    const std::string& root() const { return home.root(); }
    const std::string& settingsFolder() const { return home.settingsFolder(); }

private:
    std::string bin() const { return home.root() + "/bin"; }
    std::string record() const { return home.root() + "/systemctl.calls"; }

    TempHome home;
    bool systemctl;
};
