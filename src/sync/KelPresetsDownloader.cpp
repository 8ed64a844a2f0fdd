// The preset downloader's loop (see KelPresetsDownloader.h).
#include "sync/KelPresetsDownloader.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "core/KelEventHub.h"
#include "sync/KelServerInterfaceBase.h"

#include <Poco/Logger.h>

#include <algorithm>

namespace {

Poco::Logger& logger()
{
    return Poco::Logger::get("Kel");
}

} // namespace

KelPresetsDownloader::KelPresetsDownloader(KelServerInterfaceBase& owner)
    : WakeableTask("KelDownloader"), server(owner)
{
    KelEventHub::presetDownloadQueued += Poco::delegate(this, &KelPresetsDownloader::onPresetDownloadQueued);
    KelEventHub::presetDownloadStarted += Poco::delegate(this, &KelPresetsDownloader::onPresetDownloadStarted);
    // A synth enabled in another process queued its presets there.
    KelEventHub::synthEnabled += Poco::delegate(this, &KelPresetsDownloader::onPresetDownloadQueued);
}

KelPresetsDownloader::~KelPresetsDownloader()
{
    unsubscribeEvents();
}

void KelPresetsDownloader::unsubscribeEvents()
{
    if (!subscribedEvents.exchange(false))
        return;
    KelEventHub::presetDownloadQueued -= Poco::delegate(this, &KelPresetsDownloader::onPresetDownloadQueued);
    KelEventHub::presetDownloadStarted -= Poco::delegate(this, &KelPresetsDownloader::onPresetDownloadStarted);
    KelEventHub::synthEnabled -= Poco::delegate(this, &KelPresetsDownloader::onPresetDownloadQueued);
}

void KelPresetsDownloader::runTask()
{
    WakeableTask::runTask();
    unsubscribeEvents();
}

void KelPresetsDownloader::onPresetDownloadQueued(const void*, const Poco::UInt32&)
{
    wakeup();
}

void KelPresetsDownloader::onPresetDownloadStarted(const void*, const Poco::UInt32& presetId)
{
    {
        // A second request before the task takes the first no longer replaces it.
        std::lock_guard<std::mutex> guard(requestLock);
        if (presetId != 0 && std::find(requests.begin(), requests.end(), presetId) == requests.end())
            requests.push_back(presetId);
    }
    wakeup();
}

Poco::UInt32 KelPresetsDownloader::takeRequest()
{
    std::lock_guard<std::mutex> guard(requestLock);
    if (requests.empty())
        return 0;
    const Poco::UInt32 presetId = requests.front();
    requests.pop_front();
    return presetId;
}

void KelPresetsDownloader::step()
{
    beginStep(firstSleep);
    logger().information("start KelPresetsDownloader");
    const KelServerConfiguration& settings = KelConfiguration::instance()->server;
    const int pause = settings.presetDownloadPause;
    bool firstWait = true;
    bool queueBusy = false;
    do {
        startCycle();
        for (;;) {
            // The first wait is the pause itself, unscaled; later ones are
            // item waits.
            if (firstWait ? plainWait(pause) : itemWait(pause))
                break;
            firstWait = false;
            KelDownloadRetries& retries = server.downloadRetries();
            // While the service cannot be reached, nothing is asked of it
            // until the outage pause is over; a wake-up only looks again.
            if (retries.pausing()) {
                if (goToSleep(static_cast<int>(std::max(1L, retries.millisecondsToNext()))))
                    break;
                continue;
            }
            Poco::UInt32 presetId = takeRequest();
            std::string downloadKey;
            // A download that failed for a transient reason comes before the
            // queue once its pause has passed.
            if (presetId == 0)
                retries.takeDue(presetId, downloadKey);
            if (presetId == 0) {
                KelDB* db = KelDB::existing();
                if (db && db->connection) {
                    presetId = db->getNextFromDownloadQueue(downloadKey);
                    // No preset taken while some wait: the queue could not be
                    // read (another process kept the database busy). Going
                    // idle would leave them until the next wake-up; try again
                    // after the pause instead.
                    if (presetId == 0 && db->hasQueuedDownloads()) {
                        if (!queueBusy)
                            logger().notice("KelPresetsDownloader: download queue busy, trying again");
                        queueBusy = true;
                        continue;
                    }
                    queueBusy = false;
                }
            }
            if (isCancelling())
                break;
            KelEventHub::presetDownloading.notify(this, presetId);
            if (presetId != 0) {
                KelHttpClient::Failure failure = KelHttpClient::Failure::none;
                const bool downloaded = server.getPresetData(presetId, downloadKey, &failure);
                // Going offline or ending cuts an exchange short too.
                const bool working = server.isOnline() && !server.isTerminating();
                if (!downloaded && failure == KelHttpClient::Failure::unreachable) {
                    // The service's outage, not the preset's: every download
                    // waits, this one first in line when it is over.
                    retries.interrupted(presetId, downloadKey);
                    if (working && retries.serviceUnreachable())
                        logger().notice("KelPresetsDownloader: the service cannot be reached, downloads pause");
                    continue;
                }
                if (retries.serviceReached() && working)
                    logger().notice("KelPresetsDownloader: the service answers again, downloads resume");
                if (!downloaded && failure == KelHttpClient::Failure::badReply) {
                    if (working)
                        logger().notice("KelPresetsDownloader: preset " + std::to_string(presetId) +
                                        " not downloaded, trying again later");
                    retries.failed(presetId, downloadKey);
                } else {
                    retries.forget(presetId);
                }
            } else {
                // Idle until something is queued, or the next retry is due.
                long idle = settings.presetDownloadSleep;
                const long retryDue = retries.millisecondsToNext();
                if (retryDue >= 0)
                    idle = std::max(1L, std::min(idle, retryDue));
                if (goToSleep(static_cast<int>(idle)))
                    break;
            }
            if (isCancelling())
                break;
        }
    } while (startsNewCycle());
    // What this downloader took and did not finish goes back to the queue at
    // once, for the other process sharing the home (the updater while the
    // plug-in goes offline) or for the next online period.
    if (KelDB* db = KelDB::existing())
        for (const Poco::UInt32 presetId : db->giveBackDownloads())
            server.downloadRetries().forget(presetId);
    logger().information("end KelPresetsDownloader");
}
