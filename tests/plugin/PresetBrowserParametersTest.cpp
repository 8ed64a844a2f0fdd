// Kel's 1032 parameters: 32 user controls mapped by the synth record onto
// hosted parameters, then the hosted instrument's own 1000, with their names,
// labels and displays; the editor's slider requests with automation and MIDI
// output; pulling hosted values back into the user controls.
#include "core/KelVstiConfiguration.h"
#include "plugin/PresetBrowserVsti.h"
#include "support/FakeInstrument.h"
#include "support/KelInstanceTest.h"

#include <Poco/Delegate.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

// Drives one plug-in instance through the host's calls and the editor's events, and checks what
// reaches the hosted instrument, the host and the change event. Indexes 0 to 31 are user controls,
// and index 32 + n stands for hosted parameter n. The fixture's synth record says which hosted
// parameter a control moves, so a test first calls playTestSynth to put both instrument and record
// in place. A control set by the host is reported through changes after deliverAudioRequests,
// while a slider request and a refresh take effect before they return.
class ParametersTest : public KelInstanceTest {
protected:
    void SetUp() override
    {
        KelInstanceTest::SetUp();
        // Stops here on a null instance, because the next line already reaches into it.
        ASSERT_NE(kel, nullptr);
        kel->events.userControlChanged += Poco::delegate(this, &ParametersTest::onChanged);
        // Control 0 moves hosted parameter 1, and control 2 moves hosted parameter 0. The crossed
        // order shows up any code that uses the control's number as the hosted index.
        synth.userControls[0] = 1;   // Level
        synth.userControls[2] = 0;   // Release
        synth.userControls[4] = 7;   // beyond the instrument's two parameters
    }
    void TearDown() override
    {
        // The delegate holds a pointer to this fixture, so it is taken off while kel can still be
        // reached, before the base tears down.
        kel->events.userControlChanged -= Poco::delegate(this, &ParametersTest::onChanged);
        KelInstanceTest::TearDown();
    }
    void onChanged(const void*, const PresetBrowserEvents::UserControlValue& change) { changes.push_back(change); }

    // The test instrument as the current one, with the synth record above.
    AEffect* playTestSynth()
    {
        auto* loader = new PluginLoader();
        // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and this
        // function has one to return.
        EXPECT_EQ(loader->load(nullptr, PluginHome::testSynthPath().c_str(), kel, true), PluginLoader::loaded);
        kel->replaceCurrent(loader);
        // Points at the fixture's own record, so a test may still change the mapping after this
        // line.
        kel->currentSynth = &synth;
        return loader->effect;
    }
    std::string text(VstInt32 opcode, VstInt32 index)
    {
        // Zeroed first, so an opcode that writes nothing reads back as an empty string.
        char buffer[64] = {};
        effect->dispatcher(effect, opcode, index, 0, buffer, 0);
        return buffer;
    }
    // Lists the hosted indexes whose name was requested, in call order and with repeats. Clear the
    // recorded calls first, or requests made while loading are counted too.
    std::vector<VstInt32> namesAsked()
    {
        std::vector<VstInt32> indexes;
        for (const auto& call : PluginHome::testSynthCalls())
            if (call.opcode == effGetParamName)
                indexes.push_back(call.index);
        return indexes;
    }

    Kel::Synth synth;
    std::vector<PresetBrowserEvents::UserControlValue> changes;
};

TEST_F(ParametersTest, WithoutAHostedInstrument)
{
    // Numbered names that fit the host's eight characters whole.
    EXPECT_EQ(text(effGetParamName, 40), "Par 9");
    // Both numberings count from one: control 0 is "Ctrl 1", and index 40 is hosted parameter 40 -
    // 32 = 8, hence "Par 9".
    EXPECT_EQ(text(effGetParamName, 0), "Ctrl 1");
    EXPECT_EQ(text(effGetParamLabel, 3), "");
    EXPECT_EQ(text(effGetParamDisplay, 3), "");
    // With nothing hosted the value is dropped: it reads back as 0 and no change is reported.
    effect->setParameter(effect, 3, 0.7f);
    EXPECT_EQ(effect->getParameter(effect, 3), 0.0f);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(effect->dispatcher(effect, effCanBeAutomated, 500, 0, nullptr, 0), 1);
}

