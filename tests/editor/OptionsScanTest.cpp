// The scan link of the options window, with the real scanner and the real
// probe beside Kel.so over folders of real plug-ins (links laid out by each
// test, so that what else the machine has installed does not count), each
// scan waited for to its end event: the progress on the
// help line, Ctrl forgetting this system's stored results, effects stored
// as such and never asked about, Shift asking for the folder (stored with
// forward slashes and written before the scan), a cancelled question
// changing nothing, a press that stops a running scan, closing the editor
// over a plug-in that hangs in the probe, and closing the editor or the
// instance while a blacklist question is open in a box of its own window.
#include "OptionsFixture.h"
#include "X11Fixtures.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "core/KelThreadPool.h"
#include "editor/OptionsLinks.h"
#include "platform/os/window/WindowDialogService.h"
#include "plugin/PluginDirectoryScanner.h"
#include "support/DialogAnswerer.h"
#include "support/EventRecorder.h"
#include "support/ScanEvents.h"
#include "toolkit/GuiProperties.h"

#include <Poco/DirectoryIterator.h>
#include <Poco/File.h>
#include <Poco/PriorityDelegate.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <fstream>
#include <mutex>
#include <unistd.h>

using namespace VSTGUI;

namespace {

// Child processes of this process that are still there (not reaped).
std::vector<std::string> childProcesses()
{
    std::vector<std::string> children;
    for (Poco::DirectoryIterator task(std::string("/proc/self/task")), end; task != end; ++task) {
        std::ifstream in(task.path().toString() + "/children");
        for (std::string pid; in >> pid;)
            children.push_back(pid);
    }
    return children;
}

} // namespace

class OptionsScan : public OptionsTest {
protected:
    void prepareHome() override
    {
        folder = home->home().root() + "/plug-ins";
        Poco::File(folder).createDirectories();
        // keltestsynth-MAIN exports no entry a host looks for: no plug-in.
        for (const char* variant : {"keltestsynth", "keltestsynth-chunks", "keltestsynth-crash", "keltestsynth-MAIN"})
            link(variant);
        // Debian's: an instrument and effects.
        debian = home->home().root() + "/debian";
        Poco::File(debian).createDirectories();
        for (const char* file : debianFiles) {
            const std::string target = std::string("/usr/lib/vst/") + file;
            ASSERT_EQ(::symlink(target.c_str(), (debian + "/" + file).c_str()), 0) << file;
        }
    }
    // A link in the folder to the test instrument variant.
    void link(const std::string& variant)
    {
        const std::string target = PluginHome::testSynthPath(variant);
        ASSERT_EQ(::symlink(target.c_str(), (folder + "/" + variant + ".so").c_str()), 0) << variant;
    }
    std::string library(const std::string& variant) const { return folder + "/" + variant + ".so"; }

    PluginsAutoDetectLink* scanLink() const { return shownWindow()->scanLink; }
    bool scanEnded() { return scanLink()->getValue() == 0.f && !scanLink()->getScanner().isRunning(); }
    // Presses the link with buttons, then idles until a scan it started has ended.
    void scan(int32_t buttons = kLButton)
    {
        const ScanEvents events;
        clickOn(scanLink(), buttons);
        idleUntilScanEnded(events);
    }
    // Idles the editor until the scan announces its end, however long it
    // takes, then until the link has taken it in (at its next idle).
    void idleUntilScanEnded(const ScanEvents& events, const std::function<void()>& eachIdle = {})
    {
        while (!events.finishedWithin(std::chrono::milliseconds(5))) {
            idle();
            if (eachIdle)
                eachIdle();
        }
        scanLink()->getScanner().wait();
        ASSERT_TRUE(idleUntil([this] { return scanEnded(); }));
    }
    std::string scanRows(int os) const
    {
        return home->db().rows("select PLUGIN_PATH from PLUGIN_SCAN where OS=" + std::to_string(os) +
                               " order by PLUGIN_PATH");
    }
    std::string scanResultOf(const std::string& path) const
    {
        return home->db().scalar("select SCAN_RESULT from PLUGIN_SCAN where OS=2 and PLUGIN_PATH='" + path + "'");
    }
    // A code of the scan as the database writes it.
    static std::string stored(Poco::Int32 code) { return std::to_string(static_cast<Poco::UInt32>(code)); }

