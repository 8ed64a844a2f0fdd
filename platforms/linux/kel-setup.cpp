// kel-setup: the install step on Linux. Lays out a Kel home folder the way the
// installer does: the settings folder ($APPDATA/Vantor/kel/, else
// ${XDG_CONFIG_HOME:-$HOME/.config}/Vantor/kel/) with "kel.properties" holding
// every default, and the home folder (the settings folder, or --home) with the
// base database "keldb.s3db" built from the schema compiled in.
// Existing files are kept: running it again loses nothing.
#include "KelDBSchema.h"
#include "core/KelConfiguration.h"
#include "core/KelDBSetup.h"
#include "core/KelPropertiesPathGetter.h"
#include "sync/KelEnvelope.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Util/SystemConfiguration.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {

void usage()
{
    std::fprintf(stderr,
                 "usage: kel-setup [--home FOLDER] [--server-key FILE]\n"
                 "  Lays out the Kel settings folder and home folder.\n"
                 "  --home FOLDER  keep the database, the log and the presets in FOLDER (kel.homePath)\n"
                 "  --server-key FILE  install FILE (a PEM public key, e.g. a stand-in service's) as server.pem\n");
}

bool makeFolder(const std::string& path)
{
    try {
        Poco::File(path).createDirectories();
    } catch (Poco::Exception& e) {
        std::fprintf(stderr, "kel-setup: cannot create %s: %s\n", path.c_str(), e.displayText().c_str());
        return false;
    }
    ::chmod(path.c_str(), 0700);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string homePath;
    std::string serverKeyFile;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc) {
            homePath = argv[++i];
        } else if (std::strcmp(argv[i], "--server-key") == 0 && i + 1 < argc) {
            serverKeyFile = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage();
            return 0;
        } else {
            usage();
            return 64;
        }
    }

    KelPropertiesPathGetter pathGetter;
    std::string settingsFolder;
    try {
        Poco::AutoPtr<Poco::Util::SystemConfiguration> system(new Poco::Util::SystemConfiguration());
        settingsFolder = pathGetter.getSettingsFolder(*system);
    } catch (Poco::Exception& e) {
        std::fprintf(stderr, "kel-setup: no settings folder: set APPDATA or HOME (%s)\n", e.displayText().c_str());
        return 70;
    }
    if (!makeFolder(settingsFolder))
        return 73;
    if (!homePath.empty() && homePath.back() != '/')
        homePath += '/';
    const std::string home = homePath.empty() ? settingsFolder : homePath;
    // The preset store writes into "presets" but never creates it.
    if (!makeFolder(home) || !makeFolder(home + "presets"))
        return 73;

    const std::string settingsFile = settingsFolder + pathGetter.getPropertiesFileName();
    if (Poco::File(settingsFile).exists()) {
        std::printf("kept       %s\n", settingsFile.c_str());
    } else if (KelConfiguration::writeDefaultSettings(pathGetter, homePath)) {
        std::printf("wrote      %s\n", settingsFile.c_str());
    } else {
        std::fprintf(stderr, "kel-setup: cannot write %s\n", settingsFile.c_str());
        return 73;
    }

    const std::string database = home + "keldb.s3db";
    std::string error;
    if (Poco::File(database).exists()) {
        std::printf("kept       %s\n", database.c_str());
    } else if (KelDBSetup::createBaseDatabase(database, kelDBSchema, error)) {
        std::printf("wrote      %s\n", database.c_str());
    } else {
        std::fprintf(stderr, "kel-setup: cannot write %s: %s\n", database.c_str(), error.c_str());
        return 73;
    }
    if (!serverKeyFile.empty()) {
        // Only a readable public key replaces the installed one.
        std::ifstream in(serverKeyFile, std::ios::binary);
        std::ostringstream pem;
        pem << in.rdbuf();
        const std::string serverPem = home + "server.pem";
        try {
            KelEnvelope envelope;
            if (!in || !envelope.publicKeyFromPem(pem.str())) {
                std::fprintf(stderr, "kel-setup: %s holds no PEM public key\n", serverKeyFile.c_str());
                return 65;
            }
        } catch (Poco::Exception& e) {
            std::fprintf(stderr, "kel-setup: %s\n", e.displayText().c_str());
            return 70;
        }
        if (!KelEnvelope::writeSecretFile(serverPem, pem.str())) {
            std::fprintf(stderr, "kel-setup: cannot write %s\n", serverPem.c_str());
            return 73;
        }
        std::printf("wrote      %s\n", serverPem.c_str());
    }
    std::printf("settings   %s\nhome       %s\n", settingsFolder.c_str(), home.c_str());
    return 0;
}
