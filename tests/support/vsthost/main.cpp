// kel-test-host PLUGIN ENTRY: loads the plug-in library, creates its effect
// through the named entry, plays middle C for half a second and prints one
// line: "effect <unique ID> peak <largest sample>". Exit codes: 0 played,
// 1 the library or the entry could not be found, 2 the plug-in gave no
// effect, 64 wrong arguments.
#include "support/vsthost/VstTestHost.h"

#include <cstdio>

// ZynAddSubFX's entry leaks 144 bytes that nothing can free; only allocations
// made inside that library are exempt from the leak check.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:ZynAddSubFX.so\n";
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PLUGIN ENTRY\n", argv[0]);
        return 64;
    }
    VstTestHost host;
    if (!host.load(argv[1], argv[2])) {
        std::fprintf(stderr, "%s\n", host.error().c_str());
        return 1;
    }
    AEffect* effect = host.create();
    if (!effect) {
        std::printf("no effect\n");
        std::fflush(stdout);
        return 2;
    }
    host.start(44100, 512);
    host.noteOn(60, 100);
    const float peak = VstTestHost::peak(host.render(22050));
    std::printf("effect %08x peak %g\n", static_cast<unsigned>(effect->uniqueID), static_cast<double>(peak));
    std::fflush(stdout);
    host.close();
    return 0;
}