    static constexpr const char* debianFiles[] = {"Kars-vst.so", "ZynDistortion.so", "ZynReverb.so", "MVerb-vst.so",
                                                  "3BandEQ-vst.so"};
    std::string folder;
    std::string debian;
};

TEST_F(OptionsScan, ScanShowsEachFileAndItsEndAndCtrlForgetsThisSystemsResults)
{
    KelConfiguration::instance()->vsti.vstPluginsFolder64 = " " + folder + " ; " + debian + " ;";
    home->db().exec("insert into PLUGIN_SCAN(PLUGIN_PATH, FXID, SCAN_RESULT, OS) values ('/old/two.so', 'abcd', 1, 2), "
                    "('/old/one.so', 'abcd', 1, 1)");
    ASSERT_NE(showOptions(), nullptr);
    EXPECT_EQ(scanLink()->text, "Scan...");
    EventRecorder recorder(&kel->events);
    ScanEvents events;
    bool sawScanning = false;
    clickOn(scanLink(), kLButton | kControl);
    idleUntilScanEnded(events, [&] { sawScanning = sawScanning || scanLink()->text == "Scanning"; });
    EXPECT_TRUE(sawScanning);
    EXPECT_EQ(scanLink()->text, "Scan...");

    // Every library probed was announced on the help line, in order, then the end.
    std::vector<std::string> expected;
    for (const std::string& line : events.lines())
        if (line.compare(0, 9, "scanning ") == 0)
            expected.push_back(PluginsAutoDetectLink::progressText(line.substr(9)));
    expected.push_back("Scan completed.");
    std::vector<std::string> help;
    for (const std::string& text : recorder.payloads("helpTextChanged"))
        if (text.compare(0, 8, "Scanning") == 0 || text == "Scan completed.")
            help.push_back(text);
    EXPECT_EQ(help, expected);
    EXPECT_EQ(shownWindow()->helpBox->text, "Scan completed.");
    EXPECT_NE(std::find(expected.begin(), expected.end(), "Scanning " + debian + "/Kars-vst.so"), expected.end());
    // A long path in Japanese is cut whole characters short of the 128-byte buffer.
    std::string japanese = "/";
    for (int i = 0; i < 200; ++i)
        japanese += "\xE6\x97\xA5";
    const std::string cut = PluginsAutoDetectLink::progressText(japanese);
    EXPECT_EQ(cut.size(), 127u) << "\"Scanning /\" and 39 characters of 3 bytes";
    EXPECT_EQ(cut, "Scanning " + japanese.substr(0, 1 + 39 * 3));

    // The old result of this system is gone, the other system's kept; the
    // test instruments and Debian's are known now.
    EXPECT_EQ(scanRows(1), "/old/one.so");
    const std::string rows = scanRows(2);
    EXPECT_EQ(rows.find("/old/two.so"), std::string::npos);
    // What the probe found: the instruments' unique IDs, nothing for the crash.
    const auto fxIdOf = [this](const std::string& path) {
        return home->db().scalar("select FXID from PLUGIN_SCAN where OS=2 and PLUGIN_PATH='" + path + "'");
    };
    EXPECT_EQ(fxIdOf(library("keltestsynth")), "KTs1");
    EXPECT_EQ(fxIdOf(library("keltestsynth-chunks")), "KTs2");
    EXPECT_EQ(fxIdOf(debian + "/Kars-vst.so"), "DKrs");
    EXPECT_EQ(scanResultOf(library("keltestsynth-crash")), stored(KelDB::scanFailed));
    // A library without an entry did not crash the probe: it is no plug-in.
    EXPECT_EQ(scanResultOf(library("keltestsynth-MAIN")), stored(KelDB::scanNotAPlugin));
    // Effects load in the probe and are no instruments: stored as such,
    // without a unique ID.
    for (const std::string effect : {"ZynDistortion.so", "ZynReverb.so", "MVerb-vst.so", "3BandEQ-vst.so"}) {
        EXPECT_EQ(scanResultOf(debian + "/" + effect), stored(KelDB::scanNotAnInstrument)) << effect;
        EXPECT_EQ(fxIdOf(debian + "/" + effect), "") << effect;
    }
    EXPECT_TRUE(dialogs->calls().empty());

    // The next scan probes nothing it knows and asks only about the library
    // that crashed (answered No: it is probed again and crashes again), not
    // about the one that is no plug-in.
    ScanEvents again;
    scan();
    std::vector<std::string> asked;
    for (const auto& call : dialogs->calls())
        asked.push_back(call.text);
    EXPECT_EQ(asked, std::vector<std::string>{"Plugin keltestsynth-crash.so crashed the last time it was scanned. "
                                              "Blacklist it ?"});
    EXPECT_EQ(again.results(), std::vector<std::string>{"result " + library("keltestsynth-crash") + " 1 0"});
}

