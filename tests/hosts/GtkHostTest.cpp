// Kel.so in a host whose main thread runs GTK 2's main loop and redraws its
// own window in small pieces all the time (kel-gtk-host), as Ardour's GUI
// does, while Kel plays on the host's audio thread in real time and program
// changes go back and forth between amsynth's slot and Nekobi's, their
// editors opened by Kel at each change. amsynth's editor is GTK 2 too, the
// same GTK as the host's, and GTK runs on one thread at a time: the editor's
// calls must run on the host's loop, never beside it. The host lives through
// the whole run and closes Kel at its end.
//
// The same host as MusE and Ardour run Kel: its loop idles Kel's own editor
// while the user double-clicks the preset's name to toggle the playing
// instrument's editor; a burst of changes over three instruments whose
// editors open at each, after which only the playing one's may show;
// changes at a musician's pace over the same three under a window manager,
// during which never two of their editors show at once; and a
// loop thread that chooses programs while it waits for a thread of its own
// that opens Kel's editor; a host asking GDK for the window under the pointer
// all the time, over the place where the editors open and close. Each run ends by itself: the host aborts when its
// loop stops coming round.
//
// Where the host's loop meets the editors' work: the loop's own program
// changes never wait for an editor opening on Kel's thread; no editor opens
// inside the host's modal dialog; a host that closes Kel from inside a GLib
// instrument's editor open (which iterates the host's loop) finds nothing of
// Kel's left running on what it freed; and a process whose helper thread
// iterated GLib's default context once, with no loop after, still gets
// amsynth's editor.
//
// Where the host's loop stops coming round: an editor of Kel's living on a
// loop that only a guest's editor idles kept going leaves the screen once
// those idles stop, for the next instrument's editor; and one whose Kel is
// closed while the loop is busy leaves it at once.
#include "support/PluginHome.h"
#include "support/ProgramRun.h"
#include "support/SwitchHome.h"
#include "support/WindowManagerSession.h"
#include "support/XvfbServer.h"

#include <Poco/AutoPtr.h>
#include <Poco/Util/PropertyFileConfiguration.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

// amsynth leaks what its effect allocates; the home's presets are made by
// loading it in this program. Fontconfig keeps what the default skin's
// drawing loaded for the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:amsynth_vst.so\nleak:libfontconfig.so\n";
}

namespace {

// What kel-gtk-host printed; -1 or empty where it said nothing.
struct HostReport {
    int changes = -1, redraws = -1, shown = -1, amsynth = -1;
    int doubleClicks = -1, threadOpens = -1;
    int pointerQueries = -1, pointerOverEditors = -1;
    std::vector<std::string> showing;   // titles of the hosted windows showing at the end
    int program = -1;                   // what Kel plays then
    std::string programName;
    // With --close-while-busy: Kel's windows showing 2 s after its close
    // returned, and whether the host looked.
    std::vector<std::string> showingAfterClose;
    bool lookedAfterClose = false;
    // The loop's effSetProgram calls, the ms spent in them, the longest,
    // and the ticks of its 10 ms timeout.
    int setPrograms = -1;
    double setProgramMs = -1, longestSetProgramMs = -1;
    int ticks = -1;
    int openedInDialog = -1;
    int closedInside = -1;
    int sourcesOffLoop = -1;   // the host's own sources run on another thread than its main one
    // With --sample: the times two hosted windows showed at once, and the
    // longest of them, in ms.
    int overlaps = -1;
    double longestOverlapMs = -1;
};

// The titles of a line "<what>: <n> [title|title]", true when line is one.
bool readTitles(const std::string& line, const std::string& what, std::vector<std::string>& titles)
{
    int count = 0, end = 0;
    if (std::sscanf(line.c_str(), (what + ": %d [%n").c_str(), &count, &end) != 1 || end == 0)
        return false;
    std::string text = line.substr(static_cast<std::size_t>(end));
    text.pop_back();   // ']'
    for (std::size_t from = 0; count > 0 && from <= text.size();) {
        const std::size_t bar = text.find('|', from);
        titles.push_back(text.substr(from, bar - from));
        if (bar == std::string::npos)
            break;
        from = bar + 1;
    }
    return true;
}

HostReport readReport(const std::string& output)
{
    HostReport report;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        int end = 0;
        if (std::sscanf(line.c_str(), "changes %d, redraws %d, editors shown %d, amsynth's %d", &report.changes,
                        &report.redraws, &report.shown, &report.amsynth) == 4)
            continue;
        if (std::sscanf(line.c_str(), "double clicks %d, editor thread opens %d", &report.doubleClicks,
                        &report.threadOpens) == 2)
            continue;
        if (std::sscanf(line.c_str(), "set program %d total %lf longest %lf, ticks %d", &report.setPrograms,
                        &report.setProgramMs, &report.longestSetProgramMs, &report.ticks) == 4)
            continue;
        if (std::sscanf(line.c_str(), "opened in dialog %d", &report.openedInDialog) == 1)
            continue;
        if (std::sscanf(line.c_str(), "closed inside guest %d", &report.closedInside) == 1)
            continue;
        if (std::sscanf(line.c_str(), "host sources off the loop %d", &report.sourcesOffLoop) == 1)
            continue;
        if (std::sscanf(line.c_str(), "overlaps %d, longest %lf", &report.overlaps, &report.longestOverlapMs) == 2)
            continue;
        if (std::sscanf(line.c_str(), "pointer queries %d, over hosted editors %d", &report.pointerQueries,
                        &report.pointerOverEditors) == 2)
            continue;
        if (readTitles(line, "showing at end", report.showing))
            continue;
        if (readTitles(line, "showing after close", report.showingAfterClose)) {
            report.lookedAfterClose = true;
            continue;
        }
        if (std::sscanf(line.c_str(), "playing: %d %n", &report.program, &end) == 1)
            report.programName = line.substr(static_cast<std::size_t>(end));
    }
    return report;
}

