// KelNewPresetsPoller: the fourth background task. For every enabled synth
// it asks the service, one preset at a time, for the next preset newer than
// the newest one the database holds, until the service has nothing newer and
// the local count matches its total; then it idles. Enabling or disabling a
// synth, or an upload that gave a preset its service id, changes its list of
// synths and wakes it. A failed request is tried again after a growing,
// bounded pause (KelRetryPause), and assets whose chunks failed are fetched
// again before each idle sleep, which stays short while any is left.
//
// Threads: step runs on its pool thread. The three handlers run on the
// firing threads and only append to the synth list or zero its entries; the
// task alone refills it and erases zeroed entries. Every read and change of
// the list, by either side, is made under listLock, which is never held
// across a database call or an exchange (the handlers may run with the
// database lock held).
#pragma once

#include "sync/WakeableTask.h"

#include "core/KelEventHub.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class KelServerInterfaceBase;

class KelNewPresetsPoller : public WakeableTask {
public:
    static constexpr long firstSleep = 1000;
    static constexpr long pauseBetweenRequests = 100;

    // Subscribes to synthEnabled, synthDisabled and presetIdChanged.
    explicit KelNewPresetsPoller(KelServerInterfaceBase& server);
    ~KelNewPresetsPoller() override;

    void step() override;
    void runTask() override;

    // Appends the synth, even when it is listed already.
    void onSynthEnabled(const void* sender, const Poco::UInt32& synthId);
    // Zeroes every entry of the synth; a zeroed entry is never asked for.
    void onSynthDisabled(const void* sender, const Poco::UInt32& synthId);
    // Appends the uploaded preset's synth unless it is listed.
    void onPresetIdChanged(const void* sender, const KelEventHub::PresetIdChange& change);

    // A copy of the synth list (tests).
    std::vector<Poco::UInt32> synthList();

private:
    // When the list is empty, fills it with the enabled synths of the
    // database's cache; false when it is still empty.
    bool refillIfEmpty();
    // The entry at index, 0 when past the end (the second result false).
    bool entryAt(std::size_t index, Poco::UInt32& synthId);
    void zeroEntry(std::size_t index);
    // Erases the zeroed entries; true when entries remain.
    bool eraseZeroed();
    void unsubscribeEvents();

    KelServerInterfaceBase& server;
    std::mutex listLock; // guards synths
    std::vector<Poco::UInt32> synths;
    std::uint64_t listChanges = 0; // counts the handlers' changes
    std::atomic<bool> subscribedEvents{true};
};
