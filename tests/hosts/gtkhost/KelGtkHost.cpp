// kel-gtk-host: a host whose main thread runs GTK 2's main loop, as Ardour's
// GUI does, with a window of its own redrawn in small pieces every 2 ms. It
// loads Kel.so, gives it a bank, renders on an audio thread at real-time pace
// and sends a program change every period, going round the bank's first
// slots, for a given time; then it quits its loop and closes Kel on its main
// thread, as a host closes a session. An instrument's editor that used the
// host's GTK on another thread meanwhile breaks the host's redraws (GDK's
// region assertion, a double free) or hangs it.
//
//   kel-gtk-host [options] <Kel.so> <bank chunk> <seconds> <period ms> <slots>
//
// The period is a number of milliseconds or a range "MIN-MAX", each period
// then drawn at random within it. The slots are a count N (the changes go
// round slots 0 to N-1) or the slots to go round, in order ("1,0,1,2").
// Options:
//   --kel-editor        Kel's own editor in a window of the host, opened from
//                       the loop once it runs, idled every 40 ms by a timeout
//                       of the loop (as MusE's heartbeat idles it), closed
//                       with effEditClose when the run ends.
//   --double-click X,Y  a double click through XTest on point X,Y of Kel's
//                       editor (--kel-editor implied) every 2000-3500 ms, the
//                       host's window raised first, as a user toggles the
//                       playing instrument's editor on the preset's name.
//   --click-period MIN-MAX  another range for the double clicks.
//   --set-program       the changes are the loop's effSetProgram on Kel (a
//                       note follows on the audio thread), starting 1.2 s in:
//                       Kel takes no program from the host in the second
//                       after its state was set. By default they are MIDI
//                       program changes with a note, on the audio thread.
//   --editor-thread MIN-MAX  every MIN-MAX ms the loop starts a thread that
//                       opens Kel's editor in a new window of the host and
//                       closes it again, and waits for that thread (join), as
//                       Ardour's GUI thread waits for its editor thread.
//   --pointer-query     the pointer is warped to 60,60, inside the place
//                       where Kel opens hosted editors, and every 1 ms a
//                       timeout of the loop, as a host tracking what the
//                       pointer hovers and showing tooltips does, asks the
//                       window found at its last turn where the pointer
//                       stands in it (gdk_window_get_pointer), asks GDK for
//                       the window under the pointer now
//                       (gdk_display_get_window_at_pointer), keeps it for its
//                       next turn, and has GTK look for a tooltip there
//                       (gtk_tooltip_trigger_tooltip_query), with GDK's own X
//                       error handler in place. A GTK instrument's editor
//                       lives in the host's GDK, inside Kel's window, which
//                       GDK then knows as a foreign window, and keeps knowing
//                       by its id once it is gone (GDK's connection hears of
//                       no other client's window going); Kel's later windows
//                       may come with the same id. GDK names such a window
//                       when it is the one under the pointer (the instrument's
//                       own window inside it gone, as its editor closes):
//                       were Kel to destroy it then, the next turn's question
//                       (or GTK's, between finding it and asking where it
//                       stands) would name a window that is gone, and GDK's
//                       handler would end the host on the error.
//   --settle MS         the loop runs MS more after the changes stop, before
//                       the run ends (default 0).
//   --start MS          the changes start MS into the run (default 0, and
//                       1200 with --set-program) and go on for <seconds>.
//   --modal-dialog AT_MS,FOR_MS  AT_MS into the run (or once the first
//                       hosted editor has shown, if later, and never inside
//                       a guest's open that runs the loop) the loop shows a
//                       modal dialog of its own with gtk_dialog_run, which a
//                       timeout closes FOR_MS later, as a host asks the user
//                       something. The audio thread's changes go on
//                       meanwhile; the loop's own (--set-program) wait.
//   --close-inside-guest MODE  the host closes Kel (its editor, effStopProcess,
//                       effMainsChanged 0, effClose, as at the end of a run)
//                       from a handler of its loop that runs nested inside
//                       someone else's iteration of it (g_main_depth() > 1):
//                       a GLib instrument's editor open that iterates the
//                       host's loop. The loop then quits and the run ends
//                       as usual, Kel closed already. MODE 'timeout': a
//                       timeout every 2 ms looks; 'delete': a thread of the
//                       host sends the host's window WM_DELETE_WINDOW every
//                       3 ms through a connection of its own, and the
//                       window's delete-event handler closes Kel when nested
//                       (and is ignored otherwise), as a user closes a
//                       session's window.
//   --inside-close LIBRARY  with --close-inside-guest: Kel is closed only
//                       when the loop runs nested inside the close of an
//                       editor of the test instrument LIBRARY (a library
//                       Kel has loaded, asked through its
//                       kelTestSynthEditorsClosing), not inside an open.
//   --loop-once         no GLib main loop and no GTK in the host: its main
//                       thread drives the run from a plain loop that sleeps
//                       10 ms a turn, as a host without GLib does, and before
//                       Kel is made a helper thread iterates GLib's default
//                       main context once and ends. Hosted editors are
//                       counted from X alone (amsynth's: Kel's windows whose
//                       title names amsynth). Not with the options that need
//                       the host's GTK (Kel's editor, clicks, editor thread,
//                       dialog, closing inside a guest).
//   --loop-once-after   the same, the helper thread's one iteration made
//                       after Kel is made and playing, before the changes.
//   --loop-burst N      with --loop-once(-after): the helper thread iterates
//                       the context N times in a row rather than once.
//   --loop-late MS      the host makes Kel, gives it its bank and starts
//                       playing MS before its main thread enters its loop, as
//                       a host that loads a long session first. Its own
//                       sources (the redraws, the ticks) count the times they
//                       ran on another thread than the main one.
//   --at-least CHANGES,OPENS  with --set-program: the changes go on past
//                       their time until CHANGES were made and the editor
//                       thread opened Kel's editor OPENS times, however slow
//                       the machine.
//   --until-shown any|TITLE  after the settle the run goes on until a hosted
//                       editor shows (any, or one whose title holds TITLE),
//                       a minute at the most, however slow the machine: the
//                       playing instrument's editor, opened by Kel at the
//                       last change, is on the screen at the end.
//   --end-on SLOT       the audio thread's changes go on past their time until
//                       the last of them chose SLOT.
//   --close-off-loop    once the loop has ended, Kel is closed on a thread of
//                       the host's that the main thread waits for (join), as
//                       a host closes a session's plug-ins on a worker.
//   --second            a second Kel in the session, made right after the
//                       first and given the same bank, MIDI and program
//                       changes; the host opens no editor of its, and closes
//                       it just before the first.
//   --watchdog S        the host aborts with a message when its loop (or its
//                       closing) makes no progress for S seconds (default
//                       20), so that a hang ends the run.
//   --seed N            the seed of the random periods.
//   --sample MS         a thread of the host's, on an X connection of its
//                       own, looks every MS ms for Kel's top-level windows
//                       (class Kel) that stand viewable on the screen,
//                       inside a window manager's frames too; the windows
//                       showing at the end are read the same way.
//   --own-editor LIBRARY,OPEN_MS,CLOSE_MS  the plain loop of --loop-once
//                       (no GLib main loop, no GTK; the helper thread's
//                       iteration only with --loop-once itself): the host
//                       loads the VST library LIBRARY itself, before Kel, as
//                       another track's instrument (opened, not played),
//                       opens that instrument's own editor OPEN_MS into the
//                       run into a plain X window it makes with Xlib, and
//                       idles it (effEditIdle) at every turn of the plain
//                       loop, as hosts without GLib do: amsynth's idle
//                       iterates GLib's default main context on the main
//                       thread, which Kel then takes for the host's loop.
//                       OPEN_MS 0: the editor opens before Kel is made (its
//                       toolkit's set-up sets the process's locale, which
//                       another instrument's editor opening on Kel's thread
//                       may set at the same moment). At
//                       CLOSE_MS (though not before Kel's editor of the
//                       same instrument has shown, however slow the
//                       machine) the host closes
//                       that editor and destroys its window: nothing
//                       iterates GLib on that thread any more. The changes
//                       after the first wait for that close.
//   --close-while-busy BUSY_MS  once the run ends (the playing instrument's
//                       editor shown, with --until-shown), a handler of the
//                       loop keeps it busy for BUSY_MS (a save, a long
//                       dialog) while a thread of the host's, started as the
//                       handler starts, closes Kel as the run's end does
//                       (its editor, effStopProcess, effMainsChanged 0,
//                       effClose). 2 s after effClose returned, the loop
//                       round again, it reads Kel's top-level windows that
//                       stand viewable as --sample does; the loop then
//                       quits. Not with --close-inside-guest nor
//                       --close-off-loop.
//
// Prints "changes <n>, redraws <n>, editors shown <n>, amsynth's <n>" (Kel's
// top-level windows, of class Kel, mapped meanwhile, read on a second
// connection to the display at each tick of the loop; the times a window of
// the host's GTK not its own, a GTK instrument's editor, came to stand) and
// then:
//   double clicks <n>, editor thread opens <n>
//   set program <calls> total <ms> longest <ms>, ticks <n>
//                                       the loop's effSetProgram calls, the
//                                       time spent inside them, the longest,
//                                       and how often a 10 ms timeout of the
//                                       loop (the plain loop's turns with
//                                       --loop-once) ran over the whole run
//   set program to <slot> <calls> longest <ms>
//                                       the same per slot chosen
//   opened in dialog <n>                hosted editor windows mapped while the
//                                       modal dialog ran (Kel's windows and
//                                       GTK instruments' windows each count)
//   closed inside guest <0|1>           whether Kel was closed inside a
//                                       guest's iteration of the loop
//   pointer queries <n>, over hosted editors <n>
//                                       the windows found under the pointer
//                                       that are not the host's own
//   showing at end: <n> [title|title]   hosted top-level windows still
//                                       viewable when the run ends
//   showing after close: <n> [title|title]
//                                       with --close-while-busy: Kel's
//                                       top-level windows viewable 2 s after
//                                       its close returned
//   overlaps <n>, longest <ms>          with --sample: the times two or more
//                                       of Kel's windows were seen viewable
//                                       at once, each from the first sample
//                                       that saw them to the first that saw
//                                       fewer
//   overlap <ms> at <s> [title|title]   each of them: how long, when (from
//                                       the start), which windows
//   playing: <program> <name>           Kel's effGetProgram and effGetProgramName then
//   longest gap <ms>                    between two ticks of the 2 ms timer
//   stall <max ms> <median ms> <opens> <title>
//                                       per title of a mapped window, over
//                                       its maps: the longest gap between
//                                       the loop's ticks that started before
//                                       the map (and after the map before)
//                                       and ended at most a second before it
// and exits 0 when everything ended.
#include "platform/vst/VstAbi.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <xcb/xcb.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr float sampleRate = 44100.0f;
constexpr VstInt32 blockSize = 256;
constexpr const char* ownTitle = "kel-gtk-host";
// Set on the host's own GTK windows.
constexpr const char* hostsOwnKey = "kel-gtk-host";

