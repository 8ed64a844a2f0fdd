// PluginLoader: one hosted VST 2.4 instrument: the library it came from, its
// effect record, the host callback it was created with, what it said about
// Kel's extensions, the notes and pedal it holds and a small silence detector
// that tells the ring-out pass when it has gone quiet. The plug-in's current
// instrument is one; the ring-out list and the cache of suspended
// instruments hold others. Deleting a loader closes the instrument and its
// handle of the library; the library itself stays loaded until the process
// ends (a library that registers GTK's or Qt's types crashes when it is
// loaded again), so loading it again is cheap.
//
// Threads: created and deleted on the GUI thread or the thread that
// switches presets; its owner serialises every call into it. processReplacing
// and the note and silence flags belong to the audio thread (the MIDI input
// writes the flags on that same thread). The editor window is opened, pumped,
// resized and closed on the editors' window thread (WindowThread::editors():
// the thread of a host's GLib main loop where one runs, which the editor's
// toolkit may share with the host, else Kel's own) alone, so every effEdit...
// call comes from there; the callers wait for it where they may (lifeLock
// and WindowThread::mayWaitFor say who may).
#pragma once

#include "core/Synth.h"
#include "plugin/PluginCache.h"
#include "platform/os/SharedLibrary.h"
#include "platform/vst/VstAbi.h"

#include <Poco/Types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class FxpInterface;
class PluginWindowEventsHandler;
namespace Vantor {
namespace os {
class PlatformWindow;
}
} // namespace Vantor

// Marks the calling thread while one lives (nested ones count); active()
// tells whether one lives on the calling thread. Tag tells marks apart.
template <class Tag>
class ThreadMark {
public:
    ThreadMark() { ++depth; }
    ~ThreadMark() { --depth; }
    ThreadMark(const ThreadMark&) = delete;
    ThreadMark& operator=(const ThreadMark&) = delete;
    static bool active() { return depth > 0; }

private:
    static thread_local int depth;
};
template <class Tag>
thread_local int ThreadMark<Tag>::depth = 0;

// The turn of life calls (PluginLoader::lifeLock): a recursive lock whose
// owner may take it again. The window thread never waits for it: it tries
// (claimFromWindow), and while its claim is fresh (it tries again at its
// next turn) a thread that does not hold the turn yet lets it go first. A
// claim not renewed lapses after claimLapseMs. A thread marked first in
// line (a slot not prepared, loaded for the audio thread) goes before both.
class LifeTurn {
public:
    static constexpr unsigned claimLapseMs = 100;
    void lock();
    bool try_lock();
    void unlock();
    // try_lock for the window thread: on failure the turn is claimed for it.
    bool claimFromWindow();
    // Claims the turn for the window thread afresh without holding it: the
    // others keep out while the claim is fresh (a GLib editor's open on a
    // host's loop, which may not hold it).
    void renewClaim();
    // Whether the calling thread holds the turn.
    bool held() const;
    // While one lives, the calling thread's lock goes before every thread
    // that does not hold the turn yet, and before the window thread's claim.
    using FirstInLine = ThreadMark<struct FirstInLineTag>;

private:
    bool claimFresh() const;
    // Whether a thread other than the caller holds the turn or goes first.
    bool takenFromCaller(std::thread::id self) const;
    mutable std::mutex lock_;
    std::condition_variable freed;
    std::thread::id owner;
    int depth = 0;
    std::chrono::steady_clock::time_point claimed{};
    int firstWaiting = 0;   // threads first in line waiting in lock
};

class PluginLoader {
public:
    enum LoadResult : VstInt32 { loaded = 0, libraryFailed = 1, noEffect = 2 };

    // The extension probe's version base: effCanDo "hasKelExtensions"
    // answers at least this from an instrument that speaks the protocol.
    static constexpr VstIntPtr extensionVersionBase = 0x31415926;
    static constexpr VstInt32 extensionIndex = fourCharCode("Kel!");
    static constexpr VstIntPtr usesAssetsRequest = fourCharCode("AEAS");
    // A sample beyond this magnitude (-90 dBFS) is sound: an instrument
    // retired below it leaves no step a listener could hear.
    static constexpr float silenceThreshold = 3.0e-5f;

