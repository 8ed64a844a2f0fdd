// The server interface's base: online switching, termination, the task
// manager, and the commands of the pinger and the tags poller (see
// KelServerInterfaceBase.h).
#include "sync/KelServerInterfaceBase.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "core/KelEventHub.h"
#include "core/KelSqlSandbox.h"
#include "sync/KelHttpSessionPool.h"
#include "sync/KelNewPresetsPoller.h"
#include "sync/KelPinger.h"
#include "sync/KelPresetsDownloader.h"
#include "sync/KelPresetsUploader.h"
#include "sync/KelPresetsUpdatesPoller.h"
#include "sync/KelTagsUpdatesPoller.h"
#include "sync/KelTagsUpdatesUploader.h"
#include "sync/WakeableTask.h"

#include <Poco/Exception.h>
#include <Poco/Logger.h>
#include <Poco/NObserver.h>
#include <Poco/TaskNotification.h>
#include <Poco/TaskManager.h>
#include <Poco/ThreadPool.h>

#include <algorithm>

namespace {

Poco::Logger& logger()
{
    return Poco::Logger::get("Kel");
}

// The result refers into reply, or to the static empty array when there is no list, so reply must
// outlive the loop over it. Callers need no error branch: a malformed reply is logged and loops
// zero times.
const picojson::array& resultsOf(const picojson::value& reply)
{
    static const picojson::array none;
    const picojson::value& results = reply.objectMember("results");
    if (!results.is<picojson::array>()) {
        logger().error("KelServerInterfaceBase: reply without a results array");
        return none;
    }
    return results.get<picojson::array>();
}

// Nothing is converted: a number or a missing member gives an empty string, which callers treat as
// absent.
std::string stringMember(const picojson::value& object, const char* name)
{
    const picojson::value& member = object.objectMember(name);
    return member.is<std::string>() ? member.get<std::string>() : std::string();
}

} // namespace

// The manager keeps a reference to the pool, so threadPool must stay declared before taskManager
// in the header. The pool starts with 1 thread and grows to 16, which holds the seven tasks of
// startTasks and leaves room for short ones such as the credits request; a start beyond that
// throws and is handled in startTask.
KelServerInterfaceBase::KelServerInterfaceBase()
    : threadPool(std::make_unique<Poco::ThreadPool>("KelServerInterfaceBase", 1, 16, 60, 0)),
      taskManager(std::make_unique<Poco::TaskManager>(*threadPool))
{
    KelEventHub::onlineModeChanged += Poco::delegate(this, &KelServerInterfaceBase::onOnlineModeChanged);
    // Poco calls lower priority values first, so at 100 the subscribers with smaller values are
    // told of the termination before this one blocks to join the tasks.
    KelEventHub::globalTerminationRequested +=
        Poco::priorityDelegate(this, &KelServerInterfaceBase::onGlobalTerminationRequested, 100);
    KelEventHub::presetRecallRequested +=
        Poco::priorityDelegate(this, &KelServerInterfaceBase::onPresetRecallRequested, 1);
    KelEventHub::attributeAdded += Poco::priorityDelegate(this, &KelServerInterfaceBase::onAttributeAdded, 10);
    taskManager->addObserver(Poco::NObserver<KelServerInterfaceBase, Poco::TaskFinishedNotification>(
        *this, &KelServerInterfaceBase::onTaskFinished));
}

