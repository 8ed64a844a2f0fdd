// Kel.so as the instrument of a MIDI track in a real Ardour session, run
// headless by Ardour's Lua session tool: the session saves Kel's state in
// its file, and a bank of Kars and Nekobi presets (kel-bank) put into that
// file comes back from Kel, slot for slot, when the session is loaded and
// saved again: the way a musician's project keeps its sounds.
#include "hosts/ArdourHost.h"
#include "support/PluginHome.h"
#include "support/SwitchHome.h"
#include "support/TempHome.h"
#include "plugin/PresetBrowserStateChunk.h"
#include "sync/KelEnvelope.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The text of the first <chunk ...>...</chunk> element of a session file.
std::string chunkOf(const std::string& session)
{
    const std::size_t element = session.find("<chunk ");
    const std::size_t first = session.find('>', element);
    const std::size_t end = session.find("</chunk>", first);
    if (element == std::string::npos || first == std::string::npos || end == std::string::npos)
        return std::string();
    return session.substr(first + 1, end - first - 1);
}

TEST(ArdourSessionTest, KeepsKelsBankThroughSaveAndLoad)
{
    SwitchHome kel;
    HostHome host;
    host.useKelHome(kel.home.root());
    const std::string bank = host.root() + "/bank.chunk";
    const ProgramRun banked =
        ProgramRun::start(PluginHome::bankProgramPath(), {"-o", bank, "-n", "2", "Kars", "Nekobi"});
    ASSERT_EQ(banked.code, 0) << banked.errors;

    // Ardour offers the plug-ins its scanner has seen.
    const ProgramRun scan = ArdourHost::scan(host, PluginHome::kelLibraryPath());
    ASSERT_EQ(scan.code, 0) << scan.errors;
    ASSERT_FALSE(ArdourHost::scanRecord(scan).empty()) << scan.output << scan.errors;

    const std::string folder = host.root() + "/session";
    const std::string created = ArdourHost::runSession(host,
        "AudioEngine:set_backend('None (Dummy)', '', '')\n"
        "assert(create_session('" + folder + "', 'song', 48000))\n"
        "local kel = ARDOUR.LuaAPI.new_plugin_info('Kel', ARDOUR.PluginType.LXVST)\n"
        "assert(not kel:isnil(), 'Kel is not offered')\n"
        "local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType('midi'), 1),\n"
        "    ARDOUR.ChanCount(ARDOUR.DataType('audio'), 2), true, kel, nil, nil, 1, 'Keys',\n"
        "    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)\n"
        "assert(tracks:size() == 1)\n"
        "print('instrument: ' .. tracks:front():nth_plugin(0):display_name())\n"
        "Session:save_state('', false, false, false, false, false)\n"
        "close_session()\n").output;
    ASSERT_NE(created.find("instrument: Kel\n"), std::string::npos) << created;

    // Kel's state in the session file becomes the bank.
    const std::string sessionFile = folder + "/song.ardour";
    std::string session = TempHome::readFile(sessionFile);
    const std::string saved = chunkOf(session);
    ASSERT_FALSE(saved.empty()) << session.substr(0, 2000);
    const std::string bankText = KelEnvelope::base64Encode(TempHome::readFile(bank));
    session.replace(session.find(saved), saved.size(), bankText);
    TempHome::writeFile(sessionFile, session);

    const ProgramRun reloaded = ArdourHost::runSession(host,
        "AudioEngine:set_backend('None (Dummy)', '', '')\n"
        "assert(load_session('" + folder + "', 'song'))\n"
        "local keys = Session:route_by_name('Keys')\n"
        "print('instrument: ' .. keys:nth_plugin(0):display_name())\n"
        "Session:save_state('again', false, false, false, false, false)\n"
        "close_session()\n");
    EXPECT_EQ(ArdourHost::sanitizerReport(reloaded), "") << reloaded.errors;
    // Kel itself, not a stand-in that only keeps the state it cannot load.
    ASSERT_NE(reloaded.output.find("instrument: Kel\n"), std::string::npos) << reloaded.output << reloaded.errors;
    std::string again;
    ASSERT_TRUE(KelEnvelope::base64Decode(chunkOf(TempHome::readFile(folder + "/again.ardour")), again))
        << reloaded.output << reloaded.errors;

    // The bank's slots and current preset come back as they went in (the
    // search the browser shows is Kel's own, not the bank's).
    const std::string written = TempHome::readFile(bank);
    PresetBrowserStateChunk::Contents in, out;
    std::string error;
    ASSERT_TRUE(PresetBrowserStateChunk::read(written.data(), static_cast<Poco::Int64>(written.size()), false, in, error))
        << error;
    ASSERT_TRUE(PresetBrowserStateChunk::read(again.data(), static_cast<Poco::Int64>(again.size()), false, out, error))
        << error;
    EXPECT_TRUE(out.bank);
    ASSERT_EQ(out.slots.size(), in.slots.size());
    ASSERT_GE(out.slots.size(), 2u);
    EXPECT_EQ(out.slots[0].presetId, SwitchHome::karsPreset);
    EXPECT_EQ(out.slots[1].presetId, SwitchHome::nekobiPreset);
    auto sameSlot = [](const PresetBrowserStateChunk::ProgramSlot& a, const PresetBrowserStateChunk::ProgramSlot& b) {
        return a.presetId == b.presetId && a.synthId == b.synthId && a.crc == b.crc &&
               std::memcmp(a.userControls, b.userControls, sizeof a.userControls) == 0;
    };
    EXPECT_TRUE(sameSlot(out.current, in.current)) << out.current.presetId << " " << in.current.presetId;
    for (std::size_t slot = 0; slot < in.slots.size(); ++slot)
        EXPECT_TRUE(sameSlot(out.slots[slot], in.slots[slot])) << "slot " << slot;
}

} // namespace
