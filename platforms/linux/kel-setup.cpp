// kel-setup: the install step on Linux. Lays out a Kel home folder the way the
// installer does: the settings folder ($APPDATA/Vantor/kel/, else
// ${XDG_CONFIG_HOME:-$HOME/.config}/Vantor/kel/) with "kel.properties" holding
// every default, and the home folder (the settings folder, or --home) with the
// base database "keldb.s3db" built from the schema compiled in, and the
// default skin in the settings folder's "skins/default/", the skin a new
// settings file names (kel.skin).
// Existing files are kept: running it again loses nothing.
//
// --enable-found-synths runs the plug-in's folder scan once: every library in
// the plug-in folders of the settings is tested by the probe program
// (vstprobe64, by default in ../lib/vst beside this program's folder, as
// installed), and the database records each result and enables the known
// synth of every instrument found, as it does when the plug-in scans.
#include "DefaultSkin.h"
#include "KelDBSchema.h"
#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "core/KelDBSetup.h"
#include "core/KelEventHub.h"
#include "core/KelPropertiesPathGetter.h"
#include "plugin/PluginDirectoryScanner.h"
#include "core/KelVstiConfiguration.h"
#include "sync/KelEnvelope.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/String.h>
#include <Poco/Util/SystemConfiguration.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Drawing the skin's captions loads fontconfig, which keeps its configuration
// and font patterns for the life of the process where LeakSanitizer cannot
// follow them; the sanitizer builds must not count them as leaks.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

void usage()
{
    std::fprintf(stderr,
                 "usage: kel-setup [--home FOLDER] [--server-key FILE] [--listener URL] [--plugin-folders LIST]\n"
                 "       kel-setup --enable-found-synths [--probe-folder FOLDER]\n"
                 "  Lays out the Kel settings folder (with the default skin) and home folder.\n"
                 "  --home FOLDER          keep the database, the log and the presets in FOLDER (kel.homePath)\n"
                 "  --server-key FILE      install FILE (a PEM public key, e.g. a stand-in service's) as server.pem\n"
                 "  --listener URL         the preset service's address (server.listenerURL) of a new settings file\n"
                 "  --plugin-folders LIST  the plug-in folders, separated by ';' (kel.vstPluginsFolder64)\n"
                 "  --enable-found-synths  probe the libraries of the plug-in folders and enable the known synths found\n"
                 "  --probe-folder FOLDER  where vstprobe64 is (default: ../lib/vst from this program's folder)\n");
}

// What the scan finds, as the scan reports it.
class ScanReport {
public:
    ScanReport()
    {
        KelPluginEventHub::pluginScanResult += Poco::delegate(this, &ScanReport::onResult);
        KelEventHub::synthEnabled += Poco::delegate(this, &ScanReport::onSynthEnabled);
    }
    ~ScanReport()
    {
        KelPluginEventHub::pluginScanResult -= Poco::delegate(this, &ScanReport::onResult);
        KelEventHub::synthEnabled -= Poco::delegate(this, &ScanReport::onSynthEnabled);
    }
    ScanReport(const ScanReport&) = delete;
    ScanReport& operator=(const ScanReport&) = delete;

    int probed = 0;
    int instruments = 0;
    int enabled = 0;

private:
    // "failed" only for a library that ended the probe or gave it no answer;
    // an effect loads fine and is simply no instrument.
    static const char* resultText(SinglePluginScanner::ScanResultCode code)
    {
        switch (code) {
        case SinglePluginScanner::ok: return "instrument";
        case SinglePluginScanner::notAnInstrument: return "not an instrument";
        case SinglePluginScanner::notAPlugin: return "not a plug-in";
        case SinglePluginScanner::timeout: return "no answer (timeout)";
        case SinglePluginScanner::cancelled: return "cancelled";
        case SinglePluginScanner::failed: break;
        }
        return "failed";
    }
    void onResult(const void*, const KelPluginEventHub::ScanResult& result)
    {
        const SinglePluginScanner::ScanResultCode code = std::get<1>(result);
        const Poco::Int32 id = std::get<2>(result);
        std::printf("probed     %-40s  %-4s  %d %s\n", std::get<0>(result).c_str(), id ? Kel::fxIdText(id).c_str() : "-",
                    static_cast<int>(code), resultText(code));
        ++probed;
        if (code == SinglePluginScanner::ok)
            ++instruments;
    }
    void onSynthEnabled(const void*, const Poco::UInt32& synthId)
    {
        KelDB* database = KelDB::existing();
        Kel::Synth* synth = nullptr;
        if (database && database->getSynth(synthId, &synth) && synth)
            std::printf("enabled    %s (%s)\n", synth->name.c_str(), synth->pluginPath.c_str());
        ++enabled;
    }
};

