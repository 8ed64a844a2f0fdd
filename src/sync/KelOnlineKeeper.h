// KelOnlineKeeper: keeps a process that exists to synchronise (the updater)
// online. When the service answers "offline" (maintenance) the client goes
// offline for the whole process; the keeper then waits a pause that grows
// with every such answer in a row (a fixed wait, bounded) and fires
// onlineModeChanged true again, which starts the tasks anew. The plug-in
// makes none: there the user's choice stands until the user changes it.
//
// Threads: the hub handler runs on the thread that fires onlineModeChanged
// (often a task thread inside an exchange) and only records the change; the
// keeper's own thread waits and fires. Lifetime: stop() (or the destructor)
// ends the thread; call it before the termination event.
#pragma once

#include "sync/KelRetry.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class KelOnlineKeeper {
public:
    static constexpr long firstPause = 60000;
    static constexpr long pauseBound = 1800000;

    // Subscribes to onlineModeChanged and starts the thread.
    KelOnlineKeeper();
    ~KelOnlineKeeper();
    KelOnlineKeeper(const KelOnlineKeeper&) = delete;
    KelOnlineKeeper& operator=(const KelOnlineKeeper&) = delete;

    void stop();
    void onOnlineModeChanged(const void* sender, const bool& online);

private:
    void run();

    std::mutex lock; // guards the members below but the thread
    std::condition_variable changed;
    bool offline = false;
    bool stopping = false;
    bool subscribed = true;
    KelRetryPause pause{firstPause, pauseBound};
    std::chrono::steady_clock::time_point onlineSince = std::chrono::steady_clock::now();
    std::thread thread;
};
