// Times Kel's processReplacing against calling the same instrument directly,
// block by block in one run, and what a program change costs the audio
// thread. Prints one line per case, then the ratios as tables.
//
//   kel_audio_bench [--blocks N] [--switches N] [--quick] [--changes-only] [--turn-wait] [--live-changes]
//                   [--later-choice]
//
// Audio: for each instrument (the test instrument, Kars, amsynth,
// ZynAddSubFX), block size (32, 64, 256, 1024, 600 frames, 2 channels) and
// gain (1 and 4), Kel renders a held note through its current instrument
// while a second instance of the same instrument renders the same note
// directly; with 1 to 4 ring-out instruments (each holding a note) Kel's
// block is compared with as many more direct renders, summed into one bus
// as a host mixes its tracks. Kel's and the direct blocks alternate, so both
// see the same instrument state, and each goes first every other block, so
// that neither pays alone for the caches the other left cold; the ratio is
// Kel's median block time over the direct median, after 50 blocks of
// warming up.
//
// Allocations: a counting operator new counts every allocation made on the
// audio path while Kel's processReplacing runs (instruments included) and
// while the direct renders run; Kel's own share is the difference.
//
// Loader and cache: put into the cache and taken back, sample rate, block
// size and the state image restored, against a fresh load (the library not
// loaded in the process), open and probe with the same restore; median and
// worst of N each.
//
// Program changes (Kars, Nekobi, amsynth, ZynAddSubFX; needs the test
// fixtures): an instance with a database whose bank slots 0 and 1 hold a
// preset of the instrument switches between them by MIDI while a note plays,
// 256 frames a block. Timed on the audio thread: the effProcessEvents call
// carrying the change (and the next note) and the block after it. The
// target slot is prepared (its instrument ready), or not prepared with an
// instrument of its kind in the cache, or not prepared with an empty cache;
// the same events without the change show what the block costs anyway.
// The timed calls run real-time (SCHED_FIFO) where the bench may, as a
// host's audio thread does; the thread's CPU time is printed beside.
//
// Turn wait (--turn-wait alone; needs the test fixtures): what a program
// change to a slot not prepared waits for while the request thread prepares
// another: slot 0 holds a preset of the test instrument whose set-up takes
// 0.3 s (keltestsynth-slow), kept prepared, slot 1 one of the chunk
// variant, never prepared (the cache keeps one instrument). A change to
// slot 0 has the request thread set up another slow one; 30 ms later a
// change to slot 1 loads its instrument on the audio thread: the block
// carrying it is timed, median and worst of N.
//
// Live changes (--live-changes alone; needs the test fixtures and, for the
// hosted editors, an X display): a live host's audio thread, 256-frame
// blocks paced to the clock (a late block starts the pace anew, as after
// an xrun), the host answering 0 to audioMasterGetCurrentProcessLevel and
// idling the plug-in from its GUI thread every 30 ms. A two-slot bank with
// the cache keeping one instrument: slot 0 is kept prepared, slot 1 never
// is. Each round, 1.5 s apart, changes to slot 0, then 30 ms later to slot
// 1. Banks: LSP Trigger / amsynth with every hosted editor opened
// automatically, and ZynAddSubFX / amsynth without editors; three runs of
// ten rounds each. Printed per run: the block carrying the change to slot 1
// (median and worst), the slowest block of the run, and the rounds whose
// change to slot 1 was still not playing when the next round started.
//
// Later choice (--later-choice alone; needs the test fixtures and an X
// display): a live host (it says it plays in real time) hands blocks of
// 4096 frames, paced to the clock, and idles the plug-in from its GUI
// thread every 30 ms. A bank of LSP Trigger, amsynth and Nekobi with every
// hosted editor opened automatically, the cache keeping one instrument:
// slot 0 kept prepared, slots 1 and 2 not. A change to slot 0 (LSP's editor
// then opens on Kel's window thread, holding the turn of life calls), 30 ms
// later one to slot 1, which waits for its instrument, and 320 ms later the
// host's GUI thread chooses program 2: effSetProgram, or effSetChunk of a
// state saved with program 2 playing; ten runs of each. Printed per run:
// the program and the program name 3 s later.
#include "core/KelConfiguration.h"
#include "core/KelPropertiesPathGetter.h"
#include "plugin/FxpInterface.h"
#include "plugin/PluginCache.h"
#include "plugin/PluginLoader.h"
#include "plugin/PresetBrowserVsti.h"
#include "platform/vst/VstPluginEntry.h"
#include "support/CountingNew.h"
#ifdef KEL_BENCH_PROGRAM_CHANGES
#include "core/Synth.h"
#include "support/SwitchKel.h"
#include "support/TempHome.h"
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <time.h>
#include <unistd.h>

// ---- Counting allocator -------------------------------------------------------------

