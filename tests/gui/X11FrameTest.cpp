// A frame opened as a child of an X11 window, on an Xvfb of the test's own,
// shows the same pixels as the same views drawn off-screen, and turns X11
// input into the frame's events; its connection is its thread's alone.
#include "GuiFixtures.h"

#include "X11Fixtures.h"
#include "platform/gui/CFontDesc.h"
#include "platform/gui/CGraphicsPath.h"
#include "platform/gui/GuiErrors.h"
#include "platform/gui/X11ErrorTrap.h"
#include "platform/os/window/PlatformWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>
#include <thread>

using namespace VSTGUI;

namespace {

// A view that draws a little of everything: fill, frame, rounded path, text.
class Sampler : public CView {
public:
    Sampler() : CView(CRect(10, 10, 150, 90)), font(new CFontDesc("DejaVu Sans", 14, kBoldFace)) {}
    ~Sampler() override { font->forget(); }
    void draw(CDrawContext* context) override
    {
        context->setFillColor(CColor(30, 60, 90));
        context->setFrameColor(CColor(250, 200, 0));
        context->setLineWidth(3);
        context->drawRect(getViewSize(), kDrawFilledAndStroked);
        context->setDrawMode(kAntiAliasing);
        CGraphicsPath* path = context->createGraphicsPath();
        path->addRoundRect(CRect(20, 20, 80, 50), 8);
        context->setFillColor(CColor(200, 30, 30));
        context->drawGraphicsPath(path);
        path->forget();
        context->setDrawMode(kAliasing);
        context->setFont(font);
        context->setFontColor(kWhiteCColor);
        context->drawString("Kel 1.7", CRect(10, 55, 150, 85), kCenterText, true);
        setDirty(false);
    }
    CFontDesc* font;
};

class Clicks : public CView {
public:
    Clicks() : CView(CRect(150, 0, 200, 50)) {}
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override
    {
        presses.push_back(std::make_pair(where, buttons.getButtonState()));
        if (closeOnPress)
            getFrame()->close();   // destroys this view and, after idle, the frame
        return kMouseEventHandled;
    }
    std::vector<std::pair<CPoint, int32_t>> presses;
    bool closeOnPress = false;
};

CFrame* buildFrame()
{
    auto frame = new CFrame(CRect(0, 0, 200, 100));
    frame->setBackgroundColor(CColor(240, 240, 240));
    frame->addView(new Sampler);
    return frame;
}

} // namespace

TEST_F(X11Frame, ChildWindowShowsTheSamePixelsAsOffscreen)
{
    CFrame* offscreen = buildFrame();
    ASSERT_TRUE(offscreen->open(nullptr, kOffscreen));
    offscreen->idle();
    offscreen->saveScreenshot(shotPath("x11-offscreen"));

    CFrame* embedded = buildFrame();
    ASSERT_TRUE(embedded->open(reinterpret_cast<void*>(host)));
    Window child = embedded->getSystemWindow();
    ASSERT_NE(child, 0u);
    embedded->idle();

    Window root, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, child, &root, &parent, &children, &count);
    XFree(children);
    EXPECT_EQ(parent, host);

    XImage* image = XGetImage(display, child, 0, 0, 200, 100, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    COffscreenContext shown(200, 100);
    int differing = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            CColor onScreen((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
            shown.setFillColor(onScreen);
            shown.drawRect(CRect(x, y, x + 1, y + 1), kDrawFilled);
            if (onScreen != offscreen->getBackBuffer()->getPixel(x, y))
                ++differing;
        }
    XDestroyImage(image);
    shown.savePNG(shotPath("x11-window"));
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(shown.getPixel(15, 30), CColor(30, 60, 90)) << "the picture is really there";

    embedded->close();
    offscreen->close();
}

TEST_F(X11Frame, WindowInputBecomesFrameEvents)
{
    auto frame = new CFrame(CRect(0, 0, 200, 100));
    auto clicks = new Clicks;
    frame->addView(clicks);
    ASSERT_TRUE(frame->open(reinterpret_cast<void*>(host)));
    Window child = frame->getSystemWindow();

    press(child, 160, 10, Button1, ShiftMask, 1000);
    press(child, 161, 11, Button1, 0, 1200);     // a double click: same button, 200 ms later
    press(child, 170, 20, Button3, ControlMask, 5000);
    XSync(display, False);
    frame->idle();

    ASSERT_EQ(clicks->presses.size(), 3u);
    EXPECT_EQ(clicks->presses[0].first, CPoint(160, 10));
    EXPECT_EQ(clicks->presses[0].second, kLButton | kShift);
    EXPECT_EQ(clicks->presses[1].second, kLButton | kDoubleClick);
    EXPECT_EQ(clicks->presses[2].second, kRButton | kControl);

    frame->close();
}

TEST_F(X11Frame, FrameClosedByOneOfItsOwnClicksStopsHandlingEvents)
{
    auto frame = new CFrame(CRect(0, 0, 200, 100));
    auto clicks = new Clicks;
    clicks->closeOnPress = true;
    frame->addView(clicks);
    ASSERT_TRUE(frame->open(reinterpret_cast<void*>(host)));
    Window child = frame->getSystemWindow();
    press(child, 160, 10, Button1, 0, 1000);
    press(child, 160, 10, Button1, 0, 3000);
    XSync(display, False);
    frame->remember();   // to look at it afterwards
    frame->idle();       // the first press closes the frame; the second is never read
    EXPECT_FALSE(frame->isOpen());
    EXPECT_EQ(frame->getNbReference(), 1);
    frame->forget();

    Window root, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, host, &root, &parent, &children, &count);
    if (children)
        XFree(children);
    EXPECT_EQ(count, 0u) << "the frame's window is gone";
}

