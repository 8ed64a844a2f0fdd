// WindowThread: a thread that opens, pumps and closes the top-level windows
// Kel opens itself. Hosts idle a plug-in only while its own editor is open;
// these windows must work while it is closed, so they get an event loop of
// their own here. Each of them has its own display connection, used by one
// thread at a time, so a window always hears from the thread that serves it.
// Kel's own editor stays on the host's GUI thread and its queue.
//
// Two of them: instance() serves Kel's message boxes on a thread of Kel's
// own; editors() serves the hosted instruments' editors. An instrument's
// editor may use the host's own toolkit (amsynth's GTK 2 in a GTK host), and
// a toolkit runs on one thread: editors() watches GLib's default main
// context through a source attached from the first plug-in instance on, and
// the first thread but Kel's own that iterates it is the host's loop (GTK
// hosts; Qt hosts through Qt's GLib dispatcher). While an instrument that
// uses GLib claims it (claimHostLoop), the work runs on that loop's thread,
// taken there between two closures, and Kel's own thread stands by; once no
// claim is left, the work comes back to Kel's own thread, so that the other
// instruments' editors hold none of the host's GUI. Where no loop ever runs
// (kel-play, hosts without GLib), the work stays on Kel's own thread.
//
// On the host's loop the work runs only from Kel's own turn of it: a
// dispatch of the source while Kel is on that thread's stack already (inside
// a host's call into the plug-in, or inside Kel's own turn, which a guest's
// editor may iterate the loop from) runs nothing; the work waits for the next
// turn that nothing of Kel's interrupts.
//
// Work reaches the thread as closures, posted (once, after a delay) or as
// repeating timers, each with an owner that can discard what it left. The
// thread starts on first use and stop() ends it; the last plug-in instance
// stops it so that no thread (nor source) outlives the library.
//
// Nothing run here may block on a lock another thread can hold while it
// waits for this thread (call, discard): such work try-locks and tries again
// at its next turn. Nobody but a host loop's own thread waits for work that
// runs on that loop (mayWaitFor): the host may be waiting for the caller;
// and on the loop's thread a host's call runs none of it in place (mayRunHere).
// Lock order: this thread's own lock is taken last and is never held while a
// closure runs.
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
    // The thread of the hosted instruments' editors: a host's GLib loop once
    // it runs, else Kel's own (not yet started).
    static WindowThread& editors();
    ~WindowThread();

    // Runs closure once on the window thread, delayMs from now (0: at its
    // next turn). owner may be null. Any thread.
    void post(std::function<void()> closure, const void* owner = nullptr, unsigned delayMs = 0);
    // Runs closure on the window thread and returns when it has run; on the
    // window thread itself it runs at once. Returns without running it when
    // the thread is stopped first. Any thread but the audio thread; one that
    // may not wait for the thread (mayWaitFor) waits for a host's loop
    // all the same, and when the loop has stopped coming round the work is
    // taken back to Kel's own thread.
    void call(const std::function<void()>& closure);
    // Runs attempt on the window thread at its next turn and again every
    // retryMs until it answers true (or throws), and returns then: for work
    // that try-locks what another thread may hold. True when it was done;
    // false when the thread stopped first. On the window thread itself it
    // makes one attempt and returns its answer. Any thread but the audio
    // thread; the caller holds no lock the attempt needs.
    bool callUntil(const std::function<bool()>& attempt, unsigned retryMs);
    // Runs tick every periodMs on the window thread until stopTimer. A late
    // timer fires once and is next due one period after it fired.
    TimerId startTimer(unsigned periodMs, std::function<void()> tick, const void* owner = nullptr);
    // Ends a timer; it does not fire again (a tick under way on another
    // thread may still finish). Any thread, the timer's own tick too.
    void stopTimer(TimerId id);
    // Drops owner's closures and timers, waits until none of them runs any
    // more (unless called from the window thread), and from then on drops
    // what is posted or timed for owner at once, also by its closure that
    // is running meanwhile: once it returns, nothing of owner runs. An
    // owner discards itself as it starts to go away. Any thread.
    void discard(const void* owner);
    // Ends owner's discard, the last thing an owner does as it goes: a new
    // owner at the same address may post again. Any thread.
    void release(const void* owner);

    // Runs the closures and timers that are due (oneOnly: the first of them):
    // the window thread's loop, and the nested loop of a modal box shown on
    // it. Window thread only.
    void runDue(bool oneOnly = false);
    // Whether the calling thread is the window thread: the one that runs
    // the work now (Kel's own, or a host loop's once it runs it).
    bool isCurrent() const;
    // Whether the calling thread is Kel's own thread of this object.
    bool isOwnThread() const;
    // Whether the calling thread may wait for the work: false on any thread
    // but the loop's while a host's loop runs it (that thread runs it in
    // place). Such a thread posts its work and goes on.
    bool mayWaitFor() const;
    // Whether work may run in place on the calling thread now: it is the
    // window thread and, on a host's loop, no host's call into the plug-in
    // is under way on it (the host's own stack is below).
    bool mayRunHere() const;

    // Attaches the source to GLib's default main context (editors() only)
    // without starting the thread, so that a host's loop shows itself before
    // any editor needs it; a calling thread that owns the default context (a
    // host creating the plug-in from its loop) is that loop. Any thread.
    void watchHostLoop();
    // Whether a host's loop iterates the default context: it has come round
    // the source (or created the plug-in from inside its turn).
    bool hostLoopRuns() const;
    // Whether the calling thread is the host loop's and runs the work now.
    bool onHostLoop() const;
    // While claimed, the work runs on the host's loop, which takes it at its
    // next turn between two closures; once the last claim is let go, the
    // loop hands it back to Kel's own thread at its next turn. Any
    // thread; each claim is let go once.
    void claimHostLoop();
    void releaseHostLoop();
    // Whether any claim of the host's loop stands.
    bool hostLoopClaimed() const;
    // Whether Kel's own turn of a host's loop is on the calling thread's
    // stack (a guest's editor or the host called back from inside it).
    static bool turnOnStack();
    // Whether the thread runs (started and not stopped since).
    bool running() const;
    // Whether stop() is waiting for the thread: a modal loop on it ends.
    bool stopRequested() const;
    // Ends the thread (and detaches its source from a host's loop, waiting
    // for a closure the loop runs now), dropping what is left, also what is
    // posted while it ends, and every claim of the loop; later use starts it
    // again. Not from Kel's own thread nor from inside a closure.
    void stop();

