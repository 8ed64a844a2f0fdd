// The window thread's loop: closures and timers kept in one list, run in the
// order they fall due, each outside the lock so that it may post, start or
// stop others, its own timer included; for the editors' thread, also run by
// a source on GLib's default main context on a host's loop thread.
#include "platform/os/window/WindowThread.h"

#include "platform/os/HostCall.h"

#include <Poco/Exception.h>
#include <Poco/Logger.h>

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>

namespace Vantor {
namespace os {

namespace {

// How long a host's loop may leave work that a thread waits for before it
// counts as stopped (a host that quit its loop and closes Kel after it). A
// closure the loop runs meanwhile keeps it alive however long it takes.
constexpr std::uint64_t loopLapseMs = 2000;

// Levels of Kel's own turn of a host's loop on this thread.
thread_local int turnDepth = 0;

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
        return reinterpret_cast<HostLoopSource*>(source)->thread->dueOnLoop(timeout);
    }
    static gboolean check(GSource* source)
    {
        int timeout = -1;
        return reinterpret_cast<HostLoopSource*>(source)->thread->dueOnLoop(&timeout);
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
    std::unique_lock<std::mutex> guard(lock);
    const std::uint64_t since = nowMs();
    // Neither waiting nor running any more and not done: dropped by stop.
    const auto finished = [&] {
        const auto isIt = [id](const Entry& e) { return e.id == id; };
        return done || (std::none_of(entries.begin(), entries.end(), isIt) &&
                        std::find(runningIds.begin(), runningIds.end(), id) == runningIds.end());
    };
    while (!finished()) {
        if (threadId == ownId) {
            changed.wait(guard);
            continue;
        }
        changed.wait_for(guard, std::chrono::milliseconds(50));
        if (takeBackFromLostLoopLocked(since)) {
            // Logged outside the lock, which the audio thread may want.
            guard.unlock();
            Poco::Logger::get("Kel").warning(
                "WindowThread: the host's main loop stopped; instruments' editors run on Kel's thread");
            guard.lock();
        }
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
    if (std::this_thread::get_id() != threadId)
        changed.wait(guard, [&] {
            return std::find(runningOwners.begin(), runningOwners.end(), owner) == runningOwners.end();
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
    if (owner && std::find(discarded.begin(), discarded.end(), owner) != discarded.end()) {
        // Never runs; destroyed outside the lock, as above. The id is
        // never a timer's: stopping it does nothing.
        guard.unlock();
        closure = nullptr;
        return id;
    }
    startLocked();
    entries.push_back(Entry{id, std::move(closure), owner, nowMs() + delayMs, periodMs});
    changed.notify_all();
    const bool onLoop = threadId == loopId && std::this_thread::get_id() != loopId;
    guard.unlock();
    // A loop asleep in its poll looks at the new due time.
    if (onLoop)
        g_main_context_wakeup(nullptr);
    return id;
}

void WindowThread::startLocked()
{
    // A thread being stopped is not replaced before stop() has joined it.
    if (thread.joinable() || stopping)
        return;
    thread = std::thread([this] { loop(); });
    // The new thread waits for the lock held here before it reads this.
    ownId = thread.get_id();
    if (threadId == std::thread::id())
        threadId = ownId;
    attachSourceLocked();
}

void WindowThread::attachSourceLocked()
{
    if (!followsHostLoop || source || stopping)
        return;
    // Attached under the lock: GLib calls the source's functions without
    // its own lock held, and they take this one.
    source = g_source_new(HostLoopSource::functions(), sizeof(HostLoopSource));
    reinterpret_cast<HostLoopSource*>(source)->thread = this;
    g_source_set_name(source, "Kel's instrument editors");
    g_source_attach(source, nullptr);
}

void WindowThread::watchHostLoop()
{
    std::lock_guard<std::mutex> guard(lock);
    if (!followsHostLoop || stopping)
        return;
    attachSourceLocked();
    const std::thread::id self = std::this_thread::get_id();
    if (loopId == std::thread::id() && self != ownId && g_main_context_is_owner(nullptr))
        loopId = self;
}

bool WindowThread::hostLoopRuns() const
{
    std::lock_guard<std::mutex> guard(lock);
    return loopId != std::thread::id();
}

bool WindowThread::onHostLoop() const
{
    std::lock_guard<std::mutex> guard(lock);
    const std::thread::id self = std::this_thread::get_id();
    return self == loopId && self == threadId;
}

void WindowThread::claimHostLoop()
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        ++loopClaims;
        wake = loopId != std::thread::id();
    }
    if (wake)
        g_main_context_wakeup(nullptr);
}

void WindowThread::releaseHostLoop()
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (loopClaims > 0)
            --loopClaims;
        wake = loopClaims == 0 && loopId != std::thread::id() && threadId == loopId;
    }
    if (wake)
        g_main_context_wakeup(nullptr);
}

bool WindowThread::hostLoopClaimed() const
{
    std::lock_guard<std::mutex> guard(lock);
    return loopClaims > 0;
}

bool WindowThread::turnOnStack()
{
    return turnDepth > 0;
}

bool WindowThread::dueOnLoop(int* timeoutMs)
{
    *timeoutMs = -1;
    std::lock_guard<std::mutex> guard(lock);
    const std::thread::id self = std::this_thread::get_id();
    if (stopping || !source || self == ownId)
        return false;
    // The first thread but Kel's own to come round the source is the host's loop.
    if (loopId == std::thread::id())
        loopId = self;
    if (self != loopId)
        return false;
    loopSeenMs = nowMs();
    // Kel is on this thread's stack already: nothing of it runs nested.
    if (turnDepth > 0 || HostCall::active())
        return false;
    if (threadId != self) {
        // The work is on Kel's own thread: the loop takes it while it is
        // claimed, once that thread is between two closures.
        if (loopClaims == 0)
            return false;
        if (runningIds.empty())
            return true;
        *timeoutMs = 5;
        return false;
    }
    // Not claimed any more: the dispatch hands the work back.
    if (loopClaims == 0 && runningIds.empty())
        return true;
    const std::uint64_t next = nextDueLocked();
    if (next <= loopSeenMs)
        return true;
    if (next != std::numeric_limits<std::uint64_t>::max())
        *timeoutMs = static_cast<int>(std::min<std::uint64_t>(next - loopSeenMs, 60000));
    return false;
}

void WindowThread::runOnLoop()
{
    bool announce = false;
    const std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> guard(lock);
        if (stopping || self != loopId || turnDepth > 0 || HostCall::active())
            return;
        if (threadId == self && loopClaims == 0 && runningIds.empty()) {
            // Not claimed any more: the work goes back to Kel's own thread,
            // started again if it had ended.
            threadId = ownId;
            if (!thread.joinable() && !entries.empty())
                startLocked();
            changed.notify_all();
            return;
        }
        if (threadId != self) {
            if (loopClaims == 0 || !runningIds.empty())
                return;
            threadId = self;
            announce = !loopAnnounced;
            loopAnnounced = true;
            changed.notify_all();
        }
        loopSeenMs = nowMs();
    }
    if (announce)
        Poco::Logger::get("Kel").information("WindowThread: instruments' editors run on the host's main loop");
    // One closure a turn: the host's own events (a window Kel mapped, say)
    // come between two of Kel's, and the loop comes back at once for more.
    const OwnTurn turn;
    runDue(true);
}

