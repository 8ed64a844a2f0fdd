// The work of one kel-play run, done in the child process that may crash with
// the plug-in: load the library, create and check the effect, start it,
// restore the state chunk, render the events into the WAV file and print one
// line per second of audio. Failures end in one "kel-play: ..." line on
// standard error and an exit code of the table below; the WAV file is
// written to a temporary name and renamed over the output only when all of
// it was rendered (or the user closed the editor's window: what was rendered
// until then) and the plug-in closed.
//
// At the end, before the plug-in closes (and after its editor did), the
// state chunk and the parameters' values are saved when --save-chunk and
// --save-params ask for them, and one line is printed per parameter the
// plug-in reported as automation to its host.
//
// With --gui the plug-in's editor runs in a window on this thread (see
// EditorSession) while the audio renders on a thread of its own, paced to
// the clock, the plug-in told it runs at the realtime process level.
#pragma once

#include "ActionScript.h"
#include "MidiScript.h"
#include "PlayOptions.h"
#include "platform/vst/VstAbi.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

// Exit codes, after the BSD sysexits.
namespace PlayExit {
constexpr int rendered = 0;
constexpr int usage = 64;         // wrong options, event, action or parameter text
constexpr int wrongKind = 65;     // a state chunk of the wrong kind, a parameter the plug-in lacks
constexpr int unreadable = 66;    // a file that cannot be read or loaded
constexpr int cannotPlay = 69;    // no entry, no effect, not an instrument, state refused, no editor or display
constexpr int crashed = 70;       // the plug-in crashed
constexpr int system = 71;        // no child process
constexpr int cannotWrite = 73;   // the WAV file, a screenshot, the saved chunk or parameters
} // namespace PlayExit

class Player {
public:
    // Parameter values by index, in the order they are set.
    using Parameters = std::vector<std::pair<VstInt32, float>>;

    // chunk: the bytes of options.chunkPath (ignored without one);
    // parameters: those of options.paramsPath; temporaryPath: where the WAV
    // file grows before it is renamed.
    Player(const PlayOptions& options, const MidiScript& script, const ActionScript& actionScript, std::string chunk,
           Parameters parameters, std::string temporaryPath);

    // The text of a parameter file, one "INDEX VALUE" a line (blank lines
    // skipped), read in the "C" locale as it is written; false with error
    // naming the line that is not.
    static bool parseParameters(const std::string& text, Parameters& parameters, std::string& error);

    // Runs everything; the exit code.
    int run();

    // Prints "kel-play: " and message on standard error; returns code.
    static int fail(int code, const std::string& message);
    // 20 log10 of peak with one decimal, "-inf" for silence, "inf" for an
    // infinite peak and "nan" for not a number.
    static std::string decibels(float peak);

private:
    // How far a render got.
    struct Rendering {
        long frames = 0;             // rendered and written
        std::size_t nextEvent = 0;   // the first event not sent
        long firstNonFinite = -1;    // the frame of the first NaN or infinity
        int code = PlayExit::rendered;
        std::string error;
    };

    int restoreChunk(class VstHost& host, const std::string& name);
    // The parameters into the plug-in, each index checked against its count.
    int setParameters(VstHost& host, const std::string& name);
    // The bank chunk (effGetChunk) into options.saveChunkPath, and every
    // parameter's value into options.saveParamsPath when asked for; false
    // with error set when one cannot be written.
    bool saveState(VstHost& host, std::string& error);
    // "parameter N automated K times, last X, now Y" for each parameter the
    // plug-in reported through audioMasterAutomate, by index.
    static void reportAutomation(VstHost& host);
    // Renders total frames, or until stop, in blocks into wav (paced in
    // realtime mode), sending the events at their frames.
    // With link, the events the actions post are sent too, and the frames
    // rendered are told.
    void renderBlocks(VstHost& host, class WavFile& wav, int channels, long total, const std::atomic<bool>& stop,
                      Rendering& rendering, class AudioLink* link = nullptr);
    // The same on an audio thread while the editor's window runs here.
    int renderWithEditor(VstHost& host, WavFile& wav, int channels, long total, const std::string& name,
                         Rendering& rendering);

    const PlayOptions& options;
    const MidiScript& script;
    const ActionScript& actionScript;
    std::string chunk;
    Parameters parameters;
    std::string temporaryPath;
};
