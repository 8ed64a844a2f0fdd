// Constraint layout: the placing rule of each relation in both directions,
// changes carried along chains, relations of removed views, and a layout
// that never nests.
#include "toolkit/ConstraintLayoutStrategy.h"
#include "toolkit/StrategyContainer.h"

#include "platform/gui/CFrame.h"

#include "GuiFixtures.h"

#include <gtest/gtest.h>

using namespace VSTGUI;
using namespace Vantor;

namespace {

using Type = ConstraintLayoutStrategy::ConstraintType;

// A view that counts how often it was given a new rectangle.
class Box : public CView {
public:
    explicit Box(const CRect& size) : CView(size) {}
    void setViewSize(const CRect& rect, bool doInvalid = true) override
    {
        if (rect != getViewSize())
            ++moves;
        CView::setViewSize(rect, doInvalid);
    }
    int moves = 0;
};

// A strategy that counts the layouts the container asks for.
class CountingStrategy : public ConstraintLayoutStrategy {
public:
    using ConstraintLayoutStrategy::ConstraintLayoutStrategy;
    bool layout(CView* changed) override
    {
        ++layouts;
        return ConstraintLayoutStrategy::layout(changed);
    }
    int layouts = 0;
};

using Container = StrategyContainer<CountingStrategy, CViewContainer>;

class ConstraintLayoutTest : public ::testing::Test {
protected:
    void SetUp() override { container = new Container(CRect(0, 0, 300, 200)); }
    void TearDown() override { container->forget(); }

    Box* add(const CRect& rect)
    {
        auto* box = new Box(rect);
        EXPECT_TRUE(container->addView(box));
        return box;
    }
    // A row of views linked right of each other as they are added.
    std::vector<Box*> chain(int count, const CRect& first, const CRect& other)
    {
        container->strategy.autoConstrain = true;
        std::vector<Box*> boxes{add(first)};
        for (int i = 1; i < count; ++i)
            boxes.push_back(add(other));
        return boxes;
    }

    Container* container = nullptr;
};

} // namespace

