// Fixtures of the download tests: a SyncHome whose client knows the synth
// Alpha (101, "ALPH") as enabled, whose home has its presets folder, with
// short task waits, plus a recorder of the events presets and assets fire on
// their way down, and a way to run one task alone on a pool of its own.
#pragma once

#include "support/SyncHome.h"

#include "core/KelEventHub.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Poco {
class TaskManager;
class ThreadPool;
} // namespace Poco

class KelServerInterface;
class WakeableTask;

class DownloadHome {
public:
    // extraSynths: more enabled client synths, as "id:FXID".
    explicit DownloadHome(const std::vector<std::string>& extraSynths = {});

    SyncHome& sync() { return home; }
    KelPresetService& service() { return home.service(); }
    // Starts the client (offline); creates the presets folder.
    KelServerInterface& start();
    std::string homePath() const;
    std::string presetFile(Poco::UInt32 presetId) const;
    static std::string readFile(const std::string& path);
    // The members named `name` of every request of command, in order.
    std::vector<std::string> sent(const std::string& command, const char* name);

    // The service's three presets of Alpha, all newer than anything the
    // client holds: One (1001, tagged Warm), Two (1002, needing the
    // two-chunk asset 77 "Strings.wav") and Three (1003, priced), with the
    // images below.
    void fillPresets();
    static const std::string imageOne;
    static const std::string imageTwo;
    static const std::string imageThree;
    // Records a free preset of Alpha in the client's database, as the new
    // presets poller would before its download.
    void recordPreset(Poco::UInt32 presetId);
    // The three are downloaded and the new presets poller has gone idle.
    bool presetsDownloadedAndPollerIdle();
    // Bytes as the hexadecimal digits of an SQL blob literal.
    static std::string hex(const std::string& bytes);

private:
    SyncHome home;
    std::vector<std::string> synths;
};

// Runs tasks on a pool of their own (the server interface stays offline as
// far as its own tasks go); the destructor cancels and joins them.
class LoneTasks {
public:
    LoneTasks();
    ~LoneTasks();
    void start(WakeableTask* task);
    void stop();

private:
    std::unique_ptr<Poco::ThreadPool> pool;
    std::unique_ptr<Poco::TaskManager> manager;
};

// "event:id" texts of the download events, in order, from any thread.
class DownloadJournal {
public:
    DownloadJournal();
    ~DownloadJournal();
    std::vector<std::string> entries() const;
    // Position of entry, or -1.
    int indexOf(const std::string& entry) const;

    void onQueued(const void*, const Poco::UInt32& presetId);
    void onDownloading(const void*, const Poco::UInt32& presetId);
    void onAdded(const void*, const Kel::PresetData& preset);
    void onAssetDownloading(const void*, const Kel::AssetInformation& asset);
    void onAssetChunk(const void*, const Kel::AssetInformation& asset);
    void onDataUpdated(const void*, const Kel::PresetData& preset);

private:
    void add(const std::string& entry);
    mutable std::mutex lock;
    std::vector<std::string> recorded;
};
