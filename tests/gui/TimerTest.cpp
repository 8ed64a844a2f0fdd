// Timers on the fake clock, and the GUI-thread queue fed from other threads.
#include "GuiFixtures.h"

#include "platform/gui/CVSTGUITimer.h"
#include "platform/gui/GuiQueue.h"

#include <atomic>
#include <thread>

using namespace VSTGUI;
using Vantor::gui::GuiQueue;

namespace {

// Keeps the sender of each timer message, so a test can check both how often a timer fired and
// which timer it was.
class TimerTarget : public CBaseObject {
public:
    CMessageResult notify(CBaseObject* sender, IdStringPtr message) override
    {
        // Other messages are turned away before anything is recorded, so the size of senders
        // counts timer ticks alone.
        if (!isMessage(message, kMsgTimer))
            return kMessageUnknown;
        senders.push_back(sender);
        if (onFire)
            onFire();
        return kMessageNotified;
    }
    std::vector<CBaseObject*> senders;
    std::function<void()> onFire;
};

} // namespace

TEST_F(OffscreenFrameTest, TimerFiresEveryPeriodOnTheFakeClock)
{
    TimerTarget target;
    auto timer = new CVSTGUITimer(&target, 300);
    // This constructor leaves the timer stopped: 1000 ms go by, more than three periods, and
    // nothing arrives until start() is called.
    frame->idle();
    clock->advance(1000);
    frame->idle();
    EXPECT_TRUE(target.senders.empty()) << "not started";

    EXPECT_TRUE(timer->start());
    struct Step {
        uint64_t advance;
        size_t firedSoFar;
    };
    // The steps add up to 299, 300, 599, 600, 1600 and 1900 ms since the start. At 1600 the due
    // times 900, 1200 and 1500 have all passed, yet one idle adds a single firing: missed ticks
    // are not made up.
    for (Step s : {Step{299, 0}, Step{1, 1}, Step{299, 1}, Step{1, 2}, Step{1000, 3}, Step{300, 4}}) {
        clock->advance(s.advance);
        frame->idle();
        EXPECT_EQ(target.senders.size(), s.firedSoFar) << "after +" << s.advance;
    }
    EXPECT_EQ(target.senders.front(), timer);

    EXPECT_TRUE(timer->stop());
    // stop() reports whether the timer was running, so a second call is harmless and returns
    // false.
    EXPECT_FALSE(timer->stop());
    clock->advance(5000);
    frame->idle();
    EXPECT_EQ(target.senders.size(), 4u);

    // A new fire time restarts a running timer from now.
    timer->start();
    // The new period is set 200 ms after the start, so the next firing is due at 700. At 600
    // nothing has come, though 500 ms counted from the start would have passed; the last 100 ms
    // bring the fifth.
    clock->advance(200);
    timer->setFireTime(500);
    clock->advance(400);
    frame->idle();
    EXPECT_EQ(target.senders.size(), 4u);
    clock->advance(100);
    frame->idle();
    EXPECT_EQ(target.senders.size(), 5u);
    timer->forget();
}

TEST_F(OffscreenFrameTest, TimerCallbackMayStopOrDestroyTimers)
{
    int firstRuns = 0;
    int secondRuns = 0;
    // Declared before the first timer because that timer's callback captures it by reference,
    // while the object itself is only created afterwards.
    CVSTGUITimer* second = nullptr;
    auto first = new CVSTGUITimer([&](CVSTGUITimer* self) {
        ++firstRuns;
        self->stop();
        second->forget();   // destroyed before its turn in this pass
        second = nullptr;
    }, 100, true);
    // Both timers are due at 100 ms, so the idle pass already has this one to run when the first
    // callback destroys it; the pass must not touch it again.
    second = new CVSTGUITimer([&](CVSTGUITimer*) { ++secondRuns; }, 100, true);
    clock->advance(100);
    frame->idle();
    EXPECT_EQ(firstRuns, 1);
    EXPECT_EQ(secondRuns, 0);
    // The callback only stopped this timer, so the test still holds its reference; the second was
    // released inside the callback.
    first->forget();
}

