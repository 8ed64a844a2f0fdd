// The UI timer on the fake clock: it re-runs a stale search every
// server.refreshRateUI seconds (kept within 1 to 60), reads the setting again
// at every tick, and leaves a terminating context alone.
#include "EditorFixture.h"

#include "core/KelDBContext.h"
#include "core/KelVstiConfiguration.h"
#include "platform/gui/CVSTGUITimer.h"

#include <Poco/Delegate.h>

namespace {

struct RefreshCount {
    void onResults(const void*, const Poco::UInt64&) { ++count; }
    int count = 0;
};

} // namespace

TEST_F(EditorTest, TheTimerRefreshesAStaleSearchAtTheSettingsRate)
{
    struct Case {
        int rateAtOpen;
        int rateAfterOpen;
        bool dirty;
        bool terminating;
        uint64_t firstTickMs;    // after opening
        uint64_t secondTickMs;   // after the first tick
    };
    // The first tick follows the rate at opening, the second the rate read at the first tick: 2
    // then 5 gives 2000 ms and 5000 ms. Out-of-range rates are clamped, so -3 then 600 gives 1000
    // ms and 60000 ms.
    const Case cases[] = {
        {2, 2, true, false, 2000, 2000},  {2, 2, false, false, 2000, 2000}, {2, 2, true, true, 2000, 2000},
        {2, 5, true, false, 2000, 5000},  {2, 5, true, true, 2000, 5000},   {0, 0, true, false, 1000, 1000},
        {-3, 600, true, false, 1000, 60000},
    };
    KelVstiConfiguration* settings = KelVstiConfiguration::instance();
    KelDBContext* context = kel->context;
    RefreshCount refreshes;
    context->resultsChanged += Poco::delegate(&refreshes, &RefreshCount::onResults);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rateAtOpen << " then " << c.rateAfterOpen << ", dirty "
                                        << c.dirty << ", terminating " << c.terminating);
        settings->refreshRateUI = c.rateAtOpen;
        ASSERT_TRUE(openEditor());
        editor->closeModalPanel();
        idle();
        // Changed only after opening, when the first tick is already scheduled, so the new rate
        // can show only in the second interval.
        settings->refreshRateUI = c.rateAfterOpen;
        context->terminating = c.terminating;
        const bool refreshing = c.dirty && !c.terminating;
        const auto tick = [&](uint64_t ms, int expected) {
            // Set again for each tick, because a refresh clears the flag and the second tick would
            // otherwise find nothing stale.
            context->dirty = c.dirty;
            refreshes.count = 0;
            // Stopping 1 ms short and then stepping over the edge pins the interval from both
            // sides.
            clock->advance(ms - 1);
            idle();
            EXPECT_EQ(refreshes.count, 0) << "1 ms before the tick";
            clock->advance(1);
            idle();
            EXPECT_EQ(refreshes.count, expected) << "at the tick";
            // The flag goes down only when the search was re-run. With a terminating context it
            // stays set, as nothing handled it.
            EXPECT_EQ(context->dirty.load(), c.dirty && !refreshing);
        };
        tick(c.firstTickMs, refreshing ? 1 : 0);
        tick(c.secondTickMs, refreshing ? 1 : 0);
        // The stored setting is left as it was.
        EXPECT_EQ(settings->refreshRateUI, c.rateAfterOpen);
        closeEditor();
        // The context is shared by all cases, so both flags are cleared before the next opening.
        context->terminating = false;
        context->dirty = false;
    }
    // The counter is a local, so its delegate must not outlive this function.
    context->resultsChanged -= Poco::delegate(&refreshes, &RefreshCount::onResults);
}
