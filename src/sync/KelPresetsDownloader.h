// KelPresetsDownloader: the fifth background task. It fetches the data of
// presets whose records are already in the database: first a preset the user
// asked to download again (presetDownloadStarted), then the download queue
// filled by the new-presets poller, one preset per item wait. A download
// whose reply failed its check is tried again, before the queue, once its own
// growing, bounded pause has passed (the server interface's
// KelDownloadRetries). A download that got no reply at all (a refused
// connection, a time-out) pauses every download instead, with one log line:
// the service is down, not the preset; after the outage pause, growing and
// bounded too, that download tries the service again first. With nothing to
// do it sleeps until a preset is queued or requested, a synth is enabled, or
// the next retry is due.
//
// Threads: step runs on its pool thread, where presetDownloading and the
// database's presetAdded fire. The two handlers run on the firing threads;
// the requests they leave are guarded by their own lock, so none is lost
// between the handler and the task.
#pragma once

#include "sync/WakeableTask.h"

#include <atomic>
#include <deque>
#include <mutex>

class KelServerInterfaceBase;

class KelPresetsDownloader : public WakeableTask {
public:
    static constexpr long firstSleep = 3000;

    // Subscribes to presetDownloadQueued and presetDownloadStarted.
    explicit KelPresetsDownloader(KelServerInterfaceBase& server);
    ~KelPresetsDownloader() override;

    void step() override;
    // step, then the hub subscriptions go before the task manager releases
    // the task.
    void runTask() override;

    void onPresetDownloadQueued(const void* sender, const Poco::UInt32& presetId);
    void onPresetDownloadStarted(const void* sender, const Poco::UInt32& presetId);

private:
    // The next requested preset (0 for none), taken from the requests.
    Poco::UInt32 takeRequest();
    void unsubscribeEvents();

    KelServerInterfaceBase& server;
    std::mutex requestLock; // guards requests
    std::deque<Poco::UInt32> requests;
    std::atomic<bool> subscribedEvents{true};
};
