// The keyboard map as it was at each moment of the last few seconds.
//
// A key event carries a keycode; which character it types depends on the
// map in force when the key was pressed. Tools that type arbitrary text (and
// remote-desktop servers) put each character on a spare keycode for the time
// it is typed: map, press, release, map the next character. A window reads
// its events later, at its owner's idle; Xlib then looks the keycode up in
// the map it fetches from the server at that moment, which by then is the
// map of a later character, and the server keeps no record of the older
// ones. So a thread of its own, with a display connection of its own that no
// other thread uses, hears of each change of the map as it happens, fetches
// the new keysyms at once and keeps them with the server time of the change.
// A window asks for the keysyms of a key at its press time (see catchUp).
//
// Changes less than a millisecond apart share a server time: the history
// cannot tell which of them a press between them saw. A change made again
// before the thread has fetched the last one (a round trip) is recorded with
// the later keysyms.
//
// The thread runs while anything holds the history (X11Keyboard does).
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <vector>

namespace Vantor {
namespace gui {

class X11KeymapHistory {
public:
    // The process's history, its thread started; null without a display.
    static std::shared_ptr<X11KeymapHistory> acquire();
    ~X11KeymapHistory();
    X11KeymapHistory(const X11KeymapHistory&) = delete;
    X11KeymapHistory& operator=(const X11KeymapHistory&) = delete;

    // Returns when every change of the map the server made before the call
    // is in the history (one round trip of the history's connection). Any
    // thread but the history's own.
    void catchUp();
    // The keysyms keycode had at time (a key event's server time), when they
    // differ from its keysyms now; false when they do not (the map in force
    // now reads the key as it was pressed, whatever notices came between) or
    // the history does not reach back that far.
    bool changedSince(unsigned int keycode, Time time, std::vector<KeySym>& keysyms) const;

    class Thread;

private:
    explicit X11KeymapHistory(std::unique_ptr<Thread> thread);
    std::unique_ptr<Thread> thread;
};

// The keysym a key of keysyms (a core keyboard map's row: two per group)
// gives with the modifiers and group of state, as Xlib reads the server's
// XKB map: a pair by the core protocol's rules, a lone keysym in its case.
KeySym keysymOfCoreRow(const std::vector<KeySym>& keysyms, unsigned int state);

} // namespace gui
} // namespace Vantor
