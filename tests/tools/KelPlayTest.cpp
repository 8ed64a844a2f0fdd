// kel-play as a user runs it: Debian's instruments rendered straight into WAV
// files (float and 16-bit, header fields, printed peaks that match the
// samples, clipping instead of wrapping), events on their exact frames with
// one WAV channel per output, and the table of inputs it must refuse with one
// line on standard error, its exit code and no core file.
#include "support/PluginHome.h"
#include "support/ProgramRun.h"
#include "support/TempHome.h"
#include "support/WavImage.h"
#include "support/XvfbServer.h"

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

// Every test in this file starts kel-play here, so the program's path is chosen in one place. Only
// the refusal test passes a working directory and an environment; the others leave both empty.
ProgramRun play(const std::vector<std::string>& arguments, const std::string& directory = std::string(),
                const Poco::Process::Env& environment = {})
{
    return ProgramRun::start(PluginHome::playProgramPath(), arguments, directory, environment);
}

// The dBFS of every "second N  peak X dBFS" line, in order.
std::vector<double> printedPeaks(const ProgramRun& run)
{
    // Lines of any other form are passed over, so an empty result means that no peak line was
    // found. Callers check the size before they index.
    std::vector<double> peaks;
    for (const std::string& line : run.outputLines()) {
        int second = 0;
        char value[32] = {};
        // A blank in a scanf format matches any run of spaces, so the two spaces before "peak" are
        // accepted. The count 2 means that both the number and the value were read; the closing
        // "dBFS" does not affect it. The width 31 leaves one of the 32 characters for the
        // terminator.
        if (std::sscanf(line.c_str(), "second %d peak %31s dBFS", &second, value) == 2) {
            // Seconds must be printed from 1 without a gap: with two peaks stored, the next line
            // has to say 3. This only records a failure, so the remaining lines are still read.
            EXPECT_EQ(second, static_cast<int>(peaks.size()) + 1) << line;
            // A second of silence has peak 0, whose logarithm has no finite value. As negative
            // infinity it still compares as lower than every finite peak.
            peaks.push_back(std::string(value) == "-inf" ? -std::numeric_limits<double>::infinity()
                                                         : std::atof(value));
        }
    }
    return peaks;
}

// Full scale, 1.0, gives 0 dBFS, 0.25 gives about -12.04, and 0 gives negative infinity. A sample
// beyond full scale gives a positive value.
double decibels(float peak)
{
    return 20.0 * std::log10(static_cast<double>(peak));
}

// Three notes start on the first frame and a fourth 0.02 s later, which is frame 882 at 44100 Hz.
// All are released at 2 s, so in a render of 3 s the last second holds nothing but the release.
const char* const chord = "0 on 60 127; 0 on 64 127; 0 on 67 127; 0.02 on 72 127; 2 off 60; 2 off 64; 2 off 67; "
                          "2 off 72";

// The file is looked up in /usr/lib/vst and also supplies the test's name, up to its first hyphen.
// The name is the text kel-play must print for the loaded instrument.
struct Instrument {
    const char* file;
    const char* name;
};

// GoogleTest finds this overload through the type's namespace and uses it to print the parameter;
// without it a failure would show the raw bytes of the two pointers.
void PrintTo(const Instrument& instrument, std::ostream* out)
{
    *out << instrument.file;
}

// The fixture holds no state: the test body makes its own folder, so the instruments' files cannot
// mix.
class KelPlayInstrumentTest : public testing::TestWithParam<Instrument> {};

