// WakeableTask: the base of the server interface's background tasks. A POCO
// task that runs its loop (step) on a pool thread, starts it again when it
// throws, and waits in two ways: the item wait between two work items, which
// only a cancellation cuts short, and the idle sleep when there is nothing to
// do (goToSleep), which wakeup() also ends early. A cancellation that came
// from a wake-up starts a new cycle of the loop; any other one ends the task.
//
// Threads: step runs on the task's pool thread; wakeup() and cancel() come
// from any thread (hub events, the task manager); the termination handler
// runs on the thread that fires the termination event. The flags are read
// without a lock, so each is atomic; going to sleep and waking up decide under
// sleepLock, so that a wake-up is either seen by the sleep or kept for the
// next one. Lifetime: owned by the task manager, which releases it once step
// has returned.
#pragma once

#include <Poco/Task.h>
#include <Poco/Types.h>

#include <atomic>
#include <mutex>
#include <string>

class WakeableTask : public Poco::Task {
public:
    // Subscribes the termination handler (priority 1).
    explicit WakeableTask(const std::string& name);
    ~WakeableTask() override;

    // The task's own loop; returns when the task ends.
    virtual void step() = 0;

    // Runs step, and runs it again from its beginning after an exception
    // (one error line per failed run) as long as the task may still work.
    void runTask() override;
    void cancel() override;

    // The idle sleep. True when it did not run to its end: cancelled, woken,
    // or termination requested (then at once, without sleeping). A wake-up
    // kept from before ends it at once, as woken.
    bool goToSleep(int milliseconds);
    // Ends an idle sleep early. When the task is not sleeping, the wake-up is
    // kept for its next goToSleep: what was notified while the task worked
    // (or was about to sleep) is looked at before it sleeps. Nothing after
    // termination has been requested. Any thread.
    void wakeup();

    // Handler of KelEventHub::globalTerminationRequested (priority 1): marks
    // the task; it does not cancel it.
    void onTerminationRequested(const void* sender, const Poco::UInt64& unused);

    bool isWoken() const { return woken; }
    bool isSleeping() const { return sleeping; }
    bool isTerminationRequested() const { return terminationRequested; }
    // Cancellation requested and not reset since (by the task manager or a
    // wake-up).
    bool isCancelling() const { return cancelRequested; }

    // The fixed waits of the tasks (first sleeps, the pinger's period) are
    // multiplied by this scale, 1 in the programs; tests make it small.
    static void setFixedWaitScale(double scale);
    static long fixedWait(long milliseconds);
    // Whether beginStep lowers the thread's priority inside the host (true in
    // the programs). Tests of the tasks' logic keep the normal priority: at
    // the lowest one, on a machine kept busy by other work, their progress
    // (and every lock a task holds meanwhile) waits on the scheduler alone.
    static void setLowersPriority(bool lowers);

protected:
    // The common start of step: lowers the thread's priority, then makes the
    // first sleep (scaled). True when cancelled meanwhile.
    bool beginStep(long firstSleepMilliseconds);
    // Termination not requested, and not cancelling unless the cancellation
    // came from a wake-up.
    bool mayWork() const;
    // The top of a cycle: a cancellation that came from a wake-up is undone
    // and the wake-up forgotten (nothing happens once termination was asked).
    void startCycle();
    // After a wait ended early: whether the loop starts a new cycle.
    bool startsNewCycle() const { return woken && !terminationRequested; }
    // The item wait of a pause: pause x load factor x wait factor, truncated
    // to whole milliseconds.
    static unsigned itemWaitMilliseconds(int pauseMilliseconds);
    // Sleeps the item wait. True when cancelled during the wait or before it.
    bool itemWait(int pauseMilliseconds);
    // A plain cancellable wait (Poco::Task::sleep).
    bool plainWait(long milliseconds) { return sleep(milliseconds); }

    std::atomic<bool> woken{false};
    std::atomic<bool> sleeping{false};
    std::atomic<bool> terminationRequested{false};

private:
    // Removes the termination handler once; the end of runTask or the destructor.
    void unsubscribe();

    std::atomic<bool> subscribed{true};
    // Guards the decision between sleeping and a wake-up.
    std::mutex sleepLock;
    // A wake-up that came while the task was not sleeping.
    bool wakeupPending = false;
    // Mirrors POCO's cancelling state, which it keeps in a plain field; a
    // wake-up sets it too, to cut the sleep short.
    std::atomic<bool> cancelRequested{false};
    // Set only by a cancellation from outside (the task manager): no wake-up
    // that came before or after it may turn it back into a new cycle.
    std::atomic<bool> stopRequested{false};
};
