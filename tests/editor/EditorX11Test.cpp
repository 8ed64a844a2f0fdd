// Kel's editor in a host-like window on an X server of the test's own: it
// shows what it draws off-screen, takes a click the server delivers,
// survives a host that destroys its window before closing the editor, and
// shows the box of a failed opening over the host's window without holding
// the host.
#include "EditorFixture.h"
#include "toolkit/GuiProperties.h"

#include "X11Fixtures.h"
#include "editor/MsgPanel.h"
#include "platform/gui/COffscreenContext.h"
#include "platform/os/window/WindowDialogService.h"
#include "support/DialogAnswerer.h"

#include "host/XTestDriver.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

using namespace VSTGUI;

namespace {

// The editor opened in a parent window standing for the host's, on an Xvfb
// large enough for the whole frame.
class EditorX11Test : public EditorTest, protected HostDisplay {
protected:
    void SetUp() override
    {
        ASSERT_NE(display, nullptr);
        EditorTest::SetUp();
    }
    // What the editor's window shows at (x, y), as the server has it.
    static CColor shown(XImage* image, int x, int y)
    {
        const unsigned long value = XGetPixel(image, x, y);
        return CColor(static_cast<uint8_t>((value >> 16) & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF),
                      static_cast<uint8_t>(value & 0xFF), 255);
    }
};

} // namespace

TEST_F(EditorX11Test, TheHostsWindowShowsTheOffscreenPixelsAndTakesAClick)
{
    // The same editor drawn off-screen first.
    ASSERT_TRUE(openEditor());
    render("editor-x11-reference");
    const COffscreenContext& drawn = *frame()->getBackBuffer();
    const int width = drawn.getWidth();
    const int height = drawn.getHeight();
    std::vector<CColor> reference;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            reference.push_back(drawn.getPixel(x, y));
    closeEditor();

    editor->platformType = kX11EmbedWindowID;
    ASSERT_EQ(dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(parent))), 1);
    const Window window = frame()->getSystemWindow();
    ASSERT_NE(window, 0u);
    idle(2);
    XSync(display, False);
    idle();
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    // The options button glows while no synth is enabled: its pixels follow the glow's clock.
    const CRect glowing = Vantor::GuiProperties::getRect("ConfigButton", CRect(0, 0, 1, 1));
    int differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (glowing.pointInside(CPoint(x, y)))
                continue;
            const CColor expected = reference[static_cast<size_t>(y * width + x)];
            const CColor seen = shown(image, x, y);
            if (seen.red != expected.red || seen.green != expected.green || seen.blue != expected.blue)
                ++differing;
        }
    XDestroyImage(image);
    EXPECT_EQ(differing, 0);

    // The welcome message goes at a click the server delivers.
    ASSERT_EQ(editor->getShownPanel(), editor->getMessagePanel());
    const CRect panel = editor->getMessagePanel()->getViewSize();
    movePointer(display, window, static_cast<int>(panel.left) + 8, static_cast<int>(panel.bottom) - 8);
    pressButton(display, 1, true);
    pressButton(display, 1, false);
    idle();
    EXPECT_EQ(editor->getShownPanel(), nullptr);
    closeEditor();
}

TEST_F(EditorX11Test, AHostThatDestroysItsWindowFirstLeavesTheProcessRunning)
{
    editor->platformType = kX11EmbedWindowID;
    ASSERT_EQ(dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(parent))), 1);
    idle(2);
    destroyParent();
    // The frame draws and is closed after its window went with the parent.
    frame()->invalid();
    idle(2);
    closeEditor();
    EXPECT_EQ(frame(), nullptr);
    // A new parent takes the editor again.
    newParent();
    ASSERT_EQ(dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(parent))), 1);
    idle(2);
    closeEditor();
}

// A skin whose frame bitmap cannot be read: each opening fails with a box
// that says why, shown by the window thread over the host's window while
// effEditOpen has returned (a host's GUI thread is never held until OK).
TEST_F(EditorX11Test, ABrokenSkinsBoxShowsOverTheHostWindowWhileTheOpeningReturns)
{
    auto previous = Vantor::os::installDialogService(std::make_shared<Vantor::os::WindowDialogService>());
    Vantor::GuiProperties* skin = Vantor::GuiProperties::instance();
    const std::string kept = skin->getString("Frame.background");
    skin->setString("Frame.background", "no-such-file.png");
    editor->platformType = kX11EmbedWindowID;
    XClient user(server.display());
    XTestDriver keys(server.display());
    ASSERT_TRUE(keys.ready()) << keys.error();
    XWindowAttributes host;
    ASSERT_TRUE(XGetWindowAttributes(display, parent, &host));
    int hostX = 0, hostY = 0;
    Window child;
    XTranslateCoordinates(display, parent, DefaultRootWindow(display), 0, 0, &hostX, &hostY, &child);
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        EXPECT_EQ(dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(parent))), 0);
        const Window box = user.waitForWindow("Error opening editor");
        ASSERT_NE(box, 0u) << "the box shows after effEditOpen returned";
        Window owner = 0;
        XGetTransientForHint(user.get(), box, &owner);
        EXPECT_EQ(owner, parent);
        XWindowAttributes shown;
        ASSERT_TRUE(XGetWindowAttributes(user.get(), box, &shown));
        int boxX = 0, boxY = 0;
        XTranslateCoordinates(user.get(), box, DefaultRootWindow(user.get()), 0, 0, &boxX, &boxY, &child);
        EXPECT_NEAR(boxX + shown.width / 2, hostX + host.width / 2, 1);
        EXPECT_NEAR(boxY + shown.height / 2, hostY + host.height / 2, 1);
        // Nothing of the editor is left; the box has the keyboard, and Return takes it down.
        EXPECT_EQ(frame(), nullptr);
        ASSERT_TRUE(waitForKeyboard(user.get(), box, "Error opening editor"));
        ASSERT_TRUE(keys.pressKey(XK_Return, 0));
        while (findViewableWindow(user.get(), "Error opening editor") == box)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    skin->setString("Frame.background", kept);
    Vantor::os::installDialogService(previous);
}
