// Mouse, wheel, hover, modal, focus and key routing of the frame, with events
// injected through the frame's handlers.
#include "GuiFixtures.h"

#include "platform/gui/GuiErrors.h"
#include "platform/gui/HoverMoves.h"

using namespace VSTGUI;

namespace {

using Log = std::vector<std::string>;

// Frame (200 x 120) > box at (50, 20, 150, 100) > inner at (10, 10, 40, 40)
// (frame 60..90, 30..60); a sibling "side" at (0, 0, 40, 40).
class FrameEvents : public OffscreenFrameTest {
protected:
    void SetUp() override
    {
        OffscreenFrameTest::SetUp();
        box = new CViewContainer(CRect(50, 20, 150, 100));
        inner = new RecordingView(CRect(10, 10, 40, 40), &log, "inner");
        side = new RecordingView(CRect(0, 0, 40, 40), &log, "side");
        box->addView(inner);
        frame->addView(side);
        frame->addView(box);
    }
    void move(double x, double y, int32_t buttons = 0)
    {
        CPoint p(x, y);
        frame->onMouseMoved(p, buttons);
    }
    CMouseEventResult down(double x, double y, int32_t buttons = kLButton)
    {
        CPoint p(x, y);
        return frame->onMouseDown(p, buttons);
    }
    void up(double x, double y, int32_t buttons = kLButton)
    {
        CPoint p(x, y);
        frame->onMouseUp(p, buttons);
    }

    Log log;
    CViewContainer* box = nullptr;
    RecordingView* inner = nullptr;
    RecordingView* side = nullptr;
};

} // namespace

TEST_F(FrameEvents, PointerEntersAndLeavesEachViewOnce)
{
    move(5, 5);
    move(6, 7);
    move(70, 40);
    move(71, 41);
    move(120, 90);   // still in the box, off inner
    move(199, 119);  // on the frame only
    EXPECT_EQ(log, (Log{"side enter", "side exit", "inner enter", "inner exit"}));
    log.clear();
    move(70, 40);
    CPoint outside(-1, -1);
    frame->onMouseExited(outside, 0);
    frame->onMouseExited(outside, 0);
    EXPECT_EQ(log, (Log{"inner enter", "inner exit"}));
}

TEST_F(FrameEvents, PressReachesTheNestedViewInItsParentsCoordinates)
{
    EXPECT_EQ(down(65, 42), kMouseEventHandled);
    move(70, 50, kLButton);   // the moves and the release follow the pressed view
    up(200, 200);
    EXPECT_EQ(log, (Log{"inner enter", "inner down 15,22", "inner moved 20,30", "inner up 150,180"}));

    log.clear();
    EXPECT_EQ(down(20, 20), kMouseEventHandled);
    EXPECT_EQ(down(120, 90), kMouseEventNotHandled);   // the box's empty part
    EXPECT_EQ(log, (Log{"inner exit", "side enter", "side down 20,20", "side exit"}));

    CPoint corner(10, 10);
    EXPECT_EQ(inner->localToFrame(corner), CPoint(60, 30));
    EXPECT_EQ(inner->frameToLocal(corner), CPoint(10, 10));
}

TEST_F(FrameEvents, ViewThatWantsNoMovesGetsNone)
{
    inner->downResult = kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    down(65, 42);
    move(70, 50, kLButton);
    up(70, 50);
    EXPECT_EQ(log, (Log{"inner enter", "inner down 15,22"}));
}

TEST_F(FrameEvents, ModalViewCatchesEveryPress)
{
    auto panel = new CViewContainer(CRect(100, 10, 190, 60));
    auto button = new RecordingView(CRect(5, 5, 25, 25), &log, "button");
    panel->addView(button);
    panel->remember();   // the test's own reference; the frame takes the creator's
    ASSERT_TRUE(frame->setModalView(panel));
    auto second = new CViewContainer(CRect(0, 0, 1, 1));
    EXPECT_FALSE(frame->setModalView(second)) << "a second modal view is refused";
    second->forget();
    EXPECT_EQ(frame->getModalView(), panel);

    EXPECT_EQ(down(20, 20), kMouseEventNotHandled);   // on "side", outside the panel
    EXPECT_EQ(down(70, 40), kMouseEventNotHandled);   // on "inner"
    EXPECT_EQ(down(110, 20), kMouseEventHandled);     // the panel's button, in the panel's coordinates
    up(110, 20);
    CPoint wheelAt(20, 20);
    EXPECT_FALSE(frame->onWheel(wheelAt, 1, 0));
    EXPECT_EQ(log, (Log{"button enter", "button down 10,10", "button up 10,10"}));

    // Clearing removes the panel without releasing it; removing a modal view clears it too.
    ASSERT_TRUE(frame->setModalView(nullptr));
    EXPECT_EQ(frame->getModalView(), nullptr);
    EXPECT_FALSE(frame->isChild(panel));
    EXPECT_EQ(panel->getNbReference(), 2);
    panel->forget();   // what the frame held
    log.clear();
    EXPECT_EQ(down(20, 20), kMouseEventHandled);
    EXPECT_EQ(log, (Log{"side enter", "side down 20,20"}));
    ASSERT_TRUE(frame->setModalView(panel));
    panel->remember();
    frame->removeView(panel, true);
    EXPECT_EQ(frame->getModalView(), nullptr);
    EXPECT_EQ(panel->getNbReference(), 1);
    panel->forget();
}