namespace {
thread_local bool counting = false;
std::atomic<long> allocations{0};
} // namespace

void countAllocation()
{
    if (counting)
        allocations.fetch_add(1, std::memory_order_relaxed);
}

namespace {

using Clock = std::chrono::steady_clock;

VstIntPtr benchHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

struct Instrument {
    const char* name;
    std::string path;
};

std::string testSynthPath()
{
    return std::string(KEL_BENCH_BINARY_DIR) + "/keltestsynth/keltestsynth.so";
}

std::unique_ptr<PluginLoader> open(const std::string& path, VstInt32 blockSize)
{
    auto loader = std::make_unique<PluginLoader>();
    if (loader->load(nullptr, path.c_str(), nullptr, true) != PluginLoader::loaded)
        return nullptr;
    loader->openAndProbe();
    loader->dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    loader->dispatch(effSetBlockSize, 0, blockSize);
    loader->resume();
    return loader;
}

void noteOn(PluginLoader& loader, int note)
{
    VstMidiEvent event{};
    event.type = kVstMidiType;
    event.byteSize = sizeof event;
    event.midiData[0] = static_cast<char>(0x90);
    event.midiData[1] = static_cast<char>(note);
    event.midiData[2] = 100;
    VstEvents list{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<VstEvent*>(&event);
    loader.dispatch(effProcessEvents, 0, 0, &list);
}

struct Buffers {
    Buffers(int channels, VstInt32 frames)
        : data(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames)))
    {
        for (auto& channel : data)
            pointers.push_back(channel.data());
    }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct AudioResult {
    double ratio;
    double kelMicros;      // per block
    double directMicros;
    long kelAllocations;
    long directAllocations;
};

AudioResult measureAudio(PresetBrowserVsti& kel, const Instrument& instrument, VstInt32 frames, float gain,
                         int ringOuts, int blocks)
{
    AEffect* effect = kel.getAeffect();
    // Kel as the host sets it up.
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    effect->dispatcher(effect, effSetBlockSize, 0, frames, nullptr, 0);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0);
    kel.gain = gain;

    std::vector<std::unique_ptr<PluginLoader>> direct;
    for (int i = 0; i <= ringOuts; ++i) {
        auto played = open(instrument.path, frames);
        auto reference = open(instrument.path, frames);
        noteOn(*played, 60 + 4 * i);
        noteOn(*reference, 60 + 4 * i);
        played->watchSilence = false;   // a note is held
        played->silent = false;
        if (i == 0) {
            kel.replaceCurrent(played.release());
        } else {
            std::lock_guard<std::recursive_mutex> guard(kel.transitionLock);
            kel.transitions.append(played.release());
        }
        direct.push_back(std::move(reference));
    }

    Buffers in(2, frames), out(2, frames), directOut(8, frames);
    std::vector<double> kelTimes, directTimes;
    long kelAllocations = 0, directAllocations = 0;
    const int warmUp = 50;
    for (int block = -warmUp; block < blocks; ++block) {
        Clock::duration kelTime{}, directTime{};
        const auto renderKel = [&] {
            allocations = 0;
            counting = true;
            const Clock::time_point kelStart = Clock::now();
            effect->processReplacing(effect, in.pointers.data(), out.pointers.data(), frames);
            kelTime = Clock::now() - kelStart;
            counting = false;
            kelAllocations += allocations.exchange(0);
        };
        const auto renderDirect = [&] {
            allocations = 0;
            counting = true;
            const Clock::time_point directStart = Clock::now();
            // A host playing them sums them into one bus, each at the gain.
            for (std::size_t index = 0; index < direct.size(); ++index) {
                AEffect* played = direct[index]->effect;
                float** rendered = directOut.pointers.data() + (index == 0 ? 0 : 2);
                played->processReplacing(played, in.pointers.data(), rendered, frames);
                for (int channel = 0; channel < 2; ++channel) {
                    float* bus = directOut.pointers[static_cast<std::size_t>(channel)];
                    const float* samples = rendered[channel];
                    if (index > 0)
                        for (VstInt32 i = 0; i < frames; ++i)
                            bus[i] += samples[i] * gain;
                    else if (gain != 1.0f)
                        for (VstInt32 i = 0; i < frames; ++i)
                            bus[i] *= gain;
                }
            }
            directTime = Clock::now() - directStart;
            counting = false;
            directAllocations += allocations.exchange(0);
        };
        // The first of a pair runs with colder caches: each goes first
        // every other block.
        if (block % 2 == 0) {
            renderKel();
            renderDirect();
        } else {
            renderDirect();
            renderKel();
        }
        if (block >= 0) {
            kelTimes.push_back(seconds(kelTime));
            directTimes.push_back(seconds(directTime));
        }
    }
    kel.replaceCurrent(nullptr);
    kel.clearTransitions();
    // Medians: a block that the scheduler interrupts says nothing about Kel.
    const double kelMedian = median(kelTimes), directMedian = median(directTimes);
    return {kelMedian / directMedian, kelMedian * 1e6, directMedian * 1e6, kelAllocations, directAllocations};
}

