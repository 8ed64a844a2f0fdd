// Message boxes in windows of the toolkit, the safe answers without a
// display, the questions of one owner taken down, where boxes show and how
// they take the keyboard, and choosers whose cancel keeps what was there (or
// say what to install when none is).
#include "GuiFixtures.h"
#include "X11Fixtures.h"

#include "platform/os/ChooserService.h"
#include "platform/os/WebPageOpener.h"
#include "host/XTestDriver.h"
#include "platform/os/window/WindowDialogService.h"
#include "platform/os/window/WindowThread.h"
#include "support/DialogAnswerer.h"
#include "support/TempHome.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>

#include <Poco/File.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

using namespace VSTGUI;
using namespace Vantor::os;

namespace {

class DialogServiceScope {
public:
    DialogServiceScope() : previous(installDialogService(std::make_shared<WindowDialogService>())) {}
    // The boxes' windows and connections go before the test's X server does,
    // as when the last instance goes: a box taken down by a key may still be
    // closing on the window thread.
    ~DialogServiceScope()
    {
        WindowThread::instance().stop();
        installDialogService(previous);
    }

private:
    std::shared_ptr<DialogService> previous;
};

} // namespace

TEST(Dialogs, WithoutADisplayTheSafeAnswerIsGiven)
{
    DisplayScope noDisplay(nullptr);
    DialogServiceScope scope;
    // Said on standard error, where a host's log shows it.
    const std::string said = stderrOf([] {
        EXPECT_EQ(messageBox("Delete the preset?", "Kel", DialogButtons::YesNo, DialogIcon::Warning),
                  DialogAnswer::No);
        EXPECT_EQ(messageBox("Download failed.", "Kel", DialogButtons::Ok, DialogIcon::Warning), DialogAnswer::Ok);
    });
    EXPECT_EQ(said, "Kel: Delete the preset?\nKel: Download failed.\n");
}

TEST(Dialogs, BoxesShowTheirIconTextAndButtons)
{
    struct Case {
        const char* name;
        DialogButtons buttons;
        DialogIcon icon;
        CColor iconColor;
        std::vector<DialogAnswer> present;
    };
    const Case cases[] = {
        {"dialog-ok-warning", DialogButtons::Ok, DialogIcon::Warning, CColor(240, 190, 0), {DialogAnswer::Ok}},
        {"dialog-yesno-question", DialogButtons::YesNo, DialogIcon::Question, CColor(40, 100, 200),
         {DialogAnswer::Yes, DialogAnswer::No}},
        {"dialog-yesno-warning", DialogButtons::YesNo, DialogIcon::Warning, CColor(240, 190, 0),
         {DialogAnswer::Yes, DialogAnswer::No}},
    };
    const std::string text = "The preset \"Warm Pad\" is used by slots 3 and 7 of the bank. Remove it from the "
                             "bank and delete it?";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dialog = new DialogFrame(text, c.buttons, c.icon);
        ASSERT_TRUE(dialog->open(nullptr, kOffscreen));
        dialog->idle();
        dialog->saveScreenshot(shotPath(c.name));
        COffscreenContext* image = dialog->getBackBuffer();
        EXPECT_EQ(image->getPixel(26, 46), c.iconColor);
        for (DialogAnswer answer : {DialogAnswer::Ok, DialogAnswer::Yes, DialogAnswer::No}) {
            bool wanted = std::find(c.present.begin(), c.present.end(), answer) != c.present.end();
            CRect r = dialog->buttonRect(answer);
            EXPECT_EQ(!r.isEmpty(), wanted);
            if (wanted) {
                EXPECT_EQ(image->getPixel(static_cast<int>(r.left) + 3, static_cast<int>(r.top) + 3),
                          CColor(250, 250, 250));
            }
        }
        // The text wraps onto more than one line and lies left of nothing but the icon.
        int darkRows = 0;
        for (int y = 16; y < 60; ++y) {
            bool dark = false;
            for (int x = 72; x < 400 && !dark; ++x)
                dark = image->getPixel(x, y).red < 80;
            darkRows += dark;
        }
        EXPECT_GT(darkRows, 18);
        dialog->close();
    }
}

