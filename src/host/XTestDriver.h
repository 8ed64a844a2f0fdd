// Input to an X server through its XTest extension, as a person at the mouse
// and keyboard gives it: the server sends each event to the window under the
// pointer or with the input focus, and its keyboard map decides what a key
// types. kel-play drives a plug-in's editor with it, and the tests drive the
// toolkit's windows with it.
//
//   XTestDriver driver;                      // its own connection to $DISPLAY
//   driver.click(window, 40, 12);            // button 1 at (40, 12) of window
//   driver.type("日本語", [&](std::size_t) { editor.idle(); });
//
// Text is typed character by character: each character's keysym is put on a
// spare keycode (one the map leaves empty) for the time it is typed, so any
// Unicode text arrives whatever the layout; the keycode's empty mapping is
// put back at the end. Typed as a remote desktop types, each character has a
// spare keycode of its own instead, kept while the driver lasts.
//
// Threads: one thread uses a driver (its display connection is its own).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct _XDisplay;

class XTestDriver {
public:
    // Modifier keys held around a click or a key.
    enum Modifier : unsigned { shift = 1, control = 2, alt = 4 };
    enum Button : unsigned { left = 1, middle = 2, right = 3 };

    // Opens a connection of its own to displayName (empty: $DISPLAY); see
    // ready() and error().
    explicit XTestDriver(const std::string& displayName = std::string());
    // Works over display, which stays the caller's.
    explicit XTestDriver(_XDisplay* display);
    ~XTestDriver();
    XTestDriver(const XTestDriver&) = delete;
    XTestDriver& operator=(const XTestDriver&) = delete;

    // True when the display is open and has the XTEST extension; otherwise
    // error() says which is missing.
    bool ready() const { return display && hasXTest; }
    const std::string& error() const { return failure; }
    _XDisplay* connection() const { return display; }

    // Moves the pointer to (x, y) of window (an X window id).
    void moveTo(unsigned long window, int x, int y);
    // Presses or releases a button where the pointer is.
    void setButton(unsigned button, bool down);
    // Moves to (x, y) and presses and releases button with modifiers held;
    // twice: a double click.
    void click(unsigned long window, int x, int y, unsigned button = left, unsigned modifiers = 0,
               bool twice = false);
    // Presses button 1 at (x1, y1), moves in steps to (x2, y2), releases.
    void drag(unsigned long window, int x1, int y1, int x2, int y2);
    // Turns the wheel at (x, y): negative steps away from the user (up,
    // button 4), positive towards (down, button 5).
    void wheel(unsigned long window, int x, int y, int steps);

    // Presses and releases the key that gives keysym in the first group of
    // the current map, with Shift and AltGr as its level needs and the keys
    // of held (e.g. XK_Control_L) held around it. False when no key gives it.
    bool pressKeysym(unsigned long keysym, const std::vector<unsigned long>& held = {});
    // The same with modifiers.
    bool pressKey(unsigned long keysym, unsigned modifiers);

    // How type puts characters on spare keycodes.
    enum class SpareKeys {
        // One keycode, mapped to each character in turn and emptied at the
        // end: a window must read each key before the next is mapped (its
        // keyboard map's history may let it read later, when it has fetched
        // each mapping before the next is made).
        one,
        // A keycode of its own for each character, left mapped until the
        // driver goes, so that a window may read the keys whenever it likes:
        // a character typed before is pressed on its keycode again, and only
        // when no empty keycode is left is the one used longest ago mapped
        // anew.
        each,
    };
    // Types text (UTF-8), each character on a spare keycode. After each
    // character's press and release, settle(characters typed so far) runs:
    // it lets the receiving window read the key before the next character
    // is typed. False, having typed nothing, for text that is not UTF-8 or
    // holds control characters, or when the map has no empty keycode.
    bool type(const std::string& text, const std::function<void(std::size_t)>& settle,
              SpareKeys keys = SpareKeys::one);

    // The keysym of an X keysym name ("Return", "Escape", "Left", "F1"), 0
    // for none.
    static unsigned long keysymOfName(const std::string& name);
    // The characters of text, when it is UTF-8 without control characters;
    // false otherwise.
    static bool typeable(const std::string& text, std::u32string& characters);
    // A keycode the core map of display gives no keysym at all, the highest
    // such; 0 when every one has some.
    static unsigned char spareKeycode(_XDisplay* display);

private:
    void holdModifiers(unsigned modifiers, bool down);
    void flush();
    // The keycode of character for SpareKeys::each; 0 when none is left.
    unsigned char keycodeOfOwn(unsigned long keysym);

    // The keycodes SpareKeys::each has mapped, each with its keysym and its
    // last use, the latest last.
    struct OwnKey {
        unsigned char code;
        unsigned long keysym;
    };
    std::vector<OwnKey> ownKeys;

    _XDisplay* display = nullptr;
    bool owned = false;
    bool hasXTest = false;
    std::string failure;
};
