// Kel's top-level windows (those a hosted editor fills) under real window
// managers, on an Xvfb of the test's own: one Kel shows by itself leaves the
// keyboard with the host's window the user types in, one the user asked
// for takes it, and a click gives either the keyboard; a hidden window
// leaves the screen with its manager's frame, goes on answering the place
// it stood at whatever the manager does as it lets go of it, and is then
// destroyed cleanly.
#include "platform/os/window/PlatformWindow.h"
#include "support/Placement.h"
#include "support/SyncHome.h"
#include "support/WindowManagerSession.h"

#include "gui/X11Fixtures.h"
// Xlib's names (None, Bool) come after the test framework's.
#include "platform/gui/X11ErrorTrap.h"

#include <X11/Xatom.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace {

using Vantor::os::PlatformWindow;
using Vantor::os::WindowFocus;
using Vantor::os::WindowRect;

using Place = Placement;

Place placeOf(const WindowRect& rect)
{
    return {static_cast<int>(rect.left), static_cast<int>(rect.top), static_cast<int>(rect.right),
            static_cast<int>(rect.bottom)};
}

class KelsWindowUnderAManager : public ::testing::TestWithParam<const char*> {
protected:
    KelsWindowUnderAManager()
        : server(1280, 800), scope(server.display().c_str()), manager(server.display(), GetParam())
    {
    }
    void SetUp() override
    {
        display = XOpenDisplay(server.display().c_str());
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override
    {
        if (display)
            XCloseDisplay(display);
    }

    // A window of the host's, away from where Kel's open, managed and
    // holding the keyboard focus, given it as a pager gives it for the user.
    Window focusedHostWindow()
    {
        const Window host = XCreateSimpleWindow(display, DefaultRootWindow(display), 700, 400, 400, 300, 0, 0, 0);
        XStoreName(display, host, "the host");
        XMapWindow(display, host);
        EXPECT_TRUE(SyncHome::eventually([&] { return viewable(host); }));
        giveFocus(host);
        return host;
    }

    void giveFocus(Window window)
    {
        WindowManagerSession::ask(display, window, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});
        EXPECT_TRUE(SyncHome::eventually([&] { return focus() == window; })) << "the host's window got no focus";
    }

    Window focus() const
    {
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(display, &focused, &revert);
        return focused;
    }

    // Whether window (its client window client) comes to have the keyboard
    // while it handles its events.
    bool takesFocus(PlatformWindow* window, Window client) const
    {
        return SyncHome::eventually([&] {
            window->processEvents();
            return focus() == client;
        });
    }

    // Whether window stands on the screen; false once it is gone.
    bool viewable(Window window) const { return isViewable(display, window); }

    bool exists(Window window) const
    {
        XSync(display, False);
        Vantor::gui::X11ErrorTrap gone(display);
        XWindowAttributes attributes;
        return XGetWindowAttributes(display, window, &attributes);
    }

    // The client's rectangle on the screen, as the X server says.
    Place screenPlaceOf(Window window) const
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

    // A window of Kel's like a hosted editor's, framed by the manager once
    // shown.
    PlatformWindow* open()
    {
        PlatformWindow* window = Vantor::os::createPlatformWindow({50, 50, 250, 150}, "Kel's editor", nullptr);
        EXPECT_NE(window, nullptr);
        return window;
    }

    // The X server's time now, as a client reads it: the time of a change
    // of a property of window's, as the time of a user's click.
    Time serverTime(Window window) const
    {
        const Atom stamp = XInternAtom(display, "KEL_TEST_TIME", False);
        XSelectInput(display, window, PropertyChangeMask);
        XChangeProperty(display, window, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent event;
        do
            XWindowEvent(display, window, PropertyChangeMask, &event);
        while (event.xproperty.atom != stamp);
        XSelectInput(display, window, NoEventMask);
        return event.xproperty.time;
    }

    static Window handleOf(const PlatformWindow* window)
    {
        return static_cast<Window>(reinterpret_cast<std::uintptr_t>(window->getPlatformHandle()));
    }

    XvfbServer server;
    DisplayScope scope;
    WindowManagerSession manager;
    Display* display = nullptr;
};

} // namespace

