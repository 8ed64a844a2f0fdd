// New presets flowing down against the stand-in: the new presets poller
// records and queues them (fetching their assets), the downloader stores
// their data, and the service's "total" retires the synth; a preset whose
// data the user holds already is adopted instead of downloaded; a synth
// disabled during a pass is never asked for, and never as synth 0.
#include "core/KelDB.h"
#include "sync/KelNewPresetsPoller.h"
#include "sync/KelPresetsDownloader.h"
#include "support/DownloadHome.h"
#include "sync/KelServerInterface.h"
#include "sync/KelSynthWatcher.h"

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace {

// Binding a reference needs no finished string, so these hold whatever order namespace-scope
// objects are initialised in; copies could depend on that order.
const std::string& imageOne = DownloadHome::imageOne;
const std::string& imageTwo = DownloadHome::imageTwo;
const std::string& imageThree = DownloadHome::imageThree;

TEST(KelNewPresetsThreads, NewPresetsAreQueuedDownloadedAndTheSynthRetires)
{
    DownloadHome home;
    home.fillPresets();
    KelServerInterface& server = home.start();
    // Created before going online, so that it is listening when the first pass raises its events.
    DownloadJournal journal;
    server.setOnline(true);

    ASSERT_TRUE(SyncHome::eventually([&] { return home.presetsDownloadedAndPollerIdle(); })) << home.sync().logText();

    EXPECT_EQ(imageOne, DownloadHome::readFile(home.presetFile(1001)));
    EXPECT_EQ(imageTwo, DownloadHome::readFile(home.presetFile(1002)));
    EXPECT_EQ(imageThree, DownloadHome::readFile(home.presetFile(1003)));
    // Each row gives name, CRC and pricing policy, with the price added only when it is above 0:
    // One gives "One|11|0" and Three gives "Three|13|1|5". The ordered inner select fixes the
    // sequence in which the rows are joined.
    EXPECT_EQ("One|11|0|Two|12|0|Three|13|1|5",
              home.sync().scalar("select group_concat(ITEM_NAME || '|' || CRC || '|' || PRICING_POLICY || "
                                 "case when ITEM_PRICE > 0 then '|' || ITEM_PRICE else '' end, '|') from "
                                 "(select * from ITEMS where ITEM_ID in (1001, 1002, 1003) order by ITEM_ID)"));
    // Three rows for three presets: each one is linked to attribute 20001.
    EXPECT_EQ("3", home.sync().scalar("select count(*) from ATTRIBUTES_MAP where ATTRIBUTE_ID = 20001 and "
                                      "ITEM_ID in (1001, 1002, 1003)"));
    EXPECT_EQ("1", home.sync().scalar("select count(*) from ATTRIBUTES_MAP where ITEM_ID = 1001 and ATTRIBUTE_ID = 600"));
    EXPECT_EQ("", home.sync().scalar("select ITEM_PAYMENT_KEY from ITEMS where ITEM_ID = 1003"))
        << "\"*\" is no purchase record";
    EXPECT_EQ("0", home.sync().scalar("select count(*) from DLQUEUE"));
    // Each download carried the key its preset was queued with.
    EXPECT_EQ((std::vector<std::string>{"dl-1001", "dl-1002", "dl-1003"}), home.sent("getPresetData", "dlkey"));
    // Each request carries the timestamp reached so far: 0 at the start, then 10, 20 and 30 as the
    // presets are recorded. The request at 30 finds nothing newer and gets the total.
    EXPECT_EQ((std::vector<std::string>{"0.000000", "10.000000", "20.000000", "30.000000"}),
              home.sent("getNextPresetProperties", "timestamp"))
        << "three presets, then the total that retires the synth";

    // The asset: both chunks stored, complete, linked to its preset only.
    EXPECT_EQ(std::string("\x01\x02\x03"),
              DownloadHome::readFile(home.homePath() + "assets/00000065/0000004D/00000000"));
    // The directories are the synth and asset ids as eight hex digits, 0x65 for 101 and 0x4D for
    // 77, and the file name is the chunk's index from 0.
    EXPECT_EQ(std::string("\x04\x05\x06"),
              DownloadHome::readFile(home.homePath() + "assets/00000065/0000004D/00000001"));
    EXPECT_EQ("Strings.wav:1:2:2", home.sync().scalar("select ASSET_NAME || ':' || STATUS || ':' || NCHUNKS || ':' || "
                                                      "NCHUNKS_DL from ASSETS where ASSET_ID = 77"));
    EXPECT_EQ("1002", home.sync().scalar("select group_concat(ITEM_ID) from ASSETS_MAP where ASSET_ID = 77"));

    // Events: the asset before its preset is queued; each preset queued,
    // then downloading, then added.
    const int assetDone = journal.indexOf("assetChunk:77:2");
    // Presence is proved before order, because a negative index would pass the less-than check
    // below.
    ASSERT_GE(assetDone, 0);
    EXPECT_GE(journal.indexOf("assetDownloading:77:0"), 0);
    EXPECT_LT(assetDone, journal.indexOf("queued:1002"));
    for (const char* id : {"1001", "1002", "1003"}) {
        SCOPED_TRACE(id);
        const int queued = journal.indexOf(std::string("queued:") + id);
        const int downloading = journal.indexOf(std::string("downloading:") + id);
        const int added = journal.indexOf(std::string("added:") + id);
        // Only the first index needs this check: the two comparisons after it force the later ones
        // to be larger still.
        EXPECT_GE(queued, 0);
        EXPECT_LT(queued, downloading);
        EXPECT_LT(downloading, added);
    }
}

TEST(KelNewPresetsThreads, APresetTheDatabaseRefusesIsSkippedOnce)
{
    DownloadHome home;
    home.fillPresets();
    // Between Two and Three: a preset of a pricing policy the client does not know.
    home.sync().catalogue("INSERT INTO presets (id, synth, name, pricing, price, crc, image, data_timestamp, "
                          "tag_timestamp) VALUES (1004, 101, 'Odd', 7, 0, 14, X'00', 25, 25)");
    KelServerInterface& server = home.start();
    server.setOnline(true);

    ASSERT_TRUE(SyncHome::eventually([&] { return home.presetsDownloadedAndPollerIdle(); })) << home.sync().logText();
    // The 25 is the skipped preset's own timestamp. It shows that the poller moved past a preset
    // it could not store; otherwise it would go on asking with 20.
    EXPECT_EQ((std::vector<std::string>{"0.000000", "10.000000", "20.000000", "25.000000", "30.000000"}),
              home.sent("getNextPresetProperties", "timestamp"))
        << "asked for once, then past it; the synth retires with the service's total less the skipped preset";
    // A refused preset must leave nothing half written: no row of its own, no tag links and no
    // queue entry.
    EXPECT_EQ("0", home.sync().scalar("select count(*) from ITEMS where ITEM_ID = 1004"));
    EXPECT_EQ("0", home.sync().scalar("select count(*) from ATTRIBUTES_MAP where ITEM_ID = 1004"));
    EXPECT_EQ("0", home.sync().scalar("select count(*) from DLQUEUE"));
    // Only the three stored presets are downloaded; 1004 was never queued, so its data is not
    // requested.
    EXPECT_EQ((std::vector<std::string>{"1001", "1002", "1003"}), home.sent("getPresetData", "presetID"));
    EXPECT_EQ(1u, SyncHome::count(home.sync().logText(), "preset 1004 of synth 101 skipped"));
    EXPECT_EQ(0u, SyncHome::count(home.sync().logText(), "onNoMorePresets"));
}

TEST(KelNewPresetsThreads, ASynthEnabledByAnotherConnectionReachesTheRunningPollers)
{
    DownloadHome home;
    home.fillPresets();
    // Switched off before the start, so the pollers begin without an enabled synth.
    home.sync().exec("UPDATE SYNTHS SET ENABLED = 0 WHERE ATTRIBUTE_ID = 101");
    KelServerInterface& server = home.start();
    // The updates in this test go straight to the database and raise no event themselves; the
    // watcher is there to notice the change and pass it on to the running pollers.
    KelSynthWatcher watcher;
    server.setOnline(true);
    // The sleep line proves that the poller has finished a pass. Without this wait the zero below
    // could just mean that it had not run yet.
    ASSERT_TRUE(SyncHome::eventually(
        [&] { return SyncHome::count(home.sync().logText(), "KelNewPresetsPoller goToSleep()") >= 1; }));
    EXPECT_EQ(0u, home.sync().countCommand("getNextPresetProperties")) << "no synth enabled yet";

    // The plug-in, a process of its own, enables Alpha.
    home.sync().exec("UPDATE SYNTHS SET ENABLED = 1 WHERE ATTRIBUTE_ID = 101");
    // STATUS = 1 is reached only once the data is stored, so this waits for the whole chain from
    // recording to download, not just for the first request.
    ASSERT_TRUE(SyncHome::eventually([&] {
        return home.sync().scalar("select count(*) from ITEMS where ITEM_ID in (1001, 1002, 1003) and STATUS = 1") ==
               "3";
    })) << home.sync().logText();
    EXPECT_EQ(1u, SyncHome::count(home.sync().logText(), "synth 101 enabled by another process"));
    watcher.stop();
}

TEST(KelNewPresets, ALocalPresetWithTheSameDataIsAdopted)
{
    DownloadHome home;
    home.fillPresets();
    KelServerInterface& server = home.start();
    home.sync().onlineWithoutTasks();
    // The user's own copy of Three: same synth, same CRC, available.
    const Poco::UInt32 localId = 2147483649u;
    // Synth 101 and CRC 13 are the values that match the service's Three; the name differs on
    // purpose, so the result shows whose name wins.
    home.sync().exec("INSERT INTO ITEMS (ITEM_ID, ITEM_NAME, STATUS, CRC, SYNTH_ID, ENABLED, PRICING_POLICY) "
                     "VALUES (2147483649, 'My three', 1, 13, 101, 1, 0);"
                     "INSERT INTO ATTRIBUTES_MAP (ITEM_ID, ATTRIBUTE_ID) VALUES (2147483649, 600)");
    {
        // The inner block closes the stream, so the bytes are on disk before the adoption moves
        // the file.
        std::ofstream file(home.presetFile(localId), std::ios::binary);
        file << "my own bytes";
    }
    // With the timestamp at 20 and the two earlier presets deleted from the catalogue, the next
    // one the service can offer is Three, at 30.
    home.sync().exec("UPDATE ITEMS SET TIMESTAMP_DATA = 20 WHERE ITEM_ID = 2147483649");
    home.sync().catalogue("DELETE FROM presets WHERE id IN (1001, 1002)");

    Poco::UInt32 more = 0;
    ASSERT_TRUE(server.getNextPresetProperties(101, more));
    // On success more carries the id of the preset just handled, here the service's id and not the
    // local one.
    EXPECT_EQ(1003u, more);

    // Adoption replaces the download altogether: no data request goes out and nothing is left in
    // the queue for the downloader.
    EXPECT_EQ(0u, home.sync().countCommand("getPresetData"));
    EXPECT_EQ("0", home.sync().scalar("select count(*) from DLQUEUE"));
    // The local row disappears, and its content lives on under 1003 with the service's name and
    // "imported" as payment key.
    EXPECT_EQ("0", home.sync().scalar("select count(*) from ITEMS where ITEM_ID = 2147483649"));
    EXPECT_EQ("Three:1:imported", home.sync().scalar("select ITEM_NAME || ':' || STATUS || ':' || ITEM_PAYMENT_KEY "
                                                     "from ITEMS where ITEM_ID = 1003"));
    EXPECT_EQ("1", home.sync().scalar("select count(*) from ATTRIBUTES_MAP where ITEM_ID = 1003 and ATTRIBUTE_ID = 600"))
        << "the local preset's tags move to the service id";
    // These bytes differ from the service's image of Three, so the check tells the user's moved
    // file from a downloaded one.
    EXPECT_EQ("my own bytes", DownloadHome::readFile(home.presetFile(1003)));
    EXPECT_FALSE(Poco::File(home.presetFile(localId)).exists());
}

TEST(KelNewPresets, RepliesThatEndOrRefuseAPreset)
{
    DownloadHome home;
    home.fillPresets();
    KelServerInterface& server = home.start();
    home.sync().onlineWithoutTasks();

    // The total counts presets the client does not hold: not retired.
    home.sync().exec("UPDATE ITEMS SET TIMESTAMP_DATA = 0");
    home.sync().catalogue("UPDATE presets SET data_timestamp = 0");
    // 42 is neither 0 nor a preset id used here, so both a reset and an untouched value can be
    // told apart afterwards.
    Poco::UInt32 more = 42;
    // With the timestamps at 0 on both sides the service has nothing newer to offer and sends its
    // total. As that is more than the client holds, the call returns false and sets more to 0.
    EXPECT_FALSE(server.getNextPresetProperties(101, more));
    EXPECT_EQ(0u, more);

    struct ReplyCase {
        const char* what;
        picojson::object reply;
    };
    picojson::object zero;
    zero["ITEM_ID"] = picojson::value("0");
    // Carries an id, tags, a policy and a key, so it gets further than the zero reply and fails
    // for want of a name.
    picojson::object noName;
    noName["ITEM_ID"] = picojson::value("1009");
    noName["tags"] = picojson::value(picojson::array());
    noName["PRICING_POLICY"] = picojson::value("FREE");
    noName["DLKEY"] = picojson::value("dl");
    for (const ReplyCase& c : {ReplyCase{"ITEM_ID \"0\"", zero}, ReplyCase{"no ITEM_NAME", noName}}) {
        SCOPED_TRACE(c.what);
        const picojson::object reply = c.reply;
        // The lambda holds its own copy of the reply, since the service calls it later, outside
        // this statement. Registering the same command again in the next round puts the new reply
        // in place.
        home.service().registerCommand("getNextPresetProperties",
                                       [reply](const KelPresetService::Request&, picojson::object& out) {
                                           for (const auto& member : reply)
                                               out[member.first] = member.second;
                                       });
        more = 42;
        EXPECT_FALSE(server.getNextPresetProperties(101, more));
        EXPECT_EQ("0", home.sync().scalar("select count(*) from ITEMS where ITEM_ID = 1009"));
    }
    // Reads the value left by the last case in the list, so the nameless reply has to stay last;
    // after the zero case more would still be 42.
    EXPECT_EQ(1009u, more) << "more names the refused preset; only an id of 0 leaves it untouched";
}

TEST(KelPresetsDownloaderThreads, ARequestedPresetGoesFirstWithoutAKey)
{
    DownloadHome home;
    home.fillPresets();
    KelServerInterface& server = home.start();
    home.sync().onlineWithoutTasks();
    // Records both presets directly, in place of the poller, so that the downloader finds rows to
    // update.
    for (Poco::UInt32 id : {1001u, 1003u}) {
        Kel::PresetData preset;
        preset.itemId = id;
        preset.synthId = 101;
        preset.pricingPolicy = "FREE";
        ASSERT_TRUE(KelDB::instance()->addToPresetsList(preset));
    }
    // Only 1001 enters the queue with a key. 1003 is requested through setPresetDownloading()
    // below and so has no key to send.
    ASSERT_TRUE(KelDB::instance()->queuePresetDownload(1001, "dl-1001"));
    LoneTasks tasks;
    auto* downloader = new KelPresetsDownloader(server);
    // Before the task starts: the request is waiting when it takes its first item.
    ASSERT_TRUE(KelDB::instance()->setPresetDownloading(1003));
    tasks.start(downloader);
    ASSERT_TRUE(SyncHome::eventually([&] { return home.sync().countCommand("getPresetData") == 2; }));
    // 1003 comes first although 1001 was queued before it: an explicit request overtakes the
    // queue.
    EXPECT_EQ((std::vector<std::string>{"1003", "1001"}), home.sent("getPresetData", "presetID"));
    EXPECT_EQ((std::vector<std::string>{"", "dl-1001"}), home.sent("getPresetData", "dlkey"));
    // A second wait is needed because the service counts a request on arrival, before the client
    // has stored the reply.
    EXPECT_TRUE(SyncHome::eventually(
        [&] { return home.sync().scalar("select count(*) from ITEMS where STATUS = 1 and ITEM_ID in (1001, 1003)") == "2"; }));
}

TEST(KelPresetsDownloader, RefusedDownloadsWriteNothing)
{
    DownloadHome home;
    home.fillPresets();
    KelServerInterface& server = home.start();
    home.sync().onlineWithoutTasks();
    // Gives 1001 a row whose STATUS can be seen to stay 0 after the refused download.
    home.recordPreset(1001);

    // 2147483650 is 2^31 + 2, an id from the local range; it is turned down before any request is
    // built.
    EXPECT_FALSE(server.getPresetData(2147483650u, ""));
    EXPECT_EQ(0u, home.sync().countCommand("getPresetData")) << "a local id is never asked for";
    EXPECT_NE(std::string::npos, home.sync().logText().find("PresetBrowserServerInterface::getPresetData try to query "
                                                            "server for a local preset 2147483650"));

    home.service().injectFault(KelPresetService::Fault::retcodeFalse);
    EXPECT_FALSE(server.getPresetData(1001, "dl-1001"));
    // A refused reply must neither create the preset file nor mark the row as available.
    EXPECT_FALSE(Poco::File(home.presetFile(1001)).exists());
    EXPECT_EQ("0", home.sync().scalar("select STATUS from ITEMS where ITEM_ID = 1001"));

    // A key that looks like more members stays one value.
    EXPECT_TRUE(server.getPresetData(1001, "k, presetID=1002"));
    // One entry for the refused attempt and one for the good one. Had the key been split at its
    // comma, the second would read 1002.
    EXPECT_EQ((std::vector<std::string>{"1001", "1001"}), home.sent("getPresetData", "presetID"));
    EXPECT_EQ(imageOne, DownloadHome::readFile(home.presetFile(1001)));
}

TEST(KelPresetsDownloader, TheDownloadRequestIsItsCommandTextByteForByte)
{
    DownloadHome home;
    home.fillPresets();
    KelServerInterface& server = home.start();
    home.sync().onlineWithoutTasks();
    // In strict mode the service also checks the order of the members, which the last two calls of
    // this test rely on.
    home.service().setStrict(true);
    home.recordPreset(1001);

    // Calls made one after another keep one form: the text form's.
    for (const char* key : {"dl-1001", "", "k, presetID=1002", "a=b"}) {
        SCOPED_TRACE(key);
        // Emptied in each round, so that requests[0] is this key's request.
        home.service().clearRequests();
        ASSERT_TRUE(server.getPresetData(1001, key));
        const auto requests = home.service().requests();
        ASSERT_EQ(1u, requests.size());
        EXPECT_TRUE(requests[0].sealed);
        // Builds the expected body from the command text, and completeBody() then adds what the
        // client itself appends, so both sides go through the same steps.
        std::string body = KelHttpClient::commandToBody(std::string("cmd=getPresetData, presetID=1001, dlkey=") + key);
        server.completeBody(body);
        // The text form splits at commas and equals signs, so for the keys "k, presetID=1002" and
        // "a=b" it would give a different body. Those two are checked only through the decoded
        // member below.
        if (std::string(key).find_first_of(",=") == std::string::npos) {
            EXPECT_EQ(body.substr(5), requests[0].text);
        }
        EXPECT_EQ(key, requests[0].members.objectMember("dlkey").get<std::string>());
    }

    // The strict service refuses the members in another order.
    picojson::value reply;
    EXPECT_FALSE(server.sendCommand("cmd=getPresetData, dlkey=x, presetID=1001", reply, true, true));
    // Written as text, the second presetID becomes a member of its own after dlkey, which the
    // strict order refuses; getPresetData() with the same key was accepted above.
    EXPECT_FALSE(server.sendCommand("cmd=getPresetData, presetID=1001, dlkey=k, presetID=1002", reply, true, true));
    const auto violations = home.service().orderViolations();
    // One violation for each of the two refused calls; the four rounds before them added none.
    ASSERT_EQ(2u, violations.size());
    EXPECT_NE(std::string::npos, violations[0].find("presetID"));
}

TEST(KelNewPresetsPollerRace, ASynthDisabledDuringAPassIsNeverAskedFor)
{
    DownloadHome home({"102:BETA"});
    KelServerInterface& server = home.start();
    home.sync().onlineWithoutTasks();
    LoneTasks tasks;
    auto* poller = new KelNewPresetsPoller(server);
    // The first request (Alpha's) waits while Beta is disabled.
    home.service().injectFault(KelPresetService::Fault::holdReply);
    // Started only after the fault is set, so the poller's very first request is the one held.
    tasks.start(poller);
    // A held request means that the poller is in the middle of its pass, with Beta still ahead of
    // it when it is disabled.
    ASSERT_TRUE(SyncHome::eventually([&] { return home.service().heldCount() == 1; }));
    ASSERT_TRUE(KelDB::instance()->toggleSynth(102, false, false));
    home.service().releaseHeld();
    ASSERT_TRUE(SyncHome::eventually(
        [&] { return SyncHome::count(home.sync().logText(), "KelNewPresetsPoller goToSleep()") >= 1; }));
    // The disabling's wake-up may bring one more pass, of Alpha alone.
    const std::vector<std::string> asked = home.sent("getNextPresetProperties", "synthID");
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(asked.empty());
    for (const std::string& synth : asked)
        EXPECT_EQ("101", synth);
    EXPECT_TRUE(poller->synthList().empty());
    tasks.stop();
}

TEST(KelNewPresetsPollerConcurrent, EnablingAndDisablingWhilePassesRunNeverSendsSynthZero)
{
    DownloadHome home({"102:BETA", "103:GAMM"});
    KelServerInterface& server = home.start();
    home.sync().onlineWithoutTasks();
    LoneTasks tasks;
    auto* poller = new KelNewPresetsPoller(server);
    tasks.start(poller);
    std::vector<std::thread> firers;
    for (Poco::UInt32 synth : {102u, 103u})
        firers.emplace_back([synth] {
            for (int i = 0; i < 200; ++i) {
                if (i % 2 == 0)
                    KelEventHub::synthDisabled.notify(nullptr, synth);
                else
                    KelEventHub::synthEnabled.notify(nullptr, synth);
            }
        });
    // Joined before the wait, so that no late event can refill the list once it has been seen
    // empty.
    for (auto& firer : firers)
        firer.join();
    ASSERT_TRUE(SyncHome::eventually([&] { return poller->synthList().empty(); }));
    // Stops the poller before its requests are read, so the list checked is final.
    tasks.stop();
    for (const auto& synth : home.sent("getNextPresetProperties", "synthID"))
        EXPECT_NE("0", synth);
}

} // namespace
