// Reading kel-play's event text: strict numbers (no trailing letters, no
// negative times, nothing out of the MIDI ranges), so that a typing error is
// a clear message before anything is loaded rather than a note that never
// sounds.
#include "MidiScript.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

// The ranges and the default velocity given in this text are enforced in readEvent(), so the two
// have to change together.
const char* const MidiScript::syntax =
    "Each event is a time in seconds from the start of the render, then what\n"
    "happens at that time:\n"
    "  TIME on NOTE [VELOCITY]     note on: NOTE 0-127 (60 is middle C), VELOCITY 1-127 (100)\n"
    "  TIME off NOTE               note off\n"
    "  TIME program NUMBER         program change, NUMBER 0-127\n"
    "  TIME cc CONTROLLER VALUE    control change, CONTROLLER and VALUE 0-127\n"
    "Events are separated by line ends or \";\"; \"#\" starts a comment that runs to\n"
    "the end of its line. All events go to MIDI channel 1; events at the same time\n"
    "are sent in the order written.\n";

// The whole token has to be a number: "0.5s" stops at the "s" and is refused, while "1e-3" is read
// as 0.001. seconds may be overwritten even when the result is false.
bool MidiScript::readSeconds(const std::string& token, double& seconds)
{
    if (token.empty())
        return false;
    const char* begin = token.c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it, so an older error would otherwise
    // refuse a good number.
    errno = 0;
    seconds = std::strtod(begin, &end);
    // errno catches a number too large, such as "1e999"; isfinite refuses "inf" and "nan", which
    // strtod accepts.
    return errno == 0 && *end == 0 && std::isfinite(seconds) && seconds >= 0;
}

namespace {

// Digits only, so a sign is refused, and at most three, so atoi cannot overflow: "007" gives 7,
// "128" fails the range and "0127" the length. value is unchanged on failure.
bool readByte(const std::string& token, int lowest, unsigned char& value)
{
    if (token.empty() || token.find_first_not_of("0123456789") != std::string::npos || token.size() > 3)
        return false;
    const int number = std::atoi(token.c_str());
    if (number < lowest || number > 127)
        return false;
    value = static_cast<unsigned char>(number);
    return true;
}

// What is wrong with the event of words, or an empty text when it is right.
std::string readEvent(const std::vector<std::string>& words, MidiScript::Event& event)
{
    // parse() skips pieces without words, so words[0] exists.
    if (!MidiScript::readSeconds(words[0], event.seconds))
        return "the time \"" + words[0] + "\" is not a number of seconds";
    if (words.size() < 2)
        return "the time is not followed by on, off, program or cc";
    const std::string& kind = words[1];
    const std::size_t arguments = words.size() - 2;
    if (kind == "on") {
        // The upper four bits name the kind of message and the lower four the channel; zero there
        // is channel 1, as in the other kinds below.
        event.status = 0x90;
        // Stands unless a velocity follows.
        event.data2 = 100;
        if (arguments < 1 || arguments > 2)
            return "a note on takes a note and an optional velocity";
        if (!readByte(words[2], 0, event.data1))
            return "the note \"" + words[2] + "\" is not a number from 0 to 127";
        // The lowest velocity is 1 because a MIDI note on with velocity 0 means note off.
        if (arguments == 2 && !readByte(words[3], 1, event.data2))
            return "the velocity \"" + words[3] + "\" is not a number from 1 to 127";
    } else if (kind == "off") {
        event.status = 0x80;
        if (arguments != 1)
            return "a note off takes one note";
        if (!readByte(words[2], 0, event.data1))
            return "the note \"" + words[2] + "\" is not a number from 0 to 127";
    } else if (kind == "program") {
        event.status = 0xC0;
        if (arguments != 1)
            return "a program change takes one program number";
        if (!readByte(words[2], 0, event.data1))
            return "the program \"" + words[2] + "\" is not a number from 0 to 127";
    } else if (kind == "cc") {
        event.status = 0xB0;
        if (arguments != 2)
            return "a control change takes a controller and a value";
        if (!readByte(words[2], 0, event.data1))
            return "the controller \"" + words[2] + "\" is not a number from 0 to 127";
        if (!readByte(words[3], 0, event.data2))
            return "the value \"" + words[3] + "\" is not a number from 0 to 127";
    } else {
        return "\"" + kind + "\" is not an event; use on, off, program or cc";
    }
    return std::string();
}

} // namespace

// Events are gathered in a local list and swapped in at the end, so after a failure the script is
// empty, holding neither old events nor part of the new.
bool MidiScript::parse(const std::string& text, std::string& error)
{
    timed.clear();
    std::vector<Event> read;
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        // Cut before the split at ";", so a semicolon inside a comment starts no event. Without
        // "#" find gives npos and the whole line stays.
        line = line.substr(0, line.find('#'));
        std::istringstream pieces(line);
        std::string piece;
        while (std::getline(pieces, piece, ';')) {
            std::istringstream wordStream(piece);
            std::vector<std::string> words;
            std::string word;
            while (wordStream >> word)
                words.push_back(word);
            // Blank lines and doubled semicolons are no events and do not count in the event
            // number of a message.
            if (words.empty())
                continue;
            Event event;
            const std::string problem = readEvent(words, event);
            if (!problem.empty()) {
                std::string shown;
                for (const std::string& each : words)
                    shown += (shown.empty() ? "" : " ") + each;
                error = "event " + std::to_string(read.size() + 1) + " (line " + std::to_string(lineNumber) +
                        ", \"" + shown + "\"): " + problem;
                return false;
            }
            read.push_back(event);
        }
    }
    // Stable, so "1 off 60; 1 on 60" still ends the old note before starting the new one.
    std::stable_sort(read.begin(), read.end(),
                     [](const Event& a, const Event& b) { return a.seconds < b.seconds; });
    timed.swap(read);
    return true;
}
