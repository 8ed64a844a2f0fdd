// Kel.so's plug-in scan as a user runs it: kel-play --gui over the editor
// tests' home, under an X server of the test's own; the options window
// opened by a click on its toolbar button, then the scan link pressed with
// the real scanner and the real probe beside Kel.so, over folders of test
// instruments and some of Debian's, the blacklist question answered through
// the X server or left open while the window goes. Each test lays out the
// folders it scans (links to the libraries it needs), so that what else the
// machine has installed does not count, and waits for what it observes until
// it shows or kel-play's run has ended, never for a time of its own. What the
// scan did is read from
// outside: the home's database and settings file after the run, the chooser
// stand-in's record, the files written in their order, the processes left,
// and the window's help line captured through the X server and compared
// with the same line drawn off-screen by an instance in this process.
#include "KelPlayActions.h"
#include "X11Fixtures.h"

#include "core/KelDB.h"
#include "editor/OptionsLinks.h"
#include "editor/PresetBrowserConfigWindow.h"
#include "editor/PresetBrowserVstiEditor.h"
#include "host/WindowCapture.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/COffscreenContext.h"
#include "plugin/PresetBrowserVsti.h"
#include "plugin/SinglePluginScanner.h"
#include "support/DesktopStandIns.h"
#include "support/DialogAnswerer.h"
#include "support/EditorHome.h"
#include "support/PluginHome.h"
#include "support/ProgramRun.h"
#include "support/ShotPath.h"
#include "support/WriteOrder.h"

#include <Poco/DirectoryIterator.h>
#include <Poco/File.h>
#include <Poco/Util/PropertyFileConfiguration.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <map>
#include <thread>

using namespace VSTGUI;

namespace {

using Pixels = std::vector<std::uint32_t>;

// What the options window of the default skin shows, drawn off-screen by an
// instance in this process over the home: where the scan link and the help
// line are in the editor, and the help line's pixels showing each text.
struct OptionsWindowDrawing {
    CPoint scanLink;   // the middle of its text
    CRect helpLine;
    std::map<std::string, Pixels> helpShowing;

    // The pixels of the help line's rectangle in a capture of the editor.
    Pixels helpLineOf(const WindowCapture& capture) const
    {
        Pixels pixels;
        for (int y = static_cast<int>(helpLine.top); y < helpLine.bottom && y < capture.height(); ++y)
            for (int x = static_cast<int>(helpLine.left); x < helpLine.right && x < capture.width(); ++x)
                pixels.push_back(capture.pixel(x, y));
        return pixels;
    }
};

// Opens the instance's editor off-screen, shows the options window as its
// toolbar button does and draws each text on its help line. The instance is
// closed again before it returns, so that kel-play can take the home.
OptionsWindowDrawing drawOptionsWindow(EditorHome& home, const std::vector<std::string>& texts)
{
    OptionsWindowDrawing drawing;
    RecordingHost host;
    AEffect* effect = home.home().createInstance(host);
    if (!effect) {
        ADD_FAILURE() << "no instance over the home";
        return drawing;
    }
    PresetBrowserVsti* kel = PluginHome::instance(effect);
    auto* editor = dynamic_cast<PresetBrowserVstiEditor*>(kel->getEditor());
    const auto dispatch = [effect](VstInt32 opcode, void* ptr) { effect->dispatcher(effect, opcode, 0, 0, ptr, 0); };
    int parent = 0;
    if (editor) {
        editor->platformType = kOffscreen;
        dispatch(effEditOpen, &parent);
        const Poco::UInt64 zero = 0;
        kel->events.configWindowRequested.notify(nullptr, zero);
    }
    CFrame* frame = editor ? editor->getFrame() : nullptr;
    auto* window = frame ? dynamic_cast<PresetBrowserConfigWindow*>(frame->getModalView()) : nullptr;
    if (!window) {
        ADD_FAILURE() << "the options window is not shown";
        PluginHome::close(effect);
        return drawing;
    }
    // The link takes the size of its text when drawn.
    dispatch(effEditIdle, nullptr);
    dispatch(effEditIdle, nullptr);
    CRect link = window->scanLink->getViewSize();
    drawing.scanLink = CPoint((link.left + link.right) / 2, (link.top + link.bottom) / 2);
    window->localToFrame(drawing.scanLink);
    drawing.helpLine = window->helpBox->getViewSize();
    CPoint corner(drawing.helpLine.left, drawing.helpLine.top);
    window->localToFrame(corner);
    drawing.helpLine.offset(corner.x - drawing.helpLine.left, corner.y - drawing.helpLine.top);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        kel->events.helpTextChanged.notify(nullptr, texts[i].c_str());
        dispatch(effEditIdle, nullptr);
        dispatch(effEditIdle, nullptr);
        COffscreenContext* image = frame->getBackBuffer();
        Pixels& pixels = drawing.helpShowing[texts[i]];
        for (int y = static_cast<int>(drawing.helpLine.top); y < drawing.helpLine.bottom; ++y)
            for (int x = static_cast<int>(drawing.helpLine.left); x < drawing.helpLine.right; ++x) {
                const CColor colour = image->getPixel(x, y);
                pixels.push_back(static_cast<std::uint32_t>(colour.red) << 16 |
                                 static_cast<std::uint32_t>(colour.green) << 8 | colour.blue);
            }
        frame->saveScreenshot(shotPath(std::string("kel-play-scan-offscreen-") +
                                       testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                                       std::to_string(i)));
    }
    dispatch(effEditClose, nullptr);
    PluginHome::close(effect);
    return drawing;
}

