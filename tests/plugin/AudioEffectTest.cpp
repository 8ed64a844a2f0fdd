// The effect and editor bases: the base dispatcher's mapping to the virtual
// methods, the flags and host requests of the helpers, the editor's
// ownership, and the trampolines that keep every exception from the host.
#include "platform/vst/AudioEffectX.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Kept at file level because collectError gets only the line and has no object to store it in;
// SetUp empties it for each test.
std::vector<std::string> errorLines;
void collectError(const std::string& line)
{
    errorLines.push_back(line);
}

std::vector<std::pair<VstInt32, VstIntPtr>> hostRequests;
// Notes opcode and value of each request and drops the rest. Only the version question gets an
// answer other than 0.
VstIntPtr recordingHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr value, void*, float)
{
    hostRequests.push_back({opcode, value});
    return opcode == audioMasterVersion ? 2400 : 0;
}

// Deletions are counted outside the objects, since effClose destroys the probe and its editor
// before a test can ask them anything.
struct Counters {
    int effectsDeleted = 0;
    int editorsDeleted = 0;
};
Counters counters;

class CountingEditor : public AEffEditor {
public:
    using AEffEditor::AEffEditor;
    ~CountingEditor() override { ++counters.editorsDeleted; }
    bool onWheel(float distance) override { return distance > 0; }
};

// Records which method the base dispatcher called, and throws on request.
class ProbeEffect : public AudioEffectX {
public:
    explicit ProbeEffect(bool throwing = false) : AudioEffectX(&recordingHost, 4, 3), throwing(throwing) {}
    ~ProbeEffect() override { ++counters.effectsDeleted; }

    void open() override { calls += "open;"; }
    void close() override
    {
        calls += "close;";
        // The throw comes after the note, in the middle of closing, to show that the object is
        // deleted even when its close method does not finish.
        if (throwing)
            throw std::runtime_error("close failed");
    }
    void suspend() override { calls += "suspend;"; }
    void resume() override { calls += "resume;"; }
    void setProgram(VstInt32 program) override
    {
        calls += "program " + std::to_string(program) + ";";
        // The base must still be told, as effGetProgram is later expected to return the 3 set
        // here. The sample rate below is passed on for the same reason.
        AudioEffectX::setProgram(program);
    }
    void setSampleRate(float rate) override
    {
        calls += "rate " + std::to_string(static_cast<int>(rate)) + ";";
        AudioEffectX::setSampleRate(rate);
    }
    void setBlockSize(VstInt32 size) override { calls += "block " + std::to_string(size) + ";"; }
    VstInt32 processEvents(VstEvents* events) override
    {
        calls += "events " + std::to_string(events->numEvents) + ";";
        return 1;
    }
    VstInt32 setChunk(void* data, VstInt32 size, bool isPreset) override
    {
        calls += "chunk " + std::to_string(size) + (isPreset ? " preset;" : " bank;");
        return 1;
    }
    VstInt32 getVendorVersion() override
    {
        if (throwing)
            throw std::runtime_error("boom");
        return 3;
    }
    void processReplacing(float**, float**, VstInt32) override
    {
        // An int is neither a std::exception nor a text, so the log can only call it an unknown
        // exception.
        if (throwing)
            throw 42;
    }
    void setParameter(VstInt32, float) override
    {
        if (throwing)
            throw std::logic_error("bad parameter");
    }
    float getParameter(VstInt32) override
    {
        // A thrown C string is the third kind tested; its text is expected in the log just like
        // the message of a std::exception.
        if (throwing)
            throw "text";
        return 0.5f;
    }

    using AudioEffectX::isSynth;
    // Heeded by close, getVendorVersion, processReplacing, setParameter and getParameter; the
    // other overrides work normally even when it is set.
    bool throwing;
    // Each entry ends in a semicolon, so one string comparison checks the order, the arguments and
    // that nothing extra was called.
    std::string calls;
};

class AudioEffectTest : public testing::Test {
protected:
    void SetUp() override
    {
        errorLines.clear();
        hostRequests.clear();
        counters = Counters();
        AudioEffect::setErrorSink(&collectError);
    }
    void TearDown() override { AudioEffect::setErrorSink(nullptr); }

    // Goes through the function pointer in AEffect, as a host does, so that the trampoline is part
    // of what is tested.
    static VstIntPtr call(AEffect* effect, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                          void* ptr = nullptr, float opt = 0)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
};

