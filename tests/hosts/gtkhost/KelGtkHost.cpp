// kel-gtk-host: a host whose main thread runs GTK 2's main loop, as Ardour's
// GUI does, with a window of its own redrawn in small pieces every 2 ms. It
// loads Kel.so, gives it a bank, renders on an audio thread at real-time pace
// and sends a program change every period, going round the bank's first
// slots, for a given time; then it quits its loop and closes Kel on its main
// thread, as a host closes a session. An instrument's editor that used the
// host's GTK on another thread meanwhile breaks the host's redraws (GDK's
// region assertion, a double free) or hangs it.
//
//   kel-gtk-host <Kel.so> <bank chunk> <seconds> <period ms> <slots>
//
// Prints "changes <n>, redraws <n>, editors shown <n>, amsynth's <n>" (the
// top-level windows of other clients mapped meanwhile) and exits 0 when
// everything ended.
#include "platform/vst/VstAbi.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr float sampleRate = 44100.0f;
constexpr VstInt32 blockSize = 256;

thread_local bool onAudioThread = false;
VstTimeInfo timeInfo{};

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case audioMasterGetTime:
        return reinterpret_cast<VstIntPtr>(&timeInfo);
    case audioMasterGetSampleRate:
        return static_cast<VstIntPtr>(sampleRate);
    case audioMasterGetBlockSize:
        return blockSize;
    case audioMasterGetCurrentProcessLevel:
        return onAudioThread ? kVstProcessLevelRealtime : kVstProcessLevelUser;
    case audioMasterGetVendorString:
    case audioMasterGetProductString:
        if (ptr)
            std::strcpy(static_cast<char*>(ptr), "kel-gtk-host");
        return 1;
    case audioMasterIdle:
    case audioMasterUpdateDisplay:
        return 1;
    default:
        return 0;
    }
}

struct Host {
    AEffect* kel = nullptr;
    GtkWidget* area = nullptr;
    std::atomic<bool> playing{true};
    std::atomic<int> changes{0};
    int redraws = 0;
    int piece = 0;
    int editorsShown = 0;
    int amsynthShown = 0;
};

// Every top-level window mapped on the screen, read on the host's own
// connection as a window manager or a pager reads them.
GdkFilterReturn watchMaps(GdkXEvent* native, GdkEvent*, gpointer data)
{
    Host& host = *static_cast<Host*>(data);
    const XEvent* event = static_cast<const XEvent*>(native);
    if (event->type != MapNotify || event->xmap.event != GDK_ROOT_WINDOW())
        return GDK_FILTER_CONTINUE;
    ++host.editorsShown;
    // The window may be gone already: its name is read under a trap.
    gdk_error_trap_push();
    char* name = nullptr;
    if (XFetchName(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), event->xmap.window, &name) && name) {
        if (std::strstr(name, "amsynth"))
            ++host.amsynthShown;
        XFree(name);
    }
    gdk_flush();
    gdk_error_trap_pop();
    return GDK_FILTER_CONTINUE;
}

// The host's own drawing: small pieces of its window invalidated and every
// window's updates processed at once, as meters and a playhead are.
gboolean redrawPieces(gpointer data)
{
    Host& host = *static_cast<Host*>(data);
    GdkWindow* window = gtk_widget_get_window(host.area);
    if (!window)
        return TRUE;
    for (int i = 0; i < 4; ++i, ++host.piece) {
        const int column = host.piece % 40;
        const int row = (host.piece / 40) % 30;
        GdkRectangle piece{column * 10, row * 10, 10 + host.piece % 7, 10 + host.piece % 5};
        gdk_window_invalidate_rect(window, &piece, FALSE);
    }
    gdk_window_process_all_updates();
    return TRUE;
}

gboolean drawArea(GtkWidget* widget, GdkEventExpose* event, gpointer data)
{
    Host& host = *static_cast<Host*>(data);
    ++host.redraws;
    cairo_t* cr = gdk_cairo_create(gtk_widget_get_window(widget));
    gdk_cairo_region(cr, event->region);
    cairo_set_source_rgb(cr, (host.redraws % 256) / 255.0, 0.3, 0.6);
    cairo_fill(cr);
    cairo_destroy(cr);
    return TRUE;
}

gboolean quitLoop(gpointer)
{
    gtk_main_quit();
    return FALSE;
}