struct RatioRow {
    const char* instrument;
    VstInt32 frames;
    double ratios[5];   // by the number of ring-out instruments
};

const std::string karsPath = "/usr/lib/vst/Kars-vst.so";
const std::string nekobiPath = "/usr/lib/vst/Nekobi-vst.so";
const std::string amsynthPath = "/usr/lib/vst/amsynth_vst.so";
const std::string zynPath = "/usr/lib/vst/ZynAddSubFX.so";

struct SwitchResult {
    double medianMs;
    double worstMs;
};

SwitchResult summarise(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2] * 1e3, times.back() * 1e3};
}

// The state image of a freshly opened instrument, as a preset file holds it.
std::vector<unsigned char> presetImage(const std::string& path)
{
    auto loader = open(path, 256);
    FxpInterface image;
    loader->saveState(image);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(image.serializedSize()));
    image.serialize(bytes.data());
    return bytes;
}

void restore(PluginLoader& loader, const FxpInterface& image)
{
    loader.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    loader.dispatch(effSetBlockSize, 0, 256);
    loader.loadState(image, true);
}

void measureSwitches(const Instrument& instrument, int count)
{
    const std::vector<unsigned char> bytes = presetImage(instrument.path);
    FxpInterface image;
    if (!image.loadFromMemory(bytes.data(), static_cast<Poco::Int32>(bytes.size()))) {
        std::printf("%-12s switch: no image\n", instrument.name);
        return;
    }
    PluginCache cache(16);
    auto first = open(instrument.path, 256);
    const VstInt32 id = first->effect->uniqueID;
    PluginLoader* playing = first.release();
    std::vector<double> cached, fresh;
    for (int i = 0; i < count; ++i) {
        const Clock::time_point start = Clock::now();
        cache.put(playing);
        playing = cache.take(id);
        restore(*playing, image);
        cached.push_back(seconds(Clock::now() - start));
    }
    // A fresh load: the library is not loaded in the process any more.
    delete playing;
    playing = nullptr;
    cache.clear();
    for (int i = 0; i < count; ++i) {
        const Clock::time_point start = Clock::now();
        auto loader = std::make_unique<PluginLoader>();
        loader->load(nullptr, instrument.path.c_str(), nullptr, true);
        loader->openAndProbe();
        restore(*loader, image);
        fresh.push_back(seconds(Clock::now() - start));
    }
    const SwitchResult fromCache = summarise(cached), loaded = summarise(fresh);
    std::printf("%-12s switch  cached: median %8.3f ms worst %8.3f ms | fresh: median %8.3f ms worst %8.3f ms\n",
                instrument.name, fromCache.medianMs, fromCache.worstMs, loaded.medianMs, loaded.worstMs);
}

#ifdef KEL_BENCH_PROGRAM_CHANGES
// Up to two MIDI messages at frame 0 in one event list, as a host hands them.
struct MidiList {
    MidiList(std::initializer_list<std::array<int, 3>> messages)
    {
        for (const auto& message : messages) {
            VstMidiEvent& event = events[list.numEvents];
            event.type = kVstMidiType;
            event.byteSize = sizeof event;
            for (int i = 0; i < 3; ++i)
                event.midiData[i] = static_cast<char>(message[static_cast<std::size_t>(i)]);
            list.events[list.numEvents++] = reinterpret_cast<VstEvent*>(&event);
        }
    }
    MidiList(const MidiList&) = delete;
    MidiList& operator=(const MidiList&) = delete;
    VstMidiEvent events[2] = {};
    VstEvents list{};
};

struct ChangeCase {
    const char* name;
    Poco::UInt32 synth;
    Poco::UInt32 preset;   // its CRC is the same number
    std::string path;
};

