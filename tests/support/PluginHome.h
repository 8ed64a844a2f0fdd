// Fixtures of the plug-in tests: where the built plug-in, test instruments
// and host program are, a home for instances (settings and, unless asked
// otherwise, the base database), the plug-in's log as text, and a host
// callback that records what an instance asks of its host.
//
//   PluginHome home;                        // APPDATA -> fresh home with keldb.s3db
//   RecordingHost host;
//   AEffect* kel = home.createInstance(host); // PresetBrowserVsti in this process
//   ...
//   PluginHome::close(kel);                 // effClose, which deletes it
//   EXPECT_EQ(home.logLines("cannot load database").size(), 1u);
#pragma once

#include "support/DbHome.h"
#include "platform/vst/VstAbi.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class PresetBrowserVsti;

// An audioMasterCallback that records each request's opcode and value and
// answers version 2400 (or versionAnswer), the process level processLevel
// (kVstProcessLevelOffline for a host that renders offline) and 0 to
// anything else.
class RecordingHost {
public:
    struct Request {
        VstInt32 opcode;
        VstIntPtr value;
        VstInt32 index;
        float opt;
        // audioMasterProcessEvents: the first MIDI event's three bytes and
        // delta frames.
        std::string midi;
        VstInt32 deltaFrames;
    };

    RecordingHost();
    ~RecordingHost();
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    audioMasterCallback callback() const;
    std::vector<Request> requests() const;
    VstIntPtr versionAnswer = kVstVersion;
    std::atomic<VstInt32> processLevel{0};

private:
    friend VstIntPtr recordingHostCallback(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float);
    // The requests with opcode.
public:
    std::vector<Request> requests(VstInt32 opcode) const;

private:
    mutable std::mutex lock;
    std::vector<Request> recorded;

public:
    // What the host names itself: audioMasterGetProductString copies
    // productString's bytes as they are (a terminator only when it holds
    // one) and answers 1, unless productString is empty; audioMasterGetVendorVersion
    // answers vendorVersion. Set before the plug-in asks.
    std::string productString;
    VstIntPtr vendorVersion = 0;
    // Called with each request once it is recorded, on the plug-in's thread
    // and with the effect that asked: a host that answers by calling the
    // plug-in back. Set before the plug-in asks.
    std::function<void(AEffect* effect, const Request& request)> onRequest;
};

class PluginHome {
public:
    // withDatabase: lay out "keldb.s3db"; extraSettings: "key: value" lines
    // appended to the settings file.
    explicit PluginHome(bool withDatabase = true, const std::vector<std::string>& extraSettings = {});

    DbHome& db() { return home; }
    const std::string& root() { return home.temp().root(); }
    std::string logPath() const { return home.folder() + "kel.log"; }
    // The lines of kel.log containing part, in order.
    std::vector<std::string> logLines(const std::string& part) const;

    // A PresetBrowserVsti built in this process through the plug-in's own
    // createEffectInstance; the one RecordingHost serves every instance.
    AEffect* createInstance(RecordingHost& host) const;
    static PresetBrowserVsti* instance(AEffect* effect);
    // effClose through the effect's dispatcher (which deletes the instance).
    static void close(AEffect* effect);

    static std::string kelLibraryPath();
    static std::string testSynthPath(const std::string& variant = "keltestsynth");
    static std::string playProgramPath();   // kel-play
    static std::string bankProgramPath();   // kel-bank
    // The test instrument's recorded dispatcher calls as (opcode, index,
    // value) triples, read through the library's own log function; the
    // library must be loaded (by the caller or a PluginLoader).
    struct SynthCall {
        VstInt32 opcode;
        VstInt32 index;
        long value;
    };
    static std::vector<SynthCall> testSynthCalls(const std::string& variant = "keltestsynth");
    static void clearTestSynthCalls(const std::string& variant = "keltestsynth");
    // How many of the test instrument's entry, effOpen and effClose calls
    // began while another was inside one; how long each lingers from now.
    static int testSynthLifeOverlaps(const std::string& variant = "keltestsynth");
    static void setTestSynthLifeDwell(int microseconds, const std::string& variant = "keltestsynth");
    // The host requests (audioMaster opcodes, 0 none) each of those calls,
    // its restores and editor opens and closes make from now on.
    static void setTestSynthLifeHostCalls(int first, int second, const std::string& variant = "keltestsynth");
    // Holds every set-up (effSetSampleRate) of the variant's instances
    // until let go (hold 1, 0 lets go, -1 only asks); how many wait now.
    static int holdTestSynthSetUps(int hold, const std::string& variant = "keltestsynth");
    // The same for its life calls (entry, effOpen, effSetChunk, editor open
    // and close, effClose), each held inside the call.
    static int holdTestSynthLifeCalls(int hold, const std::string& variant = "keltestsynth");

private:
    DbHome home;
};