TEST(Dialogs, KeysAnswerTheBox)
{
    struct Case {
        DialogButtons buttons;
        unsigned char key;
        DialogAnswer answer;
    };
    const Case cases[] = {
        {DialogButtons::YesNo, VKEY_RETURN, DialogAnswer::Yes},
        {DialogButtons::YesNo, VKEY_ESCAPE, DialogAnswer::No},
        {DialogButtons::Ok, VKEY_ESCAPE, DialogAnswer::Ok},
    };
    for (const Case& c : cases) {
        auto dialog = new DialogFrame("Sure?", c.buttons, DialogIcon::Question);
        VstKeyCode key;
        key.virt = c.key;
        dialog->onKeyDown(key);
        EXPECT_TRUE(dialog->answered());
        EXPECT_EQ(dialog->answer(), c.answer);
        dialog->forget();
    }
}

TEST_F(X11Frame, YesNoBoxAnsweredByAClick)
{
    DialogServiceScope scope;
    const std::string text = "Download all presets of Nekobi again?";
    for (DialogAnswer wanted : {DialogAnswer::Yes, DialogAnswer::No}) {
        DialogAnswerer user(server.display(), "Kel question", text, DialogButtons::YesNo, {wanted});
        DialogAnswer answer = messageBox(text, "Kel question", DialogButtons::YesNo, DialogIcon::Question);
        EXPECT_EQ(user.finish(), 1u) << user.problem();
        EXPECT_EQ(answer, wanted);
    }
}

// Two boxes open, one over the other, each asked on a thread of its own for
// another owner: the questions of either owner taken down, its thread gets
// the safe answer at once, also for a question it asks after, whatever box
// is open over its own (an editor closing never waits on another's box); its
// box goes; the other owner's box stays until answered.
TEST_F(X11Frame, TakenDownQuestionsTakeTheSafeAnswerAndLeaveOtherOwnersBoxes)
{
    DialogServiceScope scope;
    XClient user(server.display());
    XTestDriver keyboard(server.display());
    ASSERT_TRUE(keyboard.ready()) << keyboard.error();
    for (const bool lowerGoes : {false, true}) {
        SCOPED_TRACE(lowerGoes ? "the lower box's owner goes" : "the upper box's owner goes");
        const int lower = 0;
        const int upper = 0;
        const void* leaving = lowerGoes ? &lower : &upper;
        const std::string leavingTitle = lowerGoes ? "Kel lower" : "Kel upper";
        const std::string keptTitle = lowerGoes ? "Kel upper" : "Kel lower";
        const std::string keptText = lowerGoes ? "Keep the upper preset?" : "Keep the lower preset?";
        std::vector<DialogAnswer> kept, left;
        std::promise<void> leftReturned;
        // The owner's questions: the leaving one asks another after the first.
        const auto ask = [&](const void* owner, const std::string& title, const std::string& text) {
            const DialogOwner asking(owner);
            std::vector<DialogAnswer>& answers = owner == leaving ? left : kept;
            answers.push_back(messageBox(text, title, DialogButtons::YesNo, DialogIcon::Question));
            if (owner == leaving) {
                answers.push_back(messageBox("And the next?", title, DialogButtons::YesNo, DialogIcon::Question));
                leftReturned.set_value();
            }
        };
        std::thread lowerAsker(ask, &lower, "Kel lower", lowerGoes ? "Blacklist it?" : keptText);
        ASSERT_NE(user.waitForWindow("Kel lower"), 0ul);
        std::thread upperAsker(ask, &upper, "Kel upper", lowerGoes ? keptText : "Blacklist it?");
        ASSERT_NE(user.waitForWindow("Kel upper"), 0ul);

        takeDownQuestions(leaving);
        // Bounded only so that a thread held by the other box fails the test
        // instead of hanging it.
        const bool returned =
            leftReturned.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        EXPECT_TRUE(returned) << "the take-down waited for the other owner's box";
        EXPECT_NE(findViewableWindow(user.get(), keptTitle), 0ul);
        while (returned && findViewableWindow(user.get(), leavingTitle))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));

        // The kept box has the keyboard, given back by the upper one as it
        // went: Return says yes.
        const Window keptBox = findViewableWindow(user.get(), keptTitle);
        EXPECT_TRUE(waitForKeyboard(user.get(), keptBox, keptTitle));
        EXPECT_TRUE(keyboard.pressKey(XK_Return, 0));
        lowerAsker.join();
        upperAsker.join();
        EXPECT_EQ(left, (std::vector<DialogAnswer>{DialogAnswer::No, DialogAnswer::No}));
        EXPECT_EQ(kept, std::vector<DialogAnswer>{DialogAnswer::Yes});
    }
}

