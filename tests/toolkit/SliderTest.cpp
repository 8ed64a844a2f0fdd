// Sliders: the geometry of fill and handle, drawing in each look checked by
// pixels, and what presses, drags and the wheel do to the value.
#include "toolkit/AbstractSlider.h"

#include "GuiFixtures.h"
#include "skin/PanelNames.h"
#include "skin/Slider.h"
#include "support/SkinnedFrameTest.h"
#include "support/TextFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

using namespace VSTGUI;
using namespace Vantor;

namespace {

// Every part of the slider gets a colour of its own, so one probed pixel tells which part was
// painted there. The hover record names a new body colour and nothing else, which is why the fill
// is still expected green under the pointer. Handle size 8x16 and slider size 208x20 are the
// numbers behind the rectangles expected below.
const char* sliderSkin =
    "ControlSlider.borderColor = #FF0000\nControlSlider.backgroundColor = #0000FF\n"
    "ControlSlider.fillColor = #00A000\nControlSlider.handleBorderColor = #000000\n"
    "ControlSlider.handleBackgroundColor = #FFFF00\nControlSlider.font = Sans-12\n"
    "ControlSlider.textColor = #000000\nControlSlider.backgroundColor.hover = #808080\n"
    "ControlSlider.handleSize = 8x16\nControlSlider.size = 208x20\n";

const CColor red(255, 0, 0), blue(0, 0, 255), green(0, 160, 0), yellow(255, 255, 0), grey(128, 128, 128);

// A slider that shows its value in percent.
class PercentSlider : public Slider<ControlSliderClassName> {
public:
    using Slider::Slider;
    // Writes the text into the caller's buffer and answers whether there is one. With false the
    // buffer is left untouched, so the caller must not read it.
    bool getValueText(char* buffer) override
    {
        if (!showText)
            return false;
        // lround rounds to the nearest percent where a bare cast would cut: 0.125 gives 13%, not
        // 12%. The length passed to snprintf keeps the text and its end mark within valueTextSize
        // bytes.
        std::snprintf(buffer, valueTextSize, "%d%%", static_cast<int>(std::lround(getValue() * 100)));
        return true;
    }
    // Off at first, so the colour probes meet no glyphs; the drawing test switches it on for its
    // text part.
    bool showText = false;
};

// Counts the edit gestures and keeps the value the control had at each notification, so a test can
// check how often the listener was told as well as the final value.
class Listener : public CControlListener {
public:
    void valueChanged(CControl* control) override { changes.push_back(control->getValue()); }
    void controlBeginEdit(CControl*) override { ++begins; }
    void controlEndEdit(CControl*) override { ++ends; }
    std::vector<float> changes;
    int begins = 0, ends = 0;
};

class SliderTest : public SkinnedFrameTest {
protected:
    SliderTest() : SkinnedFrameTest(sliderSkin, 240, 60) {}
};

} // namespace

