// kel-play's command line: what to load, how long and how to render, which
// state and events to give the plug-in, where the audio goes; and the help
// text that explains them.
#pragma once

#include "WavFile.h"

#include <string>

struct PlayOptions {
    enum class Outcome { play, help, wrong };
    // How the render runs and which process level the host reports for it
    // (audioMasterGetCurrentProcessLevel): offline, as fast as it goes (4);
    // realtime, each block taking its real duration (2), as a live host;
    // unknown, as fast as it goes (0), as a host that reports no level
    // whether it plays live or exports.
    enum class Mode { offline, realtime, unknown };

    std::string plugin;
    std::string output = "kel-play.wav";
    double seconds = 4;
    int sampleRate = 44100;
    int blockSize = 512;
    WavFile::Format format = WavFile::Format::float32;
    Mode mode = Mode::offline;
    std::string chunkPath;   // empty: no state to restore
    std::string saveChunkPath;   // empty: the state is not saved at the end
    // Parameter values set after the chunk, as a host that reopens a project
    // sets those it saved beside the chunk; and where every parameter's value
    // is saved at the end. Empty: none.
    std::string paramsPath;
    std::string saveParamsPath;
    std::string events;      // the event text, from --events or read from eventsPath
    std::string eventsPath;
    bool eventsGiven = false;
    std::string entry;       // empty: the first entry name the library exports
    // --gui: the plug-in's editor in a window of its own while the audio
    // renders in real time; the actions performed on it, from --actions or
    // read from actionsPath; the PNG of the window at the end; the skin
    // folder whose rectangles' keys may stand for points.
    bool gui = false;
    std::string actions;
    std::string actionsPath;
    std::string screenshot;
    std::string skin;

    // Reads the arguments; wrong with error set for an unknown option, a
    // missing or bad value or a missing plug-in.
    static Outcome parse(int argc, const char* const* argv, PlayOptions& options, std::string& error);

    static std::string help();

    // When nothing is given: middle C from the start for a second.
    static const char* const defaultEvents;
};