int enableFoundSynths(std::string probeFolder)
{
    if (probeFolder.empty()) {
        // This program's own folder, however it was started (a name found on
        // PATH included).
        char self[4096];
        const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
        const std::string program = length > 0 ? std::string(self, static_cast<std::size_t>(length)) : std::string();
        probeFolder = program.substr(0, program.rfind('/') == std::string::npos ? 0 : program.rfind('/')) + "/../lib/vst";
    }
    try {
        KelConfiguration* configuration = KelConfiguration::instance();
        KelDB* database = KelDB::instance();
        const std::string path = configuration->common.homePath + "keldb.s3db";
        database->open(path);
        if (!database->connection) {
            std::fprintf(stderr, "kel-setup: %s: cannot load database.\n", path.c_str());
            cleanupSingletons();
            return 66;
        }
        const std::string folders = configuration->vsti.vstPluginsFolder64 + ";" + configuration->vsti.vstPluginsFolder;
        int known = 0;
        {
            Poco::ScopedLock<Poco::Mutex> guard(database->mutex);
            known = static_cast<int>(database->synthCache.size());
        }
        {
            ScanReport report;
            PluginDirectoryScanner scanner(probeFolder);
            scanner.prepareScanDirectories(folders);
            scanner.start();
            scanner.wait();
            std::printf("libraries  %d probed, %d instruments; synths %d enabled, %d known\n", report.probed,
                        report.instruments, report.enabled, known);
        }
        cleanupSingletons();
        return 0;
    } catch (Poco::Exception& e) {
        std::fprintf(stderr, "kel-setup: %s\n", e.displayText().c_str());
    } catch (...) {
        std::fprintf(stderr, "kel-setup: cannot open the settings\n");
    }
    cleanupSingletons();
    return 70;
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
    std::map<std::string, std::string> settings;
    bool scan = false;
    std::string probeFolder;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc) {
            homePath = argv[++i];
        } else if (std::strcmp(argv[i], "--server-key") == 0 && i + 1 < argc) {
            serverKeyFile = argv[++i];
        } else if (std::strcmp(argv[i], "--listener") == 0 && i + 1 < argc) {
            settings["server.listenerURL"] = argv[++i];
        } else if (std::strcmp(argv[i], "--plugin-folders") == 0 && i + 1 < argc) {
            settings["kel.vstPluginsFolder64"] = argv[++i];
        } else if (std::strcmp(argv[i], "--enable-found-synths") == 0) {
            scan = true;
        } else if (std::strcmp(argv[i], "--probe-folder") == 0 && i + 1 < argc) {
            probeFolder = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage();
            return 0;
        } else {
            usage();
            return 64;
        }
    }
    // The scan works on an existing home and takes no other option.
    if (scan ? argc != (probeFolder.empty() ? 2 : 4) : !probeFolder.empty()) {
        usage();
        return 64;
    }
    if (scan)
        return enableFoundSynths(probeFolder);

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
    if (!homePath.empty())
        settings["kel.homePath"] = homePath;
    const std::string home = homePath.empty() ? settingsFolder : homePath;
    // The preset store writes into "presets" but never creates it.
    if (!makeFolder(home) || !makeFolder(home + "presets"))
        return 73;

    const std::string settingsFile = settingsFolder + pathGetter.getPropertiesFileName();
    if (Poco::File(settingsFile).exists()) {
        std::printf("kept       %s\n", settingsFile.c_str());
        if (settings.size() > (homePath.empty() ? 0u : 1u))
            std::printf("           (--listener and --plugin-folders apply to a new settings file only)\n");
    } else if (KelConfiguration::writeDefaultSettings(pathGetter, settings)) {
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
    // The skin a new settings file names; a skin folder already there is kept.
    const std::string skin = settingsFolder + "skins/" + KelVstiConfiguration().skin + "/";
    if (Poco::File(skin + "skin.properties").exists()) {
        std::printf("kept       %s\n", skin.c_str());
    } else if (DefaultSkin::write(skin, error)) {
        std::printf("wrote      %s\n", skin.c_str());
    } else {
        std::fprintf(stderr, "kel-setup: cannot write the skin: %s\n", error.c_str());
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
