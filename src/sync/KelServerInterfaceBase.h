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

#include "sync/KelHttpClient.h"

#include <Poco/Types.h>

#include <memory>
#include <string>
#include <vector>

namespace Poco {
class TaskManager;
class ThreadPool;
} // namespace Poco

class WakeableTask;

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

    // Tasks the task manager holds (running or about to end).
    int taskCount() const;
    // Their names, in the order they were started.
    std::vector<std::string> taskNames() const;

protected:
    // setOnline's work; true when the value changed (so exactly one of two
    // racing callers sees true).
    bool switchOnline(bool online);
    // Hands one task to the task manager; a task the pool has no thread for
    // is logged and dropped.
    void startTask(WakeableTask* task);

private:
    std::unique_ptr<Poco::ThreadPool> threadPool;
    std::unique_ptr<Poco::TaskManager> taskManager;
};
