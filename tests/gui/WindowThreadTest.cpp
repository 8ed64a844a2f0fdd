// The window thread: one thread runs what is posted, called and timed, in
// order; an owner going away waits for its closure that is running, drops
// the rest and adds nothing more, also from that closure; a stopped thread
// drops what was left and starts again on the next use. The host loop's
// home runs on a host's GLib main loop while that loop comes round.
#include "platform/os/window/WindowThread.h"

#include "platform/os/HostCall.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Vantor::os::WindowThread;

namespace {

// What ran, in order, and on which threads; filled on the window thread.
struct Journal {
    std::mutex lock;
    std::vector<std::string> entries;
    std::vector<std::thread::id> threads;
    void add(const std::string& entry)
    {
        std::lock_guard<std::mutex> guard(lock);
        entries.push_back(entry);
        threads.push_back(std::this_thread::get_id());
    }
};

} // namespace

TEST(WindowThreads, PostsCallsAndTimersRunInOrderOnOneThread)
{
    WindowThread& thread = WindowThread::instance();
    Journal journal;
    std::atomic<int> ticks{0};
    // A tick that stops its own timer at the third firing (started on the
    // window thread, so that no tick comes before its id is kept).
    WindowThread::TimerId timer = 0;
    thread.call([&] {
        timer = thread.startTimer(
            1,
            [&] {
                if (++ticks == 3)
                    thread.stopTimer(timer);
            },
            &journal);
    });
    thread.post([&] { journal.add("first"); });
    thread.post([&] { journal.add("second"); });
    thread.call([&] {
        journal.add("called");
        // A call from the window thread itself runs at once.
        thread.call([&] { journal.add("nested"); });
        EXPECT_TRUE(thread.isCurrent());
    });
    EXPECT_FALSE(thread.isCurrent());
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"first", "second", "called", "nested"}));
    for (const std::thread::id& id : journal.threads)
        EXPECT_EQ(id, journal.threads.front());
    EXPECT_NE(journal.threads.front(), std::this_thread::get_id());

    while (ticks < 3)
        std::this_thread::yield();
    // Two calls later every tick that could follow a stopped timer's would
    // have run: the timer's due time has long passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    thread.call([] {});
    EXPECT_EQ(ticks.load(), 3);
}

TEST(WindowThreads, DiscardWaitsForTheOwnersRunningClosureAndDropsTheRest)
{
    WindowThread& thread = WindowThread::instance();
    const int owner = 0;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> laterRan{false};
    std::atomic<int> ticks{0};
    thread.post(
        [&] {
            started = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            finished = true;
        },
        &owner);
    thread.post([&] { laterRan = true; }, &owner, 30);
    thread.startTimer(1, [&] { ++ticks; }, &owner);
    while (!started)
        std::this_thread::yield();
    thread.discard(&owner);
    EXPECT_TRUE(finished) << "discard returned while the owner's closure ran";
    const int ticksAfter = ticks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    thread.call([] {});
    EXPECT_FALSE(laterRan);
    EXPECT_EQ(ticks.load(), ticksAfter);
}

namespace {

// Sets gone when the last copy of the closure that holds it is destroyed:
// shows a closure dropped without a wait for it to run.
struct DropMark {
    explicit DropMark(std::atomic<bool>& gone) : gone(gone) {}
    ~DropMark() { gone = true; }
    std::atomic<bool>& gone;
};

} // namespace

