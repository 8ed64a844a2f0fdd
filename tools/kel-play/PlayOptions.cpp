/*
 * Turns the command line into a filled PlayOptions and builds the help text. parse() walks argv
 * once, storing each value as it comes and stopping at the first bad argument; rules that join
 * several options wait until the walk is over, so the order of options on the line does not matter
 * to them. The two number readers at the top do the range checks and leave their target alone when
 * they refuse. help() splices in the event and action formats from MidiScript and ActionScript, so
 * those parts of the text follow the parsers' own descriptions.
 */
#include "PlayOptions.h"

#include "ActionScript.h"
#include "MidiScript.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iterator>

// The text goes through the same event format as a user's own --events, and help() quotes it from
// here, so a change shows in both places.
const char* const PlayOptions::defaultEvents = "0 on 60 100; 1 off 60";

namespace {

// Accepts text only when all of it is one finite number within lowest to highest, both ends
// included. On refusal value keeps what it held, so an option's default survives a failed read.
bool readNumber(const std::string& text, double lowest, double highest, double& value)
{
    // strtod on an empty string converts nothing and leaves end at the terminating zero, which
    // would pass the checks below as the number 0.
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    const double number = std::strtod(text.c_str(), &end);
    // The test on *end refuses trailing text such as "4s". isfinite is needed beside the range
    // because strtod also reads "nan", and both comparisons are false for a NaN, so the range
    // alone would let it through.
    if (errno != 0 || *end != 0 || !std::isfinite(number) || number < lowest || number > highest)
        return false;
    value = number;
    return true;
}

// Reads through readNumber and then asks for a value without fraction, so "512", "512.0" and
// "5.12e2" all give 512 while "512.5" is refused.
bool readWhole(const std::string& text, int lowest, int highest, int& value)
{
    double number = 0;
    if (!readNumber(text, lowest, highest, number) || number != std::floor(number))
        return false;
    // The range has been checked against int bounds by now and a double holds every int exactly,
    // so the cast can neither overflow nor round.
    value = static_cast<int>(number);
    return true;
}

} // namespace