bool WindowThread::takeBackFromLostLoopLocked(std::uint64_t waitingSinceMs)
{
    if (threadId == ownId || !runningIds.empty() || stopping)
        return false;
    const std::uint64_t now = nowMs();
    if (now - std::max(loopSeenMs, waitingSinceMs) < loopLapseMs || nextDueLocked() > now)
        return false;
    loopId = std::thread::id();
    threadId = ownId;
    changed.notify_all();
    return true;
}

void WindowThread::runDue(bool oneOnly)
{
    const std::uint64_t start = nowMs();
    for (;;) {
        std::function<void()> closure;
        {
            std::lock_guard<std::mutex> guard(lock);
            // Once a host's loop has taken the work, Kel's own thread stands by.
            if (stopping || std::this_thread::get_id() != threadId)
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
        changed.notify_all();
        if (oneOnly)
            return;
    }
}

bool WindowThread::isCurrent() const
{
    std::lock_guard<std::mutex> guard(lock);
    return std::this_thread::get_id() == threadId;
}

bool WindowThread::isOwnThread() const
{
    std::lock_guard<std::mutex> guard(lock);
    return std::this_thread::get_id() == ownId;
}

bool WindowThread::mayWaitFor() const
{
    std::lock_guard<std::mutex> guard(lock);
    return threadId == ownId || std::this_thread::get_id() == threadId;
}

bool WindowThread::mayRunHere() const
{
    std::lock_guard<std::mutex> guard(lock);
    const std::thread::id self = std::this_thread::get_id();
    return self == threadId && !(self == loopId && HostCall::active());
}

bool WindowThread::running() const
{
    std::lock_guard<std::mutex> guard(lock);
    return thread.joinable();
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
        const std::thread::id self = std::this_thread::get_id();
        if ((!thread.joinable() && !source) || self == ownId || (self == threadId && !runningIds.empty()))
            return;
        stopping = true;
        changed.notify_all();
        ending = std::move(thread);
        detached = source;
        source = nullptr;
        // A closure the host's loop runs now ends first (nothing runs
        // there once stopping is seen).
        changed.wait(guard, [this] { return runningIds.empty(); });
    }
    if (detached) {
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
        ownId = std::thread::id();
        loopId = std::thread::id();
        loopClaims = 0;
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
    std::unique_lock<std::mutex> guard(lock);
    while (!stopping) {
        if (threadId != ownId) {
            // A host's loop runs the work; this thread stands by until it
            // is taken back or the thread ends.
            changed.wait(guard);
            continue;
        }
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
