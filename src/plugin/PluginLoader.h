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
// writes the flags on that same thread). The editor window has one home at
// a time (editorHome): the host's GLib main loop for an instrument whose
// library uses GLib, where such a loop runs (its toolkit is the host's),
// Kel's own editors' thread for every other. Where GLib editors live is the
// process's choice (WindowThread::glibEditors): one waits while that is not
// clear, and one that lives on Kel's thread moves to the host's loop, once,
// when a loop shows itself later (followGLibEditors); no other move is made.
// Every effEdit... call, and everything done with the window, runs there,
// holding no lock of Kel's and not the turn of life calls (only claimed for
// a moment); others ask for the editor open or closed (askForEditor) and
// never wait for it.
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
#include <vector>

class FxpInterface;
class PluginWindowEventsHandler;
namespace Vantor {
namespace os {
class PlatformWindow;
class WindowThread;
} // namespace os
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
// owner may take it again. An editor's home never waits for it: it tries
// (beginEditorCall), and while its claim is fresh (it tries again at its
// next turn) a thread that does not hold the turn yet lets it go first. A
// claim not renewed lapses after claimLapseMs. A thread marked
// first in line (a slot not prepared, loaded for the audio thread) goes
// before such a claim. An editor's open or close keeps the others' life calls
// out while it runs, the first in line's too, without holding the turn (see
// beginEditorCall).
class LifeTurn {
public:
    static constexpr unsigned claimLapseMs = 100;
    void lock();
    bool try_lock();
    void unlock();
    // An editor's home calls into an editor (its open or close) without
    // holding the turn, which may not be taken now (false, and the turn is
    // claimed for the home). Meanwhile the other threads keep out of the
    // turn, the first in line too, until endEditorCall: instruments' life
    // calls and their editors' opens change process-wide state unguarded
    // (LSP's and GTK's locale names, freed by one while another reads them).
    // A life call made on the same thread from inside the editor's call (the
    // host called back, see pauseEditorCall) goes on, and so does another
    // home's call into another library's editor.
    bool beginEditorCall(const void* library);
    void endEditorCall();
    // The calling thread's editor call lets the others go while paused (a
    // host's call into the plug-in made from inside it: the host may wait
    // there for a thread that waits for the turn), and keeps them out again
    // once resumed.
    void pauseEditorCall(bool paused);
    // Whether the calling thread holds the turn.
    bool held() const;
    // While one lives, the calling thread's lock goes before every thread
    // that does not hold the turn yet, and before an editor home's claim.
    using FirstInLine = ThreadMark<struct FirstInLineTag>;
private:
    bool claimFresh() const;
    // Whether an editor's call on another thread than self keeps self out.
    bool editorCallFresh(std::thread::id self) const;
    // Whether a thread other than the caller holds the turn or goes first.
    bool takenFromCaller(std::thread::id self) const;
    mutable std::mutex lock_;
    std::condition_variable freed;
    std::thread::id owner;
    int depth = 0;
    std::chrono::steady_clock::time_point claimed{};
    int firstWaiting = 0;   // threads first in line waiting in lock
    // The editor calls under way (beginEditorCall): at most one a home.
    struct EditorCall {
        std::thread::id thread;
        const void* library;
        int paused = 0;
    };
    std::vector<EditorCall> editorCalls;
    // Whether call keeps the others out (it is not paused).
    bool fresh(const EditorCall& call) const;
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
    // Marks an editor's home while it calls into an editor: the turn is
    // only claimed for those calls (LifeTurn::beginEditorCall), so they take
    // none.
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
    // slot not prepared, from the editors' homes and from more than one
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
    // bankLock; a home's own lock (WindowThread) is taken last of all.
    // Whoever restores the current instrument under audioLock takes the turn
    // first; nothing takes the turn while it holds audioLock. An editor's
    // home never waits for the turn or audioLock, and calls into an editor
    // holding neither: it claims the turn for a moment (beginEditorCall)
    // and tries editorLock around the pump's work alone, trying again at its
    // next turn. What it releases afterwards (an instrument whose window it
    // closed, to the cache) may wait for the turn to close one the cache
    // evicts: nobody who holds the turn waits for an editor's home.
    //
    // No thread waits for another that may need the turn (an editor's home,
    // a request thread, the audio thread) while it holds the turn, or while
    // it is inside a call into a hosted instrument: an instrument calls its
    // host from inside any call (masterIdle through a long set-up, a display
    // update after a restore), Kel passes those on, and a host may answer by
    // calling Kel on the same thread (Ardour answers masterIdle with
    // effEditIdle). mayWaitForOthers tells; what such a call cannot do
    // without waiting is left for later (an editor's home, the request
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
    // Whether the instrument's own editor window is asked to open (and shows
    // or will show), not closed since, by Kel or by the user. Any thread.
    bool hasEditorWindow() const { return editorWanted.load(); }
    // Whether the editor's window shows (it was mapped and is not hidden).
    bool editorShows() const { return editorShowing.load(); }
    // Whether the editor's home has anything of the editor in hand: it is
    // asked to open, a window stands (shown, or hidden on its way to close)
    // or the home is at work on it. A loader for which this holds goes away
    // only from its home (afterEditorClosed). Any thread.
    bool holdsEditor() const { return editorWanted.load() || editorOpen.load() || editorBusy.load(); }
    // Whether the instrument says it has an editor (effFlagsHasEditor).
    bool hasEditor() const { return effect && (effect->flags & effFlagsHasEditor) != 0; }
    // Where this instrument's editor lives (see the head of this file).
    Vantor::os::WindowThread& editorHome() const;

