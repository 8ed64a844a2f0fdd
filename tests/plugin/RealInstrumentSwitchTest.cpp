// Kel with Debian's real instruments, listened to across preset switches.
// What Kel plays is compared sample by sample with a model: every instrument
// hosted alone, the way Kel hosts it, fed the same events at the same frames
// in blocks of the same size, and the outputs summed. An instrument that
// rings out is left out of Kel's sum once it has been retired; what it would
// still have played by then must be inaudible. Beside that: a program change
// leaves the preset Kel restored alone, a note-off reaches only the
// instrument that holds the note, and a mono instrument is heard on both
// outputs.
#include "core/Synth.h"
#include "plugin/FxpInterface.h"
#include "plugin/PluginLoader.h"
#include "plugin/PresetBrowserVsti.h"
#include "support/HostedInstrument.h"
#include "support/LeakCheckOff.h"
#include "support/SwitchKel.h"

#include "gui/X11Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Stereo = std::array<std::vector<float>, 2>;

constexpr float sampleRate = 44100.0f;
// How far Kel may stray from the model: -120 dBFS.
constexpr float modelTolerance = 1.0e-6f;

const std::string nekobiPath = "/usr/lib/vst/Nekobi-vst.so";
const std::string amsynthPath = "/usr/lib/vst/amsynth_vst.so";

// A MIDI message at a frame counted from the start of a performance.
struct Timed {
    long frame;
    int status;
    int data1;
    int data2;
};

// One instrument of a performance with the events meant for it. The first
// part is chosen in the editor before the performance starts; part i > 0 sits
// in bank slot i and is chosen by a program change at frame `from`.
struct Part {
    std::string path;
    Poco::UInt32 preset;
    long from;
    std::vector<Timed> events;
};

struct Played {
    Stereo kel;
    std::vector<Stereo> alone;     // each part hosted alone
    std::vector<long> retiredAt;   // the first frame Kel played without it; -1: never
};

float peak(const std::vector<float>& samples)
{
    float largest = 0;
    for (float sample : samples)
        largest = std::max(largest, std::fabs(sample));
    return largest;
}

// The events of script in [start, start + frames), for SwitchKel::sendMidi.
std::vector<std::vector<int>> blockOf(const std::vector<Timed>& script, long start, int frames)
{
    std::vector<std::vector<int>> block;
    for (const Timed& event : script)
        if (event.frame >= start && event.frame < start + frames)
            block.push_back({static_cast<int>(event.frame - start), event.status, event.data1, event.data2});
    return block;
}

// An instrument hosted alone as Kel hosts one: loaded, opened, given the
// rate, the block size and a preset's image, resumed. False when it does not
// load.
bool hostAlone(PluginLoader& loader, const std::string& path, const std::string& image, int blockSize)
{
    if (loader.load(nullptr, path.c_str(), nullptr, true) != PluginLoader::loaded)
        return false;
    loader.openAndProbe();
    loader.dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate);
    loader.dispatch(effSetBlockSize, 0, blockSize);
    FxpInterface fxp;
    EXPECT_TRUE(fxp.loadFromMemory(image.data(), static_cast<Poco::Int32>(image.size())));
    loader.loadState(fxp, true);
    return true;
}

// A part hosted alone: silent until the block that holds its switch, then
// rendered block by block with the events each block holds. A mono
// instrument is heard on both outputs.
Stereo playAlone(const Part& part, const std::string& image, int blockSize, long frames)
{
    const std::vector<float> silence(static_cast<std::size_t>(frames));
    Stereo out{silence, silence};
    PluginLoader loader;
    if (!hostAlone(loader, part.path, image, blockSize)) {
        ADD_FAILURE() << "cannot load " << part.path;
        return out;
    }
    const int outputs = loader.effect->numOutputs;
    std::vector<std::vector<float>> buffers(static_cast<std::size_t>(outputs), std::vector<float>(blockSize));
    std::vector<float*> pointers;
    for (auto& buffer : buffers)
        pointers.push_back(buffer.data());
    for (long start = part.from / blockSize * blockSize; start < frames; start += blockSize) {
        const auto block = blockOf(part.events, start, blockSize);
        if (!block.empty())
            SwitchKel::sendMidi(loader.effect, block);
        loader.processReplacing(nullptr, pointers.data(), blockSize);
        for (int channel = 0; channel < 2; ++channel)
            std::copy(buffers[outputs == 1 ? 0 : channel].begin(), buffers[outputs == 1 ? 0 : channel].end(),
                      out[channel].begin() + start);
    }
    return out;
}

