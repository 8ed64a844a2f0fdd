// The instance's dispatcher: what it answers itself, the program-change gate,
// the names of the bank's programs, and what it passes on to the hosted
// instrument (the project's test instrument, whose own record shows what
// arrived).
#include "support/KelInstanceTest.h"

#include "plugin/PluginLoader.h"
#include "plugin/PresetBrowserVsti.h"
#include "platform/os/SharedLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the dispatcher by sending opcodes through the fixture's dispatch and comparing return
// values and text. Without an instrument, a table of fixed answers and the bank's program names
// are checked; the name tests write preset ids straight into the bank chunk and take the names
// from database rows. The gate test fixes the clock and listens for the slot request event. The
// last test loads a real instrument and compares the opcodes it recorded with the list expected to
// pass through, so an opcode answered by the instance must be absent there.
class DispatcherTest : public KelInstanceTest {
protected:
    // Fills the buffer with 'x' first, so an answer that lacks its terminator comes back with
    // trailing x's instead of passing by luck on zeroed memory. The last byte is zeroed so that
    // the returned string still ends inside the buffer.
    std::string text(VstInt32 opcode, VstInt32 index = 0)
    {
        char buffer[256];
        std::memset(buffer, 'x', sizeof(buffer));
        buffer[255] = 0;
        const VstIntPtr result = dispatch(opcode, index, 0, buffer);
        EXPECT_EQ(result, 1) << "opcode " << opcode;
        return buffer;
    }
    // Writes the id into the slot's field low byte first, whatever the machine's byte order: 4242
    // is 0x1092, so the bytes are 92 10 00 00. The slot is not range-checked; callers must stay
    // within the bank's 0 to 127.
    void setBankSlot(VstInt32 slot, Poco::UInt32 presetId)
    {
        unsigned char* field = kel->bankChunk + PresetBrowserVsti::programSlotOffset +
                               static_cast<std::size_t>(slot) * PresetBrowserVsti::programSlotSize;
        for (int i = 0; i < 4; ++i)
            field[i] = static_cast<unsigned char>(presetId >> (8 * i));
    }
};

struct OwnAnswer {
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    // Serves as input for effCanDo and, for the name opcodes, as the sign that an output buffer is
    // wanted.
    const char* textIn;     // copied into the pointer's buffer; null: no pointer
    VstIntPtr result;
    const char* textOut;    // null: not checked
};

TEST_F(DispatcherTest, AnswersOfItsOwnWithoutAHostedInstrument)
{
    // Indexes 128 and -1 lie just outside the bank and still return 1 with a name. The canDo
    // strings one letter away from a supported one expect 0, which pins an exact match rather than
    // a prefix match.
    const OwnAnswer answers[] = {
        {effGetEffectName, 0, 0, "", 1, "Kel"},
        {effGetProductString, 0, 0, "", 1, "Kel"},
        {effGetVendorString, 0, 0, "", 1, "Vantor"},
        {effGetVendorVersion, 0, 0, nullptr, 107, nullptr},
        {effGetVstVersion, 0, 0, nullptr, 2400, nullptr},
        {effGetProgramName, 0, 0, "", 1, "none"},
        {effGetProgramNameIndexed, 0, 0, "", 1, "[none]"},
        {effGetProgramNameIndexed, 128, 0, "", 1, "[none]"},
        {effGetProgramNameIndexed, -1, 0, "", 1, "[none]"},
        {effCanDo, 0, 0, "hasCockosExtensions", 0xbeef0000, nullptr},
        {effCanDo, 0, 0, "supportTindraExtensions", 1, nullptr},
        {effCanDo, 0, 0, "receiveVstEvents", 1, nullptr},
        {effCanDo, 0, 0, "receiveVstMidiEvent", 1, nullptr},
        {effCanDo, 0, 0, "sendVstEvents", 1, nullptr},
        {effCanDo, 0, 0, "sendVstMidiEvent", 1, nullptr},
        {effCanDo, 0, 0, "sendVstMidiEvents", 0, nullptr},
        {effCanDo, 0, 0, "hasCockosExtension", 0, nullptr},
        {effCanDo, 0, 0, "", 0, nullptr},
        {effCanDo, 0, 0, nullptr, 0, nullptr},
        {effBeginSetProgram, 0, 0, nullptr, 1, nullptr},
        {effEndSetProgram, 0, 0, nullptr, 1, nullptr},
        {effVendorSpecific, fourCharCode("stCA"), fourCharCode("Whee"), nullptr, 0, nullptr},
        {effGetPlugCategory, 0, 0, nullptr, 0, nullptr},
        {effGetNumMidiInputChannels, 0, 0, nullptr, 0, nullptr},
        {effGetTailSize, 0, 0, nullptr, 0, nullptr},
        {effEditOpen, 0, 0, nullptr, 0, nullptr},
    };
    for (const OwnAnswer& answer : answers) {
        // A fresh zeroed buffer for each row keeps one answer's text from satisfying the next
        // row's check.
        char buffer[256] = {};
        if (answer.textIn)
            std::strcpy(buffer, answer.textIn);
        const VstIntPtr result = dispatch(answer.opcode, answer.index, answer.value, answer.textIn ? buffer : nullptr);
        EXPECT_EQ(result, answer.result) << "opcode " << answer.opcode << " " << (answer.textIn ? answer.textIn : "");
        if (answer.textOut) {
            EXPECT_STREQ(buffer, answer.textOut) << "opcode " << answer.opcode;
        }
    }
}

