// keltestsynth: the project's own test instrument. One sine voice per note
// (frequency from the note number, amplitude from the velocity, phase from 0,
// so that every render is the same), a release fade whose length is
// parameter 0, and a record of every dispatcher call it gets, which tests
// read through kelTestSynthCallLog.
//
// Built in variants by compile definitions:
//   KTS_UNIQUE_ID  four characters, the unique ID ("KTs1")
//   KTS_CHUNKS     1: the state travels as an opaque chunk, else as parameters
//   KTS_ENTRY      the one exported entry name (VSTPluginMain, main or MAIN,
//                  or Paren for "VSTPluginMain()", a name C++ cannot spell)
//   KTS_OUTPUTS    how many outputs, each carrying the same signal (2)
//   KTS_FAULT      0 a working entry, 1 an entry that throws, 2 one that
//                  returns null, 3 one that crashes the process, 4 a working
//                  entry and an editor that crashes the process in its open,
//                  5 an entry that never returns (a probe must be killed),
//                  6 a working entry and an instrument that throws out of
//                  every restore of its state (effSetProgramName ends one)
//   KTS_EDITOR     1: has an editor of 200 x 100 pixels that draws nothing;
//                  2: the same, whose open asks the host for 320 x 240
//                  (audioMasterSizeWindow) while its rectangle still says
//                  200 x 100, as editors that size themselves once open do
//   KTS_EXTENSIONS 1: speaks Kel's 'Kel!' protocol (version 1) and has
//                  assets, as KelTestSynthCommands.h scripts them
//   KTS_SETUP_MS   how long its set-up (effSetSampleRate) takes, as an
//                  instrument that builds its tables for the rate does (0)
//   KTS_GLIB       1: links GLib, as GTK's and Qt's instruments do, and its
//                  editor's open and close iterate GLib's default main
//                  context for about 30 ms each, as a GTK editor's open and
//                  close run the host's loop while they build or tear down
//                  its widgets
//
// Every variant takes the commands of KelTestSynthCommands.h, which make it
// call its host now or from its next audio block, or record what it is given.
#include "KelTestSynthCommands.h"
#include "platform/vst/AudioEffectX.h"
#include "platform/vst/VstPluginEntry.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef KTS_UNIQUE_ID
#define KTS_UNIQUE_ID "KTs1"
#endif
#ifndef KTS_CHUNKS
#define KTS_CHUNKS 0
#endif
#ifndef KTS_ENTRY
#define KTS_ENTRY VSTPluginMain
#endif
#ifndef KTS_FAULT
#define KTS_FAULT 0
#endif
#ifndef KTS_OUTPUTS
#define KTS_OUTPUTS 2
#endif
#ifndef KTS_EXTENSIONS
#define KTS_EXTENSIONS 0
#endif
#ifndef KTS_EDITOR
#define KTS_EDITOR 0
#endif
#ifndef KTS_SETUP_MS
#define KTS_SETUP_MS 0
#endif
#ifndef KTS_GLIB
#define KTS_GLIB 0
#endif

#if KTS_GLIB
#include <glib.h>
#endif