KelServerInterfaceBase::~KelServerInterfaceBase()
{
    // The subscriptions go first so that no event can start tasks during the teardown. Poco finds
    // a delegate by object, method and priority, so the priorities here must equal those in the
    // constructor.
    KelEventHub::onlineModeChanged -= Poco::delegate(this, &KelServerInterfaceBase::onOnlineModeChanged);
    KelEventHub::globalTerminationRequested -=
        Poco::priorityDelegate(this, &KelServerInterfaceBase::onGlobalTerminationRequested, 100);
    KelEventHub::presetRecallRequested -=
        Poco::priorityDelegate(this, &KelServerInterfaceBase::onPresetRecallRequested, 1);
    KelEventHub::attributeAdded -= Poco::priorityDelegate(this, &KelServerInterfaceBase::onAttributeAdded, 10);
    // A task still running (no termination was requested, or it was started
    // after it) would outlive the pool that runs it and the client it calls.
    if (taskManager->count() > 0) {
        // Aborting the sessions in use keeps joinAll from waiting for an exchange to run its
        // course.
        KelHttpClient::terminate(true);
        taskManager->cancelAll();
        taskManager->joinAll();
    }
    // The observer stays until the join is over, so tasks ending there still leave the running
    // list through onTaskFinished.
    taskManager->removeObserver(Poco::NObserver<KelServerInterfaceBase, Poco::TaskFinishedNotification>(
        *this, &KelServerInterfaceBase::onTaskFinished));
    // The manager is released before the pool it refers to.
    taskManager.reset();
    threadPool.reset();
}

void KelServerInterfaceBase::setOnline(bool isOnline)
{
    switchOnline(isOnline);
}

bool KelServerInterfaceBase::switchOnline(bool isOnline)
{
    // Exchange, not load and store: two threads switching at once start the
    // tasks once.
    bool current = !isOnline;
    // Going online from offline, current is false, matches and is replaced by true. A second
    // caller also expects false, finds true and gets false back without touching the tasks.
    if (!online.compare_exchange_strong(current, isOnline))
        return false;
    if (!isOnline) {
        // This can run on a task's own thread through goOffline, so it just asks the tasks to
        // stop; joining here would make that task wait for itself.
        taskManager->cancelAll();
        return true;
    }
    // The flag must be cleared before the tasks start, since getTags and getSupportedSynths give
    // up as soon as they see it set.
    terminating = false;
    // A new online period does not wait out the last one's outage pause.
    retries.serviceReached();
    startTasks();
    return true;
}

void KelServerInterfaceBase::goOffline()
{
    const bool offline = false;
    // The online flag is not changed directly: the event comes back through onOnlineModeChanged to
    // setOnline(false), which cancels the tasks.
    KelEventHub::onlineModeChanged.notify(this, offline);
    // The list ends with a null pointer and lives on this stack frame. That is enough because
    // notify returns after the handlers have run; one that needs the text later must copy it.
    const char* lines[] = {"\x02Server unavailable", nullptr};
    KelEventHub::MessageLines message = lines;
    KelEventHub::messageRequested.notify(this, message);
}

void KelServerInterfaceBase::terminate(bool isTerminating)
{
    // The sessions are aborted before the join below, so a task blocked in an exchange comes back
    // and can notice its cancellation.
    KelHttpClient::terminate(isTerminating);
    // Going offline cancels the tasks without waiting for them: one may
    // still be winding down, and it must end before the configuration and
    // the database it reads go with the singletons.
    if (isTerminating && (online || taskManager->count() > 0)) {
        taskManager->cancelAll();
        // This waits for every task, so terminate(true) must not be called from a task's thread.
        taskManager->joinAll();
    }
}

void KelServerInterfaceBase::startTasks()
{
    // startTask takes over each new object. Its result is ignored, so a task that cannot start
    // does not keep the following ones from starting.
    startTask(new KelPinger(*this));
    startTask(new KelTagsUpdatesPoller(*this));
    startTask(new KelPresetsUpdatesPoller(*this));
    startTask(new KelNewPresetsPoller(*this));
    startTask(new KelPresetsDownloader(*this));
    startTask(new KelPresetsUploader(*this));
    startTask(new KelTagsUpdatesUploader(*this));
}

bool KelServerInterfaceBase::startTask(WakeableTask* task)
{
    // The name is copied up front because the task may have ended and been deleted by the time
    // start returns or throws.
    const std::string name = task->name();
    {
        std::lock_guard<std::mutex> guard(runningLock);
        // The entry is made before the start: a very short task could otherwise finish first, and
        // onTaskFinished would find nothing to remove, leaving its name listed for good.
        running.emplace_back(task, name);
    }
    try {
        taskManager->start(task); // owns the task from here, also on failure
        return true;
    } catch (Poco::Exception& e) {
        logger().error("KelServerInterfaceBase::startTasks: " + name + " not started: " + e.displayText());
        std::lock_guard<std::mutex> guard(runningLock);
        // The task may already be deleted here, so its address is compared and not dereferenced.
        running.erase(std::remove_if(running.begin(), running.end(),
                                     [task](const auto& entry) { return entry.first == task; }),
                      running.end());
    }
    return false;
}