// A synth and one preset of the instrument's own first program in the
// home's database, beside the ones the fixture knows.
void addSynth(SwitchHome& home, const ChangeCase& added, VstInt32 uniqueId)
{
    DbHome& db = home.home.db();
    const std::string id = std::to_string(added.synth), preset = std::to_string(added.preset);
    db.exec("insert into ATTRIBUTES (ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME, ATTRIBUTE_LEVEL, SYSTEM, ENABLED) "
            "values (" + id + ", 2, '" + added.name + "', 0, 0, 4294967295)");
    db.exec("insert into SYNTHS (ATTRIBUTE_ID, FXID, ENABLED, MIN_VERSION, SUPPORTED_OS) values (" + id + ", '" +
            Kel::fxIdText(uniqueId) + "', 1, 0, 2)");
    db.exec("insert into SYNTHS_PLUGIN_PATH (ATTRIBUTE_ID, OS, PLUGIN_PATH) values (" + id + ", 2, '" + added.path +
            "')");
    db.exec("insert into ITEMS (ITEM_ID, ITEM_NAME, STATUS, ENABLED, SYNTH_ID, CRC, ITEM_PRICE, PRICING_POLICY, "
            "ITEM_PAYMENT_KEY, MINE) values (" + preset + ", '" + added.name + " Preset', 1, 1, " + id + ", " + preset +
            ", 0, 0, '', 0)");
    db.exec("insert into ITEMS_FTS (docid, item_name, comments) values (" + preset + ", '" + added.name +
            " Preset', NULL)");
    db.exec("insert into ATTRIBUTES_MAP (ITEM_ID, ATTRIBUTE_ID) values (" + preset + ", " + id + ")");
    TempHome::writeFile(db.folder() + "presets/" + preset + ".fxp", SwitchHome::imageOf(added.path));
}

// A new instance in k's home, which reads the synths and presets as it
// starts, at 44.1 kHz with blocks of frames, resumed.
AEffect* restart(SwitchKel& k, VstInt32 frames)
{
    PluginHome::close(k.effect);
    k.effect = k.home.createInstance(k.host);
    k.kel = PluginHome::instance(k.effect);
    AEffect* effect = k.effect;
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    effect->dispatcher(effect, effSetBlockSize, 0, frames, nullptr, 0);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0);
    return effect;
}

