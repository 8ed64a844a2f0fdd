// Reading kel-play's action text, as strictly as its event text: a typing
// error is a message naming the action before anything is loaded.
#include "ActionScript.h"

#include "MidiScript.h"
#include "host/XTestDriver.h"

#include <algorithm>
#include <cstdlib>

// Turns the action text into a list of actions in the order of their times. parse cuts the text
// into lines and pieces, splits a piece into words and hands them to a Reader, which checks them
// and fills one Action. A type action is read in parse itself, since its text may hold ";" and
// "#". The reading functions return their complaint as a string, empty when the action is right,
// and parse stops at the first complaint. Sorting comes after the whole text has been read, so a
// refused text leaves no actions behind.
const char* const ActionScript::syntax =
    "Each action is a time (below), then what a person does at that time; POINT\n"
    "is X Y in pixels of the editor (0 0 is its top left), or with --skin a key of\n"
    "the skin's skin.properties (the centre of its rectangle):\n"
    "  TIME click POINT [left|middle|right] [shift] [ctrl] [alt] [double]\n"
    "                              a click of a button (left) with modifiers held;\n"
    "                              double: two clicks, a double click\n"
    "  TIME drag POINT POINT       button 1 pressed at the first point, moved to the\n"
    "                              second and released there\n"
    "  TIME wheel POINT STEPS      the wheel turned STEPS (-100 to 100) notches:\n"
    "                              negative up, positive down\n"
    "  TIME type TEXT              TEXT typed (any Unicode text: each character is\n"
    "                              put on a spare key while it is typed); it runs to\n"
    "                              the end of the line, \";\" and \"#\" included; a line\n"
    "                              end is typed with key Return\n"
    "  TIME type pace MS TEXT      TEXT typed as a typing tool or a remote desktop\n"
    "                              does it: a character every MS (1 to 1000)\n"
    "                              milliseconds, each on a spare key of its own\n"
    "                              (kept until kel-play ends; the one used longest\n"
    "                              ago mapped anew when none is left), without\n"
    "                              waiting for the editor, which is not idled until\n"
    "                              the text is typed\n"
    "  TIME key NAME [shift] [ctrl] [alt]\n"
    "                              one key by its X keysym name: Return, Escape,\n"
    "                              Tab, BackSpace, Delete, Left, Up, Home, F1, a, ...\n"
    "  TIME shot FILE [idles N]    a PNG of the window into FILE, taken after N\n"
    "                              rounds of effEditIdle (0 to 10; 2 when not\n"
    "                              given): with a key at the same time, idles 1\n"
    "                              shows what the editor drew in one idle\n"
    "  TIME close                  the editor closed (effEditClose), then its window\n"
    "                              destroyed, as a host closes a plug-in's window\n"
    "  TIME open                   a new window, and the editor opened in it\n"
    "  TIME destroy                the window destroyed first, then the editor closed,\n"
    "                              as a host that tears its window down early\n"
    "                              (actions on the editor while it is closed are\n"
    "                              skipped with a line on standard output)\n"
    "  TIME wait idles N           N rounds of effEditIdle (1 to 1000) before the\n"
    "                              actions after it\n"
    "  TIME wait name NAME         the actions after it wait until the plug-in's\n"
    "                              program name (effGetProgramName) is NAME: Kel\n"
    "                              gives its current preset's\n"
    "  TIME wait program NUMBER    ... until its program (effGetProgram) is NUMBER\n"
    "  TIME wait file FILE         ... until FILE exists (another program's sign)\n"
    "  TIME wait audio SECONDS     ... until the audio has rendered SECONDS more\n"
    "                              than when the wait's time came\n"
    "  TIME wait shown TITLE       ... until a window whose title holds TITLE is\n"
    "                              on the screen (an instrument's editor)\n"
    "  TIME on NOTE [VELOCITY], TIME off NOTE, TIME program NUMBER,\n"
    "  TIME cc CONTROLLER VALUE    a MIDI event as in the event text, sent at the\n"
    "                              start of the next block the audio renders\n"
    "  TIME end                    the run ends: the audio stops where it is and the\n"
    "                              WAV file keeps what was rendered\n"
    "TIME is seconds from the start, or +SECONDS: that long after the action before\n"
    "it in the text was done (a wait: once it was met; a MIDI event: once it was\n"
    "sent). Actions run one after another in the order of their times; an action\n"
    "with a + time stays behind the one before it. A wait or MIDI event holds the\n"
    "actions after it until it is done; the run's end (--seconds) ends a wait that\n"
    "is never met, with a line saying so. An input (click, drag, wheel, key) is done\n"
    "once the X server has it; the editor reads it in its next idle rounds, so an\n"
    "action that depends on it follows a wait (idles 2, or what the input does).\n"
    "Each action done prints a line with its place in the order the actions run,\n"
    "the frame the audio had reached then (for a MIDI event: the frame it was sent\n"
    "at) and the action:\n"
    "  action 3 at frame 52224: +0.2 on 69 127\n"
    "Actions are separated by line ends or \";\"; \"#\" starts a comment. Every\n"
    "action on the editor goes through the X server's XTest extension to the\n"
    "window under the pointer or with the keyboard focus, as a person's input does.\n";

