// Preset drags inside the frame: the threshold, the drag box that follows
// the pointer, enter, leave and drop on the frame's children, and presses
// that never drag.
#include "toolkit/IDragable.h"

#include "GuiFixtures.h"
#include "support/SkinnedFrameTest.h"
#include "toolkit/DragBox.h"

#include <gtest/gtest.h>

using namespace VSTGUI;
using namespace Vantor;

namespace {

// Plays whole drags by feeding presses, moves and releases to a frame that holds one source and
// two drop targets. The source passes its mouse events to the drag handling under test, which asks
// it for a box rectangle, a text and a number to carry. The targets append what reaches them to
// one shared log, so the order of enter, leave and drop can be compared across both. While a drag
// runs, its box is an extra view on top of the frame, and the tests look there to see whether one
// has started or ended.
class DragSource : public CView, public IDragable {
public:
    explicit DragSource(const CRect& size) : CView(size) {}
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override
    {
        return handleMouseDown(where, buttons);
    }
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override
    {
        return handleMouseMoved(where, buttons);
    }
    CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override
    {
        return handleMouseUp(where, buttons);
    }
    void getDragBoxInfo(CRect& rect, const char*& text) override
    {
        rect = getViewSize();
        text = name.c_str();
    }
    uint32_t getDragData() override { return 1234; }
    CView* getDragSourceView() override { return this; }
    std::string name = "Warm Pad";
};

// Records what a drag does to it, with the preset of a dropped item.
class Target : public CView {
public:
    Target(const CRect& size, std::vector<std::string>* log, std::string name)
        : CView(size), log(log), name(std::move(name))
    {
    }
    void onDragEnter(CDragContainer*, const CPoint& where) override { note("enter", where); }
    void onDragLeave(CDragContainer*, const CPoint& where) override { note("leave", where); }
    // Logs the number from getDragData, which arrives as the item pointer itself and is never
    // dereferenced. Anything but exactly one item of the preset type is logged as "?", so a wrong
    // type or count fails the comparison.
    bool onDrop(CDragContainer* drag, const CPoint& where) override
    {
        int32_t size = 0, type = 0;
        void* item = drag->first(size, type);
        std::string what = type == PRESET_DRAG_TYPE && drag->getCount() == 1
                               ? std::to_string(reinterpret_cast<uintptr_t>(item))
                               : "?";
        note("drop " + what, where);
        return true;
    }
    void note(const std::string& what, const CPoint& where) { log->push_back(name + " " + what + " " + pointText(where)); }
    std::vector<std::string>* log;
    std::string name;
};

// Without a border, a pixel just inside the box's corner already shows the plain background, which
// the colour check relies on.
const char* skinText = "DragBox.borderColor = none\nDragBox.backgroundColor = #FF8000\nDragBox.font = Sans-10\n";

class DragTest : public SkinnedFrameTest {
protected:
    DragTest() : SkinnedFrameTest(skinText) {}
    void SetUp() override
    {
        SkinnedFrameTest::SetUp();
        // The order of adding matters: the source is view 0, A is view 1 and B is view 2, and a
        // test removes A by its index.
        source = new DragSource(CRect(10, 10, 60, 30));
        frame->addView(source);
        frame->addView(new Target(CRect(100, 10, 150, 50), &log, "A"));
        frame->addView(new Target(CRect(100, 60, 150, 110), &log, "B"));
    }
    void down(CCoord x, CCoord y, int32_t buttons = kLButton)
    {
        CPoint where(x, y);
        frame->onMouseDown(where, buttons);
    }
    void move(CCoord x, CCoord y, int32_t buttons = kLButton)
    {
        CPoint where(x, y);
        frame->onMouseMoved(where, buttons);
    }
    void up(CCoord x, CCoord y)
    {
        CPoint where(x, y);
        frame->onMouseUp(where, 0);
    }
    // Gives the drag box if it is the frame's last view, else null. With no drag running the last
    // view is target B, so the type test is needed before the cast.
    DragBox* dragBox() const
    {
        CView* top = frame->getView(frame->getNbViews() - 1);
        return top && top->isTypeOf("DragBox") ? static_cast<DragBox*>(top) : nullptr;
    }

    DragSource* source = nullptr;
    std::vector<std::string> log;
};

} // namespace

