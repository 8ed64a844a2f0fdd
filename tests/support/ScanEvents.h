// The folder scan as its subscribers see it: every event of
// KelPluginEventHub's scan, as one line each, in the order they fired:
//
//   "started", "scanning /p/a.so", "result /p/a.so 0 1234", "finished"
//
// A skip list makes the pluginScanning handler clear the flag for those paths.
#pragma once

#include "core/KelEventHub.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class ScanEvents {
public:
    ScanEvents();
    ~ScanEvents();
    ScanEvents(const ScanEvents&) = delete;
    ScanEvents& operator=(const ScanEvents&) = delete;

    std::vector<std::string> lines() const;
    // Only the "result ..." lines.
    std::vector<std::string> results() const;
    // Whether pluginScanFinished has fired since this record began, waiting
    // for it at most slice: a caller that must keep a thread going (the
    // editor's idle) meanwhile calls it in a loop, which ends on the event.
    bool finishedWithin(std::chrono::milliseconds slice) const;

    std::set<std::string> skip;
    // Runs at every pluginScanning, after the skip decision (on the scan thread).
    std::function<void(const std::string& path)> onScanning;

private:
    void started(const void*, const Poco::UInt64&);
    void finished(const void*, const Poco::UInt64&);
    void scanning(const void*, const KelPluginEventHub::Scanning& scan);
    void result(const void*, const KelPluginEventHub::ScanResult& result);
    void add(const std::string& line);

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::vector<std::string> recorded;
    bool ended = false;
};
