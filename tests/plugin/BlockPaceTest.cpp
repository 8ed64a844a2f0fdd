// How Kel tells a host that plays live from one that renders, by the pace of
// its blocks against the clock: hosts that hand blocks as they are due (with
// jitter, in bursts, with an xrun) play live; hosts faster than real time or
// steadily slower render; until a span has been seen, and after a restart,
// the host counts as rendering.
#include "plugin/BlockPace.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr float rate = 48000.0f;
constexpr VstInt32 frames = 256;
constexpr double blockMicros = frames * 1e6 / rate;   // 5333 us

// A load of Kel's own on the audio thread, every 17 blocks (a tenth of a
// second), in the block before.
constexpr double ownLoadMicros = 150000;
bool ownLoadBefore(int block)
{
    return block % 17 == 0;
}

// Hands pace the starts of count blocks; interval(i) gives the wall time
// from block i - 1 to block i in microseconds, to which Kel's own loads add
// theirs when ownLoads. Returns the time reached.
double feed(BlockPace& pace, double start, int count, const std::function<double(int)>& interval,
            bool ownLoads = false)
{
    double now = start;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            now += interval(i);
        if (i > 0 && ownLoads && ownLoadBefore(i)) {
            now += ownLoadMicros;
            pace.ownLongCall();
        }
        pace.blockStarts(static_cast<Poco::Int64>(now), frames, rate);
    }
    return now;
}

// Two seconds of blocks at 48 kHz.
constexpr int twoSeconds = static_cast<int>(2e6 / blockMicros);

} // namespace

TEST(BlockPace, TellsLiveHostsFromRenderingOnes)
{
    struct Case {
        const char* what;
        std::function<double(int)> interval;
        bool live;
        bool ownLoads = false;
    };
    const Case cases[] = {
        {"paced to the clock", [](int) { return blockMicros; }, true},
        {"paced, with a millisecond of jitter either way",
         [](int i) { return blockMicros + (i % 2 ? 1000.0 : -1000.0); }, true},
        {"in bursts of eight blocks, 43 ms apart",
         [](int i) { return i % 8 == 0 ? 8 * blockMicros : 0.0; }, true},
        {"paced, with a stall of 0.4 s in every span (an xrun, or a long call of Kel's)",
         [](int i) { return i % 90 == 45 ? 400000.0 : blockMicros; }, true},
        {"ten times faster than real time", [](int) { return blockMicros / 10; }, false},
        {"a third faster than real time", [](int) { return blockMicros * 0.75; }, false},
        {"as fast as it goes, a slow block now and then",
         [](int i) { return i % 50 == 0 ? 30000.0 : 100.0; }, false},
        {"steadily a third slower than real time", [](int) { return blockMicros * 4 / 3; }, false},
        {"steadily three times slower", [](int) { return blockMicros * 3; }, false},
        {"paced, with Kel's own loads", [](int) { return blockMicros; }, true, true},
        {"as fast as it goes between Kel's own loads", [](int) { return 100.0; }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockPace pace;
        EXPECT_FALSE(pace.live()) << "before any span";
        feed(pace, 1e6, twoSeconds, c.interval, c.ownLoads);
        EXPECT_EQ(pace.live(), c.live);
    }
}

// A host that exports after playing live (and plays live again after), as
// Ardour does, saying 0 throughout: the verdict follows within a span or
// two; a restart (the host resumes the plug-in) forgets it.
TEST(BlockPace, FollowsAHostFromPlayingToExportingAndBack)
{
    BlockPace pace;
    double now = feed(pace, 1e6, twoSeconds, [](int) { return blockMicros; });
    ASSERT_TRUE(pace.live());
    now = feed(pace, now + blockMicros, twoSeconds, [](int) { return blockMicros / 8; });
    EXPECT_FALSE(pace.live()) << "exporting";
    now = feed(pace, now + 20000, twoSeconds, [](int) { return blockMicros; });
    EXPECT_TRUE(pace.live()) << "playing again";
    pace.restart();
    pace.blockStarts(static_cast<Poco::Int64>(now + blockMicros), frames, rate);
    EXPECT_FALSE(pace.live()) << "after a restart";
}
