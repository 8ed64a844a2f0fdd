// The configuration root shared by the plug-in and the updater: it owns the
// settings sections, builds the layered configuration they read from (system
// layer, then "kel.properties"), sets up the "Kel" logger on the log file of
// the home folder, and makes the single-instance test (the log file's lock).
//
// Construction throws: the configuration library's exceptions for a missing
// settings file, an unconvertible value or no settings folder;
// Poco::OpenFileException when the log file cannot be opened, and its
// KelLogHeldException when another process of the same program holds it; the text "Goodbye" for any other
// failure to set up the log file. The logger outlives the configuration,
// until releaseLog.
#pragma once

#include "core/KelCommonConfiguration.h"
#include "core/KelDBConfiguration.h"
#include "core/KelPropertiesPathGetter.h"
#include "core/KelServerConfiguration.h"

#include <Poco/AutoPtr.h>
#include <Poco/Logger.h>
#include <Poco/Types.h>
#include <Poco/Util/LayeredConfiguration.h>

#include <atomic>
#include <list>
#include <string>
#include <vector>

class KelConfigurationBase {
public:
    static const char* const alreadyRunningText;

    explicit KelConfigurationBase(KelPropertiesPathGetter& pathGetter);
    virtual ~KelConfigurationBase();

    // Gives back what setting up the log took from the process: the "Kel"
    // logger loses the channel set here, and every log file this process
    // opened is closed and its lock released. Call it once nothing of Kel's
    // runs or logs any more (the plug-in's last close, after the singletons).
    static void releaseLog();

    // Handler of KelEventHub::globalTerminationRequested (priority 999): logs.
    virtual void terminate(const void* sender, const Poco::UInt64& unused);

    // Writes "kel.properties" whole, every section in list order, through a
    // temporary file renamed over the old one (mode 0600, folder 0700). A file
    // that cannot be written is not reported and the old one stays.
    void save();

    // Writes the given sections into folder + fileName the way save does.
    // Returns false when nothing could be written.
    static bool writeSettingsFile(const std::string& folder, const std::string& fileName,
                                  const std::vector<AbstractKelConfiguration*>& sections);

    Poco::Int32 versionMajor = 0;
    Poco::Int32 versionMinor = 0;
    Poco::Int32 versionPatch = 0;
    Poco::UInt32 betaVersion = 0;
    // Written by the pinger's thread, read by the editor's.
    std::atomic<Poco::Int32> latestVersionMajor{0};
    std::atomic<Poco::Int32> latestVersionMinor{0};
    std::atomic<Poco::Int32> latestVersionPatch{0};
    std::string versionText;
    std::string errorText;
    Poco::Logger* logger = nullptr;
    std::vector<AbstractKelConfiguration*> sections;
    KelServerConfiguration server;
    KelDBConfiguration database;
    KelCommonConfiguration common;
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> configuration;
    std::string propertiesFileName;
    Poco::Int32 coreBuild = 12;
    std::list<Poco::AutoPtr<Poco::Util::AbstractConfiguration>> layers;

protected:
    bool initFileLogger(const std::string& path);
    void initConsoleLogger();
};
