#include "OptionsFixture.h"

#include "platform/gui/GuiQueue.h"
#include "support/ShotPath.h"

#include <Poco/Util/PropertyFileConfiguration.h>

#include <thread>

using namespace VSTGUI;

void OptionsTest::SetUp()
{
    clock = std::make_shared<Vantor::gui::FakeGuiClock>();
    previousClock = Vantor::gui::GuiClock::install(clock);
    dialogs = std::make_shared<Vantor::os::RecordingDialogService>();
    previousDialogs = Vantor::os::installDialogService(dialogs);
    choosers = std::make_shared<Vantor::os::ScriptedChooserService>();
    previousChoosers = Vantor::os::installChooserService(choosers);
    home = std::make_unique<EditorHome>();
    prepareHome();
    effect = home->home().createInstance(host);
    ASSERT_NE(effect, nullptr);
    kel = PluginHome::instance(effect);
    editor = dynamic_cast<PresetBrowserVstiEditor*>(kel->getEditor());
    ASSERT_NE(editor, nullptr);
    editor->platformType = kOffscreen;
    settingsWrites = std::make_unique<FileWrites>(home->db().folder(), "kel.properties");
    if (!openAtSetUp)
        return;
    ASSERT_EQ(effect->dispatcher(effect, effEditOpen, 0, 0, &parentWindow, 0), 1);
    ASSERT_EQ(editor->getShownPanel(), nullptr);
}

void OptionsTest::TearDown()
{
    if (effect)
        PluginHome::close(effect);
    Vantor::gui::GuiQueue::instance().drain();
    Vantor::os::installChooserService(previousChoosers);
    Vantor::os::installDialogService(previousDialogs);
    Vantor::gui::GuiClock::install(previousClock);
}

PresetBrowserConfigWindow* OptionsTest::showOptions()
{
    const Poco::UInt64 zero = 0;
    kel->events.configWindowRequested.notify(this, zero);
    return shownWindow();
}

PresetBrowserConfigWindow* OptionsTest::shownWindow() const
{
    CFrame* frame = editor->getFrame();
    return frame ? dynamic_cast<PresetBrowserConfigWindow*>(frame->getModalView()) : nullptr;
}

CPoint OptionsTest::windowCorner() const
{
    const CRect rect = shownWindow()->getViewSize();
    return CPoint(rect.left, rect.top);
}

void OptionsTest::press(CView& view, int32_t buttons)
{
    CPoint centre(view.getWidth() / 2, view.getHeight() / 2);
    centre.offset(view.getViewSize().left, view.getViewSize().top);
    if (view.getParentView())
        view.getParentView()->localToFrame(centre);
    CPoint where = centre;
    editor->getFrame()->onMouseDown(where, CButtonState(buttons));
    where = centre;
    editor->getFrame()->onMouseUp(where, CButtonState(buttons));
}

void OptionsTest::idle(int times)
{
    for (int i = 0; i < times; ++i)
        effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0);
}

bool OptionsTest::idleUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void OptionsTest::render(const std::string& name)
{
    idle(2);
    ASSERT_TRUE(editor->getFrame()->saveScreenshot(shotPath(name)));
}

std::string OptionsTest::storedSetting(const std::string& key) const
{
    Poco::AutoPtr<Poco::Util::PropertyFileConfiguration> stored(
        new Poco::Util::PropertyFileConfiguration(home->db().folder() + "kel.properties"));
    return stored->getString(key, "");
}

void OptionsTest::addSynth(Poco::UInt32 id, const std::string& name, bool enabled)
{
    std::string quoted = "'";
    for (char c : name)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    quoted += "'";
    const std::string text = std::to_string(id);
    home->db().exec("insert into ATTRIBUTES (ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME, ATTRIBUTE_LEVEL, SYSTEM, "
                    "ENABLED) values (" + text + ", 2, " + quoted + ", 0, 0, 4294967295)");
    home->db().exec("insert into SYNTHS (ATTRIBUTE_ID, FXID, ENABLED, MIN_VERSION, SUPPORTED_OS) values (" + text +
                    ", 'X" + text.substr(0, 3) + "', " + (enabled ? "1" : "0") + ", 0, 2)");
}

void OptionsTest::scriptFolders(std::vector<std::string> answers)
{
    choosers = std::make_shared<Vantor::os::ScriptedChooserService>(std::move(answers));
    Vantor::os::installChooserService(choosers);
}
