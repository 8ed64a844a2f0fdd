// PlatformWindow: a top-level window whose client area a hosted instrument's
// own editor fills (its native handle is what effEditOpen receives). On
// Linux an Xlib window on a display connection of its own; the host's event
// loop never sees that connection, so its owner pumps it (processEvents) on
// the window thread (WindowThread.h), the one thread that uses the window.
// What happens in the window reaches an
// IPlatformWindowDelegate: the user's close, keys (auto-repeat is left out)
// and size changes.
//
// Reference counted like every toolkit object: the creator holds one
// reference; destroy() takes the native window down at once, so that an
// owner may close the window from inside one of its own callbacks while
// processEvents still holds a reference.
#pragma once

#include "platform/gui/CBaseObject.h"

#include <string>

namespace Vantor {
namespace os {

class PlatformWindow;

// Virtual key codes the delegate receives (the Win32 numbers).
enum PlatformKey : int {
    keyNone = 0,
    keyLeft = 0x25,
    keyUp = 0x26,
    keyRight = 0x27,
    keyDown = 0x28,
};

// Whether a window that shows takes the keyboard focus. One the user asked
// for (the editor toggle) may take it, unless the user went on to another
// window since asking; one Kel opens by itself (at a program change, or
// handed over to the next instrument) leaves it with the host's window the
// user types in, so that the host's keys stay the host's.
enum class WindowFocus { take, leave };

// Rectangles in screen pixels: left, top, right, bottom.
struct WindowRect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

class IPlatformWindowDelegate {
public:
    virtual ~IPlatformWindowDelegate() = default;
    // The client area moved or changed size (rect in screen coordinates).
    virtual void onSizeChanged(const WindowRect& rect, PlatformWindow* window) {}
    // The user closed the window (its close box).
    virtual void onClosed(PlatformWindow* window) {}
    // A key went down (repeats of a held key are not reported) or up.
    virtual void onKeyDown(int virtualKey) {}
    virtual void onKeyUp(int virtualKey) {}
};

class PlatformWindow : public VSTGUI::CBaseObject {
public:
    // The native window handle (an X11 window id); null once destroyed.
    virtual void* getPlatformHandle() const = 0;
    // Maps the window and raises it, and returns without waiting for a
    // window manager to show it: where the manager puts it, and what that
    // teaches about the next windows' places, is read from the window's
    // events (processEvents) whenever it shows. With WindowFocus::leave the
    // window manager is asked not to focus it as it maps it (a click still
    // gives it the keyboard). With take and askedAt, the time of the user's
    // press or key that asked for the window (the X server's), the manager
    // is asked to give it none, as with leave, and the window takes the
    // keyboard itself at that time once it shows (processEvents): the X
    // server refuses that once the focus has moved since, as when the user
    // clicked another window while the window was on its way. With take and no time (0), the
    // manager's own rule holds, which gives a new window the focus.
    virtual void show(WindowFocus focus, unsigned long askedAt = 0) = 0;
    // Takes the window off the screen, a window manager's frame with it
    // (the window is withdrawn), and returns without waiting: the window
    // itself lives on until destroy(). An editor is hidden a while before
    // it is destroyed, so that nobody finds it under the pointer as it
    // goes. getSize() goes on answering where the window last stood, as the
    // window manager had told by the hide (a move of the user's that
    // processEvents has not read yet counts); nothing processEvents reads
    // later moves that place. show() maps it again.
    virtual void hide() = 0;
    // The client rectangle in screen coordinates, where the window stands
    // on the screen (inside a window manager's frame too); while it does not
    // show (not yet placed, or hidden), where it was asked to go or last
    // seen, or where the window manager last said it moved it.
    virtual WindowRect getSize() const = 0;
    // Moves and sizes the client area (a window manager is asked to put the
    // client itself there, and before the window first shows, asked so that
    // the client lands there under a manager that puts its frame's corner
    // at the place asked); the delegate hears of it.
    virtual void setSize(const WindowRect& rect) = 0;
    // Handles the window's pending events, calling the delegate. The
    // window's thread.
    virtual void processEvents() = 0;
    // Detaches the delegate and destroys the native window; later calls do
    // nothing. Also done by the destructor.
    virtual void destroy() = 0;
};

// A new top-level window with client area rect and title (UTF-8), not yet
// shown, delegate not owned. Null, with a log line, without a display.
PlatformWindow* createPlatformWindow(const WindowRect& rect, const std::string& title,
                                     IPlatformWindowDelegate* delegate);

} // namespace os
} // namespace Vantor
