// Kel.so's toolbar driven through the X server in kel-play --gui, over
// EditorHome with a bank kel-bank wrote: what the next and previous buttons
// and a drag on the output level do to the sound Kel renders, and an import
// click followed at once by a slider's menu. The notes are actions after the
// ones they depend on, judged from the frames kel-play printed for them.
#include "KelPlayActions.h"
#include "X11Fixtures.h"

#include "core/KelDBContext.h"
#include "plugin/PresetBrowserVsti.h"
#include "support/DialogAnswerer.h"
#include "support/EditorHome.h"
#include "support/PluginHome.h"
#include "support/ProgramRun.h"
#include "support/WavImage.h"

#include "host/XTestDriver.h"

#include <X11/keysym.h>

#include <Poco/Util/PropertyFileConfiguration.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

namespace {

constexpr double rate = 44100;

std::size_t frame(double seconds)
{
    return static_cast<std::size_t>(std::lround(seconds * rate));
}

// The largest difference between channel 0 of image from frame a and from
// frame b, over count frames.
float largestDifference(const WavImage& image, std::size_t a, std::size_t b, std::size_t count)
{
    float largest = 0;
    const std::vector<float>& samples = image.samples[0];
    for (std::size_t i = 0; i < count && a + i < samples.size() && b + i < samples.size(); ++i)
        largest = std::max(largest, std::fabs(samples[a + i] - samples[b + i]));
    return largest;
}

// Kel.so over EditorHome with a bank of the test instrument's first preset
// in slot 0, the current program (kel-bank), under an X server of its own.
class KelPlayKelToolbar : public testing::Test {
protected:
    void SetUp() override
    {
        const ProgramRun banked =
            ProgramRun::start(PluginHome::bankProgramPath(), {"-o", bank, "-n", "1", "Test Synth"});
        ASSERT_EQ(banked.code, 0) << banked.errors;
        slots = banked.outputLines();
        ASSERT_EQ(slots.size(), 1u);
    }
    // kel-play --gui with the actions, which end the run; the WAV it wrote.
    // Program 0 is chosen at the start.
    WavImage play(const std::string& actions)
    {
        run = ProgramRun::start(PluginHome::playProgramPath(),
                                {PluginHome::kelLibraryPath(), "--gui", "-c", bank, "-s", "120", "-o", wav, "--skin",
                                 home.skinFolder(), "-e", "0 program 0", "--actions", actions},
                                home.home().root(), {{"DISPLAY", server.display()}});
        EXPECT_EQ(run.code, 0) << run.errors << run.output;
        EXPECT_NE(run.output.find("the actions ended the run"), std::string::npos) << run.output;
        return WavImage::read(wav);
    }
    // The actions of a note of 0.7 s of audio, then 0.3 s of its release.
    static std::string note() { return "+0 on 69 127\n+0 wait audio 0.7\n+0 off 69\n+0 wait audio 0.3\n"; }
    // The frame of the n-th note's start.
    std::size_t noteAt(std::size_t n) const
    {
        const long at = ActionFrames(run).at("+0 on 69 127", n);
        EXPECT_GE(at, 0) << run.output;
        return at < 0 ? 0 : static_cast<std::size_t>(at);
    }

    XvfbServer server{1280, 800};
    EditorHome home;
    const std::string bank = home.home().root() + "/bank.chunk";
    const std::string wav = home.home().root() + "/kel.wav";
    std::vector<std::string> slots;   // kel-bank's line of slot 0
    ProgramRun run;
};

} // namespace

// The test instrument's note before and after a drag from the middle of the
// level control to a quarter of its height: level 0.25, a gain of 2^-2.
TEST_F(KelPlayKelToolbar, ADragOnTheLevelLowersThePeakByItsGain)
{
    Poco::AutoPtr<Poco::Util::PropertyFileConfiguration> skin(
        new Poco::Util::PropertyFileConfiguration(home.skinFolder() + "skin.properties"));
    const auto pair = [&](const std::string& key, int& a, int& b) {
        const std::string value = skin->getString(key);
        a = std::stoi(value.substr(0, value.find('x')));
        b = std::stoi(value.substr(value.find('x') + 1));
    };
    int left = 0, top = 0, width = 0, height = 0;
    pair("GlobalLevel.position", left, top);
    pair("GlobalLevel.size", width, height);
    ASSERT_EQ(height % 4, 0);
    const int x = left + width / 2;
    const std::string drag = "+0 drag " + std::to_string(x) + " " + std::to_string(top + height / 2) + " " +
                             std::to_string(x) + " " + std::to_string(top + height * 3 / 4);

    // The drag is read in the editor's next idles; the note after it waits
    // half a second of audio more, for any smoothing of the level.
    const WavImage image = play("0 wait idles 2\n" + note() + drag + "\n+0 wait idles 2\n+0 wait audio 0.5\n" + note() +
                                "+0 end");
    ASSERT_TRUE(image.valid) << image.problem;
    const float before = image.peak(noteAt(0), noteAt(0) + frame(0.7));
    const float after = image.peak(noteAt(1), noteAt(1) + frame(0.7));
    ASSERT_GT(before, 0.01f);
    EXPECT_NEAR(after / before, 0.25f, 0.01f) << before << " then " << after;
}

