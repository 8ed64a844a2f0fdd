// The service manager of the updater on Linux: a systemd user unit,
// "kel-updater.service" in the user's unit folder, written, enabled, disabled
// and removed with systemctl --user (started with an argument vector, never
// through a shell).
#pragma once

#include <string>

class SystemdUserUnit {
public:
    struct Settings {
        std::string executable;     // absolute path of kel-updater
        std::string displayName;    // the unit's Description
        std::string description;    // added to the Description after the name
        bool automatic = true;      // enabled at login (startup automatic)
        std::string appData;        // APPDATA to pass on, empty for none
    };

    static const char* const unitName;   // "kel-updater.service"

    // True when systemctl is on the PATH and the user's systemd answers it.
    static bool available(std::string& why);
    // The unit folder: ${XDG_CONFIG_HOME:-$HOME/.config}/systemd/user/.
    static std::string unitFolder();
    // The text of the unit file.
    static std::string unitText(const Settings& settings);

    // Both below expect available() to have said yes.
    // Writes the unit and tells systemd; enables it when automatic. False
    // with a reason when anything failed.
    static bool registerService(const Settings& settings, std::string& why);
    // Disables and stops the unit and removes its file.
    static bool unregisterService(std::string& why);

    // A value quoted for a unit file: specifiers (%) doubled, quotes and
    // backslashes escaped, the whole in double quotes.
    static std::string quote(const std::string& value);
};