// The processes whose command line holds every one of words.
std::vector<int> processesWith(const std::vector<std::string>& words)
{
    std::vector<int> found;
    for (Poco::DirectoryIterator entry(std::string("/proc")), end; entry != end; ++entry) {
        const std::string name = entry.name();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process may end while it is read: read(2), which then just fails.
        std::string line;
        const int descriptor = ::open(("/proc/" + name + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        char buffer[4096];
        for (ssize_t got; (got = ::read(descriptor, buffer, sizeof(buffer))) > 0;)
            line.append(buffer, static_cast<std::size_t>(got));
        ::close(descriptor);
        if (std::all_of(words.begin(), words.end(),
                        [&](const std::string& word) { return line.find(word) != std::string::npos; }))
            found.push_back(std::stoi(name));
    }
    return found;
}

// The value of a key of the home's settings file, "" when absent.
std::string storedSetting(EditorHome& home, const std::string& key)
{
    Poco::AutoPtr<Poco::Util::PropertyFileConfiguration> stored(
        new Poco::Util::PropertyFileConfiguration(home.db().folder() + "kel.properties"));
    return stored->getString(key, "");
}

class KelPlayScan : public testing::Test {
protected:
    static constexpr const char* folderKey = "kel.vstPluginsFolder64";

    void TearDown() override
    {
        if (player.joinable()) {
            askToClose(manager().get(), kelWindow());
            player.join();
        }
        // A probe left behind would hang for an hour.
        for (int pid : processesWith({SinglePluginScanner::probeName, home.home().root()}))
            ::kill(pid, SIGKILL);
    }

    // A folder of the home holding links to the test instrument's variants.
    std::string folderOf(const std::string& name, const std::vector<std::string>& variants)
    {
        const std::string folder = home.home().root() + "/" + name;
        Poco::File(folder).createDirectories();
        for (const std::string& variant : variants) {
            const std::string target = PluginHome::testSynthPath(variant);
            EXPECT_EQ(::symlink(target.c_str(), (folder + "/" + variant + ".so").c_str()), 0) << variant;
        }
        return folder;
    }
    // A folder of the home holding links to these of Debian's libraries.
    std::string debianFolder(const std::vector<std::string>& files)
    {
        const std::string folder = home.home().root() + "/debian";
        Poco::File(folder).createDirectories();
        for (const std::string& file : files) {
            const std::string target = "/usr/lib/vst/" + file;
            EXPECT_EQ(::symlink(target.c_str(), (folder + "/" + file).c_str()), 0) << file;
        }
        return folder;
    }
    // The scan link pressed, for an action line.
    std::string scanLinkAt(const OptionsWindowDrawing& drawing) const
    {
        return std::to_string(static_cast<int>(drawing.scanLink.x)) + " " +
               std::to_string(static_cast<int>(drawing.scanLink.y));
    }
    std::string scanRows(int os)
    {
        return home.db().rows("select PLUGIN_PATH from PLUGIN_SCAN where OS=" + std::to_string(os) +
                              " order by PLUGIN_PATH");
    }
    std::string fxIdOf(const std::string& path)
    {
        return home.db().scalar("select FXID from PLUGIN_SCAN where OS=2 and PLUGIN_PATH='" + path + "'");
    }
    std::string scanResultOf(const std::string& path)
    {
        return home.db().scalar("select SCAN_RESULT from PLUGIN_SCAN where OS=2 and PLUGIN_PATH='" + path + "'");
    }
    // A failed probe's SCAN_RESULT, as the database writes it; a library
    // that holds no instrument; a blacklisted one.
    const std::string failed = std::to_string(static_cast<Poco::UInt32>(KelDB::scanFailed));
    const std::string notAnInstrument = std::to_string(static_cast<Poco::UInt32>(KelDB::scanNotAnInstrument));
    const std::string blacklisted = std::to_string(static_cast<Poco::UInt32>(KelDB::scanBlacklisted));
    // The question the scan asks about a library whose last probe failed.
    static std::string blacklistQuestion(const std::string& file)
    {
        return "Plugin " + file + " crashed the last time it was scanned. Blacklist it ?";
    }

    // kel-play --gui over the home for at most seconds, on a thread of its
    // own, with the desktop stand-ins on its PATH.
    void play(const std::string& seconds, const std::string& actions)
    {
        Poco::Process::Env environment = desktop.environment();
        environment["DISPLAY"] = server.display();
        ended = false;
        player = std::thread([this, seconds, actions, environment] {
            run = ProgramRun::start(PluginHome::playProgramPath(),
                                    {PluginHome::kelLibraryPath(), "--gui", "-s", seconds, "-o",
                                     home.home().root() + "/kel.wav", "--skin", home.skinFolder(), "--actions",
                                     actions},
                                    home.home().root(), environment);
            ended = true;
        });
    }
    // Waits until done() holds or the run has ended, however long that
    // takes; whether done() holds.
    bool whileRunning(const std::function<bool()>& done) const
    {
        while (!done()) {
            if (ended)
                return done();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    // The actions that open the options window: a click on its toolbar
    // button acts once the toolkit's double-click time (0.3 s) has passed,
    // at the editor's next idle, which builds the window.
    static std::string openOptions() { return "0 click ConfigButton\n+0.4 wait idles 2\n"; }
    // A file kel-play waits for before the actions after "wait file": the
    // test makes it once what they depend on has happened.
    std::string sign(const std::string& name) { return home.home().root() + "/" + name + ".sign"; }
    static void give(const std::string& path) { Poco::File(path).createFile(); }

    // Kel's window, once shown.
    Window kelWindow()
    {
        if (!window)
            window = manager().waitForWindow("Kel");
        return window;
    }
    // Captures Kel's window until its help line shows text; false when the
    // run ended before it did. The last capture is saved as name.
    bool waitForHelpLine(const OptionsWindowDrawing& drawing, const std::string& text, const std::string& name)
    {
        const Pixels& expected = drawing.helpShowing.at(text);
        std::unique_ptr<WindowCapture> capture;
        const bool shown = whileRunning([&] {
            capture = std::make_unique<WindowCapture>(manager().get(), kelWindow());
            return !capture->empty() && drawing.helpLineOf(*capture) == expected;
        });
        if (capture && !capture->empty())
            capture->savePng(shotPath(name));
        return shown;
    }
    // Ends a run that waits for the window manager's close.
    void closeWindow()
    {
        askToClose(manager().get(), kelWindow());
        player.join();
    }
    // A run that ended by itself or by the close: exit 0, Kel's threads gone.
    void expectCleanEnd()
    {
        EXPECT_EQ(run.code, 0) << run.errors << run.output;
        EXPECT_EQ(run.output.find("still running"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("not done"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("skipped"), std::string::npos) << run.output;
    }

    XClient& manager()
    {
        if (!client)
            client = std::make_unique<XClient>(server.display());
        return *client;
    }

    XvfbServer server{1280, 800};
    EditorHome home;
    DesktopStandIns desktop{home.home().root() + "/desktop"};
    std::unique_ptr<XClient> client;
    Window window = 0;
    std::thread player;
    std::atomic<bool> ended{false};
    ProgramRun run;
};

} // namespace

// Ctrl forgets this system's stored results first: a test instrument stored
// as loaded under a wrong ID is probed again and the rows of the other
// system stay. The scan goes through the test instruments and some of
// Debian's instruments and effects; each library gets its row, a disabled synth whose library is
// found is enabled with it, and the help line ends on "Scan completed.".
TEST_F(KelPlayScan, CtrlForgetsThisSystemsResultsAndTheScannedSynthsLandInTheDatabase)
{
    const std::string folder = folderOf("plug-ins", {"keltestsynth", "keltestsynth-chunks", "keltestsynth-crash"});
    const std::string debian = debianFolder({"Kars-vst.so", "Nekobi-vst.so", "ZynDistortion.so", "ZynEcho.so",
                                             "MVerb-vst.so", "PingPongPan-vst.so"});
    home.db().temp().addSetting(folderKey, folder + "; " + debian);
    home.db().exec("insert into PLUGIN_SCAN(PLUGIN_PATH, FXID, SCAN_RESULT, OS) values ('" + folder +
                   "/keltestsynth.so', 'XXXX', 0, 2), ('/old/two.so', 'abcd', 0, 2), ('/old/one.so', 'abcd', 0, 1)");
    {
        const std::unique_ptr<KelDB> database = home.db().openDatabase();
        ASSERT_TRUE(database->toggleSynth(SwitchHome::nekobi, false, false));
    }
    home.db().exec("delete from SYNTHS_PLUGIN_PATH where ATTRIBUTE_ID=" + std::to_string(SwitchHome::nekobi));
    const OptionsWindowDrawing drawing = drawOptionsWindow(home, {"Scan completed."});
    ASSERT_FALSE(drawing.helpShowing.empty());

    play("240", openOptions() + "+0 click " + scanLinkAt(drawing) + " ctrl");
    EXPECT_TRUE(waitForHelpLine(drawing, "Scan completed.", "kel-play-scan-completed"));
    closeWindow();
    expectCleanEnd();

    EXPECT_EQ(scanRows(1), "/old/one.so");
    const std::string rows = scanRows(2);
    EXPECT_EQ(rows.find("/old/two.so"), std::string::npos) << rows;
    EXPECT_EQ(fxIdOf(folder + "/keltestsynth.so"), "KTs1");
    EXPECT_EQ(fxIdOf(folder + "/keltestsynth-chunks.so"), "KTs2");
    EXPECT_EQ(fxIdOf(debian + "/Kars-vst.so"), "DKrs");
    EXPECT_EQ(scanResultOf(folder + "/keltestsynth-crash.so"), failed) << rows;
    for (Poco::DirectoryIterator entry(debian), end; entry != end; ++entry)
        EXPECT_NE(rows.find(debian + "/" + entry.name()), std::string::npos) << entry.name() << " not scanned";
    EXPECT_EQ(home.db().rows("select s.ENABLED, p.PLUGIN_PATH from SYNTHS s join SYNTHS_PLUGIN_PATH p on "
                             "p.ATTRIBUTE_ID=s.ATTRIBUTE_ID and p.OS=2 where s.ATTRIBUTE_ID=" +
                             std::to_string(SwitchHome::nekobi)),
              "1:" + debian + "/Nekobi-vst.so");
    // Debian's effects load in the probe and hold no instrument: stored as such.
    for (const std::string effect : {"ZynDistortion.so", "ZynEcho.so", "MVerb-vst.so", "PingPongPan-vst.so"})
        EXPECT_EQ(scanResultOf(debian + "/" + effect), notAnInstrument) << effect;

    // A second scan asks one question only, about the library that crashed:
    // answered Yes, it is blacklisted and the scan completes.
    window = 0;
    DialogAnswerer user(server.display(), "Warning", blacklistQuestion("keltestsynth-crash.so"),
                        Vantor::os::DialogButtons::YesNo, {Vantor::os::DialogAnswer::Yes});
    play("240", openOptions() + "+0 click " + scanLinkAt(drawing));
    EXPECT_TRUE(waitForHelpLine(drawing, "Scan completed.", "kel-play-scan-again"));
    closeWindow();
    expectCleanEnd();
    EXPECT_EQ(user.finish(), 1u) << user.problem();
    EXPECT_EQ(scanResultOf(folder + "/keltestsynth-crash.so"), blacklisted);
}

// The crashing test instrument failed the last scan: the next one asks
// whether to blacklist it, in a box that nobody answers. Closing Kel's window
// ends kel-play all the same: the question takes its safe answer (No, so
// nothing is stored and the library is asked about again next time), its
// box goes, no probe is left. Likewise when the window is destroyed under
// the editor and kel-play closes the instance at the end of its run.
TEST_F(KelPlayScan, ClosingKelsWindowOverAnOpenBlacklistQuestionEndsTheRun)
{
    const std::string folder = folderOf("crashing", {"keltestsynth-crash"});
    const std::string library = folder + "/keltestsynth-crash.so";
    home.db().temp().addSetting(folderKey, folder);
    home.db().exec("insert into PLUGIN_SCAN(PLUGIN_PATH, FXID, SCAN_RESULT, OS) values ('" + library + "', '', " +
                   failed + ", 2)");
    const OptionsWindowDrawing drawing = drawOptionsWindow(home, {});
    const std::string scanning = openOptions() + "+0 click " + scanLinkAt(drawing);

    struct Case {
        const char* name;
        const char* seconds;
        std::string actions;
        bool windowManagerCloses;   // else the run ends by itself
    } cases[] = {
        {"the window closed", "240", scanning, true},
        // The question is open long before the window goes, unless the
        // machine is very busy; then the scan ends without asking, and the
        // run ends just the same.
        {"the window destroyed", "60", scanning + "\n+10 destroy\n+0 end", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window = 0;
        const std::size_t takenDownBefore = home.home().logLines("taken down with its safe answer").size();
        play(c.seconds, c.actions);
        const Window box = manager().waitForWindow("Warning");
        if (c.windowManagerCloses) {
            ASSERT_NE(box, 0ul) << "no blacklist question";
            closeWindow();
        } else {
            player.join();
        }
        expectCleanEnd();
        XSync(manager().get(), False);
        EXPECT_EQ(findViewableWindow(manager().get(), "Warning"), 0ul);
        EXPECT_EQ(scanResultOf(library), failed);
        EXPECT_EQ(processesWith({SinglePluginScanner::probeName, home.home().root()}), std::vector<int>{});
        if (box) {
            EXPECT_EQ(home.home().logLines("taken down with its safe answer").size(), takenDownBefore + 1)
                << run.output;
        }
    }
}

// A press while the probe hangs over the first library only asks the scan
// to stop: the library under way runs out its time-out and gets its failed
// row, the next folder's libraries are never probed, and the help line goes
// from "Scanning <the library>" to "Scan completed.".
TEST_F(KelPlayScan, APressWhileScanningStopsTheScanAfterTheLibraryUnderWay)
{
    const std::string hanging = folderOf("hanging", {"keltestsynth-hang"});
    const std::string later = folderOf("later", {"keltestsynth", "keltestsynth-chunks"});
    home.db().temp().addSetting(folderKey, hanging + ";" + later);
    const std::string library = hanging + "/keltestsynth-hang.so";
    const std::string scanning = PluginsAutoDetectLink::progressText(library);
    const OptionsWindowDrawing drawing = drawOptionsWindow(home, {scanning, "Scan completed."});
    ASSERT_EQ(drawing.helpShowing.size(), 2u);

    // The second press waits until the probe hangs over the library and the
    // help line says so.
    const std::string probing = sign("probing");
    play("240", openOptions() + "+0 click " + scanLinkAt(drawing) + "\n+0 wait file " + probing + "\n+0 click " +
                    scanLinkAt(drawing));
    EXPECT_TRUE(whileRunning([&] { return !processesWith({SinglePluginScanner::probeName, library}).empty(); }))
        << "no probe over " << library;
    EXPECT_TRUE(waitForHelpLine(drawing, scanning, "kel-play-scan-scanning"));
    give(probing);
    // The probe's time-out, then the scan's end.
    EXPECT_TRUE(waitForHelpLine(drawing, "Scan completed.", "kel-play-scan-stopped"));
    closeWindow();
    expectCleanEnd();

    const std::string rows = scanRows(2);
    EXPECT_EQ(rows.find(later), std::string::npos) << rows;
    EXPECT_EQ(scanResultOf(library), failed) << rows;
}

// Shift asks for the folder through the desktop chooser. The first question
// is cancelled: the setting stays, nothing is written, nothing is scanned.
// The second is answered with backslashes: the folder is stored with
// slashes and written before its scan starts. The folder's library hangs in
// the probe; the host closes the editor in the middle: the probe is killed
// rather than waited out, no thread of Kel's is left, and the editor opens
// again at once.
TEST_F(KelPlayScan, ShiftAsksForTheFolderAndClosingTheEditorMidScanKillsTheProbe)
{
    const std::string kept = folderOf("kept", {"keltestsynth"});
    const std::string hanging = folderOf("hanging", {"keltestsynth-hang"});
    home.db().temp().addSetting(folderKey, kept);
    const std::string library = hanging + "/keltestsynth-hang.so";
    std::string answer = hanging;
    std::replace(answer.begin(), answer.end(), '/', '\\');
    desktop.scriptChooser({"", answer});
    const OptionsWindowDrawing drawing = drawOptionsWindow(home, {});

    WriteOrder writes({home.db().folder(), home.home().root() + "/desktop"});
    const std::string shot = shotPath("kel-play-scan-reopened");
    ::unlink(shot.c_str());
    // The press asks in the editor's thread: the second press is read once
    // the first question was cancelled. The host closes the editor once the
    // probe hangs over the library; the run ends after the shot.
    const std::string probing = sign("probing");
    play("60", openOptions() + "+0 click " + scanLinkAt(drawing) + " shift\n+0 wait idles 2\n+0 click " +
                   scanLinkAt(drawing) + " shift\n+0 wait file " + probing + "\n+0 close\n+0 open\n+0 shot " +
                   shot + "\n+0 end");
    std::string storedWhileScanning;
    const bool probed = whileRunning([&] {
        if (processesWith({SinglePluginScanner::probeName, library}).empty())
            return false;
        storedWhileScanning = storedSetting(home, folderKey);
        return true;
    });
    give(probing);
    player.join();
    expectCleanEnd();

    EXPECT_EQ(desktop.chooserCalls(),
              std::vector<std::string>(2, "--file-selection --title=Please locate VST plugins directory --directory"));
    // Nothing written between the cancelled question and the next one (the
    // two writes of the chooser's record are one event when nothing came
    // between them).
    const std::vector<std::string> written = writes.take({"chooser.calls", "kel.properties"});
    const auto asked = std::find(written.begin(), written.end(), "chooser.calls");
    const auto askedAgain = std::find(written.rbegin(), written.rend(), "chooser.calls").base();
    ASSERT_NE(asked, written.end()) << testing::PrintToString(written);
    EXPECT_EQ(std::count(asked, askedAgain, "kel.properties"), 0) << testing::PrintToString(written);
    EXPECT_NE(std::find(askedAgain, written.end(), "kel.properties"), written.end()) << testing::PrintToString(written);
    EXPECT_EQ(scanRows(2).find(kept), std::string::npos) << "the cancel scanned the kept folder";

    EXPECT_TRUE(probed) << "no probe over " << library;
    EXPECT_EQ(storedWhileScanning, hanging);
    EXPECT_EQ(storedSetting(home, folderKey), hanging);
    // Killed, not timed out: the library has no row at all; and no probe is left.
    EXPECT_EQ(scanRows(2).find(hanging), std::string::npos);
    EXPECT_EQ(processesWith({SinglePluginScanner::probeName, home.home().root()}), std::vector<int>{});
    EXPECT_NE(run.output.find("shot " + shot), std::string::npos) << run.output;
}
