// The ping and its reply: load factor, keys, the sandboxed maintenance
// statement; and the pinger task: the version announcement and its end on a
// failed ping.
#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "support/SyncHome.h"
#include "sync/KelPinger.h"
#include "sync/KelServerInterface.h"

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Fault = KelPresetService::Fault;

// Text whose value is not an object, such as a bare number, gives an empty object.
picojson::object parseObject(const std::string& text)
{
    picojson::value value;
    std::istringstream in(text);
    in >> value;
    return value.is<picojson::object>() ? value.get<picojson::object>() : picojson::object();
}

TEST(KelPinger, PingReplyTable)
{
    // The load is held between 0.5 and 10, so 20 becomes 10 and 0.1 becomes 0.5; a missing load or
    // the string "3" also gives 0.5. A key survives when its id is present and not zero, as number
    // or as text: uid "9" keeps the user key, did "0" clears the designer key, and an empty reply
    // clears both.
    const struct {
        const char* members; // the reply's command members, as JSON
        double load;
        bool keepsUserKey;
        bool keepsDesignerKey;
    } cases[] = {
        {R"({})", 0.5, false, false},
        {R"({"load":20,"uid":1,"did":1})", 10.0, true, true},
        {R"({"load":0.1,"uid":1,"did":1})", 0.5, true, true},
        {R"({"load":"3","uid":1,"did":1})", 0.5, true, true},
        {R"({"load":2,"uid":1,"did":1})", 2.0, true, true},
        {R"({"load":2.5,"uid":7,"did":0})", 2.5, true, false},
        {R"({"load":1.5,"uid":0,"did":3})", 1.5, false, true},
        {R"({"load":1.0,"uid":"9","did":"0"})", 1.0, true, false},
        {R"({"load":1.0,"uid":1,"did":1,"sql":""})", 1.0, true, true},
        {R"({"load":1.0,"uid":1,"did":1,"sql":7})", 1.0, true, true},
    };
    SyncHome home;
    KelServerInterface& server = home.start();
    home.onlineWithoutTasks();
    KelServerConfiguration& settings = KelConfiguration::instance()->server;
    for (const auto& c : cases) {
        const picojson::object members = parseObject(c.members);
        // Replaces the handler of the previous round; the lambda owns its copy of the members
        // because the service runs it later.
        home.service().registerCommand("ping", [members](const KelPresetService::Request&, picojson::object& reply) {
            for (const auto& member : members)
                reply[member.first] = member.second;
        });
        // Set anew in each round, since an earlier case may have cleared a key. No case expects a
        // load of 4.0, so a factor that was never applied shows up.
        settings.setUserKey("user-key");
        settings.setDesignerKey("designer-key");
        settings.loadFactor = 4.0;
        const std::string items = home.scalar("select count(*) from ITEMS");
        EXPECT_TRUE(server.ping()) << c.members;
        EXPECT_DOUBLE_EQ(c.load, settings.loadFactor) << c.members;
        EXPECT_EQ(c.keepsUserKey ? "user-key" : "", settings.getUserKey()) << c.members;
        EXPECT_EQ(c.keepsDesignerKey ? "designer-key" : "", settings.getDesignerKey()) << c.members;
        // An "sql" member that is empty or not a string must leave the table alone and still let
        // the ping succeed.
        EXPECT_EQ(items, home.scalar("select count(*) from ITEMS"));
    }

    // A failed ping applies nothing.
    settings.loadFactor = 4.0;
    home.service().injectFault(Fault::badDigest);
    EXPECT_FALSE(server.ping());
    EXPECT_DOUBLE_EQ(4.0, settings.loadFactor);
    // Both keys are still set because the last case of the table keeps both; a case added after it
    // has to do the same.
    EXPECT_EQ("user-key", settings.getUserKey());
    EXPECT_EQ("designer-key", settings.getDesignerKey());
}

