// Keyed posts of the GUI-thread queue: last-value-wins work replaces what
// still waits under the same owner and key, in its place; everything else
// keeps its order.
#include "platform/gui/GuiQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

using Vantor::gui::GuiQueue;

namespace {

// One step of a keyed-post case: a post of label under (owner, key), or, with
// no label, discard(owner). Owner 0 is the null owner.
struct Step {
    // An index into the test's owners array; 1 and 2 stand for two distinct owner addresses.
    int owner;
    // Key 0 means unkeyed: such a post replaces nothing and is never replaced.
    std::uintptr_t key;
    const char* label;
};

// The steps run in order, then a single drain; ran lists the labels in the order their closures
// are expected to run.
struct KeyedCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> ran;
};

} // namespace

TEST(GuiQueue, KeyedPostsReplaceInPlaceOnlyUnderTheSameOwnerAndKey)
{
    // In the last case, discarding owner 1 removes "a" and moves "b" and "c" up. "d" then takes
    // the place of "c", its match under (2, 7), and the unkeyed "e" goes to the end: b, d, e.
    const std::vector<KeyedCase> cases = {
        {"same key replaces, in the first one's place",
         {{1, 7, "a"}, {1, 0, "b"}, {1, 7, "c"}}, {"c", "b"}},
        {"the last of several wins",
         {{1, 7, "a"}, {1, 7, "b"}, {2, 0, "x"}, {1, 7, "c"}}, {"c", "x"}},
        {"different keys of one owner", {{1, 7, "a"}, {1, 8, "b"}, {1, 7, "c"}}, {"c", "b"}},
        {"same key, different owners", {{1, 7, "a"}, {2, 7, "b"}}, {"a", "b"}},
        {"null owner keys too", {{0, 7, "a"}, {1, 7, "b"}, {0, 7, "c"}}, {"c", "b"}},
        {"key 0 never replaces", {{1, 0, "a"}, {1, 0, "b"}}, {"a", "b"}},
        {"an unkeyed post leaves the keyed one", {{1, 7, "a"}, {1, 0, "b"}}, {"a", "b"}},
        {"discard drops keyed posts; a later one queues at the end",
         {{1, 7, "a"}, {2, 7, "b"}, {1, 0, nullptr}, {1, 7, "c"}}, {"b", "c"}},
        {"after a discard, survivors are still replaced where they now stand",
         {{1, 7, "a"}, {2, 0, "b"}, {2, 7, "c"}, {1, 0, nullptr}, {2, 7, "d"}, {2, 0, "e"}},
         {"b", "d", "e"}},
    };
    GuiQueue& queue = GuiQueue::instance();
    // The queue is one instance for the whole process, so whatever an earlier test left in it has
    // to go before counts and orders are compared.
    queue.drain();
    // Only the addresses matter, as owner identities; the values are never read.
    int owners[3];
    for (const KeyedCase& c : cases) {
        std::vector<std::string> ran;
        for (const Step& step : c.steps) {
            const void* owner = step.owner == 0 ? nullptr : &owners[step.owner];
            if (!step.label) {
                queue.discard(owner);
                continue;
            }
            std::string label = step.label;
            queue.post([&ran, label] { ran.push_back(label); }, owner, step.key);
        }
        // The closures hold a reference to ran, so they must have run before this round's vector
        // goes out of scope.
        queue.drain();
        EXPECT_EQ(ran, c.ran) << c.name;
    }
}

// A drain works on the batch it found. A post made by one of its closures neither runs in that
// drain nor replaces a closure of the batch, even under the same owner and key.
TEST(GuiQueue, KeyedPostDuringADrainWaitsForTheNextOneAndReplacesNothingTaken)
{
    GuiQueue& queue = GuiQueue::instance();
    queue.drain();
    int owner = 0;
    std::vector<std::string> ran;
    queue.post([&] {
        ran.push_back("first");
        queue.post([&] { ran.push_back("posted in the drain"); }, &owner, 7);
    });
    // Queued behind "first", so it is taken but has not yet run when "first" posts under the same
    // key. Were it replaced, "taken" would be absent from the first drain's result.
    queue.post([&] { ran.push_back("taken"); }, &owner, 7);
    queue.drain();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "taken"}));
    queue.drain();
    EXPECT_EQ(ran.back(), "posted in the drain");
}

TEST(GuiQueue, WorkRunAtOnceOnTheGuiThreadDropsOlderWorkOfItsKey)
{
    GuiQueue& queue = GuiQueue::instance();
    queue.drain();
    // From here runOrPost runs its closure at once on this thread, while the same call on a helper
    // thread only queues it.
    GuiQueue::setGuiThread(std::this_thread::get_id());
    int owner = 0;
    int value = 0;
    std::vector<int> ran;
    std::thread([&] {
        queue.runOrPost([&] { value = 1; }, &owner, 7);
        queue.runOrPost([&] { ran.push_back(2); }, &owner, 8);
    }).join();
    // Newer than what waits under key 7; key 8 keeps its work.
    queue.runOrPost([&] { value = 3; }, &owner, 7);
    // Checked before any drain, so the value can only come from the closure having run at once.
    EXPECT_EQ(value, 3);
    // drain returns how many closures it ran. Only key 8's is left: had key 7's older closure
    // survived, the count would be 2 and value would fall back to 1.
    EXPECT_EQ(queue.drain(), 1u);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(ran, std::vector<int>{2});

    // Within a drain: a later closure of the batch under the key is older too.
    queue.post([&] { queue.runOrPost([&] { value = 5; }, &owner, 7); });
    // This lands behind the closure just posted. If the inner runOrPost did not drop it from the
    // batch under way, it would run last and leave 4.
    std::thread([&] { queue.runOrPost([&] { value = 4; }, &owner, 7); }).join();
    queue.drain();
    EXPECT_EQ(value, 5);
    // A default-constructed id matches no running thread. The recorded id is static, so it is
    // reset for the tests that follow.
    GuiQueue::setGuiThread(std::thread::id());
}