// A bank written by kel-bank over the home's presets of synths.
std::string writeBank(SwitchHome& home, const std::vector<std::string>& synths)
{
    const std::string bank = home.home.root() + "/bank.chunk";
    std::vector<std::string> arguments = {"-o", bank, "-n", std::to_string(synths.size())};
    arguments.insert(arguments.end(), synths.begin(), synths.end());
    const ProgramRun banked = ProgramRun::start(PluginHome::bankProgramPath(), arguments);
    EXPECT_EQ(banked.code, 0) << banked.errors;
    return bank;
}

// kel-gtk-host on the server over the home with options, then Kel.so, the
// bank and the positional rest.
ProgramRun runHost(const XvfbServer& server, SwitchHome& home, std::vector<std::string> options,
                   const std::string& bank, const std::vector<std::string>& rest)
{
    const std::string root = home.home.root();
    options.push_back(PluginHome::kelLibraryPath());
    options.push_back(bank);
    options.insert(options.end(), rest.begin(), rest.end());
    return ProgramRun::start(KEL_GTK_HOST, options, root,
                             {{"DISPLAY", server.display()},
                              {"HOME", root},
                              {"XDG_DATA_HOME", root + "/data"},
                              {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}});
}

void expectNoToolkitErrors(const ProgramRun& run)
{
    EXPECT_EQ(run.errors.find("Gdk"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("X Window System error"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("no progress"), std::string::npos) << run.errors;
}

// The centre of the current preset's name in the home's default skin, as
// "X,Y" in Kel's editor.
std::string presetNameCentre(SwitchHome& home)
{
    const Poco::AutoPtr<Poco::Util::PropertyFileConfiguration> skin =
        new Poco::Util::PropertyFileConfiguration(home.home.db().folder() + "skins/default/skin.properties");
    int left = 0, top = 0, width = 0, height = 0;
    std::sscanf(skin->getString("CurrentPresetNameDisplayer.position").c_str(), "%dx%d", &left, &top);
    std::sscanf(skin->getString("CurrentPresetNameDisplayer.size").c_str(), "%dx%d", &width, &height);
    return std::to_string(left + width / 2) + "," + std::to_string(top + height / 2);
}

} // namespace

TEST(GtkHost, AmsynthsEditorOpenedByKelAtEachChangeLeavesTheHostsLoopWhole)
{
    XvfbServer server(1280, 800);
    SwitchHome home({"kel.automaticallyOpenPluginsEditor: true"});
    home.addRealInstrumentPresets();
    const std::string bank = writeBank(home, {"amsynth", "Nekobi"});

    // 12 s of changes 400 ms apart (KEL_GTK_HOST_SECONDS for longer runs):
    // amsynth's editor opens about 15 times. GTK's and fontconfig's
    // allocations kept for the process are not Kel's.
    const char* const longer = std::getenv("KEL_GTK_HOST_SECONDS");
    const std::string seconds = longer && *longer ? longer : "12";
    const ProgramRun run = runHost(server, home, {}, bank, {seconds, "400", "2"});
    ASSERT_EQ(run.code, 0) << run.errors << run.output;
    const HostReport report = readReport(run.output);
    ASSERT_GE(report.changes, 0) << run.output << run.errors;
    EXPECT_GE(report.changes, std::atoi(seconds.c_str()) * 2);
    EXPECT_GT(report.redraws, 0) << "the host's loop redrew";
    // Each change hands the editor to the new instrument; on a busy machine
    // a later change may overtake one before its editor opened.
    EXPECT_GE(report.amsynth, 1) << run.output;
    expectNoToolkitErrors(run);
}

// MusE's heartbeat idles Kel's editor from the host's GLib loop; a double
// click on the preset's name opens or closes the playing instrument's editor
// right inside that idle, amsynth's GTK editor among them, whose opening
// iterates the host's loop. Meanwhile notes and program changes go between
// amsynth and Nekobi on the audio thread. The host lives through it all.
TEST(GtkHost, EditorsToggledFromKelsEditorThatTheHostsLoopIdlesLeaveTheHostWhole)
{
    XvfbServer server(1280, 800);
    SwitchHome home({"kel.pluginCacheSize: 2"});
    home.addRealInstrumentPresets();
    home.addDefaultSkin();
    const std::string bank = writeBank(home, {"amsynth", "Nekobi"});

    // 16 s of changes 0.5-0.75 s apart, a double click every 2-3.5 s.
    const ProgramRun run = runHost(server, home, {"--double-click", presetNameCentre(home), "--settle", "500"}, bank,
                                   {"16", "500-750", "2"});
    ASSERT_EQ(run.code, 0) << run.errors << run.output;
    const HostReport report = readReport(run.output);
    EXPECT_GE(report.changes, 16) << run.output;
    EXPECT_GE(report.doubleClicks, 3) << run.output;
    // Nothing opens an editor here but the double clicks. Only the playing
    // instrument's editor shows: on a slow machine the next change may
    // overtake each one before its window shows, after amsynth's has opened
    // in the host's GTK (which counts as opened).
    EXPECT_GE(report.shown + report.amsynth, 1) << "a double click opened an editor\n" << run.output;
    expectNoToolkitErrors(run);
}

// Changes 10-50 ms apart for 3 s over LSP Trigger, amsynth and Nekobi, each
// kept in the cache and its editor opened at each change: once the changes
// have stopped and the editors had time to settle, at most the playing
// instrument's editor shows.
TEST(GtkHost, AfterABurstOfChangesOnlyThePlayingInstrumentsEditorShows)
{
    XvfbServer server(1280, 800);
    SwitchHome home({"kel.pluginCacheSize: 16", "kel.automaticallyOpenPluginsEditor: true"});
    home.addRealInstrumentPresets();
    home.addLspTriggerPreset();
    const std::string bank = writeBank(home, {"LSP Trigger", "amsynth", "Nekobi"});

    const ProgramRun run = runHost(server, home, {"--settle", "5500"}, bank, {"3", "10-50", "3"});
    ASSERT_EQ(run.code, 0) << run.errors << run.output;
    const HostReport report = readReport(run.output);
    ASSERT_GE(report.changes, 40) << run.output;
    // The editor windows' titles, by slot.
    const char* const titles[] = {"Trigger", "amsynth", "Nekobi"};
    ASSERT_TRUE(report.program >= 0 && report.program < 3) << run.output;
    EXPECT_LE(report.showing.size(), 1u) << run.output;
    for (const std::string& title : report.showing)
        EXPECT_NE(title.find(titles[report.program]), std::string::npos)
            << title << " shows while " << report.programName << " plays\n" << run.output;
    expectNoToolkitErrors(run);
}

// The host's loop chooses programs with effSetProgram, amsynth's editor
// opened by Kel at each, while a timeout of the same loop starts a thread
// that opens and closes Kel's editor and waits for it, as Ardour's GUI
// waits for its editor thread. Neither may wait for the other: the host
// ends. Both slots' instruments are kept ready, as with the default cache:
// the changes load nothing on the loop.
TEST(GtkHost, ALoopThatWaitsForAThreadOpeningKelsEditorWhileChoosingProgramsEnds)
{
    XvfbServer server(1280, 800);
    SwitchHome home({"kel.pluginCacheSize: 3", "kel.automaticallyOpenPluginsEditor: true"});
    home.addRealInstrumentPresets();
    home.addDefaultSkin();
    const std::string bank = writeBank(home, {"amsynth", "Nekobi"});

    const ProgramRun run =
        runHost(server, home, {"--set-program", "--editor-thread", "20-60", "--at-least", "2,5", "--settle", "500"},
                bank, {"8", "150-300", "2"});
    ASSERT_EQ(run.code, 0) << run.errors << run.output;
    const HostReport report = readReport(run.output);
    // The loop's own changes wait while it waits for its editor thread, and
    // so does its reading of the editors' names (a window Kel closes before
    // the loop reads its name counts as no one's). On a slow machine the run
    // goes on until it has made both.
    EXPECT_GE(report.changes, 2) << run.output;
    EXPECT_GE(report.threadOpens, 5) << run.output;
    expectNoToolkitErrors(run);
}

namespace {

// The loop chooses programs with effSetProgram every 300 ms over LSP
// Trigger and Nekobi, whose editors open on Kel's thread, with every editor
// opened automatically and with none: the loop goes on through both, and
// editors show only when they are to. The time the loop spent in
// effSetProgram and how often its 10 ms timeout ran are printed for both, to
// compare: the slots' instruments are made ready ahead, so a change loads
// and restores nothing on the loop, and waits for no editor's open.
void checkLoopsProgramChanges(const XvfbServer& server, bool opens)
{
    SwitchHome home({"kel.pluginCacheSize: 16",
                     std::string("kel.automaticallyOpenPluginsEditor: ") + (opens ? "true" : "false")});
    home.addRealInstrumentPresets();
    home.addLspTriggerPreset();
    const std::string bank = writeBank(home, {"LSP Trigger", "Nekobi"});

    // Editors opened automatically: one whose instrument was left while it
    // opened never shows, and on a slow machine that may be every one until
    // the changes stop: the run waits for the last one.
    std::vector<std::string> options = {"--set-program", "--settle", "1000"};
    if (opens)
        options.insert(options.end(), {"--until-shown", "any"});
    const ProgramRun run = runHost(server, home, options, bank, {"9", "300", "2"});
    ASSERT_EQ(run.code, 0) << run.errors << run.output;
    const HostReport report = readReport(run.output);
    std::printf("[ figures  ] automatic opening %s: effSetProgram %d calls, %.1f ms inside, longest %.1f ms; "
                "%d ticks of 10 ms; %d editors shown\n",
                opens ? "on" : "off", report.setPrograms, report.setProgramMs, report.longestSetProgramMs,
                report.ticks, report.shown);
    EXPECT_GE(report.setPrograms, 3) << run.output;
    if (opens)
        EXPECT_GE(report.shown, 1) << run.output;
    else
        EXPECT_EQ(report.shown, 0) << run.output;
    expectNoToolkitErrors(run);
}

} // namespace

TEST(GtkHost, TheLoopsProgramChangesGoOnWhileEditorsOpenOnKelsThread)
{
    XvfbServer server(1280, 800);
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens ? "editors opened automatically" : "no editor opened");
        checkLoopsProgramChanges(server, opens);
    }
}