TEST_P(KelPlayInstrumentTest, RendersFloatAndSixteenBitFiles)
{
    TempHome folder(false);
    const std::string plugin = std::string("/usr/lib/vst/") + GetParam().file;
    const std::string floatPath = folder.root() + "/float.wav";
    const std::string integerPath = folder.root() + "/integer.wav";
    // No format is given here, and the header checks below expect 32-bit float, so they also pin
    // down the default.
    const ProgramRun floatRun = play({plugin, "-s", "3", "-o", floatPath, "-e", chord});
    ASSERT_EQ(floatRun.code, 0) << floatRun.errors;
    EXPECT_EQ(floatRun.errors, "");
    EXPECT_NE(floatRun.output.find(GetParam().name), std::string::npos) << floatRun.output;
    // Apart from the format and the path these are the arguments of the first run. The comparison
    // frame by frame at the end relies on that, and on the instrument rendering the same sound
    // twice.
    const ProgramRun integerRun = play({plugin, "-s", "3", "-f", "16", "-o", integerPath, "-e", chord});
    ASSERT_EQ(integerRun.code, 0) << integerRun.errors;

    const WavImage floats = WavImage::read(floatPath);
    ASSERT_TRUE(floats.valid) << floats.problem;
    // In a WAV header format tag 3 means IEEE float and 1 means integer PCM.
    EXPECT_EQ(floats.formatTag, 3);
    EXPECT_EQ(floats.bitsPerSample, 32);
    EXPECT_EQ(floats.channels, 1);
    EXPECT_EQ(floats.sampleRate, 44100u);
    // The sizes follow from each other: one channel of 4 bytes makes a block of 4, 44100 blocks a
    // second make 176400 bytes, and 3 seconds make 529200 bytes of data.
    EXPECT_EQ(floats.blockAlign, 4);
    EXPECT_EQ(floats.byteRate, 44100u * 4);
    EXPECT_EQ(floats.dataBytes, 3u * 44100 * 4);
    EXPECT_TRUE(floats.riffSizeRight);

    const WavImage integers = WavImage::read(integerPath);
    ASSERT_TRUE(integers.valid) << integers.problem;
    EXPECT_EQ(integers.formatTag, 1);
    EXPECT_EQ(integers.bitsPerSample, 16);
    // With 2 bytes a sample all sizes halve: 88200 bytes a second and 264600 bytes of data.
    EXPECT_EQ(integers.blockAlign, 2);
    EXPECT_EQ(integers.byteRate, 44100u * 2);
    EXPECT_EQ(integers.dataBytes, 3u * 44100 * 2);
    EXPECT_TRUE(integers.riffSizeRight);
    // The loop at the end uses one frame index for both files, so a difference in length has to
    // stop the test here.
    ASSERT_EQ(integers.frames(), floats.frames());

    // The printed peaks are those of the samples written, and sane: sound
    // while the chord is held, quieter once it is released.
    const std::vector<double> peaks = printedPeaks(floatRun);
    // The checks below read peaks 0 to 2, so a missing line must end the test first.
    ASSERT_EQ(peaks.size(), 3u) << floatRun.output;
    // Second 2, for instance, is compared with the loudest sample of frames 44100 to 88199. The
    // tolerance leaves room for a printed value rounded to a tenth of a decibel, which is up to
    // 0.05 off.
    for (std::size_t second = 0; second < 3; ++second)
        EXPECT_NEAR(peaks[second], decibels(floats.peak(second * 44100, (second + 1) * 44100)), 0.051)
            << "second " << second + 1;
    // The limits are wide on purpose of the check: -30 dBFS is an amplitude of about 0.03 and 12
    // dBFS about 4, so a chord beyond full scale is still accepted in the float file.
    EXPECT_GT(peaks[0], -30.0);
    EXPECT_LT(peaks[0], 12.0);
    EXPECT_LT(peaks[2], peaks[0]);
    // Only the number of lines is checked for the 16-bit run; its samples are compared one by one
    // below.
    EXPECT_EQ(printedPeaks(integerRun).size(), 3u);

    // The same render in 16 bits: each sample rounded, a sample beyond full
    // scale clipped to the largest value of its sign, never wrapped.
    std::size_t clipped = 0;
    for (std::size_t frame = 0; frame < floats.frames(); ++frame) {
        const float value = floats.samples[0][frame];
        const int written = integers.integers[0][frame];
        // Exactly 1.0 belongs here too: scaled it is 32768, one more than a 16-bit sample can
        // hold.
        if (std::fabs(value) >= 1.0f) {
            ++clipped;
            // Both 32767 and -32768 pass. The sample was widened to int, so taking the absolute
            // value of -32768 cannot overflow.
            EXPECT_GE(std::abs(written), 32767) << "frame " << frame << " float " << value;
            // Wrapping shows as a change of sign: 1.1 scales to 36044, which would wrap to -29492.
            // The first such frame ends the test, as many more would follow.
            ASSERT_EQ(written > 0, value > 0) << "frame " << frame << " wrapped";
        } else {
            // libsndfile scales by 32768 and rounds down.
            ASSERT_NEAR(written, value * 32768.0f, 1.0f) << "frame " << frame;
        }
    }
    // The count goes into the test report and is not judged. It tells whether the clipping branch
    // was reached at all, since a render with no sample beyond full scale passes as well.
    RecordProperty("clippedSamples", static_cast<int>(clipped));
}