using Clock = std::chrono::steady_clock;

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
            std::strcpy(static_cast<char*>(ptr), ownTitle);
        return 1;
    case audioMasterIdle:
    case audioMasterUpdateDisplay:
        return 1;
    default:
        return 0;
    }
}

// A number of milliseconds, or a range of them drawn from at random.
struct Range {
    int low = 0, high = 0;
    int draw(std::mt19937& random) const
    {
        return high > low ? std::uniform_int_distribution<int>(low, high)(random) : low;
    }
};

bool parseRange(const char* text, Range& range)
{
    char* end = nullptr;
    range.low = static_cast<int>(std::strtol(text, &end, 10));
    range.high = range.low;
    if (*end == '-')
        range.high = static_cast<int>(std::strtol(end + 1, &end, 10));
    return *end == 0 && range.low >= 0 && range.high >= range.low;
}

struct Options {
    const char* kelPath = nullptr;
    const char* bankPath = nullptr;
    double seconds = 0;
    Range period;
    // The slots the changes go round, in order.
    std::vector<int> slots{0};
    bool kelEditor = false;
    bool clicks = false;
    int clickX = 0, clickY = 0;
    Range clickPeriod{2000, 3500};
    bool setProgram = false;
    Range editorThread;   // low 0: none
    bool pointerQuery = false;
    int settleMs = 0;
    int startMs = -1;       // -1: the default of the kind of changes
    int modalAtMs = -1;     // -1: no dialog
    int modalForMs = 0;
    enum class CloseInside { no, timeout, deleteEvent } closeInside = CloseInside::no;
    const char* insideCloseOf = nullptr;   // --inside-close: the test instrument
    enum class LoopOnce { no, beforeKel, afterKel } loopOnce = LoopOnce::no;
    int loopBurst = 1;
    int leastChanges = 0;
    int leastThreadOpens = 0;
    bool untilShown = false;
    std::string shownTitle;   // empty: any hosted editor
    int endOnSlot = -1;
    int loopLateMs = 0;
    bool closeOffLoop = false;
    int watchdogSeconds = 20;
    unsigned seed = std::random_device{}();
    int sampleMs = 0;   // 0: no sampling
    bool second = false;
    // --own-editor: the library of the host's own instrument, and when its
    // editor opens and closes.
    std::string ownLibrary;   // empty: none
    int ownOpenMs = 0, ownCloseMs = 0;
    int closeWhileBusyMs = 0;   // 0: Kel closed as the run ends
};

// Whether the host runs without GLib's loop and GTK: its main thread drives
// the run from a plain loop.
bool plainLoop(const Options& options)
{
    return options.loopOnce != Options::LoopOnce::no || !options.ownLibrary.empty();
}

// A map of a top-level window of another client, read on the host's loop.
struct Map {
    std::string title;
    Clock::time_point at;
};

// A gap between two ticks of the loop's redraw timer, by its end.
struct Gap {
    Clock::time_point end;
    Clock::duration length;
};

// Two or more of Kel's windows seen viewable at once (--sample).
struct Overlap {
    Clock::time_point start;
    Clock::duration length{};
    std::vector<std::string> titles;
};

// Time spent inside the loop's effSetProgram calls.
struct TimeInside {
    int calls = 0;
    Clock::duration total{}, longest{};
    void add(Clock::duration spent)
    {
        ++calls;
        total += spent;
        longest = std::max(longest, spent);
    }
};

struct Host {
    Options options;
    // The main thread, and how often the host's own sources ran elsewhere.
    std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<int> sourcesOffLoop{0};
    // --until-shown: how long the run's end waits for a hosted editor.
    Clock::time_point shownBy{};
    // Null once the host has closed Kel.
    AEffect* kel = nullptr;
    AEffect* secondKel = nullptr;
    GtkWidget* window = nullptr;
    GtkWidget* area = nullptr;
    std::thread audio;
    std::mt19937 random;        // the loop's
    std::mt19937 audioRandom;   // the audio thread's
    std::atomic<bool> playing{true};
    std::atomic<bool> changing{true};
    std::atomic<int> changes{0};
    std::atomic<bool> noteDue{false};
    // Set by the audio thread when its MIDI changes are over.
    std::atomic<bool> midiOver{false};
    int redraws = 0;
    int piece = 0;
    int editorsShown = 0;
    int amsynthShown = 0;
    // The loop's next change: its place in the slots' order.
    std::size_t program = 0;
    // Kel's own editor in a host window, with the XTest connection that
    // double-clicks on it.
    GtkWidget* kelWindow = nullptr;
    bool kelEditorOpen = false;
    Display* pointer = nullptr;
    int doubleClicks = 0;
    int editorThreadOpens = 0;
    int pointerQueries = 0;
    int pointerOverEditors = 0;
    // The window found under the pointer at the last query, held.
    GdkWindow* hovered = nullptr;
    // The connection that reads other clients' top-level windows.
    Display* watcher = nullptr;
    // The loop's pace and the hosted windows it saw.
    std::atomic<Clock::rep> progress{0};
    Clock::time_point lastTick{};
    Clock::duration longestGap{};
    std::vector<Gap> gaps;
    std::vector<Map> maps;
    std::map<Window, std::string> showing;
    // Whether a window of the host's toolkit that is not the host's own (a
    // GTK instrument's editor in it) stood at the last tick.
    bool guestWindow = false;
    // Read when the run ends, before Kel closes.
    std::vector<std::string> showingAtEnd;
    std::string playingAtEnd;
    // The loop's program changes and its 10 ms ticks.
    TimeInside setPrograms;
    std::map<int, TimeInside> setProgramsBySlot;
    int ticks = 0;
    // The modal dialog, and the hosted editors mapped while it ran.
    bool inDialog = false;
    int openedInDialog = 0;
    // Closing Kel inside a guest's iteration of the loop.
    bool closedInside = false;
    std::atomic<bool> sendingDeletes{false};
    std::thread deleter;
    // The X connection that watches the maps without GTK (--loop-once).
    xcb_connection_t* xcbWatcher = nullptr;
    // --sample: the sampling thread and its connection, and what it saw.
    Clock::time_point started = Clock::now();
    std::atomic<bool> sampling{false};
    std::thread sampler;
    xcb_connection_t* xcbSampler = nullptr;
    std::vector<Overlap> overlaps;
    // --own-editor: the host's own instrument, and its editor's plain X
    // window on a connection of the main thread's.
    AEffect* own = nullptr;
    std::string ownName;   // its effect name, which titles Kel's editor of it
    // Read by the audio thread, whose changes after the first wait for
    // its close.
    enum class OwnEditor { due, open, closed };
    std::atomic<OwnEditor> ownEditor{OwnEditor::due};
    Display* ownDisplay = nullptr;
    Window ownWindow = 0;
    // --close-while-busy: the thread that closes Kel, when its effClose
    // returned (0: not yet), and Kel's windows viewable 2 s after.
    std::thread closer;
    std::atomic<Clock::rep> closedAt{0};
    bool sampledAfterClose = false;
    std::vector<std::string> showingAfterClose;
};

