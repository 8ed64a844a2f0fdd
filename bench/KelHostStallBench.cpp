// How long the host's GUI stands still while Kel opens a hosted instrument's
// editor, and how long the host's loop spends inside its own program
// changes: kel-gtk-host (GTK 2's main loop on its main thread, a timer
// ticking every 2 ms, Kel on a real-time audio thread) on an Xvfb of the
// bench's own, over a bank of LSP Trigger, amsynth and Nekobi, the loop
// choosing the next slot with effSetProgram every period, with every hosted
// editor opened automatically and with none.
//
// The host measures, for each map of an editor window, the longest gap
// between two ticks of its timer that started before that map (after the one
// before) and ended at most a second before it, and the time each of its
// effSetProgram calls took, per slot chosen. Printed per run and instrument
// (longest effSetProgram, longest stall per open, median stall, opens), then
// over all runs per setting and instrument (median of the runs' longest,
// longest of all).
//
//   kel_host_stall_bench [--runs N] [--seconds S] [--period MS] [--kel Kel.so] [--host kel-gtk-host]
//
// --kel names any Kel.so, so that two builds compare on the same home: a
// sanitized Kel.so needs the sanitized kel-gtk-host of its own build
// (--host), the default being the host built beside this bench.
#include "support/PluginHome.h"
#include "support/ProgramRun.h"
#include "support/SwitchHome.h"
#include "support/XvfbServer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// amsynth leaks what its effect allocates; the homes' presets are made by
// loading it in this program.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:amsynth_vst.so\nleak:libfontconfig.so\n";
}

namespace {

// The bank's instruments by slot, with what their editor windows' titles hold.
struct Instrument {
    const char* synth;
    const char* title;
};
const Instrument instruments[] = {{"LSP Trigger", "Trigger"}, {"amsynth", "amsynth"}, {"Nekobi", "Nekobi"}};

struct Figures {
    double longestSetProgram = 0;
    double longestStall = 0, medianStall = 0;
    int opens = 0;
};

// The host's "set program to <slot> <calls> longest <ms>" and "stall
// <longest> <median> <opens> <title>" lines, per instrument.
std::map<std::string, Figures> readFigures(const ProgramRun& run)
{
    std::map<std::string, Figures> figures;
    for (const std::string& line : run.outputLines()) {
        int slot = 0, calls = 0, title = 0;
        double longest = 0, median = 0;
        if (std::sscanf(line.c_str(), "set program to %d %d longest %lf", &slot, &calls, &longest) == 3 &&
            slot >= 0 && slot < 3) {
            figures[instruments[slot].synth].longestSetProgram = longest;
            continue;
        }
        int opens = 0;
        if (std::sscanf(line.c_str(), "stall %lf %lf %d %n", &longest, &median, &opens, &title) == 3 && title > 0) {
            const std::string name = line.substr(static_cast<std::size_t>(title));
            for (const Instrument& instrument : instruments)
                if (name.find(instrument.title) != std::string::npos) {
                    Figures& each = figures[instrument.synth];
                    each.longestStall = longest;
                    each.medianStall = median;
                    each.opens = opens;
                }
        }
    }
    return figures;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    std::string seconds = "12";
    std::string period = "300";
    std::string kel = PluginHome::kelLibraryPath();
    std::string host = KEL_GTK_HOST;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(std::atoi(argv[++i]), 1);
        else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = argv[++i];
        else if (!std::strcmp(argv[i], "--period") && i + 1 < argc)
            period = argv[++i];
        else if (!std::strcmp(argv[i], "--kel") && i + 1 < argc)
            kel = argv[++i];
        else if (!std::strcmp(argv[i], "--host") && i + 1 < argc)
            host = argv[++i];
        else {
            std::fprintf(stderr, "usage: kel_host_stall_bench [--runs N] [--seconds S] [--period MS] [--kel Kel.so] "
                                 "[--host kel-gtk-host]\n");
            return 64;
        }
    }
    XvfbServer server(1280, 800);
    std::printf("host loop stalls per editor open and effSetProgram on the loop (ms), %s\n%s s of effSetProgram "
                "%s ms apart per run\n",
                kel.c_str(), seconds.c_str(), period.c_str());
    for (const bool opens : {true, false}) {
        const char* const setting = opens ? "on" : "off";
        SwitchHome home({std::string("kel.automaticallyOpenPluginsEditor: ") + (opens ? "true" : "false")});
        home.addRealInstrumentPresets();
        home.addLspTriggerPreset();
        const std::string root = home.home.root();
        const std::string bank = root + "/bank.chunk";
        const ProgramRun banked = ProgramRun::start(PluginHome::bankProgramPath(),
                                                    {"-o", bank, "-n", "3", "LSP Trigger", "amsynth", "Nekobi"});
        if (banked.code != 0) {
            std::fprintf(stderr, "no bank: %s\n", banked.errors.c_str());
            return 1;
        }
        std::map<std::string, std::vector<double>> setPrograms, stalls;
        std::map<std::string, double> worstSetProgram, worstStall;
        for (int run = 1; run <= runs; ++run) {
            const ProgramRun hosted =
                ProgramRun::start(host, {"--set-program", "--settle", "1000", kel, bank, seconds, period, "3"}, root,
                                  {{"DISPLAY", server.display()},
                                   {"HOME", root},
                                   {"XDG_DATA_HOME", root + "/data"},
                                   {"ASAN_OPTIONS", "detect_leaks=0"}});
            if (hosted.code != 0) {
                std::printf("automatic opening %s, run %d: the host ended with %d\n%s\n", setting, run, hosted.code,
                            hosted.errors.c_str());
                continue;
            }
            for (const auto& each : readFigures(hosted)) {
                const Figures& figures = each.second;
                std::printf("automatic opening %-3s run %d  %-12s set program longest %7.1f  stall longest %7.1f  "
                            "median %7.1f  opens %d\n",
                            setting, run, each.first.c_str(), figures.longestSetProgram, figures.longestStall,
                            figures.medianStall, figures.opens);
                setPrograms[each.first].push_back(figures.longestSetProgram);
                worstSetProgram[each.first] = std::max(worstSetProgram[each.first], figures.longestSetProgram);
                if (figures.opens > 0) {
                    stalls[each.first].push_back(figures.longestStall);
                    worstStall[each.first] = std::max(worstStall[each.first], figures.longestStall);
                }
            }
            std::fflush(stdout);
        }
        std::printf("automatic opening %s, over %d runs (median of the runs' longest, longest):\n", setting, runs);
        for (const auto& each : setPrograms)
            std::printf("  %-12s set program %7.1f %7.1f   stall per open %7.1f %7.1f\n", each.first.c_str(),
                        median(each.second), worstSetProgram[each.first], median(stalls[each.first]),
                        worstStall[each.first]);
        std::fflush(stdout);
    }
    return 0;
}
