// The preset updates poller's loop (see KelPresetsUpdatesPoller.h).
#include "sync/KelPresetsUpdatesPoller.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "sync/KelRetry.h"
#include "sync/KelServerInterfaceBase.h"

#include <Poco/Logger.h>

namespace {

Poco::Logger& logger()
{
    return Poco::Logger::get("Kel");
}

} // namespace

KelPresetsUpdatesPoller::KelPresetsUpdatesPoller(KelServerInterfaceBase& owner)
    : WakeableTask("KelPresetsUpdatesPoller"), server(owner)
{
    // Both handlers run on whichever thread fires the event and only call wakeup. The event's
    // argument can be ignored because a pass goes over every enabled synth anyway.
    KelEventHub::presetIdChanged += Poco::delegate(this, &KelPresetsUpdatesPoller::onPresetIdChanged);
    KelEventHub::presetRecallRequested +=
        Poco::priorityDelegate(this, &KelPresetsUpdatesPoller::onPresetRecallRequested, 999);
}

KelPresetsUpdatesPoller::~KelPresetsUpdatesPoller()
{
    unsubscribeEvents();
}

void KelPresetsUpdatesPoller::unsubscribeEvents()
{
    // Called at the end of runTask and again by the destructor. The exchange lets only the first
    // call remove the delegates.
    if (!subscribedEvents.exchange(false))
        return;
    KelEventHub::presetIdChanged -= Poco::delegate(this, &KelPresetsUpdatesPoller::onPresetIdChanged);
    KelEventHub::presetRecallRequested -=
        Poco::priorityDelegate(this, &KelPresetsUpdatesPoller::onPresetRecallRequested, 999);
}

void KelPresetsUpdatesPoller::runTask()
{
    WakeableTask::runTask();
    // Done as soon as the loop has ended, so that events fired before the destructor runs no
    // longer reach a finished task.
    unsubscribeEvents();
}

void KelPresetsUpdatesPoller::onPresetIdChanged(const void*, const KelEventHub::PresetIdChange&)
{
    wakeup();
}

void KelPresetsUpdatesPoller::onPresetRecallRequested(const void*, const Poco::UInt32&)
{
    wakeup();
}

std::vector<Poco::UInt32> KelPresetsUpdatesPoller::enabledSynths()
{
    std::vector<Poco::UInt32> synths;
    KelDB* db = KelDB::existing();
    if (!db || !db->connection)
        return synths;
    // The lock covers only the copying of the ids. step works on that copy, so the cache is not
    // locked during the requests to the server.
    Poco::Mutex::ScopedLock lock(db->mutex);
    for (const auto& entry : db->synthCache)
        if (entry.second.enabled)
            synths.push_back(entry.first);
    return synths;
}

void KelPresetsUpdatesPoller::step()
{
    beginStep(firstSleep);
    // Stands before the cycle loop, so a new cycle does not ask again for the presets taken
    // offline.
    if (mayWork())
        server.getOfflinePresets();
    const KelServerConfiguration& settings = KelConfiguration::instance()->server;
    const int pause = settings.presetUpdatePollerPause;
    // A synth whose list failed is asked again after a growing pause rather
    // than every 100 ms.
    KelRetryPause retry;
    do {
        startCycle();
        bool leave = false;
        while (!leave) {
            // Read anew for each pass, so a synth enabled meanwhile is included. An empty list
            // goes straight to the idle sleep.
            std::vector<Poco::UInt32> work = enabledSynths();
            // Synths with changes left stay for the next round over the list.
            while (!work.empty() && !leave) {
                // The loop header has no increment because erase already returns the next synth.
                // With synths 1, 2, 3 and nothing left for 2, erasing 2 moves on to 3, and the
                // next round asks 1 and 3 only.
                for (auto synth = work.begin(); synth != work.end();) {
                    if (!mayWork()) {
                        leave = true;
                        break;
                    }
                    int count = 0;
                    const bool listed = server.getUpdatedPresetsList(*synth, count);
                    // One pause serves all synths, so a success for one of them also resets the
                    // growth caused by another.
                    if (listed)
                        retry.reset();
                    // A count of 0 means finished only if the request succeeded; a failed one
                    // keeps its synth in the list.
                    if (listed && count == 0)
                        synth = work.erase(synth);
                    else
                        ++synth;
                    // The idle sleep time caps the failure pause. With a cap of 3000 ms, failures
                    // in a row wait 2000, 3000, 3000 before scaling.
                    if (plainWait(listed ? pauseBetweenSynths : retry.next(settings.presetUpdatePollerSleep))) {
                        leave = true;
                        break;
                    }
                }
            }
            // The tests run left to right: idle sleep first, then the item wait once it has ended.
            // If none of them stops the task, the outer loop builds a new list.
            if (leave || !mayWork() || goToSleep(settings.presetUpdatePollerSleep) || itemWait(pause))
                leave = true;
        }
    } while (startsNewCycle());
    logger().information("end KelPresetsUpdatesPoller");
}
