// PluginLoader: loading through the three entry names and its failures, the
// extension probe's thresholds, the silence detector, capturing and
// restoring state in chunk and parameter mode (round trips through real
// instruments that then play identically), and the default host callback.
#include "plugin/FxpInterface.h"
#include "plugin/PluginLoader.h"
#include "support/FakeInstrument.h"
#include "support/PluginHome.h"
#include "support/TempHome.h"

#include "platform/os/DialogService.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Vantor::os::RecordingDialogService;

// Installs a recording dialog service for the scope.
struct Dialogs {
    // Members are initialised in declaration order, so recorder exists before previous takes the
    // result of installDialogService. Swapping the two declarations would install a null service.
    // The destructor puts the earlier service back, so a Dialogs must outlive the loads whose
    // boxes it is to record.
    Dialogs() : recorder(std::make_shared<RecordingDialogService>()), previous(Vantor::os::installDialogService(recorder)) {}
    ~Dialogs() { Vantor::os::installDialogService(previous); }
    std::shared_ptr<RecordingDialogService> recorder;
    std::shared_ptr<Vantor::os::DialogService> previous;
};

struct LoadCase {
    const char* name;
    // The value "text" is a marker, not a path: the test body replaces it with a file it writes in
    // its temporary home, which does not exist yet when the cases are built.
    std::string path;
    PluginLoader::LoadResult result;
    VstInt32 uniqueId;         // when loaded
    const char* message;       // the box's format, "" for none
};

// GoogleTest finds this overload through the argument's type and prints the case by its name,
// instead of dumping the bytes of the struct.
void PrintTo(const LoadCase& load, std::ostream* out)
{
    *out << load.name;
}

class LoaderLoadTest : public testing::TestWithParam<LoadCase> {};

// Each case loads inside an inner scope, so the loader is already destroyed when the code after it
// asks whether the library is still resident and which boxes were shown.
TEST_P(LoaderLoadTest, ResultBoxAndEffect)
{
    const LoadCase& expected = GetParam();
    TempHome temp;
    std::string path = expected.path;
    if (path == "text") {
        path = temp.root() + "/notalibrary.so";
        TempHome::writeFile(path, "this is not an ELF file\n");
    }
    Dialogs dialogs;
    RecordingHost host;
    int user = 0;
    {
        PluginLoader loader;
        // The last argument is the quiet flag. With false, a failure must show exactly one box; a
        // successful load shows none.
        EXPECT_EQ(loader.load(host.callback(), path.c_str(), &user, false), expected.result);
        if (expected.result == PluginLoader::loaded) {
            // An ASSERT, because the lines after it dereference effect. The address of user serves
            // only as a unique value to recognise in the effect's user field.
            ASSERT_NE(loader.effect, nullptr);
            EXPECT_EQ(loader.effect->uniqueID, expected.uniqueId);
            EXPECT_EQ(loader.effect->user, &user);
            EXPECT_EQ(loader.hostCallback, host.callback());
        } else {
            EXPECT_EQ(loader.effect, nullptr);
            // The two failures differ in module: noEffect means the library opened but gave no
            // usable effect, so module is set, while libraryFailed leaves it null.
            EXPECT_EQ(loader.module != nullptr, expected.result == PluginLoader::noEffect)
                << "a library without an effect stays loaded until the loader goes";
        }
    }
    if (expected.result != PluginLoader::libraryFailed) {
        // The library stays in the process after its loader went: one that
        // registered process-wide things could not be loaded again.
        void* stillThere = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        // RTLD_NOLOAD loads nothing and returns a handle only for a library that is already
        // resident. That handle counts as a reference of its own, hence the dlclose below.
        EXPECT_NE(stillThere, nullptr) << "unloaded with its last loader";
        if (stillThere)
            ::dlclose(stillThere);
    }
    const auto boxes = dialogs.recorder->calls();
    if (*expected.message == 0) {
        EXPECT_TRUE(boxes.empty());
    } else {
        ASSERT_EQ(boxes.size(), 1u);
        // The box names the path that was really tried. For notALibrary that is the rewritten
        // temporary path followed by "not found", the same message a missing file gets.
        EXPECT_EQ(boxes[0].text, std::string("Plugin file (") + path + ") " + expected.message);
        EXPECT_EQ(boxes[0].title, "Error");
        EXPECT_EQ(boxes[0].icon, Vantor::os::DialogIcon::Warning);
    }
}

