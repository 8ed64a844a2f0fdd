// Who has the keyboard once an instrument's editor the user asked for shows:
// Kel.so in kel-play --gui, playing amsynth from a bank, under openbox on
// the test's own X server, beside a plain window of the test's own that
// openbox manages as any other program's. A double click on the playing
// preset's name (through XTest, as a person's) asks for amsynth's editor,
// which takes a moment to open (some 0.3 to 1.3 s). A user who clicks the
// other window while it is on its way keeps the keyboard there once it
// shows; a user who clicks nothing else finds the keyboard in the editor.
// kel-play says it is ready for the double click with a shot of its window
// and waits for the test's file before it ends.
#include "KelPlayActions.h"
#include "KelPlaySkin.h"
#include "X11Fixtures.h"

#include "host/XTestDriver.h"
#include "platform/gui/X11ErrorTrap.h"
#include "support/DialogAnswerer.h"
#include "support/EditorHome.h"
#include "support/PluginHome.h"
#include "support/ProgramRun.h"
#include "support/ShotPath.h"
#include "support/SwitchHome.h"
#include "support/WindowManagerSession.h"

#include <Poco/File.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

namespace {

// The client a window belongs to: the window itself or its ancestor that
// the window manager marks as a client it manages (WM_STATE); 0 for none
// (the root, PointerRoot, a window of the manager's own).
Window clientOf(Display* display, Window window)
{
    const Atom state = XInternAtom(display, "WM_STATE", False);
    Vantor::gui::X11ErrorTrap gone(display);
    while (window != None && window != PointerRoot && window != DefaultRootWindow(display)) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool marked = XGetWindowProperty(display, window, state, 0, 2, False, AnyPropertyType, &type,
                                               &format, &count, &after, &data) == Success &&
                            type != None;
        if (data)
            XFree(data);
        if (marked)
            return window;
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned int number = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &number))
            return 0;
        if (children)
            XFree(children);
        window = parent;
    }
    return 0;
}

// The client with the keyboard now.
Window focusedClient(Display* display)
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return clientOf(display, focus);
}

// A window's title, for the messages.
std::string titleOf(Display* display, Window window)
{
    if (!window)
        return "no client";
    Vantor::gui::X11ErrorTrap gone(display);
    char* name = nullptr;
    std::string title = "untitled";
    if (XFetchName(display, window, &name) && name)
        title = name;
    if (name)
        XFree(name);
    return "\"" + title + "\"";
}

// Another program's window, as a user has one open beside the host: at a
// place of its own, which openbox keeps (USPosition), and focusable by a
// click (WM_HINTS input).
Window otherProgramsWindow(Display* display, int x, int y, int width, int height)
{
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, width, height, 0, 0,
                                              WhitePixel(display, DefaultScreen(display)));
    XStoreName(display, window, "Elsewhere");
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(display, window, &hints);
    XSizeHints place{};
    place.flags = USPosition | USSize;
    place.x = x;
    place.y = y;
    place.width = width;
    place.height = height;
    XSetWMNormalHints(display, window, &place);
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

// The top-level window (a manager's frame) at a point of the screen.
Window topLevelAt(Display* display, int x, int y)
{
    Window child = None;
    int atX = 0, atY = 0;
    XTranslateCoordinates(display, DefaultRootWindow(display), DefaultRootWindow(display), x, y, &atX, &atY,
                          &child);
    return child;
}

struct FocusCase {
    const char* name;
    // Whether the user clicks the other window 80 ms after the double click.
    bool clickElsewhere;
};

void PrintTo(const FocusCase& scenario, std::ostream* out)
{
    *out << scenario.name;
}

class KelPlayEditorFocus : public testing::TestWithParam<FocusCase> {};

// kel-play's run on a thread of its own, told to end and waited for however
// the test leaves.
class PlayInBackground {
public:
    PlayInBackground(std::vector<std::string> arguments, const std::string& root, const std::string& display,
                     std::string endSign)
        : endSign(std::move(endSign))
    {
        thread = std::thread([this, arguments, root, display] {
            run = ProgramRun::start(PluginHome::playProgramPath(), arguments, root,
                                    {{"DISPLAY", display}, {"HOME", root}});
        });
    }
    ~PlayInBackground() { finish(); }
    PlayInBackground(const PlayInBackground&) = delete;
    PlayInBackground& operator=(const PlayInBackground&) = delete;

    const ProgramRun& finish()
    {
        if (thread.joinable()) {
            std::ofstream(endSign) << "done\n";
            thread.join();
        }
        return run;
    }

private:
    std::string endSign;
    ProgramRun run;
    std::thread thread;
};

} // namespace

