// The "server." settings that drive the preset service client and the
// background tasks, plus the live values derived at run time: the online
// wish, the load factor (set by the pinger) and the wait factor (from the
// bandwidth limit). Times are milliseconds.
//
// Threads: numbers and flags are read and assigned as single values from the
// GUI thread and task threads; the live values are atomic. The user and
// designer keys are read and written under a lock and never logged.
#pragma once

#include "core/AbstractKelConfiguration.h"

#include <atomic>
#include <mutex>
#include <string>

class KelServerConfiguration : public AbstractKelConfiguration {
public:
    KelServerConfiguration();
    ~KelServerConfiguration() override;

    void write(std::ostream& out) override;
    void read(const Configuration& configuration) override;

    // Store the key unchanged; always true. An empty text clears it.
    bool setUserKey(const std::string& key);
    bool setDesignerKey(const std::string& key);
    std::string getUserKey() const;
    std::string getDesignerKey() const;

    // Handler of KelEventHub::bandwidthLimitChanged: stores the limit and
    // recomputes waitFactor.
    void onBandwidthLimitChanged(const void* sender, const double& limit);
    // Handler of KelEventHub::onlineModeChanged: stores the wish, resets loadFactor.
    void onOnlineModeChanged(const void* sender, const bool& online);

    // 0.125 + 9.725000381469727 * (1 - limit)^3
    static double waitFactorFor(double bandwidthLimit);
    static std::string defaultListenerURL();

    std::string listenerURL;
    std::atomic<bool> onlineWish{false};
    std::atomic<double> bandwidthLimit{0.5};
    int presetDownloadPause = 500;
    int presetDownloadSleep = 1800000;
    int presetUploadPause = 100;
    int presetUploadSleep = 900000;
    int tagUploadPause = 200;
    int tagUploadSleep = 900000;
    int presetUpdatePollerPause = 10000;
    int presetUpdatePollerSleep = 900000;
    int tagUpdatePollerPause = 10000;
    int tagUpdatePollerSleep = 300000;
    int newPresetPollerPause = 100;
    int newPresetPollerSleep = 1800000;
    int httpRequestPause = 200;
    int httpMaxRetries = 20;
    bool resetDownloadsIfMissingPresets = true;
    bool checkForNewVersions = true;
    std::atomic<double> loadFactor{1.0};
    std::atomic<double> waitFactor{waitFactorFor(0.5)};

private:
    mutable std::mutex keyLock;
    std::string userKey;
    std::string designerKey;
};
