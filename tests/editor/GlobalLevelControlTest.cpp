// The output level control alone, over skins of its own: the level a drag
// fires for each pointer height, with a full-height and a steeper scaling,
// and a control without height.
#include "editor/GlobalLevelControl.h"

#include "plugin/PresetBrowserEvents.h"
#include "support/EventRecorder.h"
#include "support/SkinFolder.h"

#include <gtest/gtest.h>

#include <string>

using namespace VSTGUI;

namespace {

std::string levelSkin(const std::string& size, const std::string& scaling)
{
    // The position reads as x 0, y 10, not as a hexadecimal number: a size of 16x40 spans 10 to 50
    // vertically.
    return "GlobalLevel.position = 0x10\n"
           "GlobalLevel.size = " + size + "\n"
           "GlobalLevel.backgroundBitmap = none\n"
           "GlobalLevel.backgroundBitmap.background = none\n"
           "GlobalLevel.scaling = " + scaling + "\n";
}

} // namespace

TEST(GlobalLevelControlTest, TheLevelOfEachPointerHeight)
{
    struct Case {
        const char* scaling;
        CCoord y;             // the control spans 10 (top) to 50 (bottom)
        const char* level;
    };
    // The level is the height above the bottom edge as a share of the control, times the scaling,
    // held within 0 to 1. At 40 with scaling 1.5 that is 10 / 40 * 1.5 = 0.375; at 20 it is 1.125,
    // cut to 1.
    const Case cases[] = {
        {"1", 50, "0"},   {"1", 40, "0.25"},  {"1", 30, "0.5"},  {"1", 10, "1"},
        {"1", -20, "1"},  {"1", 90, "0"},     {"1.5", 40, "0.375"}, {"1.5", 30, "0.75"},
        {"1.5", 20, "1"}, {"1.5", 50, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scaling) + " at " + std::to_string(c.y));
        SkinFolder skin(levelSkin("16x40", c.scaling));
        PresetBrowserEvents events;
        auto* control = new GlobalLevelControl(events);
        {
            EventRecorder recorder(&events);
            CPoint at(8, 30);
            EXPECT_EQ(control->onMouseDown(at, CButtonState(kLButton)), kMouseEventHandled);
            at = CPoint(8, c.y);
            control->onMouseMoved(at, CButtonState(kLButton));
            // Exactly one payload is expected, so the press at 30 must not fire a level itself.
            EXPECT_EQ(recorder.payloads("outputLevelChanged"), std::vector<std::string>{c.level});
        }
        // The control never joins a frame, so the reference from new is given up here.
        control->forget();
    }
}

TEST(GlobalLevelControlTest, AControlWithoutHeightFiresZero)
{
    SkinFolder skin(levelSkin("16x0", "1"));
    PresetBrowserEvents events;
    auto* control = new GlobalLevelControl(events);
    {
        EventRecorder recorder(&events);
        // Top and bottom are both at 10, so these pointers lie on, above and below the control. A
        // share of its height would divide by zero, yet each move must still fire 0.
        for (CCoord y : {10.0, 0.0, 30.0}) {
            CPoint at(8, y);
            control->onMouseMoved(at, CButtonState(kLButton));
        }
        EXPECT_EQ(recorder.payloads("outputLevelChanged"), (std::vector<std::string>{"0", "0", "0"}));
    }
    control->forget();
}