// What the request thread owes is done, and the slot is ready when asked.
void settle(SwitchKel& k, unsigned slot, bool prepared)
{
    for (int round = 0; round < 3; ++round)
        k.kel->deliverAudioRequests();
    if (prepared && !k.kel->slotPrepared(slot))
        k.kel->prepareBankSlots();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// none: the same events without the program change, for comparison.
enum class Target { none, prepared, cached, fresh };

// The calling thread as a real-time host's audio thread (SCHED_FIFO), or
// back to the normal policy; whether it was allowed.
bool realTime(bool on)
{
    sched_param priority{};
    priority.sched_priority = on ? 10 : 0;
    return sched_setscheduler(0, on ? SCHED_FIFO : SCHED_OTHER, &priority) == 0;
}

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void measureProgramChanges(int count)
{
    SwitchKel k;
    std::vector<ChangeCase> cases = {{"Kars", SwitchHome::kars, SwitchHome::karsPreset, karsPath},
                                      {"Nekobi", SwitchHome::nekobi, SwitchHome::nekobiPreset, nekobiPath}};
    const ChangeCase extra[] = {{"amsynth", 620, 40, amsynthPath}, {"ZynAddSubFX", 621, 41, zynPath}};
    for (const ChangeCase& added : extra) {
        auto loader = open(added.path, 256);
        if (!loader)
            continue;
        addSynth(k, added, loader->effect->uniqueID);
        cases.push_back(added);
    }
    const VstInt32 frames = 256;
    AEffect* effect = restart(k, frames);
    Buffers out(2, frames);
    const auto render = [&] { effect->processReplacing(effect, nullptr, out.pointers.data(), frames); };

    // A host's audio thread runs real-time: a thread Kel wakes does not take
    // its CPU. Without the permission the times include such waits; the
    // thread's CPU time is Kel's own work (and the instruments') either way.
    const bool fifo = realTime(true) && realTime(false);
    std::printf("\nprogram change on the audio thread (%s), %d frames a block (ms: median / worst)\n",
                fifo ? "SCHED_FIFO" : "normal priority", frames);
    std::printf("%-12s %-9s %19s %19s %19s %19s %s\n", "instrument", "slot", "effProcessEvents", "next block", "both",
                "both, thread CPU", "");
    for (const ChangeCase& change : cases) {
        if (!open(change.path, frames))
            continue;
        for (unsigned slot : {0u, 1u})
            k.setSlot(slot, change.preset, change.synth, change.preset);
        k.select(change.preset);
        for (Target target : {Target::none, Target::prepared, Target::cached, Target::fresh}) {
            const bool prepared = target == Target::prepared;
            const int changes = prepared || target == Target::none ? count : std::max(4, count / 5);
            std::vector<double> events, blocks, both, cpu;
            k.kel->takeUnpreparedChanges();
            bool ready = true;
            int note = 60;
            for (int i = -2; i < changes && ready; ++i) {
                const unsigned slot = static_cast<unsigned>(i + 2) % 2;
                {
                    const MidiList start{{0x90, note, 100}};
                    effect->dispatcher(effect, effProcessEvents, 0, 0, const_cast<VstEvents*>(&start.list), 0);
                }
                for (int block = 0; block < 4; ++block)
                    render();
                const MidiList end{{0x80, note, 0}};
                effect->dispatcher(effect, effProcessEvents, 0, 0, const_cast<VstEvents*>(&end.list), 0);
                render();
                settle(k, slot, prepared);
                if (prepared) {
                    ready = k.kel->slotPrepared(slot);
                } else if (target != Target::none) {
                    k.kel->unprepareSlot(static_cast<int>(slot));
                    if (target == Target::fresh)
                        k.kel->cache->clear();
                }
                note = note == 60 ? 64 : 60;
                const MidiList programChange{{0xC0, static_cast<int>(slot), 0}, {0x90, note, 100}};
                const MidiList noteOnly{{0x90, note, 100}};
                const VstEvents* list = target == Target::none ? &noteOnly.list : &programChange.list;
                if (fifo)
                    realTime(true);
                const double cpuStart = threadSeconds();
                const Clock::time_point start = Clock::now();
                effect->dispatcher(effect, effProcessEvents, 0, 0, const_cast<VstEvents*>(list), 0);
                const Clock::time_point switched = Clock::now();
                render();
                const Clock::time_point rendered = Clock::now();
                const double cpuEnd = threadSeconds();
                if (fifo)
                    realTime(false);
                if (i >= 0) {
                    events.push_back(seconds(switched - start));
                    blocks.push_back(seconds(rendered - switched));
                    both.push_back(seconds(rendered - start));
                    cpu.push_back(cpuEnd - cpuStart);
                }
                const MidiList release{{0x80, note, 0}};
                effect->dispatcher(effect, effProcessEvents, 0, 0, const_cast<VstEvents*>(&release.list), 0);
            }
            const char* const kinds[] = {"no change", "prepared", "cached", "fresh"};
            const char* kind = kinds[static_cast<int>(target)];
            if (!ready || events.empty()) {
                std::printf("%-12s %-9s not prepared, skipped\n", change.name, kind);
                continue;
            }
            const int longWay = k.kel->takeUnpreparedChanges();
            const SwitchResult call = summarise(events), block = summarise(blocks), total = summarise(both),
                               own = summarise(cpu);
            std::printf("%-12s %-9s %8.3f / %8.3f %8.3f / %8.3f %8.3f / %8.3f %8.3f / %8.3f %s\n", change.name, kind,
                        call.medianMs, call.worstMs, block.medianMs, block.worstMs, total.medianMs, total.worstMs,
                        own.medianMs, own.worstMs,
                        target == Target::none ? ""
                        : prepared             ? (longWay ? "SOME NOT SWAPPED" : (total.worstMs <= 1.0 ? "<= 1 ms" : "> 1 ms"))
                                               : (longWay == static_cast<int>(events.size()) + 2 ? "" : "SOME SWAPPED"));
            std::fflush(stdout);
        }
        settle(k, 0, false);
    }
    settle(k, 0, false);
}

// The block carrying a program change (effProcessEvents and the render).
double timedChange(AEffect* effect, unsigned slot, Buffers& out, VstInt32 frames)
{
    const MidiList change{{0xC0, static_cast<int>(slot), 0}};
    const Clock::time_point start = Clock::now();
    effect->dispatcher(effect, effProcessEvents, 0, 0, const_cast<VstEvents*>(&change.list), 0);
    effect->processReplacing(effect, nullptr, out.pointers.data(), frames);
    return seconds(Clock::now() - start);
}

void measureTurnWait(int count)
{
    SwitchKel k({"kel.pluginCacheSize: 2"});
    const std::string slowPath = std::string(KEL_BENCH_BINARY_DIR) + "/keltestsynth/keltestsynth-slow.so";
    constexpr Poco::UInt32 slowSynth = 630, slowPreset = 60;
    SwitchHome::insertSynth(k.home.db(), {slowSynth, "Slow", "KTsL", slowPath, 0});
    SwitchHome::insertPreset(k.home.db(), {slowPreset, "Slow One", slowSynth, SwitchHome::imageOf(slowPath), 60, 0, ""});
    const VstInt32 frames = 256;
    AEffect* effect = restart(k, frames);
    k.setSlot(0, slowPreset, slowSynth, 60);
    k.setSlot(1, SwitchHome::chunky, SwitchHome::chunkSynth, 3);
    k.kel->lastStateChange -= 60'000'000;
    Buffers out(2, frames);
    const auto render = [&] { effect->processReplacing(effect, nullptr, out.pointers.data(), frames); };
    const auto waitPrepared = [&] {
        for (int tries = 0; tries < 1000 && !k.kel->slotPrepared(0); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return k.kel->slotPrepared(0);
    };
    k.kel->requests.post(AudioRequests::Kind::prepareBank);
    std::vector<double> waits;
    for (int i = -2; i < count; ++i) {
        if (!waitPrepared()) {
            std::printf("slot 0 never prepared\n");
            return;
        }
        render();
        timedChange(effect, 0, out, frames);
        // The request thread sets up another slow instrument for slot 0 now.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const double wait = timedChange(effect, 1, out, frames);
        if (i >= 0)
            waits.push_back(wait);
        for (int block = 0; block < 4; ++block)
            render();
    }
    const SwitchResult result = summarise(waits);
    std::printf("\nprogram change to a slot not prepared while another is set up (%d changes, ms): median %.3f, "
                "worst %.3f\n",
                count, result.medianMs, result.worstMs);
}

// A live host's two threads over an effect. The audio thread hands blocks
// of frames paced to the clock (a late block starts the pace anew, as after
// an xrun), real-time where the bench may, each block with the program
// change asked for since, and tells afterBlock of each: the slot changed to
// (-1 for none) and how long the block took. The GUI thread idles the
// plug-in every 30 ms, first running what it was handed.
class LiveHost {
public:
    using AfterBlock = std::function<void(int slot, double seconds)>;
    LiveHost(AEffect* effect, VstInt32 frames, AfterBlock afterBlock)
        : effect(effect), frames(frames), afterBlock(std::move(afterBlock)), out(2, frames),
          audio([this] { playBlocks(); }), gui([this] { idle(); })
    {
    }
    ~LiveHost()
    {
        stop = true;
        audio.join();
        gui.join();
    }
    LiveHost(const LiveHost&) = delete;
    LiveHost& operator=(const LiveHost&) = delete;

    // A program change to slot with the next block; returns once it is sent.
    void change(int slot)
    {
        asked.store(slot);
        while (asked.load() >= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Work for the GUI thread's next turn; returns at once.
    void onGuiThread(std::function<void()> work)
    {
        std::lock_guard<std::mutex> guard(handedLock);
        handed = std::move(work);
    }

private:
    void playBlocks()
    {
        const bool fifo = realTime(true);
        const auto block = std::chrono::microseconds(frames * 1000000LL / 44100);
        Clock::time_point due = Clock::now();
        while (!stop.load()) {
            const int slot = asked.exchange(-1);
            const Clock::time_point start = Clock::now();
            if (slot >= 0) {
                const MidiList change{{0xC0, slot, 0}};
                effect->dispatcher(effect, effProcessEvents, 0, 0, const_cast<VstEvents*>(&change.list), 0);
            }
            effect->processReplacing(effect, nullptr, out.pointers.data(), frames);
            afterBlock(slot, seconds(Clock::now() - start));
            due += block;
            const Clock::time_point now = Clock::now();
            if (now > due)
                due = now;
            else
                std::this_thread::sleep_until(due);
        }
        if (fifo)
            realTime(false);
    }
    void idle()
    {
        while (!stop.load()) {
            std::function<void()> work;
            {
                std::lock_guard<std::mutex> guard(handedLock);
                work.swap(handed);
            }
            if (work)
                work();
            effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }

    AEffect* const effect;
    const VstInt32 frames;
    const AfterBlock afterBlock;
    Buffers out;
    std::atomic<int> asked{-1};
    std::atomic<bool> stop{false};
    std::mutex handedLock;
    std::function<void()> handed;
    std::thread audio;
    std::thread gui;
};

struct LiveBank {
    const char* name;
    ChangeCase first;    // slot 0, kept prepared
    ChangeCase second;   // slot 1, never prepared
    bool editors;
};

void measureLiveChanges(const LiveBank& bank, int runs, int rounds)
{
    std::vector<std::string> settings = {"kel.pluginCacheSize: 2"};
    if (bank.editors)
        settings.push_back("kel.automaticallyOpenPluginsEditor: true");
    SwitchKel k(settings);
    k.addRealInstrumentPresets();
    for (const ChangeCase* added : {&bank.first, &bank.second}) {
        auto loader = open(added->path, 256);
        if (!loader) {
            std::printf("%s: %s not loadable, skipped\n", bank.name, added->name);
            return;
        }
        // amsynth and its preset are the fixture's own.
        if (added->synth != SwitchHome::amsynth)
            addSynth(k, *added, loader->effect->uniqueID);
    }
    const VstInt32 frames = 256;
    for (int run = 0; run < runs; ++run) {
        AEffect* effect = restart(k, frames);
        k.setSlot(0, bank.first.preset, bank.first.synth, bank.first.preset);
        k.setSlot(1, bank.second.preset, bank.second.synth, bank.second.preset);
        k.kel->lastStateChange -= 60'000'000;
        k.kel->requests.post(AudioRequests::Kind::prepareBank);
        std::vector<double> changeBlocks;
        double slowest = 0;
        std::atomic<int> program{-1};
        int stillWaiting = 0;
        {
            LiveHost host(effect, frames, [&](int slot, double took) {
                slowest = std::max(slowest, took);
                if (slot == 1)
                    changeBlocks.push_back(took);
                program.store(static_cast<int>(effect->dispatcher(effect, effGetProgram, 0, 0, nullptr, 0)));
            });
            // Played a while first: slot 0 prepared, the pace judged.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            for (int round = 0; round < rounds; ++round) {
                host.change(0);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                host.change(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1470));
                if (program.load() != 1)
                    ++stillWaiting;
            }
        }
        const SwitchResult result = summarise(changeBlocks);
        std::printf("%-24s run %d: change to slot 1: median %8.3f ms, worst %8.3f ms; slowest block %8.3f ms; "
                    "slot 1 not playing at the next round: %d of %d\n",
                    bank.name, run + 1, result.medianMs, result.worstMs, slowest * 1e3, stillWaiting, rounds);
        std::fflush(stdout);
    }
}

// The user's choice after a change that waits (see the top of the file).
void measureLaterChoice(bool byState, int runs)
{
    SwitchKel k({"kel.pluginCacheSize: 2", "kel.automaticallyOpenPluginsEditor: true"});
    k.addRealInstrumentPresets();
    const ChangeCase lsp{"LSP Trigger", 650, 80, "/usr/lib/vst/lsp-plugins/trigger-midi-stereo.so"};
    for (const std::string& path : {lsp.path, amsynthPath, nekobiPath}) {
        if (!open(path, 256)) {
            std::printf("%s not loadable, skipped\n", path.c_str());
            return;
        }
    }
    addSynth(k, lsp, open(lsp.path, 256)->effect->uniqueID);
    k.host.processLevel = kVstProcessLevelRealtime;
    const VstInt32 frames = 4096;
    const auto bankOf = [&](AEffect* effect) {
        k.setSlot(0, lsp.preset, lsp.synth, lsp.preset);
        k.setSlot(1, SwitchHome::amsynthPreset, SwitchHome::amsynth, 40);
        k.setSlot(2, SwitchHome::nekobiPreset, SwitchHome::nekobi, 5);
        k.kel->lastStateChange -= 60'000'000;
        return effect;
    };
    int onChoice = 0;
    for (int run = 0; run < runs; ++run) {
        std::vector<char> state;
        if (byState) {
            // Saved by an instance of its own with program 2 playing: the
            // instance that plays has no Nekobi in its cache, as with
            // effSetProgram.
            AEffect* saving = bankOf(restart(k, frames));
            saving->dispatcher(saving, effSetProgram, 0, 2, nullptr, 0);
            void* data = nullptr;
            const VstIntPtr size = saving->dispatcher(saving, effGetChunk, 0, 0, &data, 0);
            state.assign(static_cast<const char*>(data), static_cast<const char*>(data) + size);
        }
        AEffect* effect = bankOf(restart(k, frames));
        k.kel->requests.post(AudioRequests::Kind::prepareBank);
        VstIntPtr program = -1;
        std::string name;
        {
            LiveHost host(effect, frames, [](int, double) {});
            // Played a while first: slot 0 prepared.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            host.change(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            host.change(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(320));
            host.onGuiThread([&] {
                if (byState)
                    effect->dispatcher(effect, effSetChunk, 0, static_cast<VstIntPtr>(state.size()), state.data(), 0);
                else
                    effect->dispatcher(effect, effSetProgram, 0, 2, nullptr, 0);
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(3000));
            program = effect->dispatcher(effect, effGetProgram, 0, 0, nullptr, 0);
            name = k.programName();
        }
        if (program == 2)
            ++onChoice;
        std::printf("%s run %2d: ends on program %d \"%s\"\n", byState ? "effSetChunk " : "effSetProgram", run + 1,
                    static_cast<int>(program), name.c_str());
        std::fflush(stdout);
    }
    std::printf("%s: %d of %d runs end on the host's choice, program 2\n", byState ? "effSetChunk" : "effSetProgram",
                onChoice, runs);
}

void measureLiveChanges()
{
    const ChangeCase amsynth{"amsynth", SwitchHome::amsynth, SwitchHome::amsynthPreset, amsynthPath};
    const LiveBank banks[] = {
        {"LSP Trigger / amsynth", {"LSP Trigger", 650, 80, "/usr/lib/vst/lsp-plugins/trigger-midi-stereo.so"},
         amsynth, true},
        {"ZynAddSubFX / amsynth", {"ZynAddSubFX", 651, 81, zynPath}, amsynth, false},
    };
    std::printf("program changes in a live host (256 frames, paced; the host says 0), slot 0 then 30 ms later slot 1 "
                "(not prepared), rounds 1.5 s apart\n");
    for (const LiveBank& bank : banks)
        measureLiveChanges(bank, 3, 10);
}
#endif

} // namespace

int main(int argc, char** argv)
{
    int blocks = 2000;
    int switches = 100;
    bool audio = true;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--blocks") && i + 1 < argc)
            blocks = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--switches") && i + 1 < argc)
            switches = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--quick"))
            blocks = 200, switches = 10;
        else if (!std::strcmp(argv[i], "--changes-only"))
            audio = false;
        else if (!std::strcmp(argv[i], "--live-changes")) {
#ifdef KEL_BENCH_PROGRAM_CHANGES
            measureLiveChanges();
            return 0;
#else
            return 1;
#endif
        } else if (!std::strcmp(argv[i], "--later-choice")) {
#ifdef KEL_BENCH_PROGRAM_CHANGES
            measureLaterChoice(false, 10);
            measureLaterChoice(true, 10);
            return 0;
#else
            return 1;
#endif
        } else if (!std::strcmp(argv[i], "--turn-wait")) {
#ifdef KEL_BENCH_PROGRAM_CHANGES
            measureTurnWait(24);
            return 0;
#else
            return 1;
#endif
        }
    }

    // A database-less instance in a home of its own: it renders like any other.
    char home[] = "/tmp/kel-audio-bench-XXXXXX";
    if (!mkdtemp(home))
        return 1;
    setenv("APPDATA", home, 1);
    const std::string settings = std::string(home) + "/Vantor/kel";
    std::string makeHome = "mkdir -p " + settings;
    if (std::system(makeHome.c_str()) != 0)
        return 1;
    KelPropertiesPathGetter paths;
    if (!KelConfiguration::writeDefaultSettings(paths))
        return 1;
    PresetBrowserVsti* kel = nullptr;
    try {
        kel = new PresetBrowserVsti(&benchHost);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "no instance: %s\n", e.what());
        return 1;
    }

    const Instrument instruments[] = {{"KelTestSynth", testSynthPath()},
                                      {"Kars", karsPath},
                                      {"amsynth", amsynthPath},
                                      {"ZynAddSubFX", zynPath}};
    const VstInt32 tableFrames[] = {32, 64, 256, 1024};
    const int tableRings[] = {0, 1, 2, 4};
    std::vector<RatioRow> table;
    std::printf("%-12s %6s %5s %5s %8s %12s %12s %8s %8s\n", "instrument", "frames", "gain", "rings", "ratio",
                "kel us/blk", "direct us/blk", "kelAlloc", "dirAlloc");
    for (const Instrument& instrument : instruments) {
        if (!audio)
            break;   // the program changes alone
        if (!open(instrument.path, 256)) {
            std::printf("%-12s not loadable, skipped\n", instrument.name);
            continue;
        }
        for (VstInt32 frames : {32, 64, 256, 1024, 600}) {
            RatioRow row{instrument.name, frames, {}};
            for (float gain : {1.0f, 4.0f}) {
                for (int rings = 0; rings <= 4; ++rings) {
                    if (rings > 0 && (gain != 1.0f || frames == 600 || rings == 3))
                        continue;
                    // Zyn renders slowly; fewer blocks keep the run short.
                    const int count = instrument.path.find("Zyn") != std::string::npos ? blocks / 4 : blocks;
                    const AudioResult result = measureAudio(*kel, instrument, frames, gain, rings, count);
                    std::printf("%-12s %6d %5.1f %5d %8.4f %12.2f %12.2f %8ld %8ld\n", instrument.name, frames, gain,
                                rings, result.ratio, result.kelMicros, result.directMicros,
                                result.kelAllocations - result.directAllocations, result.directAllocations);
                    std::fflush(stdout);
                    if (gain == 1.0f)
                        row.ratios[rings] = result.ratio;
                }
            }
            if (std::find(std::begin(tableFrames), std::end(tableFrames), frames) != std::end(tableFrames))
                table.push_back(row);
        }
    }
    // Kel's block over the direct ones, gain 1, a note held on each.
    std::printf("\nratio kel/direct by ring-out instruments\n%-12s %6s", "instrument", "frames");
    for (int rings : tableRings)
        std::printf(" %7d", rings);
    std::printf("\n");
    for (const RatioRow& row : table) {
        std::printf("%-12s %6d", row.instrument, row.frames);
        for (int rings : tableRings)
            std::printf(" %7.4f", row.ratios[rings]);
        std::printf("\n");
    }
    std::fflush(stdout);
    for (const Instrument& instrument : instruments)
        if (audio && open(instrument.path, 256))
            measureSwitches(instrument, instrument.path.find("Zyn") != std::string::npos ? switches / 5 : switches);

    AEffect* effect = kel->getAeffect();
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0);
    std::string remove = std::string("rm -rf ") + home;
    const bool removed = std::system(remove.c_str()) == 0;
#ifdef KEL_BENCH_PROGRAM_CHANGES
    // An instance with a database in a home of its own.
    measureProgramChanges(switches);
#endif
    return removed ? 0 : 1;
}
