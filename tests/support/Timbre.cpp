/*
 * Tells which synth sounds in a recording by the strength of its harmonics. Each candidate is
 * first rendered alone in separate processes, and alone() finds its fundamental and measures the
 * harmonics there. presenceIn() then asks how loudly that pattern occurs in a recording,
 * distanceIn() how far the shape differs whatever the loudness. closest() decides by presence, and
 * whichOf() adds test expectations on both. Measurements use a window of fixed length at a fixed
 * delay after the note starts, so that reference and recording are compared at the same stage of
 * the sound.
 */
#include "support/Timbre.h"

#include "support/PluginHome.h"
#include "support/ProgramRun.h"
#include "support/WavImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <tuple>

namespace {

// The amplitude of frequency in the Hann-windowed frames [first, first + count).
double amplitudeAt(const std::vector<float>& samples, std::size_t first, std::size_t count, double rate,
                   double frequency)
{
    double real = 0;
    double imaginary = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The Hann window fades both ends to 0, which keeps strong neighbouring partials from
        // leaking into this frequency. count must be above 1.
        const double window = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(count - 1));
        const double value = samples[first + i] * window;
        const double angle = 2 * M_PI * frequency * static_cast<double>(i) / rate;
        real += value * std::cos(angle);
        imaginary -= value * std::sin(angle);
    }
    // A sine of amplitude A sums to about A * count / 4: half from the correlation, half again
    // from the window's mean. With A = 0.5 and 1000 frames that is 125, and 4 * 125 / 1000 gives
    // 0.5 back.
    return 4 * std::hypot(real, imaginary) / static_cast<double>(count);
}

// The first frame of the window after noteOn, or samples.size() when it does not fit.
std::size_t windowStart(const std::vector<float>& samples, std::size_t noteOn, double rate)
{
    const std::size_t first = noteOn + static_cast<std::size_t>(std::lround(Timbre::windowDelay * rate));
    // samples.size() can stand for "does not fit" because a window that fits starts before the
    // end.
    return first + Timbre::windowFrames <= samples.size() ? first : samples.size();
}

std::vector<double> harmonicsAt(const std::vector<float>& samples, std::size_t first, double rate, double fundamental)
{
    std::vector<double> amplitudes;
    for (int harmonic = 1; harmonic <= Timbre::harmonicCount; ++harmonic)
        amplitudes.push_back(amplitudeAt(samples, first, Timbre::windowFrames, rate, fundamental * harmonic));
    return amplitudes;
}

std::vector<double> relative(const std::vector<double>& amplitudes)
{
    double sum = 0;
    for (double amplitude : amplitudes)
        sum += amplitude;
    std::vector<double> shares;
    // Shares add up to 1: 2, 1, 1 become 0.5, 0.25, 0.25. Silence gives zeros instead of a
    // division by zero.
    for (double amplitude : amplitudes)
        shares.push_back(sum > 0 ? amplitude / sum : 0);
    return shares;
}

} // namespace

Timbre Timbre::alone(const std::vector<float>& samples, std::size_t noteOn, double rate, int note)
{
    Timbre timbre;
    const std::size_t first = windowStart(samples, noteOn, rate);
    // The empty timbre has no harmonics; presenceIn() answers 0 for it and distanceIn() 2.
    if (first == samples.size())
        return timbre;
    // Equal temperament with note 69 at 440 Hz; note 57 gives 220 Hz.
    const double nominal = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    double strongest = -1;
    // Searches in steps of 0.5 Hz for synths tuned off the nominal pitch, but stays clear of the
    // octaves: for 440 Hz it covers about 293 to 660 Hz, without 220 or 880.
    for (double frequency = nominal / 1.5; frequency <= nominal * 1.5; frequency += 0.5) {
        const double amplitude = amplitudeAt(samples, first, windowFrames, rate, frequency);
        if (amplitude > strongest) {
            strongest = amplitude;
            timbre.fundamental = frequency;
        }
    }
    timbre.harmonics = harmonicsAt(samples, first, rate, timbre.fundamental);
    return timbre;
}

Timbre Timbre::ofSynth(const std::string& synth, int note, int rate, const std::string& folder)
{
    const std::string bank = folder + "/timbre-" + synth + ".chunk";
    const std::string wav = folder + "/timbre-" + synth + "-" + std::to_string(note) + ".wav";
    const ProgramRun banked = ProgramRun::start(PluginHome::bankProgramPath(), {"-o", bank, "-n", "1", synth});
    EXPECT_EQ(banked.code, 0) << banked.errors;
    // Must equal the time of the "on" event in the arguments below; at a rate of 48000 the note
    // starts at frame 4800.
    const double noteOn = 0.1;
    const ProgramRun played = ProgramRun::start(
        PluginHome::playProgramPath(),
        {PluginHome::kelLibraryPath(), "-c", bank, "-s", "0.5", "-r", std::to_string(rate), "-o", wav, "-e",
         "0.1 on " + std::to_string(note) + " 100; 0.4 off " + std::to_string(note)});
    EXPECT_EQ(played.code, 0) << played.errors;
    const WavImage image = WavImage::read(wav);
    EXPECT_TRUE(image.valid) << image.problem;
    // The expectations above do not stop the function, so an unreadable file has to end here
    // before its samples are indexed.
    if (!image.valid)
        return Timbre();
    EXPECT_GT(image.peak(), 0.01f) << synth << " played alone through Kel is silent";
    return alone(image.samples[0], static_cast<std::size_t>(std::lround(noteOn * rate)), rate, note);
}

