// A temporary home wired to an in-process stand-in preset service: the
// service runs on a free loopback port with its own data folder, and the
// settings point server.listenerURL at it, with short retry pauses and few
// passes, and "server.pem" in the home folder is the service's public key.
// The configuration singleton is not created here: a test creates it (and
// the client) after adding any settings of its own. The destructor cleans the
// singletons, then stops the service.
#pragma once

#include "kel-preset-service/KelPresetService.h"
#include "support/TempHome.h"

#include <memory>
#include <string>

class ServiceHome {
public:
    // pause and passes: server.httpRequestPause and server.httpMaxRetries.
    explicit ServiceHome(int pause = 5, int passes = 3);
    ~ServiceHome();
    ServiceHome(const ServiceHome&) = delete;
    ServiceHome& operator=(const ServiceHome&) = delete;

    KelPresetService& service() { return *standIn; }
    const TempHome& temp() const { return home; }
    // The Kel home folder: key files and the log.
    std::string homeFolder() const { return home.settingsFolder(); }
    std::string serviceFolder() const { return home.root() + "/service/"; }
    // The text of the log file so far.
    std::string logText() const;
    // Appends a setting; call before the configuration exists.
    void addSetting(const std::string& key, const std::string& value) const { home.addSetting(key, value); }

private:
    TempHome home;
    std::unique_ptr<KelPresetService> standIn;
};
