// Keys of one X11 window: every keyboard layout, the desktop's compose
// sequences and dead keys reach the frame as characters.
//
// A plug-in lives in the host's process, and Xlib's input methods share the
// process's locale records with the host and every other plug-in: XOpenIM
// reads the record's locale modifiers, which any thread's
// XSetLocaleModifiers frees and replaces, without a lock (a hosted editor
// does both each time it opens, on Kel's window thread). So Kel opens no X
// input method and touches no locale state. Each key's keysym becomes text
// through libxkbcommon, and compose sequences and dead keys come from its
// compose tables, opened when the window opens for the user's UTF-8 locale
// (LC_ALL, LC_CTYPE, LANG, else C.UTF-8) and honouring $XCOMPOSEFILE and
// ~/.XCompose as Xlib does. An input method server ($XMODIFIERS: ibus,
// fcitx) does not reach Kel's fields.
//
// A key whose map has changed since its press (a typing tool's spare key,
// a layout switched meanwhile) is read with the keysyms it had at the press,
// from the keyboard map's history (X11KeymapHistory.h).
//
// The window's thread only, like the display connection.
#pragma once

#include "GuiTypes.h"
#include "X11KeymapHistory.h"

#include <X11/Xlib.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

struct xkb_compose_state;

namespace Vantor {
namespace gui {

class X11Keyboard {
public:
    explicit X11Keyboard(Display* display);
    ~X11Keyboard();
    X11Keyboard(const X11Keyboard&) = delete;
    X11Keyboard& operator=(const X11Keyboard&) = delete;

    // A sequence being composed ends where the window loses the keyboard.
    void focusOut();
    // A changed keyboard mapping (a layout switch).
    void mappingChanged(XMappingEvent& event);

    // The keys a press gives: one virtual key, one shortcut (a character
    // with Control or Alt), or one key per character of the text typed or
    // committed. None for a press that types nothing.
    std::vector<VstKeyCode> press(XKeyEvent& event);
    // The release of a key: the virtual key or character its press gave.
    VstKeyCode release(XKeyEvent& event);

private:
    // The keysym the key had when it was pressed, when its map has changed
    // since (else NoSymbol: the map in force now is the key's).
    KeySym keysymAtPress(XKeyEvent& event);
    // The keysym of a press or release: the one at the press, else the one
    // the map of now gives with the event's group and modifiers (NumLock
    // included).
    KeySym keysymOf(XKeyEvent& event);
    // The text of a press of sym without Control or Alt, through the compose
    // sequence it may be part of; sym becomes a composed sequence's keysym.
    std::string textOf(KeySym& sym);

    Display* display;
    // The sequence being composed, with its table (null where no table loads).
    xkb_compose_state* composing = nullptr;
    std::shared_ptr<X11KeymapHistory> history;
    // The character each held key typed, for its release.
    std::map<unsigned int, int32_t> heldCharacters;
};

} // namespace gui
} // namespace Vantor
