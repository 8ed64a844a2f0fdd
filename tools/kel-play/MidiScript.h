// The timed MIDI events kel-play sends, read from a small text format. Each
// event is a time in seconds from the start of the render followed by what
// happens then:
//
//   0     on 60 100     note on: note number (60 is middle C), velocity 1-127 (100 when left out)
//   1.5   off 60        note off
//   1     program 3     program change 0-127
//   0.2   cc 64 127     control change: controller, value (0-127 each)
//
// Events are separated by line ends or ";"; "#" starts a comment that runs
// to the end of its line. Every event goes to MIDI channel 1.
#pragma once

#include <string>
#include <vector>

class MidiScript {
public:
    struct Event {
        double seconds = 0;
        unsigned char status = 0;   // 0x80, 0x90, 0xB0 or 0xC0 (channel 1)
        unsigned char data1 = 0;
        unsigned char data2 = 0;
    };

    // Reads text; on failure false, with error naming the event (its place
    // and text) and what is wrong with it, and no events kept.
    bool parse(const std::string& text, std::string& error);

    // The events by time; events at the same time keep the order of the text.
    const std::vector<Event>& events() const { return timed; }

    // A time of the text: a finite number of seconds from 0, nothing after it.
    static bool readSeconds(const std::string& token, double& seconds);

    // The format, as --help shows it.
    static const char* const syntax;

private:
    std::vector<Event> timed;
};
