// KelServerInterfaceBase: the process-wide client of the preset service with
// the machinery that keeps the local database in step with it. On top of the
// HTTP client it owns a thread pool ("KelServerInterfaceBase", 1 to 16
// threads) and a task manager running the background tasks, follows the hub
// events that switch it online and offline and end the process, and carries
// the service commands of the tasks (ping, checkVersion, the tag commands).
//
// Threads: setOnline runs on whatever thread fires onlineModeChanged (the GUI
// thread, or a task thread when a reply takes the client offline); it only
// cancels the tasks, never joins them, so a task can take the client offline
// without waiting for itself. terminate runs on the thread that fires the
// termination event and joins the tasks after aborting the sessions in use.
// Commands run on the calling thread and block it for the exchange.
// Lifetime: one per process (KelServerInterface); the destructor cancels and
// joins any task still running before the pool goes away.
#pragma once

#include "core/AssetInformation.h"
#include "core/PresetData.h"
#include "sync/KelHttpClient.h"
#include "sync/KelRetry.h"

#include <Poco/AutoPtr.h>
#include <Poco/Types.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Poco {
class Task;
class TaskFinishedNotification;
class TaskManager;
class ThreadPool;
} // namespace Poco

class KelDB;
class WakeableTask;
struct PresetImage;

class KelServerInterfaceBase : public KelHttpClient {
public:
    // The client part (may throw, see KelHttpClient), the pool and the task
    // manager, then the hub subscriptions.
    KelServerInterfaceBase();
    ~KelServerInterfaceBase() override;

    // Nothing happens when the value is the current one. Going offline
    // cancels every task without waiting; going online clears the
    // terminating flag and starts the tasks.
    void setOnline(bool online) override;
    // Tells the whole program (onlineModeChanged false, which switches this
    // client too) and asks the editor to show "Server unavailable".
    void goOffline() override;
    // Stores the flag and aborts the sessions in use; with true while online
    // it also cancels every task and waits until all have ended.
    void terminate(bool terminating) override;
    // Creates one object of each task class and starts them in the fixed
    // order: pinger, tags poller, then the pollers, downloader and uploaders.
    virtual void startTasks();

    // Hooks with which the upload commands ask whether they may run; the
    // arguments are those of the command they gate and are not looked at.
    virtual bool canUploadTags(Poco::UInt32 presetId, Poco::UInt32 attributeId);
    virtual bool canUpload();
    virtual bool canSetStarRatings(Poco::UInt32 presetId, Poco::UInt32 newRating, Poco::UInt32 oldRating);
    virtual bool reservedHook();
    virtual bool canPublishSynths(Poco::UInt32 synthId);

    // Handler of KelEventHub::onlineModeChanged.
    void onOnlineModeChanged(const void* sender, const bool& online);
    // Handler of KelEventHub::globalTerminationRequested (priority 100).
    void onGlobalTerminationRequested(const void* sender, const Poco::UInt64& unused);
    // Handler of KelEventHub::presetRecallRequested (priority 1): recallPreset
    // when online, on the firing thread (the editor's); nothing offline.
    void onPresetRecallRequested(const void* sender, const Poco::UInt32& presetId);

    // "ping": true when the exchange succeeded with an object reply, whose
    // load, did, uid and sql members have then been applied (the sql only
    // inside the sandbox of KelSqlSandbox).
    bool ping();
    // "checkVersion": true when the exchange succeeded with an object reply;
    // major and minor are then set, otherwise left as they were.
    bool checkVersion(int& major, int& minor);
    // "getSupportedSynths": records the service's synths (a local synth of
    // the same unique ID takes the service's id) and their preset counts,
    // fires synthAdded for each new one. False when the exchange failed or
    // the reply is not an object.
    bool getSupportedSynths();
    // "getAllTagsTypes": records the new attribute types. Always true.
    bool getAllTagsTypes();
    // "getAllTags" (timestamp 0) or "getUpdatedTags": records the tags and
    // their sets; an update fires the attribute events. False when the
    // exchange failed or termination stopped the reading (nothing written).
    bool getTags(double timestamp);

