/*
 * Works out the home folder on read and remembers whether the key was set, so that write leaves a
 * default home out of the file.
 */
#include "core/KelCommonConfiguration.h"

void KelCommonConfiguration::read(const Configuration& c)
{
    std::string value = c->getString("kel.homePath", "");
    homePathUnset = value.empty();
    if (!homePathUnset) {
        homePath = value;
        // back() needs the non-empty value checked above; "/data/kel" becomes "/data/kel/".
        if (homePath.back() != '/')
            homePath += '/';
    } else {
        // Taken as it is, so settingsFolder must already end in "/".
        homePath = settingsFolder;
    }
    assetChunkSize = 1048576;
}

void KelCommonConfiguration::write(std::ostream& out)
{
    writeComment(out, "# if kel.homePath is defined, it will be used to define where the database");
    writeComment(out, "# and the presets are stored. Otherwise it defaults to /Documents and Settings/<user>/Application Data/Vantor/kel");
    writeComment(out, "# Forward slashes are used as a path delimiter, regardless of the operating system.");
    if (!homePathUnset) {
        writeSetting(out, "kel.homePath", homePath);
        writeBlank(out);
    }
}
