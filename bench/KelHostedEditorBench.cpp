// What a hosted editor the window manager keeps hidden costs the host: on an
// Xvfb of the bench's own under i3, its windows floating, with and without a
// rule that moves Kel's windows (class Kel) to workspace 2 while the user
// stays on workspace 1. A bank of Nekobi presets (each slot an instrument of
// its own), every hosted editor opened automatically; the host's GUI thread
// chooses program 0, then programs 1, 3, 5 and 7, 0.5 s apart, each
// effSetProgram timed. Then a MIDI program change on the audio thread, and
// 0.4 s later the host's effGetProgram, effGetProgramName and effGetChunk on
// its GUI thread, each timed. Prints every time, per manager and run.
//
//   kel_hosted_editor_bench [--runs N]
#include "plugin/PresetBrowserVsti.h"
#include "support/SwitchKel.h"
#include "support/WindowManagerSession.h"
#include "support/XvfbServer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A call of the host's GUI thread (a thread that never renders), timed.
double onTheGuiThread(AEffect* effect, VstInt32 opcode, VstIntPtr value = 0, void* ptr = nullptr)
{
    double took = 0;
    std::thread gui([&] {
        const Clock::time_point start = Clock::now();
        effect->dispatcher(effect, opcode, 0, value, ptr, 0);
        took = msSince(start);
    });
    gui.join();
    return took;
}

void measure(const std::string& display, const char* manager, int runs)
{
    WindowManagerSession session(display, manager);
    for (int run = 0; run < runs; ++run) {
        SwitchKel k({"kel.automaticallyOpenPluginsEditor: true"});
        k.addRealInstrumentPresets();
        for (unsigned slot = 0; slot < 8; ++slot)
            k.setSlot(slot, slot % 2 ? SwitchKel::nekobiPreset : SwitchKel::nekobiSaw, SwitchKel::nekobi, 0);
        // Long after construction: the host's program numbers are not held back.
        k.kel->lastStateChange -= 60'000'000;
        k.render(256);
        onTheGuiThread(k.effect, effSetProgram, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::printf("%-9s run %d: effSetProgram on the GUI thread, ms:", manager, run + 1);
        for (const int program : {1, 3, 5, 7}) {
            std::printf("  %d: %7.1f", program, onTheGuiThread(k.effect, effSetProgram, program));
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        // A MIDI change on the audio thread, its switch made on the request
        // thread; the host's GUI reads Kel 0.4 s later.
        std::thread audio([&] {
            k.midi({{0xC0, 2, 0}});
            k.render(256);
        });
        audio.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        char name[kVstMaxProgNameLen + 1] = {};
        void* chunk = nullptr;
        const double program = onTheGuiThread(k.effect, effGetProgram);
        const double programName = onTheGuiThread(k.effect, effGetProgramName, 0, name);
        const double state = onTheGuiThread(k.effect, effGetChunk, 0, &chunk);
        std::printf("\n%-9s run %d: 0.4 s after a MIDI change, ms: effGetProgram %7.1f  effGetProgramName %7.1f  "
                    "effGetChunk %7.1f\n",
                    manager, run + 1, program, programName, state);
        std::fflush(stdout);
        k.kel->deliverAudioRequests();
    }
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: kel_hosted_editor_bench [--runs N]\n");
            return 64;
        }
    }
    XvfbServer server(1280, 800);
    // The bench's own process: its windows go to its own server.
    setenv("DISPLAY", server.display().c_str(), 1);
    std::printf("hosted editors under i3 (floating), Nekobi in every slot, each editor opened automatically\n");
    for (const char* manager : {"i3", "i3parked"})
        measure(server.display(), manager, runs);
    return 0;
}