namespace {

constexpr int programCount = 4;
constexpr int parameterCount = 2;   // 0 release (0..1 s), 1 level
constexpr int voiceCount = 16;
constexpr double twoPi = 6.283185307179586;

// Every dispatcher call of every instance, in order.
std::mutex logLock;
std::string callLog;

void recordCall(const void* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, float opt)
{
    char line[128];
    std::snprintf(line, sizeof(line), "%p %d %d %ld %g\n", effect, opcode, index, static_cast<long>(value),
                  static_cast<double>(opt));
    std::lock_guard<std::mutex> guard(logLock);
    callLog += line;
}

// The journal every instance notes its note-ons in, and the serial numbers
// of the instances.
std::atomic<KelTestSynthCommands::NoteJournal*> noteJournal{nullptr};
std::atomic<int> instancesMade{0};

// Hosts make an instrument's life calls one at a time (its entry, effOpen,
// effSetChunk, effEditOpen, effEditClose, effClose), and real instruments
// count on it: they keep globals those calls write unguarded (a bundle path,
// the rate a new instance starts with) and call process-wide functions there
// (setlocale, gtk_init). This one counts every such call that began while
// another was still inside one; a test may make each call linger so that an
// overlap cannot slip past, and may share one record among several
// libraries (the variants), so that the calls of two instruments count too.
// Instruments also call their host from inside those calls (the SDK's
// masterIdle during a long set-up, a display update after a restore): a test
// may name up to two requests each call makes of the host.
struct LifeRecord {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> dwellMicroseconds{0};
    std::atomic<int> hostCalls[2] = {{0}, {0}};   // audioMaster opcodes; 0 none
};
LifeRecord ownLifeRecord;

// While held, every call of a kind made to the library's instances waits
// until a test lets it go, so that a test knows what happens meanwhile: the
// set-ups (effSetSampleRate, which takes no turn of the host's), and the life
// calls (which hosts make one at a time).
struct Hold {
    std::atomic<bool> held{false};
    std::atomic<int> waiting{0};
    void pass()
    {
        if (!held.load())
            return;
        waiting.fetch_add(1);
        while (held.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        waiting.fetch_sub(1);
    }
    int set(int hold)
    {
        if (hold >= 0)
            held.store(hold != 0);
        return waiting.load();
    }
};
Hold setUpHold;
Hold lifeCallHold;
std::atomic<LifeRecord*> lifeRecord{&ownLifeRecord};

class LifeCall {
public:
    LifeCall() : record(*lifeRecord.load())
    {
        if (record.inside.fetch_add(1) > 0)
            record.overlaps.fetch_add(1);
        if (const int dwell = record.dwellMicroseconds.load())
            std::this_thread::sleep_for(std::chrono::microseconds(dwell));
        lifeCallHold.pass();
    }
    ~LifeCall() { record.inside.fetch_sub(1); }
    LifeCall(const LifeCall&) = delete;
    LifeCall& operator=(const LifeCall&) = delete;

private:
    LifeRecord& record;
};

bool isLifeCall(VstInt32 opcode)
{
    return opcode == effOpen || opcode == effClose || opcode == effSetChunk || opcode == effEditOpen ||
           opcode == effEditClose;
}

struct Voice {
    int note = -1;
    double phase = 0;
    double amplitude = 0;
    double releaseLeft = -1;   // frames of fade left; -1 while held
    double releaseFrames = 0;
};

// The editors inside their close now, which a host may ask to learn that
// its loop runs nested inside one.
std::atomic<int> editorsClosing{0};

#if KTS_GLIB
// A GTK editor's open runs the loop of the thread it is called on, which
// dispatches whatever the host has attached there.
void iterateDefaultContext()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    while (std::chrono::steady_clock::now() < end)
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
#endif

#if KTS_EDITOR || KTS_FAULT == 4
// An editor of 200 x 100 pixels that draws nothing (the host's window shows
// through); with fault 4 its open crashes, as a broken editor does when a
// host shows it.
class TestEditor : public AEffEditor {
public:
    using AEffEditor::AEffEditor;
    bool getRect(ERect** rect) override
    {
        size.top = size.left = 0;
        size.bottom = 100;
        size.right = 200;
        *rect = &size;
        return true;
    }
    bool open(void* window) override
    {
        if (KTS_FAULT == 4)
            std::raise(SIGSEGV);
        systemWindow = window;
        if (KTS_EDITOR == 2) {
            AEffect* own = effect->getAeffect();
            effect->getAudioMaster()(own, audioMasterSizeWindow, 320, 240, nullptr, 0);
        }
#if KTS_GLIB
        iterateDefaultContext();
#endif
        return true;
    }
#if KTS_GLIB
    void close() override
    {
        editorsClosing.fetch_add(1);
        iterateDefaultContext();
        editorsClosing.fetch_sub(1);
        AEffEditor::close();
    }
#endif

private:
    ERect size{};
};
#endif

class KelTestSynth : public AudioEffectX {
public:
    explicit KelTestSynth(audioMasterCallback audioMaster) : AudioEffectX(audioMaster, programCount, parameterCount)
    {
        setUniqueID(fourCharCode(KTS_UNIQUE_ID));
        setNumInputs(0);
        setNumOutputs(KTS_OUTPUTS);
        canProcessReplacing();
        isSynth();
        programsAreChunks(KTS_CHUNKS != 0);
#if KTS_EDITOR || KTS_FAULT == 4
        setEditor(new TestEditor(this));
#endif
        for (int i = 0; i < programCount; ++i)
            programNames[i] = "Test Program " + std::to_string(i + 1);
    }

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override
    {
        recordCall(&cEffect, opcode, index, value, opt);
        if (isLifeCall(opcode)) {
            const LifeCall life;
            for (const std::atomic<int>& request : lifeRecord.load()->hostCalls)
                if (const int asked = request.load())
                    callHost(asked, 0, 0, nullptr, 0);
            return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
        }
        return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    }

