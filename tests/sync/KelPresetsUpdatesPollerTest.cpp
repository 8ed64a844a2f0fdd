// The preset updates poller's commands against the stand-in: the properties
// of a known preset rewritten (online state, name, pricing, purchase record),
// only local presets fetched, offline presets disabled, and the recall that
// needs a designer key; then the task itself, woken by a recall.
#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "support/DownloadHome.h"
#include "sync/KelPresetsUpdatesPoller.h"
#include "sync/KelServerInterface.h"

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sqlite3.h>

namespace {

// Client and service both hold presets 1001-1005 of Alpha; each client copy
// has a file and the purchase record "PK-old".
void fillKnownPresets(DownloadHome& home)
{
    // The service's records carry timestamp 50 and CRCs 21 to 25, the client's rows below
    // timestamp 10 and CRC 1. All five therefore count as changed, and a CRC still at 1 shows a
    // row that was not rewritten.
    home.sync().catalogue(
        "INSERT INTO tag_types (id, name) VALUES (5, 'timbre');"
        "INSERT INTO tags (id, name, type) VALUES (600, 'Warm', 5), (102, 'Beta', 2);"
        "INSERT INTO presets (id, synth, name, pricing, price, crc, tag_timestamp, enabled) VALUES "
        "(1001, 101, 'Still online', 1, 4, 21, 50, 1),"
        "(1002, 101, 'Taken offline, with a name longer than 24 bytes', 0, 0, 22, 50, 0),"
        "(1003, 101, 'Three', 0, 0, 23, 50, 1),"
        "(1004, 101, 'Unknown policy', 7, 0, 24, 50, 1),"
        "(1005, 101, 'Two synths', 0, 0, 25, 50, 1);"
        "INSERT INTO preset_tags (preset, tag) VALUES (1004, 600), (1005, 102)");
    for (int id = 1001; id <= 1005; ++id) {
        home.sync().exec("INSERT INTO ITEMS (ITEM_ID, ITEM_NAME, STATUS, CRC, SYNTH_ID, ENABLED, PRICING_POLICY, "
                         "ITEM_PAYMENT_KEY, TIMESTAMP_TAGS) VALUES (" + std::to_string(id) +
                         ", 'old', 1, 1, 101, 1, 0, 'PK-old', 10)");
        // Only the existence of the file matters, so that a test can see whether disabling a
        // preset deletes it.
        std::ofstream(home.presetFile(static_cast<Poco::UInt32>(id)), std::ios::binary) << "image";
    }
}

std::string row(DownloadHome& home, int id)
{
    // Joins the columns into one string, so that a single comparison covers what must change and
    // what must not, such as the name and the purchase record.
    return home.sync().scalar("select ITEM_NAME || '|' || ENABLED || '|' || PRICING_POLICY || '|' || ITEM_PRICE || '|' "
                              "|| CRC || '|' || ITEM_PAYMENT_KEY from ITEMS where ITEM_ID = " + std::to_string(id));
}

TEST(KelPresetsUpdates, PropertiesRewriteAKnownPreset)
{
    struct PropertiesCase {
        const char* what;
        int id;
        const char* row;    // name (never rewritten)|enabled|policy|price|crc|payment key
        bool fileKept;
        const char* tags;   // the preset's tags afterwards
    };
    // In the case of 1004, the row keeps CRC 1 because the record is refused as a whole, yet tag
    // 600 is added. In 1002, going offline clears ENABLED and deletes the file but keeps the
    // purchase record.
    const PropertiesCase cases[] = {
        {"online, bought", 1001, "old|1|1|4|21|PK-old", true, "101"},
        {"IS_ONLINE 0", 1002, "old|0|0|0|22|PK-old", false, "101"},
        {"free", 1003, "old|1|0|0|23|PK-old", true, "101"},
        {"unknown policy: record refused, tags written", 1004, "old|1|0|0|1|PK-old", true, "101,600"},
        {"second synth tag", 1005, "old|1|0|0|25|PK-old", true, "101,102"},
    };
    DownloadHome home;
    KelServerInterface& server = home.start();
    fillKnownPresets(home);
    home.sync().onlineWithoutTasks();
    // Created before the first request, so that it sees the announcements of the whole loop.
    DownloadJournal journal;
    for (const PropertiesCase& c : cases) {
        SCOPED_TRACE(c.what);
        // True even for the refused record of 1004: the return value does not tell whether the row
        // was rewritten.
        EXPECT_TRUE(server.getPresetProperties(static_cast<Poco::UInt32>(c.id)));
        EXPECT_EQ(c.row, row(home, c.id));
        EXPECT_EQ(c.fileKept, Poco::File(home.presetFile(static_cast<Poco::UInt32>(c.id))).exists());
        // The inner query sorts the ids, so the joined text does not depend on the order of
        // insertion. Ids from 20000 up are left out of the comparison.
        EXPECT_EQ(c.tags, home.sync().scalar("select group_concat(ATTRIBUTE_ID) from (select ATTRIBUTE_ID from "
                                             "ATTRIBUTES_MAP where ITEM_ID = " + std::to_string(c.id) +
                                             " and ATTRIBUTE_ID < 20000 order by 1)"));
    }
    EXPECT_EQ(std::vector<std::string>{"dataUpdated:1002:Taken offline, with a na"}, journal.entries())
        << "only the offline preset is announced, its name cut to 24 bytes";
    EXPECT_EQ(1u, SyncHome::count(home.sync().logText(), "preset 1005 has multiple synth IDs"));

    // IS_ONLINE absent counts as online.
    home.sync().exec("UPDATE ITEMS SET ENABLED = 0 WHERE ITEM_ID = 1001");
    // Answers in place of the service's own command, leaving out IS_ONLINE, price and CRC. The row
    // was disabled just before, so ENABLED = 1 can only come from this reply. The missing numbers
    // are written as 0: 4 and 21 become 0 and 0.
    home.service().registerCommand("getPresetProperties", [](const KelPresetService::Request&, picojson::object& reply) {
        reply["tags"] = picojson::value(picojson::array());
        reply["ITEM_NAME"] = picojson::value("Absent");
        reply["PRICING_POLICY"] = picojson::value("FREE");
    });
    EXPECT_TRUE(server.getPresetProperties(1001));
    EXPECT_EQ("old|1|0|0|0|PK-old", row(home, 1001));
}

TEST(KelPresetsUpdates, OnlyLocalPresetsAreFetchedAndOfflineOnesDisabled)
{
    DownloadHome home;
    KelServerInterface& server = home.start();
    fillKnownPresets(home);
    home.sync().catalogue("INSERT INTO presets (id, synth, name, tag_timestamp) VALUES (1009, 101, 'Not here', 60);"
                          "UPDATE presets SET tag_timestamp = 5 WHERE id IN (1003, 1004, 1005)");
    home.sync().onlineWithoutTasks();

    int count = -1;
    ASSERT_TRUE(server.getUpdatedPresetsList(101, count));
    // The client asks for changes after 10. Presets 1003 to 1005 are now at 5 and drop out; 1001,
    // 1002 and 1009 remain, and the count leaves out 1009.
    EXPECT_EQ(2, count);
    EXPECT_EQ(std::vector<std::string>{"10.000000"}, home.sent("getUpdatedPresetsList", "timestamp"));
    EXPECT_EQ((std::vector<std::string>{"1001", "1002"}), home.sent("getPresetProperties", "presetID"))
        << "1009 is not held locally";

    // The request above has already disabled 1002. Enabling every row again makes sure that the
    // result below comes from getOfflinePresets alone.
    home.sync().exec("UPDATE ITEMS SET ENABLED = 1");
    ASSERT_TRUE(server.getOfflinePresets());
    EXPECT_EQ("1:1002", home.sync().scalar("select count(*) || ':' || group_concat(ITEM_ID) from ITEMS where "
                                           "ENABLED = 0"));
}

TEST(KelPresetsUpdates, ARecordTheDatabaseRefusesIsAskedPastNotAgain)
{
    DownloadHome home;
    KelServerInterface& server = home.start();
    fillKnownPresets(home);
    // The refused record (1004, unknown policy) is the newest change.
    home.sync().catalogue("UPDATE presets SET tag_timestamp = 60 WHERE id = 1004");
    home.sync().onlineWithoutTasks();

    int count = -1;
    ASSERT_TRUE(server.getUpdatedPresetsList(101, count));
    // Five presets are newer than 10, and the refused 1004 is left out.
    EXPECT_EQ(4, count) << "the refused record is not counted";
    // The second request starts from 60, the timestamp of the refused record. Were it to start
    // from 50, the newest accepted one, 1004 would be returned again on each pass.
    ASSERT_TRUE(server.getUpdatedPresetsList(101, count));
    EXPECT_EQ(0, count) << "so the synth leaves the work list";
    EXPECT_EQ((std::vector<std::string>{"10.000000", "60.000000"}), home.sent("getUpdatedPresetsList", "timestamp"));
    EXPECT_EQ(1u, SyncHome::count(home.sync().logText(), "refused the record of preset 1004"));
}

TEST(KelPresetsUpdates, ARecallNeedsADesignerKey)
{
    DownloadHome home;
    home.sync().catalogue("INSERT INTO users (id, user_key, designer_key) VALUES (7, 'user-key', 'designer-key')");
    KelServerInterface& server = home.start();
    fillKnownPresets(home);
    home.sync().catalogue("UPDATE presets SET designer = 7");
    home.sync().onlineWithoutTasks();

    // Without a designer key the client refuses by itself; the zero below shows that no command
    // reaches the service.
    EXPECT_FALSE(server.recallPreset(1001));
    EXPECT_EQ(0u, home.sync().countCommand("recallPreset"));

    KelConfiguration::instance()->server.setDesignerKey("designer-key");
    const Poco::UInt32 presetId = 1001;
    // The recall goes through the event this time, and the checks follow at once, so the whole
    // exchange must finish within notify().
    KelEventHub::presetRecallRequested.notify(nullptr, presetId);
    EXPECT_EQ((std::vector<std::string>{"1001"}), home.sent("recallPreset", "presetID"));
    // Remains -1 if the query finds no row, so a missing preset is not mistaken for a withdrawn
    // one.
    int onService = -1;
    home.service().catalogue().transact([&](sqlite3* database) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(database, "SELECT enabled FROM presets WHERE id = 1001", -1, &statement, nullptr);
        if (sqlite3_step(statement) == SQLITE_ROW)
            onService = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        return true;
    });
    EXPECT_EQ(0, onService) << "the service withdrew it";
    EXPECT_EQ("0", home.sync().scalar("select ENABLED from ITEMS where ITEM_ID = 1001"));
}

