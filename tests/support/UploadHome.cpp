/*
 * Runs uploader tasks on a private Poco task manager and listens to three hub events from
 * construction to destruction. Each handler turns its event into a text and passes it to add,
 * which shares the recorded list with events under a lock, since a task's thread may fire an event
 * while the test reads.
 */
#include "support/UploadHome.h"

#include "sync/KelServerInterface.h"
#include "sync/WakeableTask.h"

UploadHome::UploadHome(bool withDesignerKey)
    : pool(std::make_unique<Poco::ThreadPool>(1, 4)), tasks(std::make_unique<Poco::TaskManager>(*pool))
{
    // The setting and the row of user 7 get the same key; without a designer key neither is
    // written.
    if (withDesignerKey) {
        home.addSetting("server.designerKey", designerKey);
        home.catalogue(std::string("INSERT INTO users (id, user_key, designer_key) VALUES (7, 'user-key', '") +
                       designerKey + "')");
    }
    home.addSetting("server.presetUploadPause", "1");
    home.addSetting("server.presetUploadSleep", "60000");
    home.addSetting("server.tagUploadPause", "1");
    home.addSetting("server.tagUploadSleep", "60000");
    KelEventHub::presetIdChanged += Poco::delegate(this, &UploadHome::onPresetIdChanged);
    KelEventHub::presetUploading += Poco::delegate(this, &UploadHome::onPresetUploading);
    KelEventHub::tagsUploading += Poco::delegate(this, &UploadHome::onTagsUploading);
}

UploadHome::~UploadHome()
{
    // cancelAll only asks the tasks to stop, so joinAll has to follow before the manager, and then
    // the pool it runs on, are destroyed. The handlers come off last: events fired while a task
    // winds down still find them, and are recorded.
    tasks->cancelAll();
    tasks->joinAll();
    tasks.reset();
    pool.reset();
    // Poco matches delegates by object and method, so a newly made one removes the one added by
    // the constructor.
    KelEventHub::presetIdChanged -= Poco::delegate(this, &UploadHome::onPresetIdChanged);
    KelEventHub::presetUploading -= Poco::delegate(this, &UploadHome::onPresetUploading);
    KelEventHub::tagsUploading -= Poco::delegate(this, &UploadHome::onTagsUploading);
}

KelServerInterface& UploadHome::start()
{
    KelServerInterface& server = home.start();
    home.onlineWithoutTasks();
    return server;
}

void UploadHome::run(WakeableTask* task)
{
    tasks->start(task);
}

std::vector<picojson::value> UploadHome::sent(const std::string& command)
{
    std::vector<picojson::value> found;
    for (const auto& request : home.service().requests())
        if (request.command == command)
            found.push_back(request.members);
    return found;
}

std::vector<std::string> UploadHome::events() const
{
    // The copy is made under the lock, so the caller can walk it while handlers keep adding.
    std::lock_guard<std::mutex> guard(lock);
    return recorded;
}

void UploadHome::add(const std::string& entry)
{
    std::lock_guard<std::mutex> guard(lock);
    recorded.push_back(entry);
}

void UploadHome::onPresetIdChanged(const void*, const KelEventHub::PresetIdChange& change)
{
    add("presetIdChanged:" + std::to_string(std::get<0>(change)) + ":" + std::to_string(std::get<1>(change)) + ":" +
        std::to_string(std::get<2>(change)));
}

void UploadHome::onPresetUploading(const void*, const Poco::UInt32& presetId)
{
    add("presetUploading:" + std::to_string(presetId));
}

void UploadHome::onTagsUploading(const void*, const bool& uploading)
{
    add(std::string("tagsUploading:") + (uploading ? "true" : "false"));
}