TEST_F(X11Frame, OpeningFailsCleanlyWithoutAWindow)
{
    auto frame = new CFrame(CRect(0, 0, 50, 50));
    EXPECT_FALSE(frame->open(reinterpret_cast<void*>(static_cast<uintptr_t>(0x7ffffff))));
    EXPECT_FALSE(frame->isOpen());
    frame->forget();
}

// Xlib's requests and replies on one connection from two threads
// interleave: a call of another thread is not made on the window's
// connection, and is reported; the window goes on on its own thread.
TEST_F(X11Frame, CallsFromAnotherThreadLeaveTheConnectionAlone)
{
    Vantor::gui::resetReportedErrors();
    auto frame = new CFrame(CRect(0, 0, 50, 50));
    ASSERT_TRUE(frame->open(reinterpret_cast<void*>(host)));
    std::vector<std::string> lines;
    {
        KelLogLines logged;
        std::thread([&] { frame->setCursor(kCursorHand); }).join();
        frame->setCursor(kCursorWait);
        frame->invalid();
        frame->idle();
        lines = logged.lines();
    }
    EXPECT_EQ(lines, std::vector<std::string>{
                         "*** X11: setCursor of a window called on another thread than the window's: not done"});
    frame->close();
}

namespace {

// A process handler put in after Kel's windows opened, as gtk_init does in a
// hosted editor; GDK's ends the process on any error it is given.
int errorsReached = 0;

int countError(Display*, XErrorEvent*)
{
    ++errorsReached;
    return 0;
}

} // namespace

// The host destroys the window it lent a frame, and a toolkit has replaced
// the process's X error handler since the frame opened: the frame's
// requests on its lost window (drawn, its cursor, its surface's last image
// at its close) fail, and so do those of a window thread's connection on a
// top-level window of Kel's that is gone. None of these errors reaches that
// handler. The errors of the host's own connection still do, except inside
// a trap on it, which records them.
TEST_F(X11Frame, ErrorsOfKelsRequestsNeverReachAHandlerPutInLater)
{
    const Window parent = XCreateSimpleWindow(display, host, 0, 0, 200, 100, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    CFrame* frame = buildFrame();
    ASSERT_TRUE(frame->open(reinterpret_cast<void*>(parent)));
    frame->idle();
    Vantor::os::PlatformWindow* window = Vantor::os::createPlatformWindow({50, 50, 150, 150}, "Kel's own", nullptr);
    ASSERT_NE(window, nullptr);
    window->show(Vantor::os::WindowFocus::take);

    errorsReached = 0;
    const XErrorHandler before = XSetErrorHandler(countError);
    XDestroyWindow(display, parent);
    XDestroyWindow(display, static_cast<Window>(reinterpret_cast<std::uintptr_t>(window->getPlatformHandle())));
    XSync(display, False);
    frame->invalid();
    frame->idle();
    frame->setCursor(kCursorHand);
    frame->close();   // reads what its connection was told
    window->setSize({60, 60, 160, 160});
    window->destroy();
    window->forget();
    EXPECT_EQ(errorsReached, 0) << "errors of Kel's connections";

    const Window none = XCreateSimpleWindow(display, host, 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(display, none);
    {
        Vantor::gui::X11ErrorTrap trap(display);
        XMapWindow(display, none);
        EXPECT_TRUE(trap.failed());
    }
    EXPECT_EQ(errorsReached, 0) << "an error inside a trap";
    XMapWindow(display, none);
    XSync(display, False);
    EXPECT_EQ(errorsReached, 1) << "the host's own error after the trap";
    XSetErrorHandler(before);
}