// The lambda turns each name into the suffix of a test name, so names must be unique and made of
// letters and digits. The three loaded cases expect different unique ids, which shows that each
// variant's own library answered rather than one loaded earlier.
INSTANTIATE_TEST_SUITE_P(
    Entries, LoaderLoadTest,
    testing::Values(
        LoadCase{"VSTPluginMain", PluginHome::testSynthPath(), PluginLoader::loaded, fourCharCode("KTs1"), ""},
        LoadCase{"main", PluginHome::testSynthPath("keltestsynth-main"), PluginLoader::loaded, fourCharCode("KTs3"), ""},
        LoadCase{"onlyParenthesised", PluginHome::testSynthPath("keltestsynth-paren"), PluginLoader::loaded,
                 fourCharCode("KTs7"), ""},
        LoadCase{"onlyMAIN", PluginHome::testSynthPath("keltestsynth-MAIN"), PluginLoader::noEffect, 0, "load error"},
        LoadCase{"throwingEntry", PluginHome::testSynthPath("keltestsynth-throws"), PluginLoader::noEffect, 0,
                 "load error"},
        LoadCase{"nullEffect", PluginHome::testSynthPath("keltestsynth-null"), PluginLoader::noEffect, 0, "load error"},
        LoadCase{"notALibrary", "text", PluginLoader::libraryFailed, 0, "not found"},
        LoadCase{"missingFile", "/nonexistent/Synth.so", PluginLoader::libraryFailed, 0, "not found"}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(PluginLoader, QuietLoadShowsNothingAndEntryCallbackDefaults)
{
    Dialogs dialogs;
    PluginLoader failing;
    // A null callback and a null user pointer are allowed. The failure is still reported through
    // the result; only the box is suppressed by the quiet flag.
    EXPECT_EQ(failing.load(nullptr, "/nonexistent/Synth.so", nullptr, true), PluginLoader::libraryFailed);
    PluginLoader loader;
    EXPECT_EQ(loader.load(nullptr, PluginHome::testSynthPath().c_str(), nullptr, true), PluginLoader::loaded);
    EXPECT_EQ(loader.hostCallback, &PluginLoader::defaultHostCallback);
    EXPECT_TRUE(dialogs.recorder->calls().empty());
}

struct ProbeCase {
    // The instrument's answer to effCanDo. From 0x31415926 upwards it means extensions, and the
    // distance above that value is the version: 0x31415929 gives 3, while 0x31415925, 1 and -1
    // give no extensions.
    VstIntPtr answer;
    bool extensions;
    Poco::Int32 version;
    // The answer to the vendor call, which is sent only after extensions were found. Any non-zero
    // answer in the cases (1 or 5) means assets; where extensions are missing, an answer of 1 must
    // have no effect.
    VstIntPtr assetsAnswer;
    bool assets;
};

class LoaderProbeTest : public testing::TestWithParam<ProbeCase> {};

TEST_P(LoaderProbeTest, Thresholds)
{
    const ProbeCase& expected = GetParam();
    FakeInstrument fake(0, 2, false);
    fake.canDoAnswer = expected.answer;
    fake.assetsAnswer = expected.assetsAnswer;
    PluginLoader loader;
    // No library is loaded here: the loader is pointed straight at the fake's effect. The fake is
    // declared first and so destroyed last, which keeps the pointer valid for the loader's whole
    // life.
    loader.effect = &fake.effect;
    loader.openAndProbe();
    EXPECT_EQ(loader.hasExtensions, expected.extensions);
    EXPECT_EQ(loader.hasAssets, expected.assets);
    if (expected.extensions) {
        EXPECT_EQ(loader.extensionVersion, expected.version);
    }

    // The whole call list is compared, so an extra probe fails as much as a missing one. The
    // vendor call may appear only as the third, after effOpen and effCanDo.
    std::vector<VstInt32> opcodes{effOpen, effCanDo};
    if (expected.extensions)
        opcodes.push_back(effVendorSpecific);
    EXPECT_EQ(fake.opcodes(), opcodes);
    if (expected.extensions) {
        EXPECT_EQ(fake.calls[2].index, fourCharCode("Kel!"));
        EXPECT_EQ(fake.calls[2].value, fourCharCode("AEAS"));
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, LoaderProbeTest,
                         testing::Values(ProbeCase{0x31415926, true, 0, 0, false},
                                         ProbeCase{0x31415926, true, 0, 1, true},
                                         ProbeCase{0x31415929, true, 3, 5, true},
                                         ProbeCase{0x31415925, false, 0, 1, false},
                                         ProbeCase{1, false, 0, 1, false},
                                         ProbeCase{-1, false, 0, 1, false}));

struct SilenceCase {
    const char* name;
    VstInt32 frames;
    // Samples the fake puts into its otherwise quiet output, each as channel, frame and value: {1,
    // 32, -0.9f} is frame 32 of the second channel.
    std::vector<FakeInstrument::Mark> marks;
    // Whether watchSilence is set before the block. Finding silence clears it; a sound leaves it
    // set, so the next block is examined again.
    bool armed;
    bool silentAfter;
    bool armedAfter;
};

void PrintTo(const SilenceCase& silence, std::ostream* out)
{
    *out << silence.name;
}

class SilenceDetectorTest : public testing::TestWithParam<SilenceCase> {};

TEST_P(SilenceDetectorTest, EverySampleOfTheBlockDecides)
{
    const SilenceCase& expected = GetParam();
    FakeInstrument fake(0, 2, false);
    fake.marks = expected.marks;
    PluginLoader loader;
    loader.effect = &fake.effect;
    // Starting from false means that a true afterwards can only come from this call. The disarmed
    // case relies on it: its block is quiet, yet silent must stay false.
    loader.silent = false;
    loader.watchSilence = expected.armed;

    // The buffers hold exactly the block's frames. In shortBlockQuiet the mark at frame 25 lies
    // beyond the 20 frames, so it must neither be written nor keep the instrument from counting as
    // silent.
    std::vector<float> left(static_cast<std::size_t>(expected.frames)), right(left.size());
    float* outputs[] = {left.data(), right.data()};
    loader.processReplacing(nullptr, outputs, expected.frames);
    EXPECT_EQ(loader.silent, expected.silentAfter);
    EXPECT_EQ(loader.watchSilence, expected.armedAfter);
}

// The limit is 3.0e-5 on the magnitude, and a sample counts as sound only above it: 3.0e-5 and
// -3.0e-5 are still silence, 4.0e-5 is not. The -60 dB tail is an amplitude of 0.001, well above
// the limit. Both channels and both signs are covered, as are the first and the last frame.
INSTANTIATE_TEST_SUITE_P(
    Blocks, SilenceDetectorTest,
    testing::Values(SilenceCase{"quiet", 100, {}, true, true, false},
                    // A tail still sounding late in the block keeps it.
                    SilenceCase{"loudAfterTheFirst32", 100, {{0, 50, 0.9f}, {1, 32, -0.9f}}, true, false, true},
                    SilenceCase{"tailAtMinus60dB", 100, {{1, 99, 0.001f}}, true, false, true},
                    SilenceCase{"negativeAtFrame0", 100, {{0, 0, -0.0031f}}, true, false, true},
                    SilenceCase{"justAboveTheThreshold", 100, {{0, 3, 4.0e-5f}}, true, false, true},
                    SilenceCase{"exactlyTheThreshold", 100, {{0, 3, 3.0e-5f}, {1, 4, -3.0e-5f}}, true, true, false},
                    SilenceCase{"shortBlockQuiet", 20, {{0, 25, 0.9f}}, true, true, false},
                    SilenceCase{"shortBlockLoud", 20, {{1, 19, 0.5f}}, true, false, true},
                    SilenceCase{"disarmedLooksAtNothing", 100, {}, false, false, false}),
    [](const testing::TestParamInfo<SilenceCase>& info) { return std::string(info.param.name); });

// A block rendered in pieces is silent only when every piece was: a quiet
// first piece decides nothing, and a loud one anywhere keeps the instrument.
TEST(SilenceDetector, PiecesOfOneBlockCountTogether)
{
    FakeInstrument fake(0, 2, false);
    PluginLoader loader;
    loader.effect = &fake.effect;
    loader.silent = false;
    loader.watchSilence = true;
    std::vector<float> left(64), right(64);
    float* outputs[] = {left.data(), right.data()};

    // The last argument tells whether this piece ends the block. The calls that leave it out, as
    // in SilenceDetectorTest, expect a decision at once, so it defaults to true.
    loader.processReplacing(nullptr, outputs, 64, false);
    EXPECT_FALSE(loader.silent) << "decided before the block ended";
    fake.marks = {{1, 10, 0.2f}};
    loader.processReplacing(nullptr, outputs, 64, true);
    EXPECT_FALSE(loader.silent);
    EXPECT_TRUE(loader.watchSilence);

    // The loud block has ended, so what was heard in it must not carry over. Two quiet pieces now
    // make a silent block, which they could not if the earlier sound were still remembered.
    fake.marks = {};
    loader.processReplacing(nullptr, outputs, 64, false);
    loader.processReplacing(nullptr, outputs, 64, true);
    EXPECT_TRUE(loader.silent);
    EXPECT_FALSE(loader.watchSilence);
}

// ---- State images --------------------------------------------------------------

TEST(PluginLoaderState, ParameterInstrumentWithoutParameters)
{
    FakeInstrument fake(0, 2, false);
    PluginLoader loader;
    loader.effect = &fake.effect;
    FxpInterface image;
    ASSERT_TRUE(loader.saveState(image));
    EXPECT_EQ(image.header.fxMagic, FxpInterface::programMagic);
    EXPECT_EQ(image.header.count, 0);
    EXPECT_EQ(image.size, 0);
    // The header's byteSize is the payload plus 48, so an empty payload still gives 48. The 11
    // bytes of "state bytes" in the next test give 59.
    EXPECT_EQ(image.header.byteSize, 48);
    EXPECT_EQ(image.header.fxID, fourCharCode("Fake"));
    EXPECT_EQ(image.header.fxVersion, 7);
}

TEST(PluginLoaderState, SaveCopiesTheChunkAndCutsLongNames)
{
    FakeInstrument fake(3, 2, true);
    // The fake has three parameters but works in chunk mode. The expected count of 1 below
    // therefore cannot be the parameter count, which is what the header carries in parameter mode.
    fake.chunk = "state bytes";
    fake.programName = std::string(300, 'n');   // far past every published field
    PluginLoader loader;
    loader.effect = &fake.effect;
    FxpInterface image;
    ASSERT_TRUE(loader.saveState(image));
    // Overwriting the fake's buffer after the save shows that the image owns a copy. An image that
    // kept the instrument's pointer would now read as a row of X.
    fake.chunk.assign(fake.chunk.size(), 'X');  // the instrument reuses its memory
    EXPECT_EQ(image.header.fxMagic, FxpInterface::programChunkMagic);
    EXPECT_EQ(image.header.count, 1) << "the program count in chunk mode";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data), std::size_t(image.size)), "state bytes");
    EXPECT_EQ(image.header.byteSize, 11 + 48);
    // The name field is compared by its full size because a name cut to 28 characters fills it
    // without a terminating zero. Reading it as a C string would run on into what follows.
    EXPECT_EQ(std::string(image.header.name, sizeof image.header.name), std::string(28, 'n'));
    // The chunk is the first thing asked of the instrument, before its name. Index 1 requests a
    // single program, 0 a whole bank.
    EXPECT_EQ(fake.calls[0].index, 1) << "effGetChunk of one program";
}

