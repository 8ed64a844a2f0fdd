// The glow animation: the triangle wave of one item, the manager's entries
// and periods driven tick by tick, and the real timer thread, waited on by
// the events it causes (never by time).
#include "toolkit/GlowManager.h"

#include "core/Singleton.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace Vantor;

namespace {

// An item that counts its ticks and wakes whoever waits for them. Its own
// destructor leaves the manager, before the counters go.
class CountingItem : public GlowManager::Item {
public:
    ~CountingItem() override
    {
        if (active.load())
            stopGlowing();
    }
    void glowChanged() override
    {
        std::lock_guard<std::mutex> guard(mutex);
        levels.push_back(level.load());
        if (stopOnNextChange)
            active.store(false);
        changed.notify_all();
    }
    // Waits until the item has ticked count times in all; false after a
    // generous guard against a timer that never fires.
    bool waitForTicks(size_t count)
    {
        std::unique_lock<std::mutex> guard(mutex);
        return changed.wait_for(guard, std::chrono::seconds(30), [&] { return levels.size() >= count; });
    }
    size_t ticks()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return levels.size();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<float> levels;
    bool stopOnNextChange = false;
};

// Runs until the manager has dropped every entry (the tick after the last
// stop); false after the guard.
bool waitUntilEmpty(GlowManager& manager)
{
    for (int i = 0; i < 3000; ++i) {
        if (manager.entryCount() == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TEST(GlowManagerTest, AdvanceIsATriangleWaveBetweenZeroAndOne)
{
    struct Case {
        float level, step;
        bool active;
        float expectedLevel, expectedStep;
        bool glows;
        size_t changes;
    } cases[] = {
        {0.5f, 0.1f, true, 0.6f, 0.1f, true, 1},
        {0.95f, 0.1f, true, 0.85f, -0.1f, true, 1},     // turns back below 1
        {0.05f, -0.1f, true, 0.15f, 0.1f, true, 1},     // turns back above 0
        {0.9f, 0.1f, true, 1.0f, 0.1f, true, 1},        // reaches the end exactly
        {1.0f, 0.1f, true, 0.9f, -0.1f, true, 1},
        {0.f, 0.f, true, 0.f, 0.f, true, 1},            // step 0: still told every tick
        {0.f, 1.5f, true, 0.f, -1.5f, true, 1},         // a step beyond the range jumps to an end
        {0.f, -1.5f, true, 1.f, 1.5f, true, 1},
        {0.3f, 0.1f, false, 0.3f, 0.1f, false, 0},      // inactive: nothing changes
    };
    for (const Case& c : cases) {
        CountingItem item;
        item.level = c.level;
        item.step = c.step;
        item.active = c.active;
        EXPECT_EQ(c.glows, item.advance()) << c.level << " " << c.step;
        EXPECT_FLOAT_EQ(c.expectedLevel, item.level.load()) << c.level << " " << c.step;
        EXPECT_FLOAT_EQ(c.expectedStep, item.step.load()) << c.level << " " << c.step;
        EXPECT_EQ(c.changes, item.levels.size());
        item.active = false;
    }
    // An item that stops itself in glowChanged answers that it no longer glows.
    CountingItem stopping;
    stopping.active = true;
    stopping.stopOnNextChange = true;
    EXPECT_FALSE(stopping.advance());
}

TEST(GlowManagerTest, EntriesAndPeriodsTickByTick)
{
    GlowManager manager(false);
    CountingItem a, b;
    a.step = 0.25f;
    EXPECT_EQ(GlowManager::kIdlePeriod, manager.period());

    // The first entry of an empty list switches to the glowing period.
    a.startGlowing(manager);
    EXPECT_EQ(GlowManager::kGlowingPeriod, manager.period());
    b.startGlowing(manager);
    manager.tick();
    manager.tick();
    EXPECT_EQ((std::vector<float>{0.25f, 0.5f}), a.levels);
    EXPECT_EQ(2u, b.levels.size());

    // Stopped and started again before the next tick: one inactive and one
    // active entry; the tick drops the old one and advances the item once.
    a.stopGlowing(manager);
    EXPECT_FLOAT_EQ(0.f, a.level.load());
    a.startGlowing(manager);
    EXPECT_EQ(3u, manager.entryCount());
    manager.tick();
    EXPECT_EQ(2u, manager.entryCount());
    EXPECT_EQ(0.25f, a.levels.back());
    EXPECT_EQ(3u, a.levels.size());

    // Removing an item the list does not hold changes nothing.
    CountingItem stranger;
    manager.removeItem(&stranger);
    EXPECT_EQ(2u, manager.entryCount());

    // An item that stopped glowing by itself is dropped at its tick.
    b.stopOnNextChange = true;
    manager.tick();
    EXPECT_EQ(1u, manager.entryCount());
    EXPECT_EQ(GlowManager::kGlowingPeriod, manager.period());

    // The tick that finds no entry left goes back to the idle period, and an
    // inactive entry's item is not touched.
    a.stopGlowing(manager);
    size_t before = a.levels.size();
    manager.tick();
    EXPECT_EQ(0u, manager.entryCount());
    EXPECT_EQ(before, a.levels.size());
    EXPECT_EQ(GlowManager::kIdlePeriod, manager.period());
}

TEST(GlowManagerTest, TheTimerThreadTicksWhileAnItemGlows)
{
    cleanupSingletons();
    GlowManager& manager = GlowManager::get();
    {
        CountingItem item;
        item.step = 0.5f;
        item.startGlowing();
        EXPECT_EQ(GlowManager::kGlowingPeriod, manager.period());
        ASSERT_TRUE(item.waitForTicks(4));
        std::vector<float> seen;
        {
            std::lock_guard<std::mutex> guard(item.mutex);
            seen.assign(item.levels.begin(), item.levels.begin() + 4);
        }
        EXPECT_EQ((std::vector<float>{0.5f, 1.f, 0.5f, 0.f}), seen);

        item.stopGlowing();
        ASSERT_TRUE(waitUntilEmpty(manager));
        EXPECT_EQ(GlowManager::kIdlePeriod, manager.period());
        size_t ticks = item.ticks();

        // Started again: the timer comes back from its idle period.
        item.startGlowing();
        ASSERT_TRUE(item.waitForTicks(ticks + 2));
        item.stopGlowing();
    }
    cleanupSingletons();
    EXPECT_EQ(nullptr, *GlowManager::instance(true));
}

TEST(GlowManagerTest, ItemsStartStopAndDieWhileTheTimerRunsThreads)
{
    cleanupSingletons();
    GlowManager& manager = GlowManager::get();
    // Items are destroyed while glowing, some right after their start, some
    // after they have ticked; others are stopped and started again in a row.
    CountingItem steady;
    steady.startGlowing();
    for (int round = 0; round < 20; ++round) {
        {
            CountingItem shortLived;
            shortLived.step = 0.3f;
            shortLived.startGlowing();
            if (round % 2) {
                ASSERT_TRUE(shortLived.waitForTicks(1));
            }
        }
        steady.stopGlowing();
        steady.startGlowing();
    }
    size_t ticks = steady.ticks();
    ASSERT_TRUE(steady.waitForTicks(ticks + 2));
    steady.stopGlowing();
    ASSERT_TRUE(waitUntilEmpty(manager));
    // The manager goes while nothing glows; an item destroyed later while
    // active meets a new one.
    cleanupSingletons();
    {
        CountingItem late;
        late.startGlowing();
    }
    EXPECT_NE(nullptr, *GlowManager::instance(true));
    cleanupSingletons();
}