// A closure that posts itself again, as one that finds a lock busy and tries
// at its next turn, while another thread discards its owner: the post it
// makes while discard waits for it does not run once discard has returned
// and the owner is gone.
TEST(WindowThreads, AClosureThatPostsItselfAgainNeverRunsOnceItsOwnerIsDiscarded)
{
    WindowThread& thread = WindowThread::instance();
    struct Owner {
        int turns = 0;
    };
    auto* owner = new Owner;
    std::atomic<bool> started{false};
    std::atomic<bool> discarding{false};
    std::atomic<bool> discarded{false};
    std::atomic<int> turnsAfter{0};
    std::function<void()> retry = [&] {
        if (discarded)
            ++turnsAfter;
        ++owner->turns;
        if (!started.exchange(true)) {
            // The first turn goes on until discard has begun: until a
            // closure of the owner posted meanwhile is dropped unrun.
            while (!discarding) {
                thread.post([mark = std::make_shared<DropMark>(discarding)] {}, owner, 60000);
                std::this_thread::yield();
            }
        }
        thread.post(retry, owner);
    };
    thread.post(retry, owner);
    while (!started)
        std::this_thread::yield();
    thread.discard(owner);
    discarded = true;
    delete owner;
    // Anything of the owner posted before this is due before it.
    thread.call([] {});
    EXPECT_EQ(turnsAfter.load(), 0) << "a closure of the discarded owner ran after discard returned";
    // Whatever was left goes; the address may serve a new owner.
    thread.stop();
    thread.release(owner);
}

// A discarded owner adds nothing: what it posts or times is dropped at once
// and never runs, until the owner is released as it goes; a new owner at the
// same address posts again.
TEST(WindowThreads, ADiscardedOwnerAddsNothingUntilReleased)
{
    WindowThread& thread = WindowThread::instance();
    const int owner = 0;
    thread.discard(&owner);
    struct Case {
        const char* name;
        std::function<void(std::function<void()>)> add;
    };
    const Case cases[] = {
        {"posted", [&](std::function<void()> c) { thread.post(std::move(c), &owner); }},
        {"posted later", [&](std::function<void()> c) { thread.post(std::move(c), &owner, 10); }},
        {"timed", [&](std::function<void()> c) { thread.startTimer(1, std::move(c), &owner); }},
    };
    std::atomic<bool> ran{false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> gone{false};
        c.add([&ran, mark = std::make_shared<DropMark>(gone)] { ran = true; });
        EXPECT_TRUE(gone) << "kept for later";
    }
    thread.call([] {});
    EXPECT_FALSE(ran);

    thread.release(&owner);
    thread.post([&] { ran = true; }, &owner);
    thread.call([] {});
    EXPECT_TRUE(ran);
}

