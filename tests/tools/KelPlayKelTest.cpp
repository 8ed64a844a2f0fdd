// Kel.so played by kel-play in a process of its own, over a home whose bank
// kel-bank wrote: a phrase that changes program while a note is held. The
// held note keeps sounding on the instrument of the slot before until its
// release, the new slot's preset starts with its own sound, and the switch
// itself makes no step larger than the instruments' own. Whatever process
// level the host reports and however fast it renders, the note after a
// program change sounds on the preset the change chose, and a restored bank
// plays its current program from the first note.
#include "support/PluginHome.h"
#include "support/ProgramRun.h"
#include "support/SwitchHome.h"
#include "support/TempHome.h"
#include "support/Timbre.h"
#include "support/WavImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double rate = 44100;

// A bank of the first presets of synths (kel-bank), played by Kel.so with
// events for seconds (kel-play); the WAV it wrote.
class KelPlayKelTest : public testing::Test {
protected:
    WavImage play(const std::vector<std::string>& synths, const std::string& events, const std::string& seconds,
                  const std::string& mode = "offline")
    {
        const std::string bank = home.home.root() + "/bank.chunk";
        const std::string wav = home.home.root() + "/kel.wav";
        std::vector<std::string> arguments{"-o", bank, "-n", std::to_string(synths.size() * 2)};
        arguments.insert(arguments.end(), synths.begin(), synths.end());
        const ProgramRun banked = ProgramRun::start(PluginHome::bankProgramPath(), arguments);
        EXPECT_EQ(banked.code, 0) << banked.errors;
        slots = banked.outputLines();
        played = ProgramRun::start(PluginHome::playProgramPath(),
                                   {PluginHome::kelLibraryPath(), "-c", bank, "-s", seconds, "-o", wav, "-m", mode,
                                    "-e", events});
        EXPECT_EQ(played.code, 0) << played.errors << played.output;
        return WavImage::read(wav);
    }

    // The largest step between neighbouring samples of channel 0 in [first, end).
    static float largestStep(const WavImage& image, std::size_t first, std::size_t end)
    {
        float largest = 0;
        const std::vector<float>& samples = image.samples[0];
        for (std::size_t i = std::max<std::size_t>(first, 1); i < std::min(end, samples.size()); ++i)
            largest = std::max(largest, std::fabs(samples[i] - samples[i - 1]));
        return largest;
    }

    static std::size_t frame(double seconds) { return static_cast<std::size_t>(std::lround(seconds * rate)); }

    // Which of Kars and Nekobi played note from frame noteOn of image.
    std::string instrumentOf(const WavImage& image, std::size_t noteOn, int note)
    {
        return Timbre::whichOf({"Kars", "Nekobi"}, image.samples[0], noteOn, static_cast<int>(rate), note,
                               home.home.root());
    }

    SwitchHome home;
    std::vector<std::string> slots;
    ProgramRun played;
};

// The test instrument is exact: a sine from phase 0 at its note on, a linear
// fade over its release. Slot 0 is "Test One" (amplitude 0.25, release
// 0.1 s), slot 1 "Test Two" (level 0.5: amplitude 0.125, release 0.3 s).
TEST_F(KelPlayKelTest, TestInstrumentRingsOutWhileTheNextPresetStarts)
{
    const WavImage image = play({"Test Synth"},
                                "0 program 0; 0.1 on 69 127; 1 program 1; 1.1 on 76 127; 1.5 off 69; 2 off 76", "2.5");
    ASSERT_TRUE(image.valid) << image.problem;
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0], "0\t1\tTest Synth\tTest One");
    EXPECT_EQ(slots[1], "1\t2\tTest Synth\tTest Two");
    ASSERT_EQ(image.channels, 2);
    ASSERT_EQ(image.frames(), frame(2.5));
    EXPECT_EQ(image.samples[0], image.samples[1]);

    const std::size_t oldOn = frame(0.1);
    const std::size_t newOn = frame(1.1);
    const std::size_t oldOff = frame(1.5);
    auto oldNote = [&](std::size_t n) {
        return n < oldOn ? 0.0 : 0.25 * std::sin(2 * M_PI * 440.0 * static_cast<double>(n - oldOn) / rate);
    };
    auto newNote = [&](std::size_t n) {
        const double frequency = 440.0 * std::pow(2.0, 7.0 / 12.0);
        return n < newOn ? 0.0 : 0.125 * std::sin(2 * M_PI * frequency * static_cast<double>(n - newOn) / rate);
    };
    const std::vector<float>& out = image.samples[0];

    // Until the old note's release: both notes, the old one unbroken by the
    // program change at 1 s.
    for (std::size_t n = 0; n < oldOff - 512; ++n)
        ASSERT_NEAR(out[n], oldNote(n) + newNote(n), 1e-4) << "frame " << n;
    // Then the old note fades out over its 0.1 s, and only the new one stays.
    auto oldPart = [&](std::size_t first, std::size_t end) {
        double largest = 0;
        for (std::size_t n = first; n < end; ++n)
            largest = std::max(largest, std::fabs(out[n] - newNote(n)));
        return largest;
    };
    EXPECT_GT(oldPart(oldOff + 512, oldOff + 1024), 0.15);
    EXPECT_LT(oldPart(oldOff + 3900, oldOff + 4400), 0.05);
    for (std::size_t n = oldOff + frame(0.1) + 1024; n < frame(2.0); ++n)
        ASSERT_NEAR(out[n], newNote(n), 1e-4) << "frame " << n;

    // No click anywhere: no step beyond the two sines' own largest.
    const double ownSteps = (0.25 * 2 * M_PI * 440 + 0.125 * 2 * M_PI * 659.26) / rate;
    EXPECT_LE(largestStep(image, 0, image.frames()), ownSteps * 1.01);
}

