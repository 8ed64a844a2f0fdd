// The plug-in going online and offline while kel-updater syncs the same home:
// whatever the plug-in's downloader had taken from the shared download queue
// goes back to it when the plug-in goes offline, and the updater, idle in its
// long sleep by then, downloads it soon after rather than half an hour later.
#include "core/KelDB.h"
#include "core/KelEventHub.h"
#include "support/SyncHome.h"
#include "support/UpdaterChild.h"
#include "sync/KelServerInterface.h"

#include <Poco/Delegate.h>
#include <Poco/File.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <set>
#include <string>

namespace {

const unsigned synthId = 101;
const unsigned firstPreset = 5001;
const unsigned presetCount = 12;

// Holds every getPresetData reply while it is closed, keeping the preset ids
// asked for; open() lets them all go.
class DownloadGate {
public:
    explicit DownloadGate(KelPresetService& service)
    {
        KelPresetService::CommandHandler serve = service.commandHandler("getPresetData");
        service.registerCommand("getPresetData", [this, serve](const KelPresetService::Request& request,
                                                               picojson::object& reply) {
            {
                std::unique_lock<std::mutex> guard(lock);
                if (request.members.is<picojson::object>()) {
                    const picojson::object& members = request.members.get<picojson::object>();
                    const auto id = members.find("presetID");
                    if (id != members.end() && id->second.is<std::string>())
                        asked.insert(id->second.get<std::string>());
                    else if (id != members.end() && id->second.is<double>())
                        asked.insert(std::to_string(static_cast<long long>(id->second.get<double>())));
                }
                changed.notify_all();
                changed.wait(guard, [this] { return opened; });
            }
            serve(request, reply);
        });
    }
    bool wasAsked(unsigned presetId)
    {
        std::lock_guard<std::mutex> guard(lock);
        return asked.count(std::to_string(presetId)) != 0;
    }
    void open()
    {
        std::lock_guard<std::mutex> guard(lock);
        opened = true;
        changed.notify_all();
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::set<std::string> asked;
    bool opened = false;
};

// The first preset the plug-in's own downloader turns to.
class FirstDownload {
public:
    FirstDownload() { KelEventHub::presetDownloading += Poco::delegate(this, &FirstDownload::onDownloading); }
    ~FirstDownload() { KelEventHub::presetDownloading -= Poco::delegate(this, &FirstDownload::onDownloading); }
    void onDownloading(const void*, const Poco::UInt32& presetId)
    {
        unsigned none = 0;
        if (presetId != 0)
            first.compare_exchange_strong(none, presetId);
    }
    std::atomic<unsigned> first{0};
};

TEST(SharedHomeConcurrent, WhatThePluginTookGoesBackToTheUpdaterWhenItGoesOffline)
{
    SyncHome home;
    for (const char* setting : {"server.newPresetPollerPause", "server.presetDownloadPause"})
        home.addSetting(setting, "1");
    // A preset left taken would wait for these sleeps: far beyond the test.
    for (const char* setting : {"server.newPresetPollerSleep", "server.presetDownloadSleep"})
        home.addSetting(setting, "1800000");
    std::string presets = "INSERT INTO synths (id, name, unique_id) VALUES (101, 'Alpha', 1095520328);"
                          "INSERT INTO presets (id, synth, name, pricing, price, crc, image, data_timestamp, "
                          "tag_timestamp) VALUES ";
    for (unsigned id = firstPreset; id < firstPreset + presetCount; ++id)
        presets += (id == firstPreset ? "(" : ",(") + std::to_string(id) + ", 101, 'Preset " + std::to_string(id) +
                   "', 0, 0, " + std::to_string(id) + ", X'46585021', " + std::to_string(id) + ", " +
                   std::to_string(id) + ")";
    home.catalogue(presets);
    Poco::File(home.homeFolder() + "presets").createDirectories();

    KelServerInterface& server = home.start();
    KelDB& db = *KelDB::instance();
    ASSERT_TRUE(db.addSynth(synthId, "ALPH", "Alpha", 0, 3, {}));
    ASSERT_TRUE(db.toggleSynth(synthId, true, false));

    // The updater syncs first: its start puts back rows left taken by a
    // process that ended, so the plug-in takes its rows only after it.
    UpdaterChild updater(home.temp().root());
    ASSERT_TRUE(SyncHome::eventually(
        [&] {
            return SyncHome::count(TempHome::readFile(home.homeFolder() + "keld.log"), "start KelPresetsDownloader") >
                   0;
        },
        std::chrono::seconds(60)));

    DownloadGate gate(home.service());
    FirstDownload plugin;
    server.setOnline(true);
    ASSERT_TRUE(SyncHome::eventually([&] { return plugin.first != 0 && gate.wasAsked(plugin.first); },
                                     std::chrono::seconds(60)));
    // Offline while the plug-in's download is under way: it ends once its
    // reply comes, and the downloader stops.
    server.setOnline(false);
    gate.open();
    ASSERT_TRUE(SyncHome::eventually([&] { return server.taskCount() == 0; }, std::chrono::seconds(60)));

    // The updater ends up with every preset; its watcher looks every ten
    // seconds, so a minute is ample, and half an hour would be the fault.
    const std::string where = "ITEM_ID between " + std::to_string(firstPreset) + " and " +
                              std::to_string(firstPreset + presetCount - 1);
    const bool all = SyncHome::eventually(
        [&] { return home.scalar("select count(*) from ITEMS where STATUS = 1 and " + where) ==
                     std::to_string(presetCount); },
        std::chrono::seconds(60));
    EXPECT_TRUE(all) << home.scalar("select group_concat(ITEM_ID || ':' || STATUS) from ITEMS where STATUS != 1 and " +
                                    where)
                     << " queue: " << home.scalar("select group_concat(ITEM_ID || ':' || STATUS) from DLQUEUE");
    EXPECT_EQ("0", home.scalar("select count(*) from DLQUEUE"));
    for (unsigned id = firstPreset; id < firstPreset + presetCount; ++id)
        EXPECT_TRUE(Poco::File(home.homeFolder() + "presets/" + std::to_string(id) + ".fxp").exists()) << id;
    EXPECT_NE(std::string::npos, home.logText().find("back in the download queue"))
        << "the plug-in gave nothing back";

    updater.signal(SIGTERM);
    const UpdaterChild::Outcome run = updater.finish();
    EXPECT_EQ(run.code, 0) << run.errors;
}

} // namespace