TEST(WindowThreads, StopEndsTheThreadDropsWhatIsLeftAndUseStartsItAgain)
{
    WindowThread& thread = WindowThread::instance();
    std::atomic<bool> leftRan{false};
    thread.post([&] { leftRan = true; }, nullptr, 10000);
    EXPECT_TRUE(thread.running());
    thread.stop();
    EXPECT_FALSE(thread.running());
    EXPECT_FALSE(leftRan);

    bool ran = false;
    thread.call([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(thread.running());
    thread.stop();
    EXPECT_FALSE(thread.running());
    EXPECT_FALSE(leftRan) << "what was left is not run by the next thread";
}

namespace {

// A host's GUI thread: GLib's default main loop, run until quit.
class HostLoop {
public:
    HostLoop() : loop(g_main_loop_new(nullptr, FALSE))
    {
        thread = std::thread([this] {
            id = std::this_thread::get_id();
            g_main_loop_run(loop);
            left = true;
            while (!ending)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        while (!g_main_loop_is_running(loop))
            std::this_thread::yield();
    }
    ~HostLoop()
    {
        quit();
        g_main_loop_unref(loop);
    }
    void quit()
    {
        if (!thread.joinable())
            return;
        ending = true;
        g_main_loop_quit(loop);
        thread.join();
    }
    // Leaves the loop; the thread lives on until quit (a host that left its
    // loop and goes on closing its session).
    void leave()
    {
        g_main_loop_quit(loop);
        while (!left)
            std::this_thread::yield();
    }
    // Runs what on the loop's thread, from the host's own source.
    void invoke(std::function<void()> what)
    {
        auto* held = new std::function<void()>(std::move(what));
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }
    std::thread::id id;

private:
    GMainLoop* loop;
    std::thread thread;
    std::atomic<bool> ending{false};
    std::atomic<bool> left{false};
};

} // namespace

namespace {

// Posts to thread until a closure runs on wanted; the thread it ran on last.
std::thread::id runUntilOn(WindowThread& thread, std::thread::id wanted)
{
    std::atomic<bool> ran{false};
    std::thread::id ranOn;
    std::mutex guard;
    for (;;) {
        ran = false;
        thread.post([&] {
            std::lock_guard<std::mutex> hold(guard);
            ranOn = std::this_thread::get_id();
            ran = true;
        });
        while (!ran)
            std::this_thread::yield();
        std::lock_guard<std::mutex> hold(guard);
        if (ranOn == wanted)
            return ranOn;
    }
}

} // namespace

// The host loop's home in a host that runs GLib's default main loop on a
// thread of its own: the loop shows itself once the source is attached, and
// everything posted, timed or called there runs on the loop's thread; a call
// made there, from the host's own code, runs at once, and what is posted
// while the host is busy runs once the loop is free again. Kel's own
// editors' thread is never the loop's. A loop that stopped coming round no
// longer counts (a thread that waits gets its work done itself), and a
// thread that comes round later is the loop from then on.
TEST(WindowThreads, TheHostLoopsHomeRunsOnTheLoopWhileItComesRound)
{
    WindowThread& loop = WindowThread::hostLoop();
    auto host = std::make_unique<HostLoop>();
    loop.watch();
    while (WindowThread::glibEditors() != WindowThread::GLibEditors::hostLoop)
        std::this_thread::yield();
    runUntilOn(loop, host->id);
    EXPECT_FALSE(loop.isCurrent());

    std::thread::id editorsRanOn;
    WindowThread::editors().call([&] { editorsRanOn = std::this_thread::get_id(); });
    EXPECT_NE(editorsRanOn, host->id);

    Journal journal;
    std::atomic<int> ticks{0};
    WindowThread::TimerId timer = loop.startTimer(1, [&] {
        if (++ticks == 3)
            loop.stopTimer(timer);
        journal.add("tick");
    });
    loop.post([&] { journal.add("posted"); });
    std::atomic<bool> laterRan{false};
    loop.post(
        [&] {
            journal.add("later");
            laterRan = true;
        },
        nullptr, 20);
    // The host's own code on its loop thread: a call runs in place.
    std::atomic<bool> hostDone{false};
    host->invoke([&] {
        EXPECT_TRUE(loop.isCurrent());
        EXPECT_TRUE(loop.mayRunHere());
        EXPECT_TRUE(loop.outerLoop());
        loop.call([&] { journal.add("called in place"); });
        hostDone = true;
    });
    // The host busy in a call of its own: a post returns at once and runs
    // once the host is free.
    std::atomic<bool> hostBusy{true};
    host->invoke([&] {
        while (hostBusy)
            std::this_thread::yield();
    });
    std::atomic<bool> postedWhileBusy{false};
    loop.post([&] {
        postedWhileBusy = true;
        journal.add("after the host's call");
    });
    EXPECT_FALSE(postedWhileBusy);
    hostBusy = false;
    while (!postedWhileBusy || ticks < 3 || !hostDone || !laterRan)
        std::this_thread::yield();
    {
        std::lock_guard<std::mutex> guard(journal.lock);
        for (std::size_t i = 0; i < journal.entries.size(); ++i)
            EXPECT_EQ(journal.threads[i], host->id) << journal.entries[i];
        for (const char* entry : {"posted", "later", "called in place", "after the host's call"})
            EXPECT_NE(std::find(journal.entries.begin(), journal.entries.end(), entry), journal.entries.end())
                << entry;
    }

    // The host's loop ends (a host that quit it and closes Kel afterwards
    // from another thread): once it has not come round for a while, a
    // thread waiting for it gets its work back undone, run nowhere else.
    host->leave();
    bool ran = false;
    EXPECT_FALSE(loop.callUntil(
        [&] {
            ran = true;
            return true;
        },
        1));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(loop.comesRound());
    EXPECT_EQ(WindowThread::glibEditors(), WindowThread::GLibEditors::hostLoop);

    // Another thread that comes round later, for longer than it takes to
    // know a loop, never takes its place: what is posted waits.
    HostLoop later;
    std::atomic<bool> posted{false};
    loop.post([&] { posted = true; });
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_FALSE(posted);
    EXPECT_FALSE(loop.comesRound());

    // Stopped, it leaves nothing on the default context.
    loop.stop();
    EXPECT_FALSE(loop.running());
    later.quit();
    host.reset();
    EXPECT_FALSE(g_main_context_pending(nullptr));
}

// Kel's own thread stands in for a host's loop that has stopped coming round
// (a GUI thread busy elsewhere, a host that went on without the loop): the
// work runs on the thread that stands in, the loop runs none of Kel's work
// meanwhile, even once it comes round again, and what was posted runs on the
// loop after. Nobody stands in for a loop that comes round, or runs one of
// Kel's closures, nor for an owner discarded.
TEST(WindowThreads, AThreadStandsInOnlyForAHostLoopThatStoppedComingRound)
{
    WindowThread& loop = WindowThread::hostLoop();
    HostLoop host;
    loop.watch();
    while (WindowThread::glibEditors() != WindowThread::GLibEditors::hostLoop)
        std::this_thread::yield();
    runUntilOn(loop, host.id);
    const int owner = 0;
    const unsigned quietMs = 300;
    bool ran = false;
    EXPECT_FALSE(loop.standIn(&owner, [&] { ran = true; }, quietMs)) << "the loop comes round";

    // One of Kel's closures runs long on the loop: it comes round all the same.
    std::atomic<bool> inClosure{false};
    std::atomic<bool> closureMayEnd{false};
    loop.post([&] {
        inClosure = true;
        while (!closureMayEnd)
            std::this_thread::yield();
    });
    while (!inClosure)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * quietMs));
    EXPECT_FALSE(loop.standIn(&owner, [&] { ran = true; }, quietMs)) << "the loop runs Kel's closure";
    closureMayEnd = true;

    // The host's own handler keeps its thread from the loop.
    std::atomic<bool> hostBusy{true};
    host.invoke([&] {
        while (hostBusy)
            std::this_thread::yield();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * quietMs));
    std::atomic<bool> posted{false};
    loop.post([&] { posted = true; });
    std::thread::id ranOn;
    const bool stoodIn = loop.standIn(
        &owner,
        [&] {
            ranOn = std::this_thread::get_id();
            // The loop comes round again while Kel stands in for it.
            hostBusy = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2 * quietMs));
            ran = !posted;
        },
        quietMs);
    EXPECT_TRUE(stoodIn);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(ran) << "the loop ran Kel's work while another thread stood in for it";
    runUntilOn(loop, host.id);
    EXPECT_TRUE(posted);

    hostBusy = true;
    host.invoke([&] {
        while (hostBusy)
            std::this_thread::yield();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * quietMs));
    loop.discard(&owner);
    ran = false;
    EXPECT_FALSE(loop.standIn(&owner, [&] { ran = true; }, quietMs)) << "the owner is discarded";
    EXPECT_FALSE(ran);
    loop.release(&owner);
    hostBusy = false;
    loop.stop();
}

