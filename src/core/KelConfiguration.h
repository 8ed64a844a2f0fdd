// The process-wide configuration: the root plus the plug-in section, the
// version of the build and the user's credits. Reached through instance();
// deleting it writes the settings file (the updater never deletes it).
#pragma once

#include "core/KelConfigurationBase.h"
#include "core/KelVstiConfiguration.h"
#include "core/Singleton.h"

#include <atomic>
#include <map>
#include <string>

// The skin folder: the settings folder, "skins/", the skin's name and "/";
// empty until the plug-in's configuration exists.
extern std::string skinFolder;

// The maker's web site (no final slash), set at build time; the editor opens
// its product page "/kel" and buy-credits page "/kel/buy-credits".
extern const std::string makerWebAddress;

class KelConfiguration : public KelConfigurationBase, public KelSingleton<KelConfiguration> {
public:
    // This build's release, which versionMajor, versionMinor and
    // versionPatch hold.
    static constexpr Poco::Int32 releaseMajor = 1;
    static constexpr Poco::Int32 releaseMinor = 7;
    static constexpr Poco::Int32 releasePatch = 2;

    // Reads the settings with the program's own path getter. When another
    // process holds the log, throws KelLogHeldException and shows nothing:
    // the caller says why (a plug-in scanner has no one to answer a box).
    KelConfiguration();
    // The same with another path getter (a test's, or one naming another log).
    explicit KelConfiguration(KelPropertiesPathGetter& pathGetter);
    ~KelConfiguration() override;

    // The "KEL error" box with alreadyRunningText, for a program that will
    // not start.
    static void showAlreadyRunning();

    // Reads the plug-in section from the settings file of the program's
    // path getter, for a process that may not own the configuration: it
    // takes no log and writes nothing. Defaults where the file cannot be
    // read.
    static void readPluginSettings(KelVstiConfiguration& vsti);

    // Handler of KelPluginEventHub::creditsChanged.
    void onCreditsChanged(const void* sender, const Poco::Int32& credits);

    // Writes a settings file holding every default, but for the given values
    // (key to text, as the settings file would hold them), into the settings
    // folder of pathGetter, with the same writer as save. Returns false when
    // it could not be written.
    static bool writeDefaultSettings(KelPropertiesPathGetter& pathGetter,
                                     const std::map<std::string, std::string>& values = {});

    std::atomic<Poco::Int32> credits{0};
    KelVstiConfiguration vsti;

private:
    void construct();
};
