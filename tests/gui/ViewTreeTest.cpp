// View containers: adding, ordering, removing with and without release,
// searching, coordinates, drawing of backgrounds and dirty views, controls.
#include "GuiFixtures.h"

#include "platform/gui/CBitmap.h"
#include "platform/gui/CControl.h"
#include "platform/gui/DirtyRegion.h"
#include "platform/gui/FrameEditorInterface.h"

using namespace VSTGUI;

namespace {

using Log = std::vector<std::string>;

// A parent that records which child reported a size change; other messages are accepted but leave
// no entry.
class SizeWatcher : public CViewContainer {
public:
    using CViewContainer::CViewContainer;
    CMessageResult notify(CBaseObject* sender, IdStringPtr message) override
    {
        if (isMessage(message, kMsgViewSizeChanged))
            changes.push_back(sender);
        return kMessageNotified;
    }
    std::vector<CBaseObject*> changes;
};

// Writes its attach, remove and delete events to a log the test owns. The destructor writes too,
// so the log must outlive the view.
class AttachWatcher : public CView {
public:
    AttachWatcher(Log* log) : CView(CRect(0, 0, 10, 10)), log(log) {}
    ~AttachWatcher() override { log->push_back("deleted"); }
    bool attached(CView* parent) override
    {
        // The frame is read before the base class attaches the view, so it is still null on a
        // first attach; a frame already set here means a second attach.
        log->push_back(getFrame() ? "attached twice?" : "attached");
        return CView::attached(parent);
    }
    bool removed(CView* parent) override
    {
        log->push_back("removed");
        return CView::removed(parent);
    }
    Log* log;
};

} // namespace

TEST(ViewTree, AddingOrdersAndRemovingReleases)
{
    Log log;
    auto container = new CViewContainer(CRect(0, 0, 100, 100));
    auto a = new CView(CRect(0, 0, 10, 10));
    auto b = new CView(CRect(0, 0, 10, 10));
    auto c = new AttachWatcher(&log);
    EXPECT_TRUE(container->addView(a));
    EXPECT_TRUE(container->addView(b));
    // The second argument names the child to insert before, which gives the order a, c, b.
    EXPECT_TRUE(container->addView(c, b));   // before b
    EXPECT_FALSE(container->addView(a)) << "already a child";
    EXPECT_FALSE(container->addView(nullptr));
    ASSERT_EQ(container->getNbViews(), 3);
    EXPECT_EQ(container->getView(0), a);
    EXPECT_EQ(container->getView(1), c);
    EXPECT_EQ(container->getView(2), b);
    EXPECT_EQ(container->getView(3), nullptr);

    // The container took over the reference from the constructor, and this adds a second. Removing
    // without release leaves both with the test, hence the count of 2 and the two forget() calls.
    a->remember();
    EXPECT_TRUE(container->removeView(a, false));
    EXPECT_EQ(a->getNbReference(), 2) << "kept without release";
    EXPECT_FALSE(container->removeView(a));
    a->forget();
    a->forget();

    // The container held the only reference, so releasing it deletes the view at once. The log has
    // no "attached" or "removed", because this container was never part of an open frame.
    EXPECT_TRUE(container->removeView(c));   // released: deleted
    EXPECT_EQ(log, (Log{"deleted"}));
    container->forget();
}