TEST(GuiQueue, OnlyTheRecordedThreadIsTheGuiThread)
{
    GuiQueue::setGuiThread(std::thread::id());
    EXPECT_FALSE(GuiQueue::onGuiThread()) << "no thread is the GUI thread before one is set";
    GuiQueue::setGuiThread(std::this_thread::get_id());
    EXPECT_TRUE(GuiQueue::onGuiThread());
    // Starts as true so that the check below passes only if the other thread really wrote false.
    bool elsewhere = true;
    std::thread([&] { elsewhere = GuiQueue::onGuiThread(); }).join();
    EXPECT_FALSE(elsewhere);
    GuiQueue::setGuiThread(std::thread::id());
}

// Nothing is drained until the posters have joined, so 2400 posts must shrink to 4 * 3 = 12
// closures, one for each key.
TEST(GuiQueueThreads, KeyedBurstFromSeveralThreadsLeavesOneClosurePerKeyWithEachThreadsLastValue)
{
    GuiQueue& queue = GuiQueue::instance();
    queue.drain();
    constexpr int threads = 4;
    constexpr int keysPerThread = 3;
    constexpr int posts = 600;
    int owner = 0;
    std::vector<std::pair<std::uintptr_t, int>> ran;   // (key, value), GUI thread only
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < posts; ++i) {
                // Thread 2 uses keys 21, 22 and 23. The + 1 keeps thread 0 off key 0, which would
                // not replace, and key / 10 gives the thread back below.
                std::uintptr_t key = static_cast<std::uintptr_t>(t * 10 + i % keysPerThread + 1);
                queue.post([&ran, key, i] { ran.emplace_back(key, i); }, &owner, key);
            }
        });
    for (auto& p : posters)
        p.join();
    EXPECT_EQ(queue.drain(), static_cast<size_t>(threads * keysPerThread));
    std::map<std::uintptr_t, int> last;
    std::map<int, std::vector<std::uintptr_t>> keyOrder;   // per posting thread
    for (const auto& [key, value] : ran) {
        EXPECT_EQ(last.count(key), 0u) << "key " << key << " ran twice";
        last[key] = value;
        keyOrder[static_cast<int>(key / 10)].push_back(key);
    }
    for (int t = 0; t < threads; ++t)
        for (int k = 0; k < keysPerThread; ++k) {
            std::uintptr_t key = static_cast<std::uintptr_t>(t * 10 + k + 1);
            // posts is a multiple of keysPerThread, so a thread's last three values, 597, 598 and
            // 599, belong to k = 0, 1 and 2. Changing either constant so that this no longer holds
            // breaks the formula.
            EXPECT_EQ(last[key], posts - keysPerThread + k) << "key " << key;
            ASSERT_EQ(keyOrder[t].size(), static_cast<size_t>(keysPerThread));
            // Each thread first posts its keys in rising k, so with replacement in place they also
            // run in that order, however the threads interleave.
            EXPECT_EQ(keyOrder[t][static_cast<size_t>(k)], key) << "a replaced closure keeps its place";
        }
}

// How many values get through depends on timing, since a post may replace a waiting one or find it
// already taken. What must hold is that each key's values rise strictly and end on the last one
// posted.
TEST(GuiQueueThreads, KeyedPostsWithConcurrentDrainsSeeRisingValuesEndingOnTheLast)
{
    GuiQueue& queue = GuiQueue::instance();
    queue.drain();
    constexpr int threads = 4;
    constexpr int posts = 2000;
    int owner = 0;
    std::map<std::uintptr_t, std::vector<int>> seen;   // GUI thread only
    std::atomic<int> finished{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([&, t] {
            std::uintptr_t key = static_cast<std::uintptr_t>(t + 1);
            for (int i = 0; i < posts; ++i)
                queue.post([&seen, key, i] { seen[key].push_back(i); }, &owner, key);
            // Counted only after the thread's last post, so once the loop below ends, every post
            // has been made.
            ++finished;
        });
    while (finished.load() < threads)
        queue.drain();
    for (auto& p : posters)
        p.join();
    // The last posts may have come in after the loop's final drain had taken its batch.
    queue.drain();
    for (int t = 0; t < threads; ++t) {
        const std::vector<int>& values = seen[static_cast<std::uintptr_t>(t + 1)];
        ASSERT_FALSE(values.empty());
        for (size_t i = 1; i < values.size(); ++i)
            EXPECT_LT(values[i - 1], values[i]) << "thread " << t;
        EXPECT_EQ(values.back(), posts - 1) << "thread " << t;
    }
}
