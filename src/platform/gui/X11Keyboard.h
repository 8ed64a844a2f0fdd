// Keys of one X11 window, read through an X input method: every keyboard
// layout, the desktop's compose sequences and dead keys, and the text an
// input method commits (Japanese, Chinese, …) reach the frame as UTF-8
// characters. Where no input method opens, keys are looked up plainly
// (the keysym's own character: Latin-1 and Unicode keysyms).
//
// Xlib takes the input method's encoding from a locale, and the process's
// (LC_CTYPE) is the host's: often "C", which knows no Cyrillic or kana. The
// process's locale is never set, since that frees the names the host's other
// threads may be reading; the input method is opened with a UTF-8 locale of
// Xlib's own instead: the user's (LC_ALL, LC_CTYPE, LANG) when it is one,
// else C.UTF-8, and it gives its text in that locale's
// encoding (multibyte lookups; Xlib's UTF-8 lookups would convert through
// the process's locale). Opening and closing go in turn among Kel's threads.
// The locale modifiers ($XMODIFIERS, e.g. "@im=ibus") are read as Xlib does
// for applications, unless the host has set its own; when the named input
// method is not running, Xlib's built-in one (compose and dead keys) is used.
//
// A key whose map has changed since its press (a typing tool's spare key,
// a layout switched meanwhile) is read with the keysyms it had at the press,
// from the keyboard map's history (X11KeymapHistory.h), without the input
// method; such a key types the character of a Latin-1 or Unicode keysym
// (what typing tools put on a spare key) and nothing for an older keysym.
//
// The window's thread only, like the display connection.
#pragma once

#include "GuiTypes.h"
#include "X11KeymapHistory.h"

#include <X11/Xlib.h>

#include <map>
#include <memory>
#include <vector>

namespace Vantor {
namespace gui {

class X11Keyboard {
public:
    X11Keyboard(Display* display, Window window);
    ~X11Keyboard();
    X11Keyboard(const X11Keyboard&) = delete;
    X11Keyboard& operator=(const X11Keyboard&) = delete;

    // The events the input method needs on the window besides the frame's own.
    long eventMask() const { return filterMask; }
    // Every event of the window passes here first: true when the input
    // method took it (a dead key, a key of a composition), so that it goes
    // no further.
    bool filter(XEvent& event);
    void focusIn();
    void focusOut();
    // A changed keyboard mapping (a layout switch).
    void mappingChanged(XMappingEvent& event);

    // The keys a press gives: one virtual key, one shortcut (a character
    // with Control or Alt), or one key per character of the text typed or
    // committed. None for a press that types nothing.
    std::vector<VstKeyCode> press(XKeyEvent& event);
    // The release of a key: the virtual key or character its press gave.
    VstKeyCode release(XKeyEvent& event);

    // Whether an input method and its context opened (else plain lookup).
    bool hasInputMethod() const { return context != nullptr; }
    // Called when the input method's server goes away (its objects with it).
    void forgetInputMethod();

private:
    void open();
    // The keysym the key had when it was pressed, when its map has changed
    // since (else NoSymbol: the map in force now is the key's).
    KeySym keysymAtPress(XKeyEvent& event);

    Display* display;
    Window window;
    XIM method = nullptr;
    XIC context = nullptr;
    long filterMask = 0;
    std::shared_ptr<X11KeymapHistory> history;
    // The character each held key typed, for its release.
    std::map<unsigned int, int32_t> heldCharacters;
};

} // namespace gui
} // namespace Vantor
