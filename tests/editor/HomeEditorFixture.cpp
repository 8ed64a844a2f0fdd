#include "HomeEditorFixture.h"

#include "platform/gui/GuiQueue.h"

using namespace VSTGUI;

void HomeEditorTest::SetUp()
{
    clock = std::make_shared<Vantor::gui::FakeGuiClock>();
    previousClock = Vantor::gui::GuiClock::install(clock);
    dialogs = std::make_shared<Vantor::os::RecordingDialogService>();
    previousDialogs = Vantor::os::installDialogService(dialogs);
    effect = home.home().createInstance(host);
    ASSERT_NE(effect, nullptr);
    kel = PluginHome::instance(effect);
    editor = dynamic_cast<PresetBrowserVstiEditor*>(kel->getEditor());
    ASSERT_NE(editor, nullptr);
    editor->platformType = kOffscreen;
    ASSERT_EQ(effect->dispatcher(effect, effEditOpen, 0, 0, &parentWindow, 0), 1);
    ASSERT_EQ(editor->getShownPanel(), nullptr);
    idle(2);
}

void HomeEditorTest::TearDown()
{
    if (effect) {
        effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0);
        PluginHome::close(effect);
    }
    Vantor::gui::GuiQueue::instance().drain();
    Vantor::os::installDialogService(previousDialogs);
    Vantor::gui::GuiClock::install(previousClock);
}

void HomeEditorTest::idle(int times)
{
    for (int i = 0; i < times; ++i)
        effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0);
}

void HomeEditorTest::render(const std::string& name)
{
    idle(2);
    ASSERT_TRUE(frame()->saveScreenshot(shotPath(name)));
}

CPoint HomeEditorTest::centre(const CView* view)
{
    const CRect size = view->getViewSize();
    CPoint at((size.left + size.right) / 2, (size.top + size.bottom) / 2);
    return view->localToFrame(at);
}

void HomeEditorTest::moveTo(const CPoint& at)
{
    CPoint where(at);
    frame()->onMouseMoved(where, 0);
}

void HomeEditorTest::click(const CPoint& at)
{
    CPoint where(at);
    frame()->onMouseDown(where, CButtonState(kLButton));
    where = at;
    frame()->onMouseUp(where, CButtonState(kLButton));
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
