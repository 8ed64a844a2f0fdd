/*
 * Prepares a client home and a service catalogue for download tests, runs single tasks and records
 * what happens. The DownloadHome constructor writes the settings and synth rows, start() brings
 * the client up and makes the presets folder, and fillPresets() gives the service something to
 * send. Tests then read results back as preset files, database counts, log text or the members of
 * requests the service received. LoneTasks drives a task apart from the client's own, while
 * DownloadJournal subscribes to the hub's events and turns each into a short text in a list
 * guarded by a mutex, as events may come from several threads.
 */
#include "support/DownloadHome.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "support/TempHome.h"
#include "sync/KelServerInterface.h"
#include "sync/WakeableTask.h"

#include <Poco/File.h>
#include <Poco/TaskManager.h>
#include <Poco/ThreadPool.h>

#include <gtest/gtest.h>

DownloadHome::DownloadHome(const std::vector<std::string>& extraSynths) : synths(extraSynths)
{
    // Alpha goes first, ahead of the synths the caller asked for, so the loop below gives it the
    // same rows as the others.
    synths.insert(synths.begin(), "101:ALPH");
    for (const char* setting : {"server.newPresetPollerPause", "server.presetDownloadPause",
                                "server.presetUpdatePollerPause"})
        home.addSetting(setting, "1");
    for (const char* setting : {"server.newPresetPollerSleep", "server.presetDownloadSleep",
                                "server.presetUpdatePollerSleep"})
        home.addSetting(setting, "60000");
    for (const std::string& synth : synths) {
        // Splits at the first colon: "101:ALPH" gives id "101" and FXID "ALPH". Without a colon
        // both parts would be the whole text. The id goes into the SQL unquoted, so it must be a
        // number.
        const std::string id = synth.substr(0, synth.find(':'));
        const std::string fxId = synth.substr(synth.find(':') + 1);
        home.exec("INSERT INTO ATTRIBUTES (ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME, ATTRIBUTE_LEVEL, SYSTEM, "
                  "ENABLED) VALUES (" + id + ", 2, 'Synth " + id + "', 0, 1, 1);"
                  "INSERT INTO SYNTHS (ATTRIBUTE_ID, FXID, ENABLED, MIN_VERSION) VALUES (" + id + ", '" + fxId +
                  "', 1, 0)");
    }
    // Only Alpha is put in the service's catalogue; extra synths exist on the client alone.
    // 1095520328 is 0x414C5048, the bytes of "ALPH" read as a big-endian number.
    home.catalogue("INSERT INTO synths (id, name, unique_id) VALUES (101, 'Alpha', 1095520328)");
}

KelServerInterface& DownloadHome::start()
{
    KelServerInterface& server = home.start();
    // Done after home.start(), and accepts a folder that already exists. The name is appended
    // directly, so the home path has to end in a separator.
    Poco::File(homePath() + "presets").createDirectories();
    return server;
}

std::string DownloadHome::homePath() const
{
    return KelConfiguration::instance()->common.homePath;
}

std::string DownloadHome::presetFile(Poco::UInt32 presetId) const
{
    // Preset 1001 gives "presets/1001.fxp" under the home path.
    return homePath() + "presets/" + std::to_string(presetId) + ".fxp";
}

std::string DownloadHome::readFile(const std::string& path)
{
    // An absent file reads as a marker text, so a comparison in a test can show it as an ordinary
    // mismatch.
    return Poco::File(path).exists() ? TempHome::readFile(path) : std::string("<missing>");
}

// The length is given because the images hold zero bytes: built from the literal alone, this
// string would end after "FXP-one", at 7 bytes instead of 10.
const std::string DownloadHome::imageOne("FXP-one\0\x01\x02", 10);
const std::string DownloadHome::imageTwo("FXP-two\xff\0\x7f", 10);
const std::string DownloadHome::imageThree("FXP-three\0", 10);

