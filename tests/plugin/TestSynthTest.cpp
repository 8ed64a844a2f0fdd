// The project's test instrument in its variants: the entry each exports and
// what it gives, its deterministic tone and adjustable release, and the
// record of the dispatcher calls it gets.
#include "support/PluginHome.h"
#include "host/VstHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// One row per library. A uniqueId of 0 switches the test to its other path: create() must return
// null with error in the host's message, and the chunks flag is then not looked at.
struct Variant {
    const char* library;
    const char* entry;
    VstInt32 uniqueId;      // 0: no effect
    bool chunks;
    const char* error;      // what the host reports when there is no effect
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it the
// output would show the struct's raw bytes.
void PrintTo(const Variant& variant, std::ostream* out)
{
    *out << variant.library;
}

class TestSynthVariantTest : public testing::TestWithParam<Variant> {};

TEST_P(TestSynthVariantTest, EntryAndEffect)
{
    const Variant& variant = GetParam();
    VstHost host;
    ASSERT_TRUE(host.load(PluginHome::testSynthPath(variant.library), variant.entry)) << host.error();
    AEffect* effect = host.create();
    if (!variant.uniqueId) {
        EXPECT_EQ(effect, nullptr);
        EXPECT_NE(host.error().find(variant.error), std::string::npos) << host.error();
        return;
    }
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->uniqueID, variant.uniqueId);
    EXPECT_EQ((effect->flags & effFlagsProgramChunks) != 0, variant.chunks);
    EXPECT_EQ(host.effectName(), "KelTestSynth");
    EXPECT_EQ(host.programName(2), "Test Program 3");
    host.start(44100, 256);
    // Asked of the variants without effFlagsProgramChunks as well, so they too must hand out data
    // once started.
    EXPECT_EQ(host.chunk(false).empty(), false);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, TestSynthVariantTest,
    testing::Values(Variant{"keltestsynth", "VSTPluginMain", fourCharCode("KTs1"), false, ""},
                    Variant{"keltestsynth-chunks", "VSTPluginMain", fourCharCode("KTs2"), true, ""},
                    Variant{"keltestsynth-main", "main", fourCharCode("KTs3"), false, ""},
                    Variant{"keltestsynth-MAIN", "MAIN", fourCharCode("KTs4"), false, ""},
                    Variant{"keltestsynth-throws", "VSTPluginMain", 0, false, "always fails"},
                    Variant{"keltestsynth-null", "VSTPluginMain", 0, false, ""}),
    [](const testing::TestParamInfo<Variant>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so the hyphen
        // has to go. The prefix with its hyphen is 13 characters long: keltestsynth-main becomes
        // main. The bare keltestsynth has just 12, and substr(13) would throw for it.
        std::string name = info.param.library;
        return name == "keltestsynth" ? std::string("plain") : name.substr(13);
    });

TEST(TestSynthTest, OneEntryNamePerVariant)
{
    VstHost host;
    EXPECT_FALSE(host.load(PluginHome::testSynthPath("keltestsynth-main"), "VSTPluginMain"));
    EXPECT_FALSE(host.load(PluginHome::testSynthPath("keltestsynth"), "main"));
}

TEST(TestSynthTest, DeterministicToneAndRelease)
{
    VstHost host;
    ASSERT_TRUE(host.load(PluginHome::testSynthPath(), "VSTPluginMain"));
    AEffect* effect = host.create();
    ASSERT_NE(effect, nullptr);
    host.start(44100, 128);
    effect->setParameter(effect, 0, 0.05f);   // release: 0.05 s, 2205 frames

    host.noteOn(69, 127);
    // More frames than the block size of 128, so the tone must run on without a restart: the
    // expected sine counts k from the note-on. Note 69 is 440 Hz, and velocity 127 gives the peak
    // of 0.25.
    const VstHost::Channels held = host.render(1000);
    for (int k = 0; k < 1000; k += 37)
        ASSERT_NEAR(held[0][k], 0.25 * std::sin(6.283185307179586 * 440.0 * k / 44100.0), 1e-5) << "frame " << k;
    EXPECT_EQ(held[0], held[1]);

    host.noteOff(69);
    const VstHost::Channels released = host.render(4410);
    // Frame 0 is now the first after the note-off, and 4410 frames are twice the release. The
    // first 2205 must still reach above 0.1; the rest must be exactly 0, not merely quiet.
    float fading = 0, after = 0;
    for (int k = 0; k < 2205; ++k)
        fading = std::max(fading, std::fabs(released[0][k]));
    for (int k = 2205; k < 4410; ++k)
        after = std::max(after, std::fabs(released[0][k]));
    EXPECT_GT(fading, 0.1f);
    EXPECT_EQ(after, 0.0f);
}

TEST(TestSynthTest, RecordsEveryDispatcherCall)
{
    VstHost host;
    ASSERT_TRUE(host.load(PluginHome::testSynthPath(), "VSTPluginMain"));
    ASSERT_NE(host.create(), nullptr);
    // Cleared after create(), and effOpen is still expected first below: opening belongs to
    // start(), which makes four of the five calls.
    PluginHome::clearTestSynthCalls();
    host.start(48000, 64);
    host.dispatch(effGetPlugCategory);

    const auto calls = PluginHome::testSynthCalls();
    // Has to stop the test on a wrong count, since the loop and the two checks after it index by
    // position.
    ASSERT_EQ(calls.size(), 5u);
    const VstInt32 opcodes[] = {effOpen, effSetSampleRate, effSetBlockSize, effMainsChanged, effGetPlugCategory};
    for (std::size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].opcode, opcodes[i]) << i;
    EXPECT_EQ(calls[2].value, 64);
    EXPECT_EQ(calls[3].value, 1);
}

} // namespace
