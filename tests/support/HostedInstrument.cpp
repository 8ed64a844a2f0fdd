/*
 * Puts a test instrument in a Kel instance and drives it from a test. Loading builds a
 * PluginLoader, opens and probes it, and play then makes it current beside a synth entry recorded
 * in the database. The editor calls ask the loader for a state and wait, within a bound, until the
 * editor's home has reached it. The remaining calls reach the instrument through its own
 * dispatcher, as effVendorSpecific with the test synth's index and a command number, and pass
 * their argument by address.
 */
#include "support/HostedInstrument.h"

#include "core/KelDB.h"
#include "plugin/PresetBrowserVsti.h"
#include "platform/os/window/WindowThread.h"
#include "plugin/PluginLoader.h"
#include "support/PluginHome.h"
#include "support/SyncHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>

// A step that fails is reported as a test failure without stopping the test, and the result stays
// null if the entry cannot be fetched.
Kel::Synth* HostedInstrument::recordSynth(const char* fxId, const char* name, Poco::UInt32 id)
{
    KelDB* database = KelDB::instance();
    Kel::Synth* synth = nullptr;
    EXPECT_TRUE(database->addSynth(id, fxId, name, 0, 2, {}));
    EXPECT_TRUE(database->toggleSynth(id, true, false));
    EXPECT_TRUE(database->getSynth(id, &synth));
    return synth;
}

namespace {

// What a test waits at the most for an editor's home.
constexpr std::chrono::minutes editorBound{1};

// Once what was asked holds, the home's turn that made it hold has ended
// too: the window and the instrument are as that turn left them.
bool settledAtHome(PluginLoader& loader, const std::function<bool()>& asked)
{
    // Waiting here would block the very thread that has to do the work, so on the home the answer
    // is true before anything has happened.
    if (loader.editorHome().isCurrent())
        return true;
    if (!SyncHome::eventually(asked, editorBound))
        return false;
    // An empty job queued behind the turn that changed the state: once it has run, that turn is
    // over.
    loader.editorHome().call([] {});
    return true;
}

} // namespace

bool HostedInstrument::openEditor(PluginLoader& loader)
{
    loader.askForEditor(true, true);
    // A missing window ends the wait as well, so true does not prove that the editor shows; a test
    // that needs it must ask editorShows.
    return settledAtHome(loader, [&loader] { return loader.editorShows() || !loader.hasEditorWindow(); });
}

bool HostedInstrument::closeEditor(PluginLoader& loader)
{
    loader.askForEditor(false);
    return settledAtHome(loader, [&loader] { return !loader.holdsEditor(); });
}

PluginLoader* HostedInstrument::load(PresetBrowserVsti& kel, const std::string& variant)
{
    auto* loader = new PluginLoader();
    // The path is a temporary string that lives until this whole condition is evaluated, so its
    // characters stay valid throughout the load.
    if (loader->load(&PresetBrowserVsti::hostCallback, PluginHome::testSynthPath(variant).c_str(), &kel, true) !=
        PluginLoader::loaded) {
        ADD_FAILURE() << variant << " does not load";
        delete loader;
        return nullptr;
    }
    // Reached only after a successful load; a loader that failed is already deleted and is neither
    // opened nor probed.
    loader->openAndProbe();
    return loader;
}

PluginLoader* HostedInstrument::play(PresetBrowserVsti& kel, const std::string& variant, const char* fxId)
{
    PluginLoader* loader = load(kel, variant);
    // currentSynth is set before the loader becomes current, and also when the load failed: the
    // old loader then stays current beside the new synth.
    kel.currentSynth = recordSynth(fxId);
    if (loader)
        kel.replaceCurrent(loader);
    return loader;
}

KelTestSynthCommands::HostCall HostedInstrument::hostCall(VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                                          void* ptr, float opt)
{
    KelTestSynthCommands::HostCall call;
    call.opcode = opcode;
    call.index = index;
    call.value = value;
    call.ptr = ptr;
    call.opt = opt;
    return call;
}

VstIntPtr HostedInstrument::callHost(AEffect* instrument, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                     void* ptr, float opt)
{
    // The command writes its answer into this local, which is read as soon as the dispatcher
    // returns.
    KelTestSynthCommands::HostCall call = hostCall(opcode, index, value, ptr, opt);
    instrument->dispatcher(instrument, effVendorSpecific, KelTestSynthCommands::index, KelTestSynthCommands::callHost,
                           &call, 0);
    return call.answer;
}

VstIntPtr HostedInstrument::askKel(AEffect* instrument, VstIntPtr request, void* ptr)
{
    return callHost(instrument, audioMasterVendorSpecific, fourCharCode("Kel!"), request, ptr);
}

void HostedInstrument::callHostWhileRendering(AEffect* instrument, KelTestSynthCommands::HostCall& call)
{
    // Only the address of call is handed over, so the caller must keep it alive and in place until
    // the next processReplacing has used it.
    instrument->dispatcher(instrument, effVendorSpecific, KelTestSynthCommands::index,
                           KelTestSynthCommands::callHostWhileRendering, &call, 0);
}

void HostedInstrument::scriptAssets(AEffect* instrument, KelTestSynthCommands::AssetScript script)
{
    // script is this function's own copy, so its address is good only during the dispatcher call.
    instrument->dispatcher(instrument, effVendorSpecific, KelTestSynthCommands::index,
                           KelTestSynthCommands::scriptAssets, &script, 0);
}

void HostedInstrument::record(AEffect* instrument, KelTestSynthCommands::EventLog* log)
{
    instrument->dispatcher(instrument, effVendorSpecific, KelTestSynthCommands::index,
                           KelTestSynthCommands::recordEvents, log, 0);
}

void HostedInstrument::journal(AEffect* instrument, KelTestSynthCommands::NoteJournal* journal)
{
    instrument->dispatcher(instrument, effVendorSpecific, KelTestSynthCommands::index,
                           KelTestSynthCommands::journalNotes, journal, 0);
}
