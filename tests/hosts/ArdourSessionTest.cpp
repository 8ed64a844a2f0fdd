// Kel.so as the instrument of a MIDI track in a real Ardour session, run
// headless by Ardour's Lua session tool: the session saves Kel's state in
// its file; a bank of Kars and Nekobi presets (kel-bank) put into that file
// makes Kel play Kars when the session is loaded and exported with a note
// on the track, and comes back from Kel, slot for slot, when the session is
// saved again: the way a musician's project keeps its sounds. A program
// change on the track switches to the Nekobi slot at its place in the
// export, though Ardour reports no process level while it exports faster
// than real time: the note after it is Nekobi's.
#include "hosts/ArdourHost.h"
#include "support/PluginHome.h"
#include "support/SwitchHome.h"
#include "support/TempHome.h"
#include "support/Timbre.h"
#include "support/WavImage.h"
#include "plugin/PresetBrowserStateChunk.h"
#include "sync/KelEnvelope.h"

#include <Poco/File.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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

std::size_t frame(double seconds)
{
    return static_cast<std::size_t>(seconds * rate + 0.5);
}

// One MIDI message the track plays, on channel 1.
struct TrackEvent {
    double seconds;
    std::vector<int> bytes;
};

// A processor of Ardour's own Lua kind that plays the track's part while the
// transport rolls (its Lua tool cannot make a MIDI region headless), events
// at the same time in the order given.
std::string notesProcessor(const std::vector<TrackEvent>& events)
{
    std::string script = R"(ardour { ["type"] = "dsp", name = "Kel Test Notes", category = "Utility",
          license = "MIT", author = "Kel", description = [[the test's part]] }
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
)";
    for (const TrackEvent& event : events) {
        script += "  at (" + std::to_string(frame(event.seconds)) + ", {";
        for (std::size_t i = 0; i < event.bytes.size(); ++i)
            script += (i ? ", " : " ") + std::to_string(event.bytes[i]);
        script += " })\n";
    }
    return script + "end\n";
}

// A session in the host's home whose MIDI track has Kel as its instrument
// and the notes processor in front of it, with Kel's state replaced by a
// bank of the first presets of Kars and Nekobi (slot 0 Kars, slot 1 Nekobi).
class ArdourSessionTest : public testing::Test {
protected:
    void SetUp() override { host.useKelHome(kel.home.root()); }

    void createSessionWithBank(const std::vector<TrackEvent>& events)
    {
        const ProgramRun banked =
            ProgramRun::start(PluginHome::bankProgramPath(), {"-o", bank, "-n", "2", "Kars", "Nekobi"});
        ASSERT_EQ(banked.code, 0) << banked.errors;

        // Ardour offers the plug-ins its scanner has seen.
        const ProgramRun scan = ArdourHost::scan(host, PluginHome::kelLibraryPath());
        ASSERT_EQ(scan.code, 0) << scan.errors;
        ASSERT_FALSE(ArdourHost::scanRecord(scan).empty()) << scan.output << scan.errors;

        Poco::File(host.root() + "/.config/ardour7/scripts").createDirectories();
        TempHome::writeFile(host.root() + "/.config/ardour7/scripts/kel_test_notes.lua", notesProcessor(events));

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
            // The script's hold on the track and its processors goes while
            // the session is there: they must not outlive it.
            "kel, tracks, notes = nil, nil, nil\n"
            "collectgarbage()\n"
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
    }

    // Loads the session, saves it again as "again", exports its first
    // seconds into export/kel.wav; fails the test when the tool does.
    WavImage exportSession(double seconds)
    {
        reloaded = ArdourHost::runSession(host,
            "AudioEngine:set_backend('None (Dummy)', '', '')\n"
            "assert(load_session('" + folder + "', 'song'))\n"
            "local keys = Session:route_by_name('Keys')\n"
            "print('instrument: ' .. keys:the_instrument():display_name())\n"
            "Session:save_state('again', false, false, false, false, false)\n"

            "local export = Session:simple_export()\n"
            "export:set_range(0, " + std::to_string(frame(seconds)) + ")\n"
            "export:set_folder('" + folder + "/export')\n"
            "export:set_name('kel')\n"
            // "WAV @ session-rate", 16-bit
            "assert(export:set_preset('75969a1c-3133-4694-864b-a1fa50e43348'))\n"
            "assert(export:check_outputs())\n"
            "assert(export:run_export(), 'export failed')\n"
            "keys, export = nil, nil\n"
            "collectgarbage()\n"
            "close_session()\n");
        EXPECT_EQ(reloaded.code, 0) << reloaded.output << reloaded.errors;
        EXPECT_EQ(ArdourHost::sanitizerReport(reloaded), "") << reloaded.errors;
        // Kel itself, not a stand-in that only keeps the state it cannot load.
        EXPECT_NE(reloaded.output.find("instrument: Kel\n"), std::string::npos) << reloaded.output << reloaded.errors;
        const WavImage image = WavImage::read(folder + "/export/kel.wav");
        EXPECT_TRUE(image.valid) << image.problem << reloaded.output << reloaded.errors;
        EXPECT_EQ(image.frames(), frame(seconds));
        return image;
    }

    // Which of Kars and Nekobi played note from noteOn seconds into image.
    std::string instrumentOf(const WavImage& image, double noteOn, int note)
    {
        return Timbre::whichOf({"Kars", "Nekobi"}, image.samples[0], frame(noteOn), static_cast<int>(rate), note,
                               kel.home.root());
    }

    SwitchHome kel;
    HostHome host;
    const std::string bank = host.root() + "/bank.chunk";
    const std::string folder = host.root() + "/session";
    ProgramRun reloaded;
};

// Middle C from 0.1 s to 0.6 s, and no program change: slot 0 of the
// restored bank plays from the first note.
TEST_F(ArdourSessionTest, KelPlaysKarsFromItsBankAndKeepsTheBank)
{
    ASSERT_NO_FATAL_FAILURE(createSessionWithBank({{0.1, {0x90, 60, 100}}, {0.6, {0x80, 60, 0}}}));
    const WavImage image = exportSession(1.0);
    ASSERT_TRUE(image.valid);
    EXPECT_EQ(instrumentOf(image, 0.1, 60), "Kars");

    // One second of the session: silence, Kars' note from 0.1 s to its
    // release at 0.6 s, and silence again once it has rung out.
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

// A Kars note, then at 0.6 s a program change to the Nekobi slot and a new
// note at the same sample, while the Kars note still rings: Kel switches at
// the change, so the note after it is Nekobi's and the Kars note before it
// stays Kars'.
TEST_F(ArdourSessionTest, AProgramChangeSwitchesToNekobiAtItsPlaceInTheExport)
{
    ASSERT_NO_FATAL_FAILURE(createSessionWithBank({{0.1, {0x90, 60, 100}},
                                                   {0.6, {0xC0, 1}},
                                                   {0.6, {0x90, 66, 100}},
                                                   {0.8, {0x80, 60, 0}},
                                                   {1.2, {0x80, 66, 0}}}));
    const WavImage image = exportSession(1.5);
    ASSERT_TRUE(image.valid);
    SCOPED_TRACE(TempHome::readFile(kel.home.logPath()));
    EXPECT_EQ(instrumentOf(image, 0.1, 60), "Kars");
    EXPECT_EQ(instrumentOf(image, 0.6, 66), "Nekobi");
}

} // namespace
