// Scrolling box lists: the grid, the content size, and the boxes following a
// real data source as it shrinks and grows, also while scrolled.
#include "toolkit/IScrollingBoxesListDisplayer.h"

#include "GuiFixtures.h"
#include "support/SkinFolder.h"

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VSTGUI;
using namespace Vantor;

namespace {

const char* scrollbarKeys = "scrollbarFrameColor = #101010\nscrollbarBackgroundColor = #202020\n"
                            "scrollbarColor = #303030\n";

class Names : public DataSource<std::string> {
public:
    int32_t getCount() override { return static_cast<int32_t>(names.size()); }
    void getItem(int32_t index, std::string& item) override { item = names[static_cast<size_t>(index)]; }
    void resize(size_t count)
    {
        names.clear();
        for (size_t i = 0; i < count; ++i)
            names.push_back("name " + std::to_string(i));
        int unused = 0;
        countChanged.notify(this, unused);
    }
    std::vector<std::string> names;
};

// A box that shows its item: its name is read from the source when made.
class NameBox : public CView {
public:
    NameBox(const CRect& rect, Names* source, int32_t index) : CView(rect), index(index)
    {
        if (source)
            source->getItem(index, name);
    }
    int32_t index;
    std::string name;
};

class NameList : public IScrollingBoxesListDisplayer {
public:
    NameList(const CRect& size, int32_t columns, Names* source)
        : IScrollingBoxesListDisplayer(size, nullptr, columns, 8, source)
    {
    }
    void getControlSize(CRect& size) override { size = CRect(0, 0, 100, 20); }
    CView* createControl(const CRect& rect, CControlListener*, int32_t, IAbstractDataSource* source,
                         int32_t index) override
    {
        return new NameBox(rect, static_cast<Names*>(source), index);
    }
};

class ScrollingListTest : public OffscreenFrameTest {
protected:
    void SetUp() override
    {
        width = 400;
        height = 200;
        OffscreenFrameTest::SetUp();
        skin = std::make_unique<SkinFolder>(scrollbarKeys);
    }
    void TearDown() override
    {
        OffscreenFrameTest::TearDown();
        skin.reset();
    }
    std::unique_ptr<SkinFolder> skin;
};

std::string sizeText(const CRect& r)
{
    return std::to_string(static_cast<int>(r.getWidth())) + "x" + std::to_string(static_cast<int>(r.getHeight()));
}

// Box i shows item i at the grid place of i.
void expectEveryBoxAtItsPlace(NameList& list)
{
    for (int32_t i = 0; i < list.getBoxCount(); ++i) {
        auto* box = static_cast<NameBox*>(list.getBox(i));
        CRect place;
        list.getControlRect(i, place);
        EXPECT_EQ(place, box->getViewSize()) << i;
        EXPECT_EQ(i, box->index);
        EXPECT_EQ("name " + std::to_string(i), box->name);
    }
}

} // namespace

TEST_F(ScrollingListTest, GridPlacesAndContentSize)
{
    Names names;
    auto* list = new NameList(CRect(0, 0, 320, 50), 3, &names);
    frame->addView(list);
    CRect r;
    list->getControlRect(4, r);
    EXPECT_EQ(CRect(100, 20, 200, 40), r);
    list->hspacing = 5;
    list->vspacing = 2;
    list->getControlRect(4, r);
    EXPECT_EQ(CRect(105, 22, 205, 42), r);
    list->hspacing = list->vspacing = 0;

    struct Case {
        size_t items;
        const char* content;
    } cases[] = {{7, "300x60"}, {0, "300x20"}, {3, "300x20"}, {4, "300x40"}};
    for (const Case& c : cases) {
        names.resize(c.items);
        EXPECT_EQ(c.content, sizeText(list->getContainerSize())) << c.items;
        EXPECT_EQ(static_cast<int32_t>(c.items), list->getBoxCount());
    }
    // Rows of 20 pixels: of its 50 the list shows two whole rows, and one
    // wheel step scrolls one row, also as a part of the scrollbar's range.
    names.resize(7);
    EXPECT_EQ(40, list->getVisibleArea().getHeight());
    EXPECT_FLOAT_EQ(20.f / (60 - 40), list->getVerticalScrollbar()->getWheelInc());
    EXPECT_TRUE(frame->onWheel(CPoint(50, 10), -1, 0));
    EXPECT_EQ(20, list->getScrollOffset().y);
    EXPECT_TRUE(frame->onWheel(CPoint(50, 45), 1, 0)) << "below the last whole row";
    EXPECT_EQ(0, list->getScrollOffset().y);
    EXPECT_EQ(CColor(0x30, 0x30, 0x30), list->getVerticalScrollbar()->getScrollerColor());
    frame->removeView(list, true);
}

