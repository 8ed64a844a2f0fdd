// The homes' loop: closures and timers kept in one list, run in the order
// they fall due, each outside the lock so that it may post, start or stop
// others, its own timer included; on Kel's own threads by a loop of their
// own, on the host's loop by a source on GLib's default main context.
#include "platform/os/window/WindowThread.h"

#include "platform/os/HostCall.h"

#include <Poco/Exception.h>
#include <Poco/Logger.h>

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <string>

namespace Vantor {
namespace os {

namespace {

// How often at the least the source has the loop look at it, so that a loop
// that runs is seen to run even while nothing is due.
constexpr int lookAgainMs = 500;
// A thread is the host's loop once it came round the source this many times
// over this long at least: a thread that iterates the default context once
// or in a burst (a library's one pass, a start-up dialog) is none.
constexpr int turnsOfALoop = 3;
constexpr std::uint64_t loopProofMs = 1000;
// How long a thread that may become the loop may go without coming round
// before it counts as none (and another may), and how long after the
// source was attached a loop may still show itself before the editors of
// GLib instruments settle on Kel's own thread.
constexpr std::uint64_t loopLapseMs = 2000;
// How long the known loop may go without coming round (twice the source's
// wake-up) before it counts as stopped: a host closing Kel waits no longer
// for it. A closure the loop runs meanwhile keeps it alive however long it
// takes.
constexpr std::uint64_t loopStoppedMs = 1000;

// Whether the host had sources of its own on GLib's default context when
// Kel first attached its source in this process: -1 not looked yet, 0 no,
// 1 yes.
int hostHadSources = -1;

// Levels of Kel's own turn of a host's loop on this thread.
thread_local int turnDepth = 0;
// Set on Kel's own threads, which never count as the host's loop (a GLib
// instrument's editor there may iterate the default context).
thread_local bool kelsOwnThread = false;

struct OwnTurn {
    OwnTurn() { ++turnDepth; }
    ~OwnTurn() { --turnDepth; }
};

std::uint64_t nowMs()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

void runGuarded(const std::function<void()>& closure)
{
    try {
        closure();
    } catch (const Poco::Exception& e) {
        Poco::Logger::get("Kel").error("*** WindowThread: " + e.displayText());
    } catch (const std::exception& e) {
        Poco::Logger::get("Kel").error(std::string("*** WindowThread: ") + e.what());
    } catch (...) {
        Poco::Logger::get("Kel").error("*** WindowThread: unknown exception");
    }
}

} // namespace

// The source's record: GLib's own part first.
struct HostLoopSource {
    GSource base;
    WindowThread* thread;

    static gboolean prepare(GSource* source, gint* timeout)
    {
        return reinterpret_cast<HostLoopSource*>(source)->thread->dueOnLoop(timeout, true);
    }
    static gboolean check(GSource* source)
    {
        int timeout = -1;
        return reinterpret_cast<HostLoopSource*>(source)->thread->dueOnLoop(&timeout, false);
    }
    static gboolean dispatch(GSource* source, GSourceFunc, gpointer)
    {
        reinterpret_cast<HostLoopSource*>(source)->thread->runOnLoop();
        return G_SOURCE_CONTINUE;
    }
    static GSourceFuncs* functions()
    {
        // On the heap and never freed: GLib may read it as it lets the
        // source go after the library that made it has been unloaded.
        static GSourceFuncs* const table = new GSourceFuncs{&prepare, &check, &dispatch, nullptr, nullptr, nullptr};
        return table;
    }
};

WindowThread& WindowThread::instance()
{
    static WindowThread thread(false);
    return thread;
}

WindowThread& WindowThread::editors()
{
    static WindowThread thread(false);
    return thread;
}

WindowThread& WindowThread::hostLoop()
{
    static WindowThread thread(true);
    return thread;
}

WindowThread::~WindowThread()
{
    stop();
}

void WindowThread::post(std::function<void()> closure, const void* owner, unsigned delayMs)
{
    if (closure)
        add(std::move(closure), owner, delayMs, 0);
}

void WindowThread::call(const std::function<void()>& closure)
{
    callUntil(
        [&closure] {
            closure();
            return true;
        },
        1);
}

bool WindowThread::callUntil(const std::function<bool()>& attempt, unsigned retryMs)
{
    if (isCurrent()) {
        bool finished = false;
        runGuarded([&] { finished = attempt(); });
        return finished;
    }
    // The caller waits, so the attempt may be taken by reference. A timer
    // that ends itself once the attempt succeeds.
    bool done = false;
    const TimerId id = add(
        [this, &attempt, &done] {
            bool finished = true;
            runGuarded([&] { finished = attempt(); });
            if (!finished)
                return;
            std::lock_guard<std::mutex> guard(lock);
            const TimerId self = runningIds.back();
            entries.erase(std::remove_if(entries.begin(), entries.end(),
                                         [self](const Entry& e) { return e.id == self; }),
                          entries.end());
            done = true;
            changed.notify_all();
        },
        nullptr, 0, std::max(retryMs, 1u));
    const auto isIt = [id](const Entry& e) { return e.id == id; };
    std::unique_lock<std::mutex> guard(lock);
    // Neither waiting nor running any more and not done: dropped by stop.
    const auto finished = [&] {
        return done || (std::none_of(entries.begin(), entries.end(), isIt) &&
                        std::find(runningIds.begin(), runningIds.end(), id) == runningIds.end());
    };
    while (!finished()) {
        if (!onHostLoop) {
            changed.wait(guard);
            continue;
        }
        changed.wait_for(guard, std::chrono::milliseconds(50));
        if (finished() || comesRoundLocked(nowMs()))
            continue;
        // The host has left its loop: the attempt is not made anywhere else,
        // where the host's toolkit may still run.
        entries.erase(std::remove_if(entries.begin(), entries.end(), isIt), entries.end());
        guard.unlock();
        Poco::Logger::get("Kel").warning("WindowThread: the host's main loop does not come round; its work is left");
        return false;
    }
    return done;
}

WindowThread::TimerId WindowThread::startTimer(unsigned periodMs, std::function<void()> tick, const void* owner)
{
    const unsigned period = std::max(periodMs, 1u);
    return add(std::move(tick), owner, period, period);
}

void WindowThread::stopTimer(TimerId id)
{
    std::lock_guard<std::mutex> guard(lock);
    entries.erase(std::remove_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; }),
                  entries.end());
}

