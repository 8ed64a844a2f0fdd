// Kel's audio: the current hosted instrument through the channel tables with
// the gain, ring-out instruments rendered in pieces with their queued events,
// silent ones handed over to the cache, and host buffers that are never
// written past, whatever the block size and the instrument's channel count.
#include "plugin/PresetBrowserVsti.h"
#include "support/FakeInstrument.h"
#include "support/KelInstanceTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Channels = std::vector<std::vector<float>>;

// Host buffers of exactly frames floats each, on the heap so that the
// address sanitizer sees any write past them.
struct HostBuffers {
    HostBuffers(int channels, VstInt32 frames, float fill = 0)
    {
        for (int channel = 0; channel < channels; ++channel) {
            data.emplace_back(new float[static_cast<std::size_t>(frames)]);
            std::fill_n(data.back().get(), frames, fill);
            pointers.emplace_back(data.back().get());
        }
        table.reset(new float*[static_cast<std::size_t>(channels)]);
        std::copy(pointers.begin(), pointers.end(), table.get());
        length = frames;
    }
    std::vector<float> channel(int index) const { return {data[index].get(), data[index].get() + length}; }
    std::vector<std::unique_ptr<float[]>> data;
    std::vector<float*> pointers;
    std::unique_ptr<float*[]> table;   // exactly as many entries as channels
    VstInt32 length;
};