TEST_F(DispatcherTest, BankProgramNamesFromTheDatabase)
{
    // The first name has 24 characters and is expected back with 23, since a VST program name has
    // room for 24 bytes including the terminator.
    home.db().exec("insert into ITEMS(ITEM_ID, ITEM_NAME, STATUS) values "
                   "(4242, 'Twenty-four characters!!', 1), (4243, 'Short', 1)");
    setBankSlot(3, 4242);
    setBankSlot(4, 4243);
    setBankSlot(5, 999);   // a preset the database does not hold
    // 127 is the last slot, so together with the request for 128 below it checks both sides of the
    // upper bound.
    setBankSlot(127, 4243);
    EXPECT_EQ(text(effGetProgramNameIndexed, 3), "Twenty-four characters!");
    EXPECT_EQ(text(effGetProgramNameIndexed, 4), "Short");
    EXPECT_EQ(text(effGetProgramNameIndexed, 5), "[none]");
    EXPECT_EQ(text(effGetProgramNameIndexed, 6), "[none]");
    EXPECT_EQ(text(effGetProgramNameIndexed, 127), "Short");
    EXPECT_EQ(text(effGetProgramNameIndexed, 128), "[none]");
}

struct GateCase {
    Poco::Int64 elapsedMicroseconds;
    bool fires;
};

void PrintTo(const GateCase& gate, std::ostream* out)
{
    *out << gate.elapsedMicroseconds << " us";
}

// Adds WithParamInterface rather than TestWithParam, because DispatcherTest already brings in
// testing::Test and a second copy of that base would be ambiguous.
class ProgramGateTest : public DispatcherTest, public testing::WithParamInterface<GateCase> {
public:
    void onSlot(const void* sender, const unsigned int& slot) { requests.push_back({sender, slot}); }
    std::vector<std::pair<const void*, unsigned int>> requests;
};

TEST_P(ProgramGateTest, ProgramChangeWaitsASecondAfterConstruction)
{
    const Poco::Int64 now = 5'000'000'000;
    // A constant clock makes the elapsed time exact. The wait is measured from lastStateChange,
    // which the next line sets back by the case's amount.
    kel->setClock([now] { return now; });
    kel->lastStateChange = now - GetParam().elapsedMicroseconds;
    // Inside TEST_P, this points to a generated subclass; the cast gives the object and the method
    // pointer the same class, as the delegate template requires.
    kel->events.bankSlotSelectRequested += Poco::delegate(static_cast<ProgramGateTest*>(this), &ProgramGateTest::onSlot);

    // The host gets 1 whether or not the request fires, so the return value cannot tell the two
    // cases apart; the recorded events do.
    EXPECT_EQ(dispatch(effSetProgram, 0, 9), 1);
    // Slot 9 is empty: whether asked or gated, nothing switches, and the
    // program number stays the slot that plays.
    EXPECT_EQ(dispatch(effGetProgram), 0) << "the host's choice, not what plays";
    // Removed with the same object and method, which is how Poco finds the delegate, and before
    // the ASSERT below, which could leave the test early with it still attached.
    kel->events.bankSlotSelectRequested -= Poco::delegate(static_cast<ProgramGateTest*>(this), &ProgramGateTest::onSlot);
    if (GetParam().fires) {
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].first, static_cast<const void*>(kel));
        EXPECT_EQ(requests[0].second, 9u);
    } else {
        EXPECT_TRUE(requests.empty());
    }
}

