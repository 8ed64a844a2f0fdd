// Where the settings live and what the files are called. The plug-in and the
// updater share the settings file but keep separate log files.
#pragma once

#include <Poco/Util/AbstractConfiguration.h>

#include <string>

class KelPropertiesPathGetter {
public:
    virtual ~KelPropertiesPathGetter() = default;
    // "$APPDATA/Vantor/kel/" when APPDATA is set, else
    // "${XDG_CONFIG_HOME:-$HOME/.config}/Vantor/kel/", read from the system
    // layer of the given configuration. Throws Poco::NotFoundException when
    // none of these variables is set.
    virtual std::string getSettingsFolder(const Poco::Util::AbstractConfiguration& configuration);
    virtual std::string getPropertiesFileName();   // "kel.properties"
    virtual std::string getLogFileName();          // "kel.log", the updater's "keld.log"
    virtual std::string getDefaultLogFileName();   // "default.log"
};