INSTANTIATE_TEST_SUITE_P(Debian, KelPlayInstrumentTest,
                         testing::Values(Instrument{"Kars-vst.so", "Kars (DKrs)"},
                                         Instrument{"Nekobi-vst.so", "Nekobi (DNek)"}),
                         [](const testing::TestParamInfo<Instrument>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "Kars-vst.so" is cut to "Kars". Two files with the same
                             // part before the hyphen would clash.
                             const std::string file = info.param.file;
                             return file.substr(0, file.find('-'));
                         });

// The test instrument's sine starts at phase 0 on the frame of its note on
// and fades out over its release (0.1 s), on every one of its four outputs.
TEST(KelPlayTest, EventsLandOnTheirFramesOnEveryOutput)
{
    TempHome folder(false);
    const std::string path = folder.root() + "/quad.wav";
    // Blocks of 300 frames put the note at 0.5 s inside a block: 22050 is 73 times 300 plus 150.
    // An event applied at the start of its block would sound 150 frames early, from frame 21900.
    // The event text also mixes a comment line, a line break and a semicolon.
    const ProgramRun run = play({PluginHome::testSynthPath("keltestsynth-quad"), "-s", "2", "-b", "300", "-o", path,
                                 "-e", "# a note in the middle of a block\n0.5 on 69 127\n1 off 69; 7 on 60"});
    ASSERT_EQ(run.code, 0) << run.errors;
    // The event at 7 s lies beyond the 2 s rendered. It is reported on standard output and does
    // not make the run fail.
    EXPECT_NE(run.output.find("1 event after the end were not sent"), std::string::npos) << run.output;
    const WavImage image = WavImage::read(path);
    ASSERT_TRUE(image.valid) << image.problem;
    ASSERT_EQ(image.channels, 4);
    ASSERT_EQ(image.frames(), 88200u);

    const std::size_t noteOn = 22050;    // 0.5 s, frame 150 of block 73
    // The note off falls on frame 44100 and the release of 0.1 s lasts 4410 frames, so from frame
    // 48510 on there must be silence.
    const std::size_t released = 44100 + 4410;
    for (const auto& channel : image.samples) {
        EXPECT_EQ(channel, image.samples[0]) << "every output carries the same signal";
        // A sine's first sample is 0, just like the silence before it, so this alone does not
        // prove where the note began.
        EXPECT_EQ(channel[noteOn], 0.0f) << "sin(0)";
        // This sample fixes the frame: it must be about 0.0157. A note one frame late would still
        // give 0 here, and one a frame early about twice the value.
        EXPECT_NEAR(channel[noteOn + 1], 0.25 * std::sin(2 * M_PI * 440 / 44100), 1e-6);
    }
    EXPECT_EQ(image.peak(0, noteOn), 0.0f) << "nothing before the note";
    EXPECT_NEAR(image.peak(noteOn, 44100), 0.25f, 0.001f);
    // This looks at the first 2205 frames of the release. A note cut off at its note off, with no
    // fade, would give 0.
    EXPECT_GT(image.peak(44100, 44100 + 2205), 0.1f) << "half-way through the release";
    EXPECT_EQ(image.peak(released, image.frames()), 0.0f) << "silent after the release";
    const std::vector<double> peaks = printedPeaks(run);
    ASSERT_EQ(peaks.size(), 2u);
    // The level of 0.25 is -12.04 dBFS, which passes whether it is printed exactly or rounded to
    // -12.0.
    EXPECT_NEAR(peaks[0], -12.0, 0.05);
}