namespace {

// The upper limit of both X and Y. The messages in point() spell the number out, so a change here
// has to be made there too; readWhole's six digits also have to be enough for it.
constexpr int largestCoordinate = 32767;

// Accepts an optional "-" and one to six digits, nothing else: "+5", "--5", "1.5" and a lone "-"
// are refused. When it returns false, value keeps what it had, so an action's default survives.
bool readWhole(const std::string& token, int lowest, int highest, int& value)
{
    // The sign comes off only when something follows it, so a lone "-" stays in digits and fails
    // the digit check below.
    const std::string digits = token.size() > 1 && token[0] == '-' ? token.substr(1) : token;
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Six digits at most have passed by now, so atoi cannot overflow an int here.
    const int number = std::atoi(token.c_str());
    if (number < lowest || number > highest)
        return false;
    value = number;
    return true;
}

// Looser than readWhole on purpose of the message: point() uses it to choose between a coordinate
// and a skin key. "-5" or "1-2" counts as a number here and is then refused by readWhole with the
// allowed range, while "12a" is looked up in the skin.
bool isNumber(const std::string& token)
{
    return !token.empty() && token.find_first_not_of("-0123456789") == std::string::npos;
}

// Joins words with one space each, so a run of blanks between words in the text comes out as a
// single one. The result serves error messages, Action::written, the text of wait name and wait
// shown, and the line given to MidiScript.
std::string shown(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// Reads the words of one action from left to right. next is the shared cursor: point() moves it
// past what it used, and each branch of read() must leave it at the first word it did not take,
// because the check at the end of read() refuses whatever remains. words must hold at least the
// time, as read() looks at words[0] unasked; parse skips empty pieces for that reason.
class Reader {
public:
    Reader(const std::vector<std::string>& words, const ActionScript::SkinPoint& skinPoint)
        : words(words), skinPoint(skinPoint)
    {
    }

    // What is wrong with the action, or an empty text when it is right.
    std::string read(ActionScript::Action& action)
    {
        std::string problem = readTime(words[0], action);
        if (!problem.empty())
            return problem;
        if (words.size() < 2)
            return "the time is not followed by an action (click, drag, wheel, type, key, shot, close, open, "
                   "destroy, wait, on, off, program, cc or end)";
        const std::string& kind = words[1];
        next = 2;
        if (kind == "click") {
            action.kind = ActionScript::Kind::click;
            // point() leaves next behind the point, which is one word for a skin key and two for X
            // Y, so the loop below starts at the right word in both cases.
            if (!(problem = point("click", action.x, action.y)).empty())
                return problem;
            bool buttonGiven = false;
            for (; next < words.size(); ++next) {
                const std::string& word = words[next];
                // 0 stands for a word that is no button, which then is tried as "double" and as a
                // modifier.
                const unsigned button = word == "left" ? 1 : word == "middle" ? 2 : word == "right" ? 3 : 0u;
                if (button) {
                    // A second button is refused even when it repeats the first. Repeated
                    // modifiers or a repeated "double" do no harm and pass.
                    if (buttonGiven)
                        return "a click takes one button";
                    buttonGiven = true;
                    action.button = button;
                } else if (word == "double") {
                    action.twice = true;
                } else if (!modifier(word, action.modifiers)) {
                    return "\"" + word + "\" is none of left, middle, right, shift, ctrl, alt and double";
                }
            }
        } else if (kind == "drag") {
            action.kind = ActionScript::Kind::drag;
            // The second point starts where the first one ended, so the two forms can be mixed: in
            // "1 drag knob 10 20" next goes from 2 to 3 and then to 5. The || keeps the second
            // call from running after a bad first point.
            if (!(problem = point("drag", action.x, action.y)).empty() ||
                !(problem = point("drag", action.toX, action.toY)).empty())
                return problem;
        } else if (kind == "wheel") {
            action.kind = ActionScript::Kind::wheel;
            if (!(problem = point("wheel", action.x, action.y)).empty())
                return problem;
            if (next >= words.size())
                return "a wheel action takes a point and a number of steps";
            // Zero lies inside the range readWhole checks, so it needs a test of its own.
            if (!readWhole(words[next], -100, 100, action.steps) || action.steps == 0)
                return "the steps \"" + words[next] + "\" are not a number from -100 to 100 other than 0";
            ++next;
        } else if (kind == "key") {
            action.kind = ActionScript::Kind::key;
            if (words.size() < 3)
                return "a key action takes a key name";
            action.keysym = XTestDriver::keysymOfName(words[2]);
            if (!action.keysym)
                return "\"" + words[2] + "\" is not the name of a key";
            for (next = 3; next < words.size(); ++next)
                if (!modifier(words[next], action.modifiers))
                    return "\"" + words[next] + "\" is none of shift, ctrl and alt";
        } else if (kind == "shot") {
            action.kind = ActionScript::Kind::shot;
            // Either three words or five with "idles" as the fourth, as in "2 shot a.png idles 1".
            // Blanks separate words, so a file name cannot contain one.
            if (words.size() != 3 && (words.size() != 5 || words[3] != "idles"))
                return "a shot takes one file name, then idles N or nothing";
            action.text = words[2];
            if (words.size() == 5 &&
                !readWhole(words[4], 0, ActionScript::mostShotIdles, action.idles))
                return "the idles \"" + words[4] + "\" are not a number from 0 to " +
                       std::to_string(ActionScript::mostShotIdles);
            next = words.size();
        } else if (kind == "close" || kind == "open" || kind == "destroy" || kind == "end") {
            // The words after these four are left to the check at the end: next stays 2, so "3
            // close now" is refused because of "now".
            action.kind = kind == "close"  ? ActionScript::Kind::close
                          : kind == "open" ? ActionScript::Kind::open
                          : kind == "end"  ? ActionScript::Kind::end
                                           : ActionScript::Kind::destroy;
        } else if (kind == "wait") {
            action.kind = ActionScript::Kind::wait;
            if (!(problem = wait(action)).empty())
                return problem;
        } else if (kind == "on" || kind == "off" || kind == "program" || kind == "cc") {
            action.kind = ActionScript::Kind::midi;
            // The event's rules live in MidiScript, so the words are handed over as a one-event
            // text. Its time is replaced by 0, since the action's own time is already in
            // action.seconds and may be relative: "+0.2 on 69 127" is parsed as "0 on 69 127".
            MidiScript event;
            std::vector<std::string> eventWords(words.begin() + 1, words.end());
            eventWords.insert(eventWords.begin(), "0");
            if (!event.parse(shown(eventWords), problem)) {
                // The part of the message up to the first "): " is cut off, because parse puts the
                // action's number, line and words in front of the reason itself. A message without
                // that mark is passed on whole.
                const std::size_t reason = problem.find("): ");
                return reason == std::string::npos ? problem : problem.substr(reason + 3);
            }
            action.event = event.events().front();
            next = words.size();
        } else {
            return "\"" + kind + "\" is not an action; use click, drag, wheel, type, key, shot, close, open, "
                   "destroy, wait, on, off, program, cc or end";
        }
        // Catches surplus words for all the kinds that did not set next to the end after checking
        // their own word count.
        if (next < words.size())
            return "\"" + words[next] + "\" is more than " + (kind == "end" || kind == "open" ? "an " : "a ") +
                   kind + " action takes";
        return std::string();
    }

    // A time of the text: SECONDS from the start or +SECONDS after the action before.
    static std::string readTime(const std::string& word, ActionScript::Action& action)
    {
        action.relative = !word.empty() && word[0] == '+';
        const std::string number = action.relative ? word.substr(1) : word;
        // A "+" left after the first one was taken off is refused here, so "++1" fails just as a
        // lone "+" does.
        if (number.empty() || number[0] == '+' || !MidiScript::readSeconds(number, action.seconds))
            return "the time \"" + word + "\" is not a number of seconds (or + and one)";
        return std::string();
    }

private:
    // The rest of a wait action, from its third word.
    std::string wait(ActionScript::Action& action)
    {
        using Until = ActionScript::Until;
        // A bare "wait" gives an empty word, which matches no branch and ends in the message that
        // lists the choices.
        const std::string what = words.size() > 2 ? words[2] : std::string();
        const std::string rest = words.size() > 3 ? shown({words.begin() + 3, words.end()}) : std::string();
        // The branches check the number of words themselves, so the surplus check in read() is
        // switched off. That is what lets a name or title run over several words.
        next = words.size();
        if (what == "idles") {
            action.until = Until::idles;
            if (words.size() != 4 || !readWhole(words[3], 1, ActionScript::mostWaitIdles, action.idles))
                return "wait idles takes a number from 1 to " + std::to_string(ActionScript::mostWaitIdles);
        } else if (what == "name") {
            action.until = Until::name;
            action.text = rest;
            if (rest.empty())
                return "wait name takes the program name to wait for";
        } else if (what == "program") {
            action.until = Until::program;
            if (words.size() != 4 || !readWhole(words[3], 0, 127, action.program))
                return "wait program takes a program number from 0 to 127";
        } else if (what == "audio") {
            action.until = Until::audio;
            if (words.size() != 4 || !MidiScript::readSeconds(words[3], action.audioSeconds) ||
                action.audioSeconds > 3600)
                return "wait audio takes a number of seconds from 0 to 3600";
        } else if (what == "file") {
            action.until = Until::file;
            action.text = rest;
            // rest would join several words into one name, so the count is checked to keep the
            // file name to a single word, as for a shot.
            if (words.size() != 4)
                return "wait file takes one file name";
        } else if (what == "shown") {
            action.until = Until::shown;
            action.text = rest;
            if (rest.empty())
                return "wait shown takes the title of the window to wait for";
        } else {
            return "a wait is for idles N, name NAME, program NUMBER, file FILE, audio SECONDS or shown TITLE";
        }
        return std::string();
    }

    // Adds the word's bit to modifiers and tells whether the word was a modifier. For another word
    // the bit is 0 and modifiers stays as it was, so the caller can go on to complain.
    static bool modifier(const std::string& word, unsigned& modifiers)
    {
        const unsigned bit = word == "shift"  ? XTestDriver::shift
                             : word == "ctrl" ? XTestDriver::control
                             : word == "alt"  ? XTestDriver::alt
                                              : 0u;
        modifiers |= bit;
        return bit != 0;
    }

    // Reads X Y or a skin key at next.
    std::string point(const std::string& kind, int& x, int& y)
    {
        if (next >= words.size())
            return "a " + kind + " action is missing a point";
        const std::string& first = words[next];
        if (!isNumber(first)) {
            // An empty skinPoint means that no skin was given, and calling it would fail; the
            // message then names the option that is missing.
            if (!skinPoint)
                return "\"" + first + "\" is not a number; a skin key needs --skin FOLDER";
            if (!skinPoint(first, x, y))
                return "the skin has no rectangle \"" + first + "\"";
            ++next;
            return std::string();
        }
        // X is there, as next was checked above, but Y is read at next + 1 and needs its own check
        // before the index is used.
        if (next + 1 >= words.size())
            return "a point takes X and Y";
        if (!readWhole(first, 0, largestCoordinate, x))
            return "the X \"" + first + "\" is not a number of pixels from 0 to 32767";
        if (!readWhole(words[next + 1], 0, largestCoordinate, y))
            return "the Y \"" + words[next + 1] + "\" is not a number of pixels from 0 to 32767";
        next += 2;
        return std::string();
    }

    // Both members are references, so a Reader must not outlive the words and the function it was
    // made with. parse uses it as a temporary within one statement.
    const std::vector<std::string>& words;
    const ActionScript::SkinPoint& skinPoint;
    // Index of the first word not yet read; the time and the kind take 0 and 1.
    std::size_t next = 2;
};

// Splits at spaces and tabs; text that is empty or all blanks gives no words.
std::vector<std::string> splitWords(const std::string& text)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (true) {
        at = text.find_first_not_of(" \t", at);
        if (at == std::string::npos)
            return words;
        const std::size_t end = text.find_first_of(" \t", at);
        words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        // After the last word end is npos; a search from there finds nothing, so the next round
        // returns.
        at = end;
    }
}


} // namespace

