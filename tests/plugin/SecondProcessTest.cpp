// Kel.so in a process of its own while another process holds the same home
// (kel-play playing Kel there, or the log's lock held the way the logger
// holds it): a host's plug-in scan, a host that opens a project and the
// user who opens the window all get an instance that describes itself as
// Kel does, plays silence, gives back the state it was given (its chunk and
// the parameter values saved beside it) and says why.
#include "gui/X11Fixtures.h"

#include "support/PluginHome.h"
#include "support/PngPicture.h"
#include "support/ProgramRun.h"
#include "support/ShotPath.h"
#include "support/StateChunkBytes.h"
#include "support/SwitchHome.h"
#include "support/TempHome.h"
#include "support/WavImage.h"
#include "host/VstHost.h"

#include <Poco/Pipe.h>
#include <Poco/Process.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// What the second process says on standard error: what is true of it, not
// the updater's refusal.
const std::string whySilent = "Kel: Kel plays nothing here: another program is using Kel's settings folder. "
                              "This Kel keeps the project's Kel state unchanged and saves it back as it was. "
                              "Once that program has ended, reload Kel (or reopen the project) to bring it back.";
const std::string refusal = "Another Kel application seems to be already running.";

using Description = std::vector<std::pair<std::string, std::string>>;

std::string text(VstHost& host, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0)
{
    char buffer[512] = {};
    const VstIntPtr answer = host.dispatch(opcode, index, value, buffer);
    return std::to_string(answer) + " \"" + buffer + "\"";
}

// Everything a scanner or a host reads of an instance that plays nothing:
// the effect record, names and versions, can-do answers, programs and every
// parameter, each under the name of what was asked. (Not the editor's size:
// Kel's is its skin's, the inert one's that of its text.)
Description describe(VstHost& host)
{
    Description out;
    const auto add = [&out](const std::string& what, const std::string& answer) { out.emplace_back(what, answer); };
    const AEffect* effect = host.effect();
    add("magic", std::to_string(effect->magic));
    add("uniqueID", std::to_string(effect->uniqueID));
    add("numPrograms", std::to_string(effect->numPrograms));
    add("numParams", std::to_string(effect->numParams));
    add("numInputs", std::to_string(effect->numInputs));
    add("numOutputs", std::to_string(effect->numOutputs));
    add("flags", std::to_string(effect->flags));
    add("initialDelay", std::to_string(effect->initialDelay));
    add("version", std::to_string(effect->version));
    add("effGetEffectName", text(host, effGetEffectName));
    add("effGetProductString", text(host, effGetProductString));
    add("effGetVendorString", text(host, effGetVendorString));
    add("effGetVendorVersion", std::to_string(host.dispatch(effGetVendorVersion)));
    add("effGetVstVersion", std::to_string(host.dispatch(effGetVstVersion)));
    add("effGetPlugCategory", std::to_string(host.dispatch(effGetPlugCategory)));
    add("effGetTailSize", std::to_string(host.dispatch(effGetTailSize)));
    for (const char* can : {"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents", "sendVstMidiEvent",
                            "hasCockosExtensions", "supportTindraExtensions", "offline", "bypass",
                            "midiProgramNames", "receiveVstTimeInfo", "noSuchThing"}) {
        char asked[64] = {};
        std::strncpy(asked, can, sizeof asked - 1);
        add(std::string("effCanDo ") + can, std::to_string(host.dispatch(effCanDo, 0, 0, asked)));
    }
    add("effGetProgram", std::to_string(host.dispatch(effGetProgram)));
    add("effGetProgramName", text(host, effGetProgramName));
    for (VstInt32 program = 0; program < effect->numPrograms; ++program)
        add("effGetProgramNameIndexed " + std::to_string(program), text(host, effGetProgramNameIndexed, program));
    for (VstInt32 index = 0; index < effect->numParams; ++index) {
        const std::string at = " " + std::to_string(index);
        add("effGetParamName" + at, text(host, effGetParamName, index));
        add("effGetParamLabel" + at, text(host, effGetParamLabel, index));
        add("effGetParamDisplay" + at, text(host, effGetParamDisplay, index));
        add("getParameter" + at, std::to_string(effect->getParameter(const_cast<AEffect*>(effect), index)));
        add("effCanBeAutomated" + at, std::to_string(host.dispatch(effCanBeAutomated, index)));
        VstParameterProperties properties{};
        const VstIntPtr described = host.dispatch(effGetParameterProperties, index, 0, &properties);
        add("effGetParameterProperties" + at,
            std::to_string(described) + " \"" + properties.label + "\" \"" + properties.shortLabel + "\"");
    }
    add("effSetProgram 3", std::to_string(host.dispatch(effSetProgram, 0, 3)));
    add("effGetProgram after set", std::to_string(host.dispatch(effGetProgram)));
    add("effBeginSetProgram", std::to_string(host.dispatch(effBeginSetProgram)));
    add("effEndSetProgram", std::to_string(host.dispatch(effEndSetProgram)));
    return out;
}

