// Times Kel's editor window off-screen over a real instance, the base
// database and the default skin:
//   - opening: from effEditOpen to the end of the first complete draw (the
//     idle calls until nothing is left to draw, the instance's opening
//     events included), the first opening in the process and later ones;
//   - a full redraw of the 1001 x 700 frame with every view invalid, also
//     with the store row and the about panel shown, and with the options
//     window shown (its synth list filled).
// Each case runs twice: with default settings, and with a user key set and
// the preset service unreachable (a closed loopback port). Prints p50 and
// p95 per case.
//
//   kel_editor_bench [--rounds N]
#include "DefaultSkin.h"
#include "editor/PresetBrowserVstiEditor.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/GuiQueue.h"
#include "plugin/PresetBrowserVsti.h"
#include "support/PluginHome.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

void report(const char* name, const std::vector<double>& ms)
{
    std::printf("%-48s n=%-4zu p50 %8.3f ms   p95 %8.3f ms\n", name, ms.size(), percentile(ms, 0.5),
                percentile(ms, 0.95));
}

struct Instance {
    explicit Instance(const std::vector<std::string>& settings) : home(true, settings)
    {
        std::string error;
        if (!DefaultSkin::write(home.db().folder() + "skins/default/", error)) {
            std::fprintf(stderr, "cannot lay out the skin: %s\n", error.c_str());
            std::exit(1);
        }
        effect = home.createInstance(host);
        editor = dynamic_cast<PresetBrowserVstiEditor*>(PluginHome::instance(effect)->getEditor());
        editor->platformType = VSTGUI::kOffscreen;
    }
    ~Instance() { PluginHome::close(effect); }
    VstIntPtr dispatch(VstInt32 opcode, void* ptr = nullptr) { return effect->dispatcher(effect, opcode, 0, 0, ptr, 0); }
    // effEditOpen, then idle until a pass draws nothing new (self-sizing
    // texts take their size at the first drawing and draw at the next).
    double open()
    {
        const Clock::time_point start = Clock::now();
        if (dispatch(effEditOpen, &parent) != 1) {
            std::fprintf(stderr, "the editor did not open\n");
            std::exit(1);
        }
        dispatch(effEditIdle);
        dispatch(effEditIdle);
        return msSince(start);
    }

    PluginHome home;
    RecordingHost host;
    AEffect* effect = nullptr;
    PresetBrowserVstiEditor* editor = nullptr;
    int parent = 0;
};

void run(const char* label, const std::vector<std::string>& settings, int rounds)
{
    Instance kel(settings);
    std::vector<double> first{kel.open()};
    kel.dispatch(effEditClose);
    std::vector<double> later;
    for (int round = 0; round < rounds; ++round) {
        later.push_back(kel.open());
        kel.dispatch(effEditClose);
    }
    kel.open();
    kel.editor->closeModalPanel();
    kel.dispatch(effEditIdle);
    std::vector<double> redraw;
    for (int round = 0; round < rounds * 4; ++round) {
        kel.editor->getFrame()->invalid();
        const Clock::time_point start = Clock::now();
        kel.dispatch(effEditIdle);
        redraw.push_back(msSince(start));
    }
    // The store row (for a preset the base database does not price) and the
    // about panel over everything, glowing icon included.
    const unsigned int anyPreset = 1;
    PluginHome::instance(kel.effect)->events.presetForSaleSelected.notify(nullptr, anyPreset);
    kel.editor->showInfoPanel();
    kel.dispatch(effEditIdle);
    kel.dispatch(effEditIdle);
    std::vector<double> panels;
    for (int round = 0; round < rounds * 4; ++round) {
        kel.editor->getFrame()->invalid();
        const Clock::time_point start = Clock::now();
        kel.dispatch(effEditIdle);
        panels.push_back(msSince(start));
    }
    // The options window over everything, its synth list rebuilt at the showing.
    kel.editor->closeModalPanel();
    kel.editor->showConfigWindow();
    kel.dispatch(effEditIdle);
    kel.dispatch(effEditIdle);
    std::vector<double> options;
    for (int round = 0; round < rounds * 4; ++round) {
        kel.editor->getFrame()->invalid();
        const Clock::time_point start = Clock::now();
        kel.dispatch(effEditIdle);
        options.push_back(msSince(start));
    }
    kel.dispatch(effEditClose);
    std::printf("-- %s\n", label);
    report("open, first of the instance (run 1: of the process)", first);
    report("open, later", later);
    report("full redraw 1001x700", redraw);
    report("full redraw, store row and about panel shown", panels);
    report("full redraw, options window shown", options);
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 50;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
    run("default settings", {}, rounds);
    run("user key set, service unreachable",
        {"server.userKey: 0123456789abcdef", "server.listenerURL: http://127.0.0.1:9/kellistener"}, rounds);
    return 0;
}