private:
    friend struct HostLoopSource;
    explicit WindowThread(bool followsHostLoop) : followsHostLoop(followsHostLoop) {}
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
    // The source's sides, on the thread that iterates the default context:
    // whether work is due there (and in how many ms it will be, -1: none
    // known), and running it, taking the work over while it is claimed and
    // handing it back at the next turn once it is not.
    bool dueOnLoop(int* timeoutMs);
    void runOnLoop();
    // Whether a host's loop stopped coming round while work waits for it;
    // then its work goes back to Kel's own thread.
    bool takeBackFromLostLoopLocked(std::uint64_t waitingSinceMs);

    const bool followsHostLoop;
    mutable std::mutex lock;   // guards everything below
    std::condition_variable changed;
    std::thread thread;
    // The thread that runs the work: Kel's own (ownId) or a host loop's
    // (loopId, the first other thread whose loop came round the source).
    std::thread::id threadId;
    std::thread::id ownId;
    std::thread::id loopId;
    int loopClaims = 0;
    bool loopAnnounced = false;
    // The source on the default main context from the first instance or
    // use until stop() (editors() only), and when the loop last looked at it.
    GSource* source = nullptr;
    std::uint64_t loopSeenMs = 0;
    bool stopping = false;
    TimerId lastId = 0;
    std::vector<Entry> entries;
    // Owners discarded and not yet released: what they post is dropped.
    std::vector<const void*> discarded;
    // Owners and ids of the closures running now: one per level of nesting.
    std::vector<const void*> runningOwners;
    std::vector<TimerId> runningIds;
};

} // namespace os
} // namespace Vantor
