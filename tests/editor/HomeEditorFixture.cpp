/*
 * Drives an editor as its host and user would, for tests built on the fixture. SetUp makes the
 * home, then the instance over it; the input helpers hand mouse and key events straight to the
 * editor's frame. Positions go in as frame coordinates, so those taken from a view are converted
 * through its parent first.
 */
#include "HomeEditorFixture.h"

#include "platform/gui/GuiQueue.h"
#include "support/ShotPath.h"

using namespace VSTGUI;

void HomeEditorTest::SetUp()
{
    home = std::make_unique<EditorHome>(settings);
    prepareHome();
    ASSERT_NO_FATAL_FAILURE(openInstance(home->home(), host, effect, kel, editor));
}

void HomeEditorTest::TearDown()
{
    // A failed SetUp can leave effect null, and gtest still runs TearDown.
    if (effect)
        PluginHome::close(effect);
    // The queue is shared by the whole process, so what closing left in it must not reach the next
    // test.
    Vantor::gui::GuiQueue::instance().drain();
}

bool HomeEditorTest::openEditor()
{
    return openEditorOf(effect, parentWindow);
}

void HomeEditorTest::idle(int times)
{
    idleEditorOf(effect, times);
}

void HomeEditorTest::render(const std::string& name)
{
    idle(2);
    ASSERT_TRUE(frame()->saveScreenshot(shotPath(name)));
}

void HomeEditorTest::selectPreset(Poco::UInt32 id)
{
    const unsigned int preset = id;
    kel->events.presetSelectRequested.notify(this, preset);
    Vantor::gui::GuiQueue::instance().drain();
}

void HomeEditorTest::click(double x, double y, int32_t buttons)
{
    // The frame takes the point by reference and may change it, so the release gets a fresh one.
    CPoint where(x, y);
    frame()->onMouseDown(where, CButtonState(buttons));
    where = CPoint(x, y);
    frame()->onMouseUp(where, CButtonState(buttons));
}

void HomeEditorTest::clickOn(CView* view, int32_t buttons)
{
    CPoint middle((view->getViewSize().left + view->getViewSize().right) / 2,
                  (view->getViewSize().top + view->getViewSize().bottom) / 2);
    view->getParentView()->localToFrame(middle);
    click(middle.x, middle.y, buttons);
}

CPoint HomeEditorTest::centre(const CView* view)
{
    const CRect size = view->getViewSize();
    CPoint middle((size.left + size.right) / 2, (size.top + size.bottom) / 2);
    // A view without a parent keeps its own coordinates.
    if (const CView* parent = view->getParentView())
        parent->localToFrame(middle);
    return middle;
}

void HomeEditorTest::moveTo(const CPoint& at)
{
    CPoint where(at);
    frame()->onMouseMoved(where, 0);
}

void HomeEditorTest::type(const std::string& text)
{
    for (char c : text) {
        VstKeyCode key;
        key.character = c;
        frame()->onKeyDown(key);
    }
}

void HomeEditorTest::press(unsigned char virtualKey)
{
    VstKeyCode key;
    key.virt = virtualKey;
    frame()->onKeyDown(key);
}