TEST(ViewTree, LongChildListsKeepTheirOrderThroughAddsAndRemoves)
{
    auto container = new CViewContainer(CRect(0, 0, 100, 100));
    auto other = new CViewContainer(CRect(0, 0, 100, 100));
    std::vector<CView*> expected;
    for (int i = 0; i < 3000; ++i) {
        expected.push_back(new CView(CRect(0, 0, 10, 10)));
        ASSERT_TRUE(container->addView(expected.back()));
    }
    auto stranger = new CView(CRect(0, 0, 10, 10));
    other->addView(stranger);
    // Reads the children back by index, so one comparison with the expected list covers both their
    // number and their order.
    auto order = [&] {
        std::vector<CView*> now;
        for (int32_t i = 0; i < container->getNbViews(); ++i)
            now.push_back(container->getView(i));
        return now;
    };

    // Removed from the end, the middle and the start; the rest keep their order.
    for (size_t at : {size_t(2999), size_t(1500), size_t(0), size_t(1000)}) {
        // Each index applies to the list as the earlier removals left it: 1000 is looked up among
        // the 2997 views still there. Removing deletes the view, and the erase then only drops the
        // stale pointer.
        ASSERT_TRUE(container->removeView(expected[at]));
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // A view of another container, or one added before it, is not this one's child.
    EXPECT_FALSE(container->removeView(stranger));
    EXPECT_EQ(other->getView(0), stranger);
    auto first = new CView(CRect(0, 0, 10, 10));
    auto middle = new CView(CRect(0, 0, 10, 10));
    auto last = new CView(CRect(0, 0, 10, 10));
    // The views to insert before are taken from expected while it still matches the container, so
    // the list is brought up to date only after all three adds.
    EXPECT_TRUE(container->addView(first, expected.front()));
    EXPECT_TRUE(container->addView(middle, expected[1200]));
    EXPECT_TRUE(container->addView(last, stranger)) << "before a view that is no child: on top";
    // The middle view goes in before the front one. The other way round, everything would have
    // moved up by one and index 1200 would name a different neighbour.
    expected.insert(expected.begin() + 1200, middle);
    expected.insert(expected.begin(), first);
    expected.push_back(last);
    EXPECT_EQ(order(), expected);

    other->forget();
    container->forget();
}

TEST(ViewTree, OpeningAttachesAndClosingRemovesEveryView)
{
    Log log;
    auto frame = new CFrame(CRect(0, 0, 50, 50));
    auto group = new CViewContainer(CRect(0, 0, 50, 50));
    // The watcher sits one level down, so opening and closing the frame must pass through the
    // group to reach it.
    group->addView(new AttachWatcher(&log));
    frame->addView(group);
    EXPECT_TRUE(log.empty()) << "nothing is attached before the frame opens";
    ASSERT_TRUE(frame->open(nullptr, kOffscreen));
    // Opening an open frame is refused and attaches nothing again; the log below holds a single
    // "attached".
    EXPECT_FALSE(frame->open(nullptr, kOffscreen));
    EXPECT_EQ(group->getView(0)->getFrame(), frame);
    // Closing also gives up the frame and its views, which is why "deleted" follows "removed" and
    // no forget() comes after.
    frame->close();
    EXPECT_EQ(log, (Log{"attached", "removed", "deleted"}));
}

TEST(ViewTree, ViewAtFindsTheTopMostVisibleViewShallowOrDeep)
{
    auto frame = new CFrame(CRect(0, 0, 100, 100));
    auto group = new CViewContainer(CRect(20, 20, 80, 80));
    auto leaf = new CView(CRect(10, 10, 30, 30));   // frame 30..50
    auto hidden = new CView(CRect(0, 0, 100, 100));
    auto under = new CView(CRect(0, 0, 100, 100));
    // Views added later lie on top, so the order of these calls decides the hits. The hidden view
    // covers the whole frame as the last one added and would win every case if visibility were
    // ignored.
    frame->addView(under);
    group->addView(leaf);
    frame->addView(group);
    frame->addView(hidden);
    hidden->setVisible(false);

    struct Case {
        CPoint where;
        bool deep;
        CView* expected;
    };
    // A shallow search stops at the group, a deep one goes on to the leaf. (70, 70) is in the
    // group but beside the leaf. (50, 50) is the leaf's right and bottom edge, which no longer
    // belongs to it, so the group is found.
    for (Case c : {Case{CPoint(35, 35), false, group}, Case{CPoint(35, 35), true, leaf},
                   Case{CPoint(70, 70), true, group}, Case{CPoint(5, 5), true, under},
                   Case{CPoint(50, 50), true, group}}) {
        SCOPED_TRACE(::testing::Message() << c.where << (c.deep ? " deep" : ""));
        EXPECT_EQ(frame->getViewAt(c.where, c.deep), c.expected);
    }
    // The search uses the mouseable area.
    leaf->setMouseableArea(CRect(0, 0, 5, 5));
    // The area is in the group's coordinates, 0..5 there being 20..25 in the frame. The leaf is no
    // longer hit inside its drawn rectangle at (35, 35), but is at (22, 22), where it draws
    // nothing.
    EXPECT_EQ(frame->getViewAt(CPoint(35, 35), true), group);
    EXPECT_EQ(frame->getViewAt(CPoint(22, 22), true), leaf);
    frame->forget();
}

TEST(ViewTree, SizeChangesAreToldToTheParentOnlyWhenTheyHappen)
{
    auto parent = new SizeWatcher(CRect(0, 0, 100, 100));
    auto child = new CView(CRect(0, 0, 10, 10));
    parent->addView(child);
    // Setting the same rectangle again sends no message. The next call only moves the view by 5
    // and keeps its width, and that counts as a change, so exactly one entry is expected.
    child->setViewSize(CRect(0, 0, 10, 10));
    child->setViewSize(CRect(5, 0, 15, 10));
    EXPECT_EQ(parent->changes, (std::vector<CBaseObject*>{child}));
    parent->forget();
}

TEST(ViewTree, TypeTestsAndCopies)
{
    CViewContainer container(CRect(1, 2, 3, 4));
    // The type test matches the class's own name and those of its bases; a name from another
    // branch and a null name both give false.
    for (const char* name : {"CViewContainer", "CView", "CBaseObject"})
        EXPECT_TRUE(container.isTypeOf(name)) << name;
    EXPECT_FALSE(container.isTypeOf("CControl"));
    EXPECT_FALSE(container.isTypeOf(nullptr));
    CControl control(CRect(1, 2, 3, 4), nullptr, 7);
    EXPECT_TRUE(control.isTypeOf("CControl"));
    control.setValue(0.25f);
    // The copy carries over tag, value and size but starts with a reference count of its own, 1,
    // which the caller must give up with forget().
    auto copy = static_cast<CControl*>(control.newCopy());
    EXPECT_EQ(copy->getTag(), 7);
    EXPECT_EQ(copy->getValue(), 0.25f);
    EXPECT_EQ(copy->getViewSize(), CRect(1, 2, 3, 4));
    EXPECT_EQ(copy->getNbReference(), 1);
    copy->forget();
}

namespace {

// Plays both the control's listener and the frame's editor and writes to one log, so the order of
// calls between the two roles can be checked.
class Listener : public CControlListener, public FrameEditorInterface {
public:
    // std::to_string prints a float with six decimals, so a value of 1 is logged as "changed
    // 1.000000".
    void valueChanged(CControl* control) override { log.push_back("changed " + std::to_string(control->getValue())); }
    void controlBeginEdit(CControl*) override { log.push_back("listener begin"); }
    void controlEndEdit(CControl*) override { log.push_back("listener end"); }
    void beginEdit(int32_t index) override { log.push_back("editor begin " + std::to_string(index)); }
    void endEdit(int32_t index) override { log.push_back("editor end " + std::to_string(index)); }
    Log log;
};

} // namespace

TEST(Control, ValueIsClampedAndChangesReachListenerAndEditor)
{
    Listener listener;
    // The same object is passed to the frame as editor and to the control as listener. It is
    // declared first so that it outlives both.
    auto frame = new CFrame(CRect(0, 0, 50, 50), &listener);
    auto control = new CControl(CRect(0, 0, 10, 10), &listener, 12);
    frame->addView(control);
    frame->open(nullptr, kOffscreen);

    struct Case {
        float in;
        float stored;
    };
    control->setMin(-1);
    control->setMax(2);
    // With the range -1 to 2, 5 is stored as 2 and -3 as -1, while 2 itself is kept, so the upper
    // limit is included. The comma expression sets the value before reading it back.
    for (Case c : {Case{0.5f, 0.5f}, Case{5, 2}, Case{-3, -1}, Case{2, 2}})
        EXPECT_EQ((control->setValue(c.in), control->getValue()), c.stored) << c.in;
    EXPECT_TRUE(listener.log.empty()) << "setting the value tells nobody";

    EXPECT_EQ(control->getDefaultValue(), 0.5f);
    EXPECT_FLOAT_EQ(control->getWheelInc(), 0.1f);
    // The listener's begin and end enclose the editor's, and the editor gets the control's tag,
    // 12, as index. setValue() adds no entry here either; the change is logged only through
    // valueChanged().
    control->beginEdit();
    control->setValue(1);
    control->valueChanged();
    control->endEdit();
    EXPECT_EQ(listener.log, (Log{"listener begin", "editor begin 12", "changed 1.000000", "editor end 12", "listener end"}));
    frame->close();
}

TEST(Control, ControlIsDirtyUntilItDrawsItsValue)
{
    CControl control(CRect(0, 0, 10, 10));
    EXPECT_FALSE(control.isDirty());
    // A new value alone makes the control dirty, without a call to setDirty(). Clearing the flag
    // then holds even though nothing was drawn.
    control.setValue(0.7f);
    EXPECT_TRUE(control.isDirty());
    control.setDirty(false);
    EXPECT_FALSE(control.isDirty());
    control.setDirty(true);
    EXPECT_TRUE(control.isDirty());
}

TEST_F(OffscreenFrameTest, IdleRedrawsOnlyDirtyViewsOverTheirBackground)
{
    Log log;
    auto group = new CViewContainer(CRect(100, 10, 190, 110));
    group->setBackgroundColor(CColor(0, 255, 0));
    auto a = new RecordingView(CRect(10, 10, 30, 30), &log, "a", CColor(255, 0, 0));
    // Child rectangles are relative to their container: with the group at (100, 10) this view
    // covers 110..160 by 20..70 in the frame. So (115, 25) is blue, and (105, 15) shows the
    // group's green.
    auto b = new RecordingView(CRect(10, 10, 60, 60), &log, "b", CColor(0, 0, 255));
    frame->addView(a);
    group->addView(b);
    frame->addView(group);
    render("tree-first");
    EXPECT_EQ(pixel(15, 15), CColor(255, 0, 0));
    EXPECT_EQ(pixel(5, 5), CColor(255, 255, 255));
    EXPECT_EQ(pixel(105, 15), CColor(0, 255, 0));
    EXPECT_EQ(pixel(115, 25), CColor(0, 0, 255));
    EXPECT_EQ(a->draws, 1);
    EXPECT_EQ(b->draws, 1);

    frame->idle();
    EXPECT_EQ(a->draws + b->draws, 2) << "nothing dirty, nothing drawn";
    // Only this view is marked, so its count goes to 2 while the other, whose area is not touched,
    // stays at 1.
    b->setDirty();
    frame->idle();
    EXPECT_EQ(a->draws, 1);
    EXPECT_EQ(b->draws, 2);

    // A hidden view's area shows the background again; a transparent container shows what is under it.
    b->setVisible(false);
    // Hiding the view alone would uncover the group's green. With the group transparent as well,
    // the frame's white is expected at the same pixel.
    group->setTransparency(true);
    render("tree-hidden");
    EXPECT_EQ(pixel(115, 25), CColor(255, 255, 255));
}

TEST_F(OffscreenFrameTest, BackgroundBitmapFillsTheFrame)
{
    // The picture has one colour throughout and another in its top left 10 by 10 pixels, so the
    // two checks show that it starts at the frame's corner and also reaches far into it.
    std::string path = writePng("background", width, height, [this](CDrawContext& c) {
        c.setFillColor(CColor(10, 20, 30));
        c.drawRect(CRect(0, 0, width, height), kDrawFilled);
        c.setFillColor(CColor(200, 100, 0));
        c.drawRect(CRect(0, 0, 10, 10), kDrawFilled);
    });
    CBitmap* bitmap = new CBitmap(path.c_str());
    frame->setBackground(bitmap);
    // The test gives up its own reference before rendering, so the frame has to keep one of its
    // own for the bitmap to be drawn.
    bitmap->forget();
    render("frame-background");
    EXPECT_EQ(pixel(5, 5), CColor(200, 100, 0));
    EXPECT_EQ(pixel(150, 100), CColor(10, 20, 30));
}

TEST_F(OffscreenFrameTest, ResizedFrameDrawsIntoABufferOfItsNewSize)
{
    auto view = new RecordingView(CRect(250, 10, 260, 20), nullptr, "v", CColor(255, 0, 0));
    frame->addView(view);
    render("before-resize");
    EXPECT_EQ(view->draws, 0) << "outside the frame";
    // At a width of 300 the view at 250..260 comes into sight and must be drawn without being
    // marked dirty. The white at (290, 140) shows that the newly gained area gets the background
    // too.
    frame->setViewSize(CRect(0, 0, 300, 150));
    render("after-resize");
    EXPECT_EQ(frame->getBackBuffer()->getWidth(), 300);
    EXPECT_EQ(pixel(255, 15), CColor(255, 0, 0));
    EXPECT_EQ(pixel(290, 140), CColor(255, 255, 255));
}

TEST(DirtyRegion, MergesWhatMeetsAndKeepsFarApartRectanglesApart)
{
    using Vantor::gui::DirtyRegion;
    using Rects = std::vector<CRect>;
    // Rectangles that merge become their bounding box. The "near" pair covers 4000 pixels and its
    // box 4200, so a waste of 200 is accepted. Fractions are widened outwards: 0.5 goes down to 0,
    // while 9.2 and 9.7 go up to 10.
    struct Case {
        const char* what;
        Rects added;
        Rects kept;
    } cases[] = {
        {"far apart", {CRect(0, 0, 10, 10), CRect(500, 300, 510, 310)},
         {CRect(0, 0, 10, 10), CRect(500, 300, 510, 310)}},
        {"side by side", {CRect(0, 0, 10, 10), CRect(10, 0, 20, 10)}, {CRect(0, 0, 20, 10)}},
        {"overlapping", {CRect(0, 0, 10, 10), CRect(5, 5, 15, 15)}, {CRect(0, 0, 15, 15)}},
        {"inside", {CRect(0, 0, 50, 50), CRect(5, 5, 15, 15)}, {CRect(0, 0, 50, 50)}},
        {"near, little waste", {CRect(0, 0, 100, 20), CRect(0, 22, 100, 42)}, {CRect(0, 0, 100, 42)}},
        {"whole pixels", {CRect(0.5, 0.5, 9.2, 9.7)}, {CRect(0, 0, 10, 10)}},
        {"empty", {CRect(5, 5, 5, 9)}, {}},
        // The third joins the first two into one, which then meets the fourth.
        {"chain", {CRect(0, 0, 10, 10), CRect(40, 0, 50, 10), CRect(5, 0, 45, 10), CRect(45, 5, 60, 12)},
         {CRect(0, 0, 60, 12)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DirtyRegion region;
        for (const CRect& r : c.added)
            region.add(r);
        // Compares whole lists, so the order of the kept rectangles counts as well as their edges.
        EXPECT_EQ(region.getRects(), c.kept);
    }

    // Many scattered rectangles: a short list that still covers every one.
    DirtyRegion region;
    Rects added;
    // The remainders spread 40 squares of 8 by 8 over an area of about 900 by 600: number 12, for
    // example, lands at (264, 36).
    for (int i = 0; i < 40; ++i)
        added.push_back(CRect((i * 97) % 900, (i * 53) % 600, (i * 97) % 900 + 8, (i * 53) % 600 + 8));
    for (const CRect& r : added)
        region.add(r);
    // take() hands over the list and leaves the region empty, ready to collect anew.
    Rects kept = region.take();
    EXPECT_TRUE(region.isEmpty());
    EXPECT_LE(kept.size(), DirtyRegion::kMaxRects);
    for (const CRect& r : added) {
        // One kept rectangle must contain the whole square; being covered by several together does
        // not count. Merging into bounding boxes ensures this, as a box never loses part of what
        // went into it.
        bool covered = false;
        for (const CRect& k : kept)
            covered = covered || (k.left <= r.left && k.top <= r.top && k.right >= r.right && k.bottom >= r.bottom);
        EXPECT_TRUE(covered) << r;
    }
}

TEST_F(OffscreenFrameTest, TwoFarApartViewsRepaintOnlyTheirOwnPixels)
{
    Log log;
    auto background = new RecordingView(CRect(0, 0, 200, 120), &log, "background", CColor(0, 255, 0));
    auto topLeft = new RecordingView(CRect(0, 0, 10, 10), &log, "topLeft", CColor(255, 0, 0));
    // The two small views lie in opposite corners, so a single box around both would cover all 200
    // by 120 pixels and repaint everything.
    auto bottomRight = new RecordingView(CRect(190, 110, 200, 120), &log, "bottomRight", CColor(0, 0, 255));
    frame->addView(background);
    frame->addView(topLeft);
    frame->addView(bottomRight);
    render("two-views-first");
    // Marks in the back buffer: what is repainted loses them, what is not keeps them.
    const CColor mark(255, 0, 255);
    // Clearing the buffer directly marks no view dirty, so the next render repaints only what the
    // two invalid() calls ask for.
    frame->getBackBuffer()->clear(mark);

    topLeft->invalid();
    bottomRight->invalid();
    render("two-views-repainted");
    EXPECT_EQ(pixel(5, 5), CColor(255, 0, 0));
    EXPECT_EQ(pixel(195, 115), CColor(0, 0, 255));
    int repainted = 0;
    // Counts the pixels that lost the mark. None of the three views uses its colour, so every
    // repainted pixel is noticed: two areas of 10 by 10 make 200.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            repainted += pixel(x, y) != mark;
    EXPECT_EQ(repainted, 2 * 10 * 10) << "nothing between the two views was painted";
    // The background is drawn again for each dirty rectangle it lies under, so one idle can call a
    // view's draw more than once.
    EXPECT_EQ(background->draws, 3) << "once at first, then under each view";
}