// The middle cases pin the limit to a whole millisecond: 1,000,999 us is still 1000 ms and is
// gated, while 1,001,000 us is 1001 ms and fires.
INSTANTIATE_TEST_SUITE_P(Milliseconds, ProgramGateTest,
                         testing::Values(GateCase{999'000, false}, GateCase{1'000'999, false},
                                         GateCase{1'001'000, true}, GateCase{60'000'000, true}),
                         [](const testing::TestParamInfo<GateCase>& info) {
                             return "after" + std::to_string(info.param.elapsedMicroseconds) + "us";
                         });

TEST_F(DispatcherTest, TheRestGoesToTheHostedInstrument)
{
    // The test keeps the instrument's library open so that its record
    // survives the loader's unloading at effClose.
    std::string error;
    Vantor::os::LibraryHandle keep = Vantor::os::openLibrary(PluginHome::testSynthPath(), error);
    ASSERT_NE(keep, nullptr) << error;

    auto* loader = new PluginLoader();
    ASSERT_EQ(loader->load(nullptr, PluginHome::testSynthPath().c_str(), kel, true), PluginLoader::loaded);
    EXPECT_EQ(loader->effect->user, static_cast<void*>(kel));
    // The instance takes over the loader here, so the test never deletes it.
    kel->replaceCurrent(loader);
    kel->currentPreset.name = "A name longer than twenty-three characters";
    // Drops whatever loading recorded, so that the comparison below starts with the first opcode
    // sent from here.
    PluginHome::clearTestSynthCalls();

    // Passed on, with the instrument's answers.
    EXPECT_EQ(dispatch(effGetPlugCategory), 2);
    EXPECT_EQ(dispatch(effGetNumMidiInputChannels), 16);
    dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    dispatch(effSetBlockSize, 0, 256);
    dispatch(effMainsChanged, 0, 1);
    VstMidiEvent note{};
    note.type = kVstMidiType;
    note.byteSize = sizeof(note);
    note.midiData[0] = static_cast<char>(0x90);
    note.midiData[1] = 60;
    note.midiData[2] = 100;
    VstEvents list{};
    list.numEvents = 1;
    // VstEvents has room for two event pointers in the struct itself, so a single event needs no
    // larger allocation.
    list.events[0] = reinterpret_cast<VstEvent*>(&note);
    EXPECT_EQ(dispatch(effProcessEvents, 0, 0, &list), 1);
    // The events reach the instrument with the audio block they belong to.
    std::vector<float> left(256), right(256);
    float* outputs[2] = {left.data(), right.data()};
    kel->processReplacing(nullptr, outputs, 256);

    // Answered here, never seen by the instrument.
    EXPECT_EQ(text(effGetEffectName), "Kel");
    EXPECT_EQ(text(effGetProgramName), "A name longer than twen");
    char canDo[] = "receiveVstEvents";
    EXPECT_EQ(dispatch(effCanDo, 0, 0, canDo), 1);
    char unknown[] = "bypass";
    EXPECT_EQ(dispatch(effCanDo, 0, 0, unknown), 0);
    EXPECT_EQ(dispatch(effVendorSpecific, 1, 2), 0);
    EXPECT_EQ(dispatch(effGetVendorVersion), 107);
    EXPECT_EQ(dispatch(effEditIdle), 1) << "Kel's own editor idles; the instrument is not asked";
    char parameterName[64] = {};
    // The result is not checked; what matters is that effGetParamName is missing from the
    // instrument's record.
    dispatch(effGetParamName, 40, 0, parameterName);

    // Order counts: effProcessEvents stands last because the events arrive with the
    // processReplacing call, after the setup opcodes.
    const std::vector<VstInt32> passed{effGetPlugCategory, effGetNumMidiInputChannels, effSetSampleRate,
                                       effSetBlockSize, effMainsChanged, effProcessEvents};
    auto calls = PluginHome::testSynthCalls();
    std::vector<VstInt32> opcodes;
    for (const auto& call : calls)
        opcodes.push_back(call.opcode);
    EXPECT_EQ(opcodes, passed);
    // Must stop the test on a mismatch, since the fixed indexes below would otherwise read past
    // the end. Index 3 is effSetBlockSize and index 4 is effMainsChanged.
    ASSERT_EQ(calls.size(), passed.size());
    EXPECT_EQ(calls[3].value, 256);
    EXPECT_EQ(calls[4].value, 1);
    const auto requests = host.requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const RecordingHost::Request& request) {
        return request.opcode == audioMasterWantMidi && request.value == 1;
    })) << "its own resume ran first";

    // Closing suspends and closes the instrument.
    PluginHome::clearTestSynthCalls();
    PluginHome::close(effect);
    // Leaves no pointer to the closed instance in the fixture; kel must not be used from here on
    // either.
    effect = nullptr;
    calls = PluginHome::testSynthCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].opcode, effMainsChanged);
    EXPECT_EQ(calls[0].value, 0);
    EXPECT_EQ(calls[1].opcode, effClose);
    // Comes last because the record read above lives in the library this handle keeps loaded.
    Vantor::os::closeLibrary(keep);
}

} // namespace
