// Kel.so as the instrument of a MIDI track in a real Ardour session, run
// headless by Ardour's Lua session tool: the session saves Kel's state in
// its file; a bank of Kars and Nekobi presets (kel-bank) put into that file
// makes Kel play Kars when the session is loaded and exported with a note
// on the track, and comes back from Kel, slot for slot, when the session is
// saved again: the way a musician's project keeps its sounds.
#include "hosts/ArdourHost.h"
#include "support/PluginHome.h"
#include "support/SwitchHome.h"
#include "support/TempHome.h"
#include "support/WavImage.h"
#include "plugin/PresetBrowserStateChunk.h"
#include "sync/KelEnvelope.h"

#include <Poco/File.h>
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

constexpr double rate = 48000;

// A processor of Ardour's own Lua kind that plays the track's part while the
// transport rolls (its Lua tool cannot make a MIDI region headless): middle C
// from 0.1 s to 0.6 s.
const char* const noteScript = R"(ardour { ["type"] = "dsp", name = "Kel Test Notes", category = "Utility",
          license = "MIT", author = "Kel", description = [[middle C from 0.1 s to 0.6 s]] }
function dsp_ioconfig () return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } } end
function dsp_run (_, _, n_samples)
  local count = 1
  local now = Session:transport_sample ()
  local rolling = Session:transport_rolling ()
  local function at (sample, data)
    if rolling and sample >= now and sample < now + n_samples then
      midiout[count] = { time = sample - now + 1, data = data }
      count = count + 1
    end
  end
  at (4800, { 0x90, 60, 100 })
  at (28800, { 0x80, 60, 0 })
end
)";

std::size_t frame(double seconds)
{
    return static_cast<std::size_t>(seconds * rate + 0.5);
}

TEST(ArdourSessionTest, KelPlaysKarsFromItsBankAndKeepsTheBank)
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

    Poco::File(host.root() + "/.config/ardour7/scripts").createDirectories();
    TempHome::writeFile(host.root() + "/.config/ardour7/scripts/kel_test_notes.lua", noteScript);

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
        "print('instrument: ' .. tracks:front():the_instrument():display_name())\n"
        "local notes = ARDOUR.LuaAPI.new_luaproc(Session, 'Kel Test Notes')\n"
        "assert(not notes:isnil(), 'no note processor')\n"
        "assert(tracks:front():add_processor_by_index(notes, 0, nil, true) == 0)\n"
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
        "print('instrument: ' .. keys:the_instrument():display_name())\n"
        "Session:save_state('again', false, false, false, false, false)\n"

        "local export = Session:simple_export()\n"
        "export:set_range(0, 48000)\n"
        "export:set_folder('" + folder + "/export')\n"
        "export:set_name('kel')\n"
        // "WAV @ session-rate", 16-bit
        "assert(export:set_preset('75969a1c-3133-4694-864b-a1fa50e43348'))\n"
        "assert(export:check_outputs())\n"
        "assert(export:run_export(), 'export failed')\n"
        "close_session()\n");
    ASSERT_EQ(reloaded.code, 0) << reloaded.output << reloaded.errors;
    EXPECT_EQ(ArdourHost::sanitizerReport(reloaded), "") << reloaded.errors;
    // Kel itself, not a stand-in that only keeps the state it cannot load.
    ASSERT_NE(reloaded.output.find("instrument: Kel\n"), std::string::npos) << reloaded.output << reloaded.errors;

    // One second of the session: silence, Kars' note from 0.1 s to its
    // release at 0.6 s, and silence again once it has rung out.
    const WavImage image = WavImage::read(folder + "/export/kel.wav");
    ASSERT_TRUE(image.valid) << image.problem << reloaded.output << reloaded.errors;
    ASSERT_EQ(image.frames(), frame(1.0));
    const float quiet = 0.001f;   // above the export's dither
    EXPECT_LT(image.peak(0, frame(0.1)), quiet);
    SCOPED_TRACE(TempHome::readFile(kel.home.logPath()));
    for (double start = 0.1; start < 0.55; start += 0.1) {
        EXPECT_GT(image.peak(frame(start), frame(start + 0.1)), 0.05f) << start << " s";
        EXPECT_LE(image.peak(frame(start), frame(start + 0.1)), 1.0f) << start << " s";
    }
    EXPECT_LT(image.peak(frame(0.8), frame(1.0)), quiet);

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
