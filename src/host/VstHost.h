// A small VST 2.4 host for tools and tests: loads one plug-in library,
// creates its effect through its entry with a host callback that records
// every request, sets sample rate and block size, resumes, sends MIDI and
// renders. kel-play plays through it; the tests drive Kel.so, the test
// instrument and Debian's instruments with it.
//
//   VstHost host;
//   ASSERT_TRUE(host.load("/usr/lib/vst/Kars-vst.so", "main"));
//   ASSERT_NE(host.create(), nullptr);
//   host.start(44100, 512);
//   host.noteOn(60, 100);
//   auto out = host.render(22050);    // channels of frames
//
// Threads: one thread drives it; the callback also records calls made from the
// plug-in's own threads. The host closes the effect (effClose) and unloads
// the library when it goes away.
#pragma once

#include "platform/os/SharedLibrary.h"
#include "platform/vst/VstAbi.h"

#include <mutex>
#include <string>
#include <vector>

class VstHost {
public:
    struct Call {
        VstInt32 opcode = 0;
        VstInt32 index = 0;
        VstIntPtr value = 0;
        float opt = 0;
        std::string text;   // the string argument of audioMasterCanDo
    };
    using Channels = std::vector<std::vector<float>>;

    VstHost();
    ~VstHost();
    VstHost(const VstHost&) = delete;
    VstHost& operator=(const VstHost&) = delete;

    // The names a plug-in library may export its entry under, in the order
    // load looks for them.
    static const char* const entryNames[3];

    // Loads the library and finds entryName, or with an empty name the first
    // of entryNames it exports; false with error() set otherwise.
    bool load(const std::string& path, const std::string& entryName = std::string());
    // Calls the entry; the effect, or null when the plug-in gave none (also
    // when the entry threw, which error() then tells).
    AEffect* create();
    // effOpen, sample rate, block size, effMainsChanged 1.
    void start(float sampleRate, VstInt32 blockSize);
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0);
    // Queues MIDI for the next render (sent with effProcessEvents before its
    // first block), at deltaFrames into that block.
    void midi(unsigned char status, unsigned char data1, unsigned char data2, VstInt32 deltaFrames = 0);
    void noteOn(int note, int velocity, VstInt32 deltaFrames = 0) { midi(0x90, note, velocity, deltaFrames); }
    void noteOff(int note, VstInt32 deltaFrames = 0) { midi(0x80, note, 0, deltaFrames); }
    // Renders frames in blocks of the block size through processReplacing.
    Channels render(VstInt32 frames);
    // effMainsChanged 0, effClose; the effect is gone afterwards.
    void close();

    // Text answers of the effect.
    std::string effectName();
    std::string productString();                // effGetProductString
    std::string programName(VstInt32 index);   // effGetProgramNameIndexed
    // The state (effGetChunk), copied at once.
    std::string chunk(bool isPreset);

    // What the host callback answers for audioMasterVersion (2400 by default).
    void setVersionAnswer(VstIntPtr answer) { versionAnswer = answer; }
    // What it answers for audioMasterGetCurrentProcessLevel: the user thread
    // by default; kVstProcessLevelOffline for a host that renders offline and
    // waits for whatever the plug-in does before the next block.
    void setProcessLevel(VstInt32 level) { processLevel = level; }
    std::vector<Call> calls() const;
    AEffect* effect() const { return plugin; }
    // The entry name load found.
    const std::string& entryName() const { return entryFound; }
    const std::string& error() const { return failure; }

    // The largest absolute sample of all channels.
    static float peak(const Channels& channels);

private:
    static VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt);
    VstIntPtr answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    // The text the effect writes for opcode.
    std::string textAnswer(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0);

    Vantor::os::LibraryHandle library = nullptr;
    PluginEntryProc entry = nullptr;
    std::string entryFound;
    AEffect* plugin = nullptr;
    std::string failure;
    VstIntPtr versionAnswer = kVstVersion;
    VstInt32 processLevel = kVstProcessLevelUser;
    float rate = 44100;
    VstInt32 block = 512;
    VstTimeInfo timeInfo;
    std::vector<VstMidiEvent> pendingMidi;
    mutable std::mutex callLock;
    std::vector<Call> recorded;
};