// Whether Kel still plays effect: as its current instrument or ringing out.
bool stillPlays(SwitchKel& k, const AEffect* effect)
{
    if (k.playing() == effect)
        return true;
    std::lock_guard<std::recursive_mutex> guard(k.kel->transitionLock);
    for (int i = 0; i < k.kel->transitions.size(); ++i)
        if (k.kel->transitions[i].instance->effect == effect)
            return true;
    return false;
}

// Kel plays the parts (bank slots assigned and made ready first), then each
// part is played alone.
Played perform(SwitchKel& k, const std::vector<Part>& parts, int blockSize, long frames)
{
    const auto send = [&](VstInt32 opcode, VstIntPtr value, float opt) {
        k.effect->dispatcher(k.effect, opcode, 0, value, nullptr, opt);
    };
    send(effMainsChanged, 0, 0);
    send(effSetSampleRate, 0, sampleRate);
    send(effSetBlockSize, blockSize, 0);
    send(effMainsChanged, 1, 0);
    std::vector<Timed> script;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            const PresetBrowserEvents::SlotAssignment slot{static_cast<unsigned>(i), parts[i].preset};
            k.kel->events.bankSlotAssignRequested.notify(&k, slot);
            script.push_back({parts[i].from, 0xC0, static_cast<int>(i), 0});
        }
        script.insert(script.end(), parts[i].events.begin(), parts[i].events.end());
    }
    std::stable_sort(script.begin(), script.end(), [](const Timed& a, const Timed& b) { return a.frame < b.frame; });
    k.select(parts[0].preset);
    k.kel->deliverAudioRequests();
    for (std::size_t i = 1; i < parts.size(); ++i)
        EXPECT_TRUE(k.kel->slotPrepared(static_cast<unsigned>(i))) << "slot " << i;
    EXPECT_EQ(k.kel->gain.load(), 1.0f);

    Played played;
    const std::vector<float> silence(static_cast<std::size_t>(frames));
    played.kel = {silence, silence};
    played.retiredAt.assign(parts.size(), -1);
    std::vector<const AEffect*> effects(parts.size(), nullptr);
    effects[0] = k.playing();
    for (long start = 0; start < frames; start += blockSize) {
        const auto block = blockOf(script, start, blockSize);
        // No waiting for the request thread: while it announces the last
        // switch and prepares the slots again, the next program change still
        // swaps its prepared instrument in at its frame.
        if (!block.empty())
            k.midiAt(block);
        for (std::size_t i = 1; i < parts.size(); ++i) {
            if (!effects[i] && parts[i].from < start + blockSize) {
                effects[i] = k.playing();
                EXPECT_NE(effects[i], effects[i - 1]) << "part " << i << " was not switched to";
            }
        }
        const Stereo out = k.renderStereo(blockSize);
        for (int channel = 0; channel < 2; ++channel)
            std::copy(out[channel].begin(), out[channel].end(), played.kel[channel].begin() + start);
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (effects[i] && played.retiredAt[i] < 0 && !stillPlays(k, effects[i]))
                played.retiredAt[i] = start + blockSize;
    }
    for (const Part& part : parts)
        played.alone.push_back(playAlone(part, k.presetImage(part.preset), blockSize, frames));
    return played;
}