    // Asks for the instrument's own editor open or closed; the home brings
    // the window in line at its next turn, holding no lock of Kel's. An
    // open is made only while the editor is still asked for, the owner
    // agrees (editorMayOpen) and, on the host's loop, at its outer level: not
    // inside a modal dialog's run, nor inside a host's call. The editor's
    // window is titled with its effect name, stands at windowRect's top left
    // corner and is sized by the editor's rectangle, or by the size the
    // editor asked for while it opened. takeFocus: the user asked for it, so
    // it may take the keyboard focus, at askedAt, the time of the user's
    // press or key that asked (Vantor::gui::inputEventTime; 0: unknown), so
    // that it takes none once the user went to another window meanwhile; a
    // window Kel opens by itself leaves it where it is. A close hides the window at once and closes the editor
    // and destroys the window hideToCloseMs later (a host naming the window
    // under its pointer meanwhile still finds it). Any thread, under any
    // lock; never waits.
    void askForEditor(bool open, bool takeFocus = false, unsigned long askedAt = 0);
    // The user closed the window (its close box): hidden at once, then
    // closed as above. At home.
    void closedByUser();
    // Runs then at the editor's home once no window of the editor stands
    // any more (at once there when none does); promptly: without waiting
    // the hide's delay (a host closing Kel). Any thread.
    void afterEditorClosed(std::function<void()> then, bool promptly);
    // Gives the open window a client area of width x height, keeping its
    // top-left corner, and keeps the place in windowRect: at once at home
    // (an editor that asks inside effEditOpen gets its size), else at the
    // home's next turn. Any thread.
    void resizeEditorWindow(VstInt32 width, VstInt32 height);
    // For an owner going while its release cannot end at this editor's home
    // (the host's loop, which does not come round since the host left it;
    // or the home whose call into this editor is on the owner's own stack,
    // a host closing Kel from inside it), with nothing of the loader running
    // there any more but that call (the caller discarded it from the home):
    // the loader is let go of (letGo: its window leaves the screen now) and
    // left to its home, which closes its editor and deletes it at a turn
    // after that call; until then it stays as it is, and nothing of the
    // guest is called elsewhere. Any thread.
    void leaveToHome();
    // Deletes loader; while a call into its editor is on the calling
    // thread's stack (a host closing Kel from inside a guest's call that
    // iterates its loop) the loader is let go of (letGo) and deleted once
    // that call has returned. Any thread.
    static void dispose(PluginLoader* loader);
    // Whether a call into this loader's editor is on the calling thread's stack.
    bool inEditorCall() const;
    // The loader whose editor call is innermost on the calling thread's
    // stack (an editor asking its size while it opens or idles); null when none.
    static PluginLoader* callingEditor();
    // While one lives on a thread inside a call into an editor (a host's
    // call into the plug-in from inside it), that editor call keeps nobody
    // out of the turn of life calls (LifeTurn::pauseEditorCall).
    class EditorCallPause {
    public:
        EditorCallPause();
        ~EditorCallPause();
        EditorCallPause(const EditorCallPause&) = delete;
        EditorCallPause& operator=(const EditorCallPause&) = delete;