// The host shows a modal dialog of its own (gtk_dialog_run, a nested loop)
// for 5 s, during which program changes to amsynth come on the audio
// thread. amsynth's editor runs on the host's loop: Kel opens it once the
// host is back at its outer loop, never inside the dialog.
TEST(GtkHost, NoHostedEditorOpensInsideTheHostsModalDialog)
{
    XvfbServer server(1280, 800);
    SwitchHome home({"kel.automaticallyOpenPluginsEditor: true"});
    home.addRealInstrumentPresets();
    const std::string bank = writeBank(home, {"amsynth"});

    // The dialog from 0.5 s to 5.5 s; changes to amsynth's slot from 1.5 s
    // to 8.5 s, 2 s apart: three inside the dialog, one after it.
    const ProgramRun run = runHost(server, home, {"--modal-dialog", "500,5000", "--start", "1500", "--settle", "2500"},
                                   bank, {"7", "2000", "1"});
    ASSERT_EQ(run.code, 0) << run.errors << run.output;
    const HostReport report = readReport(run.output);
    ASSERT_GE(report.changes, 3) << run.output;
    EXPECT_EQ(report.openedInDialog, 0) << "a hosted editor opened inside the host's modal dialog\n" << run.output;
    EXPECT_GE(report.amsynth, 1) << "amsynth's editor opened after the dialog\n" << run.output;
    expectNoToolkitErrors(run);
}