TEST_F(ScrollingListTest, BoxesFollowTheCountAtTheEnd)
{
    Names names;
    auto* list = new NameList(CRect(0, 0, 210, 40), 2, &names);
    frame->addView(list);
    // A child of the list's own takes no place in the grid.
    list->addView(new CView(CRect(0, 0, 5, 5)));

    names.resize(10);
    expectEveryBoxAtItsPlace(*list);
    std::vector<CView*> first;
    for (int32_t i = 0; i < 10; ++i)
        first.push_back(list->getBox(i));

    // 10 -> 4: the last six go, the first four stay as they were.
    names.resize(4);
    ASSERT_EQ(4, list->getBoxCount());
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(first[static_cast<size_t>(i)], list->getBox(i));
    EXPECT_EQ(5, list->getNbViews());

    // 6 -> 10 while scrolled down by one row: the new boxes are made at their
    // grid place in the scrolled content, and the list stays where it was.
    names.resize(6);
    list->setScrollOffset(CPoint(0, 20));
    ASSERT_EQ(20, list->getScrollOffset().y);
    names.resize(10);
    ASSERT_EQ(10, list->getBoxCount());
    EXPECT_EQ(20, list->getScrollOffset().y);
    list->setScrollOffset(CPoint(0, 0));
    expectEveryBoxAtItsPlace(*list);
    render("scrolling-list");
    frame->removeView(list, true);
}

TEST_F(ScrollingListTest, CountChangesKeepTheScrollPositionWhereItStillExists)
{
    Names names;
    // Two columns of 20-pixel rows, 40 pixels shown.
    auto* list = new NameList(CRect(0, 0, 210, 40), 2, &names);
    frame->addView(list);
    names.resize(20);   // ten rows: scrolls to 160
    list->setScrollOffset(CPoint(0, 100));
    struct Step {
        size_t items;
        double offset;   // where the list is scrolled to after the change
    } steps[] = {
        {40, 100},   // more rows below: nothing moves
        {14, 100},   // seven rows still reach past 100 + 40
        {10, 60},    // five rows: the end of the content
        {2, 0},      // one row fits
        {20, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.items);
        names.resize(step.items);
        EXPECT_EQ(step.offset, list->getScrollOffset().y);
        // The box at the top of the view is the one of that row.
        if (CView* top = list->getViewAt(CPoint(5, 5)))
            EXPECT_EQ(static_cast<int32_t>(step.offset / 20) * 2, static_cast<NameBox*>(top)->index);
        else
            ADD_FAILURE() << "no box at the top";
    }
    render("scrolling-list-kept");
    frame->removeView(list, true);
}

TEST_F(ScrollingListTest, ListsOutsideAFrameAndWithoutASource)
{
    // Not shown: a count change is ignored, and caught up with after.
    Names names;
    {
        NameList hidden(CRect(0, 0, 210, 60), 2, &names);
        names.resize(5);
        EXPECT_EQ(0, hidden.getBoxCount());
    }
    // The list went first and unsubscribed: the source still fires safely.
    names.resize(3);

    auto* shown = new NameList(CRect(0, 0, 210, 60), 2, &names);
    frame->addView(shown);
    EXPECT_EQ(0, shown->getBoxCount());
    names.resize(3);
    EXPECT_EQ(3, shown->getBoxCount());
    frame->removeView(shown, true);
    EXPECT_NO_THROW(names.resize(2));

    // Without a source nothing is subscribed; boxes come only when asked.
    auto* bare = new NameList(CRect(0, 0, 210, 60), 2, nullptr);
    frame->addView(bare);
    EXPECT_EQ(0, bare->getBoxCount());
    bare->addControls(3);
    EXPECT_EQ(3, bare->getBoxCount());
    EXPECT_EQ("200x40", sizeText(bare->getContainerSize()));
    frame->removeView(bare, true);

    // The scrollbar's colours are required.
    skin.reset();
    skin = std::make_unique<SkinFolder>("scrollbarFrameColor = #101010\nscrollbarColor = #303030\n");
    EXPECT_EQ("Not found: scrollbarBackgroundColor", readOutcome([&] {
                  NameList broken(CRect(0, 0, 10, 10), 1, &names);
                  return std::string("built");
              }));
    EXPECT_NO_THROW(names.resize(1));
}

// A grid without columns has no places: such a list is refused when it is
// made, before it could divide by its columns, and leaves nothing on its source.
TEST_F(ScrollingListTest, ListWithoutColumnsIsRefused)
{
    Names names;
    for (int32_t columns : {0, -3}) {
        EXPECT_THROW(new NameList(CRect(0, 0, 320, 50), columns, &names), Poco::InvalidArgumentException) << columns;
        EXPECT_TRUE(names.countChanged.empty()) << columns;
    }
    names.resize(3);
}
