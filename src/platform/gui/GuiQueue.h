// The hand-off from other threads to the GUI thread: closures posted from any
// thread (task threads, the audio thread, event handlers) run on the GUI
// thread at the next drain, which the frames' idle and the timer dispatch do.
//
// Closures posted while a drain runs wait for the next drain, so a closure
// that posts again cannot keep one drain busy. Each closure may name an owner;
// an owner that goes away discards its closures that have not run. A closure
// may also carry a key: a later post under the same owner and key replaces it
// while it waits, so a burst of last-value-wins updates runs once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Vantor {
namespace gui {

class GuiQueue {
public:
    // The one queue of the process.
    static GuiQueue& instance();

    // Any thread. owner may be null.
    void post(std::function<void()> closure, const void* owner = nullptr);
    // A post under (owner, key) replaces the closure still pending under the same owner and key, in its place in
    // the queue: for last-value-wins work (a control's value, the counts). key 0 never replaces.
    void post(std::function<void()> closure, const void* owner, std::uintptr_t key);
    // The hand-off of work that may be reached on any thread: runs it at once
    // on the GUI thread, else posts it as above. work must own copies of what
    // it needs. Run at once under a key, it drops the work still waiting under
    // that key, which is older: the last value wins whatever thread fired it.
    void runOrPost(std::function<void()> work, const void* owner, std::uintptr_t key = 0);
    // Drops the closure of owner under key (not 0) that has not started.
    void discard(const void* owner, std::uintptr_t key);
    // Drops the closures of owner that have not started, also those of a
    // drain under way (a closure may destroy the owner of later ones).
    void discard(const void* owner);
    // Runs the closures posted before this call, in order. An exception is
    // logged and the next closure runs. GUI thread. Returns how many ran.
    size_t drain();

    // The thread that runs the GUI's drains (set by whoever opens a window on it); true on it.
    static void setGuiThread(std::thread::id id);
    static bool onGuiThread();

private:
    struct Entry {
        std::function<void()> closure;
        const void* owner;
        std::uintptr_t key;
    };
    using Key = std::pair<const void*, std::uintptr_t>;
    void reindex();                 // lock held

    std::mutex lock;                // guards pending, keyed and running
    std::vector<Entry> pending;
    std::map<Key, size_t> keyed;    // keyed entries of pending, by their index there
    std::vector<Entry> running;     // the batch of the drain under way
    bool draining = false;          // GUI thread only
    static std::atomic<std::thread::id> guiThread;
};

} // namespace gui
} // namespace Vantor
