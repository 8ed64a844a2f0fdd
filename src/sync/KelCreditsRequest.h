// KelCreditsRequest: asks the service once for the user's credits, on a task
// thread of the server interface, so that going online never makes the
// thread that switched (the host's GUI thread, when the editor opens or the
// online button is pressed) wait out the exchange and its retries.
//
// Threads: step runs on its pool thread; creditsChanged fires there when the
// service answers. Lifetime: owned by the task manager, like every task;
// going offline cancels it and termination aborts its exchange and joins it.
#pragma once

#include "sync/WakeableTask.h"

#include <functional>

class KelServerInterface;

class KelCreditsRequest : public WakeableTask {
public:
    // done, when given, is called exactly once, when the task is let go (on
    // the thread that releases it), with whether the credits arrived: also
    // when the task never ran (not started, or cancelled before its turn).
    explicit KelCreditsRequest(KelServerInterface& server, std::function<void(bool)> done = nullptr);
    ~KelCreditsRequest() override;

    // One getCredits; a failure is logged and not tried again.
    void step() override;

private:
    KelServerInterface& server;
    std::function<void(bool)> done;
    bool received = false;
};