VstEvents* noteBlock(VstMidiEvent& event, VstEvents& list, int status, int note, int velocity, VstInt32 delta = 0)
{
    event = VstMidiEvent{};
    event.type = kVstMidiType;
    event.byteSize = sizeof event;
    event.deltaFrames = delta;
    event.midiData[0] = static_cast<char>(status);
    event.midiData[1] = static_cast<char>(note);
    event.midiData[2] = static_cast<char>(velocity);
    list = VstEvents{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<VstEvent*>(&event);
    return &list;
}

class AudioTest : public KelInstanceTest {
protected:
    void start(VstInt32 blockSize)
    {
        dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        dispatch(effSetBlockSize, 0, blockSize);
        dispatch(effMainsChanged, 0, 1);
    }
    void process(HostBuffers& out, VstInt32 frames)
    {
        HostBuffers in(effect->numInputs, frames);
        effect->processReplacing(effect, in.table.get(), out.table.get(), frames);
    }
    // A loaded, opened and resumed test instrument.
    static std::unique_ptr<PluginLoader> instrument(const std::string& variant = "keltestsynth",
                                                    VstInt32 blockSize = 1024)
    {
        auto loader = std::make_unique<PluginLoader>();
        EXPECT_EQ(loader->load(nullptr, PluginHome::testSynthPath(variant).c_str(), nullptr, true),
                  PluginLoader::loaded);
        loader->openAndProbe();
        loader->dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        loader->dispatch(effSetBlockSize, 0, blockSize);
        loader->resume();
        return loader;
    }
    static void note(PluginLoader& loader, int status, int noteNumber, int velocity)
    {
        VstMidiEvent event;
        VstEvents list;
        loader.dispatch(effProcessEvents, 0, 0, noteBlock(event, list, status, noteNumber, velocity));
    }
    void ringOut(PluginLoader* loader)
    {
        std::lock_guard<std::recursive_mutex> guard(kel->transitionLock);
        ASSERT_TRUE(kel->transitions.append(loader));
    }
};

TEST_F(AudioTest, NothingPlayingIsSilence)
{
    start(512);
    HostBuffers out(2, 512, 7.0f);
    process(out, 512);
    EXPECT_EQ(out.channel(0), std::vector<float>(512, 0.0f));
    EXPECT_EQ(out.channel(1), std::vector<float>(512, 0.0f));
}

TEST_F(AudioTest, ScratchGrowsOnlyWhileSuspended)
{
    EXPECT_EQ(kel->scratchFrames, PresetBrowserVsti::defaultScratchFrames) << "before any block size";
    dispatch(effMainsChanged, 0, 1);
    dispatch(effSetBlockSize, 0, 4096);
    EXPECT_EQ(kel->scratchFrames, PresetBrowserVsti::defaultScratchFrames) << "an audio block may be using them";
    dispatch(effMainsChanged, 0, 0);
    dispatch(effSetBlockSize, 0, 4096);
    EXPECT_EQ(kel->scratchFrames, 4096);
    dispatch(effSetBlockSize, 0, 64);
    EXPECT_EQ(kel->scratchFrames, 4096) << "never shrinks";
}

struct GainCase {
    float level;
    float gain;
};

class AudioGainTest : public AudioTest, public testing::WithParamInterface<GainCase> {};

TEST_P(AudioGainTest, CurrentAndRingOutScaledTheSame)
{
    const float level = GetParam().level;
    kel->events.outputLevelChanged.notify(kel, level);
    ASSERT_EQ(kel->gain.load(), GetParam().gain);
    start(256);
    kel->replaceCurrent(instrument(std::string("keltestsynth"), 256).release());
    VstMidiEvent event;
    VstEvents list;
    dispatch(effProcessEvents, 0, 0, noteBlock(event, list, 0x90, 69, 100, 10));
    // The same instrument played directly, with the same note.
    auto direct = instrument(std::string("keltestsynth"), 256);
    direct->dispatch(effProcessEvents, 0, 0, noteBlock(event, list, 0x90, 69, 100, 10));
    for (int block = 0; block < 4; ++block) {
        HostBuffers out(2, 256), expected(2, 256);
        process(out, 256);
        direct->processReplacing(nullptr, expected.table.get(), 256);
        for (int channel = 0; channel < 2; ++channel) {
            std::vector<float> scaled = expected.channel(channel);
            for (float& sample : scaled)
                sample *= GetParam().gain;
            ASSERT_EQ(out.channel(channel), level == 0.5f ? expected.channel(channel) : scaled) << "block " << block;
        }
    }

    // A ring-out instrument beside a current one: both scaled by the gain.
    FakeInstrument fake(0, 2, false);
    fake.marks = {{0, 0, 0.5f}, {1, 100, -0.25f}};
    auto ringing = std::make_unique<PluginLoader>();
    ringing->effect = &fake.effect;
    ringing->watchSilence = false;
    ringing->silent = false;
    ringOut(ringing.release());
    kel->replaceCurrent(nullptr);
    HostBuffers out(2, 256);
    process(out, 256);
    EXPECT_EQ(out.channel(0)[0], 0.5f * GetParam().gain);
    EXPECT_EQ(out.channel(1)[100], -0.25f * GetParam().gain);
    kel->clearTransitions();
}

INSTANTIATE_TEST_SUITE_P(Levels, AudioGainTest,
                         testing::Values(GainCase{0.5f, 1.0f}, GainCase{0.75f, 4.0f}, GainCase{0.25f, 0.25f}),
                         [](const testing::TestParamInfo<GainCase>& info) {
                             return "level" + std::to_string(static_cast<int>(info.param.level * 100));
                         });

TEST_F(AudioTest, RingOutRendersInPiecesEachWithTheEventsItsFramesHold)
{
    start(1024);
    FakeInstrument fake(0, 2, false);
    fake.marks = {{0, 0, 0.5f}, {1, 88, 0.125f}};
    auto loader = std::make_unique<PluginLoader>();
    loader->effect = &fake.effect;
    loader->watchSilence = false;   // a note still held
    loader->silent = false;
    PluginLoader* ringing = loader.release();
    ringOut(ringing);
    {
        std::lock_guard<std::recursive_mutex> guard(kel->transitionLock);
        VstMidiEvent off;
        VstEvents unused;
        noteBlock(off, unused, 0xB0, 64, 0, 12);
        kel->transitions[0].queue(off);
        noteBlock(off, unused, 0x80, 60, 0, 300);
        kel->transitions[0].queue(off);
        noteBlock(off, unused, 0x80, 62, 0, 590);
        kel->transitions[0].queue(off);
    }

    HostBuffers out(2, 600);
    process(out, 600);
    EXPECT_EQ(fake.renders, (std::vector<VstInt32>{256, 256, 88}));
    // Each event comes once, before the piece that holds its frame, counted
    // from that piece's start.
    EXPECT_EQ(fake.eventDeltas,
              (std::vector<std::vector<VstInt32>>{{12}, {300 - 256}, {590 - 512}}));
    // Each piece's marks land at its offset.
    for (VstInt32 offset : {0, 256, 512})
        EXPECT_EQ(out.channel(0)[static_cast<std::size_t>(offset)], 0.5f) << offset;
    EXPECT_EQ(out.channel(1)[88], 0.125f);
    EXPECT_EQ(out.channel(1)[256 + 88], 0.125f);

    fake.renders.clear();
    process(out, 600);
    EXPECT_EQ(fake.eventDeltas.size(), 3u) << "no events the second time";
    EXPECT_EQ(fake.renders.size(), 3u);
    kel->clearTransitions();
    EXPECT_EQ(fake.opcodes().back(), effClose);
}

TEST_F(AudioTest, SilentRingOutGoesToTheCache)
{
    start(512);
    FakeInstrument fake(0, 2, false);
    fake.marks = {{1, 5, 0.01f}};
    auto loader = std::make_unique<PluginLoader>();
    loader->effect = &fake.effect;
    loader->resume();   // it played as the current instrument
    loader->silent = false;
    loader->watchSilence = true;   // the last note was released
    PluginLoader* ringing = loader.release();
    ringOut(ringing);

    HostBuffers out(2, 512);
    process(out, 512);
    EXPECT_EQ(kel->transitions.size(), 1) << "still sounding";
    EXPECT_FALSE(ringing->silent);

    // Loud anywhere in the block, late in its last piece too: it stays.
    fake.marks = {{0, 200, 3.0e-4f}};
    fake.renders.clear();
    process(out, 512);
    EXPECT_EQ(fake.renders, (std::vector<VstInt32>{256, 256})) << "the whole block is rendered";
    EXPECT_EQ(kel->transitions.size(), 1) << "a tail at -70 dBFS still sounds";

    // A whole block below -90 dBFS: silent.
    fake.marks = {{0, 40, 1.0e-5f}};
    process(out, 512);
    EXPECT_EQ(kel->transitions.size(), 0) << "it left the list at the end of the block";
    EXPECT_EQ(kel->cache->count(), 0) << "the audio thread only hands it over";
    fake.renders.clear();
    process(out, 512);
    EXPECT_TRUE(fake.renders.empty()) << "no longer rendered";

    const std::size_t before = fake.calls.size();
    dispatch(effEditIdle);
    EXPECT_EQ(kel->cache->count(), 1);
    ASSERT_GT(fake.calls.size(), before);
    EXPECT_EQ(fake.calls[before].opcode, effMainsChanged) << "suspended as it entered the cache";
    EXPECT_EQ(fake.calls[before].value, 0);
    PluginLoader* back = kel->cache->take(fourCharCode("Fake"));
    EXPECT_EQ(back, ringing);
    delete back;
}

TEST_F(AudioTest, WideInstrumentAndLongBlocksStayInsideTheHostBuffers)
{
    // No block size yet: the default scratch buffers serve, and a block
    // larger than them is rendered in pieces.
    auto quad = instrument("keltestsynth-quad", 4096);
    ASSERT_EQ(quad->effect->numOutputs, 4);
    note(*quad, 0x90, 60, 100);
    kel->replaceCurrent(quad.release());
    auto ringing = instrument("keltestsynth-quad");
    note(*ringing, 0x90, 64, 100);
    ringing->watchSilence = false;
    ringOut(ringing.release());
    auto reference = instrument("keltestsynth-quad", 4096);
    note(*reference, 0x90, 60, 100);
    auto ringReference = instrument("keltestsynth-quad");
    note(*ringReference, 0x90, 64, 100);

    HostBuffers out(2, 3000);
    process(out, 3000);
    HostBuffers expected(4, 3000), ringExpected(4, 3000);
    reference->processReplacing(nullptr, expected.table.get(), 3000);
    ringReference->processReplacing(nullptr, ringExpected.table.get(), 3000);
    for (int channel = 0; channel < 2; ++channel) {
        std::vector<float> sum = expected.channel(channel);
        for (std::size_t i = 0; i < sum.size(); ++i)
            sum[i] += ringExpected.channel(channel)[i];
        EXPECT_EQ(out.channel(channel), sum) << "channel " << channel;
    }
    kel->clearTransitions();
}

TEST_F(AudioTest, HostChannelsTheInstrumentLacksAreSilence)
{
    // A host that reuses its buffers must not hear last block's samples on
    // the channels a narrower instrument does not write.
    kel->setNumOutputs(4);
    start(512);
    auto stereo = instrument("keltestsynth", 512);
    ASSERT_EQ(stereo->effect->numOutputs, 2);
    note(*stereo, 0x90, 60, 100);
    kel->replaceCurrent(stereo.release());
    auto reference = instrument("keltestsynth", 512);
    note(*reference, 0x90, 60, 100);

    HostBuffers out(4, 512, 7.0f);
    process(out, 512);
    HostBuffers expected(2, 512);
    reference->processReplacing(nullptr, expected.table.get(), 512);
    EXPECT_EQ(out.channel(0), expected.channel(0));
    EXPECT_EQ(out.channel(1), expected.channel(1));
    EXPECT_EQ(out.channel(2), std::vector<float>(512, 0.0f));
    EXPECT_EQ(out.channel(3), std::vector<float>(512, 0.0f));
}

} // namespace