    // ---- Presets flowing down (KelServerInterfaceDownloads.cpp) -------------

    // Brings an asset up to date, asking for its description first when
    // nChunks is 0, then fetching the chunks from nChunksDownloaded on, 100 ms
    // apart. True when nothing was left to fetch (or termination stopped it
    // between chunks); false when a chunk failed. The record is updated.
    bool downloadAssetChunks(Kel::AssetInformation& asset);
    // One chunk: stored, counted and the record saved; fires assetDownloading
    // before the request and assetChunkDownloaded after the save. A chunk that
    // decodes to more than the chunk size is refused.
    bool downloadAssetChunk(Kel::AssetInformation& asset, Poco::UInt32 chunk);
    // "getPresetData" for one service preset: the sealed reply becomes its
    // file, then the download is completed in the database. A local id is
    // refused unsent. failure (when given) tells whether a failure was the
    // exchange's, worth another try: unreachable (no reply at all) or
    // badReply (one that failed its check); none for any other failure.
    bool getPresetData(Poco::UInt32 presetId, const std::string& downloadKey, Failure* failure = nullptr);
    // The downloads to try again after a transient failure.
    KelDownloadRetries& downloadRetries() { return retries; }
    // Fetches again the assets whose chunks failed when their presets came
    // in, and links each complete one to its presets. True when none is left.
    bool retryPendingAssets();
    // "getOfflinePresets": disables the listed presets. False when the
    // exchange failed or the reply is not an object.
    bool getOfflinePresets();
    // "getUpdatedPresetsList" for one synth: fetches the properties of each
    // listed preset that exists locally; count is how many, leaving out those
    // whose record the database refused (the next request asks past them).
    // False (count 0) on a failed exchange or a reply without a list.
    bool getUpdatedPresetsList(Poco::UInt32 synthId, int& count);
    // "getPresetProperties": rewrites tags and service data of a local preset
    // (its purchase record stays); an offline preset loses its file. True
    // when the exchange succeeded.
    bool getPresetProperties(Poco::UInt32 presetId);
    // "recallPreset": false, unsent, without a designer key.
    bool recallPreset(Poco::Int32 presetId);
    // "getNextPresetProperties": the next service preset of the synth newer
    // than the newest local one, recorded with its tags and assets and either
    // queued for download or adopted in place of a local copy. more is its
    // id; 0 when the synth is exhausted (then true only when the local count
    // matches the service's "total", less the presets skipped). A preset the
    // database would refuse (an unknown pricing policy) is skipped with one
    // log line: nothing written, nothing queued, and the next request asks
    // past it.
    bool getNextPresetProperties(Poco::UInt32 synthId, Poco::UInt32& more);
    // A service preset takes the place of the local preset oldId holding the
    // same data: the local row merges into it, the preset counts as
    // downloaded and the file takes the service id's name.
    virtual bool adoptServerPreset(Kel::PresetData& preset, Poco::UInt32 oldId);

    // ---- Presets, tags and ratings flowing up (KelServerInterfaceUploads.cpp)

