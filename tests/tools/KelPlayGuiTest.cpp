// kel-play --gui as a user runs it under an X server of the test's own:
// Nekobi's editor shown in a window titled with its product and drawn
// (pictures kept in the build tree's gui-shots folder) while it sounds,
// actions reaching the editor through the X server, and the window
// manager's close ending the run early with the WAV of what was rendered.
// Kel's own editor over a home with no synth enabled: the welcome message
// over the veil, taken down by a click that saves the settings; Kel's
// editor opened and closed again and again, however the host closes it.
#include "KelPlayActions.h"
#include "KelPlaySkin.h"
#include "X11Fixtures.h"

#include "core/KelDB.h"
#include "support/EditorHome.h"
#include "support/PluginHome.h"
#include "support/PngPicture.h"
#include "support/ProgramRun.h"
#include "support/ShotPath.h"
#include "support/TempHome.h"
#include "support/WriteOrder.h"
#include "support/WavImage.h"

#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/String.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <set>
#include <thread>

namespace {

const std::string nekobi = "/usr/lib/vst/Nekobi-vst.so";

double decibels(float peak)
{
    return 20.0 * std::log10(static_cast<double>(peak));
}

class KelPlayGui : public testing::Test {
protected:
    ProgramRun play(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {nekobi, "--gui"});
        return ProgramRun::start(PluginHome::playProgramPath(), arguments, folder.root(),
                                 {{"DISPLAY", server.display()}});
    }

    XvfbServer server{1024, 768};
    TempHome folder{false};
};