TEST(PluginLoaderState, EmptyNameFallsBackToTheIndexedName)
{
    // programName is left unset here, so the ordinary name query yields nothing and the loader has
    // to ask again by index, using the current program, 3.
    FakeInstrument fake(2, 2, false);
    fake.currentProgram = 3;
    fake.indexedName = "Indexed";
    PluginLoader loader;
    loader.effect = &fake.effect;
    FxpInterface image;
    ASSERT_TRUE(loader.saveState(image));
    EXPECT_STREQ(image.header.name, "Indexed");
    EXPECT_EQ(fake.calls.back().opcode, effGetProgramNameIndexed);
    EXPECT_EQ(fake.calls.back().index, 3);
    ASSERT_EQ(image.parameterCount(), 2);
    EXPECT_EQ(image.parameter(0), 0.25f);
    EXPECT_EQ(image.parameter(1), 0.5f);
}

TEST(PluginLoaderState, ExpectedIdRefusesAnotherInstrument)
{
    FakeInstrument fake(2, 2, false);
    PluginLoader loader;
    loader.effect = &fake.effect;
    FxpInterface image;
    // The expected id is set on the image before saving. The fake identifies itself as "Fake", so
    // the save must be refused and leave the image without data.
    image.expectedId = fourCharCode("Else");
    EXPECT_FALSE(loader.saveState(image));
    EXPECT_EQ(image.data, nullptr);
}