// The host's window holds the keyboard focus when a window of Kel's shows:
// one Kel shows by itself leaves the focus there (the host's keys stay the
// host's); one the user asked for takes it. A click into the first gives it
// the keyboard all the same, as a user clicks into an editor to type in it.
TEST_P(KelsWindowUnderAManager, OnlyAWindowTheUserAskedForTakesTheFocusFromTheHost)
{
    const Window host = focusedHostWindow();
    const struct {
        const char* name;
        WindowFocus focus;
    } cases[] = {
        {"shown by Kel", WindowFocus::leave},
        {"asked for by the user", WindowFocus::take},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        giveFocus(host);
        PlatformWindow* window = open();
        ASSERT_NE(window, nullptr);
        const Window client = handleOf(window);
        window->show(c.focus);
        ASSERT_TRUE(SyncHome::eventually([&] { return viewable(client); })) << "the window never showed";
        if (c.focus == WindowFocus::take) {
            EXPECT_TRUE(SyncHome::eventually([&] { return focus() == client; })) << "the window took no focus";
        } else {
            // The manager has decided on the window's focus as it mapped it.
            ASSERT_TRUE(WindowManagerSession::settle(display));
            EXPECT_EQ(focus(), host) << "the window took the focus from the host";

            const Place where = screenPlaceOf(client);
            movePointer(display, DefaultRootWindow(display), where.left + 20, where.top + 20);
            pressButton(display, Button1, true);
            pressButton(display, Button1, false);
            EXPECT_TRUE(takesFocus(window, client)) << "a click gave the window no keyboard";
        }
        window->destroy();
        window->forget();
    }
}

// A window the user asked for takes the keyboard as it shows only if the
// user did nothing elsewhere since asking: one on its way while the user
// clicked another window (an instrument's editor takes a second to open)
// leaves the keyboard with that window.
TEST_P(KelsWindowUnderAManager, AWindowTheUserAskedForTakesNoFocusOnceTheUserWentElsewhere)
{
    const Window host = focusedHostWindow();
    const Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 700, 50, 300, 200, 0, 0, 0);
    XStoreName(display, other, "another program");
    XMapWindow(display, other);
    ASSERT_TRUE(SyncHome::eventually([&] { return viewable(other); }));
    for (const bool wentElsewhere : {false, true}) {
        SCOPED_TRACE(wentElsewhere ? "the user clicked another window meanwhile" : "the user waited");
        giveFocus(host);
        // The user's double click in Kel's window inside the host's.
        const Time askedAt = serverTime(host);
        if (wentElsewhere) {
            const Place where = screenPlaceOf(other);
            movePointer(display, DefaultRootWindow(display), where.left + 30, where.top + 30);
            pressButton(display, Button1, true);
            pressButton(display, Button1, false);
            ASSERT_TRUE(SyncHome::eventually([&] { return focus() == other; })) << "the click gave no focus";
        }
        PlatformWindow* window = open();
        ASSERT_NE(window, nullptr);
        const Window client = handleOf(window);
        window->show(WindowFocus::take, askedAt);
        const auto shown = [&] {
            window->processEvents();
            return viewable(client);
        };
        ASSERT_TRUE(SyncHome::eventually(shown)) << "the window never showed";
        if (wentElsewhere) {
            ASSERT_TRUE(WindowManagerSession::settle(display));
            window->processEvents();
            XSync(display, False);
            EXPECT_EQ(focus(), other) << "the window took the keyboard from where the user went";
        } else {
            EXPECT_TRUE(takesFocus(window, client)) << "the window took no focus";
        }
        window->destroy();
        window->forget();
    }
}

