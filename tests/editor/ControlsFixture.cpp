/*
 * Opens an instance with its editor for each test and closes it again, and turns test steps into
 * mouse calls on the frame or events on the instance. Those calls run synchronously, while work
 * left for later needs idle. The recorder's log is what the tests read back, so they clear it
 * before the step they examine.
 */
#include "ControlsFixture.h"

#include "platform/gui/GuiQueue.h"

using namespace VSTGUI;

void ControlsTest::SetUp()
{
    ASSERT_NO_FATAL_FAILURE(openInstance(home.home(), host, effect, kel, editor));
    events = std::make_unique<EventRecorder>(&kel->events, kel->context);
    ASSERT_TRUE(openEditor());
    ASSERT_EQ(editor->getShownPanel(), nullptr);
    idle();
    // Drops what opening the editor fired, so a test sees only its own events.
    events->clear();
}

void ControlsTest::TearDown()
{
    // The recorder was given the address of the instance's events, so it goes before the instance.
    events.reset();
    if (effect)
        PluginHome::close(effect);
    // Runs closures still queued, so none carry over into the next test.
    Vantor::gui::GuiQueue::instance().drain();
}

bool ControlsTest::openEditor()
{
    return openEditorOf(effect, parentWindow);
}

void ControlsTest::idle(int times)
{
    idleEditorOf(effect, times);
}

void ControlsTest::render(const std::string& name)
{
    idle(2);
    ASSERT_TRUE(frame()->saveScreenshot(shotPath(name)));
}

CPoint ControlsTest::at(CView* view, double dx, double dy)
{
    const CRect r = view->getViewSize();
    // A negative offset means the centre on that axis alone: at(view, 40) is 40 from the left at
    // half height.
    CPoint p(dx < 0 ? r.left + r.getWidth() / 2 : r.left + dx, dy < 0 ? r.top + r.getHeight() / 2 : r.top + dy);
    return view->localToFrame(p);
}

void ControlsTest::press(CPoint where, int32_t buttons)
{
    frame()->onMouseDown(where, CButtonState(buttons));
}

void ControlsTest::move(CPoint where, int32_t buttons)
{
    frame()->onMouseMoved(where, CButtonState(buttons));
}

void ControlsTest::release(CPoint where, int32_t buttons)
{
    frame()->onMouseUp(where, CButtonState(buttons));
}

void ControlsTest::select(Poco::UInt32 presetId)
{
    static const int sender = 0;
    const unsigned int id = presetId;
    kel->events.presetSelectRequested.notify(&sender, id);
    idle();
}

std::vector<std::string> ControlsTest::fired(const std::vector<std::string>& names) const
{
    std::vector<std::string> lines;
    for (const EventRecorder::Event& e : events->all())
        for (const std::string& name : names)
            if (e.name == name)
                lines.push_back(e.name + (e.payload.empty() ? "" : " " + e.payload));
    return lines;
}

void ControlsTest::expectAutomated(int index, float value)
{
    EXPECT_FLOAT_EQ(kel->getParameter(index), value);
    const auto automated = host.requests(audioMasterAutomate);
    ASSERT_FALSE(automated.empty());
    EXPECT_EQ(automated.back().index, index);
    EXPECT_FLOAT_EQ(automated.back().opt, value);
}
