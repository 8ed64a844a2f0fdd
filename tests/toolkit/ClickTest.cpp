// Single and double clicks told apart on the fake clock.
#include "toolkit/IClickable.h"

#include "GuiFixtures.h"

#include <gtest/gtest.h>

using namespace VSTGUI;
using namespace Vantor;

namespace {

// Sends presses through a frame to a view that passes them to the click handling under test and
// writes what it reports to a log. A single click stays pending after the release and comes out
// once the clock has moved on and the frame has idled. Each test therefore presses, waits and then
// compares the log.
class ClickBox : public CView, public IClickable {
public:
    ClickBox(const CRect& size, std::vector<std::string>* log) : CView(size), log(log) {}
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override
    {
        return handleMouseDown(where, buttons);
    }
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override
    {
        return handleMouseUp(where, buttons);
    }
    void onClick(CPoint& where, const CButtonState& buttons) override
    {
        log->push_back("click " + pointText(where) + " " + std::to_string(buttons.getButtonState()));
    }
    CMouseEventResult onDoubleClick(CPoint& where, const CButtonState& buttons) override
    {
        log->push_back("double " + pointText(where));
        return kMouseEventHandled;
    }
    std::vector<std::string>* log;
};

class ClickTest : public OffscreenFrameTest {
protected:
    void SetUp() override
    {
        OffscreenFrameTest::SetUp();
        frame->addView(new ClickBox(CRect(10, 10, 60, 40), &log));
    }
    void press(CCoord x, CCoord y, int32_t buttons)
    {
        CPoint where(x, y);
        frame->onMouseDown(where, buttons);
        // The release carries no buttons, so the state a click reports is that of the press: 18 is
        // the left button (2) plus shift (16).
        frame->onMouseUp(where, 0);
    }
    void wait(uint64_t ms)
    {
        clock->advance(ms);
        frame->idle();
    }
    std::vector<std::string> log;
};

} // namespace

TEST_F(ClickTest, SingleClickIsReported300msAfterTheRelease)
{
    press(20, 25, kLButton | kShift);
    wait(299);
    EXPECT_TRUE(log.empty());
    wait(1);
    EXPECT_EQ(std::vector<std::string>{"click 20,25 18"}, log);
    // Once only.
    wait(1000);
    EXPECT_EQ(1u, log.size());
}

TEST_F(ClickTest, SecondPressWithin300msIsADoubleClickOnly)
{
    press(20, 25, kLButton);
    wait(150);
    // This press comes 150 ms after the first release and must also cancel the pending click, or
    // "click 20,25" would follow during the long wait.
    press(21, 26, kLButton | kDoubleClick);
    wait(1000);
    EXPECT_EQ(std::vector<std::string>{"double 21,26"}, log);
    // A click after that is a single click again.
    press(30, 30, kLButton);
    wait(300);
    EXPECT_EQ((std::vector<std::string>{"double 21,26", "click 30,30 2"}), log);
}

TEST_F(ClickTest, WidgetRemovedWhileItsClickIsPendingIsNeverCalled)
{
    press(20, 25, kLButton);
    // The view goes while its click still waits; the log belongs to the fixture, so it can be read
    // afterwards.
    frame->removeAll(true);
    wait(1000);
    EXPECT_TRUE(log.empty());
}