namespace {

// The audio thread renders and reads parameters while the GUI thread
// replaces the current instrument, adds ring-out instruments and collects
// the silent ones into the cache: every instrument the audio thread touches
// stays alive while it does, and none is lost or deleted twice.
TEST_F(AudioTest, ConcurrentSwitchesWhileTheAudioThreadRenders)
{
    start(128);
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        HostBuffers in(2, 128), out(2, 128);
        while (!stop) {
            effect->processReplacing(effect, in.table.get(), out.table.get(), 128);
            effect->getParameter(effect, 33);
            ++blocks;
        }
    });
    for (int round = 0; round < 40; ++round) {
        auto next = instrument("keltestsynth", 128);
        next->watchSilence = true;   // silent at once: ring-out ends after one block
        PluginLoader* old = kel->exchangeCurrent(next.release());
        if (old) {
            std::lock_guard<std::recursive_mutex> guard(kel->transitionLock);
            if (!kel->transitions.append(old))
                delete old;
        }
        kel->collectSilentInstruments();
        const long seen = blocks;
        while (blocks < seen + 2)
            std::this_thread::yield();
    }
    stop = true;
    audio.join();
    kel->collectSilentInstruments();
    EXPECT_EQ(kel->transitions.size(), 0);
    EXPECT_EQ(kel->cache->count(), 15) << "the 39 replaced instruments passed through the cache, which keeps 15";
}

} // namespace