    void setSampleRate(float rate) override
    {
        AudioEffectX::setSampleRate(rate);
        if (KTS_SETUP_MS > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(KTS_SETUP_MS));
        setUpHold.pass();
    }

    void setProgramName(char* name) override { programNames[curProgram] = name; }
    void getProgramName(char* name) override { copy(name, kVstMaxProgNameLen, programNames[curProgram]); }
    bool getProgramNameIndexed(VstInt32, VstInt32 index, char* text) override
    {
        if (index < 0 || index >= programCount)
            return false;
        copy(text, kVstMaxProgNameLen, programNames[index]);
        return true;
    }
    void setParameter(VstInt32 index, float value) override
    {
        if (index >= 0 && index < parameterCount)
            parameters[index].store(value, std::memory_order_relaxed);
    }
    float getParameter(VstInt32 index) override
    {
        return index >= 0 && index < parameterCount ? parameters[index].load(std::memory_order_relaxed) : 0;
    }
    void getParameterName(VstInt32 index, char* text) override
    {
        copy(text, kVstMaxParamStrLen, index == 0 ? "Release" : index == 1 ? "Level" : "");
    }

    VstInt32 getChunk(void** data, bool isPreset) override
    {
        float values[parameterCount];
        for (int index = 0; index < parameterCount; ++index)
            values[index] = parameters[index].load(std::memory_order_relaxed);
        chunk.assign(reinterpret_cast<const char*>(values), sizeof(values));
        chunk += programNames[curProgram];
        *data = &chunk[0];
        return static_cast<VstInt32>(chunk.size());
    }
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override
    {
        float values[parameterCount];
        if (byteSize < static_cast<VstInt32>(sizeof(values)))
            return 0;
        std::memcpy(values, data, sizeof(values));
        for (int index = 0; index < parameterCount; ++index)
            parameters[index].store(values[index], std::memory_order_relaxed);
        programNames[curProgram].assign(static_cast<const char*>(data) + sizeof(values),
                                        static_cast<std::size_t>(byteSize) - sizeof(values));
        return 1;
    }

    VstInt32 processEvents(VstEvents* list) override
    {
        for (VstInt32 i = 0; i < list->numEvents; ++i) {
            const VstEvent* event = list->events[i];
            if (!event || event->type != kVstMidiType)
                continue;
            const VstMidiEvent& midi = *reinterpret_cast<const VstMidiEvent*>(event);
            pending.push_back(midi);
            const int status = static_cast<unsigned char>(midi.midiData[0]) & 0xF0;
            KelTestSynthCommands::NoteJournal* journal = noteJournal.load();
            if (journal && status == 0x90 && midi.midiData[2] != 0) {
                const int at = journal->count.fetch_add(1);
                if (at < journal->room)
                    journal->notes[at] = {serial, static_cast<unsigned char>(midi.midiData[1]),
                                          static_cast<unsigned char>(midi.midiData[2]),
                                          parameters[0].load(std::memory_order_relaxed),
                                          parameters[1].load(std::memory_order_relaxed)};
            }
            if (KelTestSynthCommands::EventLog* log = eventLog) {
                if (log->eventCount < log->room)
                    log->events[log->eventCount] = {log->callCount, midi.deltaFrames,
                                                    static_cast<unsigned char>(midi.midiData[0]),
                                                    static_cast<unsigned char>(midi.midiData[1]),
                                                    static_cast<unsigned char>(midi.midiData[2])};
                ++log->eventCount;
            }
        }
        return eventsAnswer;
    }