TEST_F(FrameEvents, HoverStaysInsideTheModalView)
{
    move(20, 20);
    auto panel = new RecordingView(CRect(100, 10, 190, 60), &log, "panel");
    frame->setModalView(panel);
    move(21, 21);
    move(120, 20);
    EXPECT_EQ(log, (Log{"side enter", "side exit", "panel enter"}));
}

TEST_F(FrameEvents, KeysGoToTheFocusViewThenTheModalView)
{
    side->setWantsFocus(true);
    inner->setWantsFocus(true);
    VstKeyCode key;
    key.character = 'k';
    EXPECT_EQ(frame->onKeyDown(key), -1) << "no focus view, no modal view";

    frame->setFocusView(side);
    EXPECT_EQ(frame->onKeyDown(key), 1);
    frame->setFocusView(inner);
    key.character = 0;
    key.virt = VKEY_RETURN;
    frame->onKeyDown(key);
    EXPECT_EQ(log, (Log{"side takeFocus", "side key 107/0", "side looseFocus", "inner takeFocus", "inner key 0/4"}));

    // A press outside the focus view takes the focus away; one inside keeps it.
    log.clear();
    down(65, 42);
    EXPECT_EQ(frame->getFocusView(), inner);
    down(5, 5);
    EXPECT_EQ(frame->getFocusView(), nullptr);
    EXPECT_EQ(log, (Log{"inner enter", "inner down 15,22", "inner exit", "side enter", "inner looseFocus", "side down 5,5"}));
}

TEST_F(FrameEvents, RemovedViewsLeaveNoFocusHoverOrPressBehind)
{
    inner->setWantsFocus(true);
    frame->setFocusView(inner);
    down(65, 42);
    log.clear();
    box->removeView(inner, true);   // destroys it
    EXPECT_EQ(frame->getFocusView(), nullptr);
    move(66, 43, kLButton);
    up(66, 43);
    move(5, 5);
    EXPECT_EQ(log, (Log{"side enter"})) << "no call reached the destroyed view";
}

TEST_F(FrameEvents, WheelGoesToTheViewUnderThePointer)
{
    CPoint at(70, 40);
    EXPECT_TRUE(frame->onWheel(at, -2, kShift));
    CPoint nowhere(190, 110);
    EXPECT_FALSE(frame->onWheel(nowhere, 1, 0));
    EXPECT_EQ(log, (Log{"inner wheel 20,20 -2"}));
    CPoint last;
    EXPECT_EQ(frame->getCurrentMouseLocation(last), CPoint(190, 110));
}

TEST_F(FrameEvents, ContainersPassDragsToTheChildUnderThePointer)
{
    // The frame's direct child under the pointer is told; a container passes it on.
    CPoint overInner(70, 40);
    CPoint elsewhereInBox(120, 90);
    frame->getViewAt(overInner)->onDragEnter(nullptr, overInner);
    box->onDragMove(nullptr, CPoint(72, 42));
    box->onDragMove(nullptr, elsewhereInBox);   // off inner: it is told the drag left
    box->onDragMove(nullptr, overInner);
    EXPECT_TRUE(box->onDrop(nullptr, overInner));
    EXPECT_FALSE(box->onDrop(nullptr, elsewhereInBox));
    box->onDragLeave(nullptr, overInner);   // the drop ended the drag: nobody to tell
    EXPECT_EQ(log, (Log{"inner dragEnter 20,20", "inner dragMove 22,22", "inner dragLeave 70,70",
                        "inner dragEnter 20,20", "inner drop 20,20"}));
}

TEST_F(FrameEvents, ThrowingViewIsSkippedAndLoggedOncePerCause)
{
    std::vector<std::string> lines;
    {
        KelLogLines logged;
        side->throwOnDraw = true;
        side->throwOnDown = true;
        auto other = new RecordingView(CRect(160, 0, 200, 40), &log, "other", CColor(255, 0, 0));
        frame->addView(other);
        render("throwing-view");
        side->invalid();
        frame->idle();
        EXPECT_EQ(side->draws, 2);
        EXPECT_EQ(pixel(170, 10), CColor(255, 0, 0)) << "the views after the broken one are drawn";
        EXPECT_EQ(pixel(80, 50), CColor(0, 0, 255));
        EXPECT_EQ(down(5, 5), kMouseEventNotHandled);
        EXPECT_EQ(down(5, 5), kMouseEventNotHandled);
        EXPECT_EQ(down(170, 10), kMouseEventHandled);
        lines = logged.lines();
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"*** CView::draw: broken drawing",
                                               "*** CView::onMouseDown: broken press"}));
}

namespace {

// A view that follows the pointer inside it.
class FollowingView : public RecordingView, public Vantor::gui::HoverMoves {
public:
    using RecordingView::RecordingView;
};

} // namespace

TEST_F(FrameEvents, OnlyViewsThatFollowThePointerGetItsMovesWithoutAPress)
{
    auto* follower = new FollowingView(CRect(5, 50, 35, 80), &log, "follower");
    box->addView(follower);
    move(70, 40);        // over inner, which does not follow the pointer
    move(65, 80);        // over follower: frame 55..85, 70..100
    move(66, 81, kLButton);   // a button held, no press taken: nothing
    move(67, 82, kShift);
    EXPECT_EQ(log, (Log{"inner enter", "inner exit", "follower enter", "follower moved 15,60",
                        "follower moved 17,62"}));
}
