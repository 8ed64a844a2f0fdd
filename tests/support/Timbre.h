// Which instrument played a note, told by its timbre: the strengths of the
// note's first harmonics in a short window after it starts. A note heard in
// a render is compared with the same note rendered by each candidate
// instrument on its own through Kel (a one-slot bank of the synth's first
// preset, restored by kel-play), so that the instrument plays in the state
// its preset puts it in, pitch included, with the window at the same time
// after the note on:
//
//   EXPECT_EQ(Timbre::whichOf({"Kars", "Nekobi"}, image.samples[0], noteOn, 44100, 66, folder), "Nekobi");
//
// Another note sounding at the same time adds to the harmonics it shares
// with this one: pick notes whose harmonics lie apart (a tritone, 60 and 66,
// keeps the first four of either note more than 40 Hz from any of the other).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <tuple>
#include <vector>

class Timbre {
public:
    static constexpr int harmonicCount = 4;
    // The window starts this long after the note on (past the attack's
    // click) and lasts windowFrames.
    static constexpr double windowDelay = 0.02;
    static constexpr std::size_t windowFrames = 4096;

    // The timbre of a note sounding alone in samples from frame noteOn: its
    // fundamental is the strongest frequency within a fifth of note's (a MIDI
    // note number; an instrument may be tuned away from it). Nothing when the
    // window does not fit.
    static Timbre alone(const std::vector<float>& samples, std::size_t noteOn, double rate, int note);
    // note on the first preset of synth, played alone through Kel.so at rate
    // by kel-bank and kel-play in the Kel home APPDATA names (their files in
    // folder); fails the current test when either fails.
    static Timbre ofSynth(const std::string& synth, int note, int rate, const std::string& folder);

    // This timbre's harmonics as heard in samples from noteOn, as a share of
    // its own: about 1 when its note sounds there as loud, near 0 when it
    // does not sound.
    double presenceIn(const std::vector<float>& samples, std::size_t noteOn, double rate) const;
    // How far the heard harmonics' relative strengths are from this
    // timbre's: 0 for the same, up to 2 for nothing in common.
    double distanceIn(const std::vector<float>& samples, std::size_t noteOn, double rate) const;
    // The candidate most present in samples from noteOn.
    static std::string closest(const std::map<std::string, Timbre>& candidates, const std::vector<float>& samples,
                               std::size_t noteOn, double rate);
    // Which of synths (each rendered alone by ofSynth once per process and
    // rate) played note from frame noteOn of samples; fails the current
    // test unless that one sounds there about as loud and as bright as alone.
    static std::string whichOf(const std::vector<std::string>& synths, const std::vector<float>& samples,
                               std::size_t noteOn, int rate, int note, const std::string& folder);
    // What each candidate's presence and distance are there, for failure messages.
    static std::string describe(const std::map<std::string, Timbre>& candidates, const std::vector<float>& samples,
                                std::size_t noteOn, double rate);

    double fundamental = 0;
    std::vector<double> harmonics;   // amplitudes of harmonics 1..harmonicCount
};
