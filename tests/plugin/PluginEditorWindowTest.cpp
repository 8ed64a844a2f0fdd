// A hosted instrument's editor in a window of its own, on an Xvfb of the
// test's own: where a fresh window opens, that the place is kept after the
// user closes it, the arrow keys stepping through programs within bounds,
// one window per loader, the window thread's timer that pumps it, an
// editor idled before it closes however soon after its open, the
// plug-in's toggle, a real instrument's editor drawn into the window
// (saved as a PNG), and the user's editor through program changes, with and
// without a window manager's frame around it. None of them idles anything:
// the window thread serves the windows on its own, as in a host that never
// idles Kel.
#include "host/WindowCapture.h"
#include "core/KelDB.h"
#include "plugin/PluginLoader.h"
#include "plugin/PresetBrowserVsti.h"
#include "platform/os/window/PlatformWindow.h"
#include "platform/os/window/WindowDialogService.h"
#include "platform/os/window/WindowThread.h"
#include "support/FakeInstrument.h"
#include "support/Placement.h"
#include "support/DbHome.h"
#include "support/EventRecorder.h"
#include "support/HostedInstrument.h"
#include "support/LeakCheckOff.h"
#include "support/PluginHome.h"
#include "support/ShotPath.h"
#include "support/SwitchKel.h"
#include "support/SyncHome.h"
#include "support/WindowManagerSession.h"

#include "gui/X11Fixtures.h"
// Xlib's names (None, Bool) come after the test framework's.
#include "platform/gui/X11ErrorTrap.h"


#include <Poco/Delegate.h>

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Vantor::os::WindowThread;

// A screen large enough for a real editor.
class EditorWindow : public ::testing::Test {
protected:
    EditorWindow() : server(1280, 800), scope(server.display().c_str()) {}
    void SetUp() override
    {
        display = XOpenDisplay(server.display().c_str());
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override
    {
        // Windows still closing on the window threads go before the server.
        WindowThread::editors().stop();
        WindowThread::instance().stop();
        if (display)
            XCloseDisplay(display);
    }

    // The loader's window once it shows: Kel's switches only ask for an
    // editor, and its home opens it at its next turn. 0 when none is asked
    // for, or none comes.
    Window windowOf(const PluginLoader& loader) const
    {
        Window found = 0;
        SyncHome::eventually([&] {
            loader.editorHome().call([&] {
                found = loader.editorShows() && loader.editorWindow
                            ? static_cast<Window>(
                                  reinterpret_cast<std::uintptr_t>(loader.editorWindow->getPlatformHandle()))
                            : 0;
            });
            return found != 0 || !loader.hasEditorWindow();
        });
        return found;
    }

    // Where the window's client area is on the screen, as the X server says;
    // nowhere (all 0) once the window is gone. Kel may replace the windows
    // it opens at any time: the reads of this test's connection on them
    // trap their errors, which would otherwise end the test program.
    Placement placeOf(Window window) const
    {
        XSync(display, False);
        Vantor::gui::X11ErrorTrap gone(display);
        XWindowAttributes attributes{};
        int x = 0, y = 0;
        Window child;
        if (!XGetWindowAttributes(display, window, &attributes) ||
            !XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
            return {};
        return {x, y, x + attributes.width, y + attributes.height};
    }

    // The windows of the screen.
    std::vector<Window> topLevels() const
    {
        XSync(display, False);
        Window root, parent;
        Window* children = nullptr;
        unsigned int count = 0;
        XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
        std::vector<Window> windows(children, children + count);
        if (children)
            XFree(children);
        return windows;
    }

    // Whether window is (still) a window of the screen.
    bool isTopLevel(Window window) const
    {
        const std::vector<Window> windows = topLevels();
        return std::find(windows.begin(), windows.end(), window) != windows.end();
    }

    // How many windows of the screen that show bear title: top-level ones,
    // and those inside a window manager's frames (windows without a title,
    // or with one of the manager's own, as i3's).
    std::size_t windowsTitled(const std::string& title, Window parent = 0) const
    {
        if (!parent)
            XSync(display, False);
        Vantor::gui::X11ErrorTrap gone(display);
        Window root, above;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, parent ? parent : DefaultRootWindow(display), &root, &above, &children, &count))
            return 0;
        std::size_t found = 0;
        for (unsigned int i = 0; i < count; ++i) {
            const std::string name = titleOf(children[i]);
            if (name == title)
                found += shows(children[i]) ? 1 : 0;
            else
                found += windowsTitled(title, children[i]);
        }
        if (children)
            XFree(children);
        return found;
    }

    // Whether window shows on the screen (under a window manager: once the
    // manager has framed, placed and mapped it).
    bool shows(Window window) const { return isViewable(display, window); }

    // Empty once the window is gone.
    std::string titleOf(Window window) const
    {
        Vantor::gui::X11ErrorTrap gone(display);
        char* name = nullptr;
        std::string title;
        if (XFetchName(display, window, &name) && name) {
            title = name;
            XFree(name);
        }
        return title;
    }

    // Handles the events the X server has sent the loader's window, at
    // once, on the window thread (its timer does the same at its turns).
    void pump(PluginLoader& loader)
    {
        XSync(display, False);
        WindowThread::editors().call([&] {
            if (loader.editorWindow)
                loader.editorWindow->processEvents();
        });
    }

    void sendClose(Window window) { askToClose(display, window); }

    // Asks the window manager to move window to x, y as a pager does for
    // the user: x and y given, north-west gravity, from a pager. Openbox
    // takes x, y as the frame's corner, i3 as the client's.
    void askToMove(Window window, int x, int y) const
    {
        WindowManagerSession::ask(display, window, "_NET_MOVERESIZE_WINDOW",
                                  {NorthWestGravity | 1 << 8 | 1 << 9 | 2 << 12, x, y});
    }

    void sendKeyEvent(Window window, KeySym sym, int type, Time time = CurrentTime)
    {
        XEvent event{};
        event.xkey.type = type;
        event.xkey.display = display;
        event.xkey.window = window;
        event.xkey.keycode = XKeysymToKeycode(display, sym);
        event.xkey.time = time;
        event.xkey.same_screen = True;
        XSendEvent(display, window, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
        XSync(display, False);
    }

    XvfbServer server;
    DisplayScope scope;
    Display* display = nullptr;
};

// A loader over a hand-built instrument that the test owns.
struct FakeLoader {
    explicit FakeLoader(VstInt32 programs = 1) : fake(0, 2, false)
    {
        fake.effect.numPrograms = programs;
        loader.effect = &fake.effect;
    }
    FakeInstrument fake;
    PluginLoader loader;

    // Read on the window thread, which records the editor's calls.
    std::size_t count(VstInt32 opcode) const
    {
        std::size_t found = 0;
        WindowThread::editors().call([&] {
            const auto list = fake.opcodes();
            found = static_cast<std::size_t>(std::count(list.begin(), list.end(), opcode));
        });
        return found;
    }
};

} // namespace

// Kel replaces the windows it opens while a test looks at them: the test's
// reads of a window gone meanwhile give nothing, and end nothing.
TEST_F(EditorWindow, ATestsReadsOfAWindowGoneMeanwhileGiveNothing)
{
    const Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XStoreName(display, gone, "gone");
    XDestroyWindow(display, gone);
    XSync(display, False);
    EXPECT_EQ(titleOf(gone), "");
    EXPECT_FALSE(shows(gone));
    EXPECT_EQ(placeOf(gone), Placement{});
    EXPECT_EQ(windowsTitled("gone", gone), 0u);
    EXPECT_EQ(WindowManagerSession::frameOf(display, gone), gone);
    WindowManagerSession::Extents extents;
    EXPECT_FALSE(WindowManagerSession::frameExtents(display, gone, extents));
}

