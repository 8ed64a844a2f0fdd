// Timers of the GUI thread, fired by the frames' idle processing.
//
// The running timers are kept in one process-wide list. A timer's callback may
// start, stop or destroy any timer, itself included, so each firing pass
// works on a copy of the list and checks that a timer is still running before
// it fires it.
#include "CVSTGUITimer.h"

#include "GuiClock.h"
#include "GuiErrors.h"
#include "GuiQueue.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace VSTGUI {

namespace {

std::recursive_mutex timersLock;
std::vector<CVSTGUITimer*>& runningTimers()
{
    static std::vector<CVSTGUITimer*> timers;
    return timers;
}

uint64_t now()
{
    return Vantor::gui::GuiClock::current()->nowMs();
}

} // namespace

CVSTGUITimer::CVSTGUITimer(CBaseObject* target, uint32_t fireTime, bool doStart)
    : target(target), fireTime(std::max<uint32_t>(fireTime, 1))
{
    if (doStart)
        start();
}

CVSTGUITimer::CVSTGUITimer(Callback callback, uint32_t fireTime, bool doStart)
    : callback(std::move(callback)), fireTime(std::max<uint32_t>(fireTime, 1))
{
    if (doStart)
        start();
}

CVSTGUITimer::~CVSTGUITimer()
{
    stop();
}

bool CVSTGUITimer::start()
{
    std::lock_guard<std::recursive_mutex> guard(timersLock);
    dueMs = now() + fireTime;
    if (!running) {
        running = true;
        runningTimers().push_back(this);
    }
    return true;
}

bool CVSTGUITimer::stop()
{
    std::lock_guard<std::recursive_mutex> guard(timersLock);
    if (!running)
        return false;
    running = false;
    auto& timers = runningTimers();
    timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
    return true;
}

bool CVSTGUITimer::setFireTime(uint32_t ms)
{
    std::lock_guard<std::recursive_mutex> guard(timersLock);
    fireTime = std::max<uint32_t>(ms, 1);
    if (running)
        start();
    return true;
}

bool CVSTGUITimer::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "CVSTGUITimer") == 0) || CBaseObject::isTypeOf(className);
}

void CVSTGUITimer::fire()
{
    if (callback)
        callback(this);
    else if (target)
        target->notify(this, kMsgTimer);
}

void CVSTGUITimer::fireDueTimers()
{
    Vantor::gui::GuiQueue::instance().drain();

    std::vector<CVSTGUITimer*> due;
    uint64_t time = now();
    {
        std::lock_guard<std::recursive_mutex> guard(timersLock);
        for (CVSTGUITimer* timer : runningTimers())
            if (timer->dueMs <= time)
                due.push_back(timer);
    }
    for (CVSTGUITimer* timer : due) {
        {
            std::lock_guard<std::recursive_mutex> guard(timersLock);
            auto& timers = runningTimers();
            // Stopped or destroyed by an earlier callback of this pass.
            if (std::find(timers.begin(), timers.end(), timer) == timers.end())
                continue;
            // Restarted by an earlier callback of this pass.
            if (timer->dueMs > time)
                continue;
            timer->dueMs = time + timer->fireTime;
            timer->remember();
        }
        Vantor::gui::guarded("CVSTGUITimer::fire", [timer] { timer->fire(); });
        timer->forget();
    }
}

} // namespace VSTGUI
