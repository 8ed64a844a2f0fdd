// Synths changed by another process (see KelSynthWatcher.h).
#include "sync/KelSynthWatcher.h"

#include "core/KelDB.h"
#include "sync/WakeableTask.h"

#include <algorithm>
#include <chrono>

// The constructor starts a thread that refreshes synths and download queue after each full wait
// until stop() ends it; thread must stay the last member, so that the lock and the flag exist
// before run() uses them.
KelSynthWatcher::KelSynthWatcher() : thread([this] { run(); }) {}

KelSynthWatcher::~KelSynthWatcher()
{
    stop();
}

void KelSynthWatcher::stop()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    stopped.notify_all();
    if (thread.joinable())
        thread.join();
}

void KelSynthWatcher::run()
{
    std::unique_lock<std::mutex> guard(lock);
    const auto wait = std::chrono::milliseconds(std::max(1L, WakeableTask::fixedWait(period)));
    while (!stopped.wait_for(guard, wait, [this] { return stopping; })) {
        // Unlocked during the database work, so that stop() can set its flag without waiting for
        // it.
        guard.unlock();
        if (KelDB* db = KelDB::existing()) {
            db->refreshSynths();
            db->refreshDownloadQueue();
        }
        guard.lock();
    }
}
