// WindowThread: a home where the top-level windows Kel opens itself are
// opened, pumped and closed. Hosts idle a plug-in only while its own editor
// is open; these windows must work while it is closed, so they get an event
// loop of their own. Each of them has its own display connection, used by
// one thread at a time, so a window always hears from the thread that serves
// it. Kel's own editor stays on the host's GUI thread and its queue.
//
// Three homes, each run by one thread for good:
//   instance()  Kel's message boxes, on a thread of Kel's own;
//   editors()   the editors of the instruments that do not use GLib, on a
//               thread of Kel's own: their opens hold none of the host's GUI;
//   hostLoop()  the editors of the instruments that use GLib (amsynth's GTK
//               2 in a GTK host), on the host's GLib main loop, which runs
//               the toolkit they share with the host: GTK runs on one thread.
//               It has no thread of its own: a source on GLib's default main
//               context, attached from the first plug-in instance on, runs
//               the work when the host's loop comes round it. The loop is a
//               thread that keeps coming round over time (turnsOfALoop turns
//               spread over loopProofMs at least): a burst of iterations is
//               none. Once one has, it is the loop for the rest of the home's
//               life: no other thread ever runs its work. The source wakes
//               the loop at least twice a second, so a loop that runs is
//               seen to.
// Where the editors of instruments that use GLib live is one choice for the
// process (glibEditors): on the host's loop once one has shown itself, on
// Kel's own thread where none did in the first moments after the source was
// attached in a host without sources of its own on GLib's default context
// (no GLib, or no GLib loop), and nowhere while that is not clear yet (the
// first moments; in a host with sources there, until its loop comes round,
// as after a long session load; a thread coming round while they live on
// Kel's thread).
// A GLib instrument's editor on Kel's thread moves to the loop once it is
// known (PluginLoader).
//
// On the host's loop the work runs only from Kel's own turn of it: a
// dispatch of the source while Kel is on that thread's stack already (inside
// a host's call into the plug-in, or inside Kel's own turn, which a guest's
// editor may iterate the loop from) runs nothing; the work waits for the next
// turn that nothing of Kel's interrupts. A turn inside a nested loop of the
// host's (a modal dialog's run) runs work, but opens nothing (outerLoop).
//
// Work reaches a home as closures, posted (once, after a delay) or as
// repeating timers, each with an owner that can discard what it left. Kel's
// own threads start on first use and stop() ends them; the last plug-in
// instance stops every home so that no thread (nor source) outlives the
// library.
//
// A loop that stopped coming round (a host whose only iterations of GLib
// were a guest's editor idles, which it stopped making) leaves Kel's windows
// there as they are: another thread may stand in for it (standIn) to take
// them off the screen, the loop kept out meanwhile.
//
// Nothing run here may block on a lock another thread can hold while it
// waits for this home (call, discard): such work try-locks and tries again
// at its next turn. Nobody but the loop's own thread waits for work on the
// host's loop, except a host closing Kel, which waits only while the loop
// still comes round (comesRound): work left on a loop that stopped is never
// run on another thread. Lock order: a home's own lock is taken last and is
// never held while a closure runs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

typedef struct _GSource GSource;

namespace Vantor {
namespace os {

class WindowThread {
public:
    using TimerId = std::uint64_t;

    // The thread of Kel's message boxes (not yet started).
    static WindowThread& instance();
    // Kel's own thread of the instruments' editors that do not use GLib.
    static WindowThread& editors();
    // The host's GLib main loop, home of the editors of instruments that
    // use GLib where such a loop comes round.
    static WindowThread& hostLoop();
    ~WindowThread();

    // Runs closure once at home, delayMs from now (0: at its next turn).
    // owner may be null. Any thread.
    void post(std::function<void()> closure, const void* owner = nullptr, unsigned delayMs = 0);
    // Runs closure at home and returns when it has run; at home it runs at
    // once. Returns without running it when the home is stopped first. Any
    // thread but the audio thread; on the host's loop, from another thread
    // only to close (see callUntil).
    void call(const std::function<void()>& closure);
    // Runs attempt at home at its next turn and again every retryMs until
    // it answers true (or throws), and returns then: for work that try-locks
    // what another thread may hold. True when it was done; false when the
    // home stopped first, or when the host's loop stopped coming round (the
    // host left it): the attempt is then not made at all. At home it makes
    // one attempt and returns its answer. Any thread but the audio thread;
    // the caller holds no lock the attempt needs.
    bool callUntil(const std::function<bool()>& attempt, unsigned retryMs);
    // Runs tick every periodMs at home until stopTimer. A late timer fires
    // once and is next due one period after it fired.
    TimerId startTimer(unsigned periodMs, std::function<void()> tick, const void* owner = nullptr);
    // Ends a timer; it does not fire again (a tick under way on another
    // thread may still finish). Any thread, the timer's own tick too.
    void stopTimer(TimerId id);
    // Drops owner's closures and timers, waits until none of them runs any
    // more (unless called at home), and from then on drops what is posted
    // or timed for owner at once, also by its closure that is running
    // meanwhile: once it returns, nothing of owner runs (but the closure
    // under way at home, on the caller's own stack). An owner discards
    // itself as it starts to go away. Any thread.
    void discard(const void* owner);
    // Ends owner's discard, the last thing an owner does as it goes: a new
    // owner at the same address may post again. Any thread.
    void release(const void* owner);

