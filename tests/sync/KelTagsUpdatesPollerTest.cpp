// The tags poller against the stand-in's catalogue: the full load into a
// fresh database, the one update that follows, an update written with its
// events, and termination in the middle of a reply.
#include "core/KelDB.h"
#include "support/SyncHome.h"
#include "sync/KelServerInterface.h"

#include <gtest/gtest.h>

#include <future>
#include <set>

namespace {

// The service: two synths (ALPH known locally under a local id, BETA new and
// without a systems mask), three types, the synths' tags, a bank sold as a
// set and a timbre; newest tag timestamp 200.
void fillCatalogue(SyncHome& home)
{
    home.catalogue("INSERT INTO tag_types (id, name) VALUES (2, 'synth'), (4, 'bank'), (5, 'timbre');"
                   "INSERT INTO synths (id, name, systems, unique_id) VALUES "
                   "  (101, 'Alpha', 3, 1095520328), (102, 'Beta', 0, 1111839809);"
                   "INSERT INTO synth_plugins (synth, min_version, controls) VALUES (101, 5, '3,4'), (102, 2, '7');"
                   "INSERT INTO presets (id, synth, name) VALUES (1001, 101, 'one'), (1002, 101, 'two');"
                   "INSERT INTO users (id, user_key, designer_key) VALUES (7, 'user-key', 'designer-key');"
                   "INSERT INTO tags (id, name, type, level, system, synth, timestamp) VALUES "
                   "  (101, 'Alpha', 2, 0, 1, 0, 100), (102, 'Beta', 2, 0, 1, 0, 100),"
                   "  (500, 'Alpha Bank', 4, 1, 1, 101, 150), (600, 'Warm', 5, 0, 0, 0, 200);"
                   "INSERT INTO sets (id, bank, synth, designer, price) VALUES (900, 500, 101, 7, 5);");
}

// The user added Alpha's plug-in locally before the service knew it.
void addLocalSynth(SyncHome& home)
{
    home.exec("INSERT INTO ATTRIBUTES (ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME, ATTRIBUTE_LEVEL, SYSTEM, "
              "ENABLED) VALUES (30000, 2, 'Alpha', 0, 1, 1);"
              "INSERT INTO SYNTHS (ATTRIBUTE_ID, FXID, ENABLED, MIN_VERSION) VALUES (30000, 'ALPH', 1, 0)");
}

std::string timestampSent(KelPresetService& service)
{
    for (const auto& request : service.requests())
        if (request.command == "getUpdatedTags")
            return request.members.objectMember("timestamp").toText();
    return "";
}

TEST(KelTagsUpdatesPollerThreads, FullLoadIntoAFreshDatabaseThenOneUpdate)
{
    SyncHome home;
    home.addSetting("server.designerKey", "designer-key");
    fillCatalogue(home);
    addLocalSynth(home);
    KelServerInterface& server = home.start();
    SyncJournal journal;
    server.setOnline(true);
    ASSERT_TRUE(SyncHome::eventually(
        [&] { return SyncHome::count(home.logText(), "KelTagsUpdatesPoller goToSleep()") == 1; }));

    // Exactly one update, with the newest local timestamp, then idle.
    const std::set<std::string> tagCommandNames = {"getSupportedSynths", "getAllTagsTypes", "getAllTags",
                                                   "getUpdatedTags"};
    std::vector<std::string> tagCommands;
    for (const auto& name : home.commands())
        if (tagCommandNames.count(name))
            tagCommands.push_back(name);
    EXPECT_EQ((std::vector<std::string>{"getSupportedSynths", "getAllTagsTypes", "getAllTags", "getUpdatedTags"}),
              tagCommands);
    EXPECT_EQ("200.000000", timestampSent(home.service()));

    // The local synth took the service's id; only the new one was announced.
    EXPECT_EQ("101:ALPH:1", home.scalar("select ATTRIBUTE_ID || ':' || FXID || ':' || ENABLED from SYNTHS "
                                        "where FXID = 'ALPH'"));
    EXPECT_EQ("0", home.scalar("select count(*) from SYNTHS where ATTRIBUTE_ID = 30000"));
    EXPECT_EQ(std::vector<std::string>{"synthAdded:102"}, journal.matching("synthAdded:"));
    EXPECT_EQ("2:0", home.scalar("select SUPPORTED_OS || ':' || ENABLED from SYNTHS where ATTRIBUTE_ID = 102"))
        << "a synth without a systems mask gets the 64-bit build's";
    EXPECT_EQ("7", home.scalar("select group_concat(VSTCONTROL) from (select * from SYNTHS_USERCONTROLS "
                               "where ATTRIBUTE_ID = 102 order by IDX)"));
    {
        KelDB& db = *KelDB::instance();
        Poco::Mutex::ScopedLock lock(db.mutex);
        Kel::Synth* alpha = nullptr;
        ASSERT_TRUE(db.getSynth(101, &alpha));
        EXPECT_EQ(2, alpha->nPresets);
    }

    EXPECT_EQ("2,4,5", home.scalar("select group_concat(ATTRIBUTE_TYPE_ID) from (select ATTRIBUTE_TYPE_ID from "
                                   "ATTRIBUTE_TYPES where ATTRIBUTE_TYPE_ID in (2, 4, 5) order by 1)"));
    // Tags of a disabled synth are stored disabled; the full load is silent.
    EXPECT_EQ("1", home.scalar("select ENABLED != 0 from ATTRIBUTES where ATTRIBUTE_ID = 101"));
    EXPECT_EQ("0", home.scalar("select ENABLED from ATTRIBUTES where ATTRIBUTE_ID = 102"));
    EXPECT_EQ("Alpha Bank:4:1:101:150.0", home.scalar("select ATTRIBUTE_NAME || ':' || ATTRIBUTE_TYPE_ID || ':' || "
                                                      "ATTRIBUTE_LEVEL || ':' || PARENT_ID || ':' || TIMESTAMP "
                                                      "from ATTRIBUTES where ATTRIBUTE_ID = 500"));
    EXPECT_TRUE(journal.matching("attributeAdded:").empty());
    EXPECT_EQ("500:900:101:0:1:5",
              home.scalar("select ATTRIBUTE_ID || ':' || SET_ID || ':' || SYNTH_ID || ':' || DESIGNER_ID || ':' || "
                          "MINE || ':' || PRICE from SETS"));
}

TEST(KelTagsUpdatesPoller, AnUpdateIsWrittenWithItsEvents)
{
    SyncHome home;
    fillCatalogue(home);
    KelServerInterface& server = home.start();
    home.onlineWithoutTasks();
    ASSERT_TRUE(server.getTags(0));
    home.catalogue("INSERT INTO tags (id, name, type, level, system, synth, timestamp) VALUES "
                   "(700, 'Bright', 5, 0, 0, 0, 300), (50, 'Old', 5, 0, 0, 0, 20)");
    home.catalogue("UPDATE tags SET name = 'Very Warm', timestamp = 250 WHERE id = 600");
    SyncJournal journal;
    ASSERT_TRUE(server.getTags(200));
    EXPECT_EQ("200.000000", timestampSent(home.service()));
    EXPECT_EQ(std::vector<std::string>{"attributeAdded:700"}, journal.matching("attributeAdded:"));
    EXPECT_EQ("Very Warm", home.scalar("select ATTRIBUTE_NAME from ATTRIBUTES where ATTRIBUTE_ID = 600"));
    EXPECT_EQ("0", home.scalar("select count(*) from ATTRIBUTES where ATTRIBUTE_ID = 50"));
    EXPECT_EQ("0", home.scalar("select MINE from SETS where SET_ID = 900")) << "no designer key, not mine";
}

TEST(KelTagsUpdatesPollerThreads, TerminationDuringTheResultsWritesNothing)
{
    SyncHome home;
    // A timbre first (read without a lock), then a synth tag, whose reading
    // waits for the database lock the test holds, then more.
    home.catalogue("INSERT INTO synths (id, name, unique_id) VALUES (102, 'Beta', 1111839809);"
                   "INSERT INTO tags (id, name, type, synth, timestamp) VALUES "
                   "(90, 'First', 5, 0, 10), (102, 'Beta', 2, 0, 10), (600, 'Warm', 5, 0, 20), (601, 'Cold', 5, 0, 20);"
                   "INSERT INTO sets (id, bank, synth, price) VALUES (901, 601, 102, 3)");
    KelServerInterface& server = home.start();
    home.onlineWithoutTasks();
    const std::string before = home.scalar("select count(*) from ATTRIBUTES");
    std::future<bool> loaded;
    {
        KelDB& db = *KelDB::instance();
        Poco::Mutex::ScopedLock lock(db.mutex);
        loaded = std::async(std::launch::async, [&server] { return server.getTags(0); });
        ASSERT_TRUE(SyncHome::eventually(
            [&] { return SyncHome::count(home.logText(), "KelHttpClient::jsonToInt - key not found SET_ID") >= 1; }));
        server.terminate(true);
    }
    ASSERT_EQ(std::future_status::ready, loaded.wait_for(std::chrono::seconds(20)));
    EXPECT_FALSE(loaded.get());
    EXPECT_EQ(before, home.scalar("select count(*) from ATTRIBUTES"));
    EXPECT_EQ("0", home.scalar("select count(*) from SETS"));
}

} // namespace