// A thread that iterates the default context once or in a burst and never
// again (a library's one pass, a start-up dialog, a host's helper thread) is
// no loop: the editors of GLib instruments wait while a loop may still show
// itself, and settle on Kel's own thread after a while. A thread that keeps
// coming round over time, after such a burst too, is the loop, where they
// live from then on.
TEST(WindowThreads, OnlyAThreadThatKeepsComingRoundIsTheHostsLoop)
{
    using Where = WindowThread::GLibEditors;
    WindowThread& loop = WindowThread::hostLoop();
    const auto iterate = [](int times) {
        std::thread helper([times] {
            for (int i = 0; i < times; ++i)
                g_main_context_iteration(nullptr, FALSE);
        });
        helper.join();
    };
    for (int burst : {1, 3, 10}) {
        SCOPED_TRACE(burst);
        loop.watch();
        EXPECT_EQ(WindowThread::glibEditors(), Where::undecided);
        iterate(burst);
        while (WindowThread::glibEditors() == Where::undecided)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(WindowThread::glibEditors(), Where::ownThread);
        loop.stop();
    }

    loop.watch();
    iterate(3);
    {
        HostLoop host;
        while (WindowThread::glibEditors() != Where::hostLoop)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        runUntilOn(loop, host.id);
        EXPECT_TRUE(loop.comesRound());
    }
    // Known for good, also once it has stopped.
    EXPECT_EQ(WindowThread::glibEditors(), Where::hostLoop);
    loop.stop();
    // Nobody watches: Kel's own thread.
    EXPECT_EQ(WindowThread::glibEditors(), Where::ownThread);
}