void madeProgress(Host& host)
{
    host.progress.store(Clock::now().time_since_epoch().count());
}

Display* xDisplay()
{
    return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

// A window's title, read on display under a trap (GDK's handler serves every
// connection of the process): the window may be gone already.
std::string titleOf(Display* display, Window window)
{
    std::string title;
    gdk_error_trap_push();
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        title = name;
        XFree(name);
    }
    XSync(display, False);
    gdk_error_trap_pop();
    return title;
}

// Whether a window is one of Kel's (class "Kel"), read under a trap. Other
// clients' windows (an instrument's own notices) are no hosted editors.
bool kelsWindow(Display* display, Window window)
{
    bool kel = false;
    gdk_error_trap_push();
    XClassHint kind{};
    if (XGetClassHint(display, window, &kind)) {
        kel = kind.res_class && std::strcmp(kind.res_class, "Kel") == 0;
        XFree(kind.res_name);
        XFree(kind.res_class);
    }
    XSync(display, False);
    gdk_error_trap_pop();
    return kel;
}

// Reads on an XCB connection of the host's own (--loop-once, --sample),
// whose requests on a window gone meanwhile come back as errors in their
// replies (Xlib's would go to the process's error handler, which a GTK
// instrument's toolkit replaces, and GDK's traps serve its loop's thread
// alone).
// A property's value as bytes; empty without a reply.
std::string propertyBytes(xcb_get_property_reply_t* reply)
{
    if (!reply)
        return std::string();
    return std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply)));
}

std::string xcbText(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), &error);
    const std::string text = propertyBytes(reply);
    std::free(reply);
    std::free(error);
    return text;
}

xcb_atom_t xcbAtom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

std::string xcbTitle(xcb_connection_t* connection, xcb_window_t window)
{
    std::string title = xcbText(connection, window, XCB_ATOM_WM_NAME);
    if (title.empty())
        title = xcbText(connection, window, xcbAtom(connection, "_NET_WM_NAME"));
    return title;
}

// Kel's top-level windows (class Kel) viewable on the screen, by title:
// the tree walked from the root down through the windows that stand mapped
// (a window manager's frames), never into one of Kel's (the editor inside
// it), a level at a time with the requests of each level sent together, so
// that a look costs the X server a few round trips.
std::vector<std::string> viewableKelWindows(xcb_connection_t* connection)
{
    std::vector<std::string> titles;
    std::vector<xcb_window_t> level{xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root};
    while (!level.empty()) {
        std::vector<xcb_query_tree_cookie_t> trees;
        for (const xcb_window_t window : level)
            trees.push_back(xcb_query_tree(connection, window));
        std::vector<xcb_window_t> children;
        for (const xcb_query_tree_cookie_t& cookie : trees) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, cookie, nullptr);
            if (!tree)
                continue;
            const xcb_window_t* first = xcb_query_tree_children(tree);
            children.insert(children.end(), first, first + xcb_query_tree_children_length(tree));
            std::free(tree);
        }
        std::vector<xcb_get_window_attributes_cookie_t> attributes;
        std::vector<xcb_get_property_cookie_t> kinds;
        for (const xcb_window_t window : children) {
            attributes.push_back(xcb_get_window_attributes(connection, window));
            kinds.push_back(xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64));
        }
        level.clear();
        for (std::size_t i = 0; i < children.size(); ++i) {
            xcb_get_window_attributes_reply_t* state =
                xcb_get_window_attributes_reply(connection, attributes[i], nullptr);
            xcb_get_property_reply_t* kind = xcb_get_property_reply(connection, kinds[i], nullptr);
            const bool viewable = state && state->map_state == XCB_MAP_STATE_VIEWABLE;
            // WM_CLASS: the instance name, then the class, each ended by a zero.
            const std::string names = propertyBytes(kind);
            std::free(state);
            std::free(kind);
            if (!viewable)
                continue;
            const std::size_t zero = names.find('\0');
            if (zero != std::string::npos && names.compare(zero + 1, 4, "Kel\0", 4) == 0)
                titles.push_back(xcbTitle(connection, children[i]));
            else
                level.push_back(children[i]);
        }
    }
    std::sort(titles.begin(), titles.end());
    return titles;
}

// --sample: every sampleMs, Kel's windows on the screen; two or more at
// once make an overlap, which lasts until a sample sees fewer.
void sampleKelWindows(Host& host)
{
    const auto period = std::chrono::milliseconds(host.options.sampleMs);
    Clock::time_point due = Clock::now();
    Overlap open;
    bool overlapping = false;
    while (host.sampling) {
        const std::vector<std::string> titles = viewableKelWindows(host.xcbSampler);
        const Clock::time_point now = Clock::now();
        if (titles.size() >= 2) {
            if (!overlapping)
                open = {now, {}, {}};
            overlapping = true;
            for (const std::string& title : titles)
                if (std::find(open.titles.begin(), open.titles.end(), title) == open.titles.end())
                    open.titles.push_back(title);
        } else if (overlapping) {
            overlapping = false;
            open.length = now - open.start;
            host.overlaps.push_back(open);
        }
        due += period;
        std::this_thread::sleep_until(due);
    }
    if (overlapping) {
        open.length = Clock::now() - open.start;
        host.overlaps.push_back(open);
    }
}

// An XCB connection of the host's own to the display; without one the run
// ends.
xcb_connection_t* connectXcb()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "no X display\n");
        std::_Exit(2);
    }
    return connection;
}

void startSampling(Host& host)
{
    if (host.options.sampleMs <= 0)
        return;
    host.xcbSampler = connectXcb();
    host.sampling = true;
    host.sampler = std::thread(sampleKelWindows, std::ref(host));
}

// Ends the sampling; what shows now is read as it read. False without it.
bool stopSampling(Host& host)
{
    if (!host.sampler.joinable())
        return false;
    host.sampling = false;
    host.sampler.join();
    host.showingAtEnd = viewableKelWindows(host.xcbSampler);
    return true;
}

// Every top-level window mapped, unmapped or destroyed on the screen, read
// on a connection of its own as a window manager or a pager reads them, at
// each tick of the loop. GDK's own connection hears no more of other
// clients' windows than a GTK host's does: a foreign window GDK made of one
// stays known to it after the window is gone, as in any GTK host.
void watchMaps(Host& host)
{
    Display* display = host.watcher;
    const Window root = DefaultRootWindow(display);
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == UnmapNotify && event.xunmap.event == root) {
            host.showing.erase(event.xunmap.window);
            continue;
        }
        if (event.type == DestroyNotify && event.xdestroywindow.event == root) {
            host.showing.erase(event.xdestroywindow.window);
            continue;
        }
        // Kel's windows only: an instrument may show a notice of its own.
        if (event.type != MapNotify || event.xmap.event != root || !kelsWindow(display, event.xmap.window))
            continue;
        const std::string title = titleOf(display, event.xmap.window);
        ++host.editorsShown;
        if (host.inDialog)
            ++host.openedInDialog;
        host.showing[event.xmap.window] = title;
        host.maps.push_back({title, Clock::now()});
    }
}

// The host's own drawing: small pieces of its window invalidated and every
// window's updates processed at once, as meters and a playhead are. Each
// tick measures the gap since the one before.
gboolean redrawPieces(gpointer data)
{
    Host& host = *static_cast<Host*>(data);
    if (std::this_thread::get_id() != host.mainThread) {
        ++host.sourcesOffLoop;
        return TRUE;
    }
    const Clock::time_point now = Clock::now();
    madeProgress(host);
    watchMaps(host);
    // A GTK instrument's editor (amsynth's) is a window of the host's own
    // toolkit: counted from its open to its close, also while it opens
    // (its open runs this loop), whatever becomes of its X window's events.
    bool guest = false;
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it; it = it->next)
        guest = guest || !g_object_get_data(G_OBJECT(it->data), hostsOwnKey);
    g_list_free(windows);
    if (guest && !host.guestWindow) {
        ++host.amsynthShown;
        if (host.inDialog)
            ++host.openedInDialog;
    }
    host.guestWindow = guest;
    if (host.lastTick != Clock::time_point{}) {
        const Clock::duration gap = now - host.lastTick;
        host.longestGap = std::max(host.longestGap, gap);
        if (gap > std::chrono::milliseconds(5))
            host.gaps.push_back({now, gap});
    }
    host.lastTick = now;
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

