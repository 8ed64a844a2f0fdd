// A hosted instrument's editor in a window of its own, on an Xvfb of the
// test's own: where a fresh window opens, that the place is kept after the
// user closes it, the arrow keys stepping through programs within bounds,
// one window per loader, the GUI timer that pumps it, the plug-in's toggle,
// and a real instrument's editor drawn into the window (saved as a PNG).
#include "host/WindowCapture.h"
#include "plugin/PluginLoader.h"
#include "plugin/PresetBrowserVsti.h"
#include "platform/gui/CVSTGUITimer.h"
#include "platform/gui/GuiClock.h"
#include "platform/os/window/PlatformWindow.h"
#include "support/FakeInstrument.h"
#include "support/HostedInstrument.h"
#include "support/PluginHome.h"
#include "support/ShotPath.h"
#include "support/SyncHome.h"

#include "gui/X11Fixtures.h"


#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
using LeakCheckOff = __lsan::ScopedDisabler;
#else
struct LeakCheckOff {};
#endif

namespace {

using Vantor::gui::FakeGuiClock;
using Vantor::gui::GuiClock;

struct Placement {
    int left, top, right, bottom;
    bool operator==(const Placement& other) const
    {
        return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
    }
};

std::ostream& operator<<(std::ostream& out, const Placement& p)
{
    return out << "(" << p.left << ", " << p.top << ", " << p.right << ", " << p.bottom << ")";
}

// A screen large enough for a real editor, and the GUI timers on a clock
// the test moves.
class EditorWindow : public ::testing::Test {
protected:
    EditorWindow() : server(1280, 800), scope(server.display().c_str()) {}
    void SetUp() override
    {
        display = XOpenDisplay(server.display().c_str());
        ASSERT_NE(display, nullptr);
        previousClock = GuiClock::install(clock);
    }
    void TearDown() override
    {
        GuiClock::install(previousClock);
        if (display)
            XCloseDisplay(display);
    }

    Window windowOf(const PluginLoader& loader) const
    {
        return loader.editorWindow
                   ? static_cast<Window>(reinterpret_cast<std::uintptr_t>(loader.editorWindow->getPlatformHandle()))
                   : 0;
    }

    // Where the window's client area is on the screen, as the X server says.
    Placement placeOf(Window window) const
    {
        XSync(display, False);
        XWindowAttributes attributes;
        XGetWindowAttributes(display, window, &attributes);
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return {x, y, x + attributes.width, y + attributes.height};
    }

    // Whether window is (still) a window of the screen.
    bool isTopLevel(Window window) const
    {
        XSync(display, False);
        Window root, parent;
        Window* children = nullptr;
        unsigned int count = 0;
        XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
        const bool found = std::find(children, children + count, window) != children + count;
        if (children)
            XFree(children);
        return found;
    }

    std::string titleOf(Window window) const
    {
        char* name = nullptr;
        std::string title;
        if (XFetchName(display, window, &name) && name) {
            title = name;
            XFree(name);
        }
        return title;
    }

    // One tick of the GUI timers, as the plug-in's idle call gives them.
    void tick()
    {
        XSync(display, False);
        clock->advance(PluginLoader::editorIdleMs);
        VSTGUI::CVSTGUITimer::fireDueTimers();
    }

    // Ticks until done() holds; a test whose window never sees its events
    // gives up after a bound (the events normally arrive at the first tick).
    template <typename Done>
    bool tickUntil(Done done)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    void sendClose(Window window) { askToClose(display, window); }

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
    std::shared_ptr<FakeGuiClock> clock = std::make_shared<FakeGuiClock>();
    std::shared_ptr<GuiClock> previousClock;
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