    void processReplacing(float**, float** outputs, VstInt32 frames) override
    {
        if (KelTestSynthCommands::EventLog* log = eventLog) {
            if (log->callCount < log->room)
                log->callFrames[log->callCount] = frames;
            ++log->callCount;
        }
        if (KelTestSynthCommands::HostCall* call = renderCall) {
            renderCall = nullptr;
            call->answer = callHost(call->opcode, call->index, call->value, call->ptr, call->opt);
        }
        for (VstInt32 frame = 0; frame < frames; ++frame) {
            for (auto event = pending.begin(); event != pending.end();) {
                if (event->deltaFrames <= frame) {
                    play(*event);
                    event = pending.erase(event);
                } else {
                    ++event;
                }
            }
            double sample = 0;
            for (Voice& voice : voices)
                sample += next(voice);
            for (int channel = 0; channel < KTS_OUTPUTS; ++channel)
                outputs[channel][frame] = static_cast<float>(sample * parameters[1]);
        }
        for (VstMidiEvent& event : pending)
            event.deltaFrames -= frames;
    }

    bool getEffectName(char* name) override { return copy(name, kVstMaxEffectNameLen, "KelTestSynth"); }
    bool getVendorString(char* text) override { return copy(text, kVstMaxVendorStrLen, "Vantor Tests"); }
    bool getProductString(char* text) override { return copy(text, kVstMaxProductStrLen, "KelTestSynth"); }
    VstInt32 getVendorVersion() override { return 1; }
    VstInt32 getPlugCategory() override { return 2; }   // an instrument
    VstInt32 getNumMidiInputChannels() override { return 16; }
    VstInt32 canDo(char* text) override
    {
        const std::string what(text);
        if (KTS_EXTENSIONS && what == "hasKelExtensions")
            return 0x31415926 + 1;
        return what == "receiveVstEvents" || what == "receiveVstMidiEvent" ? 1 : -1;
    }

    VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt) override
    {
        namespace commands = KelTestSynthCommands;
        if (index == commands::index && value == commands::journalNotes) {
            noteJournal.store(static_cast<commands::NoteJournal*>(ptr));
            return 1;
        }
        if (index == commands::index && value == commands::recordEvents) {
            eventLog = static_cast<commands::EventLog*>(ptr);
            return 1;
        }
        if (index == commands::index && value == commands::answerEvents) {
            eventsAnswer = static_cast<VstInt32>(opt);
            return 1;
        }
        if (index == commands::index && ptr) {
            if (value == commands::callHost) {
                auto* call = static_cast<commands::HostCall*>(ptr);
                call->answer = callHost(call->opcode, call->index, call->value, call->ptr, call->opt);
                return call->answer;
            }
            if (value == commands::callHostWhileRendering) {
                renderCall = static_cast<commands::HostCall*>(ptr);
                return 1;
            }
            if (value == commands::scriptAssets) {
                script = *static_cast<const commands::AssetScript*>(ptr);
                return 1;
            }
        }
        if (KTS_EXTENSIONS && index == fourCharCode("Kel!"))
            return answerKel(value, ptr, static_cast<int>(opt));
        return 0;
    }

private:
    static bool copy(char* field, std::size_t size, const std::string& text)
    {
        const std::size_t length = std::min(text.size(), size - 1);
        std::memcpy(field, text.data(), length);
        field[length] = 0;
        return true;
    }

    void play(const VstMidiEvent& event)
    {
        const int status = static_cast<unsigned char>(event.midiData[0]) & 0xF0;
        const int note = event.midiData[1] & 0x7F;
        const int velocity = event.midiData[2] & 0x7F;
        if (status == 0x90 && velocity > 0) {
            Voice& voice = freeVoice();
            voice = Voice();
            voice.note = note;
            voice.amplitude = 0.25 * velocity / 127.0;
        } else if (status == 0x80 || status == 0x90) {
            for (Voice& voice : voices)
                if (voice.note == note && voice.releaseLeft < 0) {
                    voice.releaseFrames = std::max(1.0, static_cast<double>(parameters[0]) * sampleRate);
                    voice.releaseLeft = voice.releaseFrames;
                }
        }
    }

    Voice& freeVoice()
    {
        for (Voice& voice : voices)
            if (voice.note < 0)
                return voice;
        return voices[0];
    }

