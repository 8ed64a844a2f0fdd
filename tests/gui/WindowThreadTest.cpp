// The window thread: one thread runs what is posted, called and timed, in
// order; an owner going away waits for its closure that is running and
// drops the rest; a stopped thread drops what was left and starts again on
// the next use.
#include "platform/os/window/WindowThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Vantor::os::WindowThread;

namespace {

// What ran, in order, and on which threads; filled on the window thread.
struct Journal {
    std::mutex lock;
    std::vector<std::string> entries;
    std::vector<std::thread::id> threads;
    void add(const std::string& entry)
    {
        std::lock_guard<std::mutex> guard(lock);
        entries.push_back(entry);
        threads.push_back(std::this_thread::get_id());
    }
};

} // namespace

TEST(WindowThreads, PostsCallsAndTimersRunInOrderOnOneThread)
{
    WindowThread& thread = WindowThread::instance();
    Journal journal;
    std::atomic<int> ticks{0};
    // A tick that stops its own timer at the third firing (started on the
    // window thread, so that no tick comes before its id is kept).
    WindowThread::TimerId timer = 0;
    thread.call([&] {
        timer = thread.startTimer(
            1,
            [&] {
                if (++ticks == 3)
                    thread.stopTimer(timer);
            },
            &journal);
    });
    thread.post([&] { journal.add("first"); });
    thread.post([&] { journal.add("second"); });
    thread.call([&] {
        journal.add("called");
        // A call from the window thread itself runs at once.
        thread.call([&] { journal.add("nested"); });
        EXPECT_TRUE(thread.isCurrent());
    });
    EXPECT_FALSE(thread.isCurrent());
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"first", "second", "called", "nested"}));
    for (const std::thread::id& id : journal.threads)
        EXPECT_EQ(id, journal.threads.front());
    EXPECT_NE(journal.threads.front(), std::this_thread::get_id());

    while (ticks < 3)
        std::this_thread::yield();
    // Two calls later every tick that could follow a stopped timer's would
    // have run: the timer's due time has long passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    thread.call([] {});
    EXPECT_EQ(ticks.load(), 3);
}

TEST(WindowThreads, DiscardWaitsForTheOwnersRunningClosureAndDropsTheRest)
{
    WindowThread& thread = WindowThread::instance();
    const int owner = 0;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> laterRan{false};
    std::atomic<int> ticks{0};
    thread.post(
        [&] {
            started = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            finished = true;
        },
        &owner);
    thread.post([&] { laterRan = true; }, &owner, 30);
    thread.startTimer(1, [&] { ++ticks; }, &owner);
    while (!started)
        std::this_thread::yield();
    thread.discard(&owner);
    EXPECT_TRUE(finished) << "discard returned while the owner's closure ran";
    const int ticksAfter = ticks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    thread.call([] {});
    EXPECT_FALSE(laterRan);
    EXPECT_EQ(ticks.load(), ticksAfter);
}

TEST(WindowThreads, StopEndsTheThreadDropsWhatIsLeftAndUseStartsItAgain)
{
    WindowThread& thread = WindowThread::instance();
    std::atomic<bool> leftRan{false};
    thread.post([&] { leftRan = true; }, nullptr, 10000);
    EXPECT_TRUE(thread.running());
    thread.stop();
    EXPECT_FALSE(thread.running());
    EXPECT_FALSE(leftRan);

    bool ran = false;
    thread.call([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(thread.running());
    thread.stop();
    EXPECT_FALSE(thread.running());
    EXPECT_FALSE(leftRan) << "what was left is not run by the next thread";
}
