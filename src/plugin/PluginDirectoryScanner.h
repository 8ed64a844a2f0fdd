// PluginDirectoryScanner: the background scan of the user's plug-in folders.
// prepareScanDirectories collects the ".so" libraries of a ";"-separated
// folder list (recursively, each folder once even through symbolic links,
// Kel's own library left out); run probes them one after the other with
// SinglePluginScanner and reports through KelPluginEventHub: pluginScanStarted,
// then per library pluginScanning (a subscriber may clear the flag to skip
// it) and pluginScanResult, and pluginScanFinished at the end, always.
//
// Threads: start runs run as a POCO activity on Kel's own thread pool and
// every event fires on that thread; stop takes effect before the next
// library. paths only grows and nextIndex only advances, so a run after a
// stopped one goes on with the next library.
#pragma once

#include "plugin/SinglePluginScanner.h"

#include <Poco/Activity.h>
#include <Poco/Types.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

class PluginDirectoryScanner {
public:
    // The base name of the plug-in's own library, which is never probed.
    static constexpr const char* ownLibraryName = "Kel";
    // The pause after a library a subscriber chose to skip.
    static constexpr long skipPauseMs = 10;

    explicit PluginDirectoryScanner(const std::string& probeFolder,
                                    long probeTimeoutMs = SinglePluginScanner::defaultTimeoutMs);
    // Stops the activity, kills the probe under way, takes down a question
    // the run has open and waits for the run to see the stop (neither the
    // time-out of a hanging library nor a box is waited out).
    virtual ~PluginDirectoryScanner();
    PluginDirectoryScanner(const PluginDirectoryScanner&) = delete;
    PluginDirectoryScanner& operator=(const PluginDirectoryScanner&) = delete;

    // Appends the libraries of every folder of the list (parts trimmed,
    // empty parts ignored), in the list's order. Not while a run is under way.
    void prepareScanDirectories(const std::string& folders);
    // Forgets the libraries collected and the folders listed, for a new
    // collection from scratch. Not while a run is under way.
    void reset();

    // The activity: start it, ask it to stop, wait for its end.
    void start();
    void stop() { activity.stop(); }
    // stop, and the probe under way is killed; the run ends without
    // reporting that library. A question asked on the run's thread (the
    // blacklist question) that is open, or asked after, takes its safe
    // answer without waiting for the user. The scanner probes nothing after it.
    void abort();
    void wait() { activity.wait(); }
    bool isRunning() const { return activity.isRunning(); }

    // The activity's body: one pass over the libraries not yet scanned.
    void run();

    std::vector<std::string> paths;   // libraries to scan, '/'-separated
    Poco::Int32 nextIndex = 0;        // index of the next library to scan
    SinglePluginScanner probe;

private:
    // Asks the subscribers, probes and reports one library.
    void scanOne(const std::string& path);
    friend void recursivePrepareScanDirectory(PluginDirectoryScanner& scanner, const std::string& folder);

    // (device, inode) of every folder listed, so that a link back up the tree
    // is not followed again.
    std::set<std::pair<unsigned long, unsigned long>> visitedFolders;
    Poco::Activity<PluginDirectoryScanner> activity;
};

// Appends the libraries of folder and of its subfolders to the scanner's
// paths. A folder that does not exist is skipped with an information line;
// an unreadable one is logged as an error and ends its own listing only.
void recursivePrepareScanDirectory(PluginDirectoryScanner& scanner, const std::string& folder);
