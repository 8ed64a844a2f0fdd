// The scroll view: content size, offsets moving the children, the wheel step,
// make-visible, the scrollbar's own mouse handling and what it draws.
#include "GuiFixtures.h"

#include "platform/gui/CScrollView.h"

#include <functional>

using namespace VSTGUI;

namespace {

// A coloured row that notes the presses it gets (and, unlike RecordingView,
// leaves the wheel to the scroll view).
class Row : public CView {
public:
    Row(const CRect& size, std::vector<std::string>* log, std::string name, CColor color)
        : CView(size), log(log), name(std::move(name)), color(color)
    {
    }
    void draw(CDrawContext* context) override
    {
        context->setFillColor(color);
        context->drawRect(getViewSize(), kDrawFilled);
        setDirty(false);
    }
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState&) override
    {
        log->push_back(name + " down " + pointText(where));
        return kMouseEventHandled;
    }

private:
    std::vector<std::string>* log;
    std::string name;
    CColor color;
};

// A 100 x 60 view with a 10 pixel vertical scrollbar over ten rows of 20.
class ScrollViewTest : public OffscreenFrameTest {
protected:
    void SetUp() override
    {
        OffscreenFrameTest::SetUp();
        scroll = new CScrollView(CRect(20, 10, 120, 70), CRect(0, 0, 90, 60), frame,
                                 CScrollView::kVerticalScrollbar | CScrollView::kDontDrawFrame, 10);
        scroll->setBackgroundColor(CColor(200, 200, 200));
        for (int row = 0; row < 10; ++row) {
            auto shade = static_cast<uint8_t>(row * 25);
            auto view = new Row(CRect(0, row * 20, 90, row * 20 + 20), &log, "row" + std::to_string(row),
                                          CColor(shade, 0, 255 - shade));
            rows.push_back(view);
            scroll->addView(view);
        }
        scroll->setContainerSize(CRect(0, 0, 90, 200));
        scroll->getVerticalScrollbar()->setScrollerColor(CColor(0, 200, 0));
        scroll->getVerticalScrollbar()->setBackgroundColor(CColor(255, 255, 0));
        frame->addView(scroll);
    }
    CScrollView* scroll = nullptr;
    std::vector<Row*> rows;
    std::vector<std::string> log;
};

} // namespace

