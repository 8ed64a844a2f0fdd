// The VST 2.4 layer against instruments no one here wrote: Debian's Kars and
// Nekobi (DISTRHO) and ZynAddSubFX. Their fields land where the published
// layout puts them (readable four-character IDs, parameter names that make
// sense, a chunk of the expected size), and each plays a note that is not
// silence through the layer's event and audio calls.
#include "host/VstHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// ZynAddSubFX's entry leaks 144 bytes that nothing can free, and amsynth
// leaks what its effect allocates; fontconfig, loaded for the message boxes
// and the default skin drawn here, keeps its configuration and font patterns
// for the life of the process in places LeakSanitizer cannot follow. Only allocations made
// inside those libraries are exempt from the leak check of this program.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:ZynAddSubFX.so\nleak:amsynth_vst.so\nleak:libfontconfig.so\n";
}

// Pango, measuring a message box's text, loads fontconfig on a thread of its
// own and hands the result over with GLib's futex-based locks, which
// ThreadSanitizer does not see; Mesa's software renderer, drawing a real
// instrument's editor, does the same between its own threads. Cairo reuses
// the clips and patterns one thread's context let go of in another's,
// handed over with atomics ThreadSanitizer does not see either.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libfontconfig.so\nrace:libglib-2.0.so\nrace:libpango-1.0.so\nrace:libpangoft2-1.0.so\n"
           "race:swrast_dri.so\nrace:libcairo.so\n";
}

namespace {

struct ForeignInstrument {
    const char* file;
    const char* uniqueId;
    VstInt32 outputs;
    VstInt32 parameters;
    VstInt32 flags;
    std::vector<std::string> firstParameterNames;
    bool chunks;
};

void PrintTo(const ForeignInstrument& instrument, std::ostream* out)
{
    *out << instrument.file;
}

std::string fourChars(VstInt32 code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += static_cast<char>((code >> shift) & 0xFF);
    return text;
}

std::string parameterName(VstHost& host, VstInt32 index)
{
    char text[256] = {};
    host.dispatch(effGetParamName, index, 0, text);
    return text;
}

class ForeignInstrumentTest : public testing::TestWithParam<ForeignInstrument> {};

TEST_P(ForeignInstrumentTest, LayoutNamesAndANote)
{
    const ForeignInstrument& expected = GetParam();
    VstHost host;
    ASSERT_TRUE(host.load(std::string("/usr/lib/vst/") + expected.file, "main")) << host.error();
    AEffect* effect = host.create();
    ASSERT_NE(effect, nullptr);

    EXPECT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(fourChars(effect->uniqueID), expected.uniqueId);
    EXPECT_EQ(effect->numInputs, 0);
    EXPECT_EQ(effect->numOutputs, expected.outputs);
    EXPECT_EQ(effect->numParams, expected.parameters);
    EXPECT_EQ(effect->numPrograms, 1);
    EXPECT_EQ(effect->flags & (effFlagsCanReplacing | effFlagsIsSynth | effFlagsProgramChunks), expected.flags);
    for (std::size_t i = 0; i < expected.firstParameterNames.size(); ++i)
        EXPECT_EQ(parameterName(host, static_cast<VstInt32>(i)), expected.firstParameterNames[i]);
    // One program without a name: the indexed call answers an empty text.
    EXPECT_EQ(host.programName(0), "");

    host.start(44100, 512);
    EXPECT_EQ(VstHost::peak(host.render(4096)), 0.0f) << "sound before any note";
    host.noteOn(60, 100, 100);
    const VstHost::Channels sound = host.render(22050);
    EXPECT_GT(VstHost::peak(sound), 0.01f);
    host.noteOff(60);
    host.render(512);

    // A state chunk is copied at once; it goes back in whole.
    const std::string state = host.chunk(false);
    if (expected.chunks) {
        EXPECT_GT(state.size(), 10000u);
        EXPECT_LT(state.size(), 100000u);
        std::string copy = state;
        host.dispatch(effSetChunk, 0, static_cast<VstIntPtr>(copy.size()), &copy[0]);
        EXPECT_EQ(host.chunk(false).size(), state.size());
    } else {
        EXPECT_EQ(state.size(), 0u);
    }
    host.close();
}

INSTANTIATE_TEST_SUITE_P(
    Debian, ForeignInstrumentTest,
    testing::Values(ForeignInstrument{"Kars-vst.so", "DKrs", 1, 3, effFlagsCanReplacing | effFlagsIsSynth,
                                      {"Sustain", "Release", "Volume"}, false},
                    ForeignInstrument{"Nekobi-vst.so", "DNek", 1, 8, effFlagsCanReplacing | effFlagsIsSynth,
                                      {"Waveform", "Tuning", "Cutoff", "VCF Resonance"}, false},
                    ForeignInstrument{"ZynAddSubFX.so", "ZASF", 2, 16,
                                      effFlagsCanReplacing | effFlagsIsSynth | effFlagsProgramChunks,
                                      {"Slot 1", "Slot 2"}, true}),
    [](const testing::TestParamInfo<ForeignInstrument>& info) {
        std::string name = info.param.file;
        return name.substr(0, name.find_first_of("-."));
    });

} // namespace
