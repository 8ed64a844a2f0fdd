// The tags poller's loop (see KelTagsUpdatesPoller.h).
#include "sync/KelTagsUpdatesPoller.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "sync/KelServerInterfaceBase.h"

#include <Poco/Logger.h>

namespace {

Poco::Logger& logger()
{
    return Poco::Logger::get("Kel");
}

} // namespace

KelTagsUpdatesPoller::KelTagsUpdatesPoller(KelServerInterfaceBase& owner)
    : WakeableTask("KelTagsUpdatesPoller"), server(owner)
{
}

bool KelTagsUpdatesPoller::newestTagTimestamp(double& newest)
{
    KelDB* db = KelDB::existing();
    if (!db || !db->connection)
        return false;
    newest = 0;
    return db->_sqlite3_exec("select max(TIMESTAMP) from ATTRIBUTES", KelDBBase::readDoubleCallback, &newest) == 0;
}

void KelTagsUpdatesPoller::step()
{
    logger().information("start KelTagsUpdatesPoller");
    beginStep(firstSleep);
    if (mayWork())
        server.getSupportedSynths();
    if (mayWork())
        server.getAllTagsTypes();
    if (mayWork())
        server.getTags(0);

    const KelServerConfiguration& settings = KelConfiguration::instance()->server;
    const int pause = settings.tagUpdatePollerPause;
    do {
        startCycle();
        // -1 is never a timestamp, so a new cycle asks the service at once.
        double lastAsked = -1;
        while (mayWork()) {
            double newest = 0;
            if (newestTagTimestamp(newest)) {
                if (newest != lastAsked) {
                    server.getTags(newest);
                    lastAsked = newest;
                } else if (!mayWork() || goToSleep(settings.tagUpdatePollerSleep)) {
                    break;
                }
            }
            if (itemWait(pause))
                break;
        }
    } while (startsNewCycle());
    logger().information("end KelTagsUpdatesPoller");
}