// A box's window: its place on the screen and the window it is a transient of.
struct BoxPlace {
    int centreX = 0;
    int centreY = 0;
    Window transientFor = 0;
};

BoxPlace placeOf(Display* display, Window window)
{
    BoxPlace place;
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    place.centreX = x + attributes.width / 2;
    place.centreY = y + attributes.height / 2;
    XGetTransientForHint(display, window, &place.transientFor);
    return place;
}

// The stacking order of the root's children, bottom first.
std::vector<Window> rootStacking(Display* display)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    std::vector<Window> order(children, children + count);
    if (children)
        XFree(children);
    return order;
}

// Whether upper lies above lower among the root's children.
bool isAbove(Display* display, Window upper, Window lower)
{
    const std::vector<Window> order = rootStacking(display);
    const auto up = std::find(order.begin(), order.end(), upper);
    const auto low = std::find(order.begin(), order.end(), lower);
    return up != order.end() && low != order.end() && up > low;
}

// A connection that hears of every change among the root's children (a
// window mapped, moved in the stacking order), for waiting until upper lies
// above lower; false when it does not in the time a test may wait for a
// window at all.
class StackingWatch {
public:
    explicit StackingWatch(const std::string& display) : client(display)
    {
        XSelectInput(client.get(), DefaultRootWindow(client.get()), SubstructureNotifyMask);
        XSync(client.get(), False);
    }

    bool waitUntilAbove(Window upper, Window lower)
    {
        Display* display = client.get();
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!isAbove(display, upper, lower)) {
            const auto left = giveUp - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero())
                return false;
            if (!XPending(display)) {
                pollfd connection{ConnectionNumber(display), POLLIN, 0};
                poll(&connection, 1,
                     static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) + 1);
            }
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
            }
        }
        return true;
    }

private:
    XClient client;
};

// An X server of the test's own as $DISPLAY with the window service, a user's
// connection to it and a keyboard through XTest.
class BoxDesktop : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(keyboard.ready()) << keyboard.error(); }

    XvfbServer server{1024, 768};
    DisplayScope scope{server.display().c_str()};
    DialogServiceScope dialogs;
    XClient user{server.display()};
    Display* display = user.get();
    XTestDriver keyboard{server.display()};
};