// An image of kind magic holding payload, parsed the way a preset file is.
struct ImageBytes {
    // Writes a header and payload into bytes, then parses those bytes again, so that the tests
    // restore from an image that went through the file format and not from one filled in by hand.
    // The id is "Fake" to match FakeInstrument.
    ImageBytes(Poco::Int32 magic, Poco::Int32 count, const std::vector<unsigned char>& payload, const char* name)
    {
        FxpInterface image;
        image.header.chunkMagic = FxpInterface::chunkMagicCcnK;
        image.header.fxMagic = magic;
        image.header.version = 1;
        image.header.fxID = fourCharCode("Fake");
        image.header.count = count;
        image.header.byteSize = static_cast<Poco::Int32>(payload.size()) + FxpInterface::byteSizeOverhead;
        // At most 28 bytes are copied, the size of the name field; a name of that length or more
        // is stored without a terminator.
        std::memcpy(image.header.name, name, std::min<std::size_t>(std::strlen(name), 28));
        // The image only borrows the payload, hence the cast. The pointer is cleared again after
        // serialize, so that the image does not hold memory owned by the caller's vector when it
        // is destroyed.
        image.data = const_cast<unsigned char*>(payload.data());
        image.size = static_cast<Poco::Int32>(payload.size());
        bytes.resize(static_cast<std::size_t>(image.serializedSize()));
        image.serialize(bytes.data());
        image.data = nullptr;
        parsed.loadFromMemory(bytes.data(), static_cast<Poco::Int32>(bytes.size()));
    }
    // Declared before parsed and kept beside it, so the serialised bytes outlive the image that
    // was read from them.
    std::vector<unsigned char> bytes;
    FxpInterface parsed;
};

// Restoring into a running instrument suspends it first; a fresh one, never
// resumed, gets no suspend (instruments treat one as a fault). Both end
// resumed. The opcodes a restore sends around its own calls:
std::vector<VstInt32> restoreSequence(bool running, const std::vector<VstInt32>& restore)
{
    // For a running instrument and {effSetProgramName} the result is effMainsChanged,
    // effSetProgramName, effMainsChanged. The list carries opcodes only; telling the suspend
    // (value 0) from the resume (value 1) is left to the tests.
    std::vector<VstInt32> opcodes;
    if (running)
        opcodes.push_back(effMainsChanged);
    opcodes.insert(opcodes.end(), restore.begin(), restore.end());
    opcodes.push_back(effMainsChanged);
    return opcodes;
}

// Resumes the loader when running, then forgets the calls so far.
void startAs(PluginLoader& loader, FakeInstrument& fake, bool running)
{
    if (running)
        loader.resume();
    // Clearing drops the resume from the record but not from the loader's own knowledge. For a
    // running start, calls[0] is then the suspend that the restore sends.
    fake.calls.clear();
}

struct ParameterLoadCase {
    // The count claimed by the header, which may disagree with the payload and with the
    // instrument. The smallest of the three decides: a count of 1000 with 3 values and 8
    // parameters writes 3, and a count of -5 writes none.
    Poco::Int32 count;
    std::vector<float> values;
    VstInt32 numParams;
    std::vector<VstInt32> written;
    bool running;
};

class ParameterLoadTest : public testing::TestWithParam<ParameterLoadCase> {};

TEST_P(ParameterLoadTest, ReadsOnlyWhatIsThereAndWhatTheInstrumentHas)
{
    const ParameterLoadCase& expected = GetParam();
    // Each parameter takes four bytes in the payload; putParameter stores it at the place that
    // belongs to its index.
    std::vector<unsigned char> payload(expected.values.size() * 4);
    for (std::size_t i = 0; i < expected.values.size(); ++i)
        FxpInterface::putParameter(payload.data(), Poco::Int32(i), expected.values[i]);
    ImageBytes image(FxpInterface::programMagic, expected.count, payload, "Params");
    FakeInstrument fake(expected.numParams, 2, false);
    PluginLoader loader;
    loader.effect = &fake.effect;
    startAs(loader, fake, expected.running);
    loader.loadState(image.parsed, true);

    std::vector<VstInt32> written;
    for (std::size_t i = 0; i < fake.parameterWrites.size(); ++i) {
        written.push_back(fake.parameterWrites[i].first);
        // Comparing the i-th write with the i-th value assumes that writes come in index order
        // from 0, which the comparison of written below confirms.
        EXPECT_EQ(fake.parameterWrites[i].second, expected.values[i]);
    }
    EXPECT_EQ(written, expected.written);
    // Parameter writes go through setParameter and are recorded apart, so they do not show among
    // the opcodes. The program name is sent even when no parameter was written, as in the case
    // with count -5.
    EXPECT_EQ(fake.opcodes(), restoreSequence(expected.running, {effSetProgramName}));
    // Skips the suspend at the front of a running restore, so that first is the position of
    // effSetProgramName in both kinds of start.
    const std::size_t first = expected.running ? 1 : 0;
    if (expected.running) {
        EXPECT_EQ(fake.calls[0].value, 0);
    }
    EXPECT_EQ(fake.calls[first].bytes, "Params");
    EXPECT_EQ(fake.calls.back().value, 1);
    EXPECT_TRUE(loader.isActive());
}