TEST(KelPresetsUpdatesPollerThreads, APassThenARecallWakesANewPass)
{
    DownloadHome home;
    home.sync().catalogue("INSERT INTO users (id, user_key, designer_key) VALUES (7, 'user-key', 'designer-key')");
    // The key is in the settings before the client starts, unlike in the test above, which sets it
    // while the client runs.
    home.sync().addSetting("server.designerKey", "designer-key");
    KelServerInterface& server = home.start();
    fillKnownPresets(home);
    home.sync().catalogue("UPDATE presets SET designer = 7");
    home.sync().onlineWithoutTasks();
    LoneTasks tasks;
    tasks.start(new KelPresetsUpdatesPoller(server));
    // The log line marks the end of a pass. Waiting for it keeps the checks below from looking at
    // a half-finished one.
    ASSERT_TRUE(SyncHome::eventually(
        [&] { return SyncHome::count(home.sync().logText(), "KelPresetsUpdatesPoller goToSleep()") == 1; }));
    EXPECT_EQ(1u, home.sync().countCommand("getOfflinePresets"));
    // Alpha had changes: asked again until nothing local is left to fetch.
    EXPECT_EQ((std::vector<std::string>{"10.000000", "50.000000"}), home.sent("getUpdatedPresetsList", "timestamp"));

    const Poco::UInt32 presetId = 1003;
    KelEventHub::presetRecallRequested.notify(nullptr, presetId);
    // The count must reach 2, as the first pass has already left one such line in the log.
    ASSERT_TRUE(SyncHome::eventually(
        [&] { return SyncHome::count(home.sync().logText(), "KelPresetsUpdatesPoller goToSleep()") == 2; }));
    EXPECT_EQ(1u, home.sync().countCommand("getOfflinePresets")) << "once per start, not per wake-up";
    EXPECT_EQ("0", home.sync().scalar("select ENABLED from ITEMS where ITEM_ID = 1003"));
    EXPECT_FALSE(Poco::File(home.presetFile(1003)).exists()) << "the new pass saw it offline";
    // Stopped explicitly while the server and the home that the poller works with still exist.
    tasks.stop();
}

} // namespace