namespace {

// The host closes Kel (effStopProcess, effMainsChanged 0, effClose) from a
// handler of its loop that runs inside a GLib instrument's editor open or
// close, each of which iterates the host's loop: a timeout, or its window's
// delete-event (a WM_DELETE_WINDOW the host's own thread sends it); with
// insideClose, only inside the close, whose loader Kel is closing while the
// host closes Kel. Kel frees nothing that the open or close still on the
// stack goes back to, the close returns, the run ends cleanly and
// AddressSanitizer finds nothing.
void checkClosingInsideGuest(const XvfbServer& server, const std::string& mode, bool insideClose)
{
    SwitchHome home({"kel.automaticallyOpenPluginsEditor: true"});
    home.addRealInstrumentPresets();
    home.addGlibSynthPreset();
    const std::string bank = writeBank(home, {"Nekobi", "GLib Synth"});

    std::vector<std::string> options = {"--close-inside-guest", mode, "--settle", "500"};
    if (insideClose)
        options.insert(options.end(), {"--inside-close", PluginHome::testSynthPath("keltestsynth-glib")});
    const ProgramRun run = runHost(server, home, options, bank, {"8", "300", "2"});
    EXPECT_EQ(run.errors.find("AddressSanitizer"), std::string::npos) << run.errors;
    ASSERT_EQ(run.code, 0) << run.errors << run.output;
    const HostReport report = readReport(run.output);
    EXPECT_EQ(report.closedInside, 1) << "the GLib instrument's editor iterated the host's loop\n"
                                      << run.output;
    expectNoToolkitErrors(run);
}

} // namespace