    double next(Voice& voice)
    {
        if (voice.note < 0)
            return 0;
        double envelope = 1;
        if (voice.releaseLeft >= 0) {
            envelope = voice.releaseLeft / voice.releaseFrames;
            if (--voice.releaseLeft <= 0) {
                voice.note = -1;
                return 0;
            }
        }
        const double frequency = 440.0 * std::pow(2.0, (voice.note - 69) / 12.0);
        const double value = std::sin(voice.phase) * voice.amplitude * envelope;
        voice.phase = std::fmod(voice.phase + twoPi * frequency / sampleRate, twoPi);
        return value;
    }

    // The 'Kel!' requests of Kel, answered as the script says.
    VstIntPtr answerKel(VstIntPtr request, void* ptr, int number)
    {
        const int commentLength = script.commentLength >= 0 ? script.commentLength
                                                            : static_cast<int>(std::strlen(script.comment));
        switch (request) {
        case fourCharCode("AEAS"):
            return 1;
        case fourCharCode("GPCS"):
            return commentLength;
        case fourCharCode("GPCm"):
            if (ptr)
                std::memcpy(ptr, script.comment, std::min<std::size_t>(std::strlen(script.comment) + 1,
                                                                       static_cast<std::size_t>(commentLength)));
            return 1;
        case fourCharCode("GANb"):
            return script.assets;
        case fourCharCode("GAin"): {
            if (!ptr || number < 0 || number >= script.assets)
                return 1;
            struct Record {
                const char* name;
                VstInt32 size;
                VstInt32 chunkCount;
            }* record = static_cast<Record*>(ptr);
            assetName = "asset-" + std::to_string(number) + ".bin";
            record->name = assetName.c_str();
            record->size = script.chunks * script.chunkBytes;
            record->chunkCount = script.reportedChunks >= 0 ? script.reportedChunks : script.chunks;
            return 0;
        }
        case fourCharCode("GADS"):
            transferAsset = number;
            return 1;
        case fourCharCode("GADC"): {
            struct Record {
                const char* name;
                VstInt32 chunk;
                VstInt32 size;
                unsigned char* data;
            }* record = static_cast<Record*>(ptr);
            if (!record)
                return 0;
            chunkData.resize(static_cast<std::size_t>(script.chunkBytes));
            for (int offset = 0; offset < script.chunkBytes; ++offset)
                chunkData[static_cast<std::size_t>(offset)] = KelTestSynthCommands::chunkByte(transferAsset, number, offset);
            record->size = script.reportedChunkSize >= 0 ? script.reportedChunkSize : script.chunkBytes;
            record->data = chunkData.data();
            return 1;
        }
        case fourCharCode("GADE"):
            transferAsset = -1;
            return 1;
        default:
            return 0;
        }
    }

    const int serial = ++instancesMade;
    std::string programNames[programCount];
    KelTestSynthCommands::HostCall* renderCall = nullptr;
    KelTestSynthCommands::EventLog* eventLog = nullptr;
    VstInt32 eventsAnswer = 1;
    KelTestSynthCommands::AssetScript script;
    std::string assetName;
    std::vector<unsigned char> chunkData;
    int transferAsset = -1;
    // A host may set and read parameters from its audio and GUI threads at
    // once, as real instruments allow.
    std::atomic<float> parameters[parameterCount] = {{0.1f}, {1.0f}};
    std::string chunk;
    std::vector<VstMidiEvent> pending;
    Voice voices[voiceCount];
};

} // namespace

AudioEffect* createEffectInstance(audioMasterCallback audioMaster)
{
    // Inside the entry call.
    const LifeCall life;
    return new KelTestSynth(audioMaster);
}

// How many of the library's editors are inside their close (which runs the
// loop with KTS_GLIB).
extern "C" __attribute__((visibility("default"))) int kelTestSynthEditorsClosing()
{
    return editorsClosing.load();
}

// How many life calls began while another was inside one.
extern "C" __attribute__((visibility("default"))) int kelTestSynthLifeOverlaps()
{
    return lifeRecord.load()->overlaps.load();
}

// How long each of those calls lingers from now on.
extern "C" __attribute__((visibility("default"))) void kelTestSynthSetLifeDwell(int microseconds)
{
    lifeRecord.load()->dwellMicroseconds.store(microseconds);
}

// The requests (audioMaster opcodes, 0 for none) each life call of an
// instance with an effect makes of its host from now on.
extern "C" __attribute__((visibility("default"))) void kelTestSynthSetLifeHostCalls(int first, int second)
{
    lifeRecord.load()->hostCalls[0].store(first);
    lifeRecord.load()->hostCalls[1].store(second);
}