void WindowThread::discard(const void* owner)
{
    if (!owner)
        return;
    std::vector<Entry> dropped;
    std::unique_lock<std::mutex> guard(lock);
    // Closed first: the closure of owner that is running may post again
    // (one that tries a busy lock again later), and so may whatever runs
    // for owner on another thread while this one waits.
    if (std::find(discarded.begin(), discarded.end(), owner) == discarded.end())
        discarded.push_back(owner);
    const auto ofOwner = std::stable_partition(entries.begin(), entries.end(),
                                               [owner](const Entry& e) { return e.owner != owner; });
    dropped.assign(std::make_move_iterator(ofOwner), std::make_move_iterator(entries.end()));
    entries.erase(ofOwner, entries.end());
    // A closure of owner on this very stack (an owner going away from
    // inside its own closure, which may be a home stopped meanwhile) is not
    // waited for.
    const std::thread::id self = std::this_thread::get_id();
    changed.wait(guard, [&] {
        for (std::size_t i = 0; i < runningOwners.size(); ++i)
            if (runningOwners[i] == owner && runningThreads[i] != self)
                return false;
        return true;
    });
    guard.unlock();
    // Destroyed outside the lock: a closure may own what posts again.
    dropped.clear();
}

void WindowThread::release(const void* owner)
{
    std::lock_guard<std::mutex> guard(lock);
    discarded.erase(std::remove(discarded.begin(), discarded.end(), owner), discarded.end());
}

WindowThread::TimerId WindowThread::add(std::function<void()> closure, const void* owner, unsigned delayMs,
                                        unsigned periodMs)
{
    std::unique_lock<std::mutex> guard(lock);
    const TimerId id = ++lastId;
    if (stopping || (owner && std::find(discarded.begin(), discarded.end(), owner) != discarded.end())) {
        // Never runs; destroyed outside the lock, as above. The id is
        // never a timer's: stopping it does nothing.
        guard.unlock();
        closure = nullptr;
        return id;
    }
    startLocked();
    entries.push_back(Entry{id, std::move(closure), owner, nowMs() + delayMs, periodMs});
    changed.notify_all();
    const bool wake = onHostLoop && !atHomeLocked();
    guard.unlock();
    // A loop asleep in its poll looks at the new due time.
    if (wake)
        g_main_context_wakeup(nullptr);
    return id;
}

void WindowThread::startLocked()
{
    if (onHostLoop) {
        attachSourceLocked();
        return;
    }
    // A thread being stopped is not replaced before stop() has joined it.
    if (thread.joinable() || stopping)
        return;
    thread = std::thread([this] { loop(); });
    // The new thread waits for the lock held here before it reads this.
    threadId = thread.get_id();
}

void WindowThread::attachSourceLocked()
{
    if (!onHostLoop || source || stopping)
        return;
    // Attached under the lock: GLib calls the source's functions without
    // its own lock held, and they take this one.
    attachedMs = nowMs();
    source = g_source_new(HostLoopSource::functions(), sizeof(HostLoopSource));
    reinterpret_cast<HostLoopSource*>(source)->thread = this;
    g_source_set_name(source, "Kel's instrument editors");
    const guint ours = g_source_attach(source, nullptr);
    if (hostHadSources < 0) {
        // Ids are given in turn: those below Kel's first were the host's
        // (a GTK host's display events, a Qt host's dispatcher).
        hostHadSources = 0;
        for (guint id = ours; id > 1 && hostHadSources == 0;)
            hostHadSources = g_main_context_find_source_by_id(nullptr, --id) ? 1 : 0;
    }
}

