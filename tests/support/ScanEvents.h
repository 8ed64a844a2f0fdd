// The folder scan as its subscribers see it: every event of
// KelPluginEventHub's scan, as one line each, in the order they fired:
//
//   "started", "scanning /p/a.so", "result /p/a.so 0 1234", "finished"
//
// A skip list makes the pluginScanning handler clear the flag for those paths.
#pragma once

#include "core/KelEventHub.h"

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
    std::vector<std::string> recorded;
};
