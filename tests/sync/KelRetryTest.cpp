// The pauses of the downloads on a clock the test moves by hand: one
// preset's own growing pause, and the pause of every download while the
// service cannot be reached.
#include "sync/KelRetry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

std::atomic<long long> handMilliseconds{3600000};

KelDownloadRetries::Clock::time_point hand()
{
    return KelDownloadRetries::Clock::time_point(std::chrono::milliseconds(handMilliseconds.load()));
}

void move(long milliseconds)
{
    handMilliseconds += milliseconds;
}

TEST(KelDownloadRetries, AnOutagePausesEveryDownloadLongerEachTimeUpToTheBound)
{
    KelDownloadRetries retries;
    retries.setClock(&hand);
    retries.failed(7, "dl-7");
    move(KelRetryPause::defaultFirst);

    // Pauses of the outages in a row; each holds back the download that is due.
    const long expected[] = {2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 512000, 600000, 600000};
    bool first = true;
    for (long pause : expected) {
        SCOPED_TRACE(pause);
        EXPECT_EQ(first, retries.serviceUnreachable()) << "only the first says that an outage begins";
        first = false;
        EXPECT_TRUE(retries.pausing());
        EXPECT_EQ(pause, retries.millisecondsToNext());
        Poco::UInt32 presetId = 0;
        std::string key;
        move(pause - 1);
        EXPECT_FALSE(retries.takeDue(presetId, key));
        move(1);
        EXPECT_FALSE(retries.pausing());
        EXPECT_EQ(0, retries.millisecondsToNext());
    }

    EXPECT_TRUE(retries.serviceReached());
    EXPECT_FALSE(retries.serviceReached());
    EXPECT_TRUE(retries.serviceUnreachable());
    EXPECT_EQ(KelRetryPause::defaultFirst, retries.millisecondsToNext()) << "a new outage starts from the first pause";
}

TEST(KelDownloadRetries, ADownloadCutShortByAnOutageKeepsItsOwnPause)
{
    KelDownloadRetries retries;
    retries.setClock(&hand);
    Poco::UInt32 presetId = 0;
    std::string key;

    // Failed once for itself: due after the first pause; taken, the next one is longer.
    retries.failed(7, "dl-7");
    move(KelRetryPause::defaultFirst);
    ASSERT_TRUE(retries.takeDue(presetId, key));
    EXPECT_EQ(4000, retries.millisecondsToNext());

    // Its download is cut short by the outage: due at once when the outage
    // pause is over, ahead of a later one, and its own pause has not grown.
    retries.interrupted(7, "dl-7b");
    retries.interrupted(8, "dl-8");
    EXPECT_EQ(0, retries.millisecondsToNext());
    ASSERT_TRUE(retries.takeDue(presetId, key));
    EXPECT_EQ(7u, presetId);
    EXPECT_EQ("dl-7b", key);
    ASSERT_TRUE(retries.takeDue(presetId, key));
    EXPECT_EQ(8u, presetId);
    retries.forget(8);
    EXPECT_EQ(4000, retries.millisecondsToNext());
    retries.forget(7);
    EXPECT_EQ(-1, retries.millisecondsToNext());
}

} // namespace
