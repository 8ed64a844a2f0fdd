// KelSynthWatcher: brings the synths another process enables or disables to
// this one. The plug-in and the updater share the home and its database; a
// synth the user enables in the plug-in changes the table, but the updater's
// synth cache and its pollers would only learn of it at the next start. The
// watcher reads the table every period (a fixed wait) and lets the database
// fire synthEnabled / synthDisabled for what changed (KelDBBase::refreshSynths),
// which the pollers and the downloader follow. At the same look it wakes the
// idle downloader when presets wait in the download queue again: the plug-in
// gives back what its own downloader had taken when it goes offline.
//
// Threads: its own; the events fire there. Lifetime: stop() (or the
// destructor) ends the thread; call it before the database goes away.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

class KelSynthWatcher {
public:
    static constexpr long period = 10000;

    KelSynthWatcher();
    ~KelSynthWatcher();
    KelSynthWatcher(const KelSynthWatcher&) = delete;
    KelSynthWatcher& operator=(const KelSynthWatcher&) = delete;

    void stop();

private:
    void run();

    std::mutex lock;
    std::condition_variable stopped;
    bool stopping = false;
    std::thread thread;
};