// A signal that is not a number has no peak: every second says "nan", the
// WAV file keeps the samples to look at, and the run fails. The chunk
// instrument's state is its release and level; a level of NaN makes every
// sample NaN.
TEST(KelPlayTest, NotANumberIsReportedAndFails)
{
    TempHome folder(false);
    float state[2] = {0.1f, std::numeric_limits<float>::quiet_NaN()};
    // The length is passed because the floats' bytes may include zeros, at which a plain C string
    // would end. The name follows directly, without a terminator: 8 bytes and 6 make a chunk of
    // 14.
    const std::string chunk = std::string(reinterpret_cast<const char*>(state), sizeof state) + "Broken";
    TempHome::writeFile(folder.root() + "/state.chunk", chunk);
    const std::string path = folder.root() + "/nan.wav";
    const ProgramRun run = play({PluginHome::testSynthPath("keltestsynth-chunks"), "-c", folder.root() + "/state.chunk",
                                 "-s", "2", "-o", path, "-e", "0.5 on 69 127; 1 off 69"});
    // The run fails although the render went to its end and the file was written, so a caller
    // cannot take the exit code to mean that there is no file.
    EXPECT_EQ(run.code, 69) << run.errors;
    const std::vector<std::string> errors = run.errorLines();
    // One line stands for all the bad samples of the run, however many there are.
    ASSERT_EQ(errors.size(), 1u) << run.errors;
    // The note starts only at 0.5 s, but the first bad frame is 0: silence multiplied by a level
    // of NaN is NaN too.
    EXPECT_NE(errors[0].find("not finite numbers, the first at 0.000 s (frame 0)"), std::string::npos) << errors[0];
    // The lines are compared as text, since NaN is unequal even to itself and numbers from
    // printedPeaks could not be matched.
    std::vector<std::string> seconds;
    for (const std::string& line : run.outputLines())
        if (line.rfind("second ", 0) == 0)
            seconds.push_back(line);
    EXPECT_EQ(seconds, (std::vector<std::string>{"second 1  peak nan dBFS", "second 2  peak nan dBFS"}))
        << run.output;
    const WavImage image = WavImage::read(path);
    ASSERT_TRUE(image.valid) << image.problem;
    // Frame 22050 is where the note starts. The default float format can store NaN, which 16-bit
    // samples could not.
    EXPECT_TRUE(std::isnan(image.samples[0][22050]));
}