TEST(GtkHost, ClosingKelInsideAGLibInstrumentsEditorOpenLeavesTheHostWhole)
{
    XvfbServer server(1280, 800);
    for (const char* mode : {"timeout", "delete"})
        for (const bool insideClose : {false, true}) {
            SCOPED_TRACE(std::string(mode) + (insideClose ? ", inside a close" : ""));
            checkClosingInsideGuest(server, mode, insideClose);
        }
}

namespace {

// A host without a GLib loop, in whose process a helper thread iterated
// GLib's default main context once or in a burst and never again (before Kel
// was made, or after, before the first change): no loop comes round for
// amsynth's editor, which opens on Kel's own thread and shows; the host's
// close returns.
void checkHelperIterated(const XvfbServer& server, const std::vector<std::string>& how)
{
    SwitchHome home({"kel.automaticallyOpenPluginsEditor: true"});
    home.addRealInstrumentPresets();
    const std::string bank = writeBank(home, {"Nekobi", "amsynth"});

    // The last change is amsynth's, whose editor the run waits for.
    std::vector<std::string> options = how;
    options.insert(options.end(), {"--settle", "3000", "--until-shown", "amsynth"});
    const ProgramRun run = runHost(server, home, options, bank, {"4", "1000", "2"});
    ASSERT_EQ(run.code, 0) << run.errors << run.output;
    const HostReport report = readReport(run.output);
    ASSERT_GE(report.changes, 3) << run.output;
    EXPECT_GE(report.amsynth, 1) << "amsynth's editor showed\n" << run.output;
}

} // namespace