TEST_F(EditorWindow, FreshWindowOpensAtItsCornerSizedByTheEditor)
{
    struct Case {
        const char* name;
        bool hasRect;
        ERect rect;   // top, left, bottom, right
        const char* effectName;
        Placement expected;
        const char* title;
    } cases[] = {
        {"no rectangle", false, {}, "Fake Synth", {50, 50, 100, 100}, "Fake Synth"},
        {"at the origin", true, {0, 0, 120, 300}, "Fake Synth", {50, 50, 350, 170}, "Fake Synth"},
        {"offset", true, {10, 20, 110, 220}, "", {70, 60, 270, 160}, "---"},
        {"upside down", true, {100, 0, 0, 300}, "Fake Synth", {50, 50, 100, 100}, "Fake Synth"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLoader fixture;
        fixture.fake.effectName = c.effectName;
        fixture.fake.hasEditorRect = c.hasRect;
        fixture.fake.editorRect = c.rect;
        HostedInstrument::openEditor(fixture.loader);
        ASSERT_TRUE(fixture.loader.hasEditorWindow());
        const Window window = windowOf(fixture.loader);
        EXPECT_EQ(fixture.fake.editorParent, reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)));
        EXPECT_EQ(placeOf(window), c.expected);
        EXPECT_EQ(titleOf(window), c.title);
        XWindowAttributes attributes;
        XGetWindowAttributes(display, window, &attributes);
        EXPECT_EQ(attributes.map_state, IsViewable);
        HostedInstrument::closeEditor(fixture.loader);
        EXPECT_FALSE(fixture.loader.hasEditorWindow());
        EXPECT_FALSE(isTopLevel(window));
        EXPECT_EQ(fixture.count(effEditClose), 1u);
    }
}

TEST_F(EditorWindow, ClosedByTheUserItKeepsItsPlaceForTheNextOpening)
{
    FakeLoader fixture;
    fixture.fake.hasEditorRect = true;
    fixture.fake.editorRect = {0, 0, 80, 160};
    HostedInstrument::openEditor(fixture.loader);
    const Window first = windowOf(fixture.loader);
    XMoveWindow(display, first, 120, 90);   // the user moves it
    XSync(display, False);

    // The window hides at once, and the editor closes a moment later.
    sendClose(first);
    ASSERT_TRUE(SyncHome::eventually([&] { return !fixture.loader.hasEditorWindow(); }));
    EXPECT_FALSE(shows(first));
    ASSERT_TRUE(SyncHome::eventually([&] { return fixture.count(effEditClose) == 1u; }));
    EXPECT_FALSE(isTopLevel(first));
    EXPECT_EQ(Placement({int(fixture.loader.windowRect[0]), int(fixture.loader.windowRect[1]),
                         int(fixture.loader.windowRect[2]), int(fixture.loader.windowRect[3])}),
              Placement({120, 90, 280, 170}));

    HostedInstrument::openEditor(fixture.loader);
    EXPECT_EQ(placeOf(windowOf(fixture.loader)), Placement({120, 90, 280, 170}));
    HostedInstrument::closeEditor(fixture.loader);
}

// Under i3 (floating) the user moves the editor and at once goes to another
// workspace, which hides it before the window thread's next turn reads the
// move: the move is kept all the same, and the next opening stands there.
TEST_F(EditorWindow, AMoveReadOnlyOnceTheWindowHidesIsKept)
{
    WindowManagerSession manager(server.display(), "i3");
    FakeLoader fixture;
    fixture.fake.hasEditorRect = true;
    fixture.fake.editorRect = {0, 0, 80, 160};
    // While the test holds it, the window thread's turns pass this editor by.
    std::recursive_mutex turns;
    fixture.loader.editorLock = &turns;
    HostedInstrument::openEditor(fixture.loader);
    const Window window = windowOf(fixture.loader);
    ASSERT_TRUE(SyncHome::eventually([&] { return shows(window); }));
    pump(fixture.loader);
    const Placement shown = placeOf(window);
    Placement moved = shown;
    {
        std::lock_guard<std::recursive_mutex> held(turns);
        askToMove(window, 300, 200);
        ASSERT_TRUE(SyncHome::eventually([&] {
            moved = placeOf(window);
            return !(moved == shown);
        })) << "the window manager did not move the editor";
        manager.command("workspace 2");
        ASSERT_FALSE(shows(window));
    }
    pump(fixture.loader);
    HostedInstrument::closeEditor(fixture.loader);
    EXPECT_EQ(Placement({int(fixture.loader.windowRect[0]), int(fixture.loader.windowRect[1]),
                         int(fixture.loader.windowRect[2]), int(fixture.loader.windowRect[3])}),
              moved);
    manager.command("workspace 1");
    HostedInstrument::openEditor(fixture.loader);
    const Window again = windowOf(fixture.loader);
    ASSERT_TRUE(SyncHome::eventually([&] { return shows(again); }));
    EXPECT_EQ(placeOf(again), moved);
    fixture.loader.editorLock = nullptr;
    HostedInstrument::closeEditor(fixture.loader);
}

TEST_F(EditorWindow, OneWindowPerLoaderPumpedAndIdledByTheTimer)
{
    FakeLoader fixture;
    fixture.fake.effectName = "Only Once";
    HostedInstrument::openEditor(fixture.loader);
    const Window window = windowOf(fixture.loader);
    HostedInstrument::openEditor(fixture.loader);
    EXPECT_EQ(windowOf(fixture.loader), window);
    EXPECT_EQ(fixture.count(effEditOpen), 1u);
    XClient other(server.display());
    EXPECT_EQ(other.waitForWindow("Only Once"), window);

    // Idled with nobody asking.
    EXPECT_TRUE(SyncHome::eventually([&] { return fixture.count(effEditIdle) >= 2; }));
    HostedInstrument::closeEditor(fixture.loader);
    const std::size_t idles = fixture.count(effEditIdle);
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * PluginLoader::editorIdleMs));
    EXPECT_EQ(fixture.count(effEditIdle), idles) << "a closed window's timer is gone";
}