void WindowThread::watch()
{
    std::lock_guard<std::mutex> guard(lock);
    if (onHostLoop && !stopping)
        attachSourceLocked();
}

bool WindowThread::comesRound() const
{
    std::lock_guard<std::mutex> guard(lock);
    return comesRoundLocked(nowMs());
}

bool WindowThread::standIn(const void* owner, const std::function<void()>& work, unsigned quietMs)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!onHostLoop || !known || !source || stopping || standingIn || !runningIds.empty() ||
            nowMs() - loopSeenMs < quietMs ||
            (owner && std::find(discarded.begin(), discarded.end(), owner) != discarded.end()))
            return false;
        // Counted as a closure of owner's that runs (discard waits for it),
        // under an id no entry has.
        standingIn = true;
        runningOwners.push_back(owner);
        runningIds.push_back(0);
        runningThreads.push_back(std::this_thread::get_id());
    }
    runGuarded(work);
    std::lock_guard<std::mutex> guard(lock);
    runningOwners.pop_back();
    runningIds.pop_back();
    runningThreads.pop_back();
    standingIn = false;
    changed.notify_all();
    return true;
}

bool WindowThread::comesRoundLocked(std::uint64_t now) const
{
    return known && (now - loopSeenMs < loopStoppedMs || !runningIds.empty());
}

WindowThread::GLibEditors WindowThread::glibEditors()
{
    const WindowThread& loop = hostLoop();
    std::lock_guard<std::mutex> guard(loop.lock);
    return loop.glibEditorsLocked(nowMs());
}

WindowThread::GLibEditors WindowThread::glibEditorsLocked(std::uint64_t now) const
{
    if (known)
        return GLibEditors::hostLoop;
    // Nobody watches for a loop (no plug-in instance): Kel's thread.
    if (!source)
        return GLibEditors::ownThread;
    // The host may not have come round its loop yet, or a thread comes round
    // that may prove to be it. A host that had sources of its own on the
    // default context runs a loop there sooner or later (one that loads a
    // session first): its GLib editors wait for it rather than run its
    // sources on Kel's thread.
    if (now - attachedMs < loopLapseMs || (threadId != std::thread::id() && now - loopSeenMs < loopLapseMs) ||
        hostHadSources == 1)
        return GLibEditors::undecided;
    return GLibEditors::ownThread;
}

bool WindowThread::turnOnStack()
{
    return turnDepth > 0;
}

bool WindowThread::dueOnLoop(int* timeoutMs, bool preparing)
{
    *timeoutMs = lookAgainMs;
    std::lock_guard<std::mutex> guard(lock);
    const std::thread::id self = std::this_thread::get_id();
    if (stopping || !source || kelsOwnThread)
        return false;
    const std::uint64_t now = nowMs();
    if (self != threadId) {
        // The known loop keeps its place for good; while another thread
        // that may become it comes round, this one is none.
        if (known || (threadId != std::thread::id() && now - loopSeenMs < loopLapseMs))
            return false;
        threadId = self;
        loopTurns = 0;
        firstTurnMs = now;
    } else if (!known && now - loopSeenMs >= loopLapseMs) {
        // Back after a pause: counted anew.
        loopTurns = 0;
        firstTurnMs = now;
    }
    loopSeenMs = now;
    if (preparing) {
        if (loopTurns < turnsOfALoop)
            ++loopTurns;
        if (!known && loopTurns >= turnsOfALoop && now - firstTurnMs >= loopProofMs) {
            known = true;
            Poco::Logger::get("Kel").information(
                "WindowThread: the host's main loop is known, " + std::to_string(now - attachedMs) +
                " ms after Kel watched for it; the editors of instruments that use GLib live there");
        }
        // The least depth seen is the loop's outer level; a dialog's run
        // inside one of the host's handlers looks deeper. Kel's dispatch
        // runs one level below where the loop prepares.
        const int depth = g_main_depth() + 1;
        if (outerDepth == 0 || depth < outerDepth)
            outerDepth = depth;
    }
    // Nothing runs before the thread is known to be the loop, nor nested
    // where Kel is on this thread's stack already, nor while another thread
    // stands in for the loop.
    if (!known || turnDepth > 0 || HostCall::active() || standingIn)
        return false;
    const std::uint64_t next = nextDueLocked();
    if (next <= now)
        return true;
    if (next - now < static_cast<std::uint64_t>(lookAgainMs))
        *timeoutMs = static_cast<int>(next - now);
    return false;
}

