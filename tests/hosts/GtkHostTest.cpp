// Kel.so in a host whose main thread runs GTK 2's main loop and redraws its
// own window in small pieces all the time (kel-gtk-host), as Ardour's GUI
// does, while Kel plays on the host's audio thread in real time and program
// changes go back and forth between amsynth's slot and Nekobi's, their
// editors opened by Kel at each change. amsynth's editor is GTK 2 too, the
// same GTK as the host's, and GTK runs on one thread at a time: the editor's
// calls must run on the host's loop, never beside it. The host lives through
// the whole run and closes Kel at its end.
#include "support/PluginHome.h"
#include "support/ProgramRun.h"
#include "support/SwitchHome.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// amsynth leaks what its effect allocates; the home's presets are made by
// loading it in this program.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:amsynth_vst.so\n";
}

TEST(GtkHost, AmsynthsEditorOpenedByKelAtEachChangeLeavesTheHostsLoopWhole)
{
    XvfbServer server(1280, 800);
    SwitchHome home({"kel.automaticallyOpenPluginsEditor: true"});
    home.addRealInstrumentPresets();
    const std::string root = home.home.root();
    const std::string bank = root + "/bank.chunk";
    const ProgramRun banked =
        ProgramRun::start(PluginHome::bankProgramPath(), {"-o", bank, "-n", "2", "amsynth", "Nekobi"});
    ASSERT_EQ(banked.code, 0) << banked.errors;

    // 12 s of changes 400 ms apart (KEL_GTK_HOST_SECONDS for longer runs):
    // amsynth's editor opens about 15 times. GTK's and fontconfig's
    // allocations kept for the process are not Kel's.
    const char* const longer = std::getenv("KEL_GTK_HOST_SECONDS");
    const std::string seconds = longer && *longer ? longer : "12";
    const ProgramRun run = ProgramRun::start(KEL_GTK_HOST, {PluginHome::kelLibraryPath(), bank, seconds, "400", "2"},
                                             root,
                                             {{"DISPLAY", server.display()},
                                              {"HOME", root},
                                              {"XDG_DATA_HOME", root + "/data"},
                                              {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}});
    ASSERT_EQ(run.code, 0) << run.errors << run.output;
    int changes = 0, redraws = 0, shown = 0, amsynth = 0;
    ASSERT_EQ(std::sscanf(run.output.c_str(), "changes %d, redraws %d, editors shown %d, amsynth's %d", &changes,
                          &redraws, &shown, &amsynth),
              4)
        << run.output << run.errors;
    EXPECT_GE(changes, std::atoi(seconds.c_str()) * 2);
    EXPECT_GT(redraws, 0) << "the host's loop redrew";
    // Each change hands the editor to the new instrument; on a busy machine
    // a later change may overtake one before its editor opened.
    EXPECT_GE(amsynth, 1) << run.output;
    EXPECT_EQ(run.errors.find("Gdk"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("X Window System error"), std::string::npos) << run.errors;
}