    PluginLoader() = default;
    // Closes the editor window, sends effClose when there is an effect, then
    // closes the library's handle.
    virtual ~PluginLoader();
    PluginLoader(const PluginLoader&) = delete;
    PluginLoader& operator=(const PluginLoader&) = delete;

    // Loads the library at path (no path: a new instance of this plug-in
    // itself), calls its entry ("main", then "VSTPluginMain", then
    // "VSTPluginMain()") with callback (defaultHostCallback when null) and
    // keeps the effect, its user field set to user. Unless quiet, a failure
    // shows "Plugin file (<path>) not found" or "... load error". An entry
    // that throws counts as one that gave no effect.
    LoadResult load(audioMasterCallback callback, const char* path, void* user, bool quiet);
    // The message a failed load shows: "Plugin file (<path>) not found" or
    // "... load error"; empty for loaded.
    static std::string failureText(LoadResult result, const char* path);

    // effOpen, then the extension probe: effCanDo "hasKelExtensions" and,
    // for an instrument that speaks the protocol, the 'AEAS' request.
    void openAndProbe();

    // Whether the calling thread may wait for a thread that may need the
    // turn of life calls: false while it holds the turn, or while a
    // NoWaiting lives on it.
    static bool mayWaitForOthers();
    // Marks the calling thread as one that waits for no other thread that
    // may need the turn while it lives: inside a call into a hosted
    // instrument, and on the host's GUI thread in its idle call.
    using NoWaiting = ThreadMark<struct NoWaitingTag>;
    // Marks the host loop's thread while it opens a GLib editor there: its
    // life calls take no turn (see openLater).
    using OutsideTurn = ThreadMark<struct OutsideTurnTag>;

    // The turn of a hosted instrument's life calls, one in the process (all
    // Kel instances): held for each library load (with the entry call) and
    // unload, effOpen, effSetChunk, effEditOpen, effEditClose and effClose
    // of a hosted instrument, one call at a time (dispatch takes it). Hosts
    // make these calls from one thread, and instruments count on it: they
    // write what their instances share (a bundle path, the rate a new
    // instance starts with) unguarded, and call process-wide functions there
    // (setlocale, gtk_init, fontconfig, their own static set-up). Kel makes
    // them from its request threads, from an audio thread that switches to a
    // slot not prepared, from the window thread and from more than one
    // instance, so it takes turns itself. The other calls (the probe, sample
    // rate and block size, suspend and resume, programs, parameters,
    // rendering, events, the editor's idle) touch the instance alone and take
    // no turn: a preparation that sets an instrument up for long holds up
    // nobody. The audio thread holds the turn across the load and restore of
    // a slot not prepared; in a live host it only tries for it, and leaves
    // the slot to the slot loader (first in line) when another thread holds
    // it; in a host that renders it waits first in line.
    //
    // Lock order, first to last: switchLock, lifeLock, audioLock,
    // currentPresetLock, exchangeLock, transitionLock, then the cache's and
    // bankLock; the window thread's own lock is taken last of all. Whoever
    // restores the current instrument under audioLock takes the turn first;
    // nothing takes the turn while it holds audioLock. The window thread's
    // editor work never waits for the turn or audioLock: it tries both
    // (claimFromWindow, then try_lock) and tries again at its next turn.
    // What it releases afterwards holding neither (an instrument whose
    // window it closed, to the cache) may wait for the turn to close one the
    // cache evicts: nobody who holds the turn waits for the window thread.
    //
    // No thread waits for another that may need the turn (the window thread,
    // a request thread, the audio thread) while it holds the turn, or while
    // it is inside a call into a hosted instrument: an instrument calls its
    // host from inside any call (masterIdle through a long set-up, a display
    // update after a restore), Kel passes those on, and a host may answer by
    // calling Kel on the same thread (Ardour answers masterIdle with
    // effEditIdle). mayWaitForOthers tells; what such a call cannot do
    // without waiting is left for later (the window thread, the request
    // thread, the next idle).
    static LifeTurn& lifeLock();

    // Renders frames through the instrument. While the detector is armed,
    // every sample of its outputs counts: the instrument is silent once a
    // whole host block (the pieces up to and including one that endsBlock)
    // stayed below the threshold. Audio thread; allocates nothing.
    void processReplacing(float** inputs, float** outputs, VstInt32 frames, bool endsBlock = true);

