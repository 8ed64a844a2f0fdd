// The home-folder setting "kel.homePath" and the rule that derives the home
// folder: the database, the log, the key files and the preset and asset files
// live there; the settings file and the skins stay in the settings folder.
#pragma once

#include "core/AbstractKelConfiguration.h"

#include <Poco/Types.h>

class KelCommonConfiguration : public AbstractKelConfiguration {
public:
    void write(std::ostream& out) override;
    void read(const Configuration& configuration) override;

    Poco::Int32 assetChunkSize = 1048576;
    bool homePathUnset = true;
    std::string homePath;        // always ends with "/"
    std::string settingsFolder;  // set by the configuration root before read
};