void DownloadHome::fillPresets()
{
    // The asset's size, 6, is the sum of its two three-byte chunks, numbered from 0; a change to
    // the chunks must change the size too. The images pass through hex() because their zero bytes
    // cannot stand in SQL text.
    home.catalogue(
        "INSERT INTO tag_types (id, name) VALUES (5, 'timbre');"
        "INSERT INTO tags (id, name, type) VALUES (600, 'Warm', 5);"
        "INSERT INTO presets (id, synth, name, pricing, price, crc, image, data_timestamp, tag_timestamp) VALUES "
        "(1001, 101, 'One', 0, 0, 11, X'" + hex(imageOne) + "', 10, 10),"
        "(1002, 101, 'Two', 0, 0, 12, X'" + hex(imageTwo) + "', 20, 20),"
        "(1003, 101, 'Three', 1, 5, 13, X'" + hex(imageThree) + "', 30, 30);"
        "INSERT INTO preset_tags (preset, tag) VALUES (1001, 600);"
        "INSERT INTO assets (id, name, size) VALUES (77, 'Strings.wav', 6);"
        "INSERT INTO asset_chunks (asset, number, data) VALUES (77, 0, X'010203'), (77, 1, X'040506');"
        "INSERT INTO preset_assets (preset, asset) VALUES (1002, 77)");
}

void DownloadHome::recordPreset(Poco::UInt32 presetId)
{
    Kel::PresetData preset;
    preset.itemId = presetId;
    preset.synthId = 101;
    preset.pricingPolicy = "FREE";
    // A failed ASSERT returns from this function only, and the calling test runs on unless it
    // checks for the failure. It also requires the function to return void.
    ASSERT_TRUE(KelDB::instance()->addToPresetsList(preset));
}

bool DownloadHome::presetsDownloadedAndPollerIdle()
{
    // scalar() is compared as text, hence "3". Both conditions must hold: all three rows at STATUS
    // 1, and at least one sleep of the poller in the log.
    return home.scalar("select count(*) from ITEMS where ITEM_ID in (1001, 1002, 1003) and STATUS = 1") == "3" &&
           SyncHome::count(home.logText(), "KelNewPresetsPoller goToSleep()") >= 1;
}

std::string DownloadHome::hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // Taken as unsigned char so that bytes from 0x80 up do not become negative indexes: 0xFF gives
    // 15 and 15, hence "FF".
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

std::vector<std::string> DownloadHome::sent(const std::string& command, const char* name)
{
    std::vector<std::string> values;
    for (const auto& request : service().requests())
        if (request.command == command) {
            // Each matching request adds exactly one value, so positions in the result follow the
            // requests; a member that is not a string is held by a marker instead of being
            // skipped.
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
    // The manager takes ownership of the task: it must come from new, and the caller must not
    // delete it.
    manager->start(task);
}

void LoneTasks::stop()
{
    // Cancelling only asks the tasks to end and joining waits for them; in the other order the
    // join could wait for a task nobody told to stop. The destructor calls this again after an
    // explicit stop().
    manager->cancelAll();
    manager->joinAll();
}

DownloadJournal::DownloadJournal()
{
    // The handlers run on whichever thread fires the event, possibly before this constructor has
    // returned.
    KelEventHub::presetDownloadQueued += Poco::delegate(this, &DownloadJournal::onQueued);
    KelEventHub::presetDownloading += Poco::delegate(this, &DownloadJournal::onDownloading);
    KelEventHub::presetAdded += Poco::delegate(this, &DownloadJournal::onAdded);
    KelEventHub::assetDownloading += Poco::delegate(this, &DownloadJournal::onAssetDownloading);
    KelEventHub::assetChunkDownloaded += Poco::delegate(this, &DownloadJournal::onAssetChunk);
    KelEventHub::presetDataUpdated += Poco::delegate(this, &DownloadJournal::onDataUpdated);
}

DownloadJournal::~DownloadJournal()
{
    // Poco finds the delegate to remove by its object and method, so a newly made equal one will
    // do. Each subscription above needs its line here, or the event would go on calling a
    // destroyed journal.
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
    // Searches a snapshot and gives the first match. Entries are only ever appended, so a position
    // found stays right later, and two positions can be compared to check order.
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
    // The count is part of the text: asset 77 with one chunk fetched gives
    // "assetDownloading:77:1".
    add("assetDownloading:" + std::to_string(asset.assetId) + ":" + std::to_string(asset.nChunksDownloaded));
}

void DownloadJournal::onAssetChunk(const void*, const Kel::AssetInformation& asset)
{
    add("assetChunk:" + std::to_string(asset.assetId) + ":" + std::to_string(asset.nChunksDownloaded));
}

void DownloadJournal::onDataUpdated(const void*, const Kel::PresetData& preset)
{
    // The name is added to the id so that a test can see which data arrived, as in
    // "dataUpdated:1001:One".
    add("dataUpdated:" + std::to_string(preset.itemId) + ":" + preset.name);
}