void KelServerInterfaceBase::onTaskFinished(const Poco::AutoPtr<Poco::TaskFinishedNotification>& notification)
{
    const Poco::Task* task = notification->task();
    std::lock_guard<std::mutex> guard(runningLock);
    // The notification holds a reference to the task, so its address cannot have been reused by a
    // newer task while the entry is being removed.
    running.erase(std::remove_if(running.begin(), running.end(),
                                 [task](const auto& entry) { return entry.first == task; }),
                  running.end());
}

int KelServerInterfaceBase::taskCount() const
{
    // This asks the manager, whereas taskNames reads the running list. An entry is added before
    // its task starts, so the two can differ for a moment.
    return taskManager->count();
}

std::vector<std::string> KelServerInterfaceBase::taskNames() const
{
    std::lock_guard<std::mutex> guard(runningLock);
    std::vector<std::string> names;
    for (const auto& entry : running)
        names.push_back(entry.second);
    return names;
}

// The base refuses uploads and publishing, and a derived class opens them by overriding. Star
// ratings are the exception and are allowed here too.
bool KelServerInterfaceBase::canUploadTags(Poco::UInt32, Poco::UInt32)
{
    return false;
}

bool KelServerInterfaceBase::canUpload()
{
    return false;
}

bool KelServerInterfaceBase::canSetStarRatings(Poco::UInt32, Poco::UInt32, Poco::UInt32)
{
    return true;
}

bool KelServerInterfaceBase::reservedHook()
{
    return false;
}

bool KelServerInterfaceBase::canPublishSynths(Poco::UInt32)
{
    return false;
}

void KelServerInterfaceBase::onOnlineModeChanged(const void*, const bool& isOnline)
{
    // The call is virtual, so the derived setOnline runs and can add its own work to the switch.
    setOnline(isOnline);
}

void KelServerInterfaceBase::onPresetRecallRequested(const void*, const Poco::UInt32& presetId)
{
    if (online)
        recallPreset(static_cast<Poco::Int32>(presetId));
}

void KelServerInterfaceBase::onGlobalTerminationRequested(const void*, const Poco::UInt64&)
{
    logger().information("KelServerInterfaceBase::onGlobalTerminationRequested");
    terminate(true);
}

bool KelServerInterfaceBase::ping()
{
    KelServerConfiguration& settings = KelConfiguration::instance()->server;
    picojson::value reply;
    if (!sendCommand("cmd=ping, userKey=" + settings.getUserKey() + ", designerKey=" + settings.getDesignerKey(),
                     reply, true, true)
        || !reply.is<picojson::object>())
        return false;

    const picojson::value& load = reply.objectMember("load");
    double factor = 0.5;
    // The JSON parser keeps integers and doubles as separate types, so a load of 2 and one of 2.5
    // need different reads. The result is clamped: 0.1 becomes 0.5, 25 becomes 10, and a missing
    // load gives 0.5.
    if (load.is<double>())
        factor = load.get<double>();
    else if (load.is<std::int32_t>())
        factor = static_cast<double>(load.get<std::int32_t>());
    settings.loadFactor = std::min(10.0, std::max(0.5, factor));

    // An id that is 0 or missing clears the stored key. Without the designer key uploads are
    // refused; without the user key the purchases and the credits request stop before sending
    // anything.
    if (jsonToInt(reply, "did", 0) == 0)
        settings.setDesignerKey("");
    if (jsonToInt(reply, "uid", 0) == 0)
        settings.setUserKey("");

    const std::string sql = stringMember(reply, "sql");
    // A missing database skips the statements, yet ping still returns true, since its answer tells
    // about the exchange.
    if (!sql.empty()) {
        if (KelDB* db = database())
            KelSqlSandbox::run(*db, sql);
    }
    return true;
}