    private:
        bool paused = false;
    };
    // How often the open editor window is pumped and idled.
    static constexpr unsigned int editorIdleMs = 40;
    // How long a hidden window stands before the editor closes and the
    // window goes.
    static constexpr unsigned int hideToCloseMs = 300;
    // How long the host's loop may go without coming round before the
    // window of an editor living there leaves the screen (a GUI thread busy
    // for a moment, as a session loads, keeps it up), and how often Kel's
    // thread looks.
    static constexpr unsigned int loopStrandsEditorMs = 3000;
    static constexpr unsigned int strandLookMs = 500;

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
    // The window and what serves it belong to the editor's home.
    Vantor::os::PlatformWindow* editorWindow = nullptr;   // owned (one reference)
    PluginWindowEventsHandler* windowDelegate = nullptr;   // owned
    std::uint64_t editorTimer = 0;                         // the pump's timer while the window stands
    // On Kel's editors' thread, while the window of an editor on the host's
    // loop stands: looks whether that loop still comes round (leaveStrandedScreen).
    std::uint64_t strandTimer = 0;
    // The lock the owner holds around calls into the instrument (the
    // instance's audio lock); the editor's pump tries it around the window's
    // events and effEditIdle, and skips a turn while it is taken. Null: none.
    std::atomic<std::recursive_mutex*> editorLock{nullptr};
    // Set by the owner before the window first opens; called at home,
    // holding no lock of Kel's but editorLock where the pump holds it:
    //   editorHidden   the window was hidden (byUser: its close box), and
    //                  windowRect holds the place it had;
    //   editorMayOpen  whether the editor is the one to be on the screen
    //                  now (its instrument plays): asked before an open or
    //                  a show again, right before effEditOpen and as it
    //                  returns (one whose turn passed meanwhile never
    //                  shows); it may set windowRect, where an open puts
    //                  the window.
    // Empty: nobody is told, and it opens.
    std::function<void(PluginLoader&, bool byUser)> editorHidden;
    std::function<bool(PluginLoader&)> editorMayOpen;
    // The owner's editors that hold the screen: each counts from its
    // editorMayOpen before an open (or a show again) until its window is
    // off the screen (hidden, withdrawn before it showed, or closed), and
    // shows only while it is the only one counted, so that at most one
    // shows at a time and the next shows only once the one before has left
    // (or, opened meanwhile, lost its turn), whatever home each lives at.
    // Null: none counted.
    std::atomic<int>* showingCount = nullptr;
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
    // For the threads other than the editor's home: a window stands
    // (editorWindow is set); it shows; the home is at work on the editor.
    std::atomic<bool> editorOpen{false};
    std::atomic<bool> editorShowing{false};
    std::atomic<bool> editorBusy{false};
    // Whether this editor is counted in showingCount (joinScreen).
    std::atomic<bool> screenHeld{false};
    // Whether the editor is asked to open, whether that open may take the
    // keyboard focus, and the time of the user's asking.
    std::atomic<bool> editorWanted{false};
    std::atomic<bool> editorTakesFocus{false};
    std::atomic<unsigned long> editorAskedAt{0};
    // Whether a turn of applyEditor is posted and not yet begun.
    std::atomic<bool> applyDue{false};
    // Set by load: the library uses GLib (GTK's or Qt's through GLib).
    bool usesGLib = false;
    // The editor's home: decided by load, or for a GLib instrument while the
    // process has not settled where their editors live, by the first ask
    // for the editor once it has (decideHome); then kept, but for a GLib
    // editor's one move from Kel's thread to the host's loop.
    enum class Home { undecided, own, hostLoop };
    std::atomic<Home> home{Home::undecided};
    // Decides the home where it can be; false while it cannot yet.
    bool decideHome();
    // On Kel's own thread, for a GLib instrument's editor that lives there:
    // whether it goes on here. False while a host's loop may be showing
    // itself (nothing of the guest is called meanwhile), and once the loop
    // is known: the editor has then moved there (settleOnHostLoop), and
    // nothing of it runs here any more. True for every other editor.
    bool followGLibEditors();
    // At the host's loop, after the move: the window that stood on Kel's
    // thread is closed here, and opened again while the editor is asked for.
    void settleOnHostLoop();
    // The one way an instrument is let go of while its editor cannot be
    // closed now (its owner goes, or the host's loop it lives on stopped):
    // every tie to the owner is cut (nothing of it is called any more, and
    // the instrument calls back a host that answers only what needs no
    // owner), and the editor's window leaves the screen at once. Nothing of
    // the guest is called. At home, or once nothing of the loader runs there
    // any more (discarded from it).
    void letGo();
    // On Kel's editors' thread, for an editor that lives on the host's
    // loop: once that loop has not come round for loopStrandsEditorMs, Kel
    // stands in for it (WindowThread::standIn) and takes the window off the
    // screen, where it no longer keeps the next instrument's editor off it;
    // at the loop's next turn the editor closes, or shows again while it is
    // still the one asked for.
    void leaveStrandedScreen();
    // At home, for a loader left to it (leaveToHome): closes the editor and
    // deletes the loader, once no call into the editor is on the stack.
    void closeLeftAtHome();
    // At home: the window is hidden, and when the editor closes; whether
    // the window was sized at the editor's request since its effEditOpen
    // began; calls into the editor on the stack, and whether the loader is
    // to be deleted once they have returned; what runs once no window
    // stands, and whether promptly.
    bool editorHiddenNow = false;
    std::uint64_t closeDueMs = 0;
    // The corner windowRect named when the window was made or last hidden.
    double placedFor[2] = {};
    bool sizeAsked = false;
    int editorCalls = 0;
    bool disposeAfterCalls = false;
    std::vector<std::function<void()>> whenClosed;
    bool closePromptly = false;