    // Handler of KelEventHub::attributeAdded (priority 10): a tag the user
    // created (id 30000 and above) is announced with
    // notifyUserAttributeChanged while online, on the firing thread.
    void onAttributeAdded(const void* sender, const Poco::UInt32& attributeId);
    // Publishes a local preset: its synth when that is still local, its local
    // assets, "uploadPreset", its service tags (below 20000); then the file
    // takes the service id and presetIdChanged fires. False, with no file
    // renamed and no event, when anything before the tags failed, the data is
    // shorter than the 60 bytes PROOF skips, or termination stopped the tags.
    // The uploader's thread.
    bool uploadPreset(const Kel::PresetData& preset, Poco::UInt32 synthId, const PresetImage& image);
    // "activateNewSynth" for a local synth; on success the database and
    // synthId carry the service's id.
    bool makeSynthPublic(Poco::UInt32& synthId);
    // "createNewAsset", then every chunk the service lacks; on success the
    // chunk files, the database and assetId carry the service's id.
    bool createNewAsset(Poco::UInt32 synthId, Poco::UInt32& assetId);
    // "uploadAssetChunk": one chunk file of a local asset, sent under the
    // service's asset id.
    bool uploadAssetChunk(const Kel::AssetInformation& asset, Poco::UInt32 serviceAssetId, Poco::UInt32 chunk);
    // "addPresetProperty"; refused unsent for a synth-type attribute or when
    // canUploadTags refuses.
    bool addPresetProperty(Poco::UInt32 presetId, Poco::UInt32 attributeId);
    // "addPresetsProperty" / "removePresetsProperty" for the service presets
    // of the list (local ids are left out; none left: true, unsent). Removals
    // need a designer key (false, unsent, without one).
    bool addPresetsProperty(const std::vector<Poco::UInt32>& presetIds, Poco::UInt32 attributeId);
    bool removePresetsProperty(const std::vector<Poco::UInt32>& presetIds, Poco::UInt32 attributeId);
    // "notifyUserAttributeChanged": a tag the user created.
    bool notifyUserAttributeChanged(Poco::UInt32 attributeId, Poco::UInt32 typeId, Poco::UInt32 level,
                                    const std::string& name);
    // "setStarRatings"; false, unsent, when canSetStarRatings refuses.
    bool setStarRatings(Poco::UInt32 presetId, Poco::UInt32 newRating, Poco::UInt32 oldRating);

    // Tasks the task manager holds (running or about to end).
    int taskCount() const;
    // Their names, in the order they were started.
    std::vector<std::string> taskNames() const;

protected:
    // The database the commands write to; null (logged) when the program has
    // not opened one.
    static KelDB* database();

    // setOnline's work; true when the value changed (so exactly one of two
    // racing callers sees true).
    bool switchOnline(bool online);
    // Hands one task to the task manager; a task the pool has no thread for
    // is logged and dropped (false).
    bool startTask(WakeableTask* task);

private:
    // Service presets the database refused, by synth: the pollers ask past
    // them instead of for them again. Kept for the life of the process; after
    // a restart each is asked for (and skipped) once more.
    struct RefusedPresets {
        double newestData = 0;              // data timestamp of the newest refused new preset
        double newestTags = 0;              // tag timestamp of the newest refused update
        std::set<Poco::UInt32> newPresets;  // ids of the refused new presets
    };
    // Where a poller stands for a synth: the newest TIMESTAMP_DATA (data) or
    // TIMESTAMP_TAGS of its service presets, or of the presets it skipped.
    double pollingPosition(KelDB& db, bool data, Poco::UInt32 synthId);
    std::size_t refusedNewPresets(Poco::UInt32 synthId);
    // getPresetProperties; stored tells whether the database took the record,
    // timestampTags is the reply's.
    bool fetchPresetProperties(Poco::UInt32 presetId, bool& stored, double& timestampTags);

    // Called on the task's thread when the task manager lets a task go.
    void onTaskFinished(const Poco::AutoPtr<Poco::TaskFinishedNotification>& notification);

    std::unique_ptr<Poco::ThreadPool> threadPool;
    std::unique_ptr<Poco::TaskManager> taskManager;
    // The names of the tasks the manager holds, in start order. Kept here so
    // that readers never hold (and so never release) a task of the manager.
    mutable std::mutex runningLock;
    std::vector<std::pair<const Poco::Task*, std::string>> running;
    std::mutex refusedLock;
    std::map<Poco::UInt32, RefusedPresets> refused;
    KelDownloadRetries retries;
    // Incomplete assets by (synth id, asset id), with the presets that wait
    // for them.
    std::mutex pendingLock;
    std::map<std::pair<Poco::UInt32, Poco::UInt32>, std::set<Poco::UInt32>> pendingAssets;
};
