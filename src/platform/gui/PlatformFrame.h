// The window-system side of a frame. A frame always draws into its back
// buffer (an off-screen image); a platform frame shows that image and feeds
// the window system's events to the frame's handlers. Two exist: an X11 child
// window of the host's window, and none at all for off-screen frames.
#pragma once

#include "CRect.h"
#include "GuiTypes.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace VSTGUI {
class CFrame;
class COffscreenContext;
} // namespace VSTGUI

namespace Vantor {
namespace gui {

class PlatformFrame {
public:
    virtual ~PlatformFrame() = default;
    // Copies the rectangles of the back buffer to the screen, all at once.
    virtual void present(VSTGUI::COffscreenContext& backBuffer, const std::vector<VSTGUI::CRect>& rects) = 0;
    // Handles the pending window-system events (exposure, mouse, keys).
    virtual void processEvents() = 0;
    virtual void setCursor(VSTGUI::CCursorType cursor) = 0;
    virtual void setSize(int width, int height) = 0;
    // The window's id, 0 for an off-screen frame.
    virtual unsigned long getWindowId() const = 0;
    // Offers UTF-8 text to other applications as which.
    virtual void offerText(VSTGUI::TextSelection which, const std::string& text) = 0;
    // Asks for the text offered as which; deliver gets it at once or from a
    // later processEvents(), and never when none is offered.
    virtual void requestText(VSTGUI::TextSelection which, std::function<void(const std::string&)> deliver) = 0;
    // A view of the frame took the focus to take keys (a field began its
    // edit): the window takes the keyboard from the window that has it (a
    // host's window passes it on to no child of its own), at the time of the
    // press or key that asked for the edit.
    virtual void keysTaken() {}
    // The frame's last view that takes keys let them go (an edit ended, the
    // frame closes): the keyboard goes back to the window that had it before
    // keysTaken gave it to this one.
    virtual void keysReleased() {}
    // A top-level window goes above the top-level window that owner (an X11
    // window id) sits in, as a transient of it, now and whenever that window
    // is shown or raised again.
    virtual void raiseOver(unsigned long owner) { (void)owner; }
};

// An off-screen frame's platform side: it shows nothing and has no events;
// the texts it offers are kept for the off-screen frames of the process.
std::unique_ptr<PlatformFrame> createOffscreenPlatformFrame();

// An X11 child window of parent (an X11 window id; 0 makes a top-level
// window) on the display of $DISPLAY, of width x height pixels. Null, with a
// log line, when there is no display or no such parent window.
std::unique_ptr<PlatformFrame> createX11PlatformFrame(VSTGUI::CFrame& frame, unsigned long parent, int width,
                                                      int height);

// The window system's time of the user's press or key that a frame is
// handling on the calling thread now (the X server's clock, which every
// client shares), for a window opened in answer to it: it takes the keyboard
// at that time, which the server refuses once the user went elsewhere. 0
// outside such a handler, and for off-screen frames.
unsigned long inputEventTime();

// The local file paths of a text/uri-list (file:// addresses, percent-decoded;
// other addresses and comment lines are skipped).
std::vector<std::string> filesOfUriList(const std::string& list);

// How createX11Window makes its window.
struct X11WindowOptions {
    std::string title = "Kel";
    // A popup: an override-redirect window at (x, y) of the owner window (of
    // the parent when there is no owner) that takes the pointer and keyboard.
    bool popup = false;
    // Otherwise: centred in the parent, or over the top-level window the
    // owner sits in (of which it is then a transient), when given; it goes
    // above that window again whenever the window is shown or raised.
    bool centered = false;
    unsigned long owner = 0;
    // A box: the window takes the keyboard once it shows, and at each press
    // in it, and gives it back to the window that had it when it goes. Other
    // windows take it only for an edit (keysTaken).
    bool takesKeyboard = false;
    int x = 0;
    int y = 0;
};
std::unique_ptr<PlatformFrame> createX11Window(VSTGUI::CFrame& frame, unsigned long parent, int width, int height,
                                               const X11WindowOptions& options);

} // namespace gui
} // namespace Vantor