TEST_P(KelPlayEditorFocus, AnEditorAskedForHasTheKeyboardUnlessTheUserWentElsewhereMeanwhile)
{
    const FocusCase& scenario = GetParam();
    constexpr int screenWidth = 1920, screenHeight = 1080;
    XvfbServer server(screenWidth, screenHeight);
    WindowManagerSession manager(server.display(), "openbox");
    EditorHome home;
    home.switches.addRealInstrumentPresets();
    const std::string root = home.home().root();
    const std::string bank = root + "/bank.chunk";
    const ProgramRun banked = ProgramRun::start(PluginHome::bankProgramPath(), {"-o", bank, "-n", "1", "amsynth"});
    ASSERT_EQ(banked.code, 0) << banked.errors;
    const std::string presetName =
        home.db().scalar("select ITEM_NAME from ITEMS where ITEM_ID=" + std::to_string(SwitchHome::amsynthPreset));

    XClient user(server.display());
    Display* display = user.get();
    // The other program's window in the screen's bottom right corner,
    // shown before kel-play starts: openbox places Kel's window clear of it.
    constexpr int otherWidth = 400, otherHeight = 300;
    const Window other = otherProgramsWindow(display, screenWidth - otherWidth - 20,
                                             screenHeight - otherHeight - 40, otherWidth, otherHeight);
    ASSERT_TRUE(waitFor([&] { return isViewable(display, other) &&
                                     WindowManagerSession::frameOf(display, other) != other; },
                        std::chrono::seconds(30)))
        << "openbox manages the other window";

    const std::string skinFolder = home.skinFolder();
    const SkinProperties skin = skinProperties(skinFolder);
    int left = 0, top = 0, width = 0, height = 0;
    skinPair(*skin, "CurrentPresetNameDisplayer.position", left, top);
    skinPair(*skin, "CurrentPresetNameDisplayer.size", width, height);
    const std::string ready = root + "/ready.png", done = root + "/done";
    const std::string actions = "0 wait name " + presetName + "\n+0 wait idles 2\n+0 shot " + ready +
                                "\n+0 wait file " + done + "\n+0 end\n";
    PlayInBackground play({PluginHome::kelLibraryPath(), "--gui", "--skin", skinFolder, "-c", bank, "-s", "120",
                           "-m", "realtime", "-o", root + "/kel.wav", "-e", "", "--actions", actions},
                          root, server.display(), done);

    const Window kel = user.waitForWindow("Kel");
    ASSERT_NE(kel, 0u) << "kel-play shows Kel's window";
    ASSERT_TRUE(waitFor([&] { return Poco::File(ready).exists(); }, std::chrono::seconds(120)))
        << "Kel shows " << presetName;
    Poco::File(ready).copyTo(shotPath("kel-play-editor-focus-" + std::string(scenario.name)));
    ASSERT_TRUE(WindowManagerSession::settle(display));
    // Nothing covers the points clicked.
    const int otherX = screenWidth - otherWidth / 2 - 20, otherY = screenHeight - otherHeight / 2 - 40;
    ASSERT_EQ(topLevelAt(display, otherX, otherY), WindowManagerSession::frameOf(display, other));
    int nameX = 0, nameY = 0;
    Window child = None;
    XTranslateCoordinates(display, kel, DefaultRootWindow(display), left + width / 2, top + height / 2, &nameX,
                          &nameY, &child);
    ASSERT_EQ(topLevelAt(display, nameX, nameY), WindowManagerSession::frameOf(display, kel));

    XTestDriver driver(display);
    ASSERT_TRUE(driver.ready()) << driver.error();
    driver.click(kel, left + width / 2, top + height / 2, XTestDriver::left, 0, true);
    const auto asked = std::chrono::steady_clock::now();
    if (scenario.clickElsewhere) {
        std::this_thread::sleep_until(asked + std::chrono::milliseconds(80));
        ASSERT_EQ(findViewableWindow(display, "amsynth"), 0u) << "the editor is still on its way";
        driver.click(other, otherWidth / 2, otherHeight / 2);
    }
    std::this_thread::sleep_until(asked + std::chrono::seconds(4));

    const Window editor = user.waitForWindow("amsynth");
    ASSERT_NE(editor, 0u) << "the double click opens amsynth's editor";
    // openbox has done what it does with the editor's map, the focus with it.
    ASSERT_TRUE(WindowManagerSession::settle(display));
    const Window expected = scenario.clickElsewhere ? other : editor;
    Window focused = None;
    EXPECT_TRUE(waitFor(
        [&] {
            focused = focusedClient(display);
            return focused == expected;
        },
        std::chrono::seconds(20)))
        << "the keyboard is with " << titleOf(display, focused) << ", not with " << titleOf(display, expected);

    const ProgramRun& run = play.finish();
    EXPECT_EQ(run.code, 0) << run.errors << run.output;
    for (const char* problem : {"skipped", "not done"})
        EXPECT_EQ(run.output.find(problem), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(UserClicks, KelPlayEditorFocus,
                         testing::Values(FocusCase{"ClickedElsewhere", true}, FocusCase{"NoLaterClick", false}),
                         [](const testing::TestParamInfo<FocusCase>& info) { return std::string(info.param.name); });