    // Posts applyEditor to the home, delayMs from now, unless one is due.
    void scheduleApply(unsigned delayMs = 0);
    // The home's side of askForEditor: the window brought in line with what
    // is asked, or tried again later.
    void applyEditor();
    // At home: opens the editor in a new window; false when the loader was
    // disposed meanwhile (the caller touches nothing of it any more).
    bool openHere(bool takeFocus);
    // At home: maps the window (opened and not shown yet, or hidden and
    // not closed yet) at windowRect's corner once no other editor of the
    // owner holds the screen; until then it stays off it and is tried again
    // at the home's next turn.
    void showHere(bool takeFocus);
    // At home: counts the editor among those that hold the owner's screen
    // (showingCount) and asks the owner (editorMayOpen); false, holding
    // nothing, when the owner says no.
    bool joinScreen();
    // At home, holding the screen: whether the editor is still asked for
    // and still the one the owner wants on the screen.
    bool stillOnTurn();
    // Gives the screen back, if held. At home (or disposing from there).
    void releaseScreen();
    // At home: hides the window and keeps its place (editorHidden told).
    void hideHere(bool byUser);
    // At home: closes the editor and destroys the window, hiding it first;
    // false when the turn is taken (tried again later). Then runs whenClosed.
    bool closeHere();
    // A call into the editor at home, with the loader kept alive through it;
    // false when it was disposed meanwhile and is gone now.
    bool callEditor(VstInt32 opcode, VstIntPtr value = 0, void* ptr = nullptr);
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