// A window of the host sized for Kel's editor, shown: its X window is the
// parent effEditOpen gets.
GtkWidget* editorWindow(Host& host, const char* title)
{
    ERect* rect = nullptr;
    host.kel->dispatcher(host.kel, effEditGetRect, 0, 0, &rect, 0);
    const int width = rect ? rect->right - rect->left : 0, height = rect ? rect->bottom - rect->top : 0;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_set_data(G_OBJECT(window), hostsOwnKey, GINT_TO_POINTER(1));
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_default_size(GTK_WINDOW(window), width > 0 ? width : 800, height > 0 ? height : 600);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    gtk_widget_show_all(window);
    gdk_flush();
    return window;
}

XID xidOf(GtkWidget* window)
{
    return GDK_WINDOW_XID(gtk_widget_get_window(window));
}

gboolean idleKelEditor(gpointer data)
{
    Host& host = *static_cast<Host*>(data);
    if (!host.kelEditorOpen || !host.kel)
        return FALSE;
    host.kel->dispatcher(host.kel, effEditIdle, 0, 0, nullptr, 0);
    return TRUE;
}

gboolean doubleClick(gpointer data)
{
    Host& host = *static_cast<Host*>(data);
    if (!host.kelEditorOpen)
        return FALSE;
    // Kel's editor on top of the hosted editors that may cover it.
    gdk_window_raise(gtk_widget_get_window(host.kelWindow));
    gdk_flush();
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(host.pointer, xidOf(host.kelWindow), DefaultRootWindow(host.pointer),
                          host.options.clickX, host.options.clickY, &x, &y, &child);
    XTestFakeMotionEvent(host.pointer, DefaultScreen(host.pointer), x, y, 0);
    XTestFakeButtonEvent(host.pointer, 1, True, 10);
    XTestFakeButtonEvent(host.pointer, 1, False, 20);
    XTestFakeButtonEvent(host.pointer, 1, True, 60);
    XTestFakeButtonEvent(host.pointer, 1, False, 20);
    XFlush(host.pointer);
    ++host.doubleClicks;
    g_timeout_add(static_cast<guint>(host.options.clickPeriod.draw(host.random)), doubleClick, &host);
    return FALSE;
}

gboolean openKelEditor(gpointer data)
{
    Host& host = *static_cast<Host*>(data);
    if (!host.kel)
        return FALSE;
    host.kelWindow = editorWindow(host, "kel-gtk-host: Kel");
    host.kel->dispatcher(host.kel, effEditOpen, 0, 0, reinterpret_cast<void*>(xidOf(host.kelWindow)), 0);
    host.kelEditorOpen = true;
    g_timeout_add(40, idleKelEditor, &host);
    if (host.options.clicks)
        g_timeout_add(static_cast<guint>(host.options.clickPeriod.draw(host.random)), doubleClick, &host);
    return FALSE;
}

// The loop's own program change, timed.
void chooseProgram(Host& host)
{
    const int slot = host.options.slots[host.program];
    const Clock::time_point begin = Clock::now();
    host.kel->dispatcher(host.kel, effSetProgram, 0, slot, nullptr, 0);
    if (host.secondKel)
        host.secondKel->dispatcher(host.secondKel, effSetProgram, 0, slot, nullptr, 0);
    const Clock::duration spent = Clock::now() - begin;
    host.setPrograms.add(spent);
    host.setProgramsBySlot[slot].add(spent);
    host.program = (host.program + 1) % host.options.slots.size();
    host.changes.fetch_add(1);
    host.noteDue = true;
}

// The loop's changes; none while its modal dialog runs.
gboolean setProgram(gpointer data)
{
    Host& host = *static_cast<Host*>(data);
    if (!host.changing || !host.kel)
        return FALSE;
    if (!host.inDialog)
        chooseProgram(host);
    g_timeout_add(static_cast<guint>(host.options.period.draw(host.random)), setProgram, &host);
    return FALSE;
}

gboolean countTick(gpointer data)
{
    Host& host = *static_cast<Host*>(data);
    if (std::this_thread::get_id() != host.mainThread)
        ++host.sourcesOffLoop;
    else
        ++host.ticks;
    return TRUE;
}

gboolean closeDialog(gpointer dialog)
{
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    return FALSE;
}

// The host's own modal dialog: gtk_dialog_run's nested loop until a timeout
// answers it.
gboolean runModalDialog(gpointer data)
{
    Host& host = *static_cast<Host*>(data);
    // Not before the first editor Kel shows, nor inside a guest's open that
    // runs this loop (a dialog run nested there would count that open,
    // begun before it, as the dialog's).
    if (host.editorsShown == 0 || g_main_depth() > 1) {
        g_timeout_add(20, runModalDialog, &host);
        return FALSE;
    }
    GtkWidget* dialog = gtk_dialog_new_with_buttons("kel-gtk-host: a question", GTK_WINDOW(host.window),
                                                    GTK_DIALOG_MODAL, GTK_STOCK_OK, GTK_RESPONSE_OK, nullptr);
    g_object_set_data(G_OBJECT(dialog), hostsOwnKey, GINT_TO_POINTER(1));
    g_timeout_add(static_cast<guint>(host.options.modalForMs), closeDialog, dialog);
    host.inDialog = true;
    gtk_dialog_run(GTK_DIALOG(dialog));
    host.inDialog = false;
    gtk_widget_destroy(dialog);
    return FALSE;
}

gboolean startSetProgram(gpointer data)
{
    Host& host = *static_cast<Host*>(data);
    setProgram(&host);
    return FALSE;
}

// Kel's editor opened and closed by a thread of the host while the loop
// waits for that thread.
gboolean editorOnAnotherThread(gpointer data)
{
    Host& host = *static_cast<Host*>(data);
    if (!host.changing || !host.kel)
        return FALSE;
    GtkWidget* window = editorWindow(host, "kel-gtk-host: Kel on a thread");
    const XID parent = xidOf(window);
    std::thread editor([&host, parent] {
        host.kel->dispatcher(host.kel, effEditOpen, 0, 0, reinterpret_cast<void*>(parent), 0);
        host.kel->dispatcher(host.kel, effEditIdle, 0, 0, nullptr, 0);
        host.kel->dispatcher(host.kel, effEditClose, 0, 0, nullptr, 0);
    });
    editor.join();
    ++host.editorThreadOpens;
    gtk_widget_destroy(window);
    g_timeout_add(static_cast<guint>(host.options.editorThread.draw(host.random)), editorOnAnotherThread, &host);
    return FALSE;
}

// Whether a GDK window is one of the host's own windows or inside one: a GTK
// editor's windows sit inside Kel's window, which GDK knows as a foreign
// window of no widget.
bool hostsOwn(GdkWindow* window)
{
    gpointer widget = nullptr;
    gdk_window_get_user_data(gdk_window_get_toplevel(window), &widget);
    return widget && g_object_get_data(G_OBJECT(widget), hostsOwnKey);
}

// As a host tracking what the pointer hovers: the window found at the last
// query is asked where the pointer stands in it, then the window under the
// pointer is looked up again, kept for the next query, and GTK looks for a
// tooltip there.
gboolean queryPointer(gpointer data)
{
    Host& host = *static_cast<Host*>(data);
    GdkDisplay* display = gdk_display_get_default();
    gint x = 0, y = 0;
    if (host.hovered)
        gdk_window_get_pointer(host.hovered, &x, &y, nullptr);
    GdkWindow* under = gdk_display_get_window_at_pointer(display, &x, &y);
    ++host.pointerQueries;
    if (under && !hostsOwn(under))
        ++host.pointerOverEditors;
    if (under)
        g_object_ref(under);
    if (host.hovered)
        g_object_unref(host.hovered);
    host.hovered = under;
    gtk_tooltip_trigger_tooltip_query(display);
    return TRUE;
}

// The run's end, on the loop: what still shows and what Kel plays, then
// Kel's editor closed and the loop quit.
// Whether titles hold the editor the run waits for (--until-shown).
bool holdsAwaited(const Host& host, const std::vector<std::string>& titles)
{
    for (const std::string& title : titles)
        if (title.find(host.options.shownTitle) != std::string::npos)
            return true;
    return false;
}