// The bank's preset is made the last result of the first page (by the page
// size); next makes the first result of the second page current, previous
// the first preset again, and each note after a click sounds on the preset
// the click made current.
TEST_F(KelPlayKelToolbar, NextAndPreviousStepAcrossAPageAndTheSoundFollows)
{
    const std::string& slot = slots[0];
    const Poco::UInt32 first = static_cast<Poco::UInt32>(std::stoul(slot.substr(slot.find('\t') + 1)));

    // The default search's whole order, from an instance over the same home.
    std::vector<Poco::UInt32> order;
    {
        RecordingHost host;
        AEffect* effect = home.home().createInstance(host);
        ASSERT_NE(effect, nullptr);
        KelDBContext& context = *PluginHome::instance(effect)->context;
        {
            Poco::Mutex::ScopedLock guard(context.lock);
            context.query->pageSize = 0;
        }
        context.refresh(true);
        {
            Poco::Mutex::ScopedLock guard(context.lock);
            for (const auto& row : context.searchResults.results)
                order.push_back(row.itemId);
        }
        PluginHome::close(effect);
    }
    const auto at = std::find(order.begin(), order.end(), first);
    ASSERT_NE(at, order.end()) << first;
    ASSERT_NE(at + 1, order.end());
    const std::size_t pageSize = static_cast<std::size_t>(at - order.begin()) + 1;
    home.db().temp().addSetting("presetDatabase.itemsPerPage", std::to_string(pageSize));

    // Each note after a click waits for the switch, seen in the plug-in's
    // program name.
    const auto nameOf = [&](Poco::UInt32 id) {
        return home.db().scalar("select ITEM_NAME from ITEMS where ITEM_ID=" + std::to_string(id));
    };
    const WavImage image = play("0 wait name " + nameOf(first) + "\n" + note() +
                                "+0 click NextPresetButton\n+0 wait name " + nameOf(*(at + 1)) + "\n" + note() +
                                "+0 click PreviousPresetButton\n+0 wait name " + nameOf(first) + "\n" + note() +
                                "+0 end");
    ASSERT_TRUE(image.valid) << image.problem;
    ASSERT_NE(nameOf(first), nameOf(*(at + 1)));
    // A note until its release, which comes 0.7 s of audio or a block more after it.
    const std::size_t note = frame(0.65);
    ASSERT_GT(image.peak(noteAt(0), noteAt(0) + frame(0.7)), 0.01f);
    ASSERT_GT(image.peak(noteAt(1), noteAt(1) + frame(0.7)), 0.01f);
    EXPECT_GT(largestDifference(image, noteAt(0), noteAt(1), note), 0.01f)
        << "the preset after the page's last, " << *(at + 1) << ", sounds as " << first;
    EXPECT_LT(largestDifference(image, noteAt(0), noteAt(2), note), 1e-4f) << "previous did not come back";
}

// The import fires 300 ms after its click; a right click on a slider within
// those 300 ms opens the slider's menu, which holds the pointer and the
// keyboard. The import waits until the menu is gone, then asks its question
// (a first import stored the preset a moment before) in a box the user
// answers, and the run ends on time. An import that asked while the menu held the
// grab locked the whole desktop: the box waited for the menu, the menu for
// the box.
TEST_F(KelPlayKelToolbar, AnImportDueWhileASlidersMenuIsUpAsksOnceTheMenuIsGone)
{
    const std::string& slot = slots[0];
    const std::string presetName = slot.substr(slot.rfind('\t') + 1);
    const std::string question =
        "This preset " + presetName + " already exists for synth Test Synth. Import it anyway ?";
    ProgramRun run;
    std::thread player([&] {
        run = ProgramRun::start(PluginHome::playProgramPath(),
                                {PluginHome::kelLibraryPath(), "--gui", "-c", bank, "-s", "8", "-o", wav, "--skin",
                                 home.skinFolder(), "-e", "0 program 0", "--actions",
                                 "0.5 click ImportButton; +1 click ImportButton; +0.05 click ControlSlider.Slider1 right"},
                                home.home().root(), {{"DISPLAY", server.display()}});
    });
    XClient user(server.display());
    const Window menu = user.waitForWindow("Kel menu");
    EXPECT_NE(menu, 0u) << "the slider's menu";
    // The import falls due meanwhile (its click came before the menu's; on a
    // busy machine it may fall due later, and then this shows nothing).
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    XSync(user.get(), False);
    if (const Window box = findViewableWindow(user.get(), "Duplicate Preset")) {
        ADD_FAILURE() << "a question while the menu is up";
        // Neither can close now: their connections are cut, which ends the run.
        XKillClient(user.get(), menu);
        XKillClient(user.get(), box);
        XSync(user.get(), False);
        player.join();
        return;
    }
    EXPECT_EQ(findViewableWindow(user.get(), "Kel menu"), menu);

    DialogAnswerer answerer(server.display(), "Duplicate Preset", question, Vantor::os::DialogButtons::YesNo,
                            {Vantor::os::DialogAnswer::No});
    XTestDriver keyboard(server.display());
    ASSERT_TRUE(keyboard.ready()) << keyboard.error();
    EXPECT_TRUE(keyboard.pressKey(XK_Escape, 0)) << "Escape takes the menu down";
    player.join();
    EXPECT_EQ(answerer.finish(), 1u) << answerer.problem() << run.output << run.errors;
    EXPECT_EQ(run.code, 0) << run.errors << run.output;
    EXPECT_EQ(run.output.find("not done"), std::string::npos) << run.output;
}