// Fills options from left to right; when it returns wrong, the options before the bad argument are
// already stored, so the caller should use only error then. A repeated option overwrites the
// earlier value.
PlayOptions::Outcome PlayOptions::parse(int argc, const char* const* argv, PlayOptions& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Help ends the walk at once, so it needs no plug-in and hides errors further right; an
        // error further left is still reported first.
        if (argument == "-h" || argument == "--help")
            return Outcome::help;
        if (argument == "--gui") {
            options.gui = true;
            continue;
        }
        // Anything without a leading dash is the plug-in's path. An empty argument lands here too:
        // it leaves plugin empty and so ends in "no plug-in given" unless a real path follows. A
        // lone "-" counts as an option and is refused as unknown.
        if (argument.empty() || argument[0] != '-') {
            if (!options.plugin.empty()) {
                error = "one plug-in at a time (" + options.plugin + " and " + argument + ")";
                return Outcome::wrong;
            }
            options.plugin = argument;
            continue;
        }
        // This table and the chain of comparisons below must agree. A name missing here is refused
        // as unknown even if the chain handles it, and a name added here alone falls into the
        // chain's last branch and is stored as the entry name.
        static const char* const withValue[] = {"-o", "--output", "-s", "--seconds", "-r", "--rate", "-b",
                                                "--block", "-f", "--format", "-c", "--chunk", "-e", "--events",
                                                "-E", "--events-file", "--entry", "-m", "--mode", "--actions", "--actions-file",
                                                "--screenshot", "--skin", "--save-chunk", "--params",
                                                "--save-params"};
        // The search compares text, not pointers, because argument is a std::string. It comes
        // before the test for a value so that an unknown option at the end of the line is called
        // unknown rather than told that it needs a value.
        if (std::find(std::begin(withValue), std::end(withValue), argument) == std::end(withValue)) {
            error = "unknown option " + argument;
            return Outcome::wrong;
        }
        if (i + 1 >= argc) {
            error = argument + " needs a value";
            return Outcome::wrong;
        }
        // The next argument is taken whatever it looks like: "-o -s" writes to a file named "-s",
        // and "-o --help" shows no help. Moving i on keeps the value from being read as an
        // argument of its own.
        const std::string value = argv[++i];
        if (argument == "-o" || argument == "--output") {
            options.output = value;
        } else if (argument == "-s" || argument == "--seconds") {
            // The limits also bound the frame count the player computes: 3600 s at 384000 Hz is
            // 1382400000 frames, which still fits 32 signed bits, and 0.001 s at 8000 Hz is 8
            // frames, so a render is not empty.
            if (!readNumber(value, 0.001, 3600, options.seconds)) {
                error = "the length \"" + value + "\" is not a number of seconds from 0.001 to 3600";
                return Outcome::wrong;
            }
        } else if (argument == "-r" || argument == "--rate") {
            if (!readWhole(value, 8000, 384000, options.sampleRate)) {
                error = "the sample rate \"" + value + "\" is not a whole number of Hz from 8000 to 384000";
                return Outcome::wrong;
            }
        } else if (argument == "-b" || argument == "--block") {
            // The player sizes its sample buffer by this number, so the upper limit bounds memory
            // as well: 65536 frames of 64 channels of 4-byte floats make 16 MiB.
            if (!readWhole(value, 1, 65536, options.blockSize)) {
                error = "the block size \"" + value + "\" is not a whole number of frames from 1 to 65536";
                return Outcome::wrong;
            }
        } else if (argument == "-f" || argument == "--format") {
            // Names are matched exactly, case included, so "Float" is refused; the same goes for
            // the modes below.
            if (value == "float")
                options.format = WavFile::Format::float32;
            else if (value == "16")
                options.format = WavFile::Format::pcm16;
            else {
                error = "the format \"" + value + "\" is neither float nor 16";
                return Outcome::wrong;
            }
        } else if (argument == "-m" || argument == "--mode") {
            // With --gui the mode chosen here is still checked but then replaced by realtime after
            // the walk, so "-m offline --gui" runs in real time.
            if (value == "offline")
                options.mode = Mode::offline;
            else if (value == "realtime")
                options.mode = Mode::realtime;
            else if (value == "unknown")
                options.mode = Mode::unknown;
            else {
                error = "the mode \"" + value + "\" is none of offline, realtime and unknown";
                return Outcome::wrong;
            }
        } else if (argument == "-c" || argument == "--chunk") {
            options.chunkPath = value;
        } else if (argument == "--save-chunk") {
            options.saveChunkPath = value;
        } else if (argument == "--params") {
            options.paramsPath = value;
        } else if (argument == "--save-params") {
            options.saveParamsPath = value;
        } else if (argument == "-e" || argument == "--events") {
            // Clearing the path lets inline text win over a file named earlier on the line.
            // eventsGiven records that the option was there at all: -e "" keeps its empty text,
            // where testing events for emptiness would bring the default note back.
            options.events = value;
            options.eventsPath.clear();
            options.eventsGiven = true;
        } else if (argument == "-E" || argument == "--events-file") {
            // Only the path is kept here; the file is not opened during parsing. eventsGiven keeps
            // the default note from being filled in below while events is still empty.
            options.eventsPath = value;
            options.eventsGiven = true;
        } else if (argument == "--actions") {
            // Each of the two action options clears what the other left, so the last one on the
            // line counts: "--actions-file a.txt --actions '0 end'" keeps just the text.
            options.actions = value;
            options.actionsPath.clear();
        } else if (argument == "--actions-file") {
            options.actionsPath = value;
            options.actions.clear();
        } else if (argument == "--screenshot") {
            options.screenshot = value;
        } else if (argument == "--skin") {
            options.skin = value;
        } else {
            // The one name of the table that no branch above takes is --entry.
            options.entry = value;
        }
    }
    // From here on the options are judged together, once all of them are known.
    if (options.plugin.empty()) {
        error = "no plug-in given";
        return Outcome::wrong;
    }
    // The output starts out as kel-play.wav, so it can only be empty through an explicit empty
    // value, as in -o "".
    if (options.output.empty()) {
        error = "no output file given";
        return Outcome::wrong;
    }
    // These options act on the editor window, so without one they are refused instead of being
    // silently ignored. An empty value, as in --skin "", counts as not given.
    if (!options.gui && (!options.actions.empty() || !options.actionsPath.empty() || !options.screenshot.empty() ||
                         !options.skin.empty())) {
        error = "--actions, --actions-file, --screenshot and --skin need --gui";
        return Outcome::wrong;
    }
    // A window is a live session: the audio runs in real time beside it.
    if (options.gui)
        options.mode = Mode::realtime;
    // The default note is filled in only when neither -e nor -E was seen; an event file therefore
    // does not get middle C added to it.
    if (!options.eventsGiven)
        options.events = defaultEvents;
    return Outcome::play;
}