void render(Host& host, double seconds, int periodMs, int slots)
{
    onAudioThread = true;
    std::vector<std::vector<float>> outputs(static_cast<std::size_t>(std::max(host.kel->numOutputs, 0)),
                                            std::vector<float>(blockSize));
    std::vector<float> input(blockSize);
    std::vector<float*> out;
    for (auto& channel : outputs)
        out.push_back(channel.data());
    float* in[2] = {input.data(), input.data()};
    const auto blockTime = std::chrono::duration<double>(blockSize / sampleRate);
    const auto start = std::chrono::steady_clock::now();
    auto due = start;
    auto nextChange = start;
    int slot = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
        if (std::chrono::steady_clock::now() >= nextChange) {
            VstMidiEvent events[2]{};
            for (VstMidiEvent& event : events) {
                event.type = kVstMidiType;
                event.byteSize = sizeof(VstMidiEvent);
            }
            events[0].midiData[0] = static_cast<char>(0xC0);
            events[0].midiData[1] = static_cast<char>(slot);
            events[1].midiData[0] = static_cast<char>(0x90);
            events[1].midiData[1] = 60;
            events[1].midiData[2] = 100;
            VstEvents list{};
            list.numEvents = 2;
            list.events[0] = reinterpret_cast<VstEvent*>(&events[0]);
            list.events[1] = reinterpret_cast<VstEvent*>(&events[1]);
            host.kel->dispatcher(host.kel, effProcessEvents, 0, 0, &list, 0);
            slot = (slot + 1) % slots;
            host.changes.fetch_add(1);
            nextChange += std::chrono::milliseconds(periodMs);
        }
        host.kel->processReplacing(host.kel, in, out.data(), blockSize);
        timeInfo.samplePos += blockSize;
        due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(blockTime);
        std::this_thread::sleep_until(due);
    }
    host.playing = false;
    g_idle_add(quitLoop, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: kel-gtk-host <Kel.so> <bank chunk> <seconds> <period ms> <slots>\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    const double seconds = std::atof(argv[3]);
    const int periodMs = std::atoi(argv[4]);
    const int slots = std::max(std::atoi(argv[5]), 1);
    std::ifstream file(argv[2], std::ios::binary);
    std::vector<char> bank((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bank.empty()) {
        std::fprintf(stderr, "no bank in %s\n", argv[2]);
        return 2;
    }

    Host host;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "kel-gtk-host");
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    host.area = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(window), host.area);
    g_signal_connect(host.area, "expose-event", G_CALLBACK(drawArea), &host);
    gtk_widget_show_all(window);
    GdkWindow* root = gdk_get_default_root_window();
    gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_SUBSTRUCTURE_MASK));
    gdk_window_add_filter(root, watchMaps, &host);

    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    auto entry = library ? reinterpret_cast<PluginEntryProc>(dlsym(library, "VSTPluginMain")) : nullptr;
    host.kel = entry ? entry(&hostCallback) : nullptr;
    if (!host.kel) {
        std::fprintf(stderr, "no effect from %s: %s\n", argv[1], library ? "" : dlerror());
        return 2;
    }
    timeInfo.sampleRate = sampleRate;
    timeInfo.tempo = 120.0;
    timeInfo.flags = kVstTempoValid | kVstTransportPlaying;
    host.kel->dispatcher(host.kel, effOpen, 0, 0, nullptr, 0);
    host.kel->dispatcher(host.kel, effSetSampleRate, 0, 0, nullptr, sampleRate);
    host.kel->dispatcher(host.kel, effSetBlockSize, 0, blockSize, nullptr, 0);
    if (!host.kel->dispatcher(host.kel, effSetChunk, 0, static_cast<VstIntPtr>(bank.size()), bank.data(), 0)) {
        std::fprintf(stderr, "Kel refused the bank\n");
        return 2;
    }
    host.kel->dispatcher(host.kel, effMainsChanged, 0, 1, nullptr, 0);
    host.kel->dispatcher(host.kel, effStartProcess, 0, 0, nullptr, 0);

    g_timeout_add(2, redrawPieces, &host);
    std::thread audio(render, std::ref(host), seconds, periodMs, slots);
    gtk_main();
    audio.join();

    // The session closes on the GUI thread once its loop has ended.
    host.kel->dispatcher(host.kel, effStopProcess, 0, 0, nullptr, 0);
    host.kel->dispatcher(host.kel, effMainsChanged, 0, 0, nullptr, 0);
    host.kel->dispatcher(host.kel, effClose, 0, 0, nullptr, 0);
    gtk_widget_destroy(window);
    std::printf("changes %d, redraws %d, editors shown %d, amsynth's %d\n", host.changes.load(), host.redraws,
                host.editorsShown, host.amsynthShown);
    std::fflush(stdout);
    return 0;
}