// Kel equals the sum of the parts it still plays, within -120 dBFS; at each
// retirement the step against the full sum, and all that is missing
// afterwards, stays below -90 dBFS.
void expectTheSumOfTheParts(const Played& played)
{
    const std::size_t frames = played.kel[0].size();
    for (std::size_t i = 0; i < played.alone.size(); ++i)
        EXPECT_GT(peak(played.alone[i][0]), 0.01f) << "part " << i << " plays a note";
    for (int channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE("output " + std::to_string(channel));
        std::vector<float> heard(frames), all(frames);
        for (std::size_t i = 0; i < played.alone.size(); ++i) {
            const std::vector<float>& part = played.alone[i][channel];
            const long retiredAt = played.retiredAt[i];
            for (std::size_t f = 0; f < frames; ++f) {
                all[f] += part[f];
                if (retiredAt < 0 || static_cast<long>(f) < retiredAt)
                    heard[f] += part[f];
            }
        }
        float worst = 0;
        std::size_t worstAt = 0;
        for (std::size_t f = 0; f < frames; ++f) {
            const float deviation = std::fabs(played.kel[channel][f] - heard[f]);
            if (deviation > worst) {
                worst = deviation;
                worstAt = f;
            }
        }
        EXPECT_LE(worst, modelTolerance) << "at frame " << worstAt << ": Kel " << played.kel[channel][worstAt]
                                         << ", the parts alone " << heard[worstAt];

        for (std::size_t i = 0; i < played.alone.size(); ++i) {
            const long r = played.retiredAt[i];
            if (r <= 0 || r >= static_cast<long>(frames))
                continue;
            const auto missing = [&](long f) { return played.kel[channel][f] - all[f]; };
            EXPECT_LT(std::fabs(missing(r) - missing(r - 1)), PluginLoader::silenceThreshold)
                << "part " << i << " retired at frame " << r;
            float after = 0;
            for (long f = r; f < static_cast<long>(frames); ++f)
                after = std::max(after, std::fabs(missing(f)));
            EXPECT_LT(after, PluginLoader::silenceThreshold) << "part " << i << " retired at frame " << r;
        }
    }
}

// The hosted instrument's parameter values.
std::vector<float> parametersOf(AEffect* effect)
{
    std::vector<float> values;
    for (VstInt32 i = 0; i < effect->numParams; ++i)
        values.push_back(effect->getParameter(effect, i));
    return values;
}

} // namespace

// Nekobi holds a note across a program change to amsynth, which holds one
// across a change to another Nekobi; each note is released after its
// instrument was replaced, and amsynth rings on for a second. Nekobi has no
// release control: its note ends within a few milliseconds.
TEST(RealInstruments, KelPlaysTheSumOfItsInstrumentsUntilEachIsRetired)
{
    for (const int blockSize : {64, 256}) {
        SCOPED_TRACE("block size " + std::to_string(blockSize));
        SwitchKel k;
        k.addRealInstrumentPresets();
        const std::vector<Part> parts = {
            {nekobiPath, SwitchKel::nekobiPreset, 0, {{1000, 0x90, 57, 100}, {30011, 0x80, 57, 0}}},
            {amsynthPath, SwitchKel::amsynthPreset, 20037, {{20100, 0x90, 64, 100}, {50003, 0x80, 64, 0}}},
            {nekobiPath, SwitchKel::nekobiSaw, 40013, {{40050, 0x90, 69, 100}, {60000, 0x80, 69, 0}}},
        };
        const long frames = 110080;   // a second and a half after amsynth's note ends
        const Played played = perform(k, parts, blockSize, frames);
        expectTheSumOfTheParts(played);
        EXPECT_GT(played.retiredAt[0], 30011) << "Nekobi rang out until its note ended";
        EXPECT_GT(played.retiredAt[1], 50003 + 40000) << "amsynth's release lasts a second";
        EXPECT_LT(played.retiredAt[1], frames) << "amsynth was retired";
        EXPECT_EQ(played.retiredAt[2], -1) << "the last one still plays";
    }
}