bool KelServerInterfaceBase::checkVersion(int& major, int& minor)
{
    picojson::value reply;
    if (!sendCommand("cmd=checkVersion", reply, false, true) || !reply.is<picojson::object>())
        return false;
    // A member missing from a valid reply sets its output to 0; after a failed exchange both
    // outputs keep the caller's values.
    major = jsonToInt(reply, "VERSION", 0);
    minor = jsonToInt(reply, "SUBVERSION", 0);
    return true;
}

bool KelServerInterfaceBase::getSupportedSynths()
{
    picojson::value reply;
    if (!sendCommand("cmd=getSupportedSynths, system=PC", reply, true, true) || !reply.is<picojson::object>())
        return false;
    KelDB* db = database();
    if (!db)
        return true;
    for (const picojson::value& synth : resultsOf(reply)) {
        // Synths handled before the termination stay recorded and the result is still true, unlike
        // getTags, which writes nothing when interrupted.
        if (terminating)
            break;
        const int serviceId = jsonToInt(synth, "ATTRIBUTE_ID", 0);
        const std::string fxId = stringMember(synth, "VSTID");
        if (serviceId <= 0 || fxId.empty()) {
            logger().error("KelServerInterfaceBase::getSupportedSynths: synth without id or VSTID skipped");
            continue;
        }
        const auto synthId = static_cast<unsigned>(serviceId);
        const int minVersion = jsonToInt(synth, "MIN_VERSION", 0);
        const auto osMask = static_cast<unsigned>(jsonToInt(synth, "SUPPORTED_OS", 2));

        // localId stays 0 when no local synth has this FXID. With a local id of 10004 and a
        // service id of 57, the synth is moved to 57 first, so the count below finds it and it is
        // updated instead of added a second time.
        unsigned localId = 0;
        db->_sqlite3_exec(KelDBBase::format("select ATTRIBUTE_ID from SYNTHS where FXID='%q'", fxId.c_str()),
                          KelDBBase::readUIntCallback, &localId);
        // A synth the user added under a local id becomes the service's.
        if (localId >= 10000 && localId != synthId)
            db->setAttributePublicID(localId, synthId);

        unsigned rows = 0;
        db->_sqlite3_exec(KelDBBase::format("select COUNT(*) from SYNTHS where ATTRIBUTE_ID=%u", synthId),
                          KelDBBase::readUIntCallback, &rows);
        bool added = false;
        if (rows > 0) {
            db->updateSynthPlugin(synthId, fxId.c_str(), minVersion, osMask);
        } else {
            std::vector<unsigned> controls;
            const picojson::value& list = synth.objectMember("CONTROLS");
            // An entry that is not an integer becomes 0 instead of being dropped, so the controls
            // after it keep their positions.
            if (list.is<picojson::array>())
                for (const picojson::value& control : list.get<picojson::array>())
                    controls.push_back(control.is<std::int32_t>()
                                           ? static_cast<unsigned>(control.get<std::int32_t>())
                                           : 0u);
            added = db->addSynth(synthId, fxId.c_str(), stringMember(synth, "NAME").c_str(), minVersion, osMask,
                                 controls);
        }
        const int presets = jsonToInt(synth, "NPRESETS", 0);
        {
            // The pointer from getSynth leads to a shared record, so the lock covers both lookup
            // and write. It is released before synthAdded fires, so handlers do not run while this
            // scope holds it.
            Poco::Mutex::ScopedLock lock(db->mutex);
            Kel::Synth* cached = nullptr;
            if (db->getSynth(synthId, &cached))
                cached->nPresets = presets;
        }
        if (added)
            KelEventHub::synthAdded.notify(this, synthId);
    }
    return true;
}