TEST(GtkHost, AmsynthsEditorShowsWhereAHelperThreadIteratedGLibOnlyOnceOrInABurst)
{
    XvfbServer server(1280, 800);
    const std::vector<std::vector<std::string>> cases = {
        {"--loop-once"},
        {"--loop-once-after"},
        {"--loop-once", "--loop-burst", "3"},
        {"--loop-once", "--loop-burst", "10"},
        {"--loop-once-after", "--loop-burst", "3"},
        {"--loop-once-after", "--loop-burst", "10"}};
    for (const auto& how : cases) {
        SCOPED_TRACE(how.size() > 1 ? how[0] + " " + how[2] : how[0]);
        checkHelperIterated(server, how);
    }
}

// A host that makes Kel, gives it a bank and plays it 3.5 s before its GTK
// loop starts, as a host loading a long session first, with changes between
// Nekobi and amsynth (0 s, 1.5, 3, 4.5: amsynth's before the loop and after):
// amsynth's editor waits for the host's loop and opens there, and none of
// the host's sources ever runs on another thread (a GTK editor's idle on
// Kel's thread would run them there). With two Kels in the session, both
// wanting amsynth's editor at once, neither opens it elsewhere.
TEST(GtkHost, AmsynthsEditorWaitsForAHostLoopThatStartsLate)
{
    XvfbServer server(1280, 800);
    SwitchHome home({"kel.automaticallyOpenPluginsEditor: true"});
    home.addRealInstrumentPresets();
    const std::string bank = writeBank(home, {"Nekobi", "amsynth"});

    for (const std::vector<std::string>& kels : {std::vector<std::string>{}, std::vector<std::string>{"--second"}}) {
        SCOPED_TRACE(kels.empty() ? "one Kel" : "two Kels");
        std::vector<std::string> options = {"--loop-late", "3500", "--settle", "3000"};
        options.insert(options.end(), kels.begin(), kels.end());
        const ProgramRun run = runHost(server, home, options, bank, {"6", "1500", "2"});
        EXPECT_EQ(run.errors.find("AddressSanitizer"), std::string::npos) << run.errors;
        ASSERT_EQ(run.code, 0) << run.errors << run.output;
        const HostReport report = readReport(run.output);
        EXPECT_EQ(report.sourcesOffLoop, 0) << run.output;
        EXPECT_GE(report.amsynth, 1) << "amsynth's editor showed on the host's loop\n" << run.output;
        expectNoToolkitErrors(run);
    }
}

// A host that leaves its GTK loop and then closes Kel on a worker thread its
// main thread waits for (join), while amsynth's editor, which lives on that
// loop, is open, or closing after a change: the loop never comes round
// again, and effClose returns all the same, running nothing of amsynth's
// editor on the worker.
TEST(GtkHost, AHostClosingKelOffItsEndedLoopGetsTheCallBack)
{
    XvfbServer server(1280, 800);
    SwitchHome home({"kel.automaticallyOpenPluginsEditor: true"});
    home.addRealInstrumentPresets();
    // The last change is amsynth's: its editor is open as the loop ends, or
    // closing after changes 300 ms apart.
    const std::string bank = writeBank(home, {"Nekobi", "amsynth"});
    struct Case {
        const char* name;
        const char* period;
        const char* settle;
    };
    for (const Case& c : {Case{"open", "1000", "2500"}, Case{"closing", "300", "0"}}) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = runHost(server, home, {"--close-off-loop", "--settle", c.settle, "--watchdog", "20"},
                                       bank, {"4", c.period, "2"});
        EXPECT_EQ(run.errors.find("AddressSanitizer"), std::string::npos) << run.errors;
        ASSERT_EQ(run.code, 0) << run.errors << run.output;
        const HostReport report = readReport(run.output);
        EXPECT_GE(report.amsynth, 1) << run.output;
        expectNoToolkitErrors(run);
    }
}

