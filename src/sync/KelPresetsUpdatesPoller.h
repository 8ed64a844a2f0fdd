// KelPresetsUpdatesPoller: the third background task. Once per start it
// disables the presets the service has taken offline; then, synth by enabled
// synth, it asks which presets changed since the newest change it knows and
// fetches the properties of those that exist locally, until no synth has
// anything left; then it idles. An upload that gave a preset its service id
// or a designer's recall wakes it for a new pass. A synth whose list failed
// is asked again after a growing, bounded pause.
//
// Threads: step runs on its pool thread, where the database's events of its
// writes fire. The wake-up handlers run on the firing threads.
#pragma once

#include "sync/WakeableTask.h"

#include "core/KelEventHub.h"

#include <atomic>
#include <vector>

class KelServerInterfaceBase;

class KelPresetsUpdatesPoller : public WakeableTask {
public:
    static constexpr long firstSleep = 1500;
    static constexpr long pauseBetweenSynths = 100;

    // Subscribes to presetIdChanged and presetRecallRequested (priority 999,
    // after the database has disabled the recalled preset).
    explicit KelPresetsUpdatesPoller(KelServerInterfaceBase& server);
    ~KelPresetsUpdatesPoller() override;

    void step() override;
    void runTask() override;

    void onPresetIdChanged(const void* sender, const KelEventHub::PresetIdChange& change);
    void onPresetRecallRequested(const void* sender, const Poco::UInt32& presetId);

private:
    // The enabled synths of the database's cache, ascending.
    static std::vector<Poco::UInt32> enabledSynths();
    void unsubscribeEvents();

    KelServerInterfaceBase& server;
    std::atomic<bool> subscribedEvents{true};
};