TEST_F(ParametersTest, UserControlsDriveMappedHostedParameters)
{
    AEffect* hosted = playTestSynth();
    PluginHome::clearTestSynthCalls();

    struct Case {
        VstInt32 control;
        float value;
        VstInt32 hostedParameter;   // -1: none moves
        const char* display;
        const char* name;
    };
    // The display is the percentage cut to a whole number and padded to three digits: 0.257 gives
    // 25.7 and shows "025".
    const Case cases[] = {
        {0, 0.5f, 1, "050", "Level"},
        {2, 1.0f, 0, "100", "Release"},
        {1, 0.257f, -1, "025", ""},    // unmapped: the host reads "Ctrl 2"
        {4, 0.3f, -1, "030", "?"},     // mapped beyond the instrument's parameters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        // Both values are kept so that the parameter which should not move is checked as well.
        const float before0 = hosted->getParameter(hosted, 0), before1 = hosted->getParameter(hosted, 1);
        changes.clear();
        effect->setParameter(effect, c.control, c.value);
        // The new value can be read back at once, before the queued request is delivered.
        EXPECT_EQ(effect->getParameter(effect, c.control), c.value);
        // Handed to the request thread; delivering here waits for it.
        kel->deliverAudioRequests();
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0], PresetBrowserEvents::UserControlValue(c.control, c.value));
        EXPECT_EQ(hosted->getParameter(hosted, 0), c.hostedParameter == 0 ? c.value : before0);
        EXPECT_EQ(hosted->getParameter(hosted, 1), c.hostedParameter == 1 ? c.value : before1);
        EXPECT_EQ(text(effGetParamDisplay, c.control), c.display);
        EXPECT_EQ(text(effGetParamLabel, c.control), "%");
        // An empty name in the table stands for the numbered fallback the host gets;
        // getUserControlName below leaves the same name empty.
        EXPECT_EQ(text(effGetParamName, c.control), *c.name ? c.name : "Ctrl " + std::to_string(c.control + 1));
        char name[PresetBrowserVsti::userControlNameSize];
        kel->getUserControlName(c.control, name);
        EXPECT_STREQ(name, c.name);
    }
    // Two requests for a mapped control, one through the dispatcher and one through
    // getUserControlName: control 0 asks for index 1 twice, then control 2 for index 0 twice.
    EXPECT_EQ(namesAsked(), (std::vector<VstInt32>{1, 1, 0, 0})) << "index 7 is never passed on";

    KelVstiConfiguration::instance()->useRealNamesForUserControls = false;
    // Control 0 is mapped to "Level", yet with real names off it reads "Ctrl 1" like an unmapped
    // one.
    for (VstInt32 control : {0, 31})
        EXPECT_EQ(text(effGetParamName, control), "Ctrl " + std::to_string(control + 1));
    // The configuration is a shared instance, so the setting is put back.
    KelVstiConfiguration::instance()->useRealNamesForUserControls = true;
}

TEST_F(ParametersTest, HostedParametersPassStraightThrough)
{
    AEffect* hosted = playTestSynth();
    PluginHome::clearTestSynthCalls();
    // Index 33 is hosted parameter 33 - 32 = 1. It is set directly, with no request to deliver
    // first.
    effect->setParameter(effect, 33, 0.25f);
    EXPECT_EQ(hosted->getParameter(hosted, 1), 0.25f);
    EXPECT_EQ(effect->getParameter(effect, 33), 0.25f);
    // Control 0 is mapped to this same parameter, but a direct change does not report it.
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(text(effGetParamName, 32), "Release");
    EXPECT_EQ(text(effGetParamName, 33), "Level");
    EXPECT_EQ(effect->dispatcher(effect, effCanBeAutomated, 33, 0, nullptr, 0), 1);

    // Beyond the instrument's parameters (and beyond 1031) nothing is passed on.
    effect->setParameter(effect, 34, 0.9f);
    EXPECT_EQ(effect->getParameter(effect, 34), 0.0f);
    EXPECT_EQ(text(effGetParamName, 34), "Par 3");
    // 1032 is the first index past the end, 32 + 1000, and gets no numbered name.
    EXPECT_EQ(text(effGetParamName, 1032), "");
    // With an instrument loaded the answer depends on its parameter count: 34 is hosted parameter
    // 2 of an instrument that has 0 and 1.
    EXPECT_EQ(effect->dispatcher(effect, effCanBeAutomated, 34, 0, nullptr, 0), 0);
    EXPECT_EQ(namesAsked(), (std::vector<VstInt32>{0, 1}));
}

