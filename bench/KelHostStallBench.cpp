// How long the host's GUI stands still while Kel opens a hosted instrument's
// editor on the host's loop: kel-gtk-host (GTK 2's main loop on its main
// thread, a timer ticking every 2 ms, Kel on a real-time audio thread) on an
// Xvfb of the bench's own, over a bank of LSP Trigger, amsynth and Nekobi,
// every hosted editor opened automatically, a MIDI program change to the
// next slot every second. The host measures, for each map of an editor
// window, the longest gap between two ticks of its timer that started
// before that map (after the one before) and ended at most a second before
// it; printed per run and instrument (longest, median, opens), then over
// all runs per instrument (median of the runs' longest, longest of all).
//
//   kel_host_stall_bench [--runs N] [--seconds S] [--kel Kel.so] [--host kel-gtk-host]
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

namespace {

struct Stall {
    double longest = 0, median = 0;
    int opens = 0;
};

// The host's "stall <longest> <median> <opens> <title>" lines.
std::map<std::string, Stall> readStalls(const ProgramRun& run)
{
    std::map<std::string, Stall> stalls;
    for (const std::string& line : run.outputLines()) {
        Stall stall;
        int title = 0;
        if (std::sscanf(line.c_str(), "stall %lf %lf %d %n", &stall.longest, &stall.median, &stall.opens, &title) ==
                3 &&
            title > 0)
            stalls[line.substr(static_cast<std::size_t>(title))] = stall;
    }
    return stalls;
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
    std::string kel = PluginHome::kelLibraryPath();
    std::string host = KEL_GTK_HOST;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(std::atoi(argv[++i]), 1);
        else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = argv[++i];
        else if (!std::strcmp(argv[i], "--kel") && i + 1 < argc)
            kel = argv[++i];
        else if (!std::strcmp(argv[i], "--host") && i + 1 < argc)
            host = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: kel_host_stall_bench [--runs N] [--seconds S] [--kel Kel.so] [--host kel-gtk-host]\n");
            return 64;
        }
    }
    XvfbServer server(1280, 800);
    SwitchHome home({"kel.automaticallyOpenPluginsEditor: true"});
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
    std::printf("host loop stalls per editor open (ms), %s\n%s s of changes 1 s apart per run, editors opened "
                "automatically\n",
                kel.c_str(), seconds.c_str());
    std::map<std::string, std::vector<double>> longest;
    std::map<std::string, double> worst;
    for (int run = 1; run <= runs; ++run) {
        const ProgramRun hosted =
            ProgramRun::start(host, {"--settle", "1000", kel, bank, seconds, "1000", "3"}, root,
                              {{"DISPLAY", server.display()},
                               {"HOME", root},
                               {"XDG_DATA_HOME", root + "/data"},
                               {"ASAN_OPTIONS", "detect_leaks=0"}});
        if (hosted.code != 0) {
            std::printf("run %d: the host ended with %d\n%s\n", run, hosted.code, hosted.errors.c_str());
            continue;
        }
        for (const auto& title : readStalls(hosted)) {
            std::printf("run %d  %-22s longest %7.1f  median %7.1f  opens %d\n", run, title.first.c_str(),
                        title.second.longest, title.second.median, title.second.opens);
            longest[title.first].push_back(title.second.longest);
            worst[title.first] = std::max(worst[title.first], title.second.longest);
        }
        std::fflush(stdout);
    }
    std::printf("over %d runs:\n", runs);
    for (const auto& title : longest)
        std::printf("%-22s median of the runs' longest %7.1f  longest %7.1f\n", title.first.c_str(),
                    median(title.second), worst[title.first]);
    return 0;
}