// A host saves with its project the state it restored: --save-chunk writes
// the bytes the plug-in gives at the end (the chunk instrument's release,
// level and program name), and a plug-in that reported no automation gets
// no automation line.
TEST(KelPlayTest, SavesTheStateChunkAtTheEnd)
{
    TempHome folder(false);
    const float state[2] = {0.3f, 0.5f};
    const std::string chunk = std::string(reinterpret_cast<const char*>(state), sizeof state) + "Soft";
    TempHome::writeFile(folder.root() + "/state.chunk", chunk);
    const std::string saved = folder.root() + "/saved.chunk";
    // No events are given, so the state saved after half a second is the restored one, untouched
    // by any note.
    const ProgramRun run = play({PluginHome::testSynthPath("keltestsynth-chunks"), "-c", folder.root() + "/state.chunk",
                                 "--save-chunk", saved, "-s", "0.5", "-o", folder.root() + "/x.wav"});
    ASSERT_EQ(run.code, 0) << run.errors;
    // The comparison is byte for byte, floats included, so a value that was converted or rounded
    // on its way would show.
    EXPECT_EQ(TempHome::readFile(saved), chunk);
    // The size is two floats of 4 bytes and the 4 letters of "Soft", 12 bytes.
    EXPECT_NE(run.output.find("saved the state chunk in " + saved + ": 12 bytes\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("automated"), std::string::npos) << run.output;
}

// Paced as a live host, a render takes at least the time it renders.
TEST(KelPlayTest, RealtimeModeTakesTheDurationItRenders)
{
    TempHome folder(false);
    // The steady clock is not moved by changes of the system time, which could otherwise shorten
    // or stretch the measured span.
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun run = play({PluginHome::testSynthPath("keltestsynth"), "-m", "realtime", "-s", "1.5", "-b", "256", "-o",
                                 folder.root() + "/paced.wav"});
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(run.code, 0) << run.errors;
    // The span includes starting the program and loading the plug-in, and a busy machine adds
    // more, so only the lower bound can be stated.
    EXPECT_GE(took, 1.5);
}

// ---- What kel-play refuses --------------------------------------------------------

struct Refusal {
    // It becomes the name of the test, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    std::vector<std::string> arguments;   // "{folder}" stands for the test's folder
    // In the table 64 goes with wrong options, events, actions or parameter lines, 65 with state
    // or parameters that do not suit the instrument, 66 with input that cannot be found or loaded,
    // 69 with an instrument, editor or display that cannot be had, 70 with a crash and 73 with
    // output that cannot be written.
    int code;
    const char* says;                     // part of the one line on standard error
    // An empty string differs from no value: EmptyChunk passes "" and gets a file of zero bytes,
    // while a row without a value gets no file. The parameter rows use the same file for their
    // lines of text.
    std::optional<std::string> chunk = std::nullopt;   // written to {folder}/state.chunk when set
    bool kelHome = false;                 // APPDATA: a Kel home with its database
    bool display = false;                 // an Xvfb of its own as DISPLAY; else none
};

// Failures then show the row's short name, not the bytes of the whole structure.
void PrintTo(const Refusal& refusal, std::ostream* out)
{
    *out << refusal.name;
}

std::string kelTestSynth(const char* variant)
{
    return PluginHome::testSynthPath(variant);
}

// Lets a crashing child write a core file if nothing stops it.
class CoreFilesAllowed {
public:
    CoreFilesAllowed()
    {
        ::getrlimit(RLIMIT_CORE, &saved);
        struct rlimit allowed = saved;
        // A process may raise its soft limit up to the hard one without privileges. Where the hard
        // limit is 0, core files stay off.
        allowed.rlim_cur = allowed.rlim_max;
        ::setrlimit(RLIMIT_CORE, &allowed);
    }
    // The limit belongs to the whole test process, so it is put back for the tests that follow.
    ~CoreFilesAllowed() { ::setrlimit(RLIMIT_CORE, &saved); }

private:
    struct rlimit saved = {};
};

class KelPlayRefusalTest : public testing::TestWithParam<Refusal> {};

TEST_P(KelPlayRefusalTest, EndsWithOneLineAndItsCode)
{
    const Refusal& refusal = GetParam();
    // Exactly one of the two gets filled. Both are declared outside the branch so that the folder
    // exists until the check for leftovers at the end.
    std::unique_ptr<PluginHome> kelHome;
    std::unique_ptr<TempHome> plainHome;
    std::string folder;
    if (refusal.kelHome) {
        kelHome = std::make_unique<PluginHome>();
        folder = kelHome->root();
    } else {
        plainHome = std::make_unique<TempHome>(false);
        folder = plainHome->root();
    }
    // The run gets a subfolder of its own, so that the database and other files of a Kel home do
    // not count as leftovers. This subfolder is what "{folder}" becomes.
    const std::string work = folder + "/work";
    Poco::File(work).createDirectories();
    if (refusal.chunk)
        TempHome::writeFile(work + "/state.chunk", *refusal.chunk);
    std::vector<std::string> arguments;
    // Each argument is copied, because the row itself is shared and constant. Only the first
    // "{folder}" in an argument is replaced, by its length of 8 characters.
    for (std::string argument : refusal.arguments) {
        const std::string::size_type at = argument.find("{folder}");
        if (at != std::string::npos)
            argument.replace(at, 8, work);
        arguments.push_back(argument);
    }

    // The server is declared before the run and lives to the end of the test, so the display stays
    // up as long as kel-play may use it.
    std::unique_ptr<XvfbServer> server;
    if (refusal.display)
        server = std::make_unique<XvfbServer>();
    // Child processes inherit resource limits, so this has to come before the run; otherwise a
    // crash might leave no core file merely because the shell forbids them.
    CoreFilesAllowed cores;
    // DISPLAY is passed even when there is no server, as an empty string, so that a row without a
    // display does not open windows on the desktop the tests run from.
    const ProgramRun run = play(arguments, work, {{"DISPLAY", server ? server->display() : std::string()}});
    EXPECT_EQ(run.code, refusal.code) << run.errors;
    const std::vector<std::string> lines = run.errorLines();
    // Both no message and more than one are failures, and the checks below need the line to exist.
    ASSERT_EQ(lines.size(), 1u) << run.errors;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for the prefix.
    EXPECT_EQ(lines[0].rfind("kel-play: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(refusal.says), std::string::npos) << lines[0];
    // Nothing left behind: no WAV, no partial one, no core file.
    std::vector<std::string> left;
    // The folder was also the run's working directory, so files written under a relative name show
    // up here too.
    Poco::File(work).list(left);
    for (const std::string& name : left)
        EXPECT_TRUE(name == "state.chunk" || name == "events.txt") << name << " left in the folder";
}

// The length is given because the bytes include zeros; without it the string would end after the
// first byte. This head alone must be enough for kel-play to name the file a state chunk of Kel,
// as KelChunkForAnotherInstrument expects.
const std::string kelChunkHead("\x01\x00\xff\xfe\x03\x00\x00\x00", 8);

// The fields are filled by position, so a row that needs a display but no chunk has to spell out
// std::nullopt and false first. The expected text is only a part of the line, yet it must match
// what kel-play prints to the letter.
INSTANTIATE_TEST_SUITE_P(
    Inputs, KelPlayRefusalTest,
    testing::Values(
        Refusal{"MissingPlugin", {"{folder}/none.so"}, 66, "none.so: no such file"},
        Refusal{"PluginIsAFolder", {"{folder}"}, 66, "is a folder"},
        Refusal{"NotALibrary", {"{folder}/state.chunk"}, 66, "state.chunk", "no library at all"},
        Refusal{"NoSuchEntry", {kelTestSynth("keltestsynth"), "--entry", "main", "-o", "{folder}/x.wav"}, 69,
                "exports no main"},
        Refusal{"NotAnInstrument", {"/usr/lib/vst/MVerb-vst.so", "-o", "{folder}/x.wav"}, 69,
                "is not an instrument: MVerb (MVrb) is an effect"},
        Refusal{"EntryThrows", {kelTestSynth("keltestsynth-throws"), "-o", "{folder}/x.wav"}, 69,
                "gave no effect from its entry VSTPluginMain (the entry threw"},
        Refusal{"EntryGivesNothing", {kelTestSynth("keltestsynth-null"), "-o", "{folder}/x.wav"}, 69,
                "gave no effect"},
        Refusal{"EntryCrashes", {kelTestSynth("keltestsynth-crash"), "-o", "{folder}/x.wav"}, 70,
                "crashed in its entry VSTPluginMain: Segmentation fault (signal 11)"},
        Refusal{"ChunkForParameterInstrument",
                {"/usr/lib/vst/Kars-vst.so", "-c", "{folder}/state.chunk", "-o", "{folder}/x.wav"}, 65,
                "keeps its state in parameters", "some state"},
        Refusal{"KelChunkForAnotherInstrument",
                {kelTestSynth("keltestsynth-chunks"), "-c", "{folder}/state.chunk", "-o", "{folder}/x.wav"}, 65,
                "is a state chunk of Kel, not of KelTestSynth (KTs2)", kelChunkHead},
        Refusal{"ForeignChunkForKel",
                {PluginHome::kelLibraryPath(), "-c", "{folder}/state.chunk", "-o", "{folder}/x.wav"}, 65,
                "state.chunk is not a state chunk of Kel", "CcnK and the rest of someone's bank", true},
        Refusal{"EmptyChunk",
                {kelTestSynth("keltestsynth-chunks"), "-c", "{folder}/state.chunk", "-o", "{folder}/x.wav"}, 65,
                "is empty", ""},
        Refusal{"MissingChunk", {kelTestSynth("keltestsynth-chunks"), "-c", "{folder}/none.chunk"}, 66,
                "none.chunk: no such file"},
        Refusal{"BadEvent", {kelTestSynth("keltestsynth"), "-e", "0 on 60; 1 of 60"}, 64,
                "event 2 (line 1, \"1 of 60\"): \"of\" is not an event"},
        Refusal{"MissingEventsFile", {kelTestSynth("keltestsynth"), "-E", "{folder}/events.none"}, 66,
                "events.none: no such file"},
        Refusal{"UnknownOption", {kelTestSynth("keltestsynth"), "--loud"}, 64, "unknown option --loud"},
        Refusal{"UnknownMode", {kelTestSynth("keltestsynth"), "-m", "live"}, 64,
                "the mode \"live\" is none of offline, realtime and unknown"},
        Refusal{"OptionWithoutValue", {kelTestSynth("keltestsynth"), "-s"}, 64, "-s needs a value"},
        Refusal{"NoPlugin", {"-s", "2"}, 64, "no plug-in given"},
        Refusal{"OutputFolderMissing", {kelTestSynth("keltestsynth"), "-o", "{folder}/no/x.wav"}, 73,
                "cannot write"},
        Refusal{"SaveChunkOfParameterInstrument",
                {"/usr/lib/vst/Kars-vst.so", "--save-chunk", "{folder}/saved.chunk", "-o", "{folder}/x.wav"}, 65,
                "Kars (DKrs) keeps its state in parameters, not in a chunk; --save-chunk has none to save"},
        Refusal{"BadParameterLine",
                {kelTestSynth("keltestsynth"), "--params", "{folder}/state.chunk", "-o", "{folder}/x.wav"}, 64,
                "line 2 of the parameters is not \"INDEX VALUE\": 1 loud", "0 0.5\n1 loud\n"},
        Refusal{"ParameterThePluginLacks",
                {kelTestSynth("keltestsynth"), "--params", "{folder}/state.chunk", "-o", "{folder}/x.wav"}, 65,
                "sets parameter 2, KelTestSynth (KTs1) has 2", "1 0.5\n2 0.5\n"},
        Refusal{"SaveChunkFolderMissing",
                {kelTestSynth("keltestsynth-chunks"), "-s", "0.1", "--save-chunk", "{folder}/no/saved.chunk", "-o",
                 "{folder}/x.wav"},
                73, "cannot write the state chunk"},
        // The editor's window.
        Refusal{"ActionsWithoutGui", {kelTestSynth("keltestsynth"), "--actions", "0 click 1 1"}, 64,
                "--actions, --actions-file, --screenshot and --skin need --gui"},
        // Read before anything is loaded: the missing library is never looked at.
        Refusal{"BadAction",
                {"{folder}/none.so", "--gui", "--actions", "0 click 1 1; 1 tap 2 2", "-o", "{folder}/x.wav"}, 64,
                "action 2 (line 1, \"1 tap 2 2\"): \"tap\" is not an action", std::nullopt, false, true},
        Refusal{"UnknownSkinKey",
                {"{folder}/none.so", "--gui", "--skin", KEL_SOURCE_DIR "/platforms/linux/skin", "--actions",
                 "0 click TextSearchBox\n1 click TextSearchBax"},
                64, "action 2 (line 2, \"1 click TextSearchBax\"): the skin has no rectangle \"TextSearchBax\"",
                std::nullopt, false, true},
        Refusal{"MissingSkin", {kelTestSynth("keltestsynth"), "--gui", "--skin", "{folder}/none"}, 66,
                "skin.properties: no such file", std::nullopt, false, true},
        Refusal{"MissingActionsFile", {kelTestSynth("keltestsynth"), "--gui", "--actions-file", "{folder}/a.none"},
                66, "a.none: no such file", std::nullopt, false, true},
        Refusal{"NoDisplay", {kelTestSynth("keltestsynth"), "--gui", "-o", "{folder}/x.wav"}, 69,
                "no X display (DISPLAY is not set); --gui needs one with it"},
        Refusal{"NoEditor", {kelTestSynth("keltestsynth"), "--gui", "-o", "{folder}/x.wav"}, 69,
                "KelTestSynth (KTs1) has no editor of its own to show (--gui)", std::nullopt, false, true},
        Refusal{"ScreenshotFolderMissing",
                {"/usr/lib/vst/Nekobi-vst.so", "--gui", "-s", "1", "--screenshot", "{folder}/no/shot.png", "-o",
                 "{folder}/x.wav"},
                73, "cannot write the screenshot", std::nullopt, false, true},
        Refusal{"EditorCrashesInOpen", {kelTestSynth("keltestsynth-editor-crash"), "--gui", "-o", "{folder}/x.wav"},
                70, "crashed while opening its editor: Segmentation fault (signal 11)", std::nullopt, false, true}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

} // namespace
