// The new presets poller's loop and its synth list (see KelNewPresetsPoller.h).
#include "sync/KelNewPresetsPoller.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "sync/KelRetry.h"
#include "sync/KelServerInterfaceBase.h"

#include <Poco/Logger.h>

#include <algorithm>

namespace {

Poco::Logger& logger()
{
    return Poco::Logger::get("Kel");
}

} // namespace

KelNewPresetsPoller::KelNewPresetsPoller(KelServerInterfaceBase& owner)
    : WakeableTask("KelNewPresetsPoller"), server(owner)
{
    KelEventHub::synthEnabled += Poco::delegate(this, &KelNewPresetsPoller::onSynthEnabled);
    KelEventHub::synthDisabled += Poco::delegate(this, &KelNewPresetsPoller::onSynthDisabled);
    KelEventHub::presetIdChanged += Poco::delegate(this, &KelNewPresetsPoller::onPresetIdChanged);
}

KelNewPresetsPoller::~KelNewPresetsPoller()
{
    unsubscribeEvents();
}

void KelNewPresetsPoller::unsubscribeEvents()
{
    if (!subscribedEvents.exchange(false))
        return;
    KelEventHub::synthEnabled -= Poco::delegate(this, &KelNewPresetsPoller::onSynthEnabled);
    KelEventHub::synthDisabled -= Poco::delegate(this, &KelNewPresetsPoller::onSynthDisabled);
    KelEventHub::presetIdChanged -= Poco::delegate(this, &KelNewPresetsPoller::onPresetIdChanged);
}

void KelNewPresetsPoller::runTask()
{
    WakeableTask::runTask();
    unsubscribeEvents();
}

void KelNewPresetsPoller::onSynthEnabled(const void*, const Poco::UInt32& synthId)
{
    {
        std::lock_guard<std::mutex> guard(listLock);
        synths.push_back(synthId);
        ++listChanges;
    }
    wakeup();
}

void KelNewPresetsPoller::onSynthDisabled(const void*, const Poco::UInt32& synthId)
{
    {
        std::lock_guard<std::mutex> guard(listLock);
        std::replace(synths.begin(), synths.end(), synthId, 0u);
        ++listChanges;
    }
    wakeup();
}

void KelNewPresetsPoller::onPresetIdChanged(const void*, const KelEventHub::PresetIdChange& change)
{
    logger().information("KelNewPresetsPoller:wakeup (preset uploaded)");
    const Poco::UInt32 synthId = std::get<2>(change);
    {
        std::lock_guard<std::mutex> guard(listLock);
        if (std::find(synths.begin(), synths.end(), synthId) == synths.end())
            synths.push_back(synthId);
        ++listChanges;
    }
    wakeup();
}

std::vector<Poco::UInt32> KelNewPresetsPoller::synthList()
{
    std::lock_guard<std::mutex> guard(listLock);
    return synths;
}

bool KelNewPresetsPoller::refillIfEmpty()
{
    for (;;) {
        std::uint64_t seen = 0;
        {
            std::lock_guard<std::mutex> guard(listLock);
            if (!synths.empty())
                return true;
            seen = listChanges;
        }
        // The cache is read under the database lock alone; the list lock is
        // never held around it.
        std::vector<Poco::UInt32> enabled;
        if (KelDB* db = KelDB::existing()) {
            Poco::Mutex::ScopedLock lock(db->mutex);
            for (const auto& entry : db->synthCache)
                if (entry.second.enabled)
                    enabled.push_back(entry.first);
        }
        std::lock_guard<std::mutex> guard(listLock);
        // A handler that ran meanwhile may have seen the cache change after
        // it was read: read it again rather than lose an enable or disable.
        if (listChanges != seen)
            continue;
        synths = std::move(enabled);
        return !synths.empty();
    }
}

bool KelNewPresetsPoller::entryAt(std::size_t index, Poco::UInt32& synthId)
{
    std::lock_guard<std::mutex> guard(listLock);
    if (index >= synths.size())
        return false;
    synthId = synths[index];
    return true;
}

void KelNewPresetsPoller::zeroEntry(std::size_t index)
{
    // Entries are only ever appended or zeroed outside the task, so the index
    // still names the entry that was asked for.
    std::lock_guard<std::mutex> guard(listLock);
    if (index < synths.size())
        synths[index] = 0;
}

bool KelNewPresetsPoller::eraseZeroed()
{
    std::lock_guard<std::mutex> guard(listLock);
    synths.erase(std::remove(synths.begin(), synths.end(), 0u), synths.end());
    return !synths.empty();
}

void KelNewPresetsPoller::step()
{
    beginStep(0);
    logger().information("start KelNewPresetsPoller");
    plainWait(fixedWait(firstSleep));
    const KelServerConfiguration& settings = KelConfiguration::instance()->server;
    const int pause = settings.newPresetPollerPause;
    // A failed request is tried again after a growing pause, never longer
    // than the idle sleep: an outage of the service costs what it lasts.
    KelRetryPause retry;
    KelRetryPause assetRetry;
    do {
        startCycle();
        bool leave = false;
        while (!leave) {
            if (refillIfEmpty()) {
                bool entriesRemain = true;
                while (entriesRemain && !leave) {
                    Poco::UInt32 synthId = 0;
                    for (std::size_t index = 0; entryAt(index, synthId); ++index) {
                        // A synth disabled since the list was made is not asked for.
                        if (synthId == 0)
                            continue;
                        if (!mayWork()) {
                            leave = true;
                            break;
                        }
                        Poco::UInt32 more = 0;
                        if (server.getNextPresetProperties(synthId, more)) {
                            retry.reset();
                            if (more == 0)
                                zeroEntry(index);
                        } else if (goToSleep(retry.next(settings.newPresetPollerSleep))) {
                            leave = true;
                            break;
                        }
                        if (plainWait(pauseBetweenRequests)) {
                            leave = true;
                            break;
                        }
                    }
                    entriesRemain = eraseZeroed();
                }
            }
            // Assets whose chunks failed are fetched again before the idle
            // sleep, which is short while some are left.
            long idle = settings.newPresetPollerSleep;
            if (!leave && mayWork()) {
                if (server.retryPendingAssets())
                    assetRetry.reset();
                else
                    idle = assetRetry.next(idle);
            }
            if (leave || !mayWork() || goToSleep(static_cast<int>(idle)) || itemWait(pause))
                leave = true;
        }
    } while (startsNewCycle());
    logger().information("end KelNewPresetsPoller");
}
