// Going online again after the service's maintenance answer (see
// KelOnlineKeeper.h).
#include "sync/KelOnlineKeeper.h"

#include "core/KelEventHub.h"
#include "sync/WakeableTask.h"

#include <Poco/Logger.h>

namespace {

Poco::Logger& logger()
{
    return Poco::Logger::get("Kel");
}

} // namespace

KelOnlineKeeper::KelOnlineKeeper()
{
    KelEventHub::onlineModeChanged += Poco::delegate(this, &KelOnlineKeeper::onOnlineModeChanged);
    // The handler is attached first, so a change fired before the thread runs is kept in offline,
    // and the thread's first wait finds it.
    thread = std::thread([this] { run(); });
}

KelOnlineKeeper::~KelOnlineKeeper()
{
    stop();
}

void KelOnlineKeeper::stop()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        // A second call, such as the destructor's after an explicit stop(), ends here, so the
        // handler is removed and the thread joined once.
        if (!subscribed)
            return;
        subscribed = false;
    }
    changed.notify_all();
    // The lock is released by now: the thread has to take it again to see stopping, so a join made
    // under it would hang.
    KelEventHub::onlineModeChanged -= Poco::delegate(this, &KelOnlineKeeper::onOnlineModeChanged);
    if (thread.joinable())
        thread.join();
}

void KelOnlineKeeper::onOnlineModeChanged(const void*, const bool& online)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        offline = !online;
    }
    changed.notify_all();
}

void KelOnlineKeeper::run()
{
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        changed.wait(guard, [this] { return stopping || offline; });
        if (stopping)
            return;
        // A long time online since the last time: this is a new outage.
        const auto now = std::chrono::steady_clock::now();
        if (now - onlineSince > std::chrono::milliseconds(WakeableTask::fixedWait(pauseBound)))
            pause.reset();
        const long wait = pause.next();
        logger().notice("KelOnlineKeeper: the service is offline, going online again in " + std::to_string(wait) +
                        " ms");
        if (changed.wait_for(guard, std::chrono::milliseconds(wait), [this] { return stopping || !offline; })) {
            if (stopping)
                return;
            continue; // online again by other means
        }
        // The firing calls onOnlineModeChanged back on this same thread, and that handler takes
        // lock, so holding it here would deadlock. The handler also clears offline, so the loop
        // then waits for the next outage.
        guard.unlock();
        logger().notice("KelOnlineKeeper: going online again");
        const bool online = true;
        KelEventHub::onlineModeChanged.notify(this, online);
        guard.lock();
        onlineSince = std::chrono::steady_clock::now();
    }
}