// A close that waited on the window thread behind a slow open comes in the
// same turn as the open, before the timer's first tick: the editor is idled
// in between all the same, each time it opens, since some editors draw on a
// thread of their own until their first idle and their close frees what
// that thread draws on.
// An editor opened and closed at once is idled before its close (LSP's
// editors draw on a thread of their own until their first idle). One asked
// for and asked off within one turn of its home never opens.
TEST_F(EditorWindow, AnEditorClosedAtOnceIsIdledBeforeItsClose)
{
    const std::string variant = "keltestsynth-editor";
    PluginLoader loader;
    ASSERT_EQ(loader.load(nullptr, PluginHome::testSynthPath(variant).c_str(), nullptr, true), PluginLoader::loaded);
    loader.openAndProbe();
    struct Case {
        const char* name;
        bool withinOneTurn;
        std::vector<VstInt32> expected;
    } cases[] = {
        {"from another thread", false,
         {effEditOpen, effEditIdle, effEditClose, effEditOpen, effEditIdle, effEditClose}},
        {"within one turn of its home", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginHome::clearTestSynthCalls(variant);
        const auto rounds = [&] {
            for (int round = 0; round < 2; ++round) {
                HostedInstrument::openEditor(loader);
                HostedInstrument::closeEditor(loader);
            }
        };
        if (c.withinOneTurn)
            loader.editorHome().call(rounds);
        else
            rounds();
        // Whatever the pump did meanwhile: its idles count once a row.
        loader.editorHome().call([] {});
        std::vector<VstInt32> editorCalls;
        for (const PluginHome::SynthCall& call : PluginHome::testSynthCalls(variant))
            if ((call.opcode == effEditOpen || call.opcode == effEditIdle || call.opcode == effEditClose) &&
                !(call.opcode == effEditIdle && !editorCalls.empty() && editorCalls.back() == effEditIdle))
                editorCalls.push_back(call.opcode);
        EXPECT_EQ(editorCalls, c.expected);
        EXPECT_FALSE(loader.holdsEditor());
    }
}

TEST_F(EditorWindow, ArrowKeysStepThroughProgramsWithinBounds)
{
    FakeLoader fixture(3);
    HostedInstrument::openEditor(fixture.loader);
    const Window window = windowOf(fixture.loader);

    struct Step {
        const char* name;
        KeySym key;
        int type;
        Time time;
        VstIntPtr program;   // the program after the event
    } steps[] = {
        {"left on the first", XK_Left, KeyPress, 10, 0},
        {"release", XK_Left, KeyRelease, 20, 0},
        {"right", XK_Right, KeyPress, 30, 1},
        {"right held: repeats", XK_Right, KeyPress, 40, 1},
        {"right held: repeats again", XK_Right, KeyPress, 50, 1},
        {"right released", XK_Right, KeyRelease, 60, 1},
        {"right again", XK_Right, KeyPress, 70, 2},
        {"repeat as release and press at one time: release", XK_Right, KeyRelease, 80, 2},
        {"repeat as release and press at one time: press", XK_Right, KeyPress, 80, 2},
        {"right released", XK_Right, KeyRelease, 90, 2},
        {"right on the last", XK_Right, KeyPress, 100, 2},
        {"right released", XK_Right, KeyRelease, 110, 2},
        {"left", XK_Left, KeyPress, 120, 1},
        {"up is no step", XK_Up, KeyPress, 130, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        sendKeyEvent(window, step.key, step.type, step.time);
        pump(fixture.loader);
        VstIntPtr program = -1;
        WindowThread::editors().call([&] { program = fixture.fake.currentProgram; });
        EXPECT_EQ(program, step.program);
    }
    EXPECT_EQ(fixture.count(effSetProgram), 3u);
    HostedInstrument::closeEditor(fixture.loader);
}

// The plug-in's toggle opens and closes the current instrument's editor;
// without a current instrument it does nothing.
TEST_F(EditorWindow, PluginToggleOpensAndClosesTheCurrentInstrumentsEditor)
{
    PluginHome home;
    RecordingHost host;
    AEffect* kel = home.createInstance(host);
    ASSERT_NE(kel, nullptr);
    PresetBrowserVsti* vsti = PluginHome::instance(kel);
    const unsigned int unused = 0;
    vsti->events.pluginEditorToggleRequested.notify(this, unused);

    auto* loader = new PluginLoader;
    ASSERT_EQ(loader->load(nullptr, PluginHome::testSynthPath("keltestsynth-editor").c_str(), nullptr, true),
              PluginLoader::loaded);
    loader->openAndProbe();
    vsti->replaceCurrent(loader);
    vsti->events.pluginEditorToggleRequested.notify(this, unused);
    ASSERT_TRUE(loader->hasEditorWindow());
    EXPECT_EQ(placeOf(windowOf(*loader)), Placement({50, 50, 250, 150}));

    // The window thread hears of the user's close without any idle call.
    sendClose(windowOf(*loader));
    EXPECT_TRUE(SyncHome::eventually([&] { return !loader->hasEditorWindow(); }));

    vsti->events.pluginEditorToggleRequested.notify(this, unused);
    EXPECT_TRUE(loader->hasEditorWindow());
    EXPECT_NE(windowOf(*loader), 0u);
    vsti->events.pluginEditorToggleRequested.notify(this, unused);
    EXPECT_FALSE(loader->hasEditorWindow());
    vsti->events.pluginEditorToggleRequested.notify(this, unused);
    PluginHome::close(kel);   // closes the window with the instrument
}

// An instrument that asks for another size while it renders gets it with
// no idle call (Kel's editor closed): the request thread resizes the window,
// which keeps its top-left corner.
TEST_F(EditorWindow, SizeAskedWhileRenderingResizesTheWindowWithoutAnIdle)
{
    PluginHome home;
    RecordingHost host;
    AEffect* kel = home.createInstance(host);
    ASSERT_NE(kel, nullptr);
    PresetBrowserVsti* vsti = PluginHome::instance(kel);
    PluginLoader* hosted = HostedInstrument::play(*vsti, "keltestsynth-editor", "KTsG");
    ASSERT_NE(hosted, nullptr);
    const unsigned int unused = 0;
    vsti->events.pluginEditorToggleRequested.notify(this, unused);
    ASSERT_TRUE(hosted->hasEditorWindow());
    const Window window = windowOf(*hosted);
    ASSERT_EQ(placeOf(window), Placement({50, 50, 250, 150}));

    KelTestSynthCommands::HostCall call = HostedInstrument::hostCall(audioMasterSizeWindow, 320, 200);
    HostedInstrument::callHostWhileRendering(hosted->effect, call);
    std::thread audio([&] {
        float left[64], right[64];
        float* outputs[] = {left, right};
        kel->processReplacing(kel, nullptr, outputs, 64);
    });
    audio.join();
    EXPECT_EQ(call.answer, 1);
    EXPECT_TRUE(SyncHome::eventually([&] { return placeOf(window) == Placement({50, 50, 370, 250}); }))
        << placeOf(window);
    PluginHome::close(kel);
}

namespace {

// The window's pixels as the X server holds them, written as a PNG in the
// build tree; answers how many distinct colours it holds.
std::size_t saveWindowImage(Display* display, Window window, const std::string& name)
{
    WindowCapture capture(display, window);
    capture.savePng(shotPath(name));
    return capture.empty() ? 0 : capture.colours();
}

} // namespace

TEST_F(EditorWindow, RealInstrumentsEditorOpensDrawsAndCloses)
{
    // The editor's OpenGL driver leaks a little and is unloaded with it, so
    // that no suppression can name it: what is allocated here is not checked.
    // The windows' own code is checked with the fake instruments above.
    [[maybe_unused]] LeakCheckOff leaksOfTheDriver;
    PluginLoader loader;
    ASSERT_EQ(loader.load(nullptr, "/usr/lib/vst/Nekobi-vst.so", nullptr, true), PluginLoader::loaded);
    loader.openAndProbe();
    HostedInstrument::openEditor(loader);
    ASSERT_TRUE(loader.hasEditorWindow());
    const Window window = windowOf(loader);
    EXPECT_EQ(titleOf(window), "Nekobi");
    const Placement place = placeOf(window);
    EXPECT_EQ(place.left, 50);
    EXPECT_EQ(place.top, 50);
    EXPECT_GT(place.right - place.left, 100) << "sized by the editor's rectangle";

    // The editor draws once it has had its idle calls.
    std::size_t colours = 0;
    ASSERT_TRUE(SyncHome::eventually([&] {
        colours = saveWindowImage(display, window, "hosted-editor-nekobi");
        return colours > 16;
    })) << "colours seen: " << colours;

    HostedInstrument::closeEditor(loader);
    EXPECT_FALSE(loader.hasEditorWindow());
    EXPECT_FALSE(isTopLevel(window));
}

// A GLib instrument's editor in a process where no host's loop came round in
// the first moments, nor had the host any source of its own on GLib's
// default context, lives on Kel's own thread. Once a thread keeps coming
// round that context (a host that entered its loop only after a long session
// load), the editor moves to that loop: its window closes and opens again
// there, and its calls run on the loop's thread from then on.
TEST_F(EditorWindow, AGLibEditorOnKelsThreadMovesToAHostLoopThatShowsItselfLater)
{
    WindowThread& loop = WindowThread::hostLoop();
    loop.watch();
    ASSERT_TRUE(SyncHome::eventually(
        [] { return WindowThread::glibEditors() == WindowThread::GLibEditors::ownThread; }));
    PluginLoader loader;
    ASSERT_EQ(loader.load(nullptr, PluginHome::testSynthPath("keltestsynth-glib").c_str(), nullptr, true),
              PluginLoader::loaded);
    loader.openAndProbe();
    HostedInstrument::openEditor(loader);
    const Window first = windowOf(loader);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(&loader.editorHome(), &WindowThread::editors());

    GMainLoop* hostsLoop = g_main_loop_new(nullptr, FALSE);
    std::promise<std::thread::id> started;
    std::thread host([&] {
        started.set_value(std::this_thread::get_id());
        g_main_loop_run(hostsLoop);
    });
    const std::thread::id hostThread = started.get_future().get();
    EXPECT_TRUE(SyncHome::eventually([&] { return &loader.editorHome() == &loop; }));
    // A new window (its id may be the first one's again).
    EXPECT_NE(windowOf(loader), 0u);
    std::thread::id ranOn;
    bool showsThere = false;
    loop.call([&] {
        ranOn = std::this_thread::get_id();
        showsThere = loader.editorShows() && loader.editorWindow;
    });
    EXPECT_EQ(ranOn, hostThread);
    EXPECT_TRUE(showsThere);

    HostedInstrument::closeEditor(loader);
    EXPECT_FALSE(loader.hasEditorWindow());
    loop.stop();
    g_main_loop_quit(hostsLoop);
    host.join();
    g_main_loop_unref(hostsLoop);
}

namespace {

// A handler of the host's that keeps its loop's thread from coming round
// until the test lets it go; it owns its copy of the future.
gboolean holdTheLoop(gpointer released)
{
    std::unique_ptr<std::shared_future<void>> own(static_cast<std::shared_future<void>*>(released));
    own->wait();
    return G_SOURCE_REMOVE;
}

} // namespace

// An editor living on the host's loop whose thread stops coming round (the
// host stuck in a handler of its own, or gone on without GLib's loop)
// leaves the screen after a few seconds, no longer counted as the editor on
// it, with nothing of the instrument called meanwhile. When the loop comes
// round again, the editor still asked for shows again there, and one no
// longer asked for closes there.
TEST_F(EditorWindow, AnEditorOnAHostLoopThatStopsComingRoundLeavesTheScreenUntilItComesBack)
{
    const std::string variant = "keltestsynth-glib";
    WindowThread& loop = WindowThread::hostLoop();
    GMainLoop* hostsLoop = g_main_loop_new(nullptr, FALSE);
    std::thread host([&] { g_main_loop_run(hostsLoop); });
    loop.watch();
    ASSERT_TRUE(SyncHome::eventually(
        [] { return WindowThread::glibEditors() == WindowThread::GLibEditors::hostLoop; }));
    PluginLoader loader;
    ASSERT_EQ(loader.load(nullptr, PluginHome::testSynthPath(variant).c_str(), nullptr, true),
              PluginLoader::loaded);
    loader.openAndProbe();
    for (const bool stillAsked : {true, false}) {
        SCOPED_TRACE(stillAsked ? "still asked for" : "asked off meanwhile");
        ASSERT_TRUE(HostedInstrument::openEditor(loader));
        const Window window = windowOf(loader);
        ASSERT_NE(window, 0u);
        ASSERT_EQ(&loader.editorHome(), &loop);

        std::promise<void> release;
        PluginHome::clearTestSynthCalls(variant);
        g_idle_add(holdTheLoop, new std::shared_future<void>(release.get_future().share()));
        EXPECT_TRUE(SyncHome::eventually([&] { return !shows(window) && !loader.editorShows(); }))
            << "the editor stayed on the screen";
        for (const PluginHome::SynthCall& call : PluginHome::testSynthCalls(variant))
            EXPECT_TRUE(call.opcode != effEditIdle && call.opcode != effEditClose && call.opcode != effEditOpen)
                << "the editor was called off its loop: " << call.opcode;
        if (!stillAsked)
            loader.askForEditor(false);
        release.set_value();
        if (stillAsked)
            EXPECT_TRUE(SyncHome::eventually([&] { return shows(window) && loader.editorShows(); }))
                << "the editor did not come back with its loop";
        else
            EXPECT_TRUE(SyncHome::eventually([&] { return !loader.hasEditorWindow(); }))
                << "the editor did not close with its loop";
    }
    loop.stop();
    g_main_loop_quit(hostsLoop);
    host.join();
    g_main_loop_unref(hostsLoop);
}

// ---- The window thread in a host that never idles Kel ---------------------------
// Kel's editor is never opened and no effEditIdle is sent: the window thread
// alone opens, pumps and closes the hosted editors and shows the boxes.

namespace {

class HostedWindowThreads : public EditorWindow {
protected:
    // A Kel instance in this test's home whose switches open the editor.
    static std::vector<std::string> openingEditors() { return {"kel.automaticallyOpenPluginsEditor: true"}; }
};

} // namespace

TEST_F(HostedWindowThreads, ASwitchOpensAnEditorThatDrawsAndTakesAClick)
{
    [[maybe_unused]] LeakCheckOff leaksOfTheDriver;
    SwitchKel k(openingEditors());
    k.select(SwitchKel::nekobiPreset);
    ASSERT_NE(k.playing(), nullptr);
    PluginLoader* nekobi = k.kel->current;
    ASSERT_TRUE(nekobi->hasEditorWindow());
    const Window window = windowOf(*nekobi);
    std::size_t colours = 0;
    ASSERT_TRUE(SyncHome::eventually([&] {
        colours = saveWindowImage(display, window, "window-thread-nekobi");
        return colours > 16;
    })) << "colours seen: " << colours;

    // A press on the cutoff knob and a drag upwards, delivered by the X
    // server as a person's: the editor turns the knob and tells the host
    // through Kel, which maps the instrument's parameter to its own.
    constexpr VstInt32 cutoff = 2;
    const float before = nekobi->effect->getParameter(nekobi->effect, cutoff);
    movePointer(display, window, 207, 70);
    pressButton(display, Button1, true);
    for (int y = 68; y >= 20; y -= 4)
        movePointer(display, window, 207, y);
    pressButton(display, Button1, false);
    ASSERT_TRUE(SyncHome::eventually([&] { return !k.host.requests(audioMasterAutomate).empty(); }));
    EXPECT_EQ(k.host.requests(audioMasterAutomate).back().index, PresetBrowserVsti::hostedParameterBase + cutoff);
    EXPECT_GT(nekobi->effect->getParameter(nekobi->effect, cutoff), before);
    saveWindowImage(display, window, "window-thread-nekobi-turned");

    // Kel closes with the window open: the window goes with the instrument.
    PluginHome::close(k.effect);
    k.effect = nullptr;
    EXPECT_FALSE(isTopLevel(window));
}

// A program change switches on the audio thread, which waits for no window:
// the window thread opens the new instrument's editor by itself.
TEST_F(HostedWindowThreads, AnAudioThreadSwitchLeavesTheOpeningToTheWindowThread)
{
    [[maybe_unused]] LeakCheckOff leaksOfTheDriver;
    SwitchKel k(openingEditors());
    k.setSlot(3, SwitchKel::nekobiPreset, SwitchKel::nekobi, 0);
    k.midi({{0xC0, 3, 0}});
    k.kel->deliverAudioRequests();
    ASSERT_TRUE(SyncHome::eventually([&] {
        std::lock_guard<std::recursive_mutex> guard(k.kel->audioLock);
        return k.kel->current && k.kel->current->hasEditorWindow();
    }));
    Window window = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(k.kel->audioLock);
        EXPECT_EQ(Kel::fxIdText(k.kel->current->effect->uniqueID), "DNek");
        window = windowOf(*k.kel->current);
    }
    XClient other(server.display());
    EXPECT_EQ(other.waitForWindow("Nekobi"), window);
}

TEST_F(HostedWindowThreads, AFailedSwitchShowsItsBoxWithoutAnIdle)
{
    SwitchKel k;
    // Program changes to slots whose preset the database no longer holds:
    // the switch fails on the thread that carries out the audio thread's
    // requests, which asks nobody and leaves the box to the window thread.
    k.setSlot(8, 999, SwitchKel::testSynth, 4242);
    k.setSlot(9, 998, SwitchKel::testSynth, 4242);
    k.midi({{0xC0, 8, 0}});
    k.kel->deliverAudioRequests();
    EXPECT_TRUE(SyncHome::eventually([&] { return !k.boxes().empty(); }));
    EXPECT_EQ(k.boxes(), (std::vector<std::string>{"Preset 999 doesn't exist anymore."}));

    // The box in a window of its own, closed by the user's click on OK.
    auto previous = Vantor::os::installDialogService(std::make_shared<Vantor::os::WindowDialogService>());
    k.midi({{0xC0, 9, 0}});
    k.kel->deliverAudioRequests();
    XClient user(server.display());
    const Window box = user.waitForWindow("Error");
    ASSERT_NE(box, 0u);
    const std::string text = "Preset 998 doesn't exist anymore.";
    auto* model = new Vantor::os::DialogFrame(text, Vantor::os::DialogButtons::Ok, Vantor::os::DialogIcon::Warning);
    const VSTGUI::CRect ok = model->buttonRect(Vantor::os::DialogAnswer::Ok);
    model->forget();
    user.click(box, static_cast<int>((ok.left + ok.right) / 2), static_cast<int>((ok.top + ok.bottom) / 2));
    EXPECT_TRUE(SyncHome::eventually([&] { return !isTopLevel(box); }));
    Vantor::os::installDialogService(previous);
}

// Instances closing while their instruments' windows are open close the
// windows first, in either order; the last one ends the window thread.
TEST_F(HostedWindowThreads, TwoInstancesWithWindowsOpenCloseInEitherOrder)
{
    for (const bool firstClosesFirst : {true, false}) {
        SCOPED_TRACE(firstClosesFirst ? "first closed first" : "second closed first");
        // Each round has a window thread of its own.
        [[maybe_unused]] LeakCheckOff leaksOfTheDriver;
        SwitchKel k(openingEditors());
        RecordingHost otherHost;
        AEffect* other = k.home.createInstance(otherHost);
        ASSERT_NE(other, nullptr);
        PresetBrowserVsti* second = PluginHome::instance(other);
        k.select(SwitchKel::nekobiPreset);
        const unsigned int preset = SwitchKel::nekobiPreset;
        second->events.presetSelectRequested.notify(this, preset);
        ASSERT_NE(k.kel->current, nullptr);
        ASSERT_NE(second->current, nullptr);
        const Window windows[] = {windowOf(*k.kel->current), windowOf(*second->current)};
        ASSERT_NE(windows[0], 0u);
        ASSERT_NE(windows[1], 0u);
        ASSERT_NE(windows[0], windows[1]);

        AEffect* order[] = {k.effect, other};
        if (!firstClosesFirst)
            std::swap(order[0], order[1]);
        const Window left = order[0] == k.effect ? windows[1] : windows[0];
        PluginHome::close(order[0]);
        EXPECT_FALSE(isTopLevel(order[0] == k.effect ? windows[0] : windows[1]));
        // The other instance's window is still served.
        std::size_t colours = 0;
        EXPECT_TRUE(SyncHome::eventually([&] {
            colours = saveWindowImage(display, left, "window-thread-remaining");
            return colours > 16;
        })) << "colours seen: " << colours;
        PluginHome::close(order[1]);
        k.effect = nullptr;
        EXPECT_FALSE(isTopLevel(left));
        EXPECT_FALSE(WindowThread::editors().running()) << "no thread outlives the last instance";
        EXPECT_FALSE(WindowThread::instance().running()) << "no thread outlives the last instance";
    }
}

// ---- Editors that call the host back while they open -----------------------------
// An editor asks audioMasterSizeWindow inside effEditOpen, on the window
// thread; Kel answers it there while the thread that asked for the window
// waits holding no lock that answer takes. The test instrument's sizing
// variant asks for 320 x 240 while its rectangle still says 200 x 100.

namespace {

constexpr Poco::UInt32 sizingSynth = 650;
constexpr Poco::UInt32 sizingFirst = 60;   // and sizingFirst + 1, of sizingSynth

// Adds the sizing variant to k's running instance as sizingSynth with two
// presets of its current program.
void addSizingSynth(SwitchKel& k)
{
    const std::string path = PluginHome::testSynthPath("keltestsynth-editor-sizing");
    HostedInstrument::recordSynth("KTsS", "Sizing Editor", sizingSynth);
    ASSERT_TRUE(KelDB::instance()->setSynthPluginPath(sizingSynth, path));
    const std::string image = SwitchHome::imageOf(path);
    DbHome::Batch batch(k.home.db());
    SwitchHome::insertPreset(k.home.db(), {sizingFirst, "Sizing One", sizingSynth, image, 60, 0, ""});
    SwitchHome::insertPreset(k.home.db(), {sizingFirst + 1, "Sizing Two", sizingSynth, image, 61, 0, ""});
    batch.commit();
}

} // namespace

// Opened by the toggle (a double click on a result or on the preset's name)
// after a switch, closed and opened again, kept open across a switch on the
// GUI thread and across a program change on the audio thread (the request
// thread opens it again): every opening returns, and the window has the
// size asked for.
TEST_F(HostedWindowThreads, AnEditorThatAsksItsSizeWhileOpeningGetsItAndNothingWaits)
{
    SwitchKel k;
    addSizingSynth(k);
    k.setSlot(3, sizingFirst, sizingSynth, 60);
    k.select(sizingFirst + 1);
    ASSERT_NE(k.playing(), nullptr) << ::testing::PrintToString(k.boxes());
    EXPECT_EQ(Kel::fxIdText(k.playing()->uniqueID), "KTsS");
    const Placement asked{50, 50, 370, 290};
    const auto currentWindow = [&] {
        std::lock_guard<std::recursive_mutex> guard(k.kel->audioLock);
        return k.kel->current && k.kel->current->hasEditorWindow() ? windowOf(*k.kel->current) : 0;
    };

    const unsigned int unused = 0;
    k.kel->events.pluginEditorToggleRequested.notify(this, unused);
    Window window = currentWindow();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(placeOf(window), asked);
    k.kel->events.pluginEditorToggleRequested.notify(this, unused);
    EXPECT_EQ(currentWindow(), 0u);
    EXPECT_TRUE(SyncHome::eventually([&] { return !isTopLevel(window); }));
    k.kel->events.pluginEditorToggleRequested.notify(this, unused);
    window = currentWindow();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(placeOf(window), asked);

    // The same synth's other preset: its editor opens where the last was.
    AEffect* before = k.playing();
    k.select(sizingFirst);
    EXPECT_NE(k.playing(), before);
    window = currentWindow();
    ASSERT_NE(window, 0u) << "opened again after the switch";
    EXPECT_EQ(placeOf(window), asked);

    // A program change swaps on the audio thread; the request thread opens
    // the editor of the one swapped in.
    before = k.playing();
    k.midi({{0xC0, 3, 0}});
    EXPECT_NE(k.playing(), before);
    k.kel->deliverAudioRequests();
    ASSERT_TRUE(SyncHome::eventually([&] { return currentWindow() != 0; }));
    window = currentWindow();
    EXPECT_EQ(placeOf(window), asked);
    PluginHome::close(k.effect);
    k.effect = nullptr;
    EXPECT_FALSE(isTopLevel(window));
}

// A program change to another preset of the same instrument while its
// editor is open: the replaced instrument's window closes when the swap is
// announced, while that instrument still rings out, and the new one's opens
// where the user had put the old one. Two windows alike would stand side by
// side, one of them taking changes that nobody hears.
TEST_F(HostedWindowThreads, ASwappedOutInstrumentsWindowGivesWayToTheNewOneInItsPlace)
{
    SwitchKel k;
    addSizingSynth(k);
    k.setSlot(3, sizingFirst, sizingSynth, 60);
    k.setSlot(4, sizingFirst + 1, sizingSynth, 61);
    const auto currentWindow = [&] {
        std::lock_guard<std::recursive_mutex> guard(k.kel->audioLock);
        return k.kel->current && k.kel->current->hasEditorWindow() ? windowOf(*k.kel->current) : 0;
    };
    k.midi({{0xC0, 3, 0}});
    k.kel->deliverAudioRequests();
    const unsigned int unused = 0;
    k.kel->events.pluginEditorToggleRequested.notify(this, unused);
    const Window replaced = currentWindow();
    ASSERT_NE(replaced, 0u);
    XMoveWindow(display, replaced, 300, 200);
    const Placement moved = placeOf(replaced);
    ASSERT_EQ(moved.left, 300);

    // A note held on the first instrument goes on ringing after the change.
    k.midi({{0x90, 60, 100}});
    k.render(256);
    k.midi({{0xC0, 4, 0}});
    k.render(256);
    k.kel->deliverAudioRequests();
    {
        std::lock_guard<std::recursive_mutex> ring(k.kel->transitionLock);
        ASSERT_EQ(k.kel->transitions.size(), 1) << "the replaced instrument no longer rings out";
    }
    // A new connection may be given the ids of a closed one: the windows
    // on screen are counted by their title.
    const Window window = currentWindow();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(windowsTitled(titleOf(window)), 1u) << "the replaced instrument's window is still on screen";
    EXPECT_EQ(placeOf(window), moved);
}

// An instrument without an editor of its own (effFlagsHasEditor not set)
// gets no window from the toggle, only a line saying so.
TEST_F(HostedWindowThreads, AnInstrumentWithoutAnEditorGetsNoWindow)
{
    const struct {
        const char* name;
        Poco::UInt32 preset;
    } cases[] = {{"Kars", SwitchKel::karsPreset}, {"test instrument", SwitchKel::testOne}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SwitchKel k;
        k.select(c.preset);
        ASSERT_NE(k.playing(), nullptr);
        ASSERT_EQ(k.playing()->flags & effFlagsHasEditor, 0);
        EventRecorder recorder(&k.kel->events);
        const unsigned int unused = 0;
        k.kel->events.pluginEditorToggleRequested.notify(this, unused);
        EXPECT_FALSE(k.kel->current->hasEditorWindow());
        EXPECT_EQ(recorder.payloads("helpTextChanged"),
                  (std::vector<std::string>{"The instrument playing has no editor window of its own"}));
        XClient other(server.display());
        XSync(other.get(), False);
        Window root, parent;
        Window* children = nullptr;
        unsigned int count = 0;
        XQueryTree(other.get(), DefaultRootWindow(other.get()), &root, &parent, &children, &count);
        if (children)
            XFree(children);
        EXPECT_EQ(count, 0u) << "no window on the screen";
    }
}

namespace {

// Runs once, on the thread announcing the first swap, while the swap is
// announced: what the announcement meets from other threads meanwhile.
struct DuringAnnouncement {
    std::function<void()> work;
    void onPresetChanged(const void*, const Kel::PresetData&)
    {
        if (auto once = std::move(work)) {
            work = nullptr;
            once();
        }
    }
};

} // namespace

// While the request thread announces a program change's swap, a second
// program change swaps that instrument out and the cache (one place, no
// ring-out) deletes it: the announcement opens no window for it, nor reads
// it, and the one current then is what plays.
TEST_F(HostedWindowThreads, AnAnnouncementDoesNothingForAnInstrumentSwappedOutMeanwhile)
{
    SwitchKel k({"kel.pluginCacheSize: 1", "kel.maxPresetTransition: 0", "kel.automaticallyOpenPluginsEditor: true"});
    k.setSlot(1, SwitchKel::testOne, SwitchKel::testSynth, 1);
    k.setSlot(2, SwitchKel::chunky, SwitchKel::chunkSynth, 3);
    DuringAnnouncement during;
    during.work = [&] {
        // The audio thread's second change, then the GUI thread's idle
        // and a cache that keeps nothing.
        std::thread audio([&] { k.midi({{0xC0, 2, 0}}); });
        audio.join();
        const Poco::UInt64 unused = 0;
        k.kel->events.pluginCacheClearRequested.notify(this, unused);
    };
    k.kel->events.currentPresetChanged += Poco::delegate(&during, &DuringAnnouncement::onPresetChanged);
    k.midi({{0xC0, 1, 0}});
    k.kel->deliverAudioRequests();
    k.kel->deliverAudioRequests();
    k.kel->events.currentPresetChanged -= Poco::delegate(&during, &DuringAnnouncement::onPresetChanged);
    EXPECT_FALSE(during.work) << "the second change came during the first announcement";
    ASSERT_NE(k.playing(), nullptr);
    EXPECT_EQ(Kel::fxIdText(k.playing()->uniqueID), "KTs2");
    EXPECT_EQ(k.kel->currentPresetCopy().itemId, SwitchKel::chunky);
}

// ---- The user's editor across quick program changes and switches ------------------
// Nekobi's editor opened by the user on bank slot 3 and moved to a place of
// the user's, a note ringing; then program changes to other presets of
// Nekobi, or a switch in Kel's window crossed by one. However they
// interleave with their announcements, once they settle exactly one editor
// shows, the playing instrument's, where the user put the first.

namespace {

class UsersEditorThreads : public HostedWindowThreads {
protected:
    // Slots 3 to lastSlot hold Nekobi's two presets in turn (each slot has
    // an instrument of its own), slot 9 Kars' when asked for.
    static constexpr unsigned firstSlot = 3;
    static constexpr unsigned karsSlot = 9;

    // Opens the editor of slot 3's instrument as the user does and moves it.
    void openAndMove(SwitchKel& k, unsigned lastSlot, bool withKars = false)
    {
        k.addRealInstrumentPresets();
        for (unsigned slot = firstSlot; slot <= lastSlot; ++slot)
            k.setSlot(slot, slot % 2 ? SwitchKel::nekobiPreset : SwitchKel::nekobiSaw, SwitchKel::nekobi, 0);
        if (withKars)
            k.setSlot(karsSlot, SwitchKel::karsPreset, SwitchKel::kars, 0);
        k.midi({{0xC0, static_cast<int>(firstSlot), 0}});
        k.kel->deliverAudioRequests();
        if (currentWindow(k) == 0) {
            const unsigned int unused = 0;
            k.kel->events.pluginEditorToggleRequested.notify(this, unused);
        }
        const Window window = currentWindow(k);
        ASSERT_NE(window, 0u);
        title = titleOf(window);
        ASSERT_NO_FATAL_FAILURE(moveAsTheUser(k, window));
        k.midi({{0x90, 60, 100}});
        k.render(256);
    }

    // The user moves the editor to 300,200; moved is where it stands then.
    // Without a window manager the client itself goes there.
    virtual void moveAsTheUser(SwitchKel&, Window window)
    {
        XMoveWindow(display, window, 300, 200);
        moved = placeOf(window);
        ASSERT_EQ(moved.left, 300);
    }

    Window currentWindow(SwitchKel& k) const
    {
        std::lock_guard<std::recursive_mutex> guard(k.kel->audioLock);
        return k.kel->current && k.kel->current->hasEditorWindow() ? windowOf(*k.kel->current) : 0;
    }

    // Once every change is announced: the playing instrument's window alone,
    // where the user put the first.
    void expectOneEditorInTheUsersPlace(SwitchKel& k)
    {
        k.kel->deliverAudioRequests();
        EXPECT_EQ(k.playing() ? Kel::fxIdText(k.playing()->uniqueID) : "none", "DNek");
        // A host's effSetProgram leaves the hand-over to the editors' thread
        // and returns: the editor comes once that thread has come round.
        SyncHome::eventually([&] { return currentWindow(k) != 0; });
        const Window window = currentWindow(k);
        EXPECT_NE(window, 0u) << "the playing instrument shows no editor";
        // A window manager puts a window on the screen in its own time.
        if (window) {
            EXPECT_TRUE(SyncHome::eventually([&] { return shows(window); })) << "the editor never showed";
        }
        EXPECT_EQ(windowsTitled(title), 1u) << "editors on screen";
        if (window) {
            EXPECT_EQ(placeOf(window), moved);
        }
    }

    std::string title;
    Placement moved{};
};

} // namespace

TEST_F(UsersEditorThreads, ProgramChangesInAQuickRowLeaveOneEditorWhereTheUserPutIt)
{
    // What comes between the first change and the second's announcement.
    enum Between { spaced, oneBlock, secondWhileFirstAnnounced, firstCollectedSilent };
    const struct {
        const char* name;
        std::vector<std::string> settings;
        std::vector<int> slots;   // the changes after the first, each in a block of its own
        Between between;
        int apartMs;              // spaced: between the blocks
    } cases[] = {
        {"two changes 50 ms apart", {}, {4, 5}, spaced, 50},
        {"two changes 300 ms apart", {}, {4, 5}, spaced, 300},
        {"five changes 40 ms apart", {}, {4, 5, 6, 7, 8}, spaced, 40},
        {"two changes in one block, nothing rings out", {"kel.maxPresetTransition: 0"}, {4, 5}, oneBlock, 0},
        {"the second change while the first is announced", {}, {4, 5}, secondWhileFirstAnnounced, 0},
        // The first one's editor showed; silent, it goes to the cache (an
        // idle of Kel's editor) before the second change is announced.
        {"the first one collected silent before the second is announced", {}, {4, 5}, firstCollectedSilent, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        [[maybe_unused]] LeakCheckOff leaksOfTheDriver;
        SwitchKel k(c.settings);
        ASSERT_NO_FATAL_FAILURE(openAndMove(k, static_cast<unsigned>(c.slots.back())));
        DuringAnnouncement during;
        if (c.between == secondWhileFirstAnnounced) {
            // On the announcing thread; the audio thread's change there.
            during.work = [&] {
                std::thread audio([&] { k.midi({{0xC0, c.slots[1], 0}}); });
                audio.join();
            };
            k.kel->events.currentPresetChanged += Poco::delegate(&during, &DuringAnnouncement::onPresetChanged);
            k.midi({{0xC0, c.slots[0], 0}});
            k.kel->deliverAudioRequests();
            k.kel->events.currentPresetChanged -= Poco::delegate(&during, &DuringAnnouncement::onPresetChanged);
            EXPECT_FALSE(during.work) << "the second change came during the first announcement";
        } else if (c.between == oneBlock) {
            k.midi({{0xC0, c.slots[0], 0}, {0xC0, c.slots[1], 0}});
        } else if (c.between == firstCollectedSilent) {
            k.midi({{0xC0, c.slots[0], 0}});
            k.kel->deliverAudioRequests();
            ASSERT_NE(currentWindow(k), 0u);
            // The announcement waits until the audio thread has rendered
            // the first one silent and the idle has collected it.
            std::promise<void> collected;
            std::shared_future<void> done = collected.get_future().share();
            k.kel->beforeSwapAnnounced = [&, done](unsigned slot) {
                if (slot == static_cast<unsigned>(c.slots[1]))
                    done.wait();
            };
            k.midi({{0xC0, c.slots[1], 0}});
            for (int block = 0; block < 4; ++block)
                k.render(256);
            k.kel->collectSilentInstruments();
            collected.set_value();
        } else {
            // The request thread announces while the changes come.
            for (const int slot : c.slots) {
                k.midi({{0xC0, slot, 0}});
                k.render(256);
                std::this_thread::sleep_for(std::chrono::milliseconds(c.apartMs));
            }
        }
        expectOneEditorInTheUsersPlace(k);
    }
}

// A switch in Kel's window to the other preset, crossed by a
// program change in either order: the change while the switch is announced,
// or the switch (which takes switchLock before the change's announcement
// can) made between the change and its announcement.
TEST_F(UsersEditorThreads, AWindowSwitchCrossedByAProgramChangeLeavesOneEditorWhereTheUserPutIt)
{
    const unsigned int chosen = SwitchKel::nekobiSaw;
    for (const bool changeFirst : {false, true}) {
        SCOPED_TRACE(changeFirst ? "program change first" : "window switch first");
        [[maybe_unused]] LeakCheckOff leaksOfTheDriver;
        SwitchKel k;
        ASSERT_NO_FATAL_FAILURE(openAndMove(k, 5));
        DuringAnnouncement during;
        if (changeFirst) {
            k.kel->beforeSwapAnnounced = [&](unsigned) {
                if (auto once = std::move(during.work)) {
                    during.work = nullptr;
                    once();
                }
            };
            during.work = [&] { k.select(chosen); };
            k.midi({{0xC0, 5, 0}});
            k.kel->deliverAudioRequests();
        } else {
            during.work = [&] {
                std::thread audio([&] { k.midi({{0xC0, 5, 0}}); });
                audio.join();
            };
            k.kel->events.currentPresetChanged += Poco::delegate(&during, &DuringAnnouncement::onPresetChanged);
            k.select(chosen);
            k.kel->events.currentPresetChanged -= Poco::delegate(&during, &DuringAnnouncement::onPresetChanged);
        }
        EXPECT_FALSE(during.work) << "the two did not cross";
        expectOneEditorInTheUsersPlace(k);
        EXPECT_EQ(k.kel->currentPresetCopy().itemId, changeFirst ? chosen : SwitchKel::nekobiPreset);
    }
}

// An instrument without an editor between two with one, each change
// announced before the next: Kars opens none, and the change back opens
// Nekobi's only when the settings open every editor.
TEST_F(UsersEditorThreads, AnInstrumentWithoutAnEditorEndsTheUsersEditor)
{
    for (const bool always : {false, true}) {
        SCOPED_TRACE(always ? "every editor opens" : "editors open when asked");
        [[maybe_unused]] LeakCheckOff leaksOfTheDriver;
        SwitchKel k(always ? openingEditors() : std::vector<std::string>{});
        ASSERT_NO_FATAL_FAILURE(openAndMove(k, 4, true));
        k.midi({{0xC0, static_cast<int>(karsSlot), 0}});
        k.kel->deliverAudioRequests();
        ASSERT_EQ(Kel::fxIdText(k.playing()->uniqueID), "DKrs");
        EXPECT_TRUE(SyncHome::eventually([&] { return windowsTitled(title) == 0u; }));
        k.midi({{0xC0, 4, 0}});
        k.kel->deliverAudioRequests();
        ASSERT_EQ(Kel::fxIdText(k.playing()->uniqueID), "DNek");
        const Window window = currentWindow(k);
        EXPECT_EQ(window != 0, always);
        EXPECT_EQ(windowsTitled(title), always ? 1u : 0u);
        if (window) {
            EXPECT_EQ(placeOf(window), moved);
        }
    }
}

// ---- The user's editor under a window manager ------------------------------------
// The window manager frames each window with a title bar: the user moves
// the frame, and the client stands lower than the frame's corner by the
// title bar. Openbox puts a window where it asks with the gravity it asks
// (the client's own place); i3 with its windows floating puts the frame's
// corner there whatever the gravity; i3 tiling puts it in its tile. Under
// i3 with a rule that keeps Kel's editors on a workspace of their own, the
// user works on another one while the changes come: each editor Kel opens
// stays hidden until the user visits it, and nobody waits for it to show.
// Wherever Kel reopens the user's editor, its client stands where it did.

namespace {

class UsersEditorUnderAWindowManagerThreads : public UsersEditorThreads,
                                              public ::testing::WithParamInterface<const char*> {
protected:
    UsersEditorUnderAWindowManagerThreads() : manager(server.display(), GetParam()) {}

    bool parks() const { return std::string(GetParam()) == "i3parked"; }
    bool tiles() const { return std::string(GetParam()) == "i3tiled"; }

    // The user looks at the workspace where the manager keeps Kel's
    // editors, or goes back to work on the first one.
    void visitTheEditors(bool visit)
    {
        if (parks())
            manager.command(visit ? "workspace 2" : "workspace 1");
    }

    // The frame taken by the window manager so that the client stands at
    // 300,200, as a user's drag of the title bar or a pager (for the user)
    // does. (XTest drags of the title bar reach openbox as motions it may
    // merge before its move begins.) A pager's request names the frame's
    // corner to openbox and the client's to i3: a second request, put right
    // by where the first landed, brings the client there under either. A
    // tiled window stays in its tile.
    void moveAsTheUser(SwitchKel& k, Window window) override
    {
        visitTheEditors(true);
        Window frame = 0;
        ASSERT_TRUE(SyncHome::eventually([&] {
            frame = static_cast<Window>(WindowManagerSession::frameOf(display, window));
            return shows(window) && frame != window;
        })) << "the window manager never framed the editor";
        // A user moves a window seen on the screen, long after the window
        // thread's next turn has read it shown, which a move sent at once
        // would overtake.
        PluginLoader* shown = nullptr;
        {
            std::lock_guard<std::recursive_mutex> guard(k.kel->audioLock);
            shown = k.kel->current;
        }
        ASSERT_NE(shown, nullptr);
        pump(*shown);
        const Placement start = placeOf(window);
        if (tiles()) {
            moved = start;
            return;
        }
        XWindowAttributes around;
        {
            Vantor::gui::X11ErrorTrap gone(display);
            ASSERT_TRUE(XGetWindowAttributes(display, frame, &around));
        }
        const Placement expected{300, 200, 300 + start.right - start.left, 200 + start.bottom - start.top};
        int x = 300 - (start.left - around.x);
        int y = 200 - (start.top - around.y);
        Placement now = start;
        for (int request = 0; request < 2 && !(now == expected); ++request) {
            const Placement before = now;
            askToMove(window, x, y);
            ASSERT_TRUE(SyncHome::eventually([&] {
                now = placeOf(window);
                return !(now == before);
            })) << "the window manager did not move the editor";
            x += expected.left - now.left;
            y += expected.top - now.top;
        }
        ASSERT_EQ(now, expected);
        moved = expected;
    }

    // The host's GUI thread chooses a program (one that never renders).
    void chooseOnTheGuiThread(SwitchKel& k, int slot)
    {
        VstIntPtr answer = 0;
        std::thread gui([&] { answer = k.effect->dispatcher(k.effect, effSetProgram, 0, slot, nullptr, 0); });
        gui.join();
        EXPECT_EQ(answer, 1);
    }

    WindowManagerSession manager;
};

} // namespace

TEST_P(UsersEditorUnderAWindowManagerThreads, TheUsersEditorComesBackWhereTheUserPutIt)
{
    const struct {
        const char* name;
        bool always;              // kel.automaticallyOpenPluginsEditor
        bool closedByTheUser;     // through the window manager, before the changes
        std::vector<int> slots;   // the changes, each in a block of its own
        int apartMs;              // 0: each announced and its editor shown before the next
        bool onTheGuiThread;      // effSetProgram from the host's GUI thread, else MIDI
    } cases[] = {
        {"two changes 300 ms apart", false, false, {4, 5}, 300, false},
        {"three changes, each settled", false, false, {4, 5, 6}, 0, false},
        {"three programs chosen on the host's GUI thread", false, false, {4, 5, 6}, 0, true},
        {"the user's close, then a change: the option opens it", true, true, {4}, 0, false},
        {"the user's close, then two changes 50 ms apart: the option opens it", true, true, {4, 5}, 50, false},
        {"the user's close, then a change: it stays closed", false, true, {4}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        [[maybe_unused]] LeakCheckOff leaksOfTheDriver;
        SwitchKel k(c.always ? openingEditors() : std::vector<std::string>{});
        // Long after construction: the host's program numbers are not held back.
        k.kel->lastStateChange -= 60'000'000;
        ASSERT_NO_FATAL_FAILURE(openAndMove(k, static_cast<unsigned>(c.slots.back())));
        if (c.closedByTheUser) {
            // Through the window manager, which tells the window as its
            // close box does (WM_DELETE_WINDOW).
            WindowManagerSession::ask(display, currentWindow(k), "_NET_CLOSE_WINDOW", {CurrentTime, 2});
            ASSERT_TRUE(SyncHome::eventually([&] { return currentWindow(k) == 0; }));
        }
        visitTheEditors(false);
        for (const int slot : c.slots) {
            if (c.onTheGuiThread) {
                chooseOnTheGuiThread(k, slot);
            } else {
                k.midi({{0xC0, slot, 0}});
                k.render(256);
            }
            if (c.apartMs) {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.apartMs));
                continue;
            }
            k.kel->deliverAudioRequests();
            const Window window = currentWindow(k);
            if (window && parks()) {
                // Opened all the same, and hidden on the editors' workspace.
                EXPECT_FALSE(shows(window)) << "the editor showed on the user's workspace";
            } else if (window) {
                EXPECT_TRUE(SyncHome::eventually([&] { return shows(window); }));
            }
        }
        if (c.closedByTheUser && !c.always) {
            k.kel->deliverAudioRequests();
            EXPECT_EQ(currentWindow(k), 0u);
            EXPECT_EQ(windowsTitled(title), 0u) << "an editor the user closed came back";
            // Opened again by the user, it comes where the user closed it.
            const unsigned int unused = 0;
            k.kel->events.pluginEditorToggleRequested.notify(this, unused);
        }
        visitTheEditors(true);
        expectOneEditorInTheUsersPlace(k);
        if (&c == &cases[0]) {
            // The screen once the editor has drawn.
            const Window window = currentWindow(k);
            SyncHome::eventually([&] { return WindowCapture(display, window).colours() > 16; });
            WindowCapture(display, DefaultRootWindow(display)).savePng(shotPath(std::string(GetParam()) + "-users-editor"));
        }
    }
}

// The user types in a window of the host's while program changes come: the
// editor Kel opens at each, by the setting or as the user's own editor
// handed to the next instrument, shows, and the keyboard stays with the
// host's window (its Space and Ctrl+S go to the host).
TEST_P(UsersEditorUnderAWindowManagerThreads, AnEditorKelOpensAtAChangeLeavesTheKeyboardWithTheHost)
{
    for (const bool always : {true, false}) {
        SCOPED_TRACE(always ? "opened by the setting" : "the user's editor handed over");
        [[maybe_unused]] LeakCheckOff leaksOfTheDriver;
        SwitchKel k(always ? openingEditors() : std::vector<std::string>{});
        k.kel->lastStateChange -= 60'000'000;
        ASSERT_NO_FATAL_FAILURE(openAndMove(k, 5));
        visitTheEditors(false);
        const Window host = XCreateSimpleWindow(display, DefaultRootWindow(display), 700, 400, 400, 300, 0, 0, 0);
        XStoreName(display, host, "the host");
        XMapWindow(display, host);
        ASSERT_TRUE(SyncHome::eventually([&] { return shows(host); }));
        WindowManagerSession::ask(display, host, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});
        const auto focus = [&] {
            Window focused = 0;
            int revert = 0;
            XGetInputFocus(display, &focused, &revert);
            return focused;
        };
        ASSERT_TRUE(SyncHome::eventually([&] { return focus() == host; })) << "the host's window got no focus";
        for (const int slot : {4, 5}) {
            k.midi({{0xC0, slot, 0}});
            k.render(256);
            k.kel->deliverAudioRequests();
            Window window = 0;
            ASSERT_TRUE(SyncHome::eventually([&] { return (window = currentWindow(k)) != 0; }));
            if (!parks()) {
                EXPECT_TRUE(SyncHome::eventually([&] { return shows(window); })) << "the editor never showed";
            }
            ASSERT_TRUE(WindowManagerSession::settle(display));
            EXPECT_EQ(focus(), host) << "the editor of slot " << slot << " took the focus";
        }
        XDestroyWindow(display, host);
        XSync(display, False);
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, UsersEditorUnderAWindowManagerThreads,
                         ::testing::Values("openbox", "i3", "i3tiled", "i3parked"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