TEST(KelPinger, PingSqlRunsOnlyInTheSandbox)
{
    SyncHome home;
    home.exec("INSERT INTO ITEMS (ITEM_ID, ITEM_NAME) VALUES (5, 'kept')");
    KelServerInterface& server = home.start();
    home.onlineWithoutTasks();
    const std::string attached = home.databasePath() + ".other";
    // Names are sorted before joining, so a later difference means a table or index came or went,
    // not a change of row order.
    const std::string schema = home.scalar("select group_concat(name) from (select name from sqlite_master order by name)");
    const std::string version = home.scalar("pragma user_version");

    // Only the last statement, a plain row update, is meant to take effect; the others reach for
    // the schema, files, transactions or extensions, or do not parse.
    const struct {
        std::string sql;
        bool changesRows;
    } cases[] = {
        {"DROP TABLE ITEMS", false},
        {"ATTACH DATABASE '" + attached + "' AS other", false},
        {"DELETE FROM ITEMS; DROP TABLE SYNTHS", false},
        {"PRAGMA user_version = 99", false},
        {"CREATE TABLE EVIL (X)", false},
        {"BEGIN", false},
        {"SELECT load_extension('/tmp/evil')", false},
        {"UPDATE sqlite_master SET sql = ''", false},
        {"this is not sql", false},
        {"UPDATE ITEMS SET ITEM_NAME = 'maintained' WHERE ITEM_ID = 5", true},
    };
    for (const auto& c : cases) {
        // Puts the row back first, so that each statement is judged from the same start.
        home.exec("UPDATE ITEMS SET ITEM_NAME = 'kept' WHERE ITEM_ID = 5");
        home.service().catalogue().setSetting("pingSql", c.sql);
        EXPECT_TRUE(server.ping()) << "the ping counts as answered: " << c.sql;
        EXPECT_EQ(c.changesRows ? "maintained" : "kept", home.scalar("select ITEM_NAME from ITEMS where ITEM_ID = 5"))
            << c.sql;
        EXPECT_EQ(schema,
                  home.scalar("select group_concat(name) from (select name from sqlite_master order by name)"))
            << c.sql;
        EXPECT_EQ(version, home.scalar("pragma user_version")) << c.sql;
        EXPECT_FALSE(Poco::File(attached).exists()) << c.sql;
        // Besides the missing file, this shows that no second database stayed attached.
        EXPECT_EQ("1", home.scalar("select count(*) from pragma_database_list")) << c.sql;
    }
    const std::string log = home.logText();
    EXPECT_EQ(1u, SyncHome::count(log, "KelSqlSandbox::run: statement refused: DROP TABLE ITEMS"));
    EXPECT_EQ(1u, SyncHome::count(log, "KelSqlSandbox::run: statement refused: ATTACH DATABASE"));
    // Two statements in one text are refused as a whole, so the DELETE in front does not run
    // either and row 5 is still there.
    EXPECT_EQ(1u, SyncHome::count(log, "KelSqlSandbox::run: not exactly one statement: DELETE FROM ITEMS;"));
    // The sandbox is gone once the statement has run.
    EXPECT_EQ(0, KelDB::instance()->_sqlite3_exec("CREATE TEMP TABLE SCRATCH (X)"));
}

// events is the number of announcements expected over both online periods together; asksEveryPing
// marks the cases where no newer version turns up and the question is repeated.
struct VersionCase {
    bool checkSetting;
    int major;
    int minor;
    std::size_t events;
    bool asksEveryPing;
};

class KelPingerVersionThreads : public ::testing::TestWithParam<VersionCase> {};

