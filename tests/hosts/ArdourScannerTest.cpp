// Ardour's own VST2 scanner loads, instantiates and queries a plug-in in a
// process of its own, as Ardour does before it offers the plug-in to a
// musician. Kel.so in a home laid out by kel-setup is found as the
// instrument it is; without a settings folder there is no instance, and the
// host is told so without a crash. Debian's Kars goes through the same
// set-up, so that a scanner that cannot load anything fails here too.
#include "hosts/ArdourHost.h"
#include "support/PluginHome.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

namespace {

struct ScanCase {
    const char* name;
    std::string plugin;
    bool laidOut;                                  // kel-setup ran in the home
    std::map<std::string, std::string> expected;   // the record's attributes; empty: no record
    const char* said;                              // a text the scanner's output holds
};

void PrintTo(const ScanCase& scanCase, std::ostream* out)
{
    *out << scanCase.name;
}

class ArdourScannerTest : public testing::TestWithParam<ScanCase> {};

TEST_P(ArdourScannerTest, ReportsThePlugin)
{
    const ScanCase& scanCase = GetParam();
    HostHome home;
    if (scanCase.laidOut) {
        ASSERT_NO_FATAL_FAILURE(home.layOutKel());
    }

    const ProgramRun run = ArdourHost::scan(home, scanCase.plugin);
    ASSERT_EQ(run.code, 0) << run.errors << run.output;
    EXPECT_EQ(ArdourHost::sanitizerReport(run), "") << run.errors;
    EXPECT_NE((run.output + run.errors).find(scanCase.said), std::string::npos) << run.errors << run.output;

    const std::map<std::string, std::string> record = ArdourHost::scanRecord(run);
    if (scanCase.expected.empty()) {
        EXPECT_TRUE(record.empty()) << run.output;
        return;
    }
    for (const auto& attribute : scanCase.expected) {
        const auto found = record.find(attribute.first);
        ASSERT_NE(found, record.end()) << attribute.first << " missing in " << run.output;
        EXPECT_EQ(found->second, attribute.second) << attribute.first;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, ArdourScannerTest,
    testing::Values(
        ScanCase{"Kel", PluginHome::kelLibraryPath(), true,
                 {{"id", "1264938017"},   // 'Kel!'
                  {"name", "Kel"},
                  {"creator", "Vantor"},
                  {"is_instrument", "1"},
                  {"n_outputs", "2"},
                  {"n_midi_inputs", "1"},
                  {"can_process_replace", "1"}},
                 "Found Plugin: '!leK' Kel"},
        ScanCase{"KelWithoutSettingsFolder", PluginHome::kelLibraryPath(), false, {},
                 "Kel could not be instantiated"},
        ScanCase{"Kars", "/usr/lib/vst/Kars-vst.so", false,
                 {{"id", "1145795187"},   // 'DKrs'
                  {"name", "Kars"},
                  {"is_instrument", "1"},
                  {"n_outputs", "1"},
                  {"n_midi_inputs", "1"}},
                 "Found Plugin: 'srKD' Kars"}),
    [](const testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

} // namespace