// Debian's Kars (slot 0) and Nekobi (slot 1): each slot sounds, Kars keeps
// sounding after the switch, the switch adds no step beyond those Kars
// makes itself, and neither complains of the calls it got.
TEST_F(KelPlayKelTest, KarsRingsOutIntoNekobi)
{
    const WavImage image =
        play({"Kars", "Nekobi"}, "0 program 0; 0.05 on 60 100; 1 program 1; 1.05 on 64 100; 1.3 off 60; 2 off 64", "2.5");
    ASSERT_TRUE(image.valid) << image.problem;
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0], "0\t4\tKars\tKars Preset");
    EXPECT_EQ(slots[1], "1\t5\tNekobi\tNekobi Preset");
    // Neither instrument was suspended before it had been resumed.
    EXPECT_EQ(played.errors.find("assertion failure"), std::string::npos) << played.errors;

    // Every slot's second is well above silence.
    const float karsPeak = image.peak(0, frame(1.0));
    const float nekobiPeak = image.peak(frame(1.05), frame(2.0));
    EXPECT_GT(karsPeak, 0.01f);
    EXPECT_GT(nekobiPeak, 0.01f);
    // Between the program change and Nekobi's first note only the ring-out
    // of Kars sounds, about as loud as just before.
    const std::size_t change = frame(1.0);
    EXPECT_GT(image.peak(change, frame(1.04)), 0.3f * image.peak(change - frame(0.04), change));
    // Around the switch (and before Nekobi's note) no step is larger than
    // those of the Kars note itself while it sounded, past its attack: a note
    // cut off would step by its whole amplitude.
    const float ownSteps = largestStep(image, frame(0.5), change - 1024);
    EXPECT_LE(largestStep(image, change - 1024, change + 2048), ownSteps * 1.1f);
}

// A program change from a Kars slot to a Nekobi slot while the Kars note
// still rings, and a Nekobi note at the same frame right after it: Kars plays
// the first note, Nekobi the one after the change, in every host mode.
class KelPlayProgramChangeTest : public KelPlayKelTest, public testing::WithParamInterface<const char*> {};

TEST_P(KelPlayProgramChangeTest, TheNoteAfterAChangeSoundsOnTheNewPreset)
{
    const WavImage image = play({"Kars", "Nekobi"},
                                "0 program 0; 0.05 on 60 100; 1 program 1; 1 on 66 100; 1.3 off 60; 1.6 off 66", "2",
                                GetParam());
    ASSERT_TRUE(image.valid) << image.problem;
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(instrumentOf(image, frame(0.05), 60), "Kars");
    EXPECT_EQ(instrumentOf(image, frame(1.0), 66), "Nekobi");
    EXPECT_GT(image.peak(frame(1.0), frame(1.2)), 0.01f);
}

INSTANTIATE_TEST_SUITE_P(Modes, KelPlayProgramChangeTest, testing::Values("offline", "realtime", "unknown"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A bank restored with no program change after it plays its current program,
// slot 0, at the level its preset sets (Kars' volume is a user control).
TEST_F(KelPlayKelTest, RestoredBankPlaysSlotZeroFromTheFirstNote)
{
    const WavImage image = play({"Kars", "Nekobi"}, "0.05 on 60 100; 0.5 off 60", "1", "unknown");
    ASSERT_TRUE(image.valid) << image.problem;
    EXPECT_EQ(instrumentOf(image, frame(0.05), 60), "Kars");

    const ProgramRun alone = ProgramRun::start(PluginHome::playProgramPath(),
                                               {"/usr/lib/vst/Kars-vst.so", "-s", "1", "-o",
                                                home.home.root() + "/kars.wav", "-e", "0.05 on 60 100; 0.5 off 60"});
    ASSERT_EQ(alone.code, 0) << alone.errors;
    const WavImage kars = WavImage::read(home.home.root() + "/kars.wav");
    ASSERT_TRUE(kars.valid) << kars.problem;
    EXPECT_NEAR(image.peak(frame(0.05), frame(0.5)), kars.peak(frame(0.05), frame(0.5)),
                0.05 * kars.peak(frame(0.05), frame(0.5)));
}

} // namespace