// A window the user moved is hidden, then destroyed a while later, as an
// editor closes: it leaves the screen at once with the manager's frame,
// and answers where the user put it while the manager lets go of it
// (taking it out of its frame, back to the root) and after its destroy.
// Hidden at once after its show, before the manager framed it, it is off
// the screen once the manager has read the withdrawal (the manager may still
// map it for a moment on the show it read first) and answers the place it
// was asked for.
TEST_P(KelsWindowUnderAManager, AHiddenWindowLeavesTheScreenWithItsFrameAndKeepsItsPlace)
{
    for (const bool movedFirst : {true, false}) {
        SCOPED_TRACE(movedFirst ? "shown and moved by the user" : "hidden at once after its show");
        PlatformWindow* window = open();
        ASSERT_NE(window, nullptr);
        const Window client = handleOf(window);
        window->show(WindowFocus::leave);
        Place where = placeOf(window->getSize());
        Window frame = client;
        if (movedFirst) {
            ASSERT_TRUE(SyncHome::eventually([&] {
                window->processEvents();
                frame = static_cast<Window>(WindowManagerSession::frameOf(display, client));
                return viewable(client) && frame != client;
            })) << "the manager never framed the window";
            // Dragged by the user (as a pager asks for the user).
            const Place before = screenPlaceOf(client);
            WindowManagerSession::ask(display, client, "_NET_MOVERESIZE_WINDOW",
                                      {NorthWestGravity | 1 << 8 | 1 << 9 | 2 << 12, 400, 300});
            ASSERT_TRUE(SyncHome::eventually([&] { return !(screenPlaceOf(client) == before); }));
            where = screenPlaceOf(client);
            ASSERT_TRUE(SyncHome::eventually([&] {
                window->processEvents();
                return placeOf(window->getSize()) == where;
            })) << "the window never read the user's move";
        }

        window->hide();
        if (movedFirst) {
            EXPECT_FALSE(viewable(client));
        }
        EXPECT_EQ(placeOf(window->getSize()), where);
        // The manager takes the frame away and gives the window back to the
        // root; a window hidden before it was framed is let go of too.
        EXPECT_TRUE(SyncHome::eventually([&] {
            window->processEvents();
            return !viewable(frame) && WindowManagerSession::frameOf(display, client) == client;
        })) << "the frame stayed";
        ASSERT_TRUE(WindowManagerSession::settle(display));
        window->processEvents();
        EXPECT_FALSE(viewable(client)) << "the window showed again";
        EXPECT_EQ(placeOf(window->getSize()), where) << "the manager's letting go moved the place";

        window->destroy();
        EXPECT_FALSE(exists(client));
        EXPECT_EQ(placeOf(window->getSize()), where);
        window->forget();
        // The manager goes on managing: a new window shows.
        PlatformWindow* next = open();
        ASSERT_NE(next, nullptr);
        next->show(WindowFocus::leave);
        EXPECT_TRUE(SyncHome::eventually([&] { return viewable(handleOf(next)); }));
        next->destroy();
        next->forget();
    }
}

// The user moves a window and, as often, goes straight on: hides it (a
// program change hands the editor's place to the next one) before the
// window's thread has read the manager's word of the move, on the screen or
// with the window on a workspace the user has just left (where the window
// no longer shows, so that only the manager's word tells where it stands).
// The window answers where the user put it.
TEST_P(KelsWindowUnderAManager, AWindowHiddenRightAfterTheUsersMoveKeepsTheUsersPlace)
{
    const bool openbox = std::string(GetParam()) == "openbox";
    // The user's workspace (desktop) number n, counted from 1.
    const auto visit = [&](int n) {
        if (openbox) {
            WindowManagerSession::ask(display, DefaultRootWindow(display), "_NET_CURRENT_DESKTOP", {n - 1, CurrentTime});
        } else {
            manager.command("workspace " + std::to_string(n));
        }
    };
    for (const bool leftTheWorkspace : {false, true}) {
        SCOPED_TRACE(leftTheWorkspace ? "the user went to another workspace" : "on the screen");
        visit(1);
        PlatformWindow* window = open();
        ASSERT_NE(window, nullptr);
        const Window client = handleOf(window);
        window->show(WindowFocus::leave);
        ASSERT_TRUE(SyncHome::eventually([&] {
            window->processEvents();
            return viewable(client) && WindowManagerSession::frameOf(display, client) != client;
        })) << "the manager never framed the window";
        // The manager's placement read to its end, as the window's thread
        // does at its turns.
        ASSERT_TRUE(WindowManagerSession::settle(display));
        window->processEvents();
        window->processEvents();
        // Each round's window goes to a place of its own: the manager may put
        // a new window where the last one was moved to (its id may be the
        // last one's again).
        const Place before = screenPlaceOf(client);
        const long x = leftTheWorkspace ? 460 : 400;
        const long y = leftTheWorkspace ? 340 : 300;
        WindowManagerSession::ask(display, client, "_NET_MOVERESIZE_WINDOW",
                                  {NorthWestGravity | 1 << 8 | 1 << 9 | 2 << 12, x, y});
        ASSERT_TRUE(SyncHome::eventually([&] { return !(screenPlaceOf(client) == before); }))
            << "the window stood at " << before.left << "," << before.top;
        const Place where = screenPlaceOf(client);
        // The manager has told the window of the move; nobody has read it.
        ASSERT_TRUE(WindowManagerSession::settle(display));
        if (leftTheWorkspace) {
            visit(2);
            ASSERT_TRUE(SyncHome::eventually([&] { return !viewable(client); })) << "the window stayed on the screen";
        }

        window->hide();
        EXPECT_EQ(placeOf(window->getSize()), where);
        window->processEvents();
        EXPECT_EQ(placeOf(window->getSize()), where);
        window->destroy();
        window->forget();
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, KelsWindowUnderAManager, ::testing::Values("openbox", "i3"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
