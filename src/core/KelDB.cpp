// The plug-in part of the schema upgrade and the maintenance run at every open.
#include "core/KelDB.h"

#include <Poco/Delegate.h>
#include <Poco/Logger.h>

#include <cstdlib>

namespace {

Poco::Logger& log()
{
    // get() creates the logger if there is none yet, so the database can log even before a
    // configuration has set one up.
    return Poco::Logger::get("Kel");
}

// Scan results were once stored as pseudo unique IDs in FXID; these are the
// four-byte texts of those IDs.
const char* const noResultFxId = "\xff\xff\xff\x01";
const char* const failedFxId = "\xff\xff\xff\x02";
const char* const failedFxIdOld = "\xff\xff\xff\xff";
const char* const blacklistedFxId = "\xff\xff\xff\x03";

// The synth of every item: the ATTRIBUTES_MAP row whose attribute is a synth.
const char* const setItemSynthIds =
    "update ITEMS set SYNTH_ID=(select AM.ATTRIBUTE_ID from ATTRIBUTES_MAP AM, ATTRIBUTES A "
    "where AM.ITEM_ID=ITEMS.ITEM_ID and AM.ATTRIBUTE_ID=A.ATTRIBUTE_ID and A.ATTRIBUTE_TYPE_ID=2)";

// Returns the statement that creates the view, with the status condition appended to its closing
// where clause. SQLite cannot alter a view and this text has no "if not exists", so each upgrade
// step that uses it drops the old view first.
std::string synthsMapView(bool availableOnly)
{
    return std::string("create view synths_map as select I.ITEM_ID as ITEM_ID, A.ATTRIBUTE_NAME as SYNTH_NAME, "
                       "A.ATTRIBUTE_ID as SYNTH_ID from ITEMS I, ATTRIBUTES_MAP AM, ATTRIBUTES A, SYNTHS S "
                       "where AM.ITEM_ID=I.ITEM_ID and A.ATTRIBUTE_ID=AM.ATTRIBUTE_ID and A.ATTRIBUTE_TYPE_ID=2 "
                       "and S.ATTRIBUTE_ID=A.ATTRIBUTE_ID and S.ENABLED=1 and I.ENABLED=1") +
           (availableOnly ? " and I.STATUS=1" : "");
}

} // namespace

KelDB::KelDB()
{
    log().information("KelDB::KelDB()");
#ifndef KEL_UPDATER
    // The two scan handlers are declared only in the plug-in's flavour, so the same condition has
    // to guard this pair and the one in the destructor.
    KelPluginEventHub::pluginScanning += Poco::delegate(this, &KelDB::onPluginScanning);
    KelPluginEventHub::pluginScanResult += Poco::delegate(this, &KelDB::onPluginScanResult);
#endif
    KelPluginEventHub::presetPriceChangeRequested += Poco::delegate(this, &KelDB::onPresetPriceChangeRequested);
}

KelDB::~KelDB()
{
#ifndef KEL_UPDATER
    // Unsubscribing comes before the base class is destroyed, so a later event cannot reach a
    // half-destroyed database.
    KelPluginEventHub::pluginScanning -= Poco::delegate(this, &KelDB::onPluginScanning);
    KelPluginEventHub::pluginScanResult -= Poco::delegate(this, &KelDB::onPluginScanResult);
#endif
    KelPluginEventHub::presetPriceChangeRequested -= Poco::delegate(this, &KelDB::onPresetPriceChangeRequested);
}

