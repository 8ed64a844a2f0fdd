// The task frame on a real pool thread: idle sleep and item wait against
// wake-ups, termination, and a loop that keeps throwing. Waits are bounded
// only to turn a hang into a failure.
#include "core/KelConfiguration.h"
#include "support/SyncHome.h"
#include "sync/WakeableTask.h"

#include <Poco/AutoPtr.h>
#include <Poco/Event.h>
#include <Poco/Exception.h>
#include <Poco/TaskManager.h>
#include <Poco/ThreadPool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

enum class Phase { starting, itemWait, beforeSleep, idle, ended };

// One cycle: an item wait, then an idle sleep; a wake-up starts the next.
// A gated task stops between its work and its sleep until the test opens
// the gate once, the moment where the downloader has found its queue empty.
class ScriptedTask : public WakeableTask {
public:
    enum class Failure { none, poco, other };

    ScriptedTask(int pause, Failure failing, bool gated)
        : WakeableTask("ScriptedTask"), itemPause(pause), failure(failing), gatedSleep(gated)
    {
    }

    void step() override
    {
        ++runs;
        beginStep(1);
        if (failure == Failure::poco)
            throw Poco::RuntimeException("scripted failure");
        if (failure == Failure::other)
            throw 42;
        do {
            startCycle();
            ++cycles;
            while (mayWork()) {
                phase = Phase::itemWait;
                if (itemWait(itemPause))
                    break;
                if (gatedSleep) {
                    phase = Phase::beforeSleep;
                    gate.wait();
                }
                phase = Phase::idle;
                if (goToSleep(60000))
                    break;
            }
        } while (startsNewCycle());
        phase = Phase::ended;
    }

    std::atomic<int> runs{0};
    std::atomic<int> cycles{0};
    std::atomic<Phase> phase{Phase::starting};
    Poco::Event gate; // auto-reset: each set lets one sleep through

private:
    const int itemPause;
    const Failure failure;
    const bool gatedSleep;
};

class WakeableTaskThreads : public ::testing::Test {
protected:
    WakeableTaskThreads() : pool(1, 4), manager(pool) { KelConfiguration::instance(); }
    ~WakeableTaskThreads() override
    {
        manager.cancelAll();
        // A failed check may leave a gated task before its sleep.
        for (auto& task : launched)
            task->gate.set();
        manager.joinAll();
    }

    Poco::AutoPtr<ScriptedTask> launch(int pause, ScriptedTask::Failure failure = ScriptedTask::Failure::none,
                                       bool gated = false)
    {
        Poco::AutoPtr<ScriptedTask> task(new ScriptedTask(pause, failure, gated));
        task->duplicate(); // one reference for the manager, one for the test
        manager.start(task.get());
        launched.push_back(task);
        return task;
    }

    SyncHome home;
    Poco::ThreadPool pool;
    Poco::TaskManager manager;
    std::vector<Poco::AutoPtr<ScriptedTask>> launched;
};

TEST_F(WakeableTaskThreads, AWakeupBeforeTheSleepIsKeptAndOneInTheSleepEndsIt)
{
    Poco::AutoPtr<ScriptedTask> task = launch(1, ScriptedTask::Failure::none, true);

    // Sent after the work and before the sleep: the sleep ends at once as
    // woken, without a cancellation, and a new cycle starts.
    ASSERT_TRUE(SyncHome::eventually([&] { return task->phase == Phase::beforeSleep; }));
    task->wakeup();
    EXPECT_FALSE(task->isWoken());
    EXPECT_FALSE(task->isCancelling());
    task->gate.set();
    ASSERT_TRUE(SyncHome::eventually([&] { return task->cycles == 2 && task->phase == Phase::beforeSleep; }));
    EXPECT_FALSE(task->isCancelling());
    EXPECT_EQ(1u, SyncHome::count(home.logText(), "ScriptedTask woken before its sleep"));
    EXPECT_EQ(0u, SyncHome::count(home.logText(), "ScriptedTask goToSleep()")) << "it did not sleep";

    // Kept once only: the next sleep is a real one, and a wake-up ends it.
    task->gate.set();
    ASSERT_TRUE(SyncHome::eventually([&] { return task->phase == Phase::idle && task->isSleeping(); }));
    EXPECT_EQ(2, task->cycles);
    task->wakeup();
    ASSERT_TRUE(SyncHome::eventually([&] { return task->cycles == 3 && task->phase == Phase::beforeSleep; }));
    EXPECT_FALSE(task->isCancelling()) << "the wake-up's cancellation was undone";
    EXPECT_EQ(2u, SyncHome::count(home.logText(), "ScriptedTask wakeup()"));
    EXPECT_EQ(1u, SyncHome::count(home.logText(), "ScriptedTask goToSleep()"));

    // A cancellation from the manager (going offline) ends the task, even
    // with a wake-up kept for the sleep it would take.
    task->wakeup();
    manager.cancelAll();
    task->gate.set();
    ASSERT_TRUE(SyncHome::eventually([&] { return task->phase == Phase::ended; }));
    EXPECT_EQ(3, task->cycles);
}

TEST_F(WakeableTaskThreads, AfterTerminationGoToSleepReturnsAtOnceAndWakeupDoesNothing)
{
    Poco::AutoPtr<ScriptedTask> task = launch(1);
    ASSERT_TRUE(SyncHome::eventually([&] { return task->isSleeping(); }));
    const Poco::UInt64 unused = 0;
    task->onTerminationRequested(nullptr, unused);
    const std::size_t sleepLines = SyncHome::count(home.logText(), "ScriptedTask goToSleep()");

    EXPECT_TRUE(task->goToSleep(60000)) << "returns at once instead of hanging the test";
    task->wakeup();
    EXPECT_FALSE(task->isWoken());
    EXPECT_TRUE(task->isSleeping()) << "termination alone does not end the sleep";
    const std::string log = home.logText();
    EXPECT_EQ(sleepLines, SyncHome::count(log, "ScriptedTask goToSleep()"));
    EXPECT_EQ(0u, SyncHome::count(log, "ScriptedTask wakeup()"));
    EXPECT_EQ(1u, SyncHome::count(log, "ScriptedTask request termination"));

    manager.cancelAll();
    ASSERT_TRUE(SyncHome::eventually([&] { return task->phase == Phase::ended; }));
    EXPECT_EQ(1, task->cycles);
}

TEST_F(WakeableTaskThreads, AStepThatKeepsThrowingRestartsWithOneLinePerRun)
{
    const struct {
        ScriptedTask::Failure failure;
        const char* line;
    } cases[] = {
        {ScriptedTask::Failure::poco, "WakeableTask::runTask():ScriptedTask Runtime exception: scripted failure"},
        {ScriptedTask::Failure::other, "WakeableTask::runTask():ScriptedTask unknown exception"},
    };
    for (const auto& c : cases) {
        const std::size_t before = SyncHome::count(home.logText(), "WakeableTask::runTask():");
        Poco::AutoPtr<ScriptedTask> task = launch(1, c.failure);
        ASSERT_TRUE(SyncHome::eventually([&] { return task->runs >= 3; }));
        manager.cancelAll();
        manager.joinAll();
        const std::string log = home.logText();
        EXPECT_EQ(static_cast<std::size_t>(task->runs), SyncHome::count(log, c.line)) << c.line;
        EXPECT_EQ(before + static_cast<std::size_t>(task->runs), SyncHome::count(log, "WakeableTask::runTask():"));
        EXPECT_EQ(0, task->cycles);
    }
}

} // namespace
