// The tags poller's loop (see KelTagsUpdatesPoller.h).
#include "sync/KelTagsUpdatesPoller.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "sync/KelRetry.h"
#include "sync/KelServerInterfaceBase.h"

#include <Poco/Logger.h>

namespace {

// Runs the loop that loads synths, attribute types and tags from the service and then asks for
// newer tags. step() tries the whole vocabulary once up front; synthsKnown and tagsKnown remember
// across cycles what succeeded, and the loop repeats the rest. newestTagTimestamp supplies the
// point from which getTags asks.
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
    bool synthsKnown = false;
    if (mayWork())
        synthsKnown = server.getSupportedSynths();
    if (mayWork())
        server.getAllTagsTypes();
    bool tagsKnown = false;
    if (mayWork())
        tagsKnown = server.getTags(0);

    const KelServerConfiguration& settings = KelConfiguration::instance()->server;
    const int pause = settings.tagUpdatePollerPause;
    // What failed is asked for again after a growing pause, never longer than
    // the idle sleep.
    KelRetryPause retry;
    do {
        startCycle();
        // -1 is never a timestamp, so a new cycle asks the service at once.
        double lastAsked = -1;
        while (mayWork()) {
            bool failed = false;
            if (!synthsKnown) {
                synthsKnown = server.getSupportedSynths();
                failed = !synthsKnown;
                if (synthsKnown && mayWork())
                    server.getAllTagsTypes();
            }
            double newest = 0;
            // The full load and the update share one branch, so after a first successful load the
            // update follows on the next pass.
            if (!failed && !tagsKnown && mayWork()) {
                tagsKnown = server.getTags(0);
                failed = !tagsKnown;
            } else if (!failed && newestTagTimestamp(newest)) {
                // If asking with 100 brings in tags up to 200, the next pass reads 200 and asks
                // again. When it then still reads 200, nothing newer came and the task sleeps.
                if (newest != lastAsked) {
                    if (server.getTags(newest))
                        lastAsked = newest;
                    else
                        failed = true;
                } else if (!mayWork() || goToSleep(settings.tagUpdatePollerSleep)) {
                    break;
                }
            }
            if (failed) {
                if (plainWait(retry.next(settings.tagUpdatePollerSleep)))
                    break;
                continue;
            }
            // Failed passes skip this through the continue above, so their pauses keep growing
            // until one pass succeeds.
            retry.reset();
            if (itemWait(pause))
                break;
        }
    } while (startsNewCycle());
    logger().information("end KelTagsUpdatesPoller");
}