TEST_F(OptionsScan, ShiftAsksForTheFolderAndACancelledQuestionChangesNothing)
{
    KelConfiguration::instance()->vsti.vstPluginsFolder64 = "/kept/folder";
    ASSERT_NE(showOptions(), nullptr);
    settingsWrites->take();

    // Cancelled: the setting stays, nothing is written, no scan starts.
    scriptFolders({""});
    ScanEvents events;
    clickOn(scanLink(), kLButton | kShift);
    idle();
    EXPECT_EQ(choosers->prompts(), (std::vector<std::string>{"Please locate VST plugins directory"}));
    EXPECT_EQ(KelConfiguration::instance()->vsti.vstPluginsFolder64, "/kept/folder");
    EXPECT_EQ(settingsWrites->take(), 0);
    EXPECT_FALSE(scanLink()->getScanner().isRunning());
    EXPECT_TRUE(events.lines().empty());

    // Chosen with backslashes: stored with slashes and written before the scan.
    std::string answer = folder;
    std::replace(answer.begin(), answer.end(), '/', '\\');
    scriptFolders({answer});
    std::string storedAtStart;
    events.onScanning = [&](const std::string&) {
        if (storedAtStart.empty())
            storedAtStart = storedSetting("kel.vstPluginsFolder64");
    };
    scan(kLButton | kShift);
    EXPECT_EQ(KelConfiguration::instance()->vsti.vstPluginsFolder64, folder);
    EXPECT_EQ(storedAtStart, folder);
    EXPECT_EQ(home->db().scalar("select FXID from PLUGIN_SCAN where PLUGIN_PATH='" + library("keltestsynth-chunks") + "'"),
              "KTs2");

    // A second scan of the same folder probes it again.
    ScanEvents again;
    scan();
    EXPECT_EQ(again.lines().front(), "started");
    EXPECT_GE(again.lines().size(), 6u) << "started, four libraries, finished";
}

// The link's text is shorter than its box: a press anywhere in the box
// reaches it, also once the text has sized the link.
TEST_F(OptionsScan, ThePressAnywhereInTheLinksBoxReachesIt)
{
    ASSERT_NE(showOptions(), nullptr);
    render("options-scan-link");
    const CRect box = Vantor::GuiProperties::getRect("Options.pluginsAutodetectLink", CRect());
    ASSERT_LT(scanLink()->getViewSize().right, box.right - 4) << "the text fills the box";
    for (const CPoint& inBox : {CPoint(box.right - 2, box.top + 2), CPoint(box.right - 2, box.bottom - 2)}) {
        scriptFolders({""});
        const std::size_t asked = choosers->prompts().size();
        CPoint where(inBox);
        shownWindow()->localToFrame(where);
        click(where.x, where.y, kLButton | kShift);
        idle();
        EXPECT_EQ(choosers->prompts().size(), asked + 1) << where.x << " " << where.y;
    }
}

TEST_F(OptionsScan, APressWhileScanningStopsTheScanAfterTheFileUnderWay)
{
    KelConfiguration::instance()->vsti.vstPluginsFolder64 = folder;
    ASSERT_NE(showOptions(), nullptr);
    // The scan waits at its first library until the test has pressed again.
    std::mutex lock;
    std::condition_variable changed;
    bool pressed = false;
    ScanEvents events;
    events.onScanning = [&](const std::string&) {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return pressed; });
    };
    clickOn(scanLink());
    ASSERT_TRUE(idleUntil([this] { return scanLink()->getValue() == 1.f; }));
    clickOn(scanLink());
    EXPECT_EQ(scanLink()->text, "Scanning") << "the link waits for the scan's end";
    {
        std::lock_guard<std::mutex> guard(lock);
        pressed = true;
    }
    changed.notify_all();
    idleUntilScanEnded(events);
    EXPECT_EQ(events.results().size(), 1u);
    EXPECT_EQ(events.lines().back(), "finished");
    EXPECT_EQ(shownWindow()->helpBox->text, "Scan completed.");
}

