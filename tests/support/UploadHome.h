// The home of the uploader tests: a SyncHome with the client online but only
// the one task under test running (on a pool of its own, cancelled and joined
// before the home goes away), short waits, and the hub events the uploads
// fire recorded as "event:value" texts.
//
//   UploadHome home(true);                 // with a designer key
//   home.catalogue("INSERT INTO ...");
//   KelServerInterface& server = home.start();
//   home.run(new KelPresetsUploader(server));
#pragma once

#include "support/SyncHome.h"

#include "core/KelEventHub.h"

#include <Poco/TaskManager.h>
#include <Poco/ThreadPool.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class KelServerInterface;
class WakeableTask;

class UploadHome {
public:
    static constexpr const char* designerKey = "designer-key";

    explicit UploadHome(bool withDesignerKey);
    ~UploadHome();
    UploadHome(const UploadHome&) = delete;
    UploadHome& operator=(const UploadHome&) = delete;

    SyncHome& sync() { return home; }
    // The configuration, database and server interface; online, no task.
    KelServerInterface& start();
    // Starts task (taken over) on the home's own pool.
    void run(WakeableTask* task);
    // The request members of every request of command, in order.
    std::vector<picojson::value> sent(const std::string& command);

    std::vector<std::string> events() const;
    void onPresetIdChanged(const void*, const KelEventHub::PresetIdChange& change);
    void onPresetUploading(const void*, const Poco::UInt32& presetId);
    void onTagsUploading(const void*, const bool& uploading);

private:
    void add(const std::string& entry);

    SyncHome home;
    // After the home: the task ends before the singletons it uses go.
    std::unique_ptr<Poco::ThreadPool> pool;
    std::unique_ptr<Poco::TaskManager> tasks;
    mutable std::mutex lock;
    std::vector<std::string> recorded;
};
