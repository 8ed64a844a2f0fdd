// The task frame shared by the background tasks (see WakeableTask.h).
#include "sync/WakeableTask.h"

#include "core/KelConfiguration.h"
#include "core/KelEventHub.h"
#include "platform/os/ThreadPriority.h"

#include <Poco/Exception.h>
#include <Poco/Logger.h>

#include <exception>

namespace {

Poco::Logger& logger()
{
    return Poco::Logger::get("Kel");
}

std::atomic<double> fixedWaitScale{1.0};
std::atomic<bool> lowersPriority{true};

} // namespace

WakeableTask::WakeableTask(const std::string& name) : Poco::Task(name)
{
    KelEventHub::globalTerminationRequested +=
        Poco::priorityDelegate(this, &WakeableTask::onTerminationRequested, 1);
}

WakeableTask::~WakeableTask()
{
    unsubscribe();
}

void WakeableTask::unsubscribe()
{
    if (subscribed.exchange(false))
        KelEventHub::globalTerminationRequested -=
            Poco::priorityDelegate(this, &WakeableTask::onTerminationRequested, 1);
}

void WakeableTask::setFixedWaitScale(double scale)
{
    fixedWaitScale = scale > 0 ? scale : 1.0;
}

void WakeableTask::setLowersPriority(bool lowers)
{
    lowersPriority = lowers;
}

long WakeableTask::fixedWait(long milliseconds)
{
    return static_cast<long>(static_cast<double>(milliseconds) * fixedWaitScale);
}

void WakeableTask::runTask()
{
    // The task manager releases a finished task under its own lock; leaving
    // the hub here, before that, keeps the hub's lock out of it (the
    // termination handler of the server interface takes them the other way).
    struct LeaveHub {
        WakeableTask& task;
        ~LeaveHub() { task.unsubscribe(); }
    } leaveHub{*this};
    for (;;) {
        try {
            step();
            return;
        } catch (Poco::Exception& e) {
            logger().error("WakeableTask::runTask():" + name() + " " + e.displayText());
        } catch (...) {
            logger().error("WakeableTask::runTask():" + name() + " unknown exception");
        }
        // A task that may no longer work would only throw again at once, and
        // the join at termination would wait for it forever.
        if (!mayWork())
            return;
    }
}

void WakeableTask::cancel()
{
    // The flag before the event: a cycle that resets the event after this
    // still finds the flag (startCycle, goToSleep, mayWork).
    stopRequested = true;
    cancelRequested = true;
    Poco::Task::cancel();
}

bool WakeableTask::goToSleep(int milliseconds)
{
    {
        std::lock_guard<std::mutex> guard(sleepLock);
        if (terminationRequested || stopRequested)
            return true;
        if (wakeupPending) {
            wakeupPending = false;
            // A cancellation by the task manager meanwhile still ends the task.
            woken = !stopRequested;
            logger().information(name() + " woken before its sleep");
            return true;
        }
        logger().information(name() + " goToSleep()");
        sleeping = true;
        woken = false;
    }
    // A wake-up between here and the wait sets the cancellation event, which
    // the wait then finds set.
    const bool cutShort = sleep(milliseconds);
    std::lock_guard<std::mutex> guard(sleepLock);
    sleeping = false;
    return cutShort;
}

void WakeableTask::wakeup()
{
    std::lock_guard<std::mutex> guard(sleepLock);
    if (terminationRequested)
        return;
    logger().information(name() + " wakeup()");
    if (!sleeping) {
        wakeupPending = true;
        return;
    }
    // woken before the cancellation: the task reads it once its sleep ends.
    // Only POCO's event is set here, so that a stop from the task manager
    // stays told apart from this wake-up.
    woken = true;
    sleeping = false;
    cancelRequested = true;
    Poco::Task::cancel();
}

void WakeableTask::onTerminationRequested(const void*, const Poco::UInt64&)
{
    logger().information(name() + " request termination");
    terminationRequested = true;
}

bool WakeableTask::beginStep(long firstSleepMilliseconds)
{
#ifndef KEL_UPDATER
    // Inside the host the tasks give way to its audio and GUI threads.
    if (lowersPriority && !Vantor::os::lowerCurrentThreadPriority())
        logger().debug(name() + ": thread priority unchanged");
#else
    // The updater's tasks keep the normal priority: their write groups hold
    // the database's write lock, and a task thread at the lowest priority on
    // a busy machine would keep it for seconds while the plug-in's user
    // waits (a priority inversion across the two processes). The updater
    // idles in its pauses and waits on the network; it takes little CPU.
#endif
    return sleep(fixedWait(firstSleepMilliseconds));
}

bool WakeableTask::mayWork() const
{
    return !terminationRequested && !stopRequested && (!cancelRequested || woken);
}

void WakeableTask::startCycle()
{
    if (terminationRequested)
        return;
    if (cancelRequested && woken && !stopRequested) {
        cancelRequested = false;
        reset();
    }
    woken = false;
}

unsigned WakeableTask::itemWaitMilliseconds(int pauseMilliseconds)
{
    const KelServerConfiguration& settings = KelConfiguration::instance()->server;
    const double scaled = static_cast<double>(pauseMilliseconds) * settings.loadFactor * settings.waitFactor;
    return scaled > 0 ? static_cast<unsigned>(scaled) : 0u;
}

bool WakeableTask::itemWait(int pauseMilliseconds)
{
    return sleep(static_cast<long>(itemWaitMilliseconds(pauseMilliseconds)));
}