// The titles of the hosted windows viewable now, read on the loop.
std::vector<std::string> hostedShowingNow(Host& host)
{
    std::vector<std::string> titles;
    gdk_error_trap_push();
    for (const auto& shown : host.showing) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(host.watcher, shown.first, &attributes) && attributes.map_state == IsViewable)
            titles.push_back(titleOf(host.watcher, shown.first));
    }
    XSync(host.watcher, False);
    gdk_error_trap_pop();
    return titles;
}

gboolean closeWhileBusy(gpointer data);

gboolean endRun(gpointer data)
{
    Host& host = *static_cast<Host*>(data);
    watchMaps(host);
    // --until-shown: however slow the machine, the run waits for the playing
    // instrument's editor (a minute at the most).
    if (host.options.untilShown && host.kel && Clock::now() < host.shownBy &&
        !holdsAwaited(host, hostedShowingNow(host))) {
        g_timeout_add(100, endRun, &host);
        return FALSE;
    }
    if (!stopSampling(host))
        host.showingAtEnd = hostedShowingNow(host);
    if (!host.kel) {
        gtk_main_quit();
        return FALSE;
    }
    char name[256] = {};
    const VstIntPtr program = host.kel->dispatcher(host.kel, effGetProgram, 0, 0, nullptr, 0);
    host.kel->dispatcher(host.kel, effGetProgramName, 0, 0, name, 0);
    host.playingAtEnd = std::to_string(program) + " " + name;
    if (host.kelEditorOpen) {
        host.kelEditorOpen = false;
        host.kel->dispatcher(host.kel, effEditClose, 0, 0, nullptr, 0);
        gtk_widget_destroy(host.kelWindow);
    }
    if (host.options.closeWhileBusyMs > 0)
        g_idle_add(closeWhileBusy, &host);
    else
        gtk_main_quit();
    return FALSE;
}

gboolean changesOver(gpointer data)
{
    Host& host = *static_cast<Host*>(data);
    // However slow the machine, the run goes on until it has made what it
    // was asked to make at the least (--at-least).
    if (host.changes < host.options.leastChanges || host.editorThreadOpens < host.options.leastThreadOpens) {
        g_timeout_add(100, changesOver, &host);
        return FALSE;
    }
    host.changing = false;
    host.shownBy = Clock::now() + std::chrono::seconds(60);
    g_timeout_add(static_cast<guint>(host.options.settleMs), endRun, &host);
    return FALSE;
}

// Closes Kel as a session closes: the audio thread stopped, Kel's editor
// closed, then Kel. On the host's main thread.
void closeKel(Host& host)
{
    if (!host.kel)
        return;
    host.playing = false;
    if (host.audio.joinable())
        host.audio.join();
    // Gone for the host from here on: nothing of its own that runs inside
    // these calls (a guest's editor running the loop) calls them again.
    AEffect* const closed[] = {host.secondKel, host.kel};
    host.secondKel = nullptr;
    host.kel = nullptr;
    if (host.kelEditorOpen) {
        host.kelEditorOpen = false;
        closed[1]->dispatcher(closed[1], effEditClose, 0, 0, nullptr, 0);
        gtk_widget_destroy(host.kelWindow);
    }
    for (AEffect* kel : closed) {
        if (!kel)
            continue;
        kel->dispatcher(kel, effStopProcess, 0, 0, nullptr, 0);
        kel->dispatcher(kel, effMainsChanged, 0, 0, nullptr, 0);
        kel->dispatcher(kel, effClose, 0, 0, nullptr, 0);
        madeProgress(host);
    }
}

// --close-while-busy, once effClose has returned and 2 s more have gone:
// Kel's windows that still stand viewable, read as --sample reads them; the
// run ends.
gboolean lookAfterClose(gpointer data)
{
    Host& host = *static_cast<Host*>(data);
    const Clock::rep closed = host.closedAt.load();
    if (closed == 0 || Clock::now() < Clock::time_point(Clock::duration(closed)) + std::chrono::seconds(2))
        return TRUE;
    if (!host.xcbSampler)
        host.xcbSampler = connectXcb();
    host.showingAfterClose = viewableKelWindows(host.xcbSampler);
    host.sampledAfterClose = true;
    gtk_main_quit();
    return FALSE;
}

// --close-while-busy: a handler of the host's own keeps the loop busy for
// BUSY_MS (a save, a long dialog), and as it starts a thread of the host's
// closes Kel as a session closes; the loop, round again, looks what shows
// once the close has returned.
gboolean closeWhileBusy(gpointer data)
{
    Host& host = *static_cast<Host*>(data);
    host.closer = std::thread([&host] {
        closeKel(host);
        host.closedAt = Clock::now().time_since_epoch().count();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(host.options.closeWhileBusyMs));
    madeProgress(host);
    g_timeout_add(20, lookAfterClose, &host);
    return FALSE;
}

// Whether the loop runs nested inside the close of an editor of the test
// instrument of --inside-close (always true without it).
bool insideTheGuestsClose(const Host& host)
{
    if (!host.options.insideCloseOf)
        return true;
    // The library as Kel loaded it, if it did; this reference is let go of
    // before Kel is closed.
    void* library = dlopen(host.options.insideCloseOf, RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return false;
    auto closing = reinterpret_cast<int (*)()>(dlsym(library, "kelTestSynthEditorsClosing"));
    const bool inside = closing && closing() > 0;
    dlclose(library);
    return inside;
}

// Closes Kel when the loop runs nested inside someone else's iteration of
// it (a guest's editor open or close), and ends the run once the loop is
// back out.
void closeIfNested(Host& host)
{
    if (!host.kel || g_main_depth() < 2 || !insideTheGuestsClose(host))
        return;
    host.closedInside = true;
    host.changing = false;
    closeKel(host);
    gtk_main_quit();
}

gboolean closeIfNestedTimeout(gpointer data)
{
    Host& host = *static_cast<Host*>(data);
    closeIfNested(host);
    return host.kel ? TRUE : FALSE;
}

gboolean closeIfNestedDelete(GtkWidget*, GdkEvent*, gpointer data)
{
    closeIfNested(*static_cast<Host*>(data));
    return TRUE;   // the window stays
}

// The host's own window told to close, again and again, through a
// connection of this thread's own.
void sendDeletes(Host& host, Window target)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    while (host.sendingDeletes) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, target, False, NoEventMask, &event);
        XFlush(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    XCloseDisplay(display);
}

void sendEvents(Host& host, std::vector<VstMidiEvent> events)
{
    struct {
        VstInt32 numEvents;
        VstIntPtr reserved;
        VstEvent* events[4];
    } list{};
    list.numEvents = static_cast<VstInt32>(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        events[i].type = kVstMidiType;
        events[i].byteSize = sizeof(VstMidiEvent);
        list.events[i] = reinterpret_cast<VstEvent*>(&events[i]);
    }
    host.kel->dispatcher(host.kel, effProcessEvents, 0, 0, &list, 0);
    if (host.secondKel)
        host.secondKel->dispatcher(host.secondKel, effProcessEvents, 0, 0, &list, 0);
}

VstMidiEvent midi(int status, int data1, int data2)
{
    VstMidiEvent event{};
    event.midiData[0] = static_cast<char>(status);
    event.midiData[1] = static_cast<char>(data1);
    event.midiData[2] = static_cast<char>(data2);
    return event;
}

void render(Host& host)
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
    const auto start = Clock::now();
    auto due = start;
    auto nextChange = start + std::chrono::milliseconds(std::max(host.options.startMs, 0));
    const auto changesEnd = nextChange + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(host.options.seconds));
    std::size_t step = 0;
    int lastSlot = -1;
    bool midiChanges = !host.options.setProgram;
    while (host.playing) {
        if (midiChanges && Clock::now() >= changesEnd &&
            (host.options.endOnSlot < 0 || lastSlot == host.options.endOnSlot)) {
            midiChanges = false;
            host.midiOver = true;
            if (!plainLoop(host.options))
                g_idle_add(changesOver, &host);
        }
        // --own-editor: what Kel plays next waits until the host's own
        // editor has closed, however slow the machine.
        const bool held = host.own && host.changes.load() > 0 && host.ownEditor.load() != Host::OwnEditor::closed;
        if (midiChanges && Clock::now() >= nextChange && !held) {
            lastSlot = host.options.slots[step];
            sendEvents(host, {midi(0xC0, lastSlot, 0), midi(0x90, 60, 100)});
            step = (step + 1) % host.options.slots.size();
            host.changes.fetch_add(1);
            nextChange += std::chrono::milliseconds(host.options.period.draw(host.audioRandom));
        }
        if (host.noteDue.exchange(false))
            sendEvents(host, {midi(0x80, 60, 0), midi(0x90, 60, 100)});
        host.kel->processReplacing(host.kel, in, out.data(), blockSize);
        if (host.secondKel)
            host.secondKel->processReplacing(host.secondKel, in, out.data(), blockSize);
        timeInfo.samplePos += blockSize;
        due += std::chrono::duration_cast<Clock::duration>(blockTime);
        std::this_thread::sleep_until(due);
    }
}

