// The audio thread's hand-off itself: several threads post at once while the
// consumer takes, and the hosted instrument's reports coalesce per kind.
#include "plugin/AudioRequests.h"
#include "support/SyncHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// Every request posted is taken once, in the order its thread posted it, or
// counted as dropped when the ring was full; none is lost or repeated.
TEST(AudioRequestsThreads, SeveralProducersLoseAndRepeatNothing)
{
    constexpr int producers = 4;
    constexpr int perProducer = 5000;
    AudioRequests requests;
    std::mutex lock;
    std::vector<std::vector<int>> received(producers);
    std::atomic<int> taken{0};
    std::atomic<int> dropped{0};
    std::atomic<bool> finished{false};

    std::thread consumer([&] {
        while (!finished) {
            requests.wait();
            dropped += requests.takeDropped();
            AudioRequests::Request request{};
            while (requests.take(request)) {
                std::lock_guard<std::mutex> guard(lock);
                received[static_cast<std::size_t>(request.value / perProducer)].push_back(request.value % perProducer);
                ++taken;
            }
        }
    });
    std::vector<std::thread> threads;
    for (int producer = 0; producer < producers; ++producer) {
        threads.emplace_back([&requests, producer] {
            for (int sequence = 0; sequence < perProducer; ++sequence)
                requests.post(AudioRequests::Kind::swapped, producer * perProducer + sequence);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const bool all = SyncHome::eventually([&] { return taken + dropped == producers * perProducer; });
    finished = true;
    requests.wake();
    consumer.join();
    dropped += requests.takeDropped();
    ASSERT_TRUE(all) << taken << " taken, " << dropped << " dropped";

    EXPECT_EQ(taken + dropped, producers * perProducer);
    for (int producer = 0; producer < producers; ++producer) {
        SCOPED_TRACE(producer);
        const std::vector<int>& sequence = received[static_cast<std::size_t>(producer)];
        for (std::size_t i = 1; i < sequence.size(); ++i)
            ASSERT_LT(sequence[i - 1], sequence[i]) << "out of order or repeated at " << i;
    }
}

TEST(AudioRequests, HostedReportsCoalescePerKind)
{
    AudioRequests requests;
    EXPECT_FALSE(requests.takeHostedReports().learned);

    requests.reportWindowSize(640, 480);
    requests.reportWindowSize(320, 200);   // the latest size wins
    requests.reportWindowSize(0, 200);     // no size at all
    requests.reportDisplayUpdate();
    requests.reportDisplayUpdate();
    requests.reportLearned(3, 7, 900);
    requests.reportLearned(31, 999, 0xFFFFFFFFu);   // the last mapping wins
    requests.reportLearned(32, 1, 900);             // no such user control
    const AudioRequests::HostedReports first = requests.takeHostedReports();
    EXPECT_EQ(first.width, 320);
    EXPECT_EQ(first.height, 200);
    EXPECT_TRUE(first.displayUpdate);
    EXPECT_FALSE(first.missingAsset);
    ASSERT_TRUE(first.learned);
    EXPECT_EQ(first.learnedControl, 31);
    EXPECT_EQ(first.learnedParameter, 999);
    EXPECT_EQ(first.learnedSynth, 0xFFFFFFFFu);

    requests.reportMissingAsset();
    const AudioRequests::HostedReports second = requests.takeHostedReports();
    EXPECT_TRUE(second.missingAsset);
    EXPECT_FALSE(second.displayUpdate) << "each report is taken once";
    EXPECT_FALSE(second.learned);
    EXPECT_EQ(second.width, 0);
}
