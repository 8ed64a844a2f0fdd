/*
 * Works out the settings folder from the first non-empty environment variable of three, and
 * supplies the fixed file names, the log's being chosen at compile time.
 */
#include "core/KelPropertiesPathGetter.h"

#include <Poco/Exception.h>

std::string KelPropertiesPathGetter::getSettingsFolder(const Poco::Util::AbstractConfiguration& c)
{
    std::string base = c.getString("system.env.APPDATA", "");
    if (base.empty()) {
        base = c.getString("system.env.XDG_CONFIG_HOME", "");
        if (base.empty()) {
            const std::string home = c.getString("system.env.HOME", "");
            if (home.empty())
                throw Poco::NotFoundException("system.env.APPDATA");
            base = home + "/.config";
        }
    }
    // base is not empty here, so back() is valid. HOME=/home/u gives "/home/u/.config", then
    // "/home/u/.config/Vantor/kel/".
    if (base.back() != '/')
        base += '/';
    return base + "Vantor/kel/";
}

std::string KelPropertiesPathGetter::getPropertiesFileName()
{
    return "kel.properties";
}

std::string KelPropertiesPathGetter::getLogFileName()
{
#ifdef KEL_UPDATER
    return "keld.log";
#else
    return "kel.log";
#endif
}

std::string KelPropertiesPathGetter::getDefaultLogFileName()
{
    return "default.log";
}