INSTANTIATE_TEST_SUITE_P(Counts, ParameterLoadTest,
                         testing::Values(ParameterLoadCase{3, {0.1f, 0.2f, 0.3f}, 3, {0, 1, 2}, false},
                                         ParameterLoadCase{3, {0.1f, 0.2f, 0.3f}, 3, {0, 1, 2}, true},
                                         ParameterLoadCase{1000, {0.1f, 0.2f, 0.3f}, 8, {0, 1, 2}, false},
                                         ParameterLoadCase{3, {0.1f, 0.2f, 0.3f}, 2, {0, 1}, true},
                                         ParameterLoadCase{1, {0.1f, 0.2f, 0.3f}, 8, {0}, false},
                                         ParameterLoadCase{-5, {0.1f}, 8, {}, true}));

struct ChunkLoadCase {
    const char* name;
    Poco::Int32 magic;
    bool selectFirstProgram;
    // What the fake returns for effSetChunk. Zero is a refusal: the loader then sends neither
    // program nor name and updates no display, but still resumes the instrument.
    VstIntPtr setChunkAnswer;
    VstInt32 chunkIndex;
    std::vector<VstInt32> after;   // opcodes after effSetChunk, before effMainsChanged 1
    bool updatesDisplay;
    bool running;
};

void PrintTo(const ChunkLoadCase& load, std::ostream* out)
{
    *out << load.name;
}

// Counts the display updates a loader asks its host for.
int displayUpdates = 0;
// The host callback is a plain function pointer and cannot carry state, so the count lives in a
// global that each user resets before the call it measures.
VstIntPtr countingHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    if (opcode == audioMasterUpdateDisplay)
        ++displayUpdates;
    return 0;
}

class ChunkLoadTest : public testing::TestWithParam<ChunkLoadCase> {};

TEST_P(ChunkLoadTest, BankOrProgramWithATerminatedCopy)
{
    const ChunkLoadCase& expected = GetParam();
    const std::vector<unsigned char> payload{'<', 'x', 'm', 'l', '>'};
    ImageBytes image(expected.magic, 1, payload, "Chunky");
    FakeInstrument fake(0, 2, true);
    fake.setChunkAnswer = expected.setChunkAnswer;
    PluginLoader loader;
    loader.effect = &fake.effect;
    loader.hostCallback = &countingHost;
    startAs(loader, fake, expected.running);
    // Reset after startAs, so that only updates caused by loadState are counted.
    displayUpdates = 0;
    loader.loadState(image.parsed, expected.selectFirstProgram);

    std::vector<VstInt32> restore{effSetChunk};
    restore.insert(restore.end(), expected.after.begin(), expected.after.end());
    EXPECT_EQ(fake.opcodes(), restoreSequence(expected.running, restore));
    ASSERT_GE(fake.calls.size(), 2u);
    const FakeInstrument::Call& setChunk = fake.calls[expected.running ? 1 : 0];
    EXPECT_EQ(setChunk.index, expected.chunkIndex);
    // The length passed to the instrument is 5, the payload alone. The copy behind it has one more
    // byte, a zero, so an instrument that reads its chunk as text finds an end. The fake records
    // that sixth byte, and the expected string needs its explicit length because a plain literal
    // would stop at the zero.
    EXPECT_EQ(setChunk.value, 5);
    EXPECT_EQ(setChunk.bytes, std::string("<xml>\0", 6)) << "followed by a zero byte";
    EXPECT_EQ(displayUpdates, expected.updatesDisplay ? 1 : 0);
}

// Bank chunks go out with index 0, program chunks with index 1. The display is updated only when a
// bank was accepted and its first program selected; a program chunk is followed by its name
// instead.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ChunkLoadTest,
    testing::Values(
        ChunkLoadCase{"bankSelectsFirst", FxpInterface::bankChunkMagic, true, 1, 0, {effSetProgram}, true, false},
        ChunkLoadCase{"bankSelectsFirstRunning", FxpInterface::bankChunkMagic, true, 1, 0, {effSetProgram}, true,
                      true},
        ChunkLoadCase{"bankKeepsProgram", FxpInterface::bankChunkMagic, false, 1, 0, {}, false, true},
        ChunkLoadCase{"bankRefused", FxpInterface::bankChunkMagic, true, 0, 0, {}, false, false},
        ChunkLoadCase{"program", FxpInterface::programChunkMagic, true, 1, 1, {effSetProgramName}, false, false},
        ChunkLoadCase{"programRunning", FxpInterface::programChunkMagic, true, 1, 1, {effSetProgramName}, false,
                      true},
        ChunkLoadCase{"programRefused", FxpInterface::programChunkMagic, true, 0, 1, {}, false, true}),
    [](const testing::TestParamInfo<ChunkLoadCase>& info) { return std::string(info.param.name); });

// The loader knows whether its instrument is active, whoever resumed it, and
// never suspends one that is not: neither a fresh one nor one suspended
// already, nor one whose restore threw before it was resumed.
struct ActivityCase {
    const char* name;
    std::function<void(PluginLoader&, FakeInstrument&)> steps;
    std::vector<VstIntPtr> mainsChanged;   // the values of every effMainsChanged sent, in order
    bool activeAfter;
};

void PrintTo(const ActivityCase& activity, std::ostream* out)
{
    *out << activity.name;
}

class LoaderActivityTest : public testing::TestWithParam<ActivityCase> {};

TEST_P(LoaderActivityTest, SuspendsOnlyAnActiveInstrument)
{
    const ActivityCase& expected = GetParam();
    FakeInstrument fake(0, 2, true);
    PluginLoader loader;
    loader.effect = &fake.effect;
    EXPECT_FALSE(loader.isActive()) << "fresh";
    expected.steps(loader, fake);

    std::vector<VstIntPtr> mainsChanged;
    // Restores also send chunks and names, so the list is reduced to effMainsChanged, whose value
    // is 1 for resume and 0 for suspend.
    for (const FakeInstrument::Call& call : fake.calls)
        if (call.opcode == effMainsChanged)
            mainsChanged.push_back(call.value);
    EXPECT_EQ(mainsChanged, expected.mainsChanged);
    EXPECT_EQ(loader.isActive(), expected.activeAfter);
}

