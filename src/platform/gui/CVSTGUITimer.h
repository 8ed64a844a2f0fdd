// A repeating timer of the GUI thread. Once started it fires every fire time
// (milliseconds) by sending kMsgTimer ("timer fired") to its target object,
// or by calling its callback, with the timer as sender.
//
// Timers fire from CVSTGUITimer::fireDueTimers, which every open frame runs
// in its idle processing, on the GUI thread. Time comes from GuiClock, so a
// test drives timers with a FakeGuiClock. A timer that is late fires once and
// is next due one fire time after it fired. The timer holds no reference on
// its target: whoever owns both stops or destroys the timer first.
#pragma once

#include "CBaseObject.h"

#include <cstdint>
#include <functional>

namespace VSTGUI {

class CVSTGUITimer : public CBaseObject {
public:
    using Callback = std::function<void(CVSTGUITimer*)>;

    CVSTGUITimer(CBaseObject* target, uint32_t fireTime = 100, bool doStart = false);
    CVSTGUITimer(Callback callback, uint32_t fireTime = 100, bool doStart = false);
    ~CVSTGUITimer() override;
    CVSTGUITimer(const CVSTGUITimer&) = delete;
    CVSTGUITimer& operator=(const CVSTGUITimer&) = delete;

    // (Re)starts the timer: the first firing comes one fire time from now. Always true.
    bool start();
    // Stops it; answers whether it was running.
    bool stop();
    bool isRunning() const { return running; }
    // A new fire time; a running timer restarts with it. A fire time of 0 counts as 1.
    bool setFireTime(uint32_t ms);
    uint32_t getFireTime() const { return fireTime; }

    bool isTypeOf(IdStringPtr className) const override;

    // Fires every running timer that is due, after running the GUI-thread
    // queue. An exception from a target is logged and the other timers fire.
    // GUI thread.
    static void fireDueTimers();

private:
    void fire();

    CBaseObject* target = nullptr;
    Callback callback;
    uint32_t fireTime;
    bool running = false;
    uint64_t dueMs = 0;
};

} // namespace VSTGUI