// Builds the whole text anew at each call. The default length, rate, block size and file name are
// written out by hand and have to be changed together with the initial values in PlayOptions.h, as
// do the numeric limits and names in parse(); the default events are inserted from their constant.
std::string PlayOptions::help()
{
    // The first piece has to be a std::string, since two character pointers cannot be added. In
    // the example with Japanese text, a hex escape swallows every hex digit after it, so \x96 must
    // not be followed directly by a digit or a letter from a to f; the backslash of the line end
    // stops it there.
    return std::string(
               "Usage: kel-play PLUGIN [options]\n"
               "\n"
               "Renders a Linux VST 2.4 instrument into a WAV file. Loads PLUGIN through its\n"
               "entry (VSTPluginMain, main or MAIN), sets the sample rate and block size,\n"
               "resumes it, restores a state chunk when one is given, sends the MIDI events\n"
               "at their times and renders the given number of seconds. Prints one line per\n"
               "second of audio with its peak in dBFS (the largest sample of all outputs;\n"
               "\"nan\" when any sample is not a number), and writes one WAV channel per\n"
               "output of the plug-in.\n"
               "\n"
               "Options:\n"
               "  -o, --output FILE        the WAV file (default kel-play.wav); written whole\n"
               "                           or not at all\n"
               "  -s, --seconds SECONDS    how long to render (default 4)\n"
               "  -r, --rate HZ            sample rate (default 44100)\n"
               "  -b, --block FRAMES       block size (default 512)\n"
               "  -f, --format float|16    32-bit float samples (default), or 16-bit integers\n"
               "                           clipped at full scale\n"
               "  -m, --mode MODE          how the host renders, and the process level it\n"
               "                           reports (audioMasterGetCurrentProcessLevel):\n"
               "                           offline (default): as fast as it goes, level 4,\n"
               "                             so a plug-in may finish its work (Kel's preset\n"
               "                             switch) before the block returns;\n"
               "                           realtime: each block takes its real duration\n"
               "                             (kel-play sleeps out the rest), level 2, as a\n"
               "                             live host;\n"
               "                           unknown: as fast as it goes, level 0, as hosts\n"
               "                             that report no level, live or exporting\n"
               "  -c, --chunk FILE         a state chunk to restore first (effSetChunk, bank\n"
               "                           form): the bytes a host saved with effGetChunk\n"
               "      --save-chunk FILE    at the end, while the plug-in is still open (its\n"
               "                           editor closed), its state chunk in bank form\n"
               "                           (effGetChunk), as a host saves it with its project\n"
               "      --params FILE        parameter values to set after the state chunk\n"
               "                           (setParameter), as a host that saved them beside\n"
               "                           the chunk sets them when it reopens the project:\n"
               "                           one \"INDEX VALUE\" a line, in that order\n"
               "      --save-params FILE   at the end, after the state chunk, every\n"
               "                           parameter's value (getParameter) in that form,\n"
               "                           exact to the last bit\n"
               "  -e, --events TEXT        the MIDI events, in the format below\n"
               "  -E, --events-file FILE   the MIDI events, read from FILE\n"
               "      --entry NAME         look for this entry name only\n"
               "      --gui                show the plug-in's editor while it plays (below)\n"
               "      --actions TEXT       with --gui: what to do in the editor, in the format\n"
               "                           below\n"
               "      --actions-file FILE  with --gui: the actions, read from FILE\n"
               "      --screenshot FILE    with --gui: a PNG of the window at the end\n"
               "      --skin FOLDER        with --gui: a skin folder whose skin.properties\n"
               "                           keys (NAME.position, NAME.size) may stand for points\n"
               "  -h, --help               this text\n"
               "\n"
               "MIDI events\n") +
           MidiScript::syntax +

           "Without events, middle C sounds from 0 to 1 s (\"" + defaultEvents +
           "\").\n" +
           "\n"
           "The editor's window (--gui)\n"
           "kel-play opens a window on the X display ($DISPLAY) of the size the plug-in's\n"
           "editor asks for (effEditGetRect), titled with its product name, and opens the\n"
           "editor in it (effEditOpen) as a Linux host does; it idles the editor some sixty\n"
           "times a second. Meanwhile the audio renders on a thread of its own in blocks\n"
           "paced to the clock, the plug-in told it runs in real time (--mode is realtime),\n"
           "with the MIDI events at their times, into the WAV file as without a window.\n"
           "The run ends after --seconds, or earlier when the window is closed or an end\n"
           "action comes: the editor closes (effEditClose), then the plug-in, and the WAV\n"
           "file keeps what was rendered. The display needs the XTEST extension (Xvfb has it): every action\n"
           "reaches the editor through the X server, as a person's input does.\n"
           "--screenshot is taken after the last action and two idle rounds.\n"
           "\n"
           "Actions\n" +
           ActionScript::syntax +
           "\n"
           "\n"
           "What the plug-in automated\n"
           "A plug-in tells its host of a parameter the user moved in its editor\n"
           "(audioMasterAutomate), which a host records as automation. At the end, before\n"
           "the plug-in closes, kel-play prints one line per parameter so reported: how\n"
           "many times, the last value reported and the value the plug-in gives now\n"
           "(getParameter):\n"
           "  parameter 0 automated 12 times, last 0.5312, now 0.5312\n"
           "\n"
           "Examples\n"
           "  An instrument on its own: a chord on Kars, released after two seconds:\n"
           "    kel-play /usr/lib/vst/Kars-vst.so -s 3 -o kars.wav \\\n"
           "      -e '0 on 60; 0 on 64; 0 on 67; 2 off 60; 2 off 64; 2 off 67'\n"
           "  A phrase from a file, in 16-bit samples:\n"
           "    kel-play /usr/lib/vst/Nekobi-vst.so -E phrase.txt -f 16 -o nekobi.wav\n"
           "  Kel in between: Kel plays the preset of its bank slot that a program change\n"
           "  selects, with the instrument the preset belongs to. Kel reads its settings,\n"
           "  database and preset files from $APPDATA/Vantor/kel/ when APPDATA is set,\n"
           "  else from ${XDG_CONFIG_HOME:-$HOME/.config}/Vantor/kel/; its bank comes from\n"
           "  a state chunk (one a host saved, or one kel-bank wrote):\n"
           "    APPDATA=/tmp/demo/appdata kel-play /usr/local/lib/vst/Kel.so -c bank.chunk \\\n"
           "      -s 3 -o kel.wav -e '0 program 0; 0.1 on 60; 1 program 1; 1.5 off 60; 2 on 64; 2.8 off 64'\n"
           "    Here the note held across the program change keeps sounding on slot 0's\n"
           "    instrument until its release, while slot 1's preset plays the next note.\n"
           "    Add -m realtime to hear it as a live host plays it: in blocks paced to\n"
           "    the clock, with the plug-in told it runs in real time.\n"
           "  Kel's window under Xvfb: a click on the search field of the default skin,\n"
           "  a name typed into it (Japanese too), Return, and a picture of each step:\n"
           "    Xvfb :5 -screen 0 1280x800x24 & export DISPLAY=:5\n"
           "    APPDATA=/tmp/demo/appdata kel-play /usr/local/lib/vst/Kel.so --gui -s 6 \\\n"
           "      --skin /tmp/demo/appdata/Vantor/kel/skins/default -o kel.wav --screenshot end.png \\\n"
           "      --actions '1 shot start.png; 1.5 click TextSearchBox; 2 type warm pad \xE6\x9A\x96\n"
           "    2.5 key Return; 3 shot found.png'\n"
           "  The same step by step, each action after the one before it is done: the\n"
           "  result found clicked, a note once its preset plays (Kel gives the preset's\n"
           "  name as its program name), its release after a second of audio, the end:\n"
           "    ... --actions '0 click TextSearchBox; +0 wait idles 2; +0 type warm pad\n"
           "    +0 click 300 200; +0 wait name Warm Pad; +0 on 60; +0 wait audio 1; +0 off 60\n"
           "    +0 wait audio 0.5; +0 end'\n"
           "\n"
           "Exit codes: 0 rendered; 64 wrong usage, event, action or parameter text; 65 a\n"
           "state chunk of the wrong kind, --save-chunk for a plug-in that keeps its state\n"
           "in parameters, or a parameter the plug-in does not have; 66 a file that cannot\n"
           "be read; 69 a plug-in that cannot play (no entry, no effect, not an\n"
           "instrument, state refused, samples that are not finite numbers: the WAV\n"
           "file is written and keeps them; with --gui no editor, no X display or no\n"
           "XTEST); 70 the plug-in crashed (no core file is written); 73 the WAV file, a\n"
           "screenshot, the saved chunk or the saved parameters cannot be written.\n"
           "Every failure ends with one line on standard error.\n";
}