TEST_F(SliderTest, FillAndHandleFollowTheValueAndAreDrawnInEachLook)
{
    // Set up and measured before it joins the frame: the fill and handle rectangles come from the
    // size, the value and the skin alone.
    auto* slider = new PercentSlider(CRect(0, 0, 208, 20));
    slider->setValue(0.5f);
    // The body inset by 2 is (2, 2, 206, 18), 204 wide. The handle takes 8 of that, which leaves
    // 196 of travel; at 0.5 the fill is 98 wide and ends at x 100, where the handle begins.
    EXPECT_EQ(CRect(2, 2, 100, 18), slider->getFillRect());
    EXPECT_EQ(CRect(100, 2, 108, 18), slider->getHandleRect());
    frame->addView(slider);

    render("slider-default");
    // Right and bottom edges lie outside a rectangle, so the handle (100, 2, 108, 18) has its
    // frame in column 100 and row 2, and (104, 10) is well within it.
    struct Probe {
        int x, y;
        CColor color;
    } probes[] = {
        {0, 10, kWhiteCColor},   // outside the body inset by 1
        {1, 10, red},            // the body's frame
        {50, 10, green},         // the fill
        {150, 10, blue},         // the body beyond the value
        {100, 10, kBlackCColor}, // the handle's frame
        {104, 10, yellow},       // the handle
        {104, 2, kBlackCColor},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(p.color, pixel(p.x, p.y)) << p.x << "," << p.y;

    // Hovered: the hover record's body colour.
    CPoint over(150, 10);
    // No button is passed, so the move hovers the slider without dragging it. The pointer then
    // stays there, and the text checks further down compare with grey for that reason.
    frame->onMouseMoved(over, 0);
    render("slider-hover");
    EXPECT_EQ(grey, pixel(150, 10));
    EXPECT_EQ(green, pixel(50, 10));

    // The value text, left in the body, over the fill; at the low end the
    // handle is there, and the text starts after it instead of under it.
    slider->showText = true;
    // At 0 the handle covers x 2 to 10. Its inside, 3 to 9, must stay pure yellow, while glyphs
    // must show up from 11 on. The stretch from 60 to 200 stays plain body, which proves the text
    // is set to the left and not centred.
    slider->setValue(0.f);
    render("slider-text");
    EXPECT_GT(pixelsOtherThan(frame->getBackBuffer(), CRect(11, 3, 40, 17), grey), 10);
    EXPECT_EQ(0, pixelsOtherThan(frame->getBackBuffer(), CRect(3, 3, 9, 17), yellow));
    EXPECT_EQ(0, pixelsOtherThan(frame->getBackBuffer(), CRect(60, 3, 200, 17), grey));
    // At 0.5 the handle has moved to x 100 and the text goes back to the left end. It now lies on
    // the fill, so the ink is counted against green.
    slider->setValue(0.5f);
    render("slider-text-middle");
    EXPECT_GT(pixelsOtherThan(frame->getBackBuffer(), CRect(3, 3, 40, 17), green), 10);
}

TEST_F(SliderTest, PressesDragsAndWheelSetTheValue)
{
    // The slider lies at (0, 0, 208, 20): inner (2, 2, 206, 18), 204 wide.
    enum Action { Down, Move, Wheel };
    // One row is one event sent to a fresh slider. A press at x 53 gives (53 - 2) / 204 = 0.25. A
    // shift drag to the far end goes a tenth of the way, 0.5 to 0.55. A wheel step adds 0.025, or
    // 0.001 with shift, and the sum is held within 0 to 1: 0.9 + 10 * 0.025 ends at 1. The right
    // and bottom edges of the inner rectangle still take a press. A press that leaves the value as
    // it was is reported to the listener too.
    struct Case {
        const char* name;
        float start;
        Action action;
        CPoint where;
        int32_t buttons;
        float distance;
        float value;
        int result;     // mouse-event result, or the wheel's answer
        bool told;      // the listener heard of the change
    } cases[] = {
        {"press", 0.5f, Down, CPoint(53, 10), kLButton, 0, 0.25f, kMouseEventHandled, true},
        {"press-right-edge", 0.5f, Down, CPoint(206, 18), kLButton, 0, 1.f, kMouseEventHandled, true},
        {"press-on-handle", 0.f, Down, CPoint(2, 10), kLButton, 0, 0.f, kMouseEventHandled, true},
        {"press-outside", 0.5f, Down, CPoint(1, 10), kLButton, 0, 0.5f, kMouseEventNotHandled, false},
        {"right-press", 0.5f, Down, CPoint(53, 10), kRButton, 0, 0.5f, kMouseEventNotHandled, false},
        {"ctrl-press", 0.5f, Down, CPoint(53, 10), kLButton | kControl, 0, 0.f,
         kMouseDownEventHandledButDontNeedMovedOrUpEvents, true},
        {"drag-past-end", 0.5f, Move, CPoint(400, 10), kLButton, 0, 1.f, kMouseEventHandled, true},
        {"drag-before-start", 0.5f, Move, CPoint(-40, 10), kLButton, 0, 0.f, kMouseEventHandled, true},
        {"shift-drag", 0.5f, Move, CPoint(206, 10), kLButton | kShift, 0, 0.55f, kMouseEventHandled, true},
        {"move-without-button", 0.5f, Move, CPoint(206, 10), 0, 0, 0.5f, kMouseEventNotHandled, false},
        {"wheel", 0.5f, Wheel, CPoint(53, 10), 0, 1, 0.525f, true, true},
        {"shift-wheel", 0.5f, Wheel, CPoint(53, 10), kShift, 1, 0.501f, true, true},
        {"wheel-past-end", 0.9f, Wheel, CPoint(53, 10), 0, 10, 1.f, true, true},
        {"wheel-before-start", 0.1f, Wheel, CPoint(53, 10), 0, -10, 0.f, true, true},
    };
    for (const Case& c : cases) {
        // New for each case, so the counts start at zero. The start value set below must not reach
        // it: the cases that expect no change would otherwise find one.
        Listener listener;
        auto* slider = new PercentSlider(CRect(0, 0, 208, 20), &listener);
        frame->addView(slider);
        slider->setValue(c.start);
        CPoint where(c.where);
        int result = 0;
        if (c.action == Down)
            result = slider->onMouseDown(where, c.buttons);
        else if (c.action == Move)
            result = slider->onMouseMoved(where, c.buttons);
        else
            result = slider->onWheel(where, c.distance, c.buttons);
        EXPECT_NEAR(c.value, slider->getValue(), 1e-5) << c.name;
        EXPECT_EQ(c.result, result) << c.name;
        EXPECT_EQ(c.told ? 1u : 0u, listener.changes.size()) << c.name;
        // A press that was not taken closes the gesture it opened.
        if (c.action == Down && c.buttons == kLButton) {
            // No release is sent here, so a press that was taken must leave its gesture open, with
            // no end counted. The comparison with kLButton alone leaves out the right press and
            // the ctrl press.
            EXPECT_EQ(result == kMouseEventHandled ? 0 : 1, listener.ends) << c.name;
        }
        // The slider holds a pointer to this round's listener, so it has to leave the frame before
        // the listener goes out of scope.
        frame->removeView(slider);
    }
}

TEST_F(SliderTest, DraggingThroughTheFrameIsOneGesture)
{
    Listener listener;
    auto* slider = new PercentSlider(CRect(10, 20, 218, 40), &listener);
    frame->addView(slider);
    slider->setValue(0.f);
    // The slider is offset by (10, 20), so its inner rectangle starts at x 12. The press there
    // gives 0 and the drag to 62 gives 50 / 204, about 0.245. The release at the same point
    // changes nothing more.
    CPoint press(12, 30), drag(62, 30), release(62, 30);
    EXPECT_EQ(kMouseEventHandled, frame->onMouseDown(press, kLButton));
    frame->onMouseMoved(drag, kLButton);
    frame->onMouseUp(release, kLButton);
    EXPECT_NEAR(50.f / 204.f, slider->getValue(), 1e-5);
    // The press opens the gesture and the release closes it; the move between them must add
    // neither a begin nor an end.
    EXPECT_EQ(1, listener.begins);
    EXPECT_EQ(1, listener.ends);
    EXPECT_EQ(CRect(12, 22, 60, 38), slider->getFillRect());   // trunc(0.245 * 196) = 48
}

TEST_F(SliderTest, SliderWithoutTrackKeepsItsValue)
{
    // 4 pixels wide: the inner rectangle has no width to divide by.
    Listener listener;
    auto* slider = new PercentSlider(CRect(0, 0, 4, 20), &listener);
    frame->addView(slider);
    slider->setValue(0.3f);
    CPoint inside(2, 10);
    // The inner rectangle is 4 - 2 * 2 = 0 wide, and x 2 is both its edges. The press is still
    // taken, but no value can be worked out from it, so 0.3 stays.
    EXPECT_EQ(kMouseEventHandled, slider->onMouseDown(inside, kLButton));
    EXPECT_FLOAT_EQ(0.3f, slider->getValue());
    // A division by the missing width would show up here as infinity or NaN, and the repaint below
    // has to cope with the same rectangle.
    EXPECT_TRUE(std::isfinite(slider->getFillRect().right));
    EXPECT_NO_THROW(render("slider-no-track"));
}
