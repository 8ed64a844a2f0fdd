#include "support/DownloadHome.h"

#include "core/KelConfiguration.h"
#include "support/TempHome.h"
#include "sync/KelServerInterface.h"
#include "sync/WakeableTask.h"

#include <Poco/File.h>
#include <Poco/TaskManager.h>
#include <Poco/ThreadPool.h>

DownloadHome::DownloadHome(const std::vector<std::string>& extraSynths) : synths(extraSynths)
{
    synths.insert(synths.begin(), "101:ALPH");
    for (const char* setting : {"server.newPresetPollerPause", "server.presetDownloadPause",
                                "server.presetUpdatePollerPause"})
        home.addSetting(setting, "1");
    for (const char* setting : {"server.newPresetPollerSleep", "server.presetDownloadSleep",
                                "server.presetUpdatePollerSleep"})
        home.addSetting(setting, "60000");
    for (const std::string& synth : synths) {
        const std::string id = synth.substr(0, synth.find(':'));
        const std::string fxId = synth.substr(synth.find(':') + 1);
        home.exec("INSERT INTO ATTRIBUTES (ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME, ATTRIBUTE_LEVEL, SYSTEM, "
                  "ENABLED) VALUES (" + id + ", 2, 'Synth " + id + "', 0, 1, 1);"
                  "INSERT INTO SYNTHS (ATTRIBUTE_ID, FXID, ENABLED, MIN_VERSION) VALUES (" + id + ", '" + fxId +
                  "', 1, 0)");
    }
    home.catalogue("INSERT INTO synths (id, name, unique_id) VALUES (101, 'Alpha', 1095520328)");
}

KelServerInterface& DownloadHome::start()
{
    KelServerInterface& server = home.start();
    Poco::File(homePath() + "presets").createDirectories();
    return server;
}

std::string DownloadHome::homePath() const
{
    return KelConfiguration::instance()->common.homePath;
}

std::string DownloadHome::presetFile(Poco::UInt32 presetId) const
{
    return homePath() + "presets/" + std::to_string(presetId) + ".fxp";
}

std::string DownloadHome::readFile(const std::string& path)
{
    return Poco::File(path).exists() ? TempHome::readFile(path) : std::string("<missing>");
}

std::vector<std::string> DownloadHome::sent(const std::string& command, const char* name)
{
    std::vector<std::string> values;
    for (const auto& request : service().requests())
        if (request.command == command) {
            const picojson::value& member = request.members.objectMember(name);
            values.push_back(member.is<std::string>() ? member.get<std::string>() : "<absent>");
        }
    return values;
}

LoneTasks::LoneTasks()
    : pool(std::make_unique<Poco::ThreadPool>(1, 4, 60, 0)), manager(std::make_unique<Poco::TaskManager>(*pool))
{
}

LoneTasks::~LoneTasks()
{
    stop();
}

void LoneTasks::start(WakeableTask* task)
{
    manager->start(task);
}

void LoneTasks::stop()
{
    manager->cancelAll();
    manager->joinAll();
}

DownloadJournal::DownloadJournal()
{
    KelEventHub::presetDownloadQueued += Poco::delegate(this, &DownloadJournal::onQueued);
    KelEventHub::presetDownloading += Poco::delegate(this, &DownloadJournal::onDownloading);
    KelEventHub::presetAdded += Poco::delegate(this, &DownloadJournal::onAdded);
    KelEventHub::assetDownloading += Poco::delegate(this, &DownloadJournal::onAssetDownloading);
    KelEventHub::assetChunkDownloaded += Poco::delegate(this, &DownloadJournal::onAssetChunk);
    KelEventHub::presetDataUpdated += Poco::delegate(this, &DownloadJournal::onDataUpdated);
}

DownloadJournal::~DownloadJournal()
{
    KelEventHub::presetDownloadQueued -= Poco::delegate(this, &DownloadJournal::onQueued);
    KelEventHub::presetDownloading -= Poco::delegate(this, &DownloadJournal::onDownloading);
    KelEventHub::presetAdded -= Poco::delegate(this, &DownloadJournal::onAdded);
    KelEventHub::assetDownloading -= Poco::delegate(this, &DownloadJournal::onAssetDownloading);
    KelEventHub::assetChunkDownloaded -= Poco::delegate(this, &DownloadJournal::onAssetChunk);
    KelEventHub::presetDataUpdated -= Poco::delegate(this, &DownloadJournal::onDataUpdated);
}

void DownloadJournal::add(const std::string& entry)
{
    std::lock_guard<std::mutex> guard(lock);
    recorded.push_back(entry);
}

std::vector<std::string> DownloadJournal::entries() const
{
    std::lock_guard<std::mutex> guard(lock);
    return recorded;
}

int DownloadJournal::indexOf(const std::string& entry) const
{
    const auto all = entries();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == entry)
            return static_cast<int>(i);
    return -1;
}

void DownloadJournal::onQueued(const void*, const Poco::UInt32& presetId)
{
    add("queued:" + std::to_string(presetId));
}

void DownloadJournal::onDownloading(const void*, const Poco::UInt32& presetId)
{
    // The idle downloader announces 0 before each sleep.
    if (presetId != 0)
        add("downloading:" + std::to_string(presetId));
}

void DownloadJournal::onAdded(const void*, const Kel::PresetData& preset)
{
    add("added:" + std::to_string(preset.itemId));
}

void DownloadJournal::onAssetDownloading(const void*, const Kel::AssetInformation& asset)
{
    add("assetDownloading:" + std::to_string(asset.assetId) + ":" + std::to_string(asset.nChunksDownloaded));
}

void DownloadJournal::onAssetChunk(const void*, const Kel::AssetInformation& asset)
{
    add("assetChunk:" + std::to_string(asset.assetId) + ":" + std::to_string(asset.nChunksDownloaded));
}

void DownloadJournal::onDataUpdated(const void*, const Kel::PresetData& preset)
{
    add("dataUpdated:" + std::to_string(preset.itemId) + ":" + preset.name);
}