double Timbre::presenceIn(const std::vector<float>& samples, std::size_t noteOn, double rate) const
{
    const std::size_t first = windowStart(samples, noteOn, rate);
    if (first == samples.size() || harmonics.empty())
        return 0;
    // The gain that makes this timbre's harmonics fit the heard ones best.
    const std::vector<double> heard = harmonicsAt(samples, first, rate, fundamental);
    // Least squares: the gain is sum(heard * own) / sum(own * own). For harmonics {2, 1} heard as
    // {1, 0.5} that is 2.5 / 5 = 0.5, the same timbre at half the level.
    double product = 0;
    double own = 0;
    for (std::size_t i = 0; i < harmonics.size(); ++i) {
        product += heard[i] * harmonics[i];
        own += harmonics[i] * harmonics[i];
    }
    return own > 0 ? product / own : 0;
}

double Timbre::distanceIn(const std::vector<float>& samples, std::size_t noteOn, double rate) const
{
    const std::size_t first = windowStart(samples, noteOn, rate);
    // 2 is the largest distance two sets of shares can have, reached when they have no harmonic in
    // common.
    if (first == samples.size() || harmonics.empty())
        return 2;
    const std::vector<double> heard = relative(harmonicsAt(samples, first, rate, fundamental));
    const std::vector<double> own = relative(harmonics);
    double sum = 0;
    // Shares {0.5, 0.5} against {1, 0} give a distance of 1. A silent recording has zero shares
    // and so also lies at 1 from a sounding timbre.
    for (std::size_t i = 0; i < own.size(); ++i)
        sum += std::fabs(heard[i] - own[i]);
    return sum;
}

std::string Timbre::closest(const std::map<std::string, Timbre>& candidates, const std::vector<float>& samples,
                            std::size_t noteOn, double rate)
{
    std::string name;
    // Starts below any presence, so the first candidate is taken even at 0; on a tie the earlier
    // name in map order stays. Without candidates the name is empty.
    double most = -std::numeric_limits<double>::infinity();
    for (const auto& candidate : candidates) {
        const double presence = candidate.second.presenceIn(samples, noteOn, rate);
        if (presence > most) {
            most = presence;
            name = candidate.first;
        }
    }
    return name;
}

std::string Timbre::whichOf(const std::vector<std::string>& synths, const std::vector<float>& samples,
                            std::size_t noteOn, int rate, int note, const std::string& folder)
{
    // Kept for the life of the process, because each reference costs two program runs. folder is
    // not part of the key: a later call with another folder reuses the first rendering.
    static std::map<std::tuple<std::string, int, int>, Timbre> rendered;
    std::map<std::string, Timbre> alone;
    for (const std::string& synth : synths) {
        const auto key = std::make_tuple(synth, note, rate);
        if (!rendered.count(key))
            rendered[key] = ofSynth(synth, note, rate, folder);
        alone[synth] = rendered[key];
    }
    // Attaches the figures of all candidates to a failure of the expectations below.
    SCOPED_TRACE("note " + std::to_string(note) + ": " + describe(alone, samples, noteOn, rate));
    const std::string name = closest(alone, samples, noteOn, rate);
    // The winner must sound about as loud as it does alone, with a gain of 0.7 to 1.3, and the
    // distance check rejects a loud sound of another shape. An empty synth list fails here, as its
    // empty timbre has presence 0.
    EXPECT_NEAR(alone[name].presenceIn(samples, noteOn, rate), 1.0, 0.3) << name;
    EXPECT_LT(alone[name].distanceIn(samples, noteOn, rate), 0.25) << name;
    return name;
}

std::string Timbre::describe(const std::map<std::string, Timbre>& candidates, const std::vector<float>& samples,
                             std::size_t noteOn, double rate)
{
    std::string text;
    for (const auto& candidate : candidates) {
        char line[160];
        // snprintf cuts a longer line to fit, so a long synth name costs the end of its figures.
        std::snprintf(line, sizeof line, "%s%s at %.1f Hz: presence %.3f, distance %.3f", text.empty() ? "" : "; ",
                      candidate.first.c_str(), candidate.second.fundamental,
                      candidate.second.presenceIn(samples, noteOn, rate),
                      candidate.second.distanceIn(samples, noteOn, rate));
        text += line;
    }
    return text;
}