TEST_F(ParametersTest, EmptyHostedNameShowsAsQuestionMark)
{
    FakeInstrument fake(4, 2, false);   // answers every name with nothing
    auto* loader = new PluginLoader();
    // The effect is set by hand, so no plug-in file is loaded.
    loader->effect = &fake.effect;
    kel->replaceCurrent(loader);
    kel->currentSynth = &synth;
    synth.userControls[3] = 2;
    EXPECT_EQ(text(effGetParamName, 3), "?");
    // The fake lives on this test's stack and must stop being the current instrument before it
    // goes out of scope.
    kel->replaceCurrent(nullptr);
}

TEST_F(ParametersTest, SliderRequestAutomatesAndSendsItsController)
{
    AEffect* hosted = playTestSynth();
    KelVstiConfiguration* settings = KelVstiConfiguration::instance();
    settings->userControlMidiAssignment[0] = 20;
    settings->userControlMidiAssignment[1] = 74;
    settings->userControlMidiAssignment[2] = -1;

    struct Case {
        int control;
        float value;
        bool automates;
        int controller;   // -1: none sent
    };
    // Control 1 has no hosted parameter, so the host gets no automation for it, but its controller
    // is still sent. Control 2 is the reverse: automated, with no controller assigned.
    const Case cases[] = {{0, 0.5f, true, 20}, {1, 0.8f, false, 74}, {2, 0.1f, true, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        // The host's record grows over the whole loop, so the counts are compared with those from
        // before the request.
        const std::size_t automationsBefore = host.requests(audioMasterAutomate).size();
        const std::size_t midiBefore = host.requests(audioMasterProcessEvents).size();
        kel->events.userControlChangeRequested.notify(this, PresetBrowserEvents::UserControlValue(c.control, c.value));
        EXPECT_EQ(kel->userControls[c.control], c.value);
        const auto automations = host.requests(audioMasterAutomate);
        ASSERT_EQ(automations.size(), automationsBefore + (c.automates ? 1 : 0));
        if (c.automates) {
            EXPECT_EQ(automations.back().index, c.control);
            EXPECT_EQ(automations.back().opt, c.value);
        }
        const auto midi = host.requests(audioMasterProcessEvents);
        ASSERT_EQ(midi.size(), midiBefore + (c.controller >= 0 ? 1 : 0));
        if (c.controller >= 0) {
            // A control change on the first MIDI channel; the value is scaled to 127 and cut: 0.5
            // gives 63, 0.8 gives 101.
            EXPECT_EQ(midi.back().midi, std::string({char(0xB0), char(c.controller), char(int(c.value * 127))}));
            EXPECT_EQ(midi.back().deltaFrames, 0) << "no block has played";
        }
    }
    EXPECT_EQ(hosted->getParameter(hosted, 1), 0.5f);
    EXPECT_EQ(hosted->getParameter(hosted, 0), 0.1f);
    EXPECT_TRUE(changes.empty()) << "the slider that asked shows the value already";

    // Nothing without a synth record, nor for a control beyond 31.
    const std::size_t requestsBefore = host.requests().size();
    kel->events.userControlChangeRequested.notify(this, PresetBrowserEvents::UserControlValue(32, 0.5f));
    kel->currentSynth = nullptr;
    kel->events.userControlChangeRequested.notify(this, PresetBrowserEvents::UserControlValue(0, 0.9f));
    EXPECT_EQ(host.requests().size(), requestsBefore);
    // Still the 0.5 from the first case, so the 0.9 sent without a synth record was dropped.
    EXPECT_EQ(kel->userControls[0], 0.5f);
}

TEST_F(ParametersTest, RefreshPullsChangedHostedValues)
{
    AEffect* hosted = playTestSynth();
    kel->userControls[0] = 1.0f;   // the instrument's Level is 1.0 too
    kel->userControls[1] = 0.4f;   // unmapped: left alone
    kel->userControls[4] = 0.6f;   // mapped beyond the instrument: reads 0
    hosted->setParameter(hosted, 0, 0.2f);
    kel->refreshUserControls();
    // Control 0 already equals its hosted value and is not reported. Control 2 picks up the 0.2
    // set above, and control 4 falls from 0.6 to 0.
    EXPECT_EQ(changes, (std::vector<PresetBrowserEvents::UserControlValue>{{2, 0.2f}, {4, 0.0f}}));
    EXPECT_EQ(kel->userControls[1], 0.4f);
    changes.clear();
    // NaN compares false with everything, so a test such as "difference greater than a limit"
    // would miss it and leave it in the control. Control 4 was settled by the first refresh and is
    // not reported again.
    kel->userControls[2] = nanf("");
    kel->refreshUserControls();
    EXPECT_EQ(changes, (std::vector<PresetBrowserEvents::UserControlValue>{{2, 0.2f}})) << "NaN counts as a change";
}

} // namespace