// Aborts the process when neither the loop nor the closing made progress for
// the given time: a hung host ends its run.
void watch(Host& host, const std::atomic<bool>& done)
{
    const Clock::duration limit = std::chrono::seconds(host.options.watchdogSeconds);
    while (!done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (Clock::now() - Clock::time_point(Clock::duration(host.progress.load())) > limit) {
            std::fprintf(stderr, "kel-gtk-host: no progress for %d s, the host hangs\n",
                         host.options.watchdogSeconds);
            std::fflush(stderr);
            std::abort();
        }
    }
}

void printStalls(const Host& host)
{
    const auto ms = [](Clock::duration length) { return std::chrono::duration<double, std::milli>(length).count(); };
    std::printf("longest gap %.1f\n", ms(host.longestGap));
    // Each gap counts for the first map at or after its start, when it
    // ended at most a second before that map: a window opened on the loop
    // is seen mapped as the loop comes round again.
    std::vector<double> longest(host.maps.size());
    for (const Gap& gap : host.gaps) {
        const auto map = std::find_if(host.maps.begin(), host.maps.end(),
                                      [&](const Map& map) { return map.at >= gap.end - gap.length; });
        if (map != host.maps.end() && map->at - gap.end <= std::chrono::seconds(1)) {
            double& stall = longest[static_cast<std::size_t>(map - host.maps.begin())];
            stall = std::max(stall, ms(gap.length));
        }
    }
    std::map<std::string, std::vector<double>> stalls;
    for (std::size_t i = 0; i < host.maps.size(); ++i)
        stalls[host.maps[i].title].push_back(longest[i]);
    for (auto& title : stalls) {
        std::vector<double>& values = title.second;
        std::sort(values.begin(), values.end());
        std::printf("stall %.1f %.1f %zu %s\n", values.back(), values[values.size() / 2], values.size(),
                    title.first.c_str());
    }
}

void watchMapsWithoutGtk(Host& host)
{
    host.xcbWatcher = connectXcb();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(host.xcbWatcher)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(host.xcbWatcher, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(host.xcbWatcher);
}

void readMapsWithoutGtk(Host& host)
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(host.xcbWatcher)) {
        switch (event->response_type & 0x7f) {
        case XCB_MAP_NOTIFY: {
            const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
            // WM_CLASS: the instance name, then the class, each ended by a zero.
            const std::string kind = xcbText(host.xcbWatcher, window, XCB_ATOM_WM_CLASS);
            const std::size_t zero = kind.find('\0');
            if (zero != std::string::npos && kind.compare(zero + 1, 4, "Kel\0", 4) == 0) {
                const std::string title = xcbTitle(host.xcbWatcher, window);
                ++host.editorsShown;
                if (strcasestr(title.c_str(), "amsynth"))
                    ++host.amsynthShown;
                host.showing[window] = title;
                host.maps.push_back({title, Clock::now()});
            }
            break;
        }
        case XCB_UNMAP_NOTIFY:
            host.showing.erase(reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window);
            break;
        case XCB_DESTROY_NOTIFY:
            host.showing.erase(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
            break;
        default:
            break;
        }
        std::free(event);
    }
}

// The run of a host without GLib: a plain loop that sleeps 10 ms a turn and
// makes the changes (--set-program) and the run's end itself.
// The titles of the hosted windows viewable now, read without GTK.
std::vector<std::string> hostedShowingWithoutGtk(Host& host)
{
    std::vector<std::string> titles;
    for (const auto& shown : host.showing) {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            host.xcbWatcher, xcb_get_window_attributes(host.xcbWatcher, static_cast<xcb_window_t>(shown.first)), nullptr);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            titles.push_back(shown.second);
        std::free(attributes);
    }
    return titles;
}

// --own-editor: the host's own instrument's editor opened into a plain X
// window of the host's, made with Xlib on a connection of the main thread's.
void openOwnEditor(Host& host)
{
    AEffect* own = host.own;
    ERect* rect = nullptr;
    own->dispatcher(own, effEditGetRect, 0, 0, &rect, 0);
    const int width = rect && rect->right > rect->left ? rect->right - rect->left : 600;
    const int height = rect && rect->bottom > rect->top ? rect->bottom - rect->top : 400;
    host.ownDisplay = XOpenDisplay(nullptr);
    if (!host.ownDisplay) {
        std::fprintf(stderr, "no X display\n");
        std::_Exit(2);
    }
    Display* display = host.ownDisplay;
    host.ownWindow = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                                         static_cast<unsigned>(height), 0, 0, 0);
    XStoreName(display, host.ownWindow, "kel-gtk-host: own editor");
    XMapWindow(display, host.ownWindow);
    XSync(display, False);
    own->dispatcher(own, effEditOpen, 0, 0, reinterpret_cast<void*>(host.ownWindow), 0);
    host.ownEditor = Host::OwnEditor::open;
}

// Its editor closed and its window destroyed: the host idles it no more.
void closeOwnEditor(Host& host)
{
    if (host.ownEditor != Host::OwnEditor::open)
        return;
    host.own->dispatcher(host.own, effEditClose, 0, 0, nullptr, 0);
    XDestroyWindow(host.ownDisplay, host.ownWindow);
    XCloseDisplay(host.ownDisplay);
    host.ownDisplay = nullptr;
    host.ownWindow = 0;
    host.ownEditor = Host::OwnEditor::closed;
}

// At each turn of the plain loop: the own editor opened at its time, idled
// at every turn while it is open, and closed at its time, though not
// before Kel's editor of the same instrument has shown (its window titled
// with the instrument's name), however slow the machine.
void tendOwnEditor(Host& host, Clock::duration intoRun)
{
    const Options& options = host.options;
    if (host.ownEditor == Host::OwnEditor::due && intoRun >= std::chrono::milliseconds(options.ownOpenMs))
        openOwnEditor(host);
    if (host.ownEditor != Host::OwnEditor::open)
        return;
    const bool kelsShown = std::any_of(host.maps.begin(), host.maps.end(), [&host](const Map& map) {
        return strcasestr(map.title.c_str(), host.ownName.c_str()) != nullptr;
    });
    if (intoRun >= std::chrono::milliseconds(options.ownCloseMs) && kelsShown)
        closeOwnEditor(host);
    else
        host.own->dispatcher(host.own, effEditIdle, 0, 0, nullptr, 0);
}

void runPlainLoop(Host& host)
{
    const Options& options = host.options;
    const Clock::time_point start = Clock::now();
    const auto hold = std::chrono::milliseconds(options.startMs >= 0 ? options.startMs : 1200);
    const Clock::time_point changesEnd =
        start + hold + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
    Clock::time_point nextChange = start + hold;
    Clock::time_point end = Clock::time_point::max();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ++host.ticks;
        madeProgress(host);
        readMapsWithoutGtk(host);
        const Clock::time_point now = Clock::now();
        if (host.own)
            tendOwnEditor(host, now - start);
        if (host.changing) {
            if (options.setProgram ? now >= changesEnd : host.midiOver.load()) {
                host.changing = false;
                end = now + std::chrono::milliseconds(options.settleMs);
                host.shownBy = now + std::chrono::seconds(60);
            } else if (options.setProgram && now >= nextChange) {
                chooseProgram(host);
                nextChange = Clock::now() + std::chrono::milliseconds(options.period.draw(host.random));
            }
        }
        // --until-shown: the playing instrument's editor is waited for.
        if (!host.changing && now >= end &&
            !(options.untilShown && now < host.shownBy && !holdsAwaited(host, hostedShowingWithoutGtk(host))))
            break;
    }
    readMapsWithoutGtk(host);
    if (!stopSampling(host))
        host.showingAtEnd = hostedShowingWithoutGtk(host);
    char name[256] = {};
    const VstIntPtr program = host.kel->dispatcher(host.kel, effGetProgram, 0, 0, nullptr, 0);
    host.kel->dispatcher(host.kel, effGetProgramName, 0, 0, name, 0);
    host.playingAtEnd = std::to_string(program) + " " + name;
}

// GLib's default main context iterated times in a row by a thread that
// then ends.
void iterateOnAThread(int times)
{
    std::thread([times] {
        for (int i = 0; i < times; ++i)
            g_main_context_iteration(nullptr, FALSE);
    }).join();
}