    // effMainsChanged 0 when there is an effect and it is active: an
    // instrument that was never resumed, or is suspended already, is not
    // suspended again. resume: effMainsChanged 1 when there is an effect.
    void suspend();
    void resume();
    // Whether the instrument was resumed and not suspended since: every
    // effMainsChanged that passes through dispatch counts, the host's too.
    bool isActive() const { return active; }
    // effSetProgram, then audioMasterUpdateDisplay through hostCallback.
    void setProgram(VstInt32 program);
    // A dispatcher call into the instrument; 0 without an effect.
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0);
    // Whether the instrument's own editor window is open, or asked to open
    // and not closed since. Any thread.
    bool hasEditorWindow() const { return editorWanted.load() || editorOpen.load(); }
    // Whether the instrument says it has an editor (effFlagsHasEditor).
    bool hasEditor() const { return effect && (effect->flags & effFlagsHasEditor) != 0; }

    // The instrument's own editor in a top-level window titled with its
    // effect name, at windowRect's top left corner, sized by the editor's
    // rectangle, or by the size the editor asked for (audioMasterSizeWindow
    // through resizeEditorWindow) while it opened; nothing when one is open
    // already, the instrument has no editor or there is no display.
    // While it is open a timer of the window thread pumps the window's events
    // and sends effEditIdle, holding editorLock when one is set (a turn
    // whose lock is taken is skipped). The window thread does the work while
    // the caller waits; an owner with editorLock takes that lock on the
    // window thread around the call, never on the waiting thread (the
    // editor calls its host back while it opens, and the host's answer
    // takes the lock). On the window thread where the open cannot be made
    // now (the turn is taken, a host's call is under way on its loop, or the
    // editor belongs on the other thread: an instrument that uses GLib on
    // the host's loop, any other on Kel's own), it is made at a later turn
    // while it is still wanted. Any thread but the audio thread.
    void openEditorWindow();
    // Takes window as the editor's window: effEditOpen with its handle,
    // sized from effEditGetRect unless the editor asked for a size inside
    // effEditOpen, shown, then its first effEditIdle at once, so that no
    // close can reach an editor that was never idled. Nothing when one is
    // open already. Window thread.
    void attachEditor(Vantor::os::PlatformWindow* window);
    // Keeps the window's place in windowRect, sends effEditClose and
    // destroys the window, on the window thread while the caller waits; an
    // open still to come is called off. Nothing without a window. Any thread
    // but the audio thread.
    void closeEditorWindow();
    // Gives the open window a client area of width x height, keeping its
    // top-left corner, and keeps the place in windowRect. Nothing without a
    // window. Like openEditorWindow, done on the window thread (at once when
    // called there: an editor that asks inside effEditOpen gets its size).
    void resizeEditorWindow(VstInt32 width, VstInt32 height);
    // How often the open editor window is pumped and idled.
    static constexpr unsigned int editorIdleMs = 40;

    // Captures the current program as an image: the instrument's program
    // chunk (copied into the image) or its parameter values. False, and out
    // left without data, when there is no effect or the header does not pass
    // out's checks (an fx ID other than out.expectedId).
    bool saveState(FxpInterface& out);
    // Restores a program or bank image, then resumes the instrument. An
    // active instrument is suspended first (effMainsChanged 0, restore, 1);
    // a fresh one, never resumed, is restored and then resumed.
    // Chunk instruments get a copy of the payload followed by a zero byte;
    // parameter instruments get at most min(count, values held, numParams)
    // values. Exceptions of the instrument pass to the caller.
    void loadState(const FxpInterface& image, bool selectFirstProgram);

    // The callback used when load is given none: a fixed, offline host.
    static VstIntPtr defaultHostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                         void* ptr, float opt);

    // Whether note (0..127) is held on this instrument.
    bool holdsNote(int note) const { return (heldNotes[note >> 5] >> (note & 31)) & 1u; }

    double windowRect[4] = {50, 50, 100, 100};   // left, top, right, bottom
    AEffect* effect = nullptr;
    audioMasterCallback hostCallback = nullptr;
    // The window and what serves it belong to the window thread.
    Vantor::os::PlatformWindow* editorWindow = nullptr;   // owned (one reference)
    PluginWindowEventsHandler* windowDelegate = nullptr;   // owned
    std::uint64_t editorTimer = 0;                         // the pump's timer while the window is open
    // The lock the owner holds around calls into the instrument (the
    // instance's audio lock); the editor's pump takes it too. Null: none.
    std::atomic<std::recursive_mutex*> editorLock{nullptr};
    // Called on the window thread when the user has closed the editor
    // window (its close box, through the window manager), once windowRect
    // holds the place it had; editorLock is held when one is set. Set by the
    // owner before the window first opens; empty: nobody is told.
    std::function<void(PluginLoader&)> editorClosedByUser;
    // Asked on the window thread, editorLock held, before an open made at a
    // later turn: false while the editor is to wait (its instrument no longer
    // plays; its owner will call the open off). Empty: it opens.
    std::function<bool(const PluginLoader&)> editorStillWanted;
    Vantor::os::LibraryHandle module = nullptr;
    bool hasExtensions = false;
    bool hasAssets = false;
    Poco::Int32 extensionVersion = 0;
    Poco::UInt32 heldNotes[4] = {};   // bit n % 32 of word n / 32 for note n
    bool sustain = false;
    // Read by a preset switch on another thread while the instrument plays.
    std::atomic<bool> silent{true};
    bool watchSilence = true;
    // What the instrument answered the last block of events it was given;
    // the owner answers its host's events with it (1 before the first).
    std::atomic<VstIntPtr> eventsAnswer{1};

