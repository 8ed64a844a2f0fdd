// KelPinger: the first background task. While the client is online it pings
// the service every two minutes (the reply sets the load factor, may clear
// the user's keys and may carry a maintenance statement), and after a
// successful ping asks once per process for the newest program version. A
// failed ping ends it; the next going-online starts a new one.
//
// Threads: step runs on its pool thread; newVersionAvailable fires there.
#pragma once

#include "sync/WakeableTask.h"

#include <atomic>

class KelServerInterfaceBase;

class KelPinger : public WakeableTask {
public:
    static constexpr long firstSleep = 5000;
    static constexpr long period = 120000;

    explicit KelPinger(KelServerInterfaceBase& server);

    void step() override;

    // Set once a newer version has been announced; it outlives the task, so
    // later pingers of the process never ask again.
    static std::atomic<bool> newVersionAnnounced;

private:
    KelServerInterfaceBase& server;
};
