// The schema upgrade of the shipped base database and the maintenance at
// open: versions, the schema table by table, the data the moving steps carry,
// the atomicity of each step, and kel-setup's database.
#include "core/KelDB.h"
#include "support/DbHome.h"
#include "support/DbSchema.h"

#include <Poco/File.h>
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// A file at core version 8 and the given plug-in version whose base tables
// were never upgraded: only the steps after that version run.
std::string atVersions(int core, int plugin)
{
    // The text ends in a semicolon, so a caller can append further statements to it. The table is
    // created without "if not exists", so this must run on a home that has not been opened yet.
    return "create table KEL_CONFIG (ID VARCHAR(32) PRIMARY KEY, VALUE VARCHAR(256));"
           "insert into KEL_CONFIG values ('kelcore_dbversion', '" +
           std::to_string(core) + "'), ('version', '" + std::to_string(plugin) + "');";
}

// The SQL text of each object is part of the dump, so a table that was dropped and built again in
// another form shows up even if its name is the same. Sorting by type and name keeps the order of
// creation out of the comparison.
std::string schemaDump(const DbHome& home)
{
    std::ostringstream dump;
    for (const auto& row : home.query("select type, name, sql from sqlite_master order by type, name"))
        dump << row[0] << " " << row[1] << " " << row[2] << "\n";
    return dump.str();
}

std::vector<std::string> versionLines(const DbLogCapture& log)
{
    // Only lines of information level are taken, so the errors of a stopped upgrade do not mix
    // with the lines that announce one.
    return log.matching("KelDB::databaseVersionUpdate", Poco::Message::PRIO_INFORMATION);
}

} // namespace

TEST(KelDBSchemaTest, FirstOpenOfTheShippedDatabaseReachesTheLastVersions)
{
    DbHome home;
    DbLogCapture log;
    auto db = home.openDatabase();
    ASSERT_NE(db->connection, nullptr);

    // Both start at 0, which is neither of the versions expected, so a call that left them unset
    // would fail the checks below.
    int core = 0, plugin = 0;
    EXPECT_TRUE(db->getConfigInt("kelcore_dbversion", core));
    EXPECT_TRUE(db->getConfigInt("version", plugin));
    EXPECT_EQ(core, 8);
    EXPECT_EQ(plugin, 19);
    // Compares the whole table, so a leftover or a second version row would be noticed too.
    EXPECT_EQ(home.query("select ID, VALUE from KEL_CONFIG order by ID"),
              (Rows{{"kelcore_dbversion", "8"}, {"version", "19"}}));
    // The line without a number belongs to the core steps and the one with "(2)" to the plug-in
    // steps, which run after them.
    EXPECT_EQ(versionLines(log),
              (std::vector<std::string>{"KelDB::databaseVersionUpdate", "KelDB::databaseVersionUpdate (2)"}));
    // A fresh install logs no error: the column the shipped ITEMS already
    // has is no failure.
    EXPECT_EQ(log.matching("", Poco::Message::PRIO_ERROR), std::vector<std::string>());

    // The tables are compared in both directions: this loop finds missing tables and wrong
    // columns, the next one finds tables nobody expects.
    const auto expected = DbSchema::expectedTables(false);
    const auto actual = DbSchema::tables(home);
    for (const auto& [table, columns] : expected) {
        // This has to be an assertion that ends the test, as at() on the next line throws for a
        // table that is not there.
        ASSERT_TRUE(actual.count(table)) << table;
        EXPECT_EQ(actual.at(table), columns) << table;
    }
    for (const auto& entry : actual)
        EXPECT_TRUE(expected.count(entry.first)) << "unexpected table " << entry.first;
    EXPECT_EQ(DbSchema::indexes(home), DbSchema::expectedIndexes(false));
    EXPECT_EQ(DbSchema::triggers(home), DbSchema::expectedTriggers());
    EXPECT_EQ(home.scalar("select count(*) from sqlite_master where type='view'"), "0");
    // SQLite keeps the text of the create statement, so this also fixes its spelling, down to the
    // lower-case names.
    EXPECT_EQ(home.scalar("select sql from sqlite_master where name='items_fts'"),
              "CREATE VIRTUAL TABLE items_fts USING fts4(item_name, comments)");

    // Each mask is a single bit, so several systems can be combined in one number.
    EXPECT_EQ(home.query("select MASK, NAME from OPERATING_SYSTEMS order by MASK"),
              (Rows{{"1", "Windows 32bits"}, {"2", "Windows 64bits"}, {"4", "Mac 32bits"}, {"8", "Mac 64bits"}}));
    EXPECT_EQ(home.scalar("select group_concat(ATTRIBUTE_TYPE_ID) from ATTRIBUTE_TYPES"), "1,2,3,4,5,10000");
    // 4294967295 has all 32 bits set. The seven fixed tags must end with it, whatever value they
    // had in the base file.
    EXPECT_EQ(home.scalar("select group_concat(ATTRIBUTE_ID || ':' || ENABLED) from ATTRIBUTES"),
              "20000:4294967295,20001:4294967295,20002:4294967295,20003:4294967295,20004:4294967295,"
              "20005:4294967295,20006:4294967295");
}