// Finds the stored plug-in version, brings a database without one to version 1, then walks the
// step table from there. Each successful step raises the version, so one open can run several
// steps in a row; the first failure ends the walk and leaves the rest to a later open.
void KelDB::databaseVersionUpdate()
{
    // Held for the whole upgrade. Poco::Mutex is recursive, so functions called here on the same
    // thread may lock it again.
    Poco::Mutex::ScopedLock lock(mutex);
    KelDBBase::databaseVersionUpdate();
    // The steps below alter tables such as ITEMS and ATTRIBUTES, so they do not run when the core
    // upgrade has stopped.
    if (upgradeStopped)
        return;

    const char* key = "version";
    // Given to the three statements that copy, drop and rename the scan table in the last step:
    // dropping the old table after a failed copy would lose the stored results.
    const Tolerance none = Tolerance::none;
    int version = 0;
    if (!getConfigInt(key, version)) {
        log().information("KelDB::databaseVersionUpdate");
        // The first version is stored together with the first step, so that
        // an interrupted step runs again at the next open.
        if (!runUpgradeStep(key, 1,
                            {{"delete from attributes_map where attribute_id=24 and item_id in (767, 809, 888, 897)"},
                             {"delete from attributes_map where item_id=0"},
                             {"drop view if exists synths_map"},
                             {synthsMapView(false)},
                             {"alter table ATTRIBUTES add column PARENT_ID INTEGER DEFAULT 0"}}))
            return;
        // Lets the loop below carry on from version 1 within this same open.
        version = 1;
    }
    log().information("KelDB::databaseVersionUpdate (2)");

    // A step applies when the stored version lies in first to last, both included, and leads to
    // last + 1. Version 12, for example, falls in 11 to 14 and goes straight to 15.
    struct Step {
        int first;   // the stored versions that run this step
        int last;
        // Run in the listed order, which can matter. Step 1 moves idx 5 to 6, then 4 to 5, then 3
        // to 4; starting with 3 would push the same rows on through 4 and 5 to 6.
        std::vector<UpgradeStatement> statements;
    };
    // Must stay in ascending order, since the loop passes over it once. In step 4, substr from
    // position 0 with length 25 yields 24 characters, because SQLite counts from 1 and position 0
    // holds nothing. Step 18 rebuilds PLUGIN_SCAN because SQLite cannot change a primary key in
    // place: copied rows take this build's OS bit by default, all results start at 0, and then the
    // old marker IDs become -255, -254 and -253. Dropping the old table also drops its index,
    // hence the last statement.
    const std::vector<Step> steps = {
        {1, 1,
         {{"update synths_usercontrols set idx=6 where idx=5"},
          {"update synths_usercontrols set idx=5 where idx=4"},
          {"update synths_usercontrols set idx=4 where idx=3"}}},
        {2, 2, {{"drop view if exists synths_map"}, {synthsMapView(true)}}},
        {3, 3, {{"alter table ATTRIBUTES add column TIMESTAMP FLOAT DEFAULT 0"}}},
        {4, 4,
         {{"drop view if exists synths_map"},
          {"alter table ITEMS add column SYNTH_ID INTEGER DEFAULT 0"},
          {setItemSynthIds},
          {"update items set item_name=substr(item_name, 0, 25) where length(item_name)>24"},
          {"create table ATTRIBUTES_UPLOAD_QUEUE (ITEM_ID INTEGER NOT NULL, ATTRIBUTE_ID INTEGER NOT NULL, "
           "REMOVE BOOLEAN NOT NULL, PRIMARY KEY (ITEM_ID, ATTRIBUTE_ID))"}}},
        {5, 5,
         {{"update ITEMS set STATUS=2 where STATUS=1 and SYNTH_ID in (select ATTRIBUTE_ID from SYNTHS where "
           "ENABLED=0)"}}},
        {6, 6,
         {{"update attributes set enabled = (select enabled from attributes A where A.attribute_id = "
           "attributes.parent_id) where parent_id!=0"},
          {format("delete from attributes_map where ATTRIBUTE_ID=%u or ATTRIBUTE_ID=%u", 20004u, 20003u)}}},
        {7, 7,
         {{"create table ASSETS_MAP(ITEM_ID INTEGER NOT NULL, ASSET_ID INTEGER NOT NULL, PRIMARY KEY (ITEM_ID, "
           "ASSET_ID))"},
          {"create table ASSETS (SYNTH_ID INTEGER NOT NULL, ASSET_ID INTEGER NOT NULL, ASSET_NAME VARCHAR(256), "
           "STATUS INTEGER DEFAULT(0), ASSET_SIZE INTEGER NOT NULL, NCHUNKS INTEGER NOT NULL, NCHUNKS_DL INTEGER "
           "DEFAULT(0), MINE INTEGER  DEFAULT (0), PRIMARY KEY (SYNTH_ID, ASSET_ID))"}}},
        {8, 8,
         {{format("update ITEMS set MINE=1 where MINE=0 and ITEM_ID>=%u", 2147483648u)},
          {format("insert or replace into ATTRIBUTES_MAP(ITEM_ID, ATTRIBUTE_ID) select ITEM_ID, %u from ITEMS "
                  "where ITEM_ID>=%u",
                  20004u, 2147483648u)},
          {format("insert or replace into ATTRIBUTES_MAP(ITEM_ID, ATTRIBUTE_ID) select ITEM_ID, %u from ITEMS "
                  "where MINE=1 and ITEM_ID<%u",
                  20003u, 2147483648u)}}},
        {9, 9,
         {{"alter table ATTRIBUTES_UPLOAD_QUEUE add column UPLOADED BOOLEAN NOT NULL DEFAULT FALSE"}}},
        {10, 10,
         {{"create table if not exists SETS  (ATTRIBUTE_ID INTEGER NOT NULL PRIMARY KEY, SET_ID INTEGER UNIQUE "
           "NOT NULL, SYNTH_ID INTEGER NOT NULL, DESIGNER_ID INTEGER NOT NULL, MINE INTEGER DEFAULT (0), PRICE "
           "INTEGER)"}}},
        // 12 to 14 were never written; a file at any of them runs this once.
        {11, 14,
         {{"delete from synths where attribute_id=174"}, {"delete from synths_usercontrols where attribute_id=174"}}},
        {15, 15, {{std::string(setItemSynthIds) + " where synth_id=0"}}},
        {16, 16,
         {{"create table if not exists PLUGIN_SCAN(PLUGIN_PATH TEXT, FXID VARCHAR(4), PRIMARY KEY(PLUGIN_PATH))"},
          {"create index if not exists plugin_scan_fxid on PLUGIN_SCAN(FXID)"}}},
        {17, 17, {{format("alter table PLUGIN_SCAN add column OS INTEGER DEFAULT %d", buildOsBit)}}},
        {18, 18,
         {{format("create table if not exists PLUGIN_SCAN2(PLUGIN_PATH TEXT, FXID VARCHAR(4), OS INTEGER DEFAULT "
                  "%d, SCAN_RESULT INTEGER, PRIMARY KEY(PLUGIN_PATH, OS))",
                  buildOsBit)},
          {"insert into PLUGIN_SCAN2(PLUGIN_PATH, FXID) select PLUGIN_PATH, FXID from PLUGIN_SCAN", none},
          {"update PLUGIN_SCAN2 set SCAN_RESULT=0"},
          {format("update PLUGIN_SCAN2 set SCAN_RESULT=-255 where FXID='%q'", noResultFxId)},
          {format("update PLUGIN_SCAN2 set SCAN_RESULT=-254 where FXID='%q' or FXID='%q'", failedFxId,
                  failedFxIdOld)},
          {format("update PLUGIN_SCAN2 set SCAN_RESULT=-253 where FXID='%q'", blacklistedFxId)},
          {"DROP TABLE PLUGIN_SCAN", none},
          {"ALTER TABLE PLUGIN_SCAN2 RENAME TO PLUGIN_SCAN", none},
          {"create index if not exists plugin_scan_fxid on PLUGIN_SCAN(FXID)"}}},
    };

    for (const auto& step : steps) {
        if (version < step.first || version > step.last)
            continue;
        const int next = step.last + 1;
        // In the updater lastPluginVersion is 16, so at version 16 the next would be 17 and the
        // walk ends before PLUGIN_SCAN is created.
        if (next > lastPluginVersion)
            break;
        if (!runUpgradeStep(key, next, step.statements))
            return;
        version = next;
    }
}

