// Reading kel-play's action text, as strictly as its event text: a typing
// error is a message naming the action before anything is loaded.
#include "ActionScript.h"

#include "MidiScript.h"
#include "host/XTestDriver.h"

#include <algorithm>
#include <cstdlib>

const char* const ActionScript::syntax =
    "Each action is a time in seconds from the start, then what a person does at\n"
    "that time; POINT is X Y in pixels of the editor (0 0 is its top left), or with\n"
    "--skin a key of the skin's skin.properties (the centre of its rectangle):\n"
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
    "                              milliseconds, the spare key mapped to the next\n"
    "                              one without waiting for the editor, which is not\n"
    "                              idled until the text is typed\n"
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
    "Actions are separated by line ends or \";\"; \"#\" starts a comment. Every\n"
    "action goes through the X server's XTest extension to the window under the\n"
    "pointer or with the keyboard focus, as a person's input does.\n";

namespace {

constexpr int largestCoordinate = 32767;

bool readWhole(const std::string& token, int lowest, int highest, int& value)
{
    const std::string digits = token.size() > 1 && token[0] == '-' ? token.substr(1) : token;
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int number = std::atoi(token.c_str());
    if (number < lowest || number > highest)
        return false;
    value = number;
    return true;
}

bool isNumber(const std::string& token)
{
    return !token.empty() && token.find_first_not_of("-0123456789") == std::string::npos;
}

class Reader {
public:
    Reader(const std::vector<std::string>& words, const ActionScript::SkinPoint& skinPoint)
        : words(words), skinPoint(skinPoint)
    {
    }

    // What is wrong with the action, or an empty text when it is right.
    std::string read(ActionScript::Action& action)
    {
        if (!MidiScript::readSeconds(words[0], action.seconds))
            return "the time \"" + words[0] + "\" is not a number of seconds";
        if (words.size() < 2)
            return "the time is not followed by click, drag, wheel, type, key, shot, close, open or destroy";
        const std::string& kind = words[1];
        next = 2;
        std::string problem;
        if (kind == "click") {
            action.kind = ActionScript::Kind::click;
            if (!(problem = point("click", action.x, action.y)).empty())
                return problem;
            bool buttonGiven = false;
            for (; next < words.size(); ++next) {
                const std::string& word = words[next];
                const unsigned button = word == "left" ? 1 : word == "middle" ? 2 : word == "right" ? 3 : 0u;
                if (button) {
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
            if (!(problem = point("drag", action.x, action.y)).empty() ||
                !(problem = point("drag", action.toX, action.toY)).empty())
                return problem;
        } else if (kind == "wheel") {
            action.kind = ActionScript::Kind::wheel;
            if (!(problem = point("wheel", action.x, action.y)).empty())
                return problem;
            if (next >= words.size())
                return "a wheel action takes a point and a number of steps";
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
            if (words.size() != 3 && (words.size() != 5 || words[3] != "idles"))
                return "a shot takes one file name, then idles N or nothing";
            action.text = words[2];
            if (words.size() == 5 &&
                !readWhole(words[4], 0, ActionScript::mostShotIdles, action.idles))
                return "the idles \"" + words[4] + "\" are not a number from 0 to " +
                       std::to_string(ActionScript::mostShotIdles);
            next = words.size();
        } else if (kind == "close" || kind == "open" || kind == "destroy") {
            action.kind = kind == "close" ? ActionScript::Kind::close
                          : kind == "open" ? ActionScript::Kind::open
                                           : ActionScript::Kind::destroy;
        } else {
            return "\"" + kind + "\" is not an action; use click, drag, wheel, type, key, shot, close, open or "
                   "destroy";
        }
        if (next < words.size())
            return "\"" + words[next] + "\" is more than a " + kind + " action takes";
        return std::string();
    }

private:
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
            if (!skinPoint)
                return "\"" + first + "\" is not a number; a skin key needs --skin FOLDER";
            if (!skinPoint(first, x, y))
                return "the skin has no rectangle \"" + first + "\"";
            ++next;
            return std::string();
        }
        if (next + 1 >= words.size())
            return "a point takes X and Y";
        if (!readWhole(first, 0, largestCoordinate, x))
            return "the X \"" + first + "\" is not a number of pixels from 0 to 32767";
        if (!readWhole(words[next + 1], 0, largestCoordinate, y))
            return "the Y \"" + words[next + 1] + "\" is not a number of pixels from 0 to 32767";
        next += 2;
        return std::string();
    }

    const std::vector<std::string>& words;
    const ActionScript::SkinPoint& skinPoint;
    std::size_t next = 2;
};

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
        at = end;
    }
}

std::string shown(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

} // namespace

bool ActionScript::parse(const std::string& text, std::string& error, const SkinPoint& skinPoint)
{
    timed.clear();
    std::vector<Action> read;
    int lineNumber = 0;
    std::size_t lineStart = 0;
    while (lineStart <= text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        std::string line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::size_t at = 0;
        while (at < line.size()) {
            // One action: up to ";" or "#", or for a type action its time,
            // its word and then the rest of the line.
            const std::size_t end = std::min(line.find(';', at), line.find('#', at));
            std::string piece = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
            std::vector<std::string> words = splitWords(piece);
            Action action;
            std::string problem;
            if (words.size() >= 2 && words[1] == "type") {
                const std::size_t kindAt = line.find("type", line.find(words[0], at) + words[0].size());
                std::string typed = line.substr(kindAt + 4);
                if (!typed.empty() && (typed[0] == ' ' || typed[0] == '\t'))
                    typed.erase(0, 1);
                words = {words[0], "type", typed};
                at = line.size();
                action.kind = Kind::type;
                action.text = typed;
                const std::vector<std::string> paced = splitWords(typed);
                const bool hasPace = paced.size() >= 3 && paced[0] == "pace";
                if (hasPace) {
                    // The text follows the one blank after the pace.
                    typed = typed.substr(typed.find(paced[1], typed.find("pace") + 4) + paced[1].size() + 1);
                    action.text = typed;
                }
                std::u32string characters;
                if (!MidiScript::readSeconds(words[0], action.seconds))
                    problem = "the time \"" + words[0] + "\" is not a number of seconds";
                else if (hasPace && !readWhole(paced[1], 1, ActionScript::slowestPaceMs, action.paceMs))
                    problem = "the pace \"" + paced[1] + "\" is not a number of milliseconds from 1 to " +
                              std::to_string(ActionScript::slowestPaceMs);
                else if (typed.empty())
                    problem = "a type action takes the text to type";
                else if (!XTestDriver::typeable(typed, characters))
                    problem = "the text is not UTF-8 text without control characters";
            } else {
                at = end == std::string::npos || line[end] == '#' ? line.size() : end + 1;
                if (words.empty())
                    continue;
                problem = Reader(words, skinPoint).read(action);
            }
            if (!problem.empty()) {
                error = "action " + std::to_string(read.size() + 1) + " (line " + std::to_string(lineNumber) +
                        ", \"" + shown(words) + "\"): " + problem;
                return false;
            }
            read.push_back(action);
        }
    }
    std::stable_sort(read.begin(), read.end(),
                     [](const Action& a, const Action& b) { return a.seconds < b.seconds; });
    timed.swap(read);
    return true;
}
