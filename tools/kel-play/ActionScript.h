// The timed actions kel-play performs on a plug-in's window (--gui), read
// from a small text format in the style of the MIDI events. Each action is
// a time in seconds from the start followed by what a person does then:
//
//   0.5  click 40 12 right shift     a button at a point of the editor
//   1    drag 10 10 90 10            button 1 pressed, moved, released
//   1.2  wheel 50 50 -3              the wheel turned three steps up
//   2    type Soft pad 日本語          text typed, to the end of the line
//   2.5  key Return                  one named key (an X keysym name)
//   3    shot after-typing.png       a PNG of the window
//   3.2  shot key.png idles 1        the same after exactly one effEditIdle
//   3.5  close                       the editor closed and its window gone
//   4    open                        a new window with the editor in it
//   5    destroy                     the window gone before the editor closes
//
// A time with "+" counts from the end of the action before it in the text
// instead of from the start; "wait" holds the actions after it until
// something kel-play can observe has happened; a MIDI event among the actions
// is sent when its turn comes; "end" ends the run:
//
//   0.5  click Result1               a result clicked
//   +0   wait name Abyss Lead        until effGetProgramName gives the name
//   +0.2 on 69 127                   a note 0.2 s after the switch was seen
//   +1   off 69
//   +0.5 end                         the run ends half a second after it
//
// Points are pixels of the editor; with a skin folder a point may also be a
// key of its "skin.properties" (the centre of its rectangle). Actions are
// separated by line ends or ";", and "#" starts a comment, except in the text
// of a type action, which runs to the end of its line.
#pragma once

#include "MidiScript.h"

#include <functional>
#include <string>
#include <vector>

class ActionScript {
public:
    enum class Kind { click, drag, wheel, type, key, shot, close, open, destroy, wait, midi, end };
    // What a wait action waits for: rounds of effEditIdle; the plug-in's
    // program name (effGetProgramName) or number (effGetProgram); a file;
    // seconds of audio rendered; a window on the screen by its title.
    enum class Until { idles, name, program, file, audio, shown };
    // The idle rounds before a shot's capture: two unless it says otherwise,
    // so that the editor has drawn what the last action changed.
    static constexpr int defaultShotIdles = 2;
    static constexpr int mostShotIdles = 10;
    static constexpr int mostWaitIdles = 1000;
    static constexpr int slowestPaceMs = 1000;
    struct Action {
        double seconds = 0;
        bool relative = false;   // seconds after the action before it is done
        std::string written;     // the action as the text has it, for the output
        Kind kind = Kind::click;
        int x = 0, y = 0;        // click, wheel; the start of a drag
        int toX = 0, toY = 0;    // the end of a drag
        unsigned button = 1;     // 1 left, 2 middle, 3 right
        unsigned modifiers = 0;  // XTestDriver::Modifier bits
        bool twice = false;      // a double click
        int steps = 0;           // wheel: negative up, positive down
        unsigned long keysym = 0;
        std::string text;        // type: the text; shot: the file; wait: the name, file or title
        int idles = defaultShotIdles;   // shot: effEditIdle rounds before the capture; wait: the rounds
        Until until = Until::idles;     // wait
        int program = 0;                // wait program
        double audioSeconds = 0;        // wait audio
        MidiScript::Event event;        // midi (its seconds unused)
        int paceMs = 0;          // type: milliseconds a character, the editor not waited for
    };

    // Finds the centre of a skin key's rectangle; false when the key has none.
    using SkinPoint = std::function<bool(const std::string& key, int& x, int& y)>;

    // Reads text; on failure false, with error naming the action (its place
    // and text) and what is wrong with it, and no actions kept. Without
    // skinPoint a point must be numbers.
    bool parse(const std::string& text, std::string& error, const SkinPoint& skinPoint = SkinPoint());

    // The actions in the order they run: by time, an action with a relative
    // time staying behind the one before it in the text; actions at the same
    // time keep the order of the text.
    const std::vector<Action>& actions() const { return timed; }

    // The format, as --help shows it.
    static const char* const syntax;

private:
    std::vector<Action> timed;
};