// Repeats harmlessly at every open: once the data is in order, the statements find nothing to
// change.
void KelDB::cleanupDatabase()
{
    Poco::Mutex::ScopedLock lock(mutex);
    _sqlite3_exec("delete from ITEMS where ITEM_ID=0");
    _sqlite3_exec("delete from ATTRIBUTES_MAP where ITEM_ID=0");

    // A flat list, two numbers to a row: the id to replace, then the id that takes its place.
    std::vector<Poco::UInt32> pairs;
    // Picks synths (type 2) with an id from 30000 up that share their name with another synth.
    // With 30001 and 57 both named "Foo" the row is 30001, 57; the reverse is left out because 57
    // is below 30000. The name 'unknown' is a placeholder shared by unrelated synths, so it proves
    // no match.
    _sqlite3_exec(format("select A.ATTRIBUTE_ID, B.ATTRIBUTE_ID from ATTRIBUTES A, ATTRIBUTES B "
                         "where A.ATTRIBUTE_TYPE_ID=%u and B.ATTRIBUTE_TYPE_ID=%u and A.ATTRIBUTE_NAME=B.ATTRIBUTE_NAME "
                         "and A.ATTRIBUTE_ID>=%u and A.ATTRIBUTE_NAME!='unknown' and A.ATTRIBUTE_ID!=B.ATTRIBUTE_ID",
                         2u, 2u, 30000u),
                  readIdPairCallback, &pairs);
    // Runs after the query has finished, so the tables are not changed while they are being read.
    // Writing i + 1 < size also copes with an empty list, where size - 1 would wrap around.
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2)
        setAttributePublicID(pairs[i], pairs[i + 1]);

    // In SQL a null status matches neither STATUS=0 nor STATUS!=0, so such items would drop out of
    // queries that test it.
    _sqlite3_exec(format("update items set status=%u where status is null", 0u));
}

int KelDB::readIdPairCallback(void* pairs, int columns, char** values, char**)
{
    // Skipping the whole row keeps the list in pairs. Returning 0 tells SQLite to go on, while any
    // other value would abort the query.
    if (columns < 2)
        return 0;
    auto* list = static_cast<std::vector<Poco::UInt32>*>(pairs);
    // A null column is stored as 0 and not left out, or each later pair would be shifted by one.
    for (int i = 0; i < 2; ++i)
        list->push_back(values[i] ? static_cast<Poco::UInt32>(std::strtoul(values[i], nullptr, 10)) : 0u);
    return 0;
}