// Two online periods of three pings or more each.
TEST_P(KelPingerVersionThreads, NewerVersionAnnouncedOncePerProcess)
{
    const VersionCase& c = GetParam();
    // The flag is static and outlives each test, so a case that announced would otherwise silence
    // the next one.
    KelPinger::newVersionAnnounced = false;
    SyncHome home;
    home.addSetting("server.checkForNewVersions", c.checkSetting ? "true" : "false");
    home.service().catalogue().setSetting("latestVersionMajor", std::to_string(c.major));
    home.service().catalogue().setSetting("latestVersionMinor", std::to_string(c.minor));
    KelServerInterface& server = home.start();
    SyncJournal journal;
    // The second period runs a new pinger in the same process, which shows that the announcement
    // is not repeated after going offline and back.
    for (int period = 0; period < 2; ++period) {
        const std::size_t pings = home.countCommand("ping");
        server.setOnline(true);
        ASSERT_TRUE(SyncHome::eventually([&] { return home.countCommand("ping") >= pings + 3; }));
        server.setOnline(false);
        // Waits for the tasks to end, so that pings of this period are not counted in the next.
        ASSERT_TRUE(SyncHome::eventually([&] { return server.taskCount() == 0; }));
    }
    // Each of the two periods may lose the check of its last ping, hence the slack of 2 below: 8
    // pings need at least 6 checks. In the other cases checks equal announcements, 1 for a newer
    // version and 0 with the setting off.
    const std::size_t pings = home.countCommand("ping");
    const std::size_t checks = home.countCommand("checkVersion");
    EXPECT_EQ(c.events, journal.matching("newVersionAvailable:").size());
    // A ping cut off by going offline is not followed by its check.
    if (c.asksEveryPing)
        EXPECT_GE(checks + 2, pings);
    else
        EXPECT_EQ(c.events, checks);
    // With the setting off the service is never asked, so the configuration has no fetched version
    // to compare.
    if (c.checkSetting) {
        EXPECT_EQ(c.major, KelConfiguration::instance()->latestVersionMajor);
        EXPECT_EQ(c.minor, KelConfiguration::instance()->latestVersionMinor);
    }
    KelPinger::newVersionAnnounced = false;
}

INSTANTIATE_TEST_SUITE_P(Versions, KelPingerVersionThreads,
                         ::testing::Values(VersionCase{true, 1, 8, 1, false}, // newer: once, never asked again
                                           VersionCase{true, 2, 0, 1, false},
                                           VersionCase{true, 1, 7, 0, true}, // the program's own version
                                           VersionCase{true, 1, 6, 0, true},
                                           VersionCase{false, 9, 9, 0, false}), // setting off: never asked
                         [](const ::testing::TestParamInfo<VersionCase>& info) {
                             // Test names must be unique and made of letters, digits and
                             // underscores, so 1 and 8 give "Service1_8", and the last case ends
                             // in "_CheckingOff".
                             return "Service" + std::to_string(info.param.major) + "_"
                                    + std::to_string(info.param.minor)
                                    + (info.param.checkSetting ? "" : "_CheckingOff");
                         });

TEST(KelPingerThreads, AFailedPingEndsThePingerAndTheClientStaysOnline)
{
    SyncHome home;
    KelServerInterface& server = home.start();
    // The other tasks send requests too and could use up a single fault before the ping does, so
    // there are plenty.
    home.service().injectFault(Fault::badDigest, 1000);
    server.setOnline(true);
    ASSERT_TRUE(SyncHome::eventually([&] { return SyncHome::count(home.logText(), "end KelPinger") == 1; }));
    EXPECT_EQ(1u, home.countCommand("ping"));
    EXPECT_EQ(1u, SyncHome::count(home.logText(), "*** ping failed."));
    EXPECT_TRUE(server.isOnline());
    // The names are compared in this exact order, and KelPinger must be missing while the six
    // others keep running.
    const std::vector<std::string> others = {"KelTagsUpdatesPoller", "KelPresetsUpdatesPoller", "KelNewPresetsPoller",
                                             "KelDownloader",        "KelPresetsUploader",      "KelTagsUpdatesUploader"};
    EXPECT_TRUE(SyncHome::eventually([&] { return server.taskNames() == others; }));
}

} // namespace