TEST_F(AudioEffectTest, BaseDispatcherReachesTheVirtualMethods)
{
    // Not deleted here: effClose ends the object, and neither probe nor effect may be used after
    // it.
    auto* probe = new ProbeEffect();
    AEffect* effect = probe->getAeffect();
    EXPECT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(effect->object, probe);
    EXPECT_EQ(effect->numPrograms, 4);
    EXPECT_EQ(effect->numParams, 3);

    VstEvents events{};
    events.numEvents = 0;
    char chunk[10] = {};
    call(effect, effOpen);
    call(effect, effSetProgram, 0, 3);
    // With 4 programs the valid numbers are 0 to 3. Neither this call nor the one with -1 may
    // leave an entry in calls or change the current program.
    call(effect, effSetProgram, 0, 4);    // beyond the programs: ignored
    call(effect, effSetProgram, 0, -1);
    call(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    call(effect, effSetBlockSize, 0, 128);
    call(effect, effMainsChanged, 0, 1);
    call(effect, effMainsChanged, 0, 0);
    EXPECT_EQ(call(effect, effProcessEvents, 0, 0, &events), 1);
    // Index 1 stands for a single preset and 0 for the whole bank, which arrive in setChunk as
    // isPreset true and false.
    EXPECT_EQ(call(effect, effSetChunk, 1, 10, chunk), 1);
    EXPECT_EQ(call(effect, effSetChunk, 0, 10, chunk), 1);
    EXPECT_EQ(call(effect, effGetProgram), 3);
    EXPECT_EQ(call(effect, effGetVendorVersion), 3);
    EXPECT_EQ(call(effect, effGetVstVersion), 2400);
    EXPECT_EQ(call(effect, effGetParamName, 0, 0, nullptr), 0) << "no buffer, no write";
    EXPECT_EQ(call(effect, 9999), 0);
    EXPECT_EQ(probe->calls, "open;program 3;rate 48000;block 128;resume;suspend;events 0;chunk 10 preset;chunk 10 bank;");
    EXPECT_FLOAT_EQ(probe->getSampleRate(), 48000.0f);

    EXPECT_EQ(call(effect, effClose), 1);
    EXPECT_EQ(counters.effectsDeleted, 1) << "the object goes with effClose";
}

TEST_F(AudioEffectTest, FlagsHostRequestsAndTheEditor)
{
    auto* probe = new ProbeEffect();
    AEffect* effect = probe->getAeffect();
    probe->isSynth();
    probe->programsAreChunks();
    probe->canProcessReplacing();
    EXPECT_EQ(effect->flags, effFlagsIsSynth | effFlagsProgramChunks | effFlagsCanReplacing);
    // Clears only its own bit; the synth and replacing flags set before must survive.
    probe->programsAreChunks(false);
    EXPECT_EQ(effect->flags, effFlagsIsSynth | effFlagsCanReplacing);

    probe->wantEvents();
    probe->updateDisplay();
    EXPECT_EQ(probe->getMasterVersion(), 2400);
    // Exactly three, so neither the constructor nor the flag helpers may have called the host. It
    // is an ASSERT because the next lines index into the list.
    ASSERT_EQ(hostRequests.size(), 3u);
    EXPECT_EQ(hostRequests[0], std::make_pair(VstInt32(audioMasterWantMidi), VstIntPtr(1)));
    EXPECT_EQ(hostRequests[1].first, audioMasterUpdateDisplay);
    EXPECT_EQ(hostRequests[2].first, audioMasterVersion);

    probe->setEditor(new CountingEditor(probe));
    EXPECT_EQ(effect->flags & effFlagsHasEditor, effFlagsHasEditor);
    // The window handle is made up, which works only while the base editor does not use it.
    // Opening is expected to answer 0 although the editor counts as open afterwards.
    EXPECT_EQ(call(effect, effEditOpen, 0, 0, reinterpret_cast<void*>(0x1234)), 0);
    EXPECT_TRUE(probe->getEditor()->isOpen());
    EXPECT_EQ(call(effect, effEditClose), 1);
    EXPECT_FALSE(probe->getEditor()->isOpen());
    call(effect, effClose);
    EXPECT_EQ(counters.editorsDeleted, 1) << "the effect owns its editor";
}

TEST_F(AudioEffectTest, TrampolinesKeepExceptionsFromTheHost)
{
    auto* probe = new ProbeEffect(true);
    AEffect* effect = probe->getAeffect();
    // Left uninitialised, as the probe throws before it touches a sample.
    float left[8], right[8];
    float* outputs[] = {left, right};

    EXPECT_EQ(call(effect, effGetVendorVersion), 0);
    effect->processReplacing(effect, nullptr, outputs, 8);
    // The probe does not override the accumulating call; the second processReplacing line expected
    // below shows that it ends up in processReplacing.
    effect->process(effect, nullptr, outputs, 8);
    effect->setParameter(effect, 0, 1.0f);
    // 0 is the fallback after an exception; the probe's normal answer would be 0.5.
    EXPECT_EQ(effect->getParameter(effect, 0), 0.0f);
    // A clean close answers 1, a throwing one 0.
    EXPECT_EQ(call(effect, effClose), 0);
    EXPECT_EQ(counters.effectsDeleted, 1) << "a close that throws still ends the object";

    // One line per call above, in the same order. The dispatcher's lines carry the opcode, 49 for
    // effGetVendorVersion, except that effClose is given by name.
    const std::vector<std::string> expected{
        "*** AudioEffect::dispatcher(49): boom",
        "*** AudioEffect::processReplacing: unknown exception",
        "*** AudioEffect::processReplacing: unknown exception",
        "*** AudioEffect::setParameter: bad parameter",
        "*** AudioEffect::getParameter: text",
        "*** AudioEffect::dispatcher(effClose): close failed",
    };
    EXPECT_EQ(errorLines, expected);
}

} // namespace
