/*
 * Subscribes to the four scan events for the object's lifetime and turns each into a line of text
 * under one mutex. The finish event also sets a flag and wakes whoever waits in finishedWithin.
 */
#include "support/ScanEvents.h"

#include <Poco/Delegate.h>

ScanEvents::ScanEvents()
{
    KelPluginEventHub::pluginScanStarted += Poco::delegate(this, &ScanEvents::started);
    KelPluginEventHub::pluginScanning += Poco::delegate(this, &ScanEvents::scanning);
    KelPluginEventHub::pluginScanResult += Poco::delegate(this, &ScanEvents::result);
    KelPluginEventHub::pluginScanFinished += Poco::delegate(this, &ScanEvents::finished);
}

ScanEvents::~ScanEvents()
{
    // A freshly made delegate removes the earlier one because Poco compares target and method.
    KelPluginEventHub::pluginScanStarted -= Poco::delegate(this, &ScanEvents::started);
    KelPluginEventHub::pluginScanning -= Poco::delegate(this, &ScanEvents::scanning);
    KelPluginEventHub::pluginScanResult -= Poco::delegate(this, &ScanEvents::result);
    KelPluginEventHub::pluginScanFinished -= Poco::delegate(this, &ScanEvents::finished);
}

std::vector<std::string> ScanEvents::lines() const
{
    std::lock_guard<std::mutex> guard(lock);
    return recorded;
}

std::vector<std::string> ScanEvents::results() const
{
    std::vector<std::string> found;
    for (const std::string& line : lines())
        if (line.compare(0, 7, "result ") == 0)
            found.push_back(line);
    return found;
}

void ScanEvents::started(const void*, const Poco::UInt64&)
{
    add("started");
}

bool ScanEvents::finishedWithin(std::chrono::milliseconds slice) const
{
    std::unique_lock<std::mutex> guard(lock);
    // Returns at once if the scan has already ended, false after slice. The flag is never reset,
    // so a second scan needs a new object.
    return changed.wait_for(guard, slice, [this] { return ended; });
}

void ScanEvents::finished(const void*, const Poco::UInt64&)
{
    {
        // Line and flag change under one lock, so a caller told true also finds "finished" in
        // lines().
        std::lock_guard<std::mutex> guard(lock);
        recorded.push_back("finished");
        ended = true;
    }
    changed.notify_all();
}

void ScanEvents::scanning(const void*, const KelPluginEventHub::Scanning& scan)
{
    const std::string& path = std::get<0>(scan);
    add("scanning " + path);
    // The path is recorded even when skipped. skip is read without the lock, so fill it before the
    // scan starts.
    if (skip.count(path))
        *std::get<1>(scan) = false;
    // No lock is held here, so the hook may call lines() or results().
    if (onScanning)
        onScanning(path);
}

void ScanEvents::result(const void*, const KelPluginEventHub::ScanResult& result)
{
    add("result " + std::get<0>(result) + " " + std::to_string(static_cast<int>(std::get<1>(result))) + " " +
        std::to_string(std::get<2>(result)));
}

void ScanEvents::add(const std::string& line)
{
    std::lock_guard<std::mutex> guard(lock);
    recorded.push_back(line);
}
