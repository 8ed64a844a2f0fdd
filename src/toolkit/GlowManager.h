// The pulse of widgets that draw attention (glowing toolbar buttons, the
// about icon, presets being downloaded): each mixes in GlowManager::Item, a
// level that bounces between 0 and 1 by a fixed step, and the one manager of
// the process advances every glowing item on a timer thread of its own, every
// 100 ms while an item glows and every 10,000,000 ms when none does.
//
// Threads: the GUI thread starts, stops and destroys items; the timer thread
// runs the ticks and calls glowChanged. The entry list is guarded by the
// manager's lock, held by addItem, removeItem and the whole tick, so once
// removeItem has returned no tick touches the item again. An item's level,
// step and active flag are atomics: the tick writes the level while the GUI
// thread draws with it (a drawing may see it one tick late).
//
// Lifetime: the manager is a process-wide singleton (instance) deleted by
// cleanupSingletons(). An item must leave the manager before any part that
// glowChanged touches is destroyed: a widget that mixes the item in calls
// stopGlowing() in its own destructor; the item's destructor does it again
// for an item still active, but by then only the item itself is left.
#pragma once

#include "core/Singleton.h"

#include <Poco/ThreadPool.h>
#include <Poco/Timer.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>

namespace Vantor {

class GlowManager : public KelSingleton<GlowManager> {
public:
    static constexpr long kGlowingPeriod = 100;        // ms, while an item glows
    static constexpr long kIdlePeriod = 10000000;      // ms, while none does

    class Item {
    public:
        virtual ~Item();
        // Called on the timer thread, under the manager's lock, after each
        // change of level. It must only record what the GUI thread needs
        // (a dirty flag) and must not call addItem or removeItem.
        virtual void glowChanged() = 0;

        // One tick: the level moves by step and turns back at 0 and 1 (a step
        // beyond the end is reversed and applied from the current level, the
        // result clamped to [0, 1]); then glowChanged. Answers whether the item
        // still glows; an inactive item answers false and changes nothing.
        bool advance();

        // The widget's protocol (GUI thread); the caller marks its view dirty.
        // Starting makes a new entry even when an old one is still listed.
        void startGlowing(GlowManager& manager);
        void startGlowing();
        void stopGlowing(GlowManager& manager);
        void stopGlowing();
        // Starts or stops the glow; false, doing nothing, when it already is
        // in that state.
        bool setGlowing(bool on);

        std::atomic<float> level{0.f};
        std::atomic<float> step{0.1f};
        std::atomic<bool> active{false};
    };

    // With runTimer false no timer thread is started: tests drive tick()
    // themselves.
    explicit GlowManager(bool runTimer = true);
    ~GlowManager();
    GlowManager(const GlowManager&) = delete;
    GlowManager& operator=(const GlowManager&) = delete;

    // The address of the process-wide pointer; unless existingOnly, the
    // manager is created (and registered for cleanup) when absent.
    static GlowManager** instance(bool existingOnly);
    // The manager, created when absent.
    static GlowManager& get() { return **instance(false); }

    // Appends an active entry for item; the first entry of an empty list
    // switches the timer to kGlowingPeriod.
    void addItem(Item* item);
    // Marks the first entry of item inactive (the next tick drops it without
    // touching the item); nothing when no entry holds it.
    void removeItem(Item* item);
    // One tick: advances every active entry in order, drops the others and
    // those that stopped glowing; an empty list switches the timer back to
    // kIdlePeriod. Timer thread.
    void tick();

    // The period the timer runs with now.
    long period() const;
    // The number of entries, active or not.
    size_t entryCount() const;

private:
    struct Entry {
        bool active;
        Item* item;
    };
    void onTimer(Poco::Timer& timer);
    void setPeriod(long milliseconds);   // under lock

    mutable std::mutex lock;             // entries, currentPeriod
    std::list<Entry> entries;
    long currentPeriod = kIdlePeriod;
    std::atomic<bool> stopping{false};
    std::unique_ptr<Poco::ThreadPool> pool;
    std::unique_ptr<Poco::Timer> timer;
};

} // namespace Vantor
