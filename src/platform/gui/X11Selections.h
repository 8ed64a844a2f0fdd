// Text offered to and taken from other X clients through the selections of
// one window: CLIPBOARD (copy, cut, paste) and PRIMARY (what is selected,
// pasted with the middle button), as UTF8_STRING, with TARGETS answered.
//
// Nothing here waits for another client: a paste sends its request and
// returns; the answer arrives as an event of the window, and the text is
// handed on from there. A client that never answers costs nothing but the
// pending request, which the next paste replaces. Text offered stays offered
// while the window exists and no other client takes the selection.
//
// The window's thread only.
#pragma once

#include "GuiTypes.h"

#include <X11/Xlib.h>

#include <functional>
#include <string>

namespace Vantor {
namespace gui {

class X11Selections {
public:
    X11Selections(Display* display, Window window);

    // Offers text as which (claims the selection at time, an event's time).
    void offer(VSTGUI::TextSelection which, const std::string& text, Time time);
    // Asks the owner of which for its text; deliver gets it from a later
    // handle(), and is dropped when nothing (or no text) is offered or a
    // newer request replaces this one.
    void request(VSTGUI::TextSelection which, std::function<void(const std::string&)> deliver, Time time);
    // Takes the selection events of the window; false for any other event.
    bool handle(XEvent& event);

private:
    void answer(XSelectionRequestEvent& request);
    void received(XSelectionEvent& notice);
    Atom atomOf(VSTGUI::TextSelection which) const;
    std::string* offered(Atom selection);

    Display* display;
    Window window;
    Atom clipboard, targets, utf8String, incr, pasteProperty;
    std::string clipboardText, primaryText;
    bool ownsClipboard = false, ownsPrimary = false;
    struct Pending {
        Atom selection = 0;
        Time time = 0;
        std::function<void(const std::string&)> deliver;
    } pending;
};

} // namespace gui
} // namespace Vantor