// A scan of Kel.so in this process, as a host's scanner makes it: loaded,
// created, opened, described, closed and unloaded.
Description scanKel()
{
    VstHost host;
    EXPECT_TRUE(host.load(PluginHome::kelLibraryPath())) << host.error();
    if (!host.create())
        return {{"effect", "none"}};
    host.dispatch(effOpen);
    Description description = describe(host);
    host.close();
    return description;
}

void expectSameDescription(const Description& alone, const Description& second)
{
    ASSERT_EQ(alone.size(), second.size()) << (second.empty() ? "" : second[0].first + ": " + second[0].second);
    for (std::size_t i = 0; i < alone.size(); ++i) {
        ASSERT_EQ(alone[i].first, second[i].first);
        EXPECT_EQ(alone[i].second, second[i].second) << alone[i].first;
    }
}

// vstprobe64, the scanner Kel runs on other plug-ins, on Kel.so: its JSON.
std::string probeKel()
{
    return ProgramRun::start(std::string(KEL_TEST_BINARY_DIR) + "/src/vstprobe64", {PluginHome::kelLibraryPath()})
        .output;
}

// Every file under folder with its size and modification time.
std::map<std::string, std::string> listing(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat status {};
        if (::lstat(entry.path().c_str(), &status) != 0)
            continue;
        files[entry.path().string()] = std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) +
                                       "." + std::to_string(status.st_mtim.tv_nsec);
    }
    return files;
}

// The values of a parameter file kel-play saved, by index.
std::vector<float> savedParameters(const std::string& path)
{
    std::vector<float> values;
    std::ifstream file(path);
    int index = 0;
    float value = 0;
    while (file >> index >> value) {
        EXPECT_EQ(index, static_cast<int>(values.size())) << path;
        values.push_back(value);
    }
    return values;
}

// The files of folder this process holds open.
std::multiset<std::string> openFilesUnder(const std::string& folder)
{
    std::multiset<std::string> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.compare(0, folder.size(), folder) == 0)
            open.insert(target);
    }
    return open;
}