// A mono instrument keeps one note: the old instrument's note-off must not
// reach the new one, whose held note would otherwise drop.
TEST(RealInstruments, ReleasingTheOldNoteLeavesTheNewNekobisNoteAlone)
{
    SwitchKel k;
    k.addRealInstrumentPresets();
    const long release = 30011;
    const std::vector<Part> parts = {
        {nekobiPath, SwitchKel::nekobiPreset, 0, {{1000, 0x90, 57, 100}, {release, 0x80, 57, 0}}},
        {nekobiPath, SwitchKel::nekobiSaw, 20037, {{20100, 0x90, 60, 100}}},
    };
    const long frames = 40192;
    const Played played = perform(k, parts, 256, frames);
    expectTheSumOfTheParts(played);
    EXPECT_GT(played.retiredAt[0], release);

    // The new note as Kel plays it (without the old instrument) against the
    // same note alone, over the 8192 frames after the release.
    double kelEnergy = 0, aloneEnergy = 0;
    for (long f = release; f < release + 8192; ++f) {
        const double newNote = played.kel[0][f] - (f < played.retiredAt[0] ? played.alone[0][0][f] : 0.0f);
        kelEnergy += newNote * newNote;
        aloneEnergy += static_cast<double>(played.alone[1][0][f]) * played.alone[1][0][f];
    }
    ASSERT_GT(aloneEnergy, 0);
    EXPECT_NEAR(10 * std::log10(kelEnergy / aloneEnergy), 0.0, 0.1) << "dB against the new note alone";
}