    // Runs the closures and timers that are due (oneOnly: the first of them):
    // the home's loop, and the nested loop of a modal box shown on it. At
    // home only.
    void runDue(bool oneOnly = false);
    // Whether the calling thread runs this home's work.
    bool isCurrent() const;
    // Whether work may run in place on the calling thread now: it runs this
    // home's work and, on the host's loop, no host's call into the plug-in
    // is under way on it and no other thread stands in for the loop.
    bool mayRunHere() const;
    // Whether the calling thread runs this home's work at the host loop's
    // outer level, not inside a nested loop of the host's (a modal dialog
    // running): where an editor may open. Always true on Kel's own threads.
    bool outerLoop() const;

    // Attaches the source to GLib's default main context (hostLoop() only)
    // so that a host's loop shows itself before any editor needs it. Any
    // thread.
    void watch();
    // Whether the known loop comes round (hostLoop() only): it looked at the
    // source a moment ago, or runs one of Kel's closures now. False once
    // the host has left it.
    bool comesRound() const;
    // Runs work for owner on the calling thread in the place of the host's
    // loop (hostLoop() only) that has not come round for quietMs and runs
    // none of Kel's closures now: the loop runs none of Kel's work meanwhile
    // (coming round, it finds nothing due until work has returned), and a
    // discard of owner waits for it. For what Kel does with its own windows
    // there when the thread that runs the loop has stopped coming round
    // (the host went on without GLib's loop); nothing of a guest's is called
    // from work. False, work not run, when the loop comes round, when owner
    // is discarded, or when the home has stopped or runs on Kel's thread.
    bool standIn(const void* owner, const std::function<void()>& work, unsigned quietMs);
    // Where the editors of instruments that use GLib live in this process.
    enum class GLibEditors {
        undecided,   // not clear yet: such an editor waits
        ownThread,   // editors(): no host's loop comes round
        hostLoop     // hostLoop(): the host's loop
    };
    static GLibEditors glibEditors();
    // Whether Kel's own turn of a host's loop is on the calling thread's
    // stack (a guest's editor or the host called back from inside it).
    static bool turnOnStack();
    // Whether the home runs: Kel's own thread started and not stopped since,
    // or the source attached.
    bool running() const;
    // Whether stop() is under way: a modal loop at home ends.
    bool stopRequested() const;
    // Ends the home, dropping what is left, also what is posted while it
    // ends; later use starts it again. Kel's own thread is joined; the
    // source leaves the host's loop, after the closure the loop runs now
    // unless that closure is on the caller's own stack (a host closing Kel
    // from inside a guest's call that Kel made there). Not from Kel's own
    // thread nor from inside one of its closures.
    void stop();

private:
    friend struct HostLoopSource;
    explicit WindowThread(bool onHostLoop) : onHostLoop(onHostLoop) {}
    struct Entry {
        TimerId id;
        std::function<void()> closure;
        const void* owner;
        std::uint64_t dueMs;
        unsigned periodMs;   // 0: runs once
    };

    TimerId add(std::function<void()> closure, const void* owner, unsigned delayMs, unsigned periodMs);
    void startLocked();
    void attachSourceLocked();
    void loop();
    // The earliest due time of the entries; UINT64_MAX without any.
    std::uint64_t nextDueLocked() const;
    // Whether the known loop has come round a moment ago, or runs a
    // closure of Kel's now.
    bool comesRoundLocked(std::uint64_t now) const;
    GLibEditors glibEditorsLocked(std::uint64_t now) const;
    // Whether the calling thread runs this home's work (on the host's loop:
    // is the known loop).
    bool atHomeLocked() const;
    // The source's sides, on the thread that iterates the default context:
    // whether work is due there (and in how many ms to look again), and
    // running one closure of it.
    bool dueOnLoop(int* timeoutMs, bool preparing);
    void runOnLoop();

    // Whether this home is the host's loop rather than a thread of Kel's.
    const bool onHostLoop;
    mutable std::mutex lock;   // guards everything below
    std::condition_variable changed;
    std::thread thread;
    // The thread that runs the work: Kel's own, or the host loop's (once
    // known; before, the thread coming round that may become it).
    std::thread::id threadId;
    // The source on the default main context from the first instance or
    // use until stop() (hostLoop() only), when it was attached, whether the
    // thread coming round is known to be the loop, when it first and last
    // came round, how often (up to turnsOfALoop), and the dispatch depth
    // of its outer level.
    GSource* source = nullptr;
    std::uint64_t attachedMs = 0;
    bool known = false;
    std::uint64_t firstTurnMs = 0;
    std::uint64_t loopSeenMs = 0;
    int loopTurns = 0;
    int outerDepth = 0;
    bool stopping = false;
    // A thread stands in for the loop (standIn): the loop runs nothing.
    bool standingIn = false;
    TimerId lastId = 0;
    std::vector<Entry> entries;
    // Owners discarded and not yet released: what they post is dropped.
    std::vector<const void*> discarded;
    // Owners, ids and threads of the closures running now: one per level of
    // nesting.
    std::vector<const void*> runningOwners;
    std::vector<TimerId> runningIds;
    std::vector<std::thread::id> runningThreads;
};

} // namespace os
} // namespace Vantor
