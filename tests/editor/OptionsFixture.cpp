/*
 * Wraps the home editor fixture with a replaced folder chooser and helpers that open the options
 * window, wait on the GUI and read or seed the home. The chooser goes in before the base SetUp and
 * the earlier one returns after the base TearDown, so the editor lives entirely under the scripted
 * one. Settings are read from disk and synths written by SQL, past the editor's own objects.
 */
#include "OptionsFixture.h"

#include <Poco/Util/PropertyFileConfiguration.h>

#include <chrono>
#include <thread>

using namespace VSTGUI;

void OptionsTest::SetUp()
{
    choosers = std::make_shared<Vantor::os::ScriptedChooserService>();
    previousChoosers = Vantor::os::installChooserService(choosers);
    HomeEditorTest::SetUp();
    settingsWrites = std::make_unique<FileWrites>(home->db().folder(), "kel.properties");
    if (!openAtSetUp)
        return;
    ASSERT_TRUE(openEditor());
    ASSERT_EQ(editor->getShownPanel(), nullptr);
}

void OptionsTest::TearDown()
{
    HomeEditorTest::TearDown();
    Vantor::os::installChooserService(previousChoosers);
}

PresetBrowserConfigWindow* OptionsTest::showOptions()
{
    const Poco::UInt64 zero = 0;
    kel->events.configWindowRequested.notify(this, zero);
    return shownWindow();
}

PresetBrowserConfigWindow* OptionsTest::shownWindow() const
{
    CFrame* shown = editor->getFrame();
    // The cast also gives null when a different modal view is up.
    return shown ? dynamic_cast<PresetBrowserConfigWindow*>(shown->getModalView()) : nullptr;
}

bool OptionsTest::idleUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The condition is tested before the first idle, so one that already holds returns at once.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string OptionsTest::storedSetting(const std::string& key) const
{
    // Parsed afresh on each call, so it shows what has reached the disk and not what the running
    // configuration holds.
    Poco::AutoPtr<Poco::Util::PropertyFileConfiguration> stored(
        new Poco::Util::PropertyFileConfiguration(home->db().folder() + "kel.properties"));
    return stored->getString(key, "");
}

void OptionsTest::addSynth(Poco::UInt32 id, const std::string& name, bool enabled)
{
    // Quotes inside the name are doubled for SQL: it's becomes 'it''s'.
    std::string quoted = "'";
    for (char c : name)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    quoted += "'";
    const std::string text = std::to_string(id);
    home->db().exec("insert into ATTRIBUTES (ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME, ATTRIBUTE_LEVEL, SYSTEM, "
                    "ENABLED) values (" + text + ", 2, " + quoted + ", 0, 0, 4294967295)");
    // The FXID is X and the first three digits of the id, so 30100 gives X301; ids that share
    // those digits share it too.
    home->db().exec("insert into SYNTHS (ATTRIBUTE_ID, FXID, ENABLED, MIN_VERSION, SUPPORTED_OS) values (" + text +
                    ", 'X" + text.substr(0, 3) + "', " + (enabled ? "1" : "0") + ", 0, 2)");
}

void OptionsTest::scriptFolders(std::vector<std::string> answers)
{
    // A new service starts with no recorded prompts; previousChoosers is left alone, so TearDown
    // still restores the original.
    choosers = std::make_shared<Vantor::os::ScriptedChooserService>(std::move(answers));
    Vantor::os::installChooserService(choosers);
}