void WindowThread::runOnLoop()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (stopping || !atHomeLocked() || turnDepth > 0 || HostCall::active() || kelsOwnThread)
            return;
        loopSeenMs = nowMs();
    }
    // One closure a turn: the host's own events (a window Kel mapped, say)
    // come between two of Kel's, and the loop comes back at once for more.
    const OwnTurn turn;
    runDue(true);
}

void WindowThread::runDue(bool oneOnly)
{
    const std::uint64_t start = nowMs();
    for (;;) {
        std::function<void()> closure;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (stopping || !atHomeLocked() || standingIn)
                return;
            // The earliest due entry, the first posted among equals: what
            // falls due while this pass runs waits for the next one. A
            // timer running at an outer level (a modal box's nested loop)
            // is not run again inside itself.
            auto next = entries.end();
            for (auto it = entries.begin(); it != entries.end(); ++it)
                if (it->dueMs <= start && (next == entries.end() || it->dueMs < next->dueMs) &&
                    std::find(runningIds.begin(), runningIds.end(), it->id) == runningIds.end())
                    next = it;
            if (next == entries.end())
                return;
            runningOwners.push_back(next->owner);
            runningIds.push_back(next->id);
            runningThreads.push_back(std::this_thread::get_id());
            if (next->periodMs) {
                closure = next->closure;
                next->dueMs = nowMs() + next->periodMs;
            } else {
                closure = std::move(next->closure);
                entries.erase(next);
            }
        }
        runGuarded(closure);
        closure = nullptr;
        std::lock_guard<std::mutex> guard(lock);
        runningOwners.pop_back();
        runningIds.pop_back();
        runningThreads.pop_back();
        changed.notify_all();
        if (oneOnly)
            return;
    }
}

bool WindowThread::atHomeLocked() const
{
    return std::this_thread::get_id() == threadId && (!onHostLoop || known);
}

bool WindowThread::isCurrent() const
{
    std::lock_guard<std::mutex> guard(lock);
    return atHomeLocked();
}

bool WindowThread::mayRunHere() const
{
    std::lock_guard<std::mutex> guard(lock);
    return atHomeLocked() && (!onHostLoop || (!HostCall::active() && !standingIn));
}

bool WindowThread::outerLoop() const
{
    std::lock_guard<std::mutex> guard(lock);
    return atHomeLocked() && (!onHostLoop || g_main_depth() <= outerDepth);
}

bool WindowThread::running() const
{
    std::lock_guard<std::mutex> guard(lock);
    return onHostLoop ? source != nullptr : thread.joinable();
}

bool WindowThread::stopRequested() const
{
    std::lock_guard<std::mutex> guard(lock);
    return stopping;
}

void WindowThread::stop()
{
    std::thread ending;
    GSource* detached = nullptr;
    {
        std::unique_lock<std::mutex> guard(lock);
        const bool atHome = atHomeLocked();
        if ((!thread.joinable() && !source) || (!onHostLoop && atHome))
            return;
        stopping = true;
        changed.notify_all();
        ending = std::move(thread);
        detached = source;
        source = nullptr;
        // A closure the host's loop runs now ends first (nothing runs there
        // once stopping is seen), unless it is on this very stack.
        if (!atHome)
            changed.wait(guard, [this] { return runningIds.empty(); });
    }
    if (detached) {
        // Allowed from inside the source's own dispatch too.
        g_source_destroy(detached);
        g_source_unref(detached);
    }
    if (ending.joinable())
        ending.join();
    std::vector<Entry> left;
    {
        std::lock_guard<std::mutex> guard(lock);
        left.swap(entries);
        threadId = std::thread::id();
        known = false;
        firstTurnMs = 0;
        loopSeenMs = 0;
        loopTurns = 0;
        outerDepth = 0;
        stopping = false;
        // Callers waiting for what was dropped return.
        changed.notify_all();
    }
    // Destroyed outside the lock: a closure may own what posts again.
    left.clear();
}

std::uint64_t WindowThread::nextDueLocked() const
{
    std::uint64_t next = std::numeric_limits<std::uint64_t>::max();
    for (const Entry& entry : entries)
        next = std::min(next, entry.dueMs);
    return next;
}

void WindowThread::loop()
{
    kelsOwnThread = true;
    std::unique_lock<std::mutex> guard(lock);
    while (!stopping) {
        guard.unlock();
        runDue();
        guard.lock();
        if (stopping)
            break;
        const std::uint64_t next = nextDueLocked();
        const std::uint64_t now = nowMs();
        if (next == std::numeric_limits<std::uint64_t>::max())
            changed.wait(guard);
        else if (next > now)
            changed.wait_for(guard, std::chrono::milliseconds(next - now));
    }
}

} // namespace os
} // namespace Vantor