// On the host's loop nothing of Kel runs nested: not inside a host's call
// into the plug-in that iterates the loop (a host answering with a nested
// loop of its own), nor inside Kel's own turn when a closure iterates it (a
// GTK editor's open or idle runs gtk_main_iteration). What is due then runs
// at the loop's next turn, after the call. A host's call on the loop runs no
// work in place either (mayRunHere). Inside a nested loop of the host's own
// (a modal dialog's run) work runs, but not at the outer level (outerLoop),
// where editors open.
TEST(WindowThreads, NothingOfKelRunsNestedOnTheHostsLoop)
{
    WindowThread& loop = WindowThread::hostLoop();
    HostLoop host;
    loop.watch();
    runUntilOn(loop, host.id);

    struct Case {
        const char* name;
        bool insideHostCall;
    };
    for (const Case& c : {Case{"inside a host's call", true}, Case{"inside Kel's own turn", false}}) {
        SCOPED_TRACE(c.name);
        std::atomic<int> depth{0};
        std::atomic<bool> ranNested{false};
        std::atomic<bool> innerRan{false};
        std::atomic<bool> outerDone{false};
        const auto iterateWithWorkDue = [&] {
            ++depth;
            loop.post([&] {
                if (depth > 0)
                    ranNested = true;
                innerRan = true;
            });
            for (int i = 0; i < 20; ++i) {
                g_main_context_iteration(nullptr, FALSE);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            --depth;
            outerDone = true;
        };
        if (c.insideHostCall) {
            host.invoke([&] {
                const Vantor::os::HostCall call;
                EXPECT_TRUE(loop.isCurrent());
                EXPECT_FALSE(loop.mayRunHere());
                iterateWithWorkDue();
            });
        } else {
            loop.post([&] {
                EXPECT_TRUE(WindowThread::turnOnStack());
                iterateWithWorkDue();
            });
        }
        while (!outerDone || !innerRan)
            std::this_thread::yield();
        EXPECT_FALSE(ranNested) << "Kel's work ran nested inside a call on the loop's stack";
    }

    // A modal dialog's run: a nested main loop inside one of the host's
    // handlers. Work posted meanwhile runs there, but not at the outer level.
    std::atomic<int> outerInside{-1};
    std::atomic<int> outerAfter{-1};
    std::atomic<bool> dialogDone{false};
    host.invoke([&] {
        GMainLoop* dialog = g_main_loop_new(nullptr, FALSE);
        loop.post([&, dialog] {
            outerInside = loop.outerLoop() ? 1 : 0;
            g_main_loop_quit(dialog);
        });
        g_main_loop_run(dialog);
        g_main_loop_unref(dialog);
        dialogDone = true;
    });
    while (!dialogDone)
        std::this_thread::yield();
    loop.call([] {});
    loop.post([&] { outerAfter = loop.outerLoop() ? 1 : 0; });
    while (outerAfter < 0)
        std::this_thread::yield();
    EXPECT_EQ(outerInside, 0) << "a modal dialog's loop counts as the outer level";
    EXPECT_EQ(outerAfter, 1);
    loop.stop();
}