TEST_F(OptionsScan, ClosingTheEditorOverAHangingPluginKillsTheProbeAndLeavesNoThread)
{
    const std::string hanging = home->home().root() + "/hanging";
    Poco::File(hanging).createDirectories();
    const std::string target = PluginHome::testSynthPath("keltestsynth-hang");
    ASSERT_EQ(::symlink(target.c_str(), (hanging + "/keltestsynth-hang.so").c_str()), 0);
    KelConfiguration::instance()->vsti.vstPluginsFolder64 = hanging;
    ASSERT_NE(showOptions(), nullptr);
    ScanEvents events;
    clickOn(scanLink());
    // The probe is under way once its library was announced and a child runs.
    ASSERT_TRUE(idleUntil([&] { return events.lines().size() >= 2 && !childProcesses().empty(); }));

    dispatch(effEditClose);
    // The probe was killed, not timed out: the library has no result at all.
    EXPECT_TRUE(events.results().empty());
    EXPECT_EQ(events.lines().back(), "finished");
    EXPECT_TRUE(childProcesses().empty());
    // The scan's pool thread is given back.
    EXPECT_TRUE(idleUntil([] { return KelThreadPool::instance()->used() == 0; }));
    EXPECT_EQ(scanRows(2).find("keltestsynth-hang"), std::string::npos);
}

// The crashing test instrument failed the last scan, so the scan asks whether
// to blacklist it, in a box of its own window that nobody answers. Closing
// the editor returns all the same: the question takes its safe answer (No,
// nothing stored) and its box goes, and the scan ends without probing the
// library. The next scan asks again; then the host closes the instance with
// the editor open, with the same end.
TEST_F(OptionsScan, ClosingTheEditorOrTheInstanceTakesAnOpenQuestionDown)
{
    XvfbServer server;
    DisplayScope display(server.display().c_str());
    struct WindowDialogs {
        std::shared_ptr<Vantor::os::DialogService> previous =
            Vantor::os::installDialogService(std::make_shared<Vantor::os::WindowDialogService>());
        ~WindowDialogs() { Vantor::os::installDialogService(previous); }
    } boxes;
    XClient user(server.display());
    const std::string crash = library("keltestsynth-crash");
    home->db().exec("insert into PLUGIN_SCAN(PLUGIN_PATH, FXID, SCAN_RESULT, OS) values ('" + crash + "', '', " +
                    stored(KelDB::scanFailed) + ", 2)");
    KelConfiguration::instance()->vsti.vstPluginsFolder64 = folder;

    struct Case {
        const char* name;
        std::function<void()> close;
    } cases[] = {
        {"the editor closed", [this] { dispatch(effEditClose); }},
        {"the instance closed",
         [this] {
             PluginHome::close(effect);
             effect = nullptr;
             kel = nullptr;
             editor = nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!editor->getFrame()) {
            ASSERT_TRUE(openEditor());
        }
        ASSERT_NE(showOptions(), nullptr);
        const std::vector<std::string> children = childProcesses();   // the X server
        ScanEvents events;
        clickOn(scanLink());
        ASSERT_NE(user.waitForWindow("Warning"), 0ul) << "no blacklist question";

        // The last instance going announces Kel's end once its background
        // work is over: the scan has ended by then.
        struct AtTermination {
            ScanEvents& events;
            std::vector<std::string> seen;
            void on(const void*, const Poco::UInt64&) { seen = events.lines(); }
        } termination{events, {}};
        KelEventHub::globalTerminationRequested += Poco::priorityDelegate(&termination, &AtTermination::on, 0);
        c.close();
        KelEventHub::globalTerminationRequested -= Poco::priorityDelegate(&termination, &AtTermination::on, 0);
        if (!effect) {
            ASSERT_FALSE(termination.seen.empty());
            EXPECT_EQ(termination.seen.back(), "finished");
        }
        XSync(user.get(), False);
        EXPECT_EQ(findViewableWindow(user.get(), "Warning"), 0ul);
        EXPECT_EQ(events.lines().back(), "finished");
        for (const std::string& result : events.results())
            EXPECT_EQ(result.find(crash), std::string::npos) << result;
        EXPECT_EQ(scanResultOf(crash), stored(KelDB::scanFailed));
        EXPECT_EQ(childProcesses(), children);
    }
}
