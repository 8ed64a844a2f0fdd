// The hand-off from other threads to the GUI thread: closures posted from any
// thread (task threads, the audio thread, event handlers) run on the GUI
// thread at the next drain, which the frames' idle and the timer dispatch do.
//
// Closures posted while a drain runs wait for the next drain, so a closure
// that posts again cannot keep one drain busy. Each closure may name an owner;
// an owner that goes away discards its closures that have not run.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Vantor {
namespace gui {

class GuiQueue {
public:
    // The one queue of the process.
    static GuiQueue& instance();

    // Any thread. owner may be null.
    void post(std::function<void()> closure, const void* owner = nullptr);
    // A keyed post (key not 0) replaces the pending closure of the same
    // owner and key in place.
    void post(std::function<void()> closure, const void* owner, std::uintptr_t key);
    // The thread that drains the queue; onGuiThread answers whether the
    // caller is it (false before one is set).
    void setGuiThread(std::thread::id id) { guiThread.store(id); }
    bool onGuiThread() const { return guiThread.load() == std::this_thread::get_id(); }
    // How many closures of owner wait.
    size_t pendingOf(const void* owner) const;
    // Drops the closures of owner that have not started, also those of a
    // drain under way (a closure may destroy the owner of later ones).
    void discard(const void* owner);
    // Runs the closures posted before this call, in order. An exception is
    // logged and the next closure runs. GUI thread. Returns how many ran.
    size_t drain();

private:
    struct Entry {
        std::function<void()> closure;
        const void* owner;
        std::uintptr_t key;
    };
    std::atomic<std::thread::id> guiThread{};
    mutable std::mutex lock;                // guards pending and running
    std::vector<Entry> pending;
    std::vector<Entry> running;     // the batch of the drain under way
    bool draining = false;          // GUI thread only
};

} // namespace gui
} // namespace Vantor