// A box that only informs holds nobody: messageBox returns while the box
// shows, over the top-level window the editor's parent sits in (the host's
// client window under a window manager's frame too), or in the middle of the
// screen without one; Return takes it down.
TEST_F(BoxDesktop, InformingBoxesReturnAtOnceAndShowOverTheHostWindow)
{
    const Window root = DefaultRootWindow(display);
    // A window manager's frame at (100, 80) around the host's window; in it
    // the window the editor was opened in.
    const Window managerFrame = XCreateSimpleWindow(display, root, 100, 80, 640, 480, 0, 0, 0);
    const Window hostWindow = XCreateSimpleWindow(display, managerFrame, 0, 20, 640, 460, 0, 0, 0);
    const Window editorParent = XCreateSimpleWindow(display, hostWindow, 30, 40, 500, 300, 0, 0, 0);
    XMapWindow(display, editorParent);
    XMapWindow(display, hostWindow);
    XMapWindow(display, managerFrame);
    // A bare top-level host window at (600, 400), no window manager.
    const Window bareHost = XCreateSimpleWindow(display, root, 600, 400, 300, 200, 0, 0, 0);
    const Window bareParent = XCreateSimpleWindow(display, bareHost, 0, 0, 300, 200, 0, 0, 0);
    XMapWindow(display, bareParent);
    XMapWindow(display, bareHost);
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    long state[2] = {NormalState, 0};
    XChangeProperty(display, hostWindow, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(state), 2);
    XSync(display, False);

    struct Case {
        const char* name;
        Window owner;          // the editor's parent; 0: no editor open
        Window transientFor;   // 0: none
        int centreX, centreY;
    };
    const Case cases[] = {
        {"managed host window", editorParent, hostWindow, 100 + 320, 80 + 20 + 230},
        {"bare host window", bareParent, bareHost, 600 + 150, 400 + 100},
        {"no editor", 0, 0, 512, 384},
    };
    int editor = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setBoxOwner(&editor, c.owner);
        EXPECT_EQ(messageBox("The preset could not be loaded.", "Kel notice", DialogButtons::Ok,
                             DialogIcon::Warning),
                  DialogAnswer::Ok);
        // The editor may close before the box shows: the box keeps its place.
        setBoxOwner(&editor, 0);
        const Window box = user.waitForWindow("Kel notice");
        ASSERT_NE(box, 0u);
        const BoxPlace place = placeOf(display, box);
        EXPECT_EQ(place.transientFor, c.transientFor);
        EXPECT_NEAR(place.centreX, c.centreX, 1);
        EXPECT_NEAR(place.centreY, c.centreY, 1);
        // The box takes the keyboard as it shows.
        ASSERT_TRUE(waitForKeyboard(display, box, "Kel notice"));
        ASSERT_TRUE(keyboard.pressKey(XK_Return, 0));
        while (findViewableWindow(display, "Kel notice") == box)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A click in the editor gives it the keyboard; a box that shows takes it
// (Return answers its default, Escape its safe answer) and gives it back as
// it goes.
TEST_F(BoxDesktop, ABoxTakesTheKeyboardFromTheEditorAndGivesItBack)
{
    const Window editorWindow = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 400, 300, 0, 0, 0);
    XMapWindow(display, editorWindow);
    XSync(display, False);

    struct Case {
        const char* name;
        DialogButtons buttons;
        KeySym key;
        DialogAnswer answer;
    };
    const Case cases[] = {
        {"Return says yes", DialogButtons::YesNo, XK_Return, DialogAnswer::Yes},
        {"Escape says no", DialogButtons::YesNo, XK_Escape, DialogAnswer::No},
        {"Escape takes an informing box down", DialogButtons::Ok, XK_Escape, DialogAnswer::Ok},
    };
    int editor = 0;
    setBoxOwner(&editor, editorWindow);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What a press in the editor does: the keyboard to its window.
        XSetInputFocus(display, editorWindow, RevertToParent, CurrentTime);
        XSync(display, False);
        DialogAnswer answer = DialogAnswer::Ok;
        std::thread asker([&] { answer = messageBox("Replace the preset?", "Kel asks", c.buttons, DialogIcon::Question); });
        const Window box = user.waitForWindow("Kel asks");
        ASSERT_NE(box, 0u);
        ASSERT_TRUE(waitForKeyboard(display, box, "Kel asks"));
        ASSERT_TRUE(keyboard.pressKey(c.key, 0));
        asker.join();
        EXPECT_EQ(answer, c.answer);
        while (findViewableWindow(display, "Kel asks") == box)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        EXPECT_EQ(focus, editorWindow) << "the keyboard back to the editor";
    }
    setBoxOwner(&editor, 0);
}