TEST_F(KelPlayGui, NekobiShowsItsEditorWhileItSounds)
{
    const std::string shot = shotPath("kel-play-nekobi");
    const std::string wav = folder.root() + "/nekobi.wav";
    const ProgramRun run = play({"-s", "2", "--screenshot", shot, "-o", wav, "-e", "0 on 48 110; 1.5 off 48"});
    ASSERT_EQ(run.code, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    const PngPicture picture(shot);
    ASSERT_FALSE(picture.pixels.empty()) << shot;
    // The editor's own size, and its drawing: far more than a backdrop.
    EXPECT_EQ(run.output.find("shot " + shot + ": " + std::to_string(picture.width) + " x " +
                              std::to_string(picture.height)) != std::string::npos,
              true)
        << run.output;
    EXPECT_GT(picture.width, 300);
    EXPECT_GT(picture.height, 50);
    EXPECT_GT(picture.colours(0, 0, picture.width, picture.height).size(), 50u);

    const WavImage image = WavImage::read(wav);
    ASSERT_TRUE(image.valid) << image.problem;
    EXPECT_EQ(image.frames(), 2u * 44100);
    EXPECT_GT(decibels(image.peak()), -40.0);
}

TEST_F(KelPlayGui, ActionsReachTheEditorThroughTheServer)
{
    // Dragging the cutoff knob up turns it; the shots before and after show it.
    const std::string before = shotPath("kel-play-nekobi-before");
    const std::string after = shotPath("kel-play-nekobi-after");
    // The first shot once the editor has idled (and drawn), the drag and the
    // wheel after it, the second shot after the editor read them. The last
    // click comes after the run's end.
    const ProgramRun run = play({"-s", "2", "-o", folder.root() + "/x.wav", "--actions",
                                 "0 wait idles 10\n+0 shot " + before +
                                     "\n+0 drag 205 62 205 12; +0 wheel 340 62 -6\n+0 wait idles 5\n+0 shot " +
                                     after + "\n9 click 1 1"});
    ASSERT_EQ(run.code, 0) << run.errors;
    EXPECT_NE(run.output.find("1 action after the end were not done"), std::string::npos) << run.output;
    const PngPicture first(before), second(after);
    ASSERT_FALSE(first.pixels.empty());
    ASSERT_EQ(first.pixels.size(), second.pixels.size());
    auto changed = [&](int left, int top, int right, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (first.at(x, y) != second.at(x, y))
                    return true;
        return false;
    };
    EXPECT_TRUE(changed(185, 45, 230, 85)) << "the cutoff knob turned";
    EXPECT_TRUE(changed(320, 45, 365, 85)) << "the wheel turned the envelope knob";
    EXPECT_FALSE(changed(470, 45, 515, 85)) << "the accent knob was left alone";
}

TEST_F(KelPlayGui, WindowManagersCloseEndsTheRunCleanly)
{
    const std::string wav = folder.root() + "/closed.wav";
    ProgramRun run;
    std::thread player([&] { run = play({"-s", "120", "-o", wav, "-e", "0 on 48 110"}); });
    XClient manager(server.display());
    const Window window = manager.waitForWindow("Nekobi");
    ASSERT_NE(window, 0u) << "a window titled with the product";
    XWindowAttributes attributes;
    XGetWindowAttributes(manager.get(), window, &attributes);
    EXPECT_GT(attributes.width, 300);

    askToClose(manager.get(), window);
    player.join();

    ASSERT_EQ(run.code, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    const std::string::size_type said = run.output.find("the window was closed at ");
    ASSERT_NE(said, std::string::npos) << run.output;
    const double closedAt = std::atof(run.output.c_str() + said + 25);
    // The WAV file holds what was rendered until the close: maybe nothing
    // yet, never the whole length.
    const WavImage image = WavImage::read(wav);
    ASSERT_TRUE(image.valid) << image.problem;
    EXPECT_NEAR(static_cast<double>(image.frames()) / 44100, closedAt, 0.001);
    EXPECT_LT(image.frames(), 120u * 44100) << "ended at the close, not at the end";
}

// Actions that follow each other, with notes among them, on the test
// instrument's editor: each done action is printed with the frame the audio
// had reached, a note sounds from exactly the frame printed for it, its
// release comes at least the audio its wait asked for later, and the end
// action ends the run there, the WAV keeping what was rendered. A wait that
// is never met holds the actions after it until the run's end, which says so.
TEST(KelPlayGuiActions, ActionsFollowEachOtherAndNotesSoundFromTheirFrames)
{
    XvfbServer server(640, 480);
    TempHome folder(false);
    const std::string wav = folder.root() + "/actions.wav";
    const auto play = [&](const std::string& seconds, const std::string& actions) {
        return ProgramRun::start(PluginHome::playProgramPath(),
                                 {PluginHome::testSynthPath("keltestsynth-editor"), "--gui", "-s", seconds, "-o", wav,
                                  "-e", "", "--actions", actions},
                                 folder.root(), {{"DISPLAY", server.display()}});
    };
    const ProgramRun run = play("60", "0.1 wait idles 3\n+0 on 69 127\n+0 wait audio 0.5\n+0.2 off 69\n"
                                      "+0 wait audio 0.25\n+0 end\n30 click 1 1");
    ASSERT_EQ(run.code, 0) << run.errors << run.output;
    const ActionFrames done(run);
    const long on = done.at("+0 on 69 127"), off = done.at("+0.2 off 69"), end = done.at("+0 end");
    ASSERT_GE(on, 0) << run.output;
    EXPECT_GE(off - on, 22050) << run.output;
    EXPECT_GE(end - off, 11025) << run.output;
    // In the order of the text, frames never going back.
    std::vector<int> numbers;
    long last = 0;
    for (const std::string& line : run.outputLines()) {
        int number = 0;
        long frame = 0;
        if (std::sscanf(line.c_str(), "action %d at frame %ld", &number, &frame) == 2) {
            numbers.push_back(number);
            EXPECT_GE(frame, last) << line;
            last = frame;
        }
    }
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_NE(run.output.find("1 action after the end were not done"), std::string::npos) << run.output;

    const WavImage image = WavImage::read(wav);
    ASSERT_TRUE(image.valid) << image.problem;
    const std::size_t first = static_cast<std::size_t>(on);
    EXPECT_EQ(image.peak(0, first), 0.f);
    // A sine of 440 Hz from phase 0 at the note's frame, until its release.
    for (std::size_t n = first; n < static_cast<std::size_t>(off); n += 97)
        ASSERT_NEAR(image.samples[0][n], 0.25 * std::sin(2 * M_PI * 440.0 * static_cast<double>(n - first) / 44100),
                    1e-4)
            << "frame " << n;
    // Ended by the action, long before --seconds, at the frame it printed.
    const std::string::size_type said = run.output.find("the actions ended the run at ");
    ASSERT_NE(said, std::string::npos) << run.output;
    const long endedAt = std::atol(run.output.c_str() + run.output.find("(frame ", said) + 7);
    EXPECT_EQ(static_cast<long>(image.frames()), endedAt);
    EXPECT_GE(endedAt, end);
    EXPECT_LT(image.frames(), 30u * 44100);

    // Never met: the run goes to its end and names the wait.
    const ProgramRun waiting = play("1", "0 wait file " + folder.root() + "/never.sign\n+0 click 1 1");
    ASSERT_EQ(waiting.code, 0) << waiting.errors << waiting.output;
    EXPECT_NE(waiting.output.find("the run ended while action 1 waited (0 wait file " + folder.root() +
                                  "/never.sign)"),
              std::string::npos)
        << waiting.output;
    EXPECT_NE(waiting.output.find("2 actions after the end were not done"), std::string::npos) << waiting.output;
}

// A display without the extension every action needs: one line, nothing played.
TEST(KelPlayGuiRefusal, DisplayWithoutXTest)
{
    XvfbServer server(640, 480, {"-extension", "XTEST"});
    TempHome folder(false);
    const ProgramRun run = ProgramRun::start(PluginHome::playProgramPath(),
                                             {nekobi, "--gui", "-o", folder.root() + "/x.wav"}, folder.root(),
                                             {{"DISPLAY", server.display()}});
    EXPECT_EQ(run.code, 69);
    EXPECT_EQ(run.errorLines(), std::vector<std::string>{"kel-play: the X display " + server.display() +
                                                         " has no XTEST extension; --gui needs one with it"});
    EXPECT_EQ(run.output, "");
    EXPECT_FALSE(Poco::File(folder.root() + "/x.wav").exists());
}


// colour at opacity alpha drawn over under, each channel within 2 steps.
bool veiled(std::uint32_t shown, std::uint32_t under, std::uint32_t colour, unsigned alpha)
{
    for (int shift = 0; shift <= 16; shift += 8) {
        const double expected = (((colour >> shift) & 0xFF) * alpha + ((under >> shift) & 0xFF) * (255.0 - alpha)) / 255;
        if (std::fabs(static_cast<double>((shown >> shift) & 0xFF) - expected) > 2)
            return false;
    }
    return true;
}

// Kel.so with its default skin over a home whose synths are all disabled:
// the first opening of its editor shows the welcome message, and a click on
// it takes it down, shows what lies under it and saves the settings.
TEST(KelPlayKelGui, WelcomeMessageGoesAtAClickAndSavesTheSettings)
{
    XvfbServer server(1280, 800);
    EditorHome home;
    {
        const std::unique_ptr<KelDB> database = home.db().openDatabase();
        for (const std::vector<std::string>& row : home.db().query("select ATTRIBUTE_ID from SYNTHS where ENABLED=1"))
            ASSERT_TRUE(database->toggleSynth(static_cast<unsigned>(std::stoul(row[0])), false, false)) << row[0];
    }
    ASSERT_EQ(home.db().scalar("select count(*) from SYNTHS where ENABLED=1"), "0");

    const std::string skinFolder = home.skinFolder();
    const SkinProperties skin = skinProperties(skinFolder);
    const PngPicture background(skinFolder + skin->getString("Frame.background"));
    ASSERT_FALSE(background.pixels.empty());
    std::uint32_t veil = 0;
    unsigned veilAlpha = 0;
    skinColour(skinFolder, "ModalBackground.color", veil, veilAlpha);
    ASSERT_GT(veilAlpha, 0u);

    const std::string first = shotPath("kel-play-kel-welcome");
    const std::string second = shotPath("kel-play-kel-welcome-gone");
    ::unlink(first.c_str());
    ::unlink(second.c_str());

    // The panel is centred in the frame; the click goes to its lower left
    // corner, inside the border and clear of the text.
    const int width = background.width, height = background.height;
    int panelWidth = 0, panelHeight = 0;
    skinPair(*skin, "MsgPanel.size", panelWidth, panelHeight);
    const int left = (width - panelWidth) / 2, top = (height - panelHeight) / 2;
    const int right = left + panelWidth, bottom = top + panelHeight;
    const std::string clickAt = std::to_string(left + 8) + " " + std::to_string(bottom - 8);

    WriteOrder writes({home.db().folder(), Poco::Path(first).parent().toString()});
    const ProgramRun run = ProgramRun::start(
        PluginHome::playProgramPath(),
        {PluginHome::kelLibraryPath(), "--gui", "-s", "60", "-o", home.home().root() + "/kel.wav", "--actions",
         "0 wait idles 2; +0 shot " + first + "; +0 click " + clickAt + "; +0 wait idles 2; +0 shot " + second +
             "; +0 end"},
        home.home().root(), {{"DISPLAY", server.display()}});
    ASSERT_EQ(run.code, 0) << run.errors << run.output;
    const PngPicture veiledShot(first), clearShot(second);
    ASSERT_EQ(veiledShot.width, width) << first;
    ASSERT_EQ(veiledShot.height, height);
    ASSERT_EQ(clearShot.width, width) << second;
    ASSERT_EQ(clearShot.height, height);

    // The help line may say something new between the shots.
    int helpLeft = 0, helpTop = 0, helpWidth = 0, helpHeight = 0;
    skinPair(*skin, "HelpBox.position", helpLeft, helpTop);
    skinPair(*skin, "HelpBox.size", helpWidth, helpHeight);
    const int helpRight = helpLeft + helpWidth, helpBottom = helpTop + helpHeight;
    // So may the options button, which glows while no synth is enabled.
    int optionsLeft = 0, optionsTop = 0, optionsWidth = 0, optionsHeight = 0;
    skinPair(*skin, "ConfigButton.position", optionsLeft, optionsTop);
    skinPair(*skin, "ConfigButton.size", optionsWidth, optionsHeight);
    auto inside = [](int x, int y, int l, int t, int r, int b) { return x >= l && x < r && y >= t && y < b; };
    auto changing = [&](int x, int y) {
        return inside(x, y, helpLeft, helpTop, helpRight, helpBottom) ||
               inside(x, y, optionsLeft, optionsTop, optionsLeft + optionsWidth, optionsTop + optionsHeight);
    };

    // First shot: the veil over everything but the panel and the help line,
    // and nothing veiled inside the panel's rounded border. Second shot: the
    // background where the panel was.
    int unveiled = 0, veiledInPanel = 0, drawnInPanel = 0, otherThanBackground = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (inside(x, y, left, top, right, bottom)) {
                otherThanBackground += clearShot.at(x, y) != background.at(x, y) ? 1 : 0;
                drawnInPanel += veiledShot.at(x, y) != background.at(x, y) ? 1 : 0;
                if (inside(x, y, left + 8, top + 8, right - 8, bottom - 8) &&
                    veiled(veiledShot.at(x, y), background.at(x, y), veil, veilAlpha))
                    ++veiledInPanel;
            } else if (!changing(x, y) &&
                       !veiled(veiledShot.at(x, y), clearShot.at(x, y), veil, veilAlpha)) {
                ++unveiled;
            }
        }
    EXPECT_EQ(unveiled, 0) << "pixels outside the panel not under the veil in " << first;
    EXPECT_EQ(veiledInPanel, 0) << "the veil over the panel in " << first;
    // Its border and text at least: the panel's own fill may be a colour of
    // the background's.
    EXPECT_GT(drawnInPanel, 2 * (panelWidth + panelHeight)) << "no panel drawn in " << first;
    EXPECT_EQ(otherThanBackground, 0) << "the panel's place is not the background in " << second;

    // The settings were saved at the click: between the two shots.
    const std::vector<std::string> written = writes.take({Poco::Path(first).getFileName(), "kel.properties",
                                                          Poco::Path(second).getFileName()});
    const auto shown = std::find(written.begin(), written.end(), Poco::Path(first).getFileName());
    const auto gone = std::find(written.begin(), written.end(), Poco::Path(second).getFileName());
    ASSERT_TRUE(shown < gone) << testing::PrintToString(written);
    EXPECT_EQ(std::vector<std::string>(shown + 1, gone), std::vector<std::string>{"kel.properties"})
        << testing::PrintToString(written);
}

// A host opens and closes Kel's window as it likes, while Kel plays: closed
// with the welcome message up, closed in the middle of an edit of the search
// box, its window destroyed before the editor is told. Each time the editor
// opens again and draws; the run ends cleanly (under the sanitizers of the
// test build) and leaves no thread of Kel's running.
TEST(KelPlayKelGui, OpensAndClosesAgainAndAgainWhateverTheHostDoes)
{
    struct Case {
        const char* name;
        bool synthsEnabled;   // none: the welcome message is up at each opening
        const char* actions;
    };
    const Case cases[] = {
        {"welcome", false, "0.4 close; 0.6 open; 0.9 destroy; 1.1 open; 1.4 close; 1.6 open; 1.9 click 10 10; 2.2 close; "
                           "2.4 open"},
        {"edit", true, "0.4 click TextSearchBox; 0.6 type ab; 0.9 close; 1.1 open; 1.3 click TextSearchBox; "
                       "1.5 type c; 1.8 destroy; 2.0 open; 2.2 click TextSearchBox; 2.4 type d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XvfbServer server(1280, 800);
        EditorHome home;
        if (!c.synthsEnabled) {
            const std::unique_ptr<KelDB> database = home.db().openDatabase();
            for (const std::vector<std::string>& row :
                 home.db().query("select ATTRIBUTE_ID from SYNTHS where ENABLED=1"))
                ASSERT_TRUE(database->toggleSynth(static_cast<unsigned>(std::stoul(row[0])), false, false));
        }
        const SkinProperties skin = skinProperties(home.skinFolder());
        const PngPicture background(home.skinFolder() + skin->getString("Frame.background"));
        const std::string shot = shotPath(std::string("kel-play-kel-reopened-") + c.name);
        const ProgramRun run = ProgramRun::start(
            PluginHome::playProgramPath(),
            {PluginHome::kelLibraryPath(), "--gui", "-s", "3.5", "-o", home.home().root() + "/kel.wav", "--skin",
             home.skinFolder(), "--screenshot", shot, "--actions", c.actions},
            home.home().root(), {{"DISPLAY", server.display()}});
        ASSERT_EQ(run.code, 0) << run.errors << run.output;
        EXPECT_EQ(run.output.find("still running"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("skipped"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("did not open"), std::string::npos) << run.output;
        EXPECT_EQ(run.errors.find("X Error"), std::string::npos) << run.errors;
        const PngPicture last(shot);
        EXPECT_EQ(last.width, background.width) << shot;
        EXPECT_EQ(last.height, background.height) << shot;
        EXPECT_GT(last.colours(0, 0, last.width, last.height).size(), 16u) << "drawn after the last opening: " << shot;
    }
}

} // namespace

// Kars and Nekobi played in turns, a program change every 0.2 s, each
// opening its own editor on Kel's window thread after its switch, while the
// host closes Kel's window and opens it again every 0.2 s, the host's locale
// "C": Kel's window opens without touching the process's locale or Xlib's
// locale modifiers, which the instruments' editors set and read as they open, and the run ends
// cleanly (under the sanitizers: without a report).
TEST(KelPlayKelGui, SwitchesOpeningEditorsWhileKelsWindowClosesAndOpens)
{
    XvfbServer server(1280, 800);
    EditorHome home({"kel.automaticallyOpenPluginsEditor: true"});
    const std::string bank = home.home().root() + "/bank.chunk";
    const ProgramRun banked =
        ProgramRun::start(PluginHome::bankProgramPath(), {"-o", bank, "-n", "2", "Kars", "Nekobi"});
    ASSERT_EQ(banked.code, 0) << banked.errors;
    std::string events = "0 on 60";
    std::string actions = "0 wait idles 2";
    for (int step = 1; step <= 20; ++step) {
        const std::string at = std::to_string(step * 0.2);
        events += "; " + at + " program " + std::to_string(step % 2);
        actions += "; " + at + " close; " + std::to_string(step * 0.2 + 0.1) + " open";
    }
    const ProgramRun run = ProgramRun::start(
        PluginHome::playProgramPath(),
        {PluginHome::kelLibraryPath(), "-c", bank, "-s", "4.5", "-m", "realtime", "-o", home.home().root() + "/kel.wav",
         "--gui", "-e", events, "--actions", actions},
        home.home().root(),
        {{"DISPLAY", server.display()}, {"LC_ALL", "C"}, {"LANG", "C"},
         // What the instruments' editors allocate on Kel's window thread lives
         // in libraries unloaded by the end (the instruments, the graphics
         // driver they load), which no suppression can name: the leak check
         // is left out, every other check of the sanitizers stays.
         {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1:strict_string_checks=1"}});
    EXPECT_EQ(run.code, 0) << run.errors << run.output;
    EXPECT_EQ(run.errors.find("Sanitizer"), std::string::npos) << run.errors;
    EXPECT_EQ(run.output.find("not done"), std::string::npos) << run.output;
}