const char* const usage =
    "usage: kel-gtk-host [--kel-editor] [--double-click X,Y] [--click-period MIN-MAX] [--set-program]\n"
    "                    [--editor-thread MIN-MAX] [--pointer-query] [--settle MS] [--start MS]\n"
    "                    [--modal-dialog AT_MS,FOR_MS]\n"
    "                    [--close-inside-guest timeout|delete] [--inside-close LIBRARY]\n"
    "                    [--loop-once] [--loop-once-after]\n"
    "                    [--loop-burst N] [--loop-late MS] [--close-off-loop] [--at-least CHANGES,OPENS]\n"
    "                    [--until-shown any|TITLE] [--end-on SLOT] [--second]\n"
    "                    [--watchdog S] [--seed N] [--sample MS]\n"
    "                    [--own-editor LIBRARY,OPEN_MS,CLOSE_MS] [--close-while-busy BUSY_MS]\n"
    "                    <Kel.so> <bank chunk> <seconds> <period ms or MIN-MAX> <slots: N or S,S,...>\n";

// A count N (slots 0 to N-1) or a list "1,0,1,2".
bool parseSlots(const char* text, std::vector<int>& slots)
{
    slots.clear();
    char* end = nullptr;
    const long first = std::strtol(text, &end, 10);
    if (*end == 0) {
        for (long slot = 0; slot < std::max(first, 1L); ++slot)
            slots.push_back(static_cast<int>(slot));
        return true;
    }
    for (const char* at = text;; at = end + 1) {
        const long slot = std::strtol(at, &end, 10);
        if (end == at || slot < 0 || slot > 127)
            return false;
        slots.push_back(static_cast<int>(slot));
        if (*end == 0)
            return true;
        if (*end != ',')
            return false;
    }
}

// "LIBRARY,OPEN_MS,CLOSE_MS"; the library's path may hold commas.
bool parseOwnEditor(const std::string& word, Options& options)
{
    const std::size_t second = word.rfind(',');
    const std::size_t first = second == std::string::npos || second == 0 ? std::string::npos
                                                                          : word.rfind(',', second - 1);
    if (first == std::string::npos || first == 0)
        return false;
    options.ownLibrary = word.substr(0, first);
    return std::sscanf(word.c_str() + first + 1, "%d,%d", &options.ownOpenMs, &options.ownCloseMs) == 2 &&
           options.ownOpenMs >= 0 && options.ownCloseMs >= options.ownOpenMs;
}

bool parseOptions(int argc, char** argv, Options& options)
{
    std::vector<const char*> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const bool valued = i + 1 < argc;
        if (word == "--kel-editor")
            options.kelEditor = true;
        else if (word == "--set-program")
            options.setProgram = true;
        else if (word == "--loop-once")
            options.loopOnce = Options::LoopOnce::beforeKel;
        else if (word == "--loop-once-after")
            options.loopOnce = Options::LoopOnce::afterKel;
        else if (word == "--pointer-query")
            options.pointerQuery = true;
        else if (word == "--close-off-loop")
            options.closeOffLoop = true;
        else if (word == "--second")
            options.second = true;
        else if (word == "--inside-close" && valued)
            options.insideCloseOf = argv[++i];
        else if (word == "--until-shown" && valued) {
            options.untilShown = true;
            options.shownTitle = argv[++i];
            if (options.shownTitle == "any")
                options.shownTitle.clear();
        }
        else if (word == "--end-on" && valued)
            options.endOnSlot = std::atoi(argv[++i]);
        else if (word == "--at-least" && valued) {
            if (std::sscanf(argv[++i], "%d,%d", &options.leastChanges, &options.leastThreadOpens) != 2)
                return false;
        }
        else if (word == "--loop-burst" && valued)
            options.loopBurst = std::max(std::atoi(argv[++i]), 1);
        else if (word == "--loop-late" && valued)
            options.loopLateMs = std::max(std::atoi(argv[++i]), 0);
        else if (word == "--double-click" && valued) {
            if (std::sscanf(argv[++i], "%d,%d", &options.clickX, &options.clickY) != 2)
                return false;
            options.clicks = options.kelEditor = true;
        } else if (word == "--click-period" && valued) {
            if (!parseRange(argv[++i], options.clickPeriod) || options.clickPeriod.low == 0)
                return false;
        } else if (word == "--editor-thread" && valued) {
            if (!parseRange(argv[++i], options.editorThread) || options.editorThread.low == 0)
                return false;
        } else if (word == "--modal-dialog" && valued) {
            if (std::sscanf(argv[++i], "%d,%d", &options.modalAtMs, &options.modalForMs) != 2 ||
                options.modalAtMs < 0 || options.modalForMs <= 0)
                return false;
        } else if (word == "--close-inside-guest" && valued) {
            const std::string mode = argv[++i];
            if (mode == "timeout")
                options.closeInside = Options::CloseInside::timeout;
            else if (mode == "delete")
                options.closeInside = Options::CloseInside::deleteEvent;
            else
                return false;
        } else if (word == "--settle" && valued)
            options.settleMs = std::max(std::atoi(argv[++i]), 0);
        else if (word == "--start" && valued)
            options.startMs = std::max(std::atoi(argv[++i]), 0);
        else if (word == "--watchdog" && valued)
            options.watchdogSeconds = std::max(std::atoi(argv[++i]), 1);
        else if (word == "--seed" && valued)
            options.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (word == "--sample" && valued)
            options.sampleMs = std::max(std::atoi(argv[++i]), 1);
        else if (word == "--own-editor" && valued) {
            if (!parseOwnEditor(argv[++i], options))
                return false;
        } else if (word == "--close-while-busy" && valued) {
            options.closeWhileBusyMs = std::atoi(argv[++i]);
            if (options.closeWhileBusyMs <= 0)
                return false;
        }
        else if (word.compare(0, 2, "--") == 0)
            return false;
        else
            positional.push_back(argv[i]);
    }
    if (positional.size() != 5 || !parseRange(positional[3], options.period) || options.period.high == 0)
        return false;
    if (options.insideCloseOf && options.closeInside == Options::CloseInside::no)
        return false;
    // Without GTK in the host nothing can show a window of its own.
    if (plainLoop(options) &&
        (options.kelEditor || options.editorThread.low > 0 || options.modalAtMs >= 0 ||
         options.closeInside != Options::CloseInside::no || options.closeWhileBusyMs > 0))
        return false;
    // Kel is closed once: inside a guest, or while the loop is busy.
    if (options.closeWhileBusyMs > 0 && (options.closeInside != Options::CloseInside::no || options.closeOffLoop))
        return false;
    options.kelPath = positional[0];
    options.bankPath = positional[1];
    options.seconds = std::atof(positional[2]);
    return parseSlots(positional[4], options.slots);
}

// Titles as "title|title".
std::string joined(const std::vector<std::string>& titles)
{
    std::string text;
    for (const std::string& title : titles)
        text += (text.empty() ? "" : "|") + title;
    return text;
}

void printReport(const Host& host)
{
    const auto ms = [](Clock::duration length) { return std::chrono::duration<double, std::milli>(length).count(); };
    std::printf("changes %d, redraws %d, editors shown %d, amsynth's %d\n", host.changes.load(), host.redraws,
                host.editorsShown, host.amsynthShown);
    std::printf("double clicks %d, editor thread opens %d\n", host.doubleClicks, host.editorThreadOpens);
    std::printf("set program %d total %.1f longest %.1f, ticks %d\n", host.setPrograms.calls,
                ms(host.setPrograms.total), ms(host.setPrograms.longest), host.ticks);
    for (const auto& slot : host.setProgramsBySlot)
        std::printf("set program to %d %d longest %.1f\n", slot.first, slot.second.calls, ms(slot.second.longest));
    std::printf("opened in dialog %d\n", host.openedInDialog);
    std::printf("closed inside guest %d\n", host.closedInside ? 1 : 0);
    std::printf("host sources off the loop %d\n", host.sourcesOffLoop.load());
    std::printf("pointer queries %d, over hosted editors %d\n", host.pointerQueries, host.pointerOverEditors);
    std::printf("showing at end: %zu [%s]\n", host.showingAtEnd.size(), joined(host.showingAtEnd).c_str());
    if (host.sampledAfterClose)
        std::printf("showing after close: %zu [%s]\n", host.showingAfterClose.size(),
                    joined(host.showingAfterClose).c_str());
    if (host.options.sampleMs > 0) {
        Clock::duration longest{};
        for (const Overlap& overlap : host.overlaps)
            longest = std::max(longest, overlap.length);
        std::printf("overlaps %zu, longest %.1f\n", host.overlaps.size(), ms(longest));
        for (const Overlap& overlap : host.overlaps)
            std::printf("overlap %.1f at %.2f [%s]\n", ms(overlap.length),
                        std::chrono::duration<double>(overlap.start - host.started).count(),
                        joined(overlap.titles).c_str());
    }
    std::printf("playing: %s\n", host.playingAtEnd.c_str());
    printStalls(host);
    std::fflush(stdout);
}

