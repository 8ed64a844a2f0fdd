// Kel.so in kel-play --gui with a hosted instrument whose editor asks the
// host for its size inside effEditOpen (the test instrument's sizing
// variant, 320 x 240 while its rectangle says 200 x 100), driven through
// the X server of the test's own: a double click on its result opens the
// editor, a double click on the preset's name closes it and opens it again,
// and a click on the synth's other result switches with the window open,
// which opens the new instrument's editor. Each time the window has the
// size the editor asked for, and the run goes on: nothing waits for ever.
// The test watches the windows come and go as the X server reports them and
// lets kel-play go on by the files its "wait file" actions wait for.
#include "KelPlayActions.h"
#include "KelPlaySkin.h"
#include "X11Fixtures.h"

#include "support/DbHome.h"
#include "support/EditorHome.h"
#include "support/PluginHome.h"
#include "support/ProgramRun.h"
#include "support/SwitchHome.h"

#include <X11/Xlib.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Size {
    int width = 0, height = 0;
    bool operator==(const Size& other) const { return width == other.width && height == other.height; }
};

std::ostream& operator<<(std::ostream& out, const Size& size)
{
    return out << size.width << " x " << size.height;
}

// Windows come and go while they are asked about.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

// What the X server tells a client that watches the screen's top-level
// windows: each one mapped (with its title and size then), or leaving the
// screen (unmapped or destroyed: Kel hides an editor's window a moment
// before it destroys it), in the server's order.
class ScreenWatcher {
public:
    explicit ScreenWatcher(Display* display) : display(display)
    {
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
        XSync(display, False);
    }
    struct Change {
        bool mapped = false;   // else unmapped or destroyed
        Window window = 0;
        std::string title;
        Size size;
    };
    // The next change; mapped false and window 0 when none came before the
    // bound of a run that hangs.
    Change next()
    {
        Change change;
        waitFor(
            [&] {
                while (XPending(display)) {
                    XEvent event;
                    XNextEvent(display, &event);
                    if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(display)) {
                        change.mapped = true;
                        change.window = event.xmap.window;
                        char* name = nullptr;
                        if (XFetchName(display, change.window, &name) && name) {
                            change.title = name;
                            XFree(name);
                        }
                        XWindowAttributes attributes{};
                        XGetWindowAttributes(display, change.window, &attributes);
                        change.size = {attributes.width, attributes.height};
                        return true;
                    }
                    if (event.type == UnmapNotify && event.xunmap.event == DefaultRootWindow(display)) {
                        change.window = event.xunmap.window;
                        return true;
                    }
                    if (event.type == DestroyNotify && event.xdestroywindow.event == DefaultRootWindow(display)) {
                        change.window = event.xdestroywindow.window;
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(120));
        return change;
    }
    // The next window titled title mapped, skipping other changes.
    Change nextMapped(const std::string& title)
    {
        for (;;) {
            const Change change = next();
            if (!change.window || (change.mapped && change.title == title))
                return change;
        }
    }
    // Whether window leaves the screen before the bound, skipping other
    // changes.
    bool left(Window window)
    {
        for (;;) {
            const Change change = next();
            if (!change.window)
                return false;
            if (!change.mapped && change.window == window)
                return true;
        }
    }

private:
    Display* display;
};

} // namespace

TEST(KelPlayHostedEditor, AnEditorThatAsksItsSizeWhileOpeningOpensFromResultsNameAndSwitches)
{
    XvfbServer server(1280, 800);
    EditorHome home;
    constexpr Poco::UInt32 synth = 650, first = 60;
    {
        DbHome& db = home.db();
        DbHome::Batch batch(db);
        SwitchHome::insertSynth(db, {synth, "Sizing Editor", "KTsS",
                                     PluginHome::testSynthPath("keltestsynth-editor-sizing"), 0});
        const std::string image = SwitchHome::parameterImage("KTsS", {0.1f, 1.0f});
        SwitchHome::insertPreset(db, {first, "Sizing One", synth, image, 60, 0, ""});
        SwitchHome::insertPreset(db, {first + 1, "Sizing Two", synth, image, 61, 0, ""});
        batch.commit();
    }
    const std::string skinFolder = home.skinFolder();
    const SkinProperties skin = skinProperties(skinFolder);
    // The search's results, "Sizing One" then "Sizing Two", in the list's
    // first two boxes.
    int left = 0, top = 0, width = 0, height = 0;
    skinPair(*skin, "PresetSearchResultList.position", left, top);
    skinPair(*skin, "PresetSearchResultBox.size", width, height);
    const bool oneColumn = skin->getInt("PresetSearchResultList.colums") == 1;
    const std::string firstResult = firstResultPoint(*skin);
    const std::string secondResult = oneColumn ? std::to_string(left + width / 2) + " " +
                                                     std::to_string(top + height + height / 2)
                                               : std::to_string(left + width + width / 2) + " " +
                                                     std::to_string(top + height / 2);

    const std::string root = home.home().root();
    const auto sign = [&](int n) { return root + "/seen-" + std::to_string(n); };
    // Double clicks a pause apart, beyond the double-click time.
    const std::string actions = "0 click TextSearchBox\n+0 wait idles 2\n+0 type sizing\n+0 wait idles 2\n"
                                "+0 click " + firstResult + " double\n+0 wait name Sizing One\n"
                                "+0 wait file " + sign(1) + "\n"
                                "+0.5 click CurrentPresetNameDisplayer double\n+0 wait file " + sign(2) + "\n"
                                "+0.5 click CurrentPresetNameDisplayer double\n+0 wait file " + sign(3) + "\n"
                                "+0.5 click " + secondResult + "\n+0 wait name Sizing Two\n"
                                "+0 wait file " + sign(4) + "\n+0 end\n";
    XClient client(server.display());
    XSetErrorHandler(ignoreErrors);
    ScreenWatcher screen(client.get());
    ProgramRun run;
    std::thread play([&] {
        run = ProgramRun::start(PluginHome::playProgramPath(),
                                {PluginHome::kelLibraryPath(), "--gui", "--skin", skinFolder, "-s", "120", "-o",
                                 root + "/kel.wav", "-e", "", "--actions", actions},
                                root, {{"DISPLAY", server.display()}});
    });
    // The hosted editor's window is titled with the instrument's name.
    const std::string title = "KelTestSynth";
    const Size asked{320, 240};
    const auto letGo = [&](int n) { std::ofstream(sign(n)) << "seen\n"; };

    ScreenWatcher::Change shown = screen.nextMapped(title);
    EXPECT_NE(shown.window, 0u) << "a double click on the result opens the editor";
    EXPECT_EQ(shown.size, asked);
    letGo(1);
    EXPECT_TRUE(screen.left(shown.window)) << "a double click on the name closes it";
    letGo(2);
    shown = screen.nextMapped(title);
    EXPECT_NE(shown.window, 0u) << "a double click on the name opens it again";
    EXPECT_EQ(shown.size, asked);
    letGo(3);
    EXPECT_TRUE(screen.left(shown.window)) << "the switch closes the old instrument's";
    shown = screen.nextMapped(title);
    EXPECT_NE(shown.window, 0u) << "and opens the new one's";
    EXPECT_EQ(shown.size, asked);
    letGo(4);
    play.join();
    EXPECT_EQ(run.code, 0) << run.errors << run.output;
    for (const char* problem : {"still running", "skipped", "not done"})
        EXPECT_EQ(run.output.find(problem), std::string::npos) << run.output;
}

// Kars has no editor of its own (effFlagsHasEditor not set): a double click
// on its result and one on the preset's name open no window.
TEST(KelPlayHostedEditor, AnInstrumentWithoutAnEditorGetsNoWindowFromADoubleClick)
{
    XvfbServer server(1280, 800);
    EditorHome home;
    const std::string name =
        home.db().scalar("select ITEM_NAME from ITEMS where ITEM_ID=" + std::to_string(EditorHome::firstKars));
    const std::string skinFolder = home.skinFolder();
    const SkinProperties skin = skinProperties(skinFolder);
    XClient client(server.display());
    XSetErrorHandler(ignoreErrors);
    ScreenWatcher screen(client.get());
    // The idles after each double click: the toggle is done within the
    // click's own idle, a window it opened mapped before that ends.
    const std::string actions = "0 click TextSearchBox\n+0 wait idles 2\n+0 type " + name +
                                "\n+0 wait idles 2\n+0 click " + firstResultPoint(*skin) + " double\n+0 wait name " +
                                name + "\n+0 wait idles 4\n+0.5 click CurrentPresetNameDisplayer double\n"
                                "+0 wait idles 4\n+0 end\n";
    const std::string root = home.home().root();
    const ProgramRun run = ProgramRun::start(PluginHome::playProgramPath(),
                                             {PluginHome::kelLibraryPath(), "--gui", "--skin", skinFolder, "-s", "60",
                                              "-o", root + "/kel.wav", "-e", "", "--actions", actions},
                                             root, {{"DISPLAY", server.display()}});
    EXPECT_EQ(run.code, 0) << run.errors << run.output;
    for (const char* problem : {"still running", "skipped", "not done"})
        EXPECT_EQ(run.output.find(problem), std::string::npos) << run.output;
    // Every window kel-play showed is mapped by now; the run's own came first.
    std::vector<std::string> shown;
    XSync(client.get(), False);
    while (XPending(client.get())) {
        const ScreenWatcher::Change change = screen.next();
        if (change.mapped)
            shown.push_back(change.title);
    }
    EXPECT_EQ(shown.size(), 1u) << ::testing::PrintToString(shown);
}

// amsynth's editor (GTK 2), opened by a double click on the preset's name,
// brings in GDK, which puts in a process-wide X error handler that ends the
// process on any error it is given, whichever connection made the request.
// With a cache of 1 every switch closes the instrument it replaces: amsynth
// and its editor are closed and opened again among notes and program
// changes, then the host destroys Kel's window just after a switch, while
// Kel has the new preset to draw, and opens it again. Kel's requests on its
// lost window fail; none of their errors reaches GDK, and the run ends well.
TEST(KelPlayHostedEditor, AHostThatDestroysKelsWindowAfterAGtkEditorOpenedEndsWell)
{
    XvfbServer server(1280, 800);
    EditorHome home({"kel.pluginCacheSize: 1"});
    home.switches.addRealInstrumentPresets();
    const std::string root = home.home().root();
    const std::string bank = root + "/bank.chunk";
    const ProgramRun banked =
        ProgramRun::start(PluginHome::bankProgramPath(), {"-o", bank, "-n", "3", "amsynth", "Kars", "Nekobi"});
    ASSERT_EQ(banked.code, 0) << banked.errors;
    const std::string skinFolder = home.skinFolder();
    // The first double click's editor is waited for: it opens once where
    // amsynth's editor lives is settled (a moment after Kel's start, in a
    // host without a GLib loop), and one whose instrument was left while it
    // opened never shows.
    const std::string actions = "0 wait idles 2\n"
                                "+0.2 on 60\n+0 click CurrentPresetNameDisplayer double\n+0 wait shown amsynth\n"
                                "+0.2 off 60\n+0 program 1\n+0 wait idles 2\n"
                                "+0.2 program 0\n+0 wait idles 4\n"
                                "+0.2 key Escape\n+0 program 2\n+0 destroy\n+0.3 open\n+0 wait idles 4\n"
                                "+0.2 program 0\n+0 wait idles 4\n+0.2 click CurrentPresetNameDisplayer double\n"
                                "+0 wait idles 4\n+0.2 program 1\n+0 destroy\n+0.3 open\n+0 wait idles 4\n+0 end\n";
    XClient client(server.display());
    XSetErrorHandler(ignoreErrors);
    ScreenWatcher screen(client.get());
    const ProgramRun run = ProgramRun::start(PluginHome::playProgramPath(),
                                             {PluginHome::kelLibraryPath(), "--gui", "--skin", skinFolder, "-c", bank,
                                              "-s", "60", "-m", "realtime", "-o", root + "/kel.wav", "-e", "",
                                              "--actions", actions},
                                             root, {{"DISPLAY", server.display()}, {"HOME", root}});
    EXPECT_EQ(run.code, 0) << run.errors << run.output;
    EXPECT_EQ(run.errors.find("X Window System error"), std::string::npos) << run.errors;
    // GTK leaves GLib's threads (its main context's, dconf's) running for
    // the process's life: kel-play counts them as still running.
    for (const char* problem : {"skipped", "not done"})
        EXPECT_EQ(run.output.find(problem), std::string::npos) << run.output;
    // The windows shown, gone by now: kel-play's three and amsynth's editor
    // at least once. A double click asks for the toggle from inside the
    // host's idle, which waits for nothing: the toggle is made on the
    // editors' thread once no load holds the turn, before or after the
    // program change 0.2 s later (with a cache of 1 each change loads its
    // instrument). Each double click then opens or closes the editor of what
    // plays when it is made, and the hand-overs of the quick switches after
    // it bring the user's editor back on amsynth: at most two more shows.
    int shown = 0;
    XSync(client.get(), False);
    while (XPending(client.get()))
        shown += screen.next().mapped ? 1 : 0;
    EXPECT_GE(shown, 4);
    EXPECT_LE(shown, 7);
}