TEST_F(ScrollViewTest, OffsetMovesTheChildrenAndStaysInsideTheContent)
{
    EXPECT_EQ(scroll->getVisibleArea(), CRect(20, 10, 110, 70));
    struct Case {
        const char* name;
        CPoint wanted;
        CPoint offset;
    };
    const Case cases[] = {
        {"down a little", CPoint(0, 35), CPoint(0, 35)},
        {"past the end", CPoint(0, 500), CPoint(0, 140)},   // 200 high content in a 60 high view
        {"before the start", CPoint(0, -20), CPoint(0, 0)},
        {"sideways without room", CPoint(30, 20), CPoint(0, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->setScrollOffset(c.wanted);
        EXPECT_EQ(scroll->getScrollOffset(), c.offset);
        EXPECT_EQ(rows[3]->getViewSize(), CRect(0, 60 - c.offset.y, 90, 80 - c.offset.y));
        EXPECT_EQ(rows[3]->getMouseableArea(), rows[3]->getViewSize());
        EXPECT_FLOAT_EQ(scroll->getVerticalScrollbar()->getValue(), static_cast<float>(c.offset.y / 140));
    }
    scroll->resetScrollOffset();
    EXPECT_EQ(rows[0]->getViewSize(), CRect(0, 0, 90, 20));

    // A smaller content pulls the offset back; keepVisibleArea keeps what it can.
    scroll->setScrollOffset(CPoint(0, 100));
    scroll->setContainerSize(CRect(0, 0, 90, 120), true);
    EXPECT_EQ(scroll->getScrollOffset(), CPoint(0, 60));
    scroll->setContainerSize(CRect(0, 0, 90, 200));
    EXPECT_EQ(scroll->getScrollOffset(), CPoint(0, 0));
}

TEST_F(ScrollViewTest, WheelScrollsByTheScrollbarsIncrement)
{
    scroll->getVerticalScrollbar()->setWheelInc(0.25f);
    CPoint over(60, 40);
    struct Step {
        float distance;
        CCoord offset;
    };
    // One notch towards the user scrolls down a quarter of the 140 pixel range.
    const Step steps[] = {{-1, 35}, {-2, 105}, {-1, 140}, {-1, 140}, {3, 35}, {1, 0}};
    for (const Step& step : steps) {
        EXPECT_TRUE(frame->onWheel(over, step.distance, 0));
        EXPECT_EQ(scroll->getScrollOffset().y, step.offset) << "after " << step.distance;
    }
    // A child that takes the wheel itself keeps it from scrolling.
    class WheelTaker : public CView {
    public:
        WheelTaker() : CView(CRect(0, 0, 40, 20)) {}
        bool onWheel(const CPoint&, const float&, const CButtonState&) override { return true; }
    };
    scroll->addView(new WheelTaker);
    CPoint overTaker(30, 15);
    EXPECT_TRUE(frame->onWheel(overTaker, -1, 0));
    EXPECT_EQ(scroll->getScrollOffset().y, 0);
}

// With a row step the view shows whole rows only, below them its own
// background, and its offset stops at row starts however it is moved.
TEST_F(ScrollViewTest, ARowStepShowsWholeRowsAndStopsAtTheirStarts)
{
    scroll->setViewSize(CRect(20, 10, 120, 80));   // 70 high: three whole rows
    scroll->setRowStep(20);
    EXPECT_EQ(scroll->getVisibleArea(), CRect(20, 10, 110, 70));
    EXPECT_EQ(scroll->getVerticalScrollbar()->getViewSize(), CRect(110, 10, 120, 70));
    struct Step {
        const char* what;
        std::function<void()> act;
        CCoord offset;
    };
    const Step steps[] = {
        {"a notch down", [&] { EXPECT_TRUE(frame->onWheel(CPoint(60, 40), -1, 0)); }, 20},
        {"two notches down", [&] { EXPECT_TRUE(frame->onWheel(CPoint(60, 40), -2, 0)); }, 60},
        {"a notch over the strip below the rows", [&] { EXPECT_TRUE(frame->onWheel(CPoint(60, 75), -1, 0)); }, 80},
        {"an offset between rows", [&] { scroll->setScrollOffset(CPoint(0, 109)); }, 100},
        {"a rect partly below the rows", [&] { scroll->makeRectVisible(CRect(0, 55, 90, 65)); }, 120},
        {"a rect partly above them", [&] { scroll->makeRectVisible(CRect(0, -5, 90, 5)); }, 100},
        {"past the end", [&] { EXPECT_TRUE(frame->onWheel(CPoint(60, 40), -9, 0)); }, 140},
        {"a notch up", [&] { EXPECT_TRUE(frame->onWheel(CPoint(60, 40), 1, 0)); }, 120},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(scroll->getScrollOffset().y, step.offset) << step.what;
    }
    render("scroll-view-row-step");
    // Below the last whole row the view's background shows, not a cut row.
    EXPECT_EQ(pixel(60, 75), CColor(200, 200, 200));
}

TEST_F(ScrollViewTest, MakeRectVisibleScrollsAsLittleAsNeeded)
{
    struct Case {
        const char* name;
        int row;       // the row's rectangle as it is now
        CCoord offset;
    };
    const Case cases[] = {
        {"a row below the view lands at the bottom", 5, 60},   // rows 3 to 5 visible
        {"a visible row changes nothing", 4, 60},
        {"a row above lands at the top", 1, 20},
        {"the last row", 9, 140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->makeRectVisible(rows[static_cast<size_t>(c.row)]->getViewSize());
        EXPECT_EQ(scroll->getScrollOffset().y, c.offset);
    }
}

TEST_F(ScrollViewTest, DrawsTheVisibleRowsAndTheScrollbar)
{
    scroll->setScrollOffset(CPoint(0, 40));   // rows 2, 3 and 4 show
    render("scrollview");
    EXPECT_EQ(pixel(50, 15), CColor(50, 0, 205)) << "row 2 at the top";
    EXPECT_EQ(pixel(50, 65), CColor(100, 0, 155)) << "row 4 at the bottom";
    EXPECT_EQ(pixel(50, 75), kWhiteCColor) << "rows below are clipped";
    // The scroller covers 60/200 of the 60 pixel track, 40/140 of the way down.
    CRect scroller = scroll->getVerticalScrollbar()->getScrollerRect();
    EXPECT_EQ(scroller, CRect(110, 22, 120, 40));
    EXPECT_EQ(pixel(115, 30), CColor(0, 200, 0));
    EXPECT_EQ(pixel(115, 60), CColor(255, 255, 0));
}

TEST_F(ScrollViewTest, DraggingTheScrollerAndPressingTheTrack)
{
    // Press on the scroller (rows 0..17 of the track) and drag it 21 pixels:
    // half of the 42 pixel room, half of the range.
    CPoint press(115, 15);
    EXPECT_EQ(frame->onMouseDown(press, kLButton), kMouseEventHandled);
    CPoint move(115, 36);
    frame->onMouseMoved(move, kLButton);
    frame->onMouseUp(move, kLButton);
    EXPECT_EQ(scroll->getScrollOffset().y, 70);
    EXPECT_TRUE(log.empty()) << "the rows saw none of it";

    // A press on the track below the scroller moves a page (60 pixels).
    CPoint track(115, 68);
    frame->onMouseDown(track, kLButton);
    EXPECT_EQ(scroll->getScrollOffset().y, 130);

    // Presses on the content still reach the rows, at their scrolled place.
    CPoint onRow(50, 20);
    frame->onMouseDown(onRow, kLButton);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().substr(0, 5), "row7 ");
}