TEST_F(DragTest, DragDeliversEnterLeaveAndDrop)
{
    down(20, 20);
    move(22, 20);   // 2 pixels: not yet
    EXPECT_EQ(nullptr, dragBox());
    move(22, 21);
    ASSERT_NE(nullptr, dragBox());
    // The box takes the source's 50 x 20 size with its corner at the pointer: 22 + 50 = 72 and 21
    // + 20 = 41.
    EXPECT_EQ(CRect(22, 21, 72, 41), dragBox()->getViewSize());
    EXPECT_EQ("Warm Pad", dragBox()->text);

    move(120, 20);
    move(121, 22);
    render("drag-box-over-target");
    // The pointer is at (121, 22), so this pixel lies one step inside the box and also over A,
    // which shows that the box is drawn above the targets.
    EXPECT_EQ(CColor(255, 128, 0), pixel(122, 23));
    move(120, 70);
    up(120, 80);
    // Enter is repeated for each move over the same target. On a change the old target's leave
    // comes before the new one's enter, both with the new position, and a drop sends no leave.
    EXPECT_EQ((std::vector<std::string>{"A enter 120,20", "A enter 121,22", "A leave 120,70", "B enter 120,70",
                                        "B drop 1234 120,80"}),
              log);
    EXPECT_EQ(nullptr, dragBox());
    EXPECT_EQ(3, frame->getNbViews());
}

TEST_F(DragTest, DragBoxIsNeverItsOwnDropTarget)
{
    // The box's mouseable area stays where the drag started; over it there is
    // nothing to drop on, and a release there drops nothing.
    down(20, 20);
    move(25, 25);
    ASSERT_NE(nullptr, dragBox());
    // The box opened at (25, 25, 75, 45), so this point lies within the area that stayed behind.
    move(40, 38);
    up(40, 38);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(nullptr, dragBox());
}

TEST_F(DragTest, PressesThatNeverDrag)
{
    struct Case {
        const char* name;
        int32_t pressed;
        int32_t moving;
    } cases[] = {
        {"middle button", kMButton, kMButton},
        {"shift pressed before the drag", kLButton, kLButton | kShift},
    };
    for (const Case& c : cases) {
        down(20, 20, c.pressed);
        move(21, 20, c.moving);
        move(120, 20, c.moving);
        // Far past the threshold and, in the second case, with shift up again, yet still no drag:
        // the earlier moves have ruled it out for this press. The release below ends the press
        // before the next case.
        move(120, 30, c.pressed);
        EXPECT_EQ(nullptr, dragBox()) << c.name;
        up(120, 30);
        EXPECT_TRUE(log.empty()) << c.name;
    }
}

TEST_F(DragTest, TargetRemovedDuringTheDragIsNotReachedAgain)
{
    down(20, 20);
    move(120, 20);
    // The move before this one only starts the drag, so the first enter is logged here, at 121 and
    // not at 120.
    move(121, 20);
    ASSERT_EQ((std::vector<std::string>{"A enter 121,20"}), log);
    // The drag still has A as its current target here. The next move must report no leave to it
    // and go straight on to B.
    frame->removeView(frame->getView(1), true);
    move(120, 70);
    up(120, 80);
    EXPECT_EQ((std::vector<std::string>{"A enter 121,20", "B enter 120,70", "B drop 1234 120,80"}), log);
}

TEST(DragBoxPlaceTest, TheBoxStaysInsideTheWindowByThePointer)
{
    const CRect window(0, 0, 100, 80);
    // Each axis is placed on its own. At x = 90 a width of 30 would end at 120, past 100, so the
    // box runs from 60 to 90. At x = 50 a width of 90 fits neither way (140 and -40), so it starts
    // at 0. Touching the window's edge still counts as fitting, as the last case shows.
    struct Case {
        CPoint pointer, size;
        CRect placed;
    } cases[] = {
        {CPoint(10, 10), CPoint(30, 20), CRect(10, 10, 40, 30)},    // room right and below: the corner at the pointer
        {CPoint(90, 10), CPoint(30, 20), CRect(60, 10, 90, 30)},    // none right: left of the pointer
        {CPoint(10, 75), CPoint(30, 20), CRect(10, 55, 40, 75)},    // none below: above it
        {CPoint(99, 79), CPoint(30, 20), CRect(69, 59, 99, 79)},
        {CPoint(50, 10), CPoint(90, 20), CRect(0, 10, 90, 30)},     // room on neither side: against the left edge
        {CPoint(0, 0), CPoint(100, 80), CRect(0, 0, 100, 80)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.placed, IDragable::placeNear(c.pointer, c.size, window)) << pointText(c.pointer);
    }
}