// The host asks GDK every millisecond for the window under the pointer, which
// stands where Kel opens the hosted editors, as a host tracking what the
// pointer hovers and showing tooltips does, with GDK's own X error handler in
// place; meanwhile changes 300-600 ms apart over amsynth, LSP Trigger and
// Nekobi open and close their editors for 15 s. amsynth's GTK editor sits
// inside Kel's window in the host's own GDK, which keeps knowing that window
// as a foreign one; Kel's next windows come with the same id, and GDK names
// them by it when one of them is under the pointer (while its editor closes).
// Kel's window leaves the screen before it is destroyed, so that GDK never
// names a window that is gone (the error would end the host).
TEST(GtkHost, AHostAskingForTheWindowUnderThePointerOutlivesTheEditorsKelCloses)
{
    XvfbServer server(1280, 800);
    SwitchHome home({"kel.pluginCacheSize: 16", "kel.automaticallyOpenPluginsEditor: true"});
    home.addRealInstrumentPresets();
    home.addLspTriggerPreset();
    // amsynth's first: its editor opens as the run starts.
    const std::string bank = writeBank(home, {"amsynth", "LSP Trigger", "Nekobi"});

    // An editor whose instrument was left while it opened never shows, and
    // on a slow machine that may be every one until the changes stop: the
    // last of them is amsynth's, whose editor the run waits for.
    const ProgramRun run =
        runHost(server, home, {"--pointer-query", "--settle", "500", "--end-on", "0", "--until-shown", "amsynth"}, bank,
                {"15", "300-600", "3"});
    ASSERT_EQ(run.code, 0) << run.errors << run.output;
    const HostReport report = readReport(run.output);
    EXPECT_GE(report.changes, 20) << run.output;
    EXPECT_GE(report.amsynth, 1) << run.output;
    // GDK found amsynth's editor under the pointer.
    EXPECT_GE(report.pointerOverEditors, 1) << run.output;
    expectNoToolkitErrors(run);
}

// The playing instrument's editor opened automatically at each change, 0.3
// to 0.9 s apart for 20 s over LSP Trigger, amsynth and Nekobi (slots 1 0 1
// 2), under a window manager: amsynth's editor lives on the host's loop,
// the others on Kel's thread, and neither home waits for the other. A
// thread of the host looks every 20 ms at the hosted editors on the
// screen: never two stand there together for as long as 100 ms (a look
// walks the window tree, which may meet one window going and the next
// coming within one look), and once the changes have stopped the playing
// instrument's editor shows, alone.
TEST(GtkHost, OneHostedEditorAtATimeShowsWhateverHomesTheirEditorsLiveAt)
{
    XvfbServer server(1280, 800);
    // The editor windows' titles, by slot.
    const char* const titles[] = {"Trigger", "amsynth", "Nekobi"};
    for (const char* managerName : {"openbox", "i3"}) {
        SCOPED_TRACE(managerName);
        WindowManagerSession manager(server.display(), managerName);
        SwitchHome home({"kel.pluginCacheSize: 16", "kel.automaticallyOpenPluginsEditor: true"});
        home.addRealInstrumentPresets();
        home.addLspTriggerPreset();
        const std::string bank = writeBank(home, {"LSP Trigger", "amsynth", "Nekobi"});

        const ProgramRun run =
            runHost(server, home, {"--sample", "20", "--settle", "3000", "--until-shown", "any"}, bank,
                    {"20", "300-900", "1,0,1,2"});
        ASSERT_EQ(run.code, 0) << run.errors << run.output;
        const HostReport report = readReport(run.output);
        std::printf("[ figures  ] %s: %d changes, %d overlaps, longest %.1f ms\n", managerName, report.changes,
                    report.overlaps, report.longestOverlapMs);
        ASSERT_GE(report.changes, 20) << run.output;
        ASSERT_GE(report.overlaps, 0) << run.output;
        EXPECT_LT(report.longestOverlapMs, 100) << "two hosted editors showed at once\n" << run.output;
        ASSERT_TRUE(report.program >= 0 && report.program < 3) << run.output;
        ASSERT_EQ(report.showing.size(), 1u) << report.programName << " plays\n" << run.output;
        EXPECT_NE(report.showing[0].find(titles[report.program]), std::string::npos)
            << report.showing[0] << " shows while " << report.programName << " plays\n" << run.output;
        expectNoToolkitErrors(run);
    }
}

namespace {

// Whether a window's title names amsynth, as Kel titles its editor.
bool namesAmsynth(const std::string& title)
{
    return strcasestr(title.c_str(), "amsynth") != nullptr;
}

} // namespace