TEST_F(ConstraintLayoutTest, EachRulePlacesTheTargetAndBringsTheAnchorBack)
{
    // The anchor lies at (10, 10, 50, 30), the target is 20 x 12; the gaps are
    // hspace 4 and vspace 2. After linking, the target is moved to moveTargetTo
    // and the anchor must follow to anchorAfter.
    struct Case {
        Type type;
        CRect placed;
        CPoint moveTargetTo;
        CRect anchorAfter;
    } cases[] = {
        {ConstraintLayoutStrategy::RIGHT_OF, CRect(55, 10, 75, 22), CPoint(100, 40), CRect(55, 40, 95, 60)},
        {ConstraintLayoutStrategy::BELOW, CRect(10, 33, 30, 45), CPoint(100, 100), CRect(100, 77, 140, 97)},
        {ConstraintLayoutStrategy::ALIGN_LEFT, CRect(10, 150, 30, 162), CPoint(70, 100), CRect(70, 10, 110, 30)},
        {ConstraintLayoutStrategy::ALIGN_RIGHT, CRect(30, 150, 50, 162), CPoint(70, 100), CRect(50, 10, 90, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        TearDown();
        SetUp();
        container->strategy.hspace = 4;
        container->strategy.vspace = 2;
        Box* anchor = add(CRect(10, 10, 50, 30));
        Box* target = add(CRect(0, 150, 20, 162));
        container->strategy.addConstraint(c.type, anchor, target);
        container->strategy.layout(anchor);
        EXPECT_EQ(c.placed, target->getViewSize());
        EXPECT_EQ(c.placed, target->getMouseableArea());
        EXPECT_EQ(CRect(10, 10, 50, 30), anchor->getViewSize());

        // The target moves on its own (a child reporting its new size).
        CRect moved(target->getViewSize());
        target->setViewSize(moved.moveTo(c.moveTargetTo));
        EXPECT_EQ(c.anchorAfter, anchor->getViewSize());
        EXPECT_TRUE(container->relayoutEnabled);
    }
}

TEST_F(ConstraintLayoutTest, GrowingAViewInAChainMovesEveryViewToItsRightOnce)
{
    std::vector<Box*> boxes = chain(4, CRect(0, 0, 10, 10), CRect(0, 50, 20, 60));
    EXPECT_EQ(CRect(11, 0, 31, 10), boxes[1]->getViewSize());
    EXPECT_EQ(CRect(32, 0, 52, 10), boxes[2]->getViewSize());
    EXPECT_EQ(CRect(53, 0, 73, 10), boxes[3]->getViewSize());
    for (Box* box : boxes)
        box->moves = 0;
    container->strategy.layouts = 0;

    boxes[1]->setViewSize(CRect(11, 0, 41, 10));
    EXPECT_EQ(CRect(0, 0, 10, 10), boxes[0]->getViewSize());
    EXPECT_EQ(CRect(42, 0, 62, 10), boxes[2]->getViewSize());
    EXPECT_EQ(CRect(63, 0, 83, 10), boxes[3]->getViewSize());
    EXPECT_EQ(0, boxes[0]->moves);
    EXPECT_EQ(1, boxes[2]->moves);
    EXPECT_EQ(1, boxes[3]->moves);
    // The moves the layout made reported sizes too, but started no layout.
    EXPECT_EQ(1, container->strategy.layouts);
}

TEST_F(ConstraintLayoutTest, RemovingAViewRelinksOrDropsItsRelations)
{
    // The middle view of a chain of one type: its neighbours are linked directly.
    std::vector<Box*> boxes = chain(3, CRect(0, 0, 10, 10), CRect(0, 0, 20, 10));
    container->removeView(boxes[1]);
    ASSERT_EQ(1u, container->strategy.getConstraints().size());
    EXPECT_EQ(boxes[0], container->strategy.getConstraints()[0].anchor);
    EXPECT_EQ(boxes[2], container->strategy.getConstraints()[0].target);
    EXPECT_EQ(CRect(11, 0, 31, 10), boxes[2]->getViewSize());

    // A view linked to its neighbours by two types: both relations go.
    TearDown();
    SetUp();
    Box* a = add(CRect(0, 0, 10, 10));
    Box* b = add(CRect(0, 0, 10, 10));
    Box* c = add(CRect(0, 0, 10, 10));
    container->strategy.addConstraint(ConstraintLayoutStrategy::RIGHT_OF, a, b);
    container->strategy.addConstraint(ConstraintLayoutStrategy::BELOW, b, c);
    container->removeView(b);
    EXPECT_TRUE(container->strategy.getConstraints().empty());
    a->setViewSize(CRect(0, 0, 50, 50));
    EXPECT_EQ(CRect(0, 0, 10, 10), c->getViewSize());

    // Removing every view forgets every relation and the automatic links.
    container->strategy.autoConstrain = true;
    add(CRect(0, 0, 10, 10));
    add(CRect(0, 0, 10, 10));
    EXPECT_EQ(1u, container->strategy.getConstraints().size());
    container->removeAll();
    EXPECT_TRUE(container->strategy.getConstraints().empty());
    EXPECT_EQ(nullptr, container->strategy.last);
}

TEST_F(ConstraintLayoutTest, OrderOwnerAndDisabledCases)
{
    // Two relations place one target: the later one decides.
    Box* left = add(CRect(0, 0, 10, 10));
    Box* top = add(CRect(100, 100, 110, 110));
    Box* target = add(CRect(0, 50, 10, 60));
    container->strategy.addConstraint(ConstraintLayoutStrategy::RIGHT_OF, left, target);
    container->strategy.addConstraint(ConstraintLayoutStrategy::ALIGN_LEFT, left, target);
    container->strategy.layout(left);
    EXPECT_EQ(CRect(0, 0, 10, 10), target->getViewSize());
    (void)top;

    // A relation to the owner keeps the anchor at the owner's edge.
    Box* edge = add(CRect(40, 40, 60, 50));
    container->strategy.addConstraint(ConstraintLayoutStrategy::ALIGN_RIGHT, edge, container);
    container->strategy.layout(edge);
    EXPECT_EQ(CRect(280, 40, 300, 50), edge->getViewSize());

    // A disabled strategy never moves anything.
    container->strategy.enabled = false;
    container->strategy.autoConstrain = true;
    Box* free = add(CRect(5, 5, 15, 15));
    EXPECT_EQ(CRect(5, 5, 15, 15), free->getViewSize());
    left->setViewSize(CRect(0, 0, 90, 10));
    EXPECT_EQ(CRect(0, 0, 10, 10), target->getViewSize());
}

TEST_F(ConstraintLayoutTest, FrameWithItsLayoutSwitchedOffKeepsEveryRectangle)
{
    // The editor's frame: a strategy container whose layout is off.
    auto* frame = new StrategyContainer<ConstraintLayoutStrategy, CFrame>(CRect(0, 0, 200, 100));
    ASSERT_TRUE(frame->open(nullptr, kOffscreen));
    frame->strategy.enabled = false;
    frame->strategy.autoConstrain = true;
    auto* first = new Box(CRect(0, 0, 10, 10));
    auto* second = new Box(CRect(50, 50, 60, 60));
    frame->addView(first);
    frame->addView(second);
    first->setViewSize(CRect(0, 0, 40, 10));
    EXPECT_EQ(CRect(50, 50, 60, 60), second->getViewSize());
    EXPECT_TRUE(frame->strategy.getConstraints().empty());
    EXPECT_TRUE(frame->isTypeOf("_containerClass"));
    EXPECT_TRUE(frame->isTypeOf("CFrame"));
    frame->close();
}