// The effect of a VST library, loaded; without one the run ends.
AEffect* loadEffect(const char* path)
{
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    auto entry = library ? reinterpret_cast<PluginEntryProc>(dlsym(library, "VSTPluginMain")) : nullptr;
    AEffect* effect = entry ? entry(&hostCallback) : nullptr;
    if (!effect) {
        std::fprintf(stderr, "no effect from %s: %s\n", path, library ? "" : dlerror());
        std::_Exit(2);
    }
    return effect;
}

// A Kel made, given the bank and started, as a host adds it to a session.
AEffect* makeKel(Host& host, const std::vector<char>& bankChunk)
{
    const Options& options = host.options;
    AEffect* kel = loadEffect(options.kelPath);
    timeInfo.sampleRate = sampleRate;
    timeInfo.tempo = 120.0;
    timeInfo.flags = kVstTempoValid | kVstTransportPlaying;
    std::vector<char> bank = bankChunk;
    kel->dispatcher(kel, effOpen, 0, 0, nullptr, 0);
    kel->dispatcher(kel, effSetSampleRate, 0, 0, nullptr, sampleRate);
    kel->dispatcher(kel, effSetBlockSize, 0, blockSize, nullptr, 0);
    if (!kel->dispatcher(kel, effSetChunk, 0, static_cast<VstIntPtr>(bank.size()), bank.data(), 0)) {
        std::fprintf(stderr, "Kel refused the bank\n");
        std::_Exit(2);
    }
    kel->dispatcher(kel, effMainsChanged, 0, 1, nullptr, 0);
    kel->dispatcher(kel, effStartProcess, 0, 0, nullptr, 0);
    madeProgress(host);
    return kel;
}

// The session's Kels: the one the host's options drive, and the second
// (--second).
void makeKels(Host& host, const std::vector<char>& bankChunk)
{
    host.kel = makeKel(host, bankChunk);
    if (host.options.second)
        host.secondKel = makeKel(host, bankChunk);
}

// --own-editor: another track's instrument, the host's own, loaded and
// opened before Kel (not played); its editor is the host's to open.
void makeOwnInstrument(Host& host)
{
    if (host.options.ownLibrary.empty())
        return;
    host.own = loadEffect(host.options.ownLibrary.c_str());
    host.own->dispatcher(host.own, effOpen, 0, 0, nullptr, 0);
    char name[256] = {};
    host.own->dispatcher(host.own, effGetEffectName, 0, 0, name, 0);
    host.ownName = name;
    host.own->dispatcher(host.own, effSetSampleRate, 0, 0, nullptr, sampleRate);
    host.own->dispatcher(host.own, effSetBlockSize, 0, blockSize, nullptr, 0);
}

// Closes the host's own instrument, its editor first if still open.
void closeOwnInstrument(Host& host)
{
    if (!host.own)
        return;
    closeOwnEditor(host);
    host.own->dispatcher(host.own, effClose, 0, 0, nullptr, 0);
    host.own = nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    Host host;
    if (!parseOptions(argc, argv, host.options)) {
        std::fputs(usage, stderr);
        return 2;
    }
    const Options& options = host.options;
    const bool withGtk = !plainLoop(options);
    if (withGtk)
        gtk_init(&argc, &argv);
    host.random.seed(options.seed);
    host.audioRandom.seed(options.seed + 1);
    std::ifstream file(options.bankPath, std::ios::binary);
    std::vector<char> bank((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bank.empty()) {
        std::fprintf(stderr, "no bank in %s\n", options.bankPath);
        return 2;
    }
    if (options.clicks) {
        int event = 0, error = 0, major = 0, minor = 0;
        host.pointer = XOpenDisplay(nullptr);
        if (!host.pointer || !XTestQueryExtension(host.pointer, &event, &error, &major, &minor)) {
            std::fprintf(stderr, "no XTest on the display\n");
            return 2;
        }
    }

    std::atomic<bool> done{false};
    madeProgress(host);
    std::thread watchdog(watch, std::ref(host), std::cref(done));

    if (!withGtk) {
        // A host without GLib, in whose process a helper thread iterated
        // GLib's default context once.
        watchMapsWithoutGtk(host);
        if (options.loopOnce == Options::LoopOnce::beforeKel)
            iterateOnAThread(options.loopBurst);
        // The session's other track first: amsynth's instances are not to be
        // made on two threads at once, which Kel's preparing its slots would.
        makeOwnInstrument(host);
        if (host.own)
            tendOwnEditor(host, Clock::duration::zero());
        makeKels(host, bank);
        if (options.loopOnce == Options::LoopOnce::afterKel)
            iterateOnAThread(options.loopBurst);
        startSampling(host);
        host.audio = std::thread(render, std::ref(host));
        runPlainLoop(host);
        closeKel(host);
        closeOwnInstrument(host);
        xcb_disconnect(host.xcbWatcher);
        if (host.xcbSampler)
            xcb_disconnect(host.xcbSampler);
        done = true;
        watchdog.join();
        printReport(host);
        return 0;
    }

    host.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* window = host.window;
    g_object_set_data(G_OBJECT(window), hostsOwnKey, GINT_TO_POINTER(1));
    gtk_window_set_title(GTK_WINDOW(window), ownTitle);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    host.area = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(window), host.area);
    g_signal_connect(host.area, "expose-event", G_CALLBACK(drawArea), &host);
    if (options.closeInside == Options::CloseInside::deleteEvent)
        g_signal_connect(window, "delete-event", G_CALLBACK(closeIfNestedDelete), &host);
    gtk_widget_show_all(window);
    host.watcher = XOpenDisplay(nullptr);
    if (!host.watcher) {
        std::fprintf(stderr, "no second connection to the display\n");
        return 2;
    }
    XSelectInput(host.watcher, DefaultRootWindow(host.watcher), SubstructureNotifyMask);
    XSync(host.watcher, False);

    makeKels(host, bank);

    g_timeout_add(2, redrawPieces, &host);
    g_timeout_add(10, countTick, &host);
    if (options.kelEditor)
        g_idle_add(openKelEditor, &host);
    if (options.setProgram) {
        const guint hold = options.startMs >= 0 ? static_cast<guint>(options.startMs) : 1200;
        g_timeout_add(hold, startSetProgram, &host);
        g_timeout_add(hold + static_cast<guint>(options.seconds * 1000), changesOver, &host);
    }
    if (options.pointerQuery) {
        XWarpPointer(xDisplay(), None, GDK_ROOT_WINDOW(), 0, 0, 0, 0, 60, 60);
        gdk_flush();
        g_timeout_add(1, queryPointer, &host);
    }
    if (options.editorThread.low > 0)
        g_timeout_add(static_cast<guint>(options.editorThread.draw(host.random)), editorOnAnotherThread, &host);
    if (options.modalAtMs >= 0)
        g_timeout_add(static_cast<guint>(options.modalAtMs), runModalDialog, &host);
    if (options.closeInside == Options::CloseInside::timeout)
        g_timeout_add(2, closeIfNestedTimeout, &host);
    if (options.closeInside == Options::CloseInside::deleteEvent) {
        host.sendingDeletes = true;
        host.deleter = std::thread(sendDeletes, std::ref(host), static_cast<Window>(xidOf(window)));
    }
    startSampling(host);
    host.audio = std::thread(render, std::ref(host));
    if (options.loopLateMs > 0) {
        // A session loading on the GUI thread before its loop runs.
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(options.loopLateMs);
        while (Clock::now() < until) {
            madeProgress(host);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    gtk_main();
    madeProgress(host);
    // A run that ended inside a guest's iteration of the loop samples no more.
    stopSampling(host);
    host.sendingDeletes = false;
    if (host.deleter.joinable())
        host.deleter.join();
    if (host.closer.joinable())
        host.closer.join();

    // The session closes once its loop has ended: on the GUI thread, or on a
    // worker it waits for.
    if (options.closeOffLoop)
        std::thread(closeKel, std::ref(host)).join();
    else
        closeKel(host);
    gtk_widget_destroy(window);
    done = true;
    watchdog.join();
    if (host.pointer)
        XCloseDisplay(host.pointer);
    if (host.hovered)
        g_object_unref(host.hovered);
    XCloseDisplay(host.watcher);
    if (host.xcbSampler)
        xcb_disconnect(host.xcbSampler);
    printReport(host);
    return 0;
}