// The threads of this process.
std::size_t threadCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// The log's lock held as the logger of another process holds it.
class HeldLog {
public:
    explicit HeldLog(const std::string& path)
        : file(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644))
    {
        held = file >= 0 && ::flock(file, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldLog() { ::close(file); }
    HeldLog(const HeldLog&) = delete;
    HeldLog& operator=(const HeldLog&) = delete;
    bool held = false;

private:
    int file;
};

// kel-play playing Kel in real time with its window open on the home of
// APPDATA until it is given the sign to end: the other process that holds
// the home. Ended at the latest by the destructor.
class KelPlayingElsewhere {
public:
    explicit KelPlayingElsewhere(const std::string& folder)
        : sign(folder + "/played-enough"),
          playing(Poco::Process::launch(PluginHome::playProgramPath(),
                                        {PluginHome::kelLibraryPath(), "--gui", "-s", "600", "-o",
                                         folder + "/elsewhere.wav", "--actions", "0 wait file " + sign + "; +0 end"},
                                        nullptr, &output, nullptr))
    {
    }
    ~KelPlayingElsewhere()
    {
        if (!ended)
            end();
    }
    KelPlayingElsewhere(const KelPlayingElsewhere&) = delete;
    KelPlayingElsewhere& operator=(const KelPlayingElsewhere&) = delete;

    // Waits for the first second of audio: Kel is built and holds the home.
    void awaitFirstSecond()
    {
        pollfd readable{output.readHandle(), POLLIN, 0};
        char piece[256];
        while (said.find("second 1 ") == std::string::npos) {
            ASSERT_EQ(::poll(&readable, 1, 120000), 1) << "watchdog: kel-play said " << said;
            const int got = output.readBytes(piece, sizeof piece);
            ASSERT_GT(got, 0) << "kel-play ended: " << said;
            said.append(piece, static_cast<std::size_t>(got));
        }
    }

    // Gives the sign; kel-play ends as it would have alone.
    void finish()
    {
        const int code = end();
        EXPECT_EQ(code, 0) << said;
        EXPECT_NE(said.find("the actions ended the run"), std::string::npos) << said;
        EXPECT_EQ(said.find("peak nan"), std::string::npos) << said;
    }

private:
    int end()
    {
        ended = true;
        std::ofstream(sign) << "done\n";
        char piece[256];
        for (int got; (got = output.readBytes(piece, sizeof piece)) > 0;)
            said.append(piece, static_cast<std::size_t>(got));
        return playing.wait();
    }

    std::string sign;
    Poco::Pipe output;
    Poco::ProcessHandle playing;
    std::string said;
    bool ended = false;
};

// A state Kel accepts, in the program or bank form, with bytes of its own:
// what a fresh Kel gives, with a search text, a bank slot and a tail that
// stand for the user's state.
std::string givenState(bool isPreset)
{
    VstHost host;
    EXPECT_TRUE(host.load(PluginHome::kelLibraryPath())) << host.error();
    EXPECT_NE(host.create(), nullptr);
    std::string state = host.chunk(isPreset);
    host.close();
    const std::string search = "kept by the second process";
    state.replace(148 + 32, search.size(), search);   // the saved search's text
    if (!isPreset)
        state.replace(268 + 5 * 140, 4, std::string("\x42\x42\x00\x00", 4));   // slot 5's preset id
    return state + std::string("FxCk-standing-for-an-instrument-image");
}

std::string chunkAfterSetting(VstHost& host, const std::string& state, bool isPreset, bool askPreset)
{
    std::string copy = state;
    EXPECT_EQ(host.dispatch(effSetChunk, isPreset ? 1 : 0, static_cast<VstIntPtr>(copy.size()), copy.data()), 1);
    copy.assign(copy.size(), '\0');   // the instance keeps its own copy
    return host.chunk(askPreset);
}

class SecondProcessTest : public ::testing::Test {
protected:
    // Four outputs, as the user set them: the second process reads them too.
    PluginHome home{true, {"kel.numOutputs: 4"}};
    const std::string folder = home.root();
};

// The lock held the way the logger holds it: the same description as Kel
// alone, field by field; silence; the host's state given back byte for byte
// in both forms; and nothing of the home opened, written or started.
TEST_F(SecondProcessTest, AHeldHomeGivesAnInertKelThatKeepsTheHostsState)
{
    const Description alone = scanKel();
    ASSERT_GT(alone.size(), 1u);
    const std::string bank = givenState(false);
    const std::string program = givenState(true);

    HeldLog other(home.logPath());
    ASSERT_TRUE(other.held);
    const auto filesBefore = listing(folder);
    const auto openBefore = openFilesUnder(folder);
    const std::size_t threadsBefore = threadCount();

    expectSameDescription(alone, scanKel());
    {
        VstHost host;
        ASSERT_TRUE(host.load(PluginHome::kelLibraryPath())) << host.error();
        ASSERT_NE(host.create(), nullptr);
        EXPECT_EQ(openFilesUnder(folder), openBefore) << "no database, settings or log left open";
        EXPECT_EQ(threadCount(), threadsBefore) << "no thread started";
        host.start(44100, 512);
        host.noteOn(60, 100);
        const VstHost::Channels rendered = host.render(4096);
        ASSERT_EQ(rendered.size(), 4u);
        EXPECT_EQ(VstHost::peak(rendered), 0.0f);

        EXPECT_EQ(chunkAfterSetting(host, bank, false, false), bank);
        EXPECT_EQ(chunkAfterSetting(host, program, true, true), program);
        // The other form: the same head and instrument image, the bank's
        // slots left out or added empty.
        const std::string tail = "FxCk-standing-for-an-instrument-image";
        EXPECT_EQ(chunkAfterSetting(host, bank, false, true), bank.substr(0, 268) + tail);
        EXPECT_EQ(chunkAfterSetting(host, program, true, false),
                  program.substr(0, 268) + std::string(128 * 140, '\0') + tail);
        // A chunk Kel would refuse changes nothing.
        std::string shortChunk = bank.substr(0, 100);
        EXPECT_EQ(host.dispatch(effSetChunk, 0, static_cast<VstIntPtr>(shortChunk.size()), shortChunk.data()), 0);
        EXPECT_EQ(host.chunk(false), program.substr(0, 268) + std::string(128 * 140, '\0') + tail);
        host.close();
    }
    EXPECT_EQ(listing(folder), filesBefore) << "nothing written in the home";
}

// What a host sets reads back as Kel keeps it. A restored state's user
// controls read as Kel restores them from it, clamped, for a state that
// names a preset; the instrument's parameters keep what the host set (only
// the instrument reads its image).
TEST_F(SecondProcessTest, AnInertKelGivesBackTheParametersAHostSets)
{
    const std::string namesNone = givenState(true);
    HeldLog other(home.logPath());
    ASSERT_TRUE(other.held);
    VstHost host;
    ASSERT_TRUE(host.load(PluginHome::kelLibraryPath())) << host.error();
    AEffect* effect = host.create();
    ASSERT_NE(effect, nullptr);
    const auto get = [effect](VstInt32 index) { return effect->getParameter(effect, index); };
    const auto restore = [&host](std::string state) {
        return host.dispatch(effSetChunk, 1, static_cast<VstIntPtr>(state.size()), state.data());
    };
    const float nan = std::nanf("");

    struct Set {
        VstInt32 index;
        float given;
        float kept;
    };
    for (const Set& set : {Set{0, 0.7f, 0.7f}, Set{31, 1.5f, 1.0f}, Set{5, -0.25f, 0.0f}, Set{40, 0.3f, 0.3f},
                           Set{1031, nan, 0.0f}, Set{1030, 0.125f, 0.125f}}) {
        effect->setParameter(effect, set.index, set.given);
        EXPECT_EQ(get(set.index), set.kept) << "parameter " << set.index;
    }

    ChunkSlot named = exampleSlot(77);
    named.values[1] = 1.5f;
    named.values[2] = -1.0f;
    named.values[3] = nan;
    ASSERT_EQ(restore(StateChunkBytes().head(3).slot(named, 32).search(withLevel({})).bytes), 1);
    for (VstInt32 index = 0; index < 32; ++index)
        EXPECT_EQ(get(index), index == 1 ? 1.0f : index == 2 || index == 3 ? 0.0f : (index + 1) / 64.0f)
            << "user control " << index;
    EXPECT_EQ(get(40), 0.3f);
    EXPECT_EQ(get(1030), 0.125f);

    // A version-2 state keeps eight values; Kel restores the rest as 0.
    ASSERT_EQ(restore(StateChunkBytes().head(2).slot(exampleSlot(78, 8), 8).search({}).bytes), 1);
    EXPECT_EQ(get(7), 8 / 64.0f);
    EXPECT_EQ(get(8), 0.0f);

    // A state that names no preset leaves the user controls as they are.
    effect->setParameter(effect, 0, 0.6f);
    ASSERT_EQ(restore(namesNone), 1);
    EXPECT_EQ(get(0), 0.6f);
    EXPECT_EQ(get(1), 2 / 64.0f);
    host.close();
}

// The bar of the issue: a scanner's calls alone, then while kel-play plays
// Kel on the same home, in a process of its own. The second process gets
// the same description, plays silence, saves the state it was given byte for
// byte and shows why in its window; kel-play plays on and ends as it would.
class ScanWhilePlayingTest : public SecondProcessTest {
protected:
    XvfbServer server{1024, 768};
    DisplayScope display{server.display().c_str()};
};

TEST_F(ScanWhilePlayingTest, AScanWhileKelPlaysRecordsKel)
{
    const Description alone = scanKel();
    const std::string probedAlone = probeKel();
    EXPECT_NE(probedAlone.find("\"scanCode\":0"), std::string::npos) << probedAlone;
    const std::string bank = givenState(false);

    KelPlayingElsewhere playing(folder);
    ASSERT_NO_FATAL_FAILURE(playing.awaitFirstSecond());

    expectSameDescription(alone, scanKel());
    const std::string probedWhile = probeKel();
    EXPECT_EQ(probedWhile, probedAlone);

    // A host that opens a project in a second process: the state comes
    // back unchanged, the instance is silent, its window says why.
    const std::string given = folder + "/given.chunk";
    const std::string saved = folder + "/saved.chunk";
    std::ofstream(given, std::ios::binary) << bank;
    const std::string shot = shotPath("second-process-kel");
    const ProgramRun second = ProgramRun::start(
        PluginHome::playProgramPath(), {PluginHome::kelLibraryPath(), "--gui", "-s", "1", "-o", folder + "/second.wav",
                                        "-c", given, "--save-chunk", saved, "--screenshot", shot});
    EXPECT_EQ(second.code, 0) << second.output << second.errors;
    EXPECT_NE(second.errors.find(whySilent), std::string::npos) << second.errors;
    EXPECT_EQ(second.errors.find(refusal), std::string::npos) << second.errors;
    EXPECT_NE(second.output.find("second 1  peak -inf dBFS"), std::string::npos) << second.output;
    EXPECT_EQ(TempHome::readFile(saved), bank);
    const PngPicture picture(shot);
    ASSERT_GT(picture.width, 0);
    int dark = 0;
    for (std::uint32_t pixel : picture.pixels)
        dark += ((pixel >> 16) & 0xFF) < 100 && ((pixel >> 8) & 0xFF) < 100 && (pixel & 0xFF) < 100;
    EXPECT_GT(dark, 200) << "the text is drawn (" << shot << ")";
    EXPECT_GT(picture.colours(0, 0, picture.width, picture.height).size(), 2u);

    playing.finish();
}

// A host that saves the chunk and every parameter beside it, and sets them
// in that order when it reopens the project (as Qtractor does). A project
// opened and saved again in a second process while Kel plays in another,
// then reopened once Kel is free, gives back the same state and plays as
// it did.
class ProjectThroughSecondProcessTest : public testing::Test {
protected:
    // kel-play on Kel: the state in, a note on the test instrument, the
    // state out into name.chunk and name.params.
    ProgramRun play(const std::string& name, const std::string& chunk, const std::string& parameters)
    {
        return ProgramRun::start(PluginHome::playProgramPath(),
                                 {PluginHome::kelLibraryPath(), "-c", chunk, "--params", parameters, "-s", "1", "-o",
                                  at(name + ".wav"), "-e", "0 on 69 127; 0.5 off 69", "--save-chunk",
                                  at(name + ".chunk"), "--save-params", at(name + ".params")});
    }
    std::string at(const std::string& file) { return home.home.root() + "/" + file; }

    SwitchHome home;   // user control 0 moves the test instrument's level, 1 its release
    XvfbServer server{1024, 768};
    DisplayScope display{server.display().c_str()};
};

TEST_F(ProjectThroughSecondProcessTest, ChunkAndParametersComeBackFromASecondProcess)
{
    const ProgramRun banked = ProgramRun::start(PluginHome::bankProgramPath(), {"-o", at("bank.chunk"), "Test Synth"});
    ASSERT_EQ(banked.code, 0) << banked.errors;
    std::ofstream(at("user.params")) << "0 0.9\n1 0.2\n2 0.6\n3 0.4\n";
    const ProgramRun first = play("first", at("bank.chunk"), at("user.params"));
    ASSERT_EQ(first.code, 0) << first.errors;
    const std::vector<float> saved = savedParameters(at("first.params"));
    ASSERT_EQ(saved.size(), 1032u);
    // User controls 1 to 4, and the test instrument's release and level,
    // which the first two move.
    EXPECT_EQ(std::vector<float>(saved.begin(), saved.begin() + 4), (std::vector<float>{0.9f, 0.2f, 0.6f, 0.4f}));
    EXPECT_EQ(std::vector<float>(saved.begin() + 32, saved.begin() + 34), (std::vector<float>{0.2f, 0.9f}));

    {
        KelPlayingElsewhere playing(home.home.root());
        ASSERT_NO_FATAL_FAILURE(playing.awaitFirstSecond());
        const ProgramRun second = play("second", at("first.chunk"), at("first.params"));
        EXPECT_EQ(second.code, 0) << second.output << second.errors;
        EXPECT_NE(second.errors.find(whySilent), std::string::npos) << second.errors;
        EXPECT_NE(second.output.find("second 1  peak -inf dBFS"), std::string::npos) << second.output;
        playing.finish();
    }
    EXPECT_EQ(TempHome::readFile(at("second.chunk")), TempHome::readFile(at("first.chunk")));
    EXPECT_EQ(savedParameters(at("second.params")), saved);

    const ProgramRun third = play("third", at("second.chunk"), at("second.params"));
    ASSERT_EQ(third.code, 0) << third.errors;
    EXPECT_EQ(TempHome::readFile(at("third.chunk")), TempHome::readFile(at("first.chunk")));
    EXPECT_EQ(savedParameters(at("third.params")), saved);
    const WavImage before = WavImage::read(at("first.wav"));
    const WavImage after = WavImage::read(at("third.wav"));
    ASSERT_TRUE(before.valid && after.valid) << before.problem << after.problem;
    EXPECT_GT(before.peak(), 0.1f);
    EXPECT_EQ(after.peak(), before.peak());
    EXPECT_TRUE(after.samples == before.samples) << "the reopened project plays as the first";
}

} // namespace