private:
    // Whether a piece of the block being rendered sounded.
    bool blockSounded = false;
    // Set and cleared by effMainsChanged 1 and 0 in dispatch.
    std::atomic<bool> active{false};
    // Whether editorWindow is set, for the threads other than the window's.
    std::atomic<bool> editorOpen{false};
    // Whether the editor is asked to open: set by openEditorWindow, cleared
    // by closeEditorWindow; an open made later is made only while it holds,
    // and the pump closes a window no longer wanted.
    std::atomic<bool> editorWanted{false};
    // Set by load: the library uses GLib (GTK's or Qt's through GLib); its
    // editor runs where a host's GLib main loop runs.
    bool usesGLib = false;
    // Whether this editor holds a claim of the host's loop. Window thread.
    bool claimsHostLoop = false;
    // Whether the window was sized at the editor's request since its
    // effEditOpen began. Window thread.
    bool sizeAsked = false;

    // The window thread's sides of openEditorWindow and closeEditorWindow.
    // openEditorHere answers false when the editor belongs on the other
    // thread (the work moves there for it); tryOpenHere also when the turn
    // is taken: the open is then made later (openLater).
    bool openEditorHere();
    bool tryOpenHere();
    // Posts openAtItsTurn; it posts itself again while the open must wait.
    void openLater(unsigned delayMs = 5);
    void openAtItsTurn();
    void closeEditorHere();
    void letGoOfHostLoop();
    // Whether the pump sends effEditIdle here: not to a GLib editor on the
    // host's loop, which runs its toolkit's events itself, and which a GTK
    // editor's idle iterates from inside Kel's turn every time, a turn that
    // a host quitting meanwhile never leaves.
    bool idlesHere() const;
    // Takes the owner's editorLock, when one is set, without waiting: false
    // when another thread holds it.
    bool tryEditorLock(std::unique_lock<std::recursive_mutex>& guard);
    // The editor timer's work: the window's events, then effEditIdle.
    void pumpEditor();
};

// The value user control index (0..31) reads from the hosted effect
// through synth's mapping: the mapped parameter's value, 0 for a parameter
// beyond effect's (or without effect); false, value untouched, for a control
// that is not mapped.
bool readMappedControl(const Kel::Synth& synth, AEffect* effect, int index, float& value);

// How the cache of suspended instruments handles a loader.
template <>
struct PluginCacheTraits<PluginLoader> {
    static void suspend(PluginLoader& loader) { loader.suspend(); }
    static void resume(PluginLoader& loader) { loader.resume(); }
    static Poco::Int32 uniqueId(const PluginLoader& loader) { return loader.effect ? loader.effect->uniqueID : 0; }
};
