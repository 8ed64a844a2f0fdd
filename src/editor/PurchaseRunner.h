// Runs the store panel's purchases off the host's GUI thread: a purchase
// waits on the preset service, which must not freeze the host's window. One
// purchase at a time, each on a thread of its own; the store panel listens
// for the end of each (a refused purchase changes nothing else it could see).
//
// Threads: start, setListener and the end notice run on the GUI thread; the
// work runs on the purchase thread and fires its events there, and the end
// notice reaches the GUI thread through the GUI queue with the runner as
// owner. Lifetime: the editor owns the runner, so a purchase under way never
// outlives the instance whose events it fires: the destructor waits for it.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

class PurchaseRunner {
public:
    // Told on the GUI thread when a purchase has ended.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void purchaseEnded() = 0;
    };

    PurchaseRunner() = default;
    // Waits for the purchase under way, then drops its end notice.
    ~PurchaseRunner();
    PurchaseRunner(const PurchaseRunner&) = delete;
    PurchaseRunner& operator=(const PurchaseRunner&) = delete;

    // Runs work on a purchase thread; false, with nothing started, while
    // another purchase runs. An exception of work is logged. GUI thread.
    bool start(std::function<void()> work);
    bool busy() const { return running.load(); }
    // The one listener, or null. GUI thread.
    void setListener(Listener* listener) { this->listener = listener; }
    Listener* getListener() const { return listener; }
    // Waits for the purchase under way (tests, and the destructor).
    void wait();

private:
    std::thread thread;
    std::atomic<bool> running{false};
    Listener* listener = nullptr;
};
