// The work of one kel-play run, done in the child process that may crash with
// the plug-in: load the library, create and check the effect, start it,
// restore the state chunk, render the events into the WAV file and print one
// line per second of audio. Failures end in one "kel-play: ..." line on
// standard error and an exit code of the table below; the WAV file is
// written to a temporary name and renamed over the output only when all of
// it was rendered and the plug-in closed.
#pragma once

#include "MidiScript.h"
#include "PlayOptions.h"

#include <string>

// Exit codes, after the BSD sysexits.
namespace PlayExit {
constexpr int rendered = 0;
constexpr int usage = 64;         // wrong options or event text
constexpr int wrongKind = 65;     // a state chunk of the wrong kind
constexpr int unreadable = 66;    // a file that cannot be read or loaded
constexpr int cannotPlay = 69;    // no entry, no effect, not an instrument, state refused
constexpr int crashed = 70;       // the plug-in crashed
constexpr int system = 71;        // no child process
constexpr int cannotWrite = 73;   // the WAV file
} // namespace PlayExit

class Player {
public:
    // chunk: the bytes of options.chunkPath (ignored without one);
    // temporaryPath: where the WAV file grows before it is renamed.
    Player(const PlayOptions& options, const MidiScript& script, std::string chunk, std::string temporaryPath);

    // Runs everything; the exit code.
    int run();

    // Prints "kel-play: " and message on standard error; returns code.
    static int fail(int code, const std::string& message);
    // 20 log10 of peak with one decimal, "-inf" for silence, "inf" for an
    // infinite peak and "nan" for not a number.
    static std::string decibels(float peak);

private:
    int restoreChunk(class VstHost& host, const std::string& name);

    const PlayOptions& options;
    const MidiScript& script;
    std::string chunk;
    std::string temporaryPath;
};
