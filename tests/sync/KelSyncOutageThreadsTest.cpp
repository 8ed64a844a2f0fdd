// The sync against a service that goes away for a while: what failed during
// the outage (a preset request, an asset's chunks, a download) is tried again
// after a growing pause, and the sync completes without a restart and without
// waiting out the tasks' long idle sleeps; after the service's maintenance
// answer the updater's keeper takes the client online again.
#include "core/KelDB.h"
#include "support/DownloadHome.h"
#include "sync/KelOnlineKeeper.h"
#include "sync/KelPresetsDownloader.h"
#include "sync/KelServerInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Stops the service for a while from the first request of a command that
// matches: that request is held until the listening socket is closed and its
// connection aborted, so it fails for certain.
class Outage {
public:
    Outage(KelPresetService& service, const std::string& command, const std::string& member, const std::string& value,
           std::chrono::milliseconds length)
        : service(service), length(length)
    {
        const KelPresetService::CommandHandler original = service.commandHandler(command);
        service.registerCommand(command, [=](const KelPresetService::Request& request, picojson::object& reply) {
            const picojson::value& field = request.members.objectMember(member);
            if (field.is<std::string>() && field.get<std::string>() == value && !hit.exchange(true)) {
                std::unique_lock<std::mutex> guard(lock);
                begun.notify_all();
                stopped.wait_for(guard, std::chrono::seconds(20), [this] { return down; });
            }
            original(request, reply);
        });
        worker = std::thread([this] { run(); });
    }
    ~Outage()
    {
        worker.join();
    }
    bool over() const { return ended; }

private:
    void run()
    {
        {
            std::unique_lock<std::mutex> guard(lock);
            if (!begun.wait_for(guard, std::chrono::seconds(20), [this] { return hit.load(); }))
                return;
        }
        service.setRefusing(true);
        {
            std::lock_guard<std::mutex> guard(lock);
            down = true;
        }
        stopped.notify_all();
        std::this_thread::sleep_for(length);
        service.setRefusing(false);
        ended = true;
    }

    KelPresetService& service;
    std::chrono::milliseconds length;
    std::mutex lock;
    std::condition_variable begun;
    std::condition_variable stopped;
    std::atomic<bool> hit{false};
    bool down = false;
    std::atomic<bool> ended{false};
    std::thread worker;
};

TEST(KelSyncOutageThreads, AServiceStoppedForThreeSecondsMidSyncCompletesWithoutARestart)
{
    DownloadHome home;
    home.fillPresets();
    // The outage begins while the second chunk of the asset is asked for.
    Outage outage(home.service(), "downloadAssetChunk", "chunk", "1", std::chrono::seconds(3));
    KelServerInterface& server = home.start();
    server.setOnline(true);

    // The tasks' idle sleeps are 60 s: waiting one out would miss the bound.
    ASSERT_TRUE(SyncHome::eventually([&] {
        return outage.over() &&
               home.sync().scalar("select count(*) from ITEMS where ITEM_ID in (1001, 1002, 1003) and STATUS = 1") ==
                   "3" &&
               home.sync().scalar("select STATUS || ':' || NCHUNKS_DL from ASSETS where ASSET_ID = 77") == "1:2" &&
               home.sync().scalar("select group_concat(ITEM_ID) from ASSETS_MAP where ASSET_ID = 77") == "1002";
    })) << home.sync().logText();
    EXPECT_EQ(std::string("\x04\x05\x06"),
              DownloadHome::readFile(home.homePath() + "assets/00000065/0000004D/00000001"));
    EXPECT_EQ(DownloadHome::imageThree, DownloadHome::readFile(home.presetFile(1003)));
    EXPECT_TRUE(server.isOnline());
}

TEST(KelSyncOutageThreads, ADownloadThatFailedIsTriedAgainLater)
{
    DownloadHome home;
    home.fillPresets();
    KelServerInterface& server = home.start();
    home.sync().onlineWithoutTasks();
    home.recordPreset(1001);
    ASSERT_TRUE(KelDB::instance()->queuePresetDownload(1001, "dl-1001"));
    // The replies of the first two exchanges fail their check.
    home.service().injectFault(KelPresetService::Fault::badDigest, 2);

    LoneTasks tasks;
    tasks.start(new KelPresetsDownloader(server));
    ASSERT_TRUE(SyncHome::eventually(
        [&] { return home.sync().scalar("select STATUS from ITEMS where ITEM_ID = 1001") == "1"; }))
        << home.sync().logText();
    EXPECT_EQ((std::vector<std::string>{"dl-1001", "dl-1001", "dl-1001"}), home.sent("getPresetData", "dlkey"))
        << "the same download again, with its key";
    EXPECT_EQ(2u, SyncHome::count(home.sync().logText(), "preset 1001 not downloaded, trying again later"));
    EXPECT_EQ("0", home.sync().scalar("select count(*) from DLQUEUE"));
}

// The retries' clock: it moves only when a test moves it.
std::atomic<long long> handClockMilliseconds{3600000};