const std::vector<unsigned char> activityChunk{'s', 't', 'a', 't', 'e'};

void restore(PluginLoader& loader)
{
    ImageBytes image(FxpInterface::programChunkMagic, 1, activityChunk, "Again");
    loader.loadState(image.parsed, true);
}

void restoreThatThrows(PluginLoader& loader, FakeInstrument& fake)
{
    // The exception from the instrument passes through loadState to the caller, so the loader's
    // idea of whether it is active has to be right before the chunk is sent.
    fake.setChunkThrows = true;
    EXPECT_THROW(restore(loader), std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, LoaderActivityTest,
    testing::Values(
        ActivityCase{"freshIsNotSuspended", [](PluginLoader& l, FakeInstrument&) { l.suspend(); }, {}, false},
        ActivityCase{"suspendedOnce",
                     [](PluginLoader& l, FakeInstrument&) {
                         l.resume();
                         l.suspend();
                         // The second suspend finds the instrument inactive and sends nothing, so
                         // only one 0 follows the 1.
                         l.suspend();
                     },
                     {1, 0},
                     false},
        ActivityCase{"resumedByTheHost",
                     [](PluginLoader& l, FakeInstrument&) {
                         // The host's own message goes through dispatch, which has to note the
                         // change. Without that the loader would take the instrument for a fresh
                         // one and drop the suspend below.
                         l.dispatch(effMainsChanged, 0, 1);
                         l.suspend();
                     },
                     {1, 0},
                     false},
        ActivityCase{"suspendedByTheHost",
                     [](PluginLoader& l, FakeInstrument&) {
                         l.resume();
                         // Since dispatch notes this suspend, the restore sends no second one,
                         // only its final resume: 1, 0, 1.
                         l.dispatch(effMainsChanged, 0, 0);
                         restore(l);
                     },
                     {1, 0, 1},
                     true},
        ActivityCase{"restoredTwice",
                     [](PluginLoader& l, FakeInstrument&) {
                         // The first restore starts fresh and sends only 1. The second finds the
                         // instrument active and sends 0 and 1, and the last suspend then adds the
                         // final 0.
                         restore(l);
                         restore(l);
                         l.suspend();
                     },
                     {1, 0, 1, 0},
                     false},
        ActivityCase{"freshRestoreThrows",
                     [](PluginLoader& l, FakeInstrument& f) {
                         // The restore throws before its resume and had nothing to suspend, so no
                         // effMainsChanged is sent at all, and the suspend after it must be
                         // dropped too.
                         restoreThatThrows(l, f);
                         l.suspend();
                     },
                     {},
                     false},
        ActivityCase{"runningRestoreThrows",
                     [](PluginLoader& l, FakeInstrument& f) {
                         // The single 0 comes from the restore, which suspends before it sends the
                         // chunk that throws. The instrument stays inactive, so the later suspend
                         // adds nothing.
                         l.resume();
                         restoreThatThrows(l, f);
                         l.suspend();
                     },
                     {1, 0},
                     false}),
    [](const testing::TestParamInfo<ActivityCase>& info) { return std::string(info.param.name); });

// ---- Round trips through real instruments ------------------------------------------

struct RoundTripCase {
    const char* name;
    std::string path;
    // Whether the instrument keeps its state as a chunk. The test checks this against the effect's
    // flags first, so a case cannot quietly exercise the other mode.
    bool chunks;
    std::vector<std::pair<VstInt32, float>> settings;   // parameters set before saving
    float tolerance;   // ZynAddSubFX adds noise far below hearing to each instance
};

void PrintTo(const RoundTripCase& trip, std::ostream* out)
{
    *out << trip.name;
}

using Channels = std::vector<std::vector<float>>;

// Plays note 60 for 8192 frames and 4096 more after its release.
// Instruments that excite strings with noise draw it from the C library's
// generator: both plays start from the same seed.
Channels play(PluginLoader& loader)
{
    std::srand(1);
    AEffect* effect = loader.effect;
    // The sample rate travels in the float argument, the block size in the value argument.
    loader.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    loader.dispatch(effSetBlockSize, 0, 256);
    loader.resume();
    Channels out(static_cast<std::size_t>(effect->numOutputs));
    std::vector<std::vector<float>> block(out.size(), std::vector<float>(256));
    std::vector<float*> pointers;
    // These pointers stay valid because block is never resized after this loop; every render call
    // writes into the same buffers, which are then appended to out.
    for (auto& channel : block)
        pointers.push_back(channel.data());
    std::vector<float> silence(256);
    // Eight input channels share one buffer of zeros. An instrument that reads more than eight
    // inputs would need a longer list.
    std::vector<float*> inputs(8, silence.data());
    // 48 blocks of 256 frames. The release at 8192 is the start of block 32, so both note events
    // fall on a block boundary and the zero offset left by the initialiser is right for them.
    for (int frame = 0; frame < 12288; frame += 256) {
        if (frame == 0 || frame == 8192) {
            VstMidiEvent event{};
            event.type = kVstMidiType;
            event.byteSize = sizeof event;
            // 0x90 is note on and 0x80 note off, both on the first MIDI channel. The cast is
            // needed because midiData holds char and both values lie above 127.
            event.midiData[0] = static_cast<char>(frame == 0 ? 0x90 : 0x80);
            event.midiData[1] = 60;
            event.midiData[2] = frame == 0 ? 100 : 0;
            VstEvents list{};
            list.numEvents = 1;
            list.events[0] = reinterpret_cast<VstEvent*>(&event);
            loader.dispatch(effProcessEvents, 0, 0, &list);
        }
        loader.processReplacing(inputs.data(), pointers.data(), 256);
        for (std::size_t channel = 0; channel < out.size(); ++channel)
            out[channel].insert(out[channel].end(), block[channel].begin(), block[channel].end());
    }
    return out;
}

class StateRoundTripTest : public testing::TestWithParam<RoundTripCase> {};

TEST_P(StateRoundTripTest, RestoredInstrumentPlaysTheSame)
{
    const RoundTripCase& trip = GetParam();
    PluginLoader original;
    ASSERT_EQ(original.load(nullptr, trip.path.c_str(), nullptr, true), PluginLoader::loaded);
    original.openAndProbe();
    EXPECT_EQ((original.effect->flags & effFlagsProgramChunks) != 0, trip.chunks);
    for (const auto& setting : trip.settings)
        original.effect->setParameter(original.effect, setting.first, setting.second);

    FxpInterface saved;
    // The image must be untouched before the save: a magic of 0 shows that what is read below was
    // written by saveState.
    ASSERT_TRUE(saved.header.fxMagic == 0 && original.saveState(saved));
    EXPECT_EQ(saved.header.fxMagic, trip.chunks ? FxpInterface::programChunkMagic : FxpInterface::programMagic);
    // Through the bytes of a preset file and back.
    std::vector<unsigned char> file(static_cast<std::size_t>(saved.serializedSize()));
    saved.serialize(file.data());
    FxpInterface image;
    ASSERT_TRUE(image.loadFromMemory(file.data(), static_cast<Poco::Int32>(file.size())));

    // The original plays only after its state was saved, so nothing that playing changes in the
    // instrument can reach the image.
    const Channels reference = play(original);
    PluginLoader restored;
    ASSERT_EQ(restored.load(nullptr, trip.path.c_str(), nullptr, true), PluginLoader::loaded);
    restored.openAndProbe();
    restored.loadState(image, true);
    // Checked before the second play, so a parameter lost in the restore is reported as such and
    // not only as a difference in sound.
    for (const auto& setting : trip.settings)
        EXPECT_FLOAT_EQ(restored.effect->getParameter(restored.effect, setting.first), setting.second);
    const Channels again = play(restored);

    float peak = 0;
    for (const auto& channel : reference)
        for (float sample : channel)
            peak = std::max(peak, std::fabs(sample));
    // Two silent recordings would also be equal, so the comparison below counts only if the note
    // was really heard.
    EXPECT_GT(peak, 0.01f) << "the note sounds";
    ASSERT_EQ(again.size(), reference.size());
    for (std::size_t channel = 0; channel < reference.size(); ++channel) {
        // A tolerance of zero demands identical samples, not merely close ones. Otherwise the
        // largest difference on each channel is held against the tolerance.
        if (trip.tolerance == 0) {
            EXPECT_EQ(again[channel], reference[channel]) << "channel " << channel;
            continue;
        }
        ASSERT_EQ(again[channel].size(), reference[channel].size());
        float difference = 0;
        for (std::size_t i = 0; i < reference[channel].size(); ++i)
            difference = std::max(difference, std::fabs(again[channel][i] - reference[channel][i]));
        EXPECT_LE(difference, trip.tolerance) << "channel " << channel;
    }
}

// The first two cases use the project's own test synth in parameter and in chunk mode. The last
// two load from /usr/lib/vst and fail at the load if those instruments are not installed.
INSTANTIATE_TEST_SUITE_P(
    Instruments, StateRoundTripTest,
    testing::Values(RoundTripCase{"testSynth", PluginHome::testSynthPath(), false, {{0, 0.02f}, {1, 0.6f}}, 0},
                    RoundTripCase{"testSynthChunks", PluginHome::testSynthPath("keltestsynth-chunks"), true,
                                  {{0, 0.03f}, {1, 0.4f}}, 0},
                    RoundTripCase{"Kars", "/usr/lib/vst/Kars-vst.so", false, {{0, 1.0f}, {1, 0.2f}, {2, 0.7f}}, 0},
                    RoundTripCase{"ZynAddSubFX", "/usr/lib/vst/ZynAddSubFX.so", true, {}, 1e-6f}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

// ---- What DISTRHO instruments complain about ------------------------------------

// Sends this process's standard error into a file for the scope; text() is
// what was written there since.
class StderrCapture {
public:
    // Works on the descriptor and not on the stream, so it also catches what a loaded library
    // writes to standard error. The flush comes first, so that text already buffered goes to the
    // real standard error and not into the file.
    StderrCapture() : file(std::tmpfile())
    {
        std::fflush(stderr);
        saved = ::dup(STDERR_FILENO);
        ::dup2(::fileno(file), STDERR_FILENO);
    }
    ~StderrCapture()
    {
        restore();
        std::fclose(file);
    }
    // A copy would share the descriptor and the file, and its destructor would close both a second
    // time.
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    std::string text()
    {
        // Reading ends the capture: later output goes to the real standard error again. Restoring
        // first also flushes the stream, so buffered text is in the file before it is read.
        restore();
        std::string written;
        std::rewind(file);
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            written.append(buffer, got);
        return written;
    }

private:
    void restore()
    {
        // A negative value means the descriptor was already put back. That lets text() and the
        // destructor both call this, in either order.
        if (saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        saved = -1;
    }
    std::FILE* file;
    int saved = -1;
};

// Debian's DISTRHO instruments print "assertion failure" on standard error
// when they are suspended without having been resumed. Their whole life
// through the loader: a fresh restore as a preset switch does it, a restore
// while playing, the cache's suspend and resume, a second suspend, the close.
class DistrhoLifecycleTest : public testing::TestWithParam<const char*> {};

TEST_P(DistrhoLifecycleTest, NoSuspendWithoutAResume)
{
    const std::string path = std::string("/usr/lib/vst/") + GetParam();
    std::string complaints;
    {
        // Opened outside the loaders' scopes and read after both have closed, so messages printed
        // while an instrument is being destroyed are caught as well.
        StderrCapture capture;
        {
            PluginLoader loader;
            ASSERT_EQ(loader.load(nullptr, path.c_str(), nullptr, true), PluginLoader::loaded);
            loader.openAndProbe();
            FxpInterface image;
            ASSERT_TRUE(loader.saveState(image));
            loader.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
            loader.dispatch(effSetBlockSize, 0, 256);
            // The instrument has been opened and configured but never resumed, so this restore
            // must send no suspend. The one after processReplacing meets an active instrument and
            // must suspend it first.
            loader.loadState(image, true);
            EXPECT_TRUE(loader.isActive());
            std::vector<float> left(256), right(256);
            float* outputs[] = {left.data(), right.data()};
            loader.processReplacing(nullptr, outputs, 256);
            loader.loadState(image, true);
            loader.suspend();
            loader.resume();
            loader.suspend();
            loader.suspend();
        }
        {
            // A fresh one restored whose restore is then repeated, closed
            // while running.
            PluginLoader loader;
            ASSERT_EQ(loader.load(nullptr, path.c_str(), nullptr, true), PluginLoader::loaded);
            loader.openAndProbe();
            FxpInterface image;
            ASSERT_TRUE(loader.saveState(image));
            // Nothing was resumed yet, so the loader has to swallow this suspend; passing it on
            // would trigger the message.
            loader.suspend();
            loader.loadState(image, true);
        }
        complaints = capture.text();
    }
    EXPECT_EQ(complaints.find("assertion failure"), std::string::npos) << complaints;

    // The capture hears them: a suspend sent straight to a fresh instance.
    StderrCapture capture;
    {
        PluginLoader loader;
        ASSERT_EQ(loader.load(nullptr, path.c_str(), nullptr, true), PluginLoader::loaded);
        loader.openAndProbe();
        // Calls the instrument's dispatcher directly, because loader.suspend() would send nothing
        // to a fresh instance. If the message did not appear here, its absence above would prove
        // nothing.
        loader.effect->dispatcher(loader.effect, effMainsChanged, 0, 0, nullptr, 0);
    }
    EXPECT_NE(capture.text().find("assertion failure"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Instruments, DistrhoLifecycleTest, testing::Values("Kars-vst.so", "Nekobi-vst.so"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Keeps the part before the dash, "Kars" from "Kars-vst.so", since
                             // dashes and dots are not allowed in a test name.
                             return std::string(info.param).substr(0, std::string(info.param).find('-'));
                         });

// ---- Default host callback ---------------------------------------------------------

TEST(PluginLoaderHost, DefaultCallbackAnswers)
{
    const auto call = [](VstInt32 opcode, VstInt32 index = 0, void* ptr = nullptr) {
        return PluginLoader::defaultHostCallback(nullptr, opcode, index, 0, ptr, 0);
    };
    EXPECT_EQ(call(audioMasterVersion), 2400);
    EXPECT_EQ(call(audioMasterGetSampleRate), 44100);
    EXPECT_EQ(call(audioMasterGetBlockSize), 1024);
    // Both constants exceed the positive range of VstInt32, so the casts keep their bit patterns
    // as negative numbers. The answer to this opcode depends on the index: 0 for this one, 1 for
    // index 1.
    EXPECT_EQ(call(static_cast<VstInt32>(0xDEADBEEF), static_cast<VstInt32>(0xDEADF00D)), 0);
    EXPECT_EQ(call(static_cast<VstInt32>(0xDEADBEEF), 1), 1);
    EXPECT_EQ(call(audioMasterCanDo), 1);
    EXPECT_EQ(call(audioMasterIdle), 1);
    char text[64] = {};
    EXPECT_EQ(call(audioMasterGetVendorString, 0, text), 1);
    EXPECT_STREQ(text, "Vantor");
    EXPECT_EQ(call(audioMasterGetProductString, 0, text), 1);
    EXPECT_STREQ(text, "Kel");
    // The directory comes back as a pointer inside the integer result, not through ptr as the
    // vendor and product strings do.
    EXPECT_STREQ(reinterpret_cast<const char*>(call(audioMasterGetDirectory)), "/VST");

    const auto* first = reinterpret_cast<const VstTimeInfo*>(call(audioMasterGetTime));
    // Copied before the second request, because the callback may hand out the same structure again
    // and overwrite it. Only the step of 1000 is checked, since an earlier request in this process
    // may already have moved the position.
    const double firstPosition = first->samplePos;
    const auto* second = reinterpret_cast<const VstTimeInfo*>(call(audioMasterGetTime));
    EXPECT_EQ(second->samplePos, firstPosition + 1000.0);
    EXPECT_EQ(second->sampleRate, 44100.0);
    EXPECT_EQ(second->tempo, 120.0);
    EXPECT_EQ(second->timeSigNumerator, 4);
    EXPECT_EQ(second->timeSigDenominator, 4);
    EXPECT_EQ(second->flags, kVstTempoValid);
}

TEST(PluginLoaderHost, SetProgramUpdatesTheDisplayThroughItsCallback)
{
    FakeInstrument fake(0, 2, false);
    PluginLoader loader;
    loader.effect = &fake.effect;
    loader.hostCallback = &countingHost;
    displayUpdates = 0;
    loader.setProgram(2);
    // An ASSERT, because calls[0] is read next. It also shows that the program change is a single
    // call, with no suspend or resume around it.
    ASSERT_EQ(fake.opcodes(), std::vector<VstInt32>{effSetProgram});
    EXPECT_EQ(fake.calls[0].value, 2);
    EXPECT_EQ(displayUpdates, 1);
}

} // namespace
