// A test instrument hosted by a Kel instance the way a preset switch hosts
// one: created with Kel's host callback (its user field pointing at the
// instance), opened and probed, made current, with its synth recorded and
// enabled in the database as currentSynth. And the test instrument's own
// commands: make it call its host now, or from its next audio block.
//
//   PluginLoader* hosted = HostedInstrument::play(*kel, "keltestsynth-assets", "KTs9");
//   EXPECT_EQ(HostedInstrument::callHost(hosted->effect, audioMasterVersion), 2400);
#pragma once

#include "keltestsynth/KelTestSynthCommands.h"
#include "platform/vst/VstAbi.h"

#include <Poco/Types.h>

#include <string>

class PluginLoader;
class PresetBrowserVsti;
namespace Kel {
struct Synth;
}

struct HostedInstrument {
    static constexpr Poco::UInt32 synthId = 900;

    // The synth synthId with unique ID fxId, recorded and enabled; the
    // database cache's entry.
    static Kel::Synth* recordSynth(const char* fxId, const char* name = "Test Synth",
                                   Poco::UInt32 id = synthId);
    // A loader of the variant created as a preset switch creates one (null,
    // with a test failure, when it does not load).
    static PluginLoader* load(PresetBrowserVsti& kel, const std::string& variant);
    // load, then current and currentSynth (recordSynth of fxId).
    static PluginLoader* play(PresetBrowserVsti& kel, const std::string& variant, const char* fxId);
    // Asks for loader's editor open as the user does (it may take the
    // keyboard), and returns once its home has shown it or found it cannot
    // (asked off, no window to be had), a minute at the most: false then.
    // On the home itself it only asks (true): the home acts after this turn.
    static bool openEditor(PluginLoader& loader);
    // Asks for it closed, and returns once no window of it stands, a minute
    // at the most: false then. On the home itself it only asks.
    static bool closeEditor(PluginLoader& loader);
    // A call of the instrument to its host with these arguments.
    static KelTestSynthCommands::HostCall hostCall(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                                                   void* ptr = nullptr, float opt = 0);
    // The instrument calls its host with these arguments; the host's answer.
    static VstIntPtr callHost(AEffect* instrument, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                              void* ptr = nullptr, float opt = 0);
    // A 'Kel!' request of the instrument.
    static VstIntPtr askKel(AEffect* instrument, VstIntPtr request, void* ptr = nullptr);
    // The instrument will make call from its next processReplacing.
    static void callHostWhileRendering(AEffect* instrument, KelTestSynthCommands::HostCall& call);
    static void scriptAssets(AEffect* instrument, KelTestSynthCommands::AssetScript script);
    // The instrument notes what it is given in log from now on; null stops.
    static void record(AEffect* instrument, KelTestSynthCommands::EventLog* log);
    // Every instance of instrument's library, now and later, notes its
    // note-ons in journal from now on; null stops.
    static void journal(AEffect* instrument, KelTestSynthCommands::NoteJournal* journal);
};