// The host closes Kel's window while a question is open and opens a new one
// over it: the box goes above the new window, as a transient of it, and is
// answered there.
TEST_F(BoxDesktop, AnOpenBoxGoesAboveItsOwnersWindowOpenedAgain)
{
    const Window root = DefaultRootWindow(display);
    const auto hostWindow = [&](int x) {
        const Window host = XCreateSimpleWindow(display, root, x, 50, 600, 400, 0, 0, 0);
        const Window editorParent = XCreateSimpleWindow(display, host, 0, 0, 600, 400, 0, 0, 0);
        XMapWindow(display, editorParent);
        XMapRaised(display, host);
        XSync(display, False);
        return std::make_pair(host, editorParent);
    };
    const auto above = [&](Window upper, Window lower) { return isAbove(display, upper, lower); };

    int editor = 0;
    const int scan = 0;
    const auto first = hostWindow(50);
    setBoxOwner(&editor, first.second);
    const std::string text = "Plugin crashing.so crashed the last time it was scanned. Blacklist it ?";
    DialogAnswer answer = DialogAnswer::Ok;
    std::thread asker([&] {
        const DialogOwner owner(&scan);
        answer = messageBox(text, "Warning", DialogButtons::YesNo, DialogIcon::Warning);
    });
    const Window box = user.waitForWindow("Warning");
    ASSERT_NE(box, 0u);
    EXPECT_EQ(placeOf(display, box).transientFor, first.first);

    // Closed; a new window, opened above everything, the box included.
    setBoxOwner(&editor, 0);
    XDestroyWindow(display, first.first);
    const auto second = hostWindow(300);
    ASSERT_TRUE(above(second.first, box));
    setBoxOwner(&editor, second.second);
    // Bounded only so that a box that stays below fails the test.
    for (int round = 0; round < 6000 && !(above(box, second.first) && placeOf(display, box).transientFor == second.first);
         ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(placeOf(display, box).transientFor, second.first);
    if (!above(box, second.first)) {
        ADD_FAILURE() << "the box lies under the new window";
        takeDownQuestions(&scan);   // nobody can click it
        asker.join();
        return;
    }

    // It kept the keyboard: Return says yes.
    EXPECT_TRUE(waitForKeyboard(display, box, "Warning"));
    EXPECT_TRUE(keyboard.pressKey(XK_Return, 0));
    asker.join();
    EXPECT_EQ(answer, DialogAnswer::Yes);
    setBoxOwner(&editor, 0);
}

// The host hides Kel's window and shows the same one again later (as Ardour
// does when the user closes it: same parent, no effEditClose), or raises it,
// while a scan's question is open: the box goes above it each time, whether
// the host's window is a top-level of its own or sits in a window manager's
// frame, the same one or a new one the manager makes as it shows the window.
TEST_F(BoxDesktop, AnOpenBoxGoesAboveItsOwnersWindowShownOrRaisedAgain)
{
    const Window root = DefaultRootWindow(display);
    // A bare top-level host window, and a managed one (WM_STATE) in a
    // manager's frame; in each the window the editor was opened in.
    const Window bareHost = XCreateSimpleWindow(display, root, 50, 50, 600, 400, 0, 0, 0);
    const Window bareParent = XCreateSimpleWindow(display, bareHost, 0, 0, 600, 400, 0, 0, 0);
    Window managerFrame = XCreateSimpleWindow(display, root, 300, 80, 640, 480, 0, 0, 0);
    const Window managedHost = XCreateSimpleWindow(display, managerFrame, 0, 20, 640, 460, 0, 0, 0);
    const Window managedParent = XCreateSimpleWindow(display, managedHost, 0, 0, 640, 460, 0, 0, 0);
    for (Window each : {bareParent, bareHost, managedParent, managedHost, managerFrame})
        XMapWindow(display, each);
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    long state[2] = {NormalState, 0};
    XChangeProperty(display, managedHost, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(state), 2);
    XSync(display, False);

    // What the host (and the manager) do; the window that then lies above
    // the box among the root's children.
    const auto hideManaged = [&] {
        XUnmapWindow(display, managedHost);
        XUnmapWindow(display, managerFrame);
    };
    struct Case {
        const char* name;
        Window editorParent;
        std::function<Window()> show;
    };
    const Case cases[] = {
        {"bare window hidden and shown again", bareParent,
         [&] {
             XUnmapWindow(display, bareHost);
             XMapRaised(display, bareHost);
             return bareHost;
         }},
        {"bare window raised", bareParent,
         [&] {
             XRaiseWindow(display, bareHost);
             return bareHost;
         }},
        {"managed window hidden and shown again in its frame", managedParent,
         [&] {
             hideManaged();
             XMapWindow(display, managedHost);
             XMapRaised(display, managerFrame);
             return managerFrame;
         }},
        {"managed window's frame raised", managedParent,
         [&] {
             XRaiseWindow(display, managerFrame);
             return managerFrame;
         }},
        {"managed window hidden and shown again in a new frame", managedParent,
         [&] {
             hideManaged();
             managerFrame = XCreateSimpleWindow(display, root, 320, 100, 640, 480, 0, 0, 0);
             XReparentWindow(display, managedHost, managerFrame, 0, 20);
             XMapWindow(display, managedHost);
             XMapWindow(display, managerFrame);
             return managerFrame;
         }},
    };
    int editor = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setBoxOwner(&editor, c.editorParent);
        const int scan = 0;
        DialogAnswer answer = DialogAnswer::No;
        std::thread asker([&] {
            const DialogOwner owner(&scan);
            answer = messageBox("Plugin crashing.so crashed the last time it was scanned. Blacklist it ?", "Warning",
                                DialogButtons::YesNo, DialogIcon::Warning);
        });
        const Window box = user.waitForWindow("Warning");
        if (box == 0) {
            ADD_FAILURE() << "no box";
            takeDownQuestions(&scan);
            asker.join();
            continue;
        }
        StackingWatch stacking(server.display());
        const Window shown = c.show();
        XSync(display, False);
        if (!stacking.waitUntilAbove(box, shown)) {
            ADD_FAILURE() << "the box lies under its owner's window";
            takeDownQuestions(&scan);   // nobody can click it
            asker.join();
        } else {
            // It kept the keyboard: Return says yes.
            EXPECT_TRUE(waitForKeyboard(display, box, "Warning"));
            EXPECT_TRUE(keyboard.pressKey(XK_Return, 0));
            asker.join();
            EXPECT_EQ(answer, DialogAnswer::Yes);
        }
        while (findViewableWindow(display, "Warning") == box)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    setBoxOwner(&editor, 0);
}

// On a desktop without a chooser or a web-page opener (PATH without them),
// the buttons that need one say in a box what to install, and cancel.
TEST(DesktopPrograms, AMissingChooserOrOpenerIsNamedInABox)
{
    TempHome folder(false);
    const std::string bin = folder.root() + "/bin";
    Poco::File(bin).createDirectories();
    EnvironmentScope path("PATH", bin.c_str());
    DisplayScope display(":99");   // a desktop; the recording service needs no server
    auto recorded = std::make_shared<RecordingDialogService>();
    auto previous = installDialogService(recorded);
    std::string file = "/kept.fxp";
    EXPECT_FALSE(choosers().chooseFile("Import preset", {"*.fxp"}, file));
    EXPECT_EQ(file, "/kept.fxp");
    std::string folderChosen = "/kept";
    EXPECT_FALSE(choosers().chooseFolder("Please locate VST plugins directory", folderChosen));
    EXPECT_FALSE(openWebPage("https://presets.example/buy/42"));
    installDialogService(previous);

    const auto calls = recorded->calls();
    ASSERT_EQ(calls.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(calls[i].text, "No file chooser was found: install zenity.");
        EXPECT_EQ(calls[i].buttons, DialogButtons::Ok);
    }
    EXPECT_NE(calls[2].text.find("No web browser opener was found: install xdg-utils"), std::string::npos)
        << calls[2].text;
    EXPECT_EQ(calls[2].buttons, DialogButtons::Ok);
}

TEST(Choosers, ScriptedChoicesAndCancelsKeepWhatWasThere)
{
    auto scripted = std::make_shared<ScriptedChooserService>(
        std::vector<std::string>{"/home/u/vst", "", "/home/u/a.fxp"});
    auto previous = installChooserService(scripted);
    std::string folder = "/old/folder";
    std::string file = "/old/file.fxp";
    EXPECT_TRUE(choosers().chooseFolder("Please locate VST plugins directory", folder));
    EXPECT_EQ(folder, "/home/u/vst");
    EXPECT_FALSE(choosers().chooseFile("Import", {"*.fxp"}, file));
    EXPECT_EQ(file, "/old/file.fxp");
    EXPECT_TRUE(choosers().chooseFile("Import", {"*.fxp"}, file));
    EXPECT_EQ(file, "/home/u/a.fxp");
    EXPECT_FALSE(choosers().chooseFolder("again", folder)) << "an exhausted script cancels";
    EXPECT_EQ(folder, "/home/u/vst");
    EXPECT_EQ(scripted->prompts().size(), 4u);
    installChooserService(previous);

    // The default one without a display cancels, and changes nothing.
    DisplayScope noDisplay(nullptr);
    EXPECT_FALSE(choosers().chooseFolder("Please locate VST plugins directory", folder));
    EXPECT_EQ(folder, "/home/u/vst");
}