TEST_F(OffscreenFrameTest, ThrowingTimerDoesNotStopTheOthers)
{
    int runs = 0;
    auto broken = new CVSTGUITimer([](CVSTGUITimer*) { throw std::runtime_error("tick failed"); }, 50, true);
    auto good = new CVSTGUITimer([&](CVSTGUITimer*) { ++runs; }, 50, true);
    // In each of the three passes the earlier timer throws. The exception must neither leave
    // idle() nor keep the later timer from its turn, which gives three runs.
    for (int i = 0; i < 3; ++i) {
        clock->advance(50);
        frame->idle();
    }
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(broken->isRunning());
    broken->forget();
    good->forget();
}

TEST(GuiQueueThreads, ClosurePostedFromAnotherThreadRunsAtTheNextDrain)
{
    GuiQueue& queue = GuiQueue::instance();
    // The queue is one shared instance, so whatever earlier tests left is drained first; otherwise
    // the counts below would be off.
    queue.drain();
    std::atomic<int> ran{0};
    std::vector<int> order;   // touched only by the closures, on this thread
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i)
            queue.post([&order, &ran, i] {
                order.push_back(i);
                ++ran;
            });
    });
    // After the join all 100 closures are queued, so a count of zero shows that post() itself runs
    // nothing.
    poster.join();
    EXPECT_EQ(ran.load(), 0) << "nothing runs before the drain";
    EXPECT_EQ(queue.drain(), 100u);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    EXPECT_EQ(queue.drain(), 0u);
}

TEST(GuiQueueThreads, PostsDuringADrainWaitForTheNextOne)
{
    GuiQueue& queue = GuiQueue::instance();
    queue.drain();
    int inner = 0;
    // The outer closure posts the inner one in the middle of a drain. That drain counts 1 and
    // leaves the new one queued, so a closure that keeps posting itself cannot make a drain
    // endless.
    queue.post([&] { queue.post([&] { ++inner; }); });
    EXPECT_EQ(queue.drain(), 1u);
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(queue.drain(), 1u);
    EXPECT_EQ(inner, 1);
}

TEST(GuiQueueThreads, ConcurrentPostersAndDrainsLoseNothing)
{
    GuiQueue& queue = GuiQueue::instance();
    queue.drain();
    int ran = 0;   // GUI thread only
    std::atomic<bool> done{false};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                queue.post([&ran] { ++ran; });
        });
    // The posters are joined on a thread of their own, which leaves this one free to drain while
    // posts still come in.
    std::thread joiner([&] {
        for (auto& p : posters)
            p.join();
        done = true;
    });
    while (!done)
        queue.drain();
    joiner.join();
    // Closures may arrive after the loop's last drain has begun and before done is seen, so one
    // more drain is needed to reach 4 * 500 = 2000.
    queue.drain();
    EXPECT_EQ(ran, 2000);
}

TEST(GuiQueueThreads, DiscardedOwnerLosesItsPendingClosures)
{
    GuiQueue& queue = GuiQueue::instance();
    queue.drain();
    int owner = 0;
    int other = 0;
    std::vector<std::string> ran;
    // Posted under another owner, so the discard it makes drops only the closure queued next and
    // not itself.
    queue.post([&] {
        ran.push_back("first");
        queue.discard(&owner);   // the owner goes away while the drain runs
    }, &other);
    queue.post([&] { ran.push_back("owned"); }, &owner);
    // The exception stays inside the drain, and the closure after it still runs.
    queue.post([&] { throw std::runtime_error("bad closure"); });
    queue.post([&] { ran.push_back("last"); });
    queue.drain();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "last"}));
}

TEST_F(OffscreenFrameTest, FrameIdleDrainsTheQueueAndRedrawsWhatTheClosuresChanged)
{
    auto view = new RecordingView(CRect(0, 0, 20, 20), nullptr, "v", CColor(255, 0, 0));
    frame->addView(view);
    frame->idle();
    // The thread is joined within the statement, so the closure is queued before the idle below.
    // setDirty() then runs in the drain on this thread, and the same idle must also do the redraw.
    std::thread([view] {
        GuiQueue::instance().post([view] { view->setDirty(); });
    }).join();
    int before = view->draws;
    frame->idle();
    EXPECT_EQ(view->draws, before + 1);
}