// A program change selects Kel's bank slot; amsynth, which would follow it
// to a program of its own bank, must keep the preset Kel restored (master
// volume 0.2 and release 0.4, where its own programs have 0.67 and 0).
TEST(RealInstruments, ProgramChangeLeavesAmsynthWithTheRestoredPreset)
{
    struct Case {
        const char* what;
        std::vector<std::string> settings;
        Poco::UInt32 before;   // the preset chosen in the editor
        int program;
        bool prepared;
    };
    const Case cases[] = {
        {"a switch to a prepared slot", {}, SwitchKel::nekobiPreset, 1, true},
        // A cache of one leaves no room for prepared instruments.
        {"a switch that loads amsynth on the audio thread", {"kel.pluginCacheSize: 1"}, SwitchKel::nekobiPreset, 1,
         false},
        {"a change to an empty slot while amsynth plays", {}, SwitchKel::amsynthPreset, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SwitchKel k(c.settings);
        k.addRealInstrumentPresets();
        const PresetBrowserEvents::SlotAssignment slot{1u, SwitchKel::amsynthPreset};
        k.kel->events.bankSlotAssignRequested.notify(&k, slot);
        k.select(c.before);
        k.kel->deliverAudioRequests();
        ASSERT_EQ(k.kel->slotPrepared(static_cast<unsigned>(c.program)), c.prepared);

        k.midiAt({{0, 0xC0, c.program, 0}, {10, 0x90, 60, 100}});
        k.render(512);
        k.kel->deliverAudioRequests();
        AEffect* hosted = k.playing();
        ASSERT_NE(hosted, nullptr);
        ASSERT_EQ(Kel::fxIdText(hosted->uniqueID), "amsy");

        PluginLoader reference;
        ASSERT_TRUE(hostAlone(reference, amsynthPath, k.presetImage(SwitchKel::amsynthPreset), 512));
        EXPECT_FLOAT_EQ(hosted->getParameter(hosted, 14), 0.2f) << "master volume";
        EXPECT_FLOAT_EQ(hosted->getParameter(hosted, 3), 0.4f) << "amp release";
        EXPECT_EQ(parametersOf(hosted), parametersOf(reference.effect));
    }
}

// Kars has one output; Kel plays it on both, as its current instrument and
// while it rings out beside a stereo one.
TEST(RealInstruments, KarsIsHeardOnBothOutputs)
{
    for (const bool ringingOut : {false, true}) {
        SCOPED_TRACE(ringingOut ? "ringing out" : "playing");
        SwitchKel k;
        k.addRealInstrumentPresets();
        k.select(SwitchKel::karsPreset);
        k.midi({{0x90, 57, 110}});
        k.render(512);
        if (ringingOut) {
            k.select(SwitchKel::amsynthPreset);
            ASSERT_EQ(k.kel->transitions.size(), 1) << "Kars rings out with its held note";
        }
        const Stereo out = k.renderStereo(2048);
        EXPECT_GT(peak(out[0]), 0.01f);
        EXPECT_EQ(out[0], out[1]);
    }
}

namespace {

// The X server of every test here that opens amsynth's editor. GTK opens its
// display once, as it starts, and keeps it for the process's life: a server
// of a test's own would be gone under it when a later test in the same
// process opens the editor, and GDK ends the process on the lost
// connection. This one stops as the process ends.
const char* gtkDisplay()
{
    static XvfbServer server(800, 600);
    return server.display().c_str();
}

} // namespace

// amsynth's editor (GTK 2) opens and closes on the window thread while LSP's
// sampler and trigger are loaded and closed on another thread, as Kel's
// request thread prepares bank slots: GTK reads the process's locale name
// as it starts, and LSP's load calls setlocale, which frees that name. The
// calls take turns, so AddressSanitizer sees no read of freed memory. Not
// run under ThreadSanitizer: LSP's uninstrumented library takes minutes to
// load there, one load after another.
TEST(RealInstruments, AmsynthsEditorOpensAndClosesWhileLspLoads)
{
    DisplayScope display(gtkDisplay());
    // GTK, amsynth and LSP keep what they allocate for the process's life.
    [[maybe_unused]] LeakCheckOff leaksOfTheEditor;
    PluginLoader amsynth;
    ASSERT_EQ(amsynth.load(nullptr, amsynthPath.c_str(), nullptr, true), PluginLoader::loaded);
    amsynth.openAndProbe();
    ASSERT_TRUE(amsynth.hasEditor());

    std::atomic<bool> opening{true};
    std::atomic<int> lspLoads{0};
    std::thread preparing([&] {
        [[maybe_unused]] LeakCheckOff leaksOfLsp;
        const char* lsp[] = {"/usr/lib/vst/lsp-plugins/sampler-stereo.so",
                             "/usr/lib/vst/lsp-plugins/trigger-midi-stereo.so"};
        for (int round = 0; opening.load() || round < 2; ++round) {
            PluginLoader loader;
            if (loader.load(nullptr, lsp[round % 2], nullptr, true) != PluginLoader::loaded)
                continue;
            loader.openAndProbe();
            ++lspLoads;
        }
    });
    // GTK starts with the first editor: that one opens while LSP loads.
    while (lspLoads.load() == 0)
        std::this_thread::yield();
    for (int round = 0; round < 6; ++round) {
        HostedInstrument::openEditor(amsynth);
        EXPECT_TRUE(amsynth.hasEditorWindow());
        HostedInstrument::closeEditor(amsynth);
    }
    opening = false;
    preparing.join();
    EXPECT_GE(lspLoads.load(), 2);
}

// amsynth's last instance closes with its editor opened once, then amsynth is
// loaded again and opens its editor: its library, and the GTK it brought in,
// stayed loaded, so GTK neither registers its GLib types a second time nor
// starts again over the types its first load left behind (a crash in
// gtk_init when the library had been unloaded in between).
TEST(RealInstruments, AmsynthsEditorOpensAgainAfterItsLastInstanceClosed)
{
    DisplayScope display(gtkDisplay());
    // GTK and amsynth keep what they allocate for the process's life.
    [[maybe_unused]] LeakCheckOff leaksOfTheEditor;
    testing::internal::CaptureStderr();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first load" : "loaded again");
        auto amsynth = std::make_unique<PluginLoader>();
        ASSERT_EQ(amsynth->load(nullptr, amsynthPath.c_str(), nullptr, true), PluginLoader::loaded);
        amsynth->openAndProbe();
        ASSERT_TRUE(amsynth->hasEditor());
        HostedInstrument::openEditor(*amsynth);
        EXPECT_TRUE(amsynth->hasEditorWindow());
        HostedInstrument::closeEditor(*amsynth);
        amsynth.reset();
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("cannot register existing type"), std::string::npos) << said;
}
