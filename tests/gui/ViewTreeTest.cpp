// View containers: adding, ordering, removing with and without release,
// searching, coordinates, drawing of backgrounds and dirty views, controls.
#include "GuiFixtures.h"

#include "platform/gui/CBitmap.h"
#include "platform/gui/CControl.h"
#include "platform/gui/FrameEditorInterface.h"

using namespace VSTGUI;

namespace {

using Log = std::vector<std::string>;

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

class AttachWatcher : public CView {
public:
    AttachWatcher(Log* log) : CView(CRect(0, 0, 10, 10)), log(log) {}
    ~AttachWatcher() override { log->push_back("deleted"); }
    bool attached(CView* parent) override
    {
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
    EXPECT_TRUE(container->addView(c, b));   // before b
    EXPECT_FALSE(container->addView(a)) << "already a child";
    EXPECT_FALSE(container->addView(nullptr));
    ASSERT_EQ(container->getNbViews(), 3);
    EXPECT_EQ(container->getView(0), a);
    EXPECT_EQ(container->getView(1), c);
    EXPECT_EQ(container->getView(2), b);
    EXPECT_EQ(container->getView(3), nullptr);

    a->remember();
    EXPECT_TRUE(container->removeView(a, false));
    EXPECT_EQ(a->getNbReference(), 2) << "kept without release";
    EXPECT_FALSE(container->removeView(a));
    a->forget();
    a->forget();

    EXPECT_TRUE(container->removeView(c));   // released: deleted
    EXPECT_EQ(log, (Log{"deleted"}));
    container->forget();
}

TEST(ViewTree, OpeningAttachesAndClosingRemovesEveryView)
{
    Log log;
    auto frame = new CFrame(CRect(0, 0, 50, 50));
    auto group = new CViewContainer(CRect(0, 0, 50, 50));
    group->addView(new AttachWatcher(&log));
    frame->addView(group);
    EXPECT_TRUE(log.empty()) << "nothing is attached before the frame opens";
    ASSERT_TRUE(frame->open(nullptr, kOffscreen));
    EXPECT_FALSE(frame->open(nullptr, kOffscreen));
    EXPECT_EQ(group->getView(0)->getFrame(), frame);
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
    for (Case c : {Case{CPoint(35, 35), false, group}, Case{CPoint(35, 35), true, leaf},
                   Case{CPoint(70, 70), true, group}, Case{CPoint(5, 5), true, under},
                   Case{CPoint(50, 50), true, group}}) {
        SCOPED_TRACE(::testing::Message() << c.where << (c.deep ? " deep" : ""));
        EXPECT_EQ(frame->getViewAt(c.where, c.deep), c.expected);
    }
    // The search uses the mouseable area.
    leaf->setMouseableArea(CRect(0, 0, 5, 5));
    EXPECT_EQ(frame->getViewAt(CPoint(35, 35), true), group);
    EXPECT_EQ(frame->getViewAt(CPoint(22, 22), true), leaf);
    frame->forget();
}

TEST(ViewTree, SizeChangesAreToldToTheParentOnlyWhenTheyHappen)
{
    auto parent = new SizeWatcher(CRect(0, 0, 100, 100));
    auto child = new CView(CRect(0, 0, 10, 10));
    parent->addView(child);
    child->setViewSize(CRect(0, 0, 10, 10));
    child->setViewSize(CRect(5, 0, 15, 10));
    EXPECT_EQ(parent->changes, (std::vector<CBaseObject*>{child}));
    parent->forget();
}

TEST(ViewTree, TypeTestsAndCopies)
{
    CViewContainer container(CRect(1, 2, 3, 4));
    for (const char* name : {"CViewContainer", "CView", "CBaseObject"})
        EXPECT_TRUE(container.isTypeOf(name)) << name;
    EXPECT_FALSE(container.isTypeOf("CControl"));
    EXPECT_FALSE(container.isTypeOf(nullptr));
    CControl control(CRect(1, 2, 3, 4), nullptr, 7);
    EXPECT_TRUE(control.isTypeOf("CControl"));
    control.setValue(0.25f);
    auto copy = static_cast<CControl*>(control.newCopy());
    EXPECT_EQ(copy->getTag(), 7);
    EXPECT_EQ(copy->getValue(), 0.25f);
    EXPECT_EQ(copy->getViewSize(), CRect(1, 2, 3, 4));
    EXPECT_EQ(copy->getNbReference(), 1);
    copy->forget();
}

namespace {

class Listener : public CControlListener, public FrameEditorInterface {
public:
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
    for (Case c : {Case{0.5f, 0.5f}, Case{5, 2}, Case{-3, -1}, Case{2, 2}})
        EXPECT_EQ((control->setValue(c.in), control->getValue()), c.stored) << c.in;
    EXPECT_TRUE(listener.log.empty()) << "setting the value tells nobody";

    EXPECT_EQ(control->getDefaultValue(), 0.5f);
    EXPECT_FLOAT_EQ(control->getWheelInc(), 0.1f);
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
    b->setDirty();
    frame->idle();
    EXPECT_EQ(a->draws, 1);
    EXPECT_EQ(b->draws, 2);

    // A hidden view's area shows the background again; a transparent container shows what is under it.
    b->setVisible(false);
    group->setTransparency(true);
    render("tree-hidden");
    EXPECT_EQ(pixel(115, 25), CColor(255, 255, 255));
}

TEST_F(OffscreenFrameTest, BackgroundBitmapFillsTheFrame)
{
    std::string path = writePng("background", width, height, [this](CDrawContext& c) {
        c.setFillColor(CColor(10, 20, 30));
        c.drawRect(CRect(0, 0, width, height), kDrawFilled);
        c.setFillColor(CColor(200, 100, 0));
        c.drawRect(CRect(0, 0, 10, 10), kDrawFilled);
    });
    CBitmap* bitmap = new CBitmap(path.c_str());
    frame->setBackground(bitmap);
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
    frame->setViewSize(CRect(0, 0, 300, 150));
    render("after-resize");
    EXPECT_EQ(frame->getBackBuffer()->getWidth(), 300);
    EXPECT_EQ(pixel(255, 15), CColor(255, 0, 0));
    EXPECT_EQ(pixel(290, 140), CColor(255, 255, 255));
}