bool KelServerInterfaceBase::getAllTagsTypes()
{
    picojson::value reply;
    // Even a failed exchange gives true, so a caller cannot use the result to decide on a retry.
    if (!sendCommand("cmd=getAllTagsTypes", reply, false, true))
        return true;
    KelDB* db = database();
    if (!db)
        return true;
    for (const picojson::value& type : resultsOf(reply))
        db->addAttributeType(static_cast<unsigned>(jsonToInt(type, "ATTRIBUTE_TYPE_ID", 0)),
                             stringMember(type, "ATTRIBUTE_TYPE_NAME"));
    return true;
}

bool KelServerInterfaceBase::getTags(double timestamp)
{
    FieldTable fields;
    // Exactly 0 asks for the full list; any other value asks for the changes and is sent along as
    // the timestamp.
    fields["cmd"] = timestamp != 0 ? "getUpdatedTags" : "getAllTags";
    const std::string designerKey = KelConfiguration::instance()->server.getDesignerKey();
    if (!designerKey.empty())
        fields["designerKey"] = designerKey;
    if (timestamp != 0)
        fields["timestamp"] = doubleToString(timestamp);
    picojson::value reply;
    if (!sendCommandFields(fields, reply, false))
        return false;
    KelDB* db = database();
    if (!db)
        return false;

    // Everything is gathered in memory first and written after the loop, which is what allows
    // termination to discard the whole reply.
    std::vector<KelDBBase::AttributeRecord> records;
    std::vector<KelDBBase::SetRecord> sets;
    for (const picojson::value& tag : resultsOf(reply)) {
        // Half a reply is never written: termination drops all of it.
        if (terminating)
            return false;
        KelDBBase::AttributeRecord record;
        record.attributeId = static_cast<Poco::UInt32>(jsonToInt(tag, "ATTRIBUTE_ID", 0));
        record.name = stringMember(tag, "ATTRIBUTE_NAME");
        record.typeId = static_cast<Poco::UInt32>(jsonToInt(tag, "ATTRIBUTE_TYPE_ID", 0));
        record.level = jsonToInt(tag, "ATTRIBUTE_LEVEL", 0);
        record.system = jsonToInt(tag, "SYSTEM", 0) != 0;
        record.parentId = static_cast<Poco::UInt32>(jsonToInt(tag, "PARENT_ID", 0));
        record.timestamp = jsonToDouble(tag, "TIMESTAMP", 0);
        record.enabled = true;
        if (record.typeId == 2) {
            // A synth tag follows the synth: enabled only when the user has it.
            Poco::Mutex::ScopedLock lock(db->mutex);
            Kel::Synth* synth = nullptr;
            // The lookup is tested first, so synth is dereferenced just when it was found, and the
            // lock keeps the record stable while enabled is read.
            record.enabled = db->getSynth(record.attributeId, &synth) && synth->enabled;
        } else {
            const int setId = jsonToInt(tag, "SET_ID", 0);
            // A SET_ID of 0 or none marks an ordinary tag. Otherwise the tag also describes a
            // preset set, whose synth is the tag's parent.
            if (setId != 0) {
                KelDBBase::SetRecord set;
                set.attributeId = record.attributeId;
                set.setId = static_cast<Poco::UInt32>(setId);
                set.synthId = record.parentId;
                set.designerId = 0;
                set.price = static_cast<Poco::UInt32>(jsonToInt(tag, "SET_PRICE", 0));
                const int mine = jsonToInt(tag, "MINE", -1);
                // A missing MINE reads as -1 and counts as not mine, just like 0; a value of 1
                // gives true.
                set.mine = mine != -1 && mine != 0;
                sets.push_back(set);
            }
        }
        records.push_back(record);
    }
    // Checked once more because termination may arrive while the last tag is being read, after the
    // loop's own test.
    if (terminating)
        return false;
    // The tags are written before the sets, whose records refer to them by attributeId. The second
    // argument is true for an update and false for the full list.
    db->addAttributes(records, timestamp != 0);
    db->saveSets(sets);
    return true;
}

KelDB* KelServerInterfaceBase::database()
{
    KelDB* db = KelDB::existing();
    // An object without an open connection is treated like no database at all, so callers need to
    // test just for null before running SQL.
    if (!db || !db->connection) {
        logger().error("KelServerInterfaceBase: no database");
        return nullptr;
    }
    return db;
}