TEST(KelDBSchemaTest, SecondOpenChangesNothing)
{
    DbHome home;
    // The returned object is destroyed at the end of this statement, so the database has been
    // upgraded and released before the schema is read.
    home.openDatabase();
    const std::string schema = schemaDump(home);

    // Started after the first open, so it holds the lines of the second one alone.
    DbLogCapture log;
    auto db = home.openDatabase();
    EXPECT_EQ(schemaDump(home), schema);
    // The core line is missing because no core step is left to run, while the "(2)" line is logged
    // even when the plug-in version is already the last.
    EXPECT_EQ(versionLines(log), (std::vector<std::string>{"KelDB::databaseVersionUpdate (2)"}));
    EXPECT_TRUE(log.matching("", Poco::Message::PRIO_ERROR).empty());
    // A second run of the step that fills this table would show here as more than four rows.
    EXPECT_EQ(home.scalar("select count(*) from OPERATING_SYSTEMS"), "4");
    EXPECT_EQ(home.query("select ID, VALUE from KEL_CONFIG order by ID"),
              (Rows{{"kelcore_dbversion", "8"}, {"version", "19"}}));
}

TEST(KelDBSchemaTest, DataMovingStepsKeepTheirData)
{
    // The three names of the first case lie on both sides of the limit and right on it: 30
    // characters are cut to 24, exactly 24 stay whole, and a short name is not changed.
    const std::string longName = "abcdefghijklmnopqrstuvwxyz0123";  // 30 characters
    const std::string name24 = "ABCDEFGHIJKLMNOPQRSTUVWX";
    const std::string scanTable =
        "create table PLUGIN_SCAN(PLUGIN_PATH TEXT, FXID VARCHAR(4), OS INTEGER DEFAULT 2, PRIMARY KEY(PLUGIN_PATH));"
        "create index plugin_scan_fxid on PLUGIN_SCAN(FXID);";
    // The first four FXID values are not valid text, so they are written from raw bytes and read
    // back with hex(). Taken as signed 32-bit numbers, FFFFFF01 is -255, FFFFFF02 is -254 and
    // FFFFFF03 is -253, and these become the scan results. FFFFFFFF does not follow that: it is
    // expected as -254, with its OS changed from 1 to 2. An ordinary FXID gets the result 0.
    const std::string scanRows =
        "insert into PLUGIN_SCAN(PLUGIN_PATH, FXID, OS) values "
        "('/a.so', cast(X'FFFFFF01' as text), 2), ('/b.so', cast(X'FFFFFF02' as text), 2), "
        "('/c.so', cast(X'FFFFFFFF' as text), 1), ('/d.so', cast(X'FFFFFF03' as text), 2), ('/e.so', 'ABCD', 2);";
    // Synth 175 stands next to 174 in both tables, to show that the removal takes the one synth
    // and not its neighbours.
    const std::string synth174 =
        "insert into SYNTHS(ATTRIBUTE_ID, FXID, ENABLED) values (174, 'OLD1', 1), (175, 'KEEP', 1);"
        "insert into SYNTHS_USERCONTROLS values (174, 0, 3), (175, 0, 4);";
    // Puts three answers into one text: the synths left, the synths that still have user controls,
    // and the plug-in version reached.
    const std::string synth174Left = "select group_concat(ATTRIBUTE_ID) || '/' || "
                                     "(select group_concat(ATTRIBUTE_ID) from SYNTHS_USERCONTROLS) || '/' || "
                                     "(select VALUE from KEL_CONFIG where ID='version') from SYNTHS";
    // The setup runs on the base file before it is opened, so its statements must fit the old
    // tables, while the check reads the new ones. Most cases go through all the steps; the P18
    // case sets the versions so that only the last one runs. In the first P1 case the controls 3,
    // 4 and 5 take their values along to 4, 5 and 6, while 2 and 7 stay. In the second, index 6 is
    // taken, so the row at 5 keeps its place.
    struct Case {
        const char* name;
        std::string setup;
        std::string check;
        Rows expected;
    } cases[] = {
        {"P4 names are cut to 24 characters",
         "insert into ITEMS(ITEM_ID, ITEM_NAME) values (1, '" + longName + "'), (2, '" + name24 + "'), (3, 'short')",
         "select ITEM_NAME from ITEMS order by ITEM_ID",
         {{longName.substr(0, 24)}, {name24}, {"short"}}},
        {"P4 items get the synth of their tags",
         "insert into ATTRIBUTES(ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME) values (812, 2, 'Synth A'), "
         "(40, 1, 'Lead');"
         "insert into ITEMS(ITEM_ID, ITEM_NAME) values (1, 'one'), (2, 'two');"
         "insert into ATTRIBUTES_MAP values (1, 812), (1, 40), (2, 40)",
         "select ITEM_ID, ifnull(SYNTH_ID, 'NULL'), UNTAGGED from ITEMS order by ITEM_ID",
         {{"1", "812", "0"}, {"2", "NULL", "0"}}},
        {"C1 presets without an instrument tag stay untagged",
         "insert into ATTRIBUTES(ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME) values (40, 1, 'Lead'), "
         "(41, 3, 'Someone');"
         "insert into ITEMS(ITEM_ID, ITEM_NAME) values (1, 'one'), (2, 'two');"
         "insert into ATTRIBUTES_MAP values (1, 40), (2, 41)",
         "select ITEM_ID, UNTAGGED from ITEMS order by ITEM_ID",
         {{"1", "0"}, {"2", "1"}}},
        {"C5 the full-text table holds the enabled presets",
         "insert into ITEMS(ITEM_ID, ITEM_NAME, ENABLED) values (1, 'warm pad', 1), (2, 'cold pad', 0)",
         "select docid, item_name from items_fts where items_fts match 'pad'",
         {{"1", "warm pad"}}},
        {"C6 plug-in paths move to SYNTHS_PLUGIN_PATH",
         "insert into SYNTHS(ATTRIBUTE_ID, FXID, ENABLED, MIN_VERSION, PLUGIN_PATH) values "
         "(812, 'ABCD', 1, 3, '/usr/lib/vst/a.so'), (813, 'EFGH', 0, 0, NULL)",
         "select S.ATTRIBUTE_ID, S.FXID, S.ENABLED, S.MIN_VERSION, S.SUPPORTED_OS, P.OS, ifnull(P.PLUGIN_PATH, 'NULL') "
         "from SYNTHS S join SYNTHS_PLUGIN_PATH P on P.ATTRIBUTE_ID=S.ATTRIBUTE_ID order by S.ATTRIBUTE_ID",
         {{"812", "ABCD", "1", "3", "2", "2", "/usr/lib/vst/a.so"}, {"813", "EFGH", "0", "0", "2", "2", "NULL"}}},
        {"C7 enabled attributes become enabled everywhere",
         "insert into ATTRIBUTES(ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME, ENABLED) values (40, 1, 'a', 1), "
         "(41, 1, 'b', 0)",
         "select ATTRIBUTE_ID, ENABLED from ATTRIBUTES where ATTRIBUTE_ID<20000 order by ATTRIBUTE_ID",
         {{"40", "4294967295"}, {"41", "0"}}},
        {"P1 user controls 3 to 5 move up by one",
         "insert into SYNTHS_USERCONTROLS values (9, 2, 20), (9, 3, 30), (9, 4, 40), (9, 5, 50), (9, 7, 70)",
         "select group_concat(IDX || ':' || VSTCONTROL) from (select * from SYNTHS_USERCONTROLS order by IDX, "
         "VSTCONTROL)",
         {{"2:20,4:30,5:40,6:50,7:70"}}},
        {"P1 a row that exists already does not stop the upgrade",
         "insert into SYNTHS_USERCONTROLS values (9, 5, 50), (9, 6, 60)",
         "select group_concat(IDX || ':' || VSTCONTROL) from (select * from SYNTHS_USERCONTROLS order by IDX)",
         {{"5:50,6:60"}}},
        {"P8 local presets become the user's own",
         "insert into ITEMS(ITEM_ID, ITEM_NAME, MINE) values (2147483650, 'local', 0), (5, 'uploaded', 1), "
         "(6, 'service', 0)",
         "select I.ITEM_ID, I.MINE, ifnull(group_concat(AM.ATTRIBUTE_ID), '') from ITEMS I left join ATTRIBUTES_MAP AM "
         "on AM.ITEM_ID=I.ITEM_ID group by I.ITEM_ID order by I.ITEM_ID",
         {{"5", "1", "20003"}, {"6", "0", ""}, {"2147483650", "1", "20004"}}},
        {"P18 FXID patterns become scan results",
         atVersions(8, 18) + scanTable + scanRows,
         "select PLUGIN_PATH, hex(FXID), OS, SCAN_RESULT from PLUGIN_SCAN order by PLUGIN_PATH",
         {{"/a.so", "FFFFFF01", "2", "-255"},
          {"/b.so", "FFFFFF02", "2", "-254"},
          {"/c.so", "FFFFFFFF", "2", "-254"},
          {"/d.so", "FFFFFF03", "2", "-253"},
          {"/e.so", "41424344", "2", "0"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a base file that was never opened, since the first open uses up the
        // steps under test.
        DbHome home;
        home.exec(c.setup);
        auto db = home.openDatabase();
        ASSERT_NE(db->connection, nullptr);
        EXPECT_EQ(home.query(c.check), c.expected);
        // Checked in each case, so a step that moved its data but then stopped the upgrade would
        // still fail.
        EXPECT_EQ(home.scalar("select VALUE from KEL_CONFIG where ID='version'"), "19");
    }

    // Stored versions 11 to 14 remove synth 174 once and go on to 19.
    for (int stored : {11, 12, 13, 14}) {
        SCOPED_TRACE(stored);
        DbHome home;
        // The tables are still those of the base file; only the recorded versions are ahead. The
        // core version is 8, so no core step touches them.
        home.exec(atVersions(8, stored) + synth174);
        DbLogCapture log;
        auto db = home.openDatabase();
        // 174 is gone from both tables, and 175 is left in both.
        EXPECT_EQ(home.scalar(synth174Left), "175/175/19");
        EXPECT_EQ(versionLines(log), (std::vector<std::string>{"KelDB::databaseVersionUpdate (2)"}));
        // The setup does not create PLUGIN_SCAN, so a step after the stored version must have done
        // it, for each of the four starting points.
        EXPECT_EQ(home.scalar("select count(*) from sqlite_master where name='PLUGIN_SCAN'"), "1");
    }
}

TEST(KelDBSchemaTest, AFailedCopyKeepsTheOldTableAndVersion)
{
    // Both setups loosen the old table so that it can hold a row the copy cannot carry over: an
    // ATTRIBUTE_ID that is text in the first, the same path twice in the second. A good row is
    // there as well, so the copy could get part of the way. The version named is the one before
    // the failing step.
    struct Case {
        const char* name;
        std::string setup;
        std::string keptTable;  // rows of the table the step would have dropped
        Rows keptRows;
        const char* key;
        const char* version;
        const char* absentTable;
    } cases[] = {
        {"C6 copy into the new SYNTHS fails",
         "drop table SYNTHS;"
         "create table SYNTHS(ATTRIBUTE_ID, FXID VARCHAR(4), ENABLED INTEGER, MIN_VERSION INTEGER, PLUGIN_PATH TEXT);"
         "insert into SYNTHS values (812, 'ABCD', 1, 0, '/a.so'), ('not a number', 'EFGH', 0, 0, '/b.so')",
         "select ATTRIBUTE_ID, PLUGIN_PATH from SYNTHS order by PLUGIN_PATH",
         {{"812", "/a.so"}, {"not a number", "/b.so"}},
         "kelcore_dbversion",
         "6",
         "SYNTHS_PLUGIN_PATH"},
        {"P18 copy into PLUGIN_SCAN2 fails",
         atVersions(8, 18) +
             "create table PLUGIN_SCAN(PLUGIN_PATH TEXT, FXID VARCHAR(4), OS INTEGER DEFAULT 2);"
             "insert into PLUGIN_SCAN values ('/a.so', 'ABCD', 1), ('/a.so', 'ABCD', 2)",
         "select PLUGIN_PATH, OS from PLUGIN_SCAN order by OS",
         {{"/a.so", "1"}, {"/a.so", "2"}},
         "version",
         "18",
         "PLUGIN_SCAN2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DbHome home;
        home.exec(c.setup);
        DbLogCapture log;
        // A stopped upgrade does not keep the database from opening, so the connection is expected
        // to be there.
        auto db = home.openDatabase();
        ASSERT_NE(db->connection, nullptr);
        // The old rows must all be there, the good one included: a step that dropped the table
        // before its copy had succeeded would lose them.
        EXPECT_EQ(home.query(c.keptTable), c.keptRows);
        EXPECT_EQ(home.scalar(std::string("select VALUE from KEL_CONFIG where ID='") + c.key + "'"), c.version);
        // The new table was created within the failing step, so it has to vanish together with the
        // rest of that step. Left behind, it would be in the way when the step is tried again at
        // the next open.
        EXPECT_EQ(home.scalar(std::string("select count(*) from sqlite_master where name='") + c.absentTable + "'"),
                  "0");
        // In a LIKE pattern the underscore stands for any one character, so this finds each name
        // that ends in TMP with something before it.
        EXPECT_EQ(home.scalar("select count(*) from sqlite_master where name like '%_TMP'"), "0");
        // The message names the version that was not reached, one above the stored one: 7 for the
        // core case and 19 for the plug-in case. Exactly one such line is expected, so the step is
        // not tried twice in one open.
        EXPECT_EQ(log.matching("upgrade of " + std::string(c.key) + " to " +
                                   std::to_string(std::stoi(c.version) + 1) + " stopped",
                               Poco::Message::PRIO_ERROR)
                      .size(),
                  1u);
    }
}

TEST(KelDBSchemaTest, MaintenanceRemovesItemZeroAndFillsMissingStatus)
{
    DbHome home;
    // The two faults are kept apart: item 0 has a valid status and item 1 only lacks one. Item 2
    // is the control that must not change.
    home.exec("insert into ITEMS(ITEM_ID, ITEM_NAME, STATUS) values (0, 'zero', 1), (1, 'one', NULL), (2, 'two', 1);"
              "insert into ATTRIBUTES_MAP values (0, 20000), (1, 20000)");
    auto db = home.openDatabase();
    EXPECT_EQ(home.query("select ITEM_ID, STATUS from ITEMS order by ITEM_ID"), (Rows{{"1", "0"}, {"2", "1"}}));
    // The mapping of item 0 must go with the item, while that of item 1 stays although its row was
    // updated.
    EXPECT_EQ(home.query("select ITEM_ID from ATTRIBUTES_MAP"), (Rows{{"1"}}));
}

TEST(KelDBSchemaTest, ReadIdPairCallbackAppendsBothColumns)
{
    std::vector<Poco::UInt32> pairs;
    // SQLite hands a callback its columns as pointers to writable text, so these are arrays and
    // not string literals.
    char a[] = "30005", b[] = "812";
    char* row[] = {a, b};
    // The return value matters: sqlite3_exec() stops the query when a callback gives anything but
    // 0. The column names are passed as null, so the callback has to do without them.
    EXPECT_EQ(KelDB::readIdPairCallback(&pairs, 2, row, nullptr), 0);
    // A second row is added behind the first. The result is one flat list in which the entries at
    // even positions are first columns and those at odd positions second columns.
    EXPECT_EQ(KelDB::readIdPairCallback(&pairs, 2, row, nullptr), 0);
    EXPECT_EQ(pairs, (std::vector<Poco::UInt32>{30005, 812, 30005, 812}));
}

TEST(KelSetupTest, LaysOutTheBaseDatabaseOnceAndItOpens)
{
    // This home is made without a database, which has to come from the program itself: the first
    // run must report that it wrote the file.
    DbHome home(false);
    const std::string program = std::string(KEL_TEST_BINARY_DIR) + "/platforms/linux/kel-setup";
    ASSERT_TRUE(Poco::File(program).exists()) << program;
    // The settings file is removed as well, so the program starts as it would for a user who has
    // none.
    Poco::File(home.temp().settingsFile()).remove();

    // Output and errors go into one pipe, so a failed run can show both. The pipe is read to its
    // end before wait() is called; the other way round, a child that fills the pipe would block
    // while the parent waits for it to finish.
    auto run = [&program] {
        Poco::Pipe out;
        Poco::ProcessHandle child = Poco::Process::launch(program, {}, nullptr, &out, &out);
        Poco::PipeInputStream stream(out);
        std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        return std::make_pair(child.wait(), text);
    };
    auto first = run();
    ASSERT_EQ(first.first, 0) << first.second;
    EXPECT_NE(first.second.find("wrote      " + home.databasePath()), std::string::npos) << first.second;
    ASSERT_TRUE(Poco::File(home.databasePath()).exists());
    // The program lays out the base file only: seven tables, with the upgrade left to the first
    // open below.
    EXPECT_EQ(DbSchema::tables(home).size(), 7u);

    // A marker for the second run: if the file were written again, this row would be lost.
    home.exec("insert into ITEMS(ITEM_ID, ITEM_NAME) values (1, 'kept')");
    auto second = run();
    ASSERT_EQ(second.first, 0) << second.second;
    // The program must also say that it kept the file, and still end with 0.
    EXPECT_NE(second.second.find("kept       " + home.databasePath()), std::string::npos) << second.second;
    EXPECT_EQ(home.scalar("select ITEM_NAME from ITEMS"), "kept");

    // The open runs all the upgrade steps on the file the program wrote, which shows that it is as
    // good a starting point as the base file of the other tests.
    auto db = home.openDatabase();
    ASSERT_NE(db->connection, nullptr);
    // The cached configuration is read here and not the table, so it must hold the versions
    // reached after the upgrade.
    EXPECT_EQ(db->configValues["version"], "19");
    EXPECT_EQ(db->configValues["kelcore_dbversion"], "8");
}