    std::size_t count(VstInt32 opcode) const
    {
        const auto list = fake.opcodes();
        return static_cast<std::size_t>(std::count(list.begin(), list.end(), opcode));
    }
};

} // namespace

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
        fixture.loader.openEditorWindow();
        ASSERT_TRUE(fixture.loader.hasEditorWindow());
        const Window window = windowOf(fixture.loader);
        EXPECT_EQ(fixture.fake.editorParent, reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)));
        EXPECT_EQ(placeOf(window), c.expected);
        EXPECT_EQ(titleOf(window), c.title);
        XWindowAttributes attributes;
        XGetWindowAttributes(display, window, &attributes);
        EXPECT_EQ(attributes.map_state, IsViewable);
        fixture.loader.closeEditorWindow();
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
    fixture.loader.openEditorWindow();
    const Window first = windowOf(fixture.loader);
    XMoveWindow(display, first, 120, 90);   // the user moves it
    XSync(display, False);

    sendClose(first);
    ASSERT_TRUE(tickUntil([&] { return !fixture.loader.hasEditorWindow(); }));
    EXPECT_EQ(fixture.count(effEditClose), 1u);
    EXPECT_EQ(Placement({int(fixture.loader.windowRect[0]), int(fixture.loader.windowRect[1]),
                         int(fixture.loader.windowRect[2]), int(fixture.loader.windowRect[3])}),
              Placement({120, 90, 280, 170}));

    fixture.loader.openEditorWindow();
    EXPECT_EQ(placeOf(windowOf(fixture.loader)), Placement({120, 90, 280, 170}));
    fixture.loader.closeEditorWindow();
}

TEST_F(EditorWindow, OneWindowPerLoaderPumpedAndIdledByTheTimer)
{
    FakeLoader fixture;
    fixture.fake.effectName = "Only Once";
    fixture.loader.openEditorWindow();
    const Window window = windowOf(fixture.loader);
    fixture.loader.openEditorWindow();
    EXPECT_EQ(windowOf(fixture.loader), window);
    EXPECT_EQ(fixture.count(effEditOpen), 1u);
    XClient other(server.display());
    EXPECT_EQ(other.waitForWindow("Only Once"), window);

    EXPECT_EQ(fixture.count(effEditIdle), 0u);
    tick();
    tick();
    EXPECT_EQ(fixture.count(effEditIdle), 2u);
    fixture.loader.closeEditorWindow();
    tick();
    EXPECT_EQ(fixture.count(effEditIdle), 2u) << "a closed window's timer is gone";
}

TEST_F(EditorWindow, ArrowKeysStepThroughProgramsWithinBounds)
{
    FakeLoader fixture(3);
    fixture.loader.openEditorWindow();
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
        tick();
        tick();
        EXPECT_EQ(fixture.fake.currentProgram, step.program);
    }
    EXPECT_EQ(fixture.count(effSetProgram), 3u);
    fixture.loader.closeEditorWindow();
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
    ASSERT_EQ(loader->load(nullptr, PluginHome::testSynthPath().c_str(), nullptr, true), PluginLoader::loaded);
    loader->openAndProbe();
    vsti->replaceCurrent(loader);
    vsti->events.pluginEditorToggleRequested.notify(this, unused);
    ASSERT_TRUE(loader->hasEditorWindow());
    EXPECT_EQ(placeOf(windowOf(*loader)), Placement({50, 50, 100, 100}));

    // The host's idle call runs the window's timer; the user's close ends it.
    sendClose(windowOf(*loader));
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (loader->hasEditorWindow() && std::chrono::steady_clock::now() < giveUp) {
        clock->advance(PluginLoader::editorIdleMs);
        kel->dispatcher(kel, effEditIdle, 0, 0, nullptr, 0);
    }
    EXPECT_FALSE(loader->hasEditorWindow());

    vsti->events.pluginEditorToggleRequested.notify(this, unused);
    EXPECT_TRUE(loader->hasEditorWindow());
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
    PluginLoader* hosted = HostedInstrument::play(*vsti, "keltestsynth", "KTs1");
    ASSERT_NE(hosted, nullptr);
    const unsigned int unused = 0;
    vsti->events.pluginEditorToggleRequested.notify(this, unused);
    ASSERT_TRUE(hosted->hasEditorWindow());
    const Window window = windowOf(*hosted);
    ASSERT_EQ(placeOf(window), Placement({50, 50, 100, 100}));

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
    loader.openEditorWindow();
    ASSERT_TRUE(loader.hasEditorWindow());
    const Window window = windowOf(loader);
    EXPECT_EQ(titleOf(window), "Nekobi");
    const Placement place = placeOf(window);
    EXPECT_EQ(place.left, 50);
    EXPECT_EQ(place.top, 50);
    EXPECT_GT(place.right - place.left, 100) << "sized by the editor's rectangle";

    // The editor draws once it has had its idle calls.
    std::size_t colours = 0;
    ASSERT_TRUE(tickUntil([&] {
        colours = saveWindowImage(display, window, "hosted-editor-nekobi");
        return colours > 16;
    })) << "colours seen: " << colours;

    loader.closeEditorWindow();
    EXPECT_FALSE(loader.hasEditorWindow());
    EXPECT_FALSE(isTopLevel(window));
}
