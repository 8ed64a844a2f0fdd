// The pinger's loop (see KelPinger.h).
#include "sync/KelPinger.h"

#include "core/KelConfiguration.h"
#include "core/KelEventHub.h"
#include "sync/KelServerInterfaceBase.h"

#include <Poco/Logger.h>

std::atomic<bool> KelPinger::newVersionAnnounced{false};

namespace {

Poco::Logger& logger()
{
    return Poco::Logger::get("Kel");
}

// The latest patch level always equals the program's own, so in practice
// major and minor decide.
bool isNewer(const KelConfigurationBase& version)
{
    if (version.latestVersionMajor != version.versionMajor)
        return version.latestVersionMajor > version.versionMajor;
    if (version.latestVersionMinor != version.versionMinor)
        return version.latestVersionMinor > version.versionMinor;
    return version.latestVersionPatch > version.versionPatch;
}

} // namespace

KelPinger::KelPinger(KelServerInterfaceBase& owner) : WakeableTask("KelPinger"), server(owner) {}

void KelPinger::step()
{
    logger().information("start KelPinger");
    beginStep(firstSleep);
    // Only a cancellation ends the loop: at termination it comes from the
    // server interface, which cancels and joins every task.
    while (!isCancelling()) {
        if (!server.ping()) {
            logger().error("*** ping failed.");
            break;
        }
        if (isCancelling())
            break;
        KelConfiguration* configuration = KelConfiguration::instance();
        if (!newVersionAnnounced && configuration->server.checkForNewVersions) {
            int major = 0;
            int minor = 0;
            if (server.checkVersion(major, minor)) {
                configuration->latestVersionMajor = major;
                configuration->latestVersionMinor = minor;
                if (isNewer(*configuration)) {
                    newVersionAnnounced = true;
                    Poco::UInt64 unused = 0;
                    KelEventHub::newVersionAvailable.notify(this, unused);
                }
            }
        }
        if (plainWait(fixedWait(period)))
            break;
    }
    logger().information("end KelPinger");
}
