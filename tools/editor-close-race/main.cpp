// editor-close-race: the smallest host that shows an editor torn down under
// its own drawing thread, without Kel. It loads one VST 2.4 instrument, opens
// its editor in a top-level window of its own, shows the window, waits a few
// milliseconds and closes the editor again, on one thread, pair after pair.
// Every call is one a host may make in that order; none of them is an
// effEditIdle unless --idle-first asks for one right after each open.
//
// LSP's instruments (Debian's lsp-plugins-vst 1.2.5) start a thread in
// effEditOpen that draws the editor until its first effEditIdle ends it; its
// effEditClose hides the window, which frees the surfaces that thread draws
// on, before it stops the thread. A close that comes before the first idle,
// while the window is shown, lets both threads destroy one Cairo context:
// cairo_destroy's reference assertion (SIGABRT) or a SEGV in the library.
//
//   Xvfb :9 -screen 0 1280x800x24 &
//   DISPLAY=:9 build/tools/editor-close-race /usr/lib/vst/lsp-plugins/sampler-stereo.so
//   DISPLAY=:9 build/tools/editor-close-race --idle-first /usr/lib/vst/lsp-plugins/sampler-stereo.so
//
// The first dies within a few dozen pairs (the exit status says by which
// signal); the second, whose only change is one effEditIdle before each
// close, finishes every pair. --pairs N sets how many (200).
#include "platform/vst/VstAbi.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

Display* display = nullptr;
Window window = 0;

VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void*, float)
{
    switch (opcode) {
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterGetSampleRate:
        return 44100;
    case audioMasterGetBlockSize:
        return 512;
    case audioMasterSizeWindow:
        // Asked inside effEditOpen: the window takes the editor's size.
        if (window && index > 0 && value > 0)
            XResizeWindow(display, window, static_cast<unsigned>(index), static_cast<unsigned>(value));
        return 1;
    default:
        return 0;
    }
}

} // namespace

int main(int argc, char** argv)
{
    bool idleFirst = false;
    int pairs = 200;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--idle-first") == 0)
            idleFirst = true;
        else if (std::strcmp(argv[i], "--pairs") == 0 && i + 1 < argc)
            pairs = std::atoi(argv[++i]);
        else
            path = argv[i];
    }
    if (!path || pairs < 1) {
        std::fprintf(stderr, "usage: editor-close-race [--idle-first] [--pairs N] INSTRUMENT.so\n");
        return 2;
    }
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    PluginEntryProc entry = nullptr;
    for (const char* name : kHostedEntryNames)
        if ((entry = reinterpret_cast<PluginEntryProc>(dlsym(library, name))))
            break;
    AEffect* effect = entry ? entry(&host) : nullptr;
    if (!effect || !(effect->flags & effFlagsHasEditor)) {
        std::fprintf(stderr, "%s gives no instrument with an editor\n", path);
        return 2;
    }
    const auto call = [effect](VstInt32 opcode, void* ptr = nullptr) {
        return effect->dispatcher(effect, opcode, 0, 0, ptr, 0);
    };
    call(effOpen);

    for (int pair = 0; pair < pairs; ++pair) {
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 50, 50, 400, 300, 0, 0, 0);
        // The editor has a connection of its own: the window must be there.
        XSync(display, False);
        call(effEditOpen, reinterpret_cast<void*>(window));
        XMapRaised(display, window);
        XSync(display, False);
        // The editor's thread gets the window's first expose and draws.
        std::this_thread::sleep_for(std::chrono::milliseconds(pair % 25));
        if (idleFirst)
            call(effEditIdle);
        call(effEditClose);
        XDestroyWindow(display, window);
        XSync(display, False);
        window = 0;
        std::printf("pair %d closed\n", pair + 1);
        std::fflush(stdout);
    }
    call(effClose);
    XCloseDisplay(display);
    std::printf("all %d pairs closed\n", pairs);
    return 0;
}