KelDownloadRetries::Clock::time_point handClock()
{
    return KelDownloadRetries::Clock::time_point(std::chrono::milliseconds(handClockMilliseconds.load()));
}

void moveHandClock(std::chrono::milliseconds by)
{
    handClockMilliseconds += by.count();
}

std::size_t attempts(const DownloadJournal& journal)
{
    std::size_t count = 0;
    for (const std::string& entry : journal.entries())
        count += entry.compare(0, 12, "downloading:") == 0 ? 1 : 0;
    return count;
}

TEST(KelSyncOutageThreads, AnUnreachableServicePausesTheWholeDownloaderWithOneLogLine)
{
    DownloadHome home;
    home.fillPresets();
    KelServerInterface& server = home.start();
    home.sync().onlineWithoutTasks();
    for (Poco::UInt32 id : {1001u, 1002u, 1003u}) {
        home.recordPreset(id);
        ASSERT_TRUE(KelDB::instance()->queuePresetDownload(id, "dl-" + std::to_string(id)));
    }
    server.downloadRetries().setClock(&handClock);
    home.service().setRefusing(true);
    DownloadJournal journal;
    LoneTasks tasks;
    auto* downloader = new KelPresetsDownloader(server);
    tasks.start(downloader);
    const std::string pausing = "KelPresetsDownloader: the service cannot be reached, downloads pause";

    // One refused download pauses them all: the other queued presets are not
    // tried, one after the other, against the closed port.
    ASSERT_TRUE(SyncHome::eventually([&] {
        return SyncHome::count(home.sync().logText(), pausing) == 1 && downloader->isSleeping();
    })) << home.sync().logText();
    EXPECT_EQ(1u, attempts(journal));

    // Wake-ups (presets queued meanwhile) only look again; once the pause is
    // over one download tries the service, which still refuses.
    for (Poco::UInt32 id : {1001u, 1002u, 1003u})
        KelEventHub::presetDownloadQueued.notify(this, id);
    moveHandClock(std::chrono::hours(1));
    ASSERT_TRUE(SyncHome::eventually([&] { return attempts(journal) >= 2 && downloader->isSleeping(); }))
        << home.sync().logText();
    EXPECT_EQ(2u, attempts(journal));

    // Back again: every preset is fetched once, and two lines tell the story.
    home.service().setRefusing(false);
    moveHandClock(std::chrono::hours(1));
    ASSERT_TRUE(SyncHome::eventually([&] {
        return home.sync().scalar("select count(*) from ITEMS where ITEM_ID in (1001, 1002, 1003) and STATUS = 1") ==
               "3";
    })) << home.sync().logText();
    std::vector<std::string> fetched = home.sent("getPresetData", "presetID");
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ((std::vector<std::string>{"1001", "1002", "1003"}), fetched);
    EXPECT_EQ(5u, attempts(journal));
    const std::string log = home.sync().logText();
    EXPECT_EQ(1u, SyncHome::count(log, pausing));
    EXPECT_EQ(1u, SyncHome::count(log, "KelPresetsDownloader: the service answers again, downloads resume"));
    EXPECT_EQ(0u, SyncHome::count(log, "not downloaded, trying again later"));
    EXPECT_EQ("0", home.sync().scalar("select count(*) from DLQUEUE"));
    EXPECT_FALSE(server.downloadRetries().pausing());
}

TEST(KelSyncOutageThreads, AfterTheMaintenanceAnswerTheKeeperGoesOnlineAgain)
{
    DownloadHome home;
    home.fillPresets();
    KelServerInterface& server = home.start();
    KelOnlineKeeper keeper;
    server.setOnline(true);
    ASSERT_TRUE(SyncHome::eventually([&] { return home.presetsDownloadedAndPollerIdle(); })) << home.sync().logText();

    // The service goes down for maintenance (its next ping answer says so)
    // and comes back with a new preset, which only a new poller finds.
    home.sync().catalogue("INSERT INTO presets (id, synth, name, pricing, price, crc, image, data_timestamp, "
                          "tag_timestamp) VALUES (1004, 101, 'Four', 0, 0, 14, X'" +
                          DownloadHome::hex("FXP-four") + "', 40, 40)");
    const KelPresetService::CommandHandler ping = home.service().commandHandler("ping");
    std::atomic<bool> answered{false};
    home.service().registerCommand("ping", [&](const KelPresetService::Request& request, picojson::object& reply) {
        ping(request, reply);
        if (!answered.exchange(true))
            reply["offline"] = picojson::value(true);
    });
    server.ping();

    ASSERT_TRUE(SyncHome::eventually([&] {
        return home.sync().scalar("select STATUS from ITEMS where ITEM_ID = 1004") == "1";
    })) << home.sync().logText();
    const std::string log = home.sync().logText();
    EXPECT_EQ(1u, SyncHome::count(log, "KelOnlineKeeper: going online again"));
    EXPECT_LT(log.find("KelOnlineKeeper: the service is offline"), log.find("KelOnlineKeeper: going online again"));
    EXPECT_TRUE(server.isOnline());
    keeper.stop();
}

} // namespace