// Replaces the stored actions with those of text. On failure it returns false with error set and
// the list empty; on success error is left untouched. Text with nothing but blanks and comments is
// valid and gives no actions.
bool ActionScript::parse(const std::string& text, std::string& error, const SkinPoint& skinPoint)
{
    timed.clear();
    std::vector<Action> read;
    int lineNumber = 0;
    std::size_t lineStart = 0;
    // With <= an empty last line still gets its round, which adds nothing. lineStart then becomes
    // text.size() + 1 and ends the loop.
    while (lineStart <= text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        std::string line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        ++lineNumber;
        // Text with CR LF line ends would otherwise carry the CR into the last word, or into the
        // text of a type action.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::size_t at = 0;
        while (at < line.size()) {
            // One action: up to ";" or "#", or for a type action its time,
            // its word and then the rest of the line.
            const std::size_t end = std::min(line.find(';', at), line.find('#', at));
            // npos is the largest value of its type, so the minimum above is whichever of the two
            // marks comes first, or npos when the line has neither.
            std::string piece = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
            std::vector<std::string> words = splitWords(piece);
            Action action;
            std::string problem;
            if (words.size() >= 2 && words[1] == "type") {
                // The text is taken from line, not from piece, which may have been cut at a ";".
                // Searching from at and then behind the time skips earlier actions: in "0 shot
                // a.png; 1 type x;y" at is 13, the time is found at 14 and "type" at 16, which
                // leaves " x;y".
                const std::size_t kindAt = line.find("type", line.find(words[0], at) + words[0].size());
                std::string typed = line.substr(kindAt + 4);
                // One blank separates the word from the text; further blanks belong to the text
                // and are typed.
                if (!typed.empty() && (typed[0] == ' ' || typed[0] == '\t'))
                    typed.erase(0, 1);
                // Rebuilt so that messages and written show the text with its own blanks, ";" and
                // "#", and with the pace, which is later taken off action.text.
                words = {words[0], "type", typed};
                at = line.size();
                action.kind = Kind::type;
                action.text = typed;
                const std::vector<std::string> paced = splitWords(typed);
                // Three words are needed, so "pace 50" alone is typed as it stands. A longer text
                // that begins with the word pace is read as a pace, and "pace the room" is refused
                // because "the" is no number.
                const bool hasPace = paced.size() >= 3 && paced[0] == "pace";
                // For "pace 50 Hi" the search for "50" starts at 4 and finds it at 5; adding its
                // length and the blank gives 8, where "Hi" begins. The third word guarantees that
                // this blank exists.
                if (hasPace) {
                    // The text follows the one blank after the pace.
                    typed = typed.substr(typed.find(paced[1], typed.find("pace") + 4) + paced[1].size() + 1);
                    action.text = typed;
                }
                std::u32string characters;
                // The time is checked first and each later test runs only while problem is empty,
                // so the leftmost mistake is the one reported.
                problem = Reader::readTime(words[0], action);
                if (problem.empty() && hasPace && !readWhole(paced[1], 1, ActionScript::slowestPaceMs, action.paceMs))
                    problem = "the pace \"" + paced[1] + "\" is not a number of milliseconds from 1 to " +
                              std::to_string(ActionScript::slowestPaceMs);
                else if (problem.empty() && typed.empty())
                    problem = "a type action takes the text to type";
                else if (problem.empty() && !XTestDriver::typeable(typed, characters))
                    problem = "the text is not UTF-8 text without control characters";
            } else {
                // A "#" or the line's end finishes the line, while a ";" lets the loop go on with
                // the character behind it.
                at = end == std::string::npos || line[end] == '#' ? line.size() : end + 1;
                // Empty pieces, as between two ";" or before a "#", are skipped and do not count
                // in the action numbers of messages.
                if (words.empty())
                    continue;
                problem = Reader(words, skinPoint).read(action);
            }
            if (!problem.empty()) {
                // The number is the action's place in the text, which can differ from its place in
                // the running order, since sorting has not happened yet.
                error = "action " + std::to_string(read.size() + 1) + " (line " + std::to_string(lineNumber) +
                        ", \"" + shown(words) + "\"): " + problem;
                return false;
            }
            action.written = shown(words);
            read.push_back(action);
        }
    }
    // An action with a relative time sorts with the last absolute one
    // before it (from the start: with 0), behind it.
    std::vector<std::pair<double, Action>> keyed;
    // Holds the last absolute time seen; a relative action takes it over without adding its own
    // seconds, as the real moment depends on when the action before it is done. Times 5, +1 and 2
    // get the keys 5, 5 and 2 and run as 2, 5, +1.
    double key = 0;
    for (Action& action : read) {
        if (!action.relative)
            key = action.seconds;
        keyed.emplace_back(key, std::move(action));
    }
    // The sort must be stable: equal keys keep the order of the text, which is what holds a
    // relative action behind the one it follows.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const std::pair<double, Action>& a, const std::pair<double, Action>& b) {
                         return a.first < b.first;
                     });
    // The keys have done their work and are dropped; each action still carries seconds and
    // relative for whoever runs it.
    for (auto& [time, action] : keyed)
        timed.push_back(std::move(action));
    return true;
}
