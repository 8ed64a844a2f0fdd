// The updater's flavour of the database (built with KEL_UPDATER): its schema
// stops at plug-in version 16 and has no PLUGIN_SCAN table.
#include "core/KelDB.h"
#include "support/DbHome.h"
#include "support/DbSchema.h"

#include <Poco/File.h>
#include <Poco/Process.h>

#include <gtest/gtest.h>

#ifndef KEL_UPDATER
#error "this program tests the updater flavour"
#endif

namespace {

void expectUpdaterSchema(const DbHome& home)
{
    EXPECT_EQ(home.query("select ID, VALUE from KEL_CONFIG order by ID"),
              (std::vector<std::vector<std::string>>{{"kelcore_dbversion", "8"}, {"version", "16"}}));
    EXPECT_EQ(DbSchema::tables(home), DbSchema::expectedTables(true));
    EXPECT_EQ(DbSchema::indexes(home), DbSchema::expectedIndexes(true));
    EXPECT_EQ(DbSchema::triggers(home), DbSchema::expectedTriggers());
    EXPECT_EQ(home.scalar("select count(*) from sqlite_master where name like 'PLUGIN_SCAN%'"), "0");
}

} // namespace

TEST(KelDBUpdaterTest, UpgradeStopsAtVersion16WithoutPluginScan)
{
    DbHome home;
    {
        auto db = home.openDatabase();
        ASSERT_NE(db->connection, nullptr);
    }
    expectUpdaterSchema(home);

    // A second open changes nothing.
    DbLogCapture log;
    auto db = home.openDatabase();
    expectUpdaterSchema(home);
    EXPECT_EQ(log.matching("KelDB::databaseVersionUpdate"),
              (std::vector<std::string>{"KelDB::databaseVersionUpdate (2)"}));
}

TEST(KelDBUpdaterTest, OpensTheDatabaseOfKelSetup)
{
    DbHome home(false);
    Poco::File(home.temp().settingsFile()).remove();
    const std::string program = std::string(KEL_TEST_BINARY_DIR) + "/platforms/linux/kel-setup";
    Poco::ProcessHandle child = Poco::Process::launch(program, {});
    ASSERT_EQ(child.wait(), 0);

    auto db = home.openDatabase();
    ASSERT_NE(db->connection, nullptr);
    expectUpdaterSchema(home);
}

TEST(KelDBUpdaterTest, TheMaintenanceNeverVacuums)
{
    // A vacuum holds the write lock for as long as it rewrites the file, and
    // the plug-in beside the updater must not wait that long.
    DbHome home;
    auto db = home.openDatabase();
    home.exec("with recursive n(i) as (select 1 union all select i+1 from n where i < 3000) "
              "insert into ITEMS(ITEM_ID, ITEM_NAME) select i, printf('%.200c', 'x') from n;"
              "delete from ITEMS where ITEM_ID <= 2800");
    ASSERT_NE(home.scalar("PRAGMA freelist_count"), "0");
    DbLogCapture log;
    Kel::PresetData preset;
    preset.itemId = 5001;
    preset.name = "Trigger";
    preset.pricingPolicy = "FREE";
    ASSERT_TRUE(db->addToPresetsList(preset));
    EXPECT_EQ(log.matching("Performing database maintenance cleanup").size(), 1u);
    EXPECT_NE(home.scalar("PRAGMA freelist_count"), "0");
}