// A host without GLib's loop whose own track's instrument is amsynth too: it
// opens that instrument's editor itself, into a plain X window, before it
// makes Kel (a session's editor left open), and idles it at every turn of
// its main thread's plain loop, as hosts without GLib do. amsynth's idle
// iterates GLib's default context there, so Kel takes that thread for the
// host's loop and opens its own amsynth editor there at the change to
// amsynth (2.5 s). At 4.5 s, once that editor has shown, the host closes its
// own editor and iterates GLib no more; the change to Nekobi follows (at 9 s,
// or once the close is done on a slow machine). Once the loop has not come
// round for 3 s, Kel's amsynth editor leaves the screen and Nekobi's shows:
// at the end it shows alone.
TEST(GtkHost, AnEditorOnAHostLoopThatStoppedComingRoundLeavesTheScreenToTheNext)
{
    XvfbServer server(1280, 800);
    SwitchHome home({"kel.automaticallyOpenPluginsEditor: true"});
    home.addRealInstrumentPresets();
    home.addLspTriggerPreset();
    const std::string bank = writeBank(home, {"LSP Trigger", "amsynth", "Nekobi"});

    // Changes to amsynth's slot at 2.5 s and Nekobi's at 9 s; the run waits
    // for Nekobi's editor (a minute at the most).
    const ProgramRun run =
        runHost(server, home,
                {"--own-editor", std::string(SwitchHome::amsynthPath) + ",0,4500", "--start", "2500", "--settle",
                 "2500", "--end-on", "2", "--until-shown", "Nekobi", "--sample", "100"},
                bank, {"7", "6500", "1,2"});
    EXPECT_EQ(run.errors.find("AddressSanitizer"), std::string::npos) << run.errors;
    ASSERT_EQ(run.code, 0) << run.errors << run.output;
    const HostReport report = readReport(run.output);
    EXPECT_GE(report.amsynth, 1) << "Kel's amsynth editor showed on the host's thread\n" << run.output;
    ASSERT_EQ(report.program, 2) << run.output;
    EXPECT_EQ(report.showing.size(), 1u) << run.output;
    for (const std::string& title : report.showing)
        EXPECT_FALSE(namesAmsynth(title)) << title << " stayed on the screen\n" << run.output;
    EXPECT_TRUE(std::any_of(report.showing.begin(), report.showing.end(),
                            [](const std::string& title) { return title.find("Nekobi") != std::string::npos; }))
        << "Nekobi's editor shows\n" << run.output;
    expectNoToolkitErrors(run);
}

// A GTK host closes Kel on a thread of its own, as a session closes, just as
// its loop starts a handler that keeps it busy for 1.5 s (a save, a long
// dialog), with amsynth's editor, which lives on that loop, on the screen:
// Kel lets go of amsynth there, its window off the screen at once, and 2 s
// after effClose has returned, none of Kel's windows shows.
TEST(GtkHost, AnEditorOfKelClosedWhileTheHostsLoopIsBusyLeavesTheScreen)
{
    XvfbServer server(1280, 800);
    SwitchHome home({"kel.automaticallyOpenPluginsEditor: true"});
    home.addRealInstrumentPresets();
    home.addLspTriggerPreset();
    const std::string bank = writeBank(home, {"LSP Trigger", "amsynth", "Nekobi"});

    // One change, to amsynth's slot, 0.5 s in; the close waits for its editor.
    const ProgramRun run =
        runHost(server, home, {"--close-while-busy", "1500", "--start", "500", "--until-shown", "amsynth"}, bank,
                {"1", "5000", "1,2"});
    EXPECT_EQ(run.errors.find("AddressSanitizer"), std::string::npos) << run.errors;
    ASSERT_EQ(run.code, 0) << run.errors << run.output;
    const HostReport report = readReport(run.output);
    ASSERT_TRUE(std::any_of(report.showing.begin(), report.showing.end(), namesAmsynth))
        << "amsynth's editor showed as Kel was closed\n" << run.output;
    ASSERT_TRUE(report.lookedAfterClose) << run.output;
    EXPECT_TRUE(report.showingAfterClose.empty()) << run.output;
    expectNoToolkitErrors(run);
}