// Holds every set-up from now on (hold 1) or lets them go (0); the number
// of set-ups waiting.
extern "C" __attribute__((visibility("default"))) int kelTestSynthHoldSetUps(int hold)
{
    return setUpHold.set(hold);
}

// The same for the life calls: each waits inside the call while held.
extern "C" __attribute__((visibility("default"))) int kelTestSynthHoldLifeCalls(int hold)
{
    return lifeCallHold.set(hold);
}

// From now on the life calls are counted in record, a LifeRecord another
// library of the instrument lends (null: this library's own again); the
// lending library stays loaded meanwhile.
extern "C" __attribute__((visibility("default"))) void* kelTestSynthLifeRecord()
{
    return lifeRecord.load();
}
extern "C" __attribute__((visibility("default"))) void kelTestSynthShareLifeRecord(void* record)
{
    lifeRecord.store(record ? static_cast<LifeRecord*>(record) : &ownLifeRecord);
}

// The recorded dispatcher calls, one "effect opcode index value opt" line
// each, copied into buffer (cut to size, zero-terminated); returns the full
// length.
extern "C" __attribute__((visibility("default"))) int kelTestSynthCallLog(char* buffer, int size)
{
    std::lock_guard<std::mutex> guard(logLock);
    if (buffer && size > 0) {
        const std::size_t length = std::min(callLog.size(), static_cast<std::size_t>(size - 1));
        std::memcpy(buffer, callLog.data(), length);
        buffer[length] = 0;
    }
    return static_cast<int>(callLog.size());
}

extern "C" __attribute__((visibility("default"))) void kelTestSynthClearCallLog()
{
    std::lock_guard<std::mutex> guard(logLock);
    callLog.clear();
}

#if KTS_FAULT == 1
KEL_VST_DECLARE_ENTRY(kelTestSynthEntry, KTS_ENTRY)
AEffect* kelTestSynthEntry(audioMasterCallback)
{
    throw std::runtime_error("keltestsynth: this entry always fails");
}
#elif KTS_FAULT == 2
KEL_VST_DECLARE_ENTRY(kelTestSynthEntry, KTS_ENTRY)
AEffect* kelTestSynthEntry(audioMasterCallback)
{
    return nullptr;
}
#elif KTS_FAULT == 3
KEL_VST_DECLARE_ENTRY(kelTestSynthEntry, KTS_ENTRY)
AEffect* kelTestSynthEntry(audioMasterCallback)
{
    std::raise(SIGSEGV);
    return nullptr;
}
#elif KTS_FAULT == 5
KEL_VST_DECLARE_ENTRY(kelTestSynthEntry, KTS_ENTRY)
AEffect* kelTestSynthEntry(audioMasterCallback)
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}
#elif KTS_FAULT == 6
namespace {
AEffectDispatcherProc workingDispatcher = nullptr;

// The exception passes to the caller, as from an instrument whose dispatcher
// catches nothing.
VstIntPtr refusingDispatcher(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    if (opcode == effSetProgramName)
        throw std::runtime_error("keltestsynth: this instrument refuses every state");
    return workingDispatcher(effect, opcode, index, value, ptr, opt);
}
} // namespace

KEL_VST_DECLARE_ENTRY(kelTestSynthEntry, KTS_ENTRY)
AEffect* kelTestSynthEntry(audioMasterCallback audioMaster)
{
    AEffect* effect = vstPluginMain(audioMaster);
    if (effect) {
        workingDispatcher = effect->dispatcher;
        effect->dispatcher = &refusingDispatcher;
    }
    return effect;
}
#elif KTS_PAREN_ENTRY
// The entry under a name with parentheses, which only the assembler's quoted
// symbol names can give.
KEL_VST_ENTRY_VISIBLE AEffect* kelTestSynthParenEntry(audioMasterCallback audioMaster)
{
    return vstPluginMain(audioMaster);
}
__asm__(".globl \"VSTPluginMain()\"\n"
        "\t.type \"VSTPluginMain()\", @function\n"
        "\t.set \"VSTPluginMain()\", kelTestSynthParenEntry\n");
#else
KEL_VST_EXPORT_ENTRY(kelTestSynthEntry, KTS_ENTRY)
#endif
