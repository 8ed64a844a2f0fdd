// Kel.so as a host sees it: what it exports, its entry under every name,
// the host that answers version 0, and a second process on the same home.
#include "support/PluginHome.h"
#include "support/ProgramRun.h"
#include "host/VstHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(KelLibraryTest, ExportsOnlyTheEntryNames)
{
    const ProgramRun run = ProgramRun::start("/usr/bin/nm", {"-D", "--defined-only", PluginHome::kelLibraryPath()});
    ASSERT_EQ(run.code, 0);
    std::set<std::string> names;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line))
        names.insert(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(names, (std::set<std::string>{"MAIN", "VSTPluginMain", "main"})) << run.output;
}

class KelEntryTest : public testing::TestWithParam<const char*> {};

TEST_P(KelEntryTest, CreatesTheInstrument)
{
    PluginHome home;
    VstHost host;
    ASSERT_TRUE(host.load(PluginHome::kelLibraryPath(), GetParam())) << host.error();
    AEffect* effect = host.create();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(effect->uniqueID, fourCharCode("Kel!"));
    EXPECT_EQ(effect->numPrograms, 128);
    EXPECT_EQ(effect->numParams, 1032);
    EXPECT_EQ(effect->numInputs, 2);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->flags & 0x130, 0x130);
    EXPECT_EQ(host.effectName(), "Kel");

    host.start(44100, 512);
    const auto calls = host.calls();
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const VstHost::Call& call) {
        return call.opcode == audioMasterWantMidi && call.value == 1;
    })) << "resume asks for MIDI";
    host.noteOn(60, 100);
    EXPECT_EQ(VstHost::peak(host.render(2048)), 0.0f) << "no hosted instrument yet: silence";
    // The plug-in's flavour of the core: its log, schema and scan table.
    EXPECT_EQ(home.db().scalar("select VALUE from KEL_CONFIG where ID='version'"), "19");
    EXPECT_EQ(home.db().scalar("select count(*) from sqlite_master where name='PLUGIN_SCAN'"), "1");
    host.close();
    EXPECT_EQ(home.logLines("PresetBrowserVsti::PresetBrowserVsti end").size(), 1u);
    EXPECT_EQ(home.logLines("cleanup singletons").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(EveryEntryName, KelEntryTest, testing::Values("VSTPluginMain", "main", "MAIN"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(KelLibraryTest, HostVersionZeroGetsNoEffect)
{
    PluginHome home;
    VstHost host;
    host.setVersionAnswer(0);
    ASSERT_TRUE(host.load(PluginHome::kelLibraryPath(), "VSTPluginMain"));
    EXPECT_EQ(host.create(), nullptr);
    const auto calls = host.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].opcode, audioMasterVersion);
    EXPECT_TRUE(home.logLines("").empty()) << "nothing was built, not even the log";
}

TEST(KelLibraryTest, SecondProcessOnTheSameHomeIsRefused)
{
    PluginHome home;
    RecordingHost recorder;
    AEffect* first = home.createInstance(recorder);
    ASSERT_NE(first, nullptr);

    Poco::Process::Env environment;
    environment["APPDATA"] = home.root();
    const std::vector<std::string> arguments{PluginHome::kelLibraryPath(), "-o", home.root() + "/refused.wav"};
    const ProgramRun refused = ProgramRun::start(PluginHome::playProgramPath(), arguments, "", environment);
    EXPECT_EQ(refused.code, 69) << refused.errors;
    EXPECT_NE(refused.errors.find("gave no effect"), std::string::npos) << refused.errors;

    EXPECT_EQ(first->dispatcher(first, effGetVendorVersion, 0, 0, nullptr, 0), 107) << "the first one still answers";
    PluginHome::close(first);
}

} // namespace
