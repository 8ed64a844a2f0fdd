/*
 * Reduces the schema of a database file to maps and sets of text, and supplies the expected values
 * to compare them with. The reading half queries sqlite_master and table_info through
 * DbHome::query, so it sees a batch's uncommitted changes too. The expected half must be spelled
 * exactly as tables() builds its text, down to column order and blanks. The updater flavour
 * differs from the other by one table and the index belonging to it, while the triggers do not
 * depend on the flavour.
 */
#include "support/DbSchema.h"

#include "support/DbHome.h"

#include <Poco/String.h>

#include <algorithm>
#include <vector>

namespace DbSchema {

std::map<std::string, std::string> tables(const DbHome& home)
{
    std::map<std::string, std::string> result;
    // SQLite lists virtual tables and the shadow tables behind them as type table as well, which
    // is why the ITEMS_FTS family appears among the expected tables.
    for (const auto& row : home.query("select name from sqlite_master where type='table' order by name")) {
        const std::string table = Poco::toUpper(row[0]);
        std::vector<std::string> columns;
        // A row of 0, ITEM_ID, INTEGER, 0, NULL, 1 becomes "ITEM_ID INTEGER KEY 1".
        for (const auto& column : home.query("pragma table_info('" + row[0] + "')")) {
            // cid, name, type, notnull, dflt_value, pk
            std::string text = column[1] + " " + column[2];
            if (column[3] != "0")
                text += " NOT NULL";
            // The query turns a missing default into the text NULL, so a column declared with
            // DEFAULT NULL reads the same as one without a default. Other defaults keep their SQL
            // spelling, quotes included, as in DEFAULT ''.
            if (column[4] != "NULL")
                text += " DEFAULT " + column[4];
            // SQLite gives 0 for a column outside the primary key, otherwise its position in the
            // key counted from 1. In ASSETS the key is SYNTH_ID, then ASSET_ID, so ASSET_ID gets
            // KEY 2 although it sorts first.
            if (column[5] != "0")
                text += " KEY " + column[5];
            columns.push_back(text);
        }
        // Makes the text independent of the columns' order in the table, so a column appended by
        // ALTER TABLE compares equal to one declared in place. The order is by bytes, with upper
        // case before lower case.
        std::sort(columns.begin(), columns.end());
        std::string joined;
        for (const auto& column : columns)
            joined += (joined.empty() ? "" : ", ") + column;
        result[table] = joined;
    }
    return result;
}

std::set<std::string> indexes(const DbHome& home)
{
    std::set<std::string> result;
    // The indexes SQLite makes by itself for primary keys and unique constraints have a null sql
    // column, and this condition drops them.
    for (const auto& row : home.query("select name from sqlite_master where type='index' and sql is not null"))
        result.insert(row[0]);
    return result;
}

std::set<std::string> triggers(const DbHome& home)
{
    std::set<std::string> result;
    for (const auto& row : home.query("select name from sqlite_master where type='trigger'"))
        result.insert(row[0]);
    return result;
}

std::set<std::string> expectedTriggers()
{
    // Fifteen of the names are an insert, a delete and an update trigger for each of five groups;
    // the sixteenth is the trim trigger. A trigger added to or dropped from the schema has to be
    // changed here too.
    return {"kel_search_changes_trim",      "kel_search_items_insert",      "kel_search_items_delete",
            "kel_search_items_update",      "kel_search_map_insert",        "kel_search_map_delete",
            "kel_search_map_update",        "kel_search_ratings_insert",    "kel_search_ratings_delete",
            "kel_search_ratings_update",    "kel_search_synths_insert",     "kel_search_synths_delete",
            "kel_search_synths_update",     "kel_search_attributes_insert", "kel_search_attributes_delete",
            "kel_search_attributes_update"};
}

std::map<std::string, std::string> expectedTables(bool updater)
{
    // The columns stand in the byte order that tables() sorts them into, not in the order of the
    // schema, so a new column must be put in its sorted place. A column without a type keeps the
    // blank that follows its name: that is why ITEMS_FTS reads "comments , item_name " with a
    // blank before the comma and one at the end.
    std::map<std::string, std::string> expected = {
        {"ASSETS", "ASSET_ID INTEGER NOT NULL KEY 2, ASSET_NAME VARCHAR(256), ASSET_SIZE INTEGER NOT NULL, "
                   "MINE INTEGER DEFAULT 0, NCHUNKS INTEGER NOT NULL, NCHUNKS_DL INTEGER DEFAULT 0, "
                   "STATUS INTEGER DEFAULT 0, SYNTH_ID INTEGER NOT NULL KEY 1"},
        {"ASSETS_MAP", "ASSET_ID INTEGER NOT NULL KEY 2, ITEM_ID INTEGER NOT NULL KEY 1"},
        {"ATTRIBUTES", "ATTRIBUTE_ID INTEGER KEY 1, ATTRIBUTE_LEVEL INTEGER DEFAULT 0, ATTRIBUTE_NAME TEXT, "
                       "ATTRIBUTE_TYPE_ID INTEGER, ENABLED INTEGER DEFAULT 0, PARENT_ID INTEGER DEFAULT 0, "
                       "SYSTEM INTEGER DEFAULT 0, TIMESTAMP FLOAT DEFAULT 0"},
        {"ATTRIBUTES_MAP", "ATTRIBUTE_ID INTEGER NOT NULL KEY 2, ITEM_ID INTEGER NOT NULL KEY 1"},
        {"ATTRIBUTES_UPLOAD_QUEUE", "ATTRIBUTE_ID INTEGER NOT NULL KEY 2, ITEM_ID INTEGER NOT NULL KEY 1, "
                                    "REMOVE BOOLEAN NOT NULL, UPLOADED BOOLEAN NOT NULL DEFAULT FALSE"},
        {"ATTRIBUTE_TYPES", "ATTRIBUTE_TYPE_ID INTEGER KEY 1, ATTRIBUTE_TYPE_NAME TEXT"},
        {"DLQUEUE", "DLKEY TEXT DEFAULT '', ITEM_ID INTEGER KEY 1, STATUS INTEGER DEFAULT 0"},
        {"ITEMS", "CRC INTEGER DEFAULT 0, ENABLED INTEGER DEFAULT 1, ITEM_ID INTEGER KEY 1, ITEM_NAME TEXT, "
                  "ITEM_PAYMENT_KEY TEXT DEFAULT '', ITEM_PRICE INTEGER DEFAULT 0, MINE INTEGER DEFAULT 0, "
                  "PRICING_POLICY INTEGER DEFAULT 0, SERVER_RATINGS FLOAT DEFAULT 0, STATUS INTEGER DEFAULT 0, "
                  "SYNTH_ID INTEGER DEFAULT 0, TIMESTAMP_DATA REAL DEFAULT 0, TIMESTAMP_TAGS REAL DEFAULT 0, "
                  "UNTAGGED BOOLEAN NOT NULL DEFAULT TRUE, UPLOADING_ID INTEGER DEFAULT 0"},
        {"ITEMS_FTS", "comments , item_name "},
        {"ITEMS_FTS_CONTENT", "c0item_name , c1comments , docid INTEGER KEY 1"},
        {"ITEMS_FTS_DOCSIZE", "docid INTEGER KEY 1, size BLOB"},
        {"ITEMS_FTS_SEGDIR", "end_block INTEGER, idx INTEGER KEY 2, leaves_end_block INTEGER, level INTEGER KEY 1, "
                             "root BLOB, start_block INTEGER"},
        {"ITEMS_FTS_SEGMENTS", "block BLOB, blockid INTEGER KEY 1"},
        {"ITEMS_FTS_STAT", "id INTEGER KEY 1, value BLOB"},
        {"KEL_CONFIG", "ID VARCHAR(32) KEY 1, VALUE VARCHAR(256)"},
        // The search's change log.
        {"KEL_SEARCH_CHANGES", "ITEM_ID INTEGER, SEQ INTEGER KEY 1"},
        {"OPERATING_SYSTEMS", "MASK INTEGER NOT NULL KEY 1, NAME VARCHAR(32)"},
        {"PLUGIN_SCAN", "FXID VARCHAR(4), OS INTEGER DEFAULT 2 KEY 2, PLUGIN_PATH TEXT KEY 1, SCAN_RESULT INTEGER"},
        {"SETS", "ATTRIBUTE_ID INTEGER NOT NULL KEY 1, DESIGNER_ID INTEGER NOT NULL, MINE INTEGER DEFAULT 0, "
                 "PRICE INTEGER, SET_ID INTEGER NOT NULL, SYNTH_ID INTEGER NOT NULL"},
        {"SYNTHS", "ATTRIBUTE_ID INTEGER KEY 1, ENABLED BOOLEAN DEFAULT 'false', FXID VARCHAR(4), "
                   "MIN_VERSION INTEGER DEFAULT 0, SUPPORTED_OS INTEGER DEFAULT 2"},
        {"SYNTHS_PLUGIN_PATH", "ATTRIBUTE_ID INTEGER NOT NULL KEY 1, OS INTEGER NOT NULL KEY 2, PLUGIN_PATH TEXT"},
        {"SYNTHS_USERCONTROLS", "ATTRIBUTE_ID INTEGER NOT NULL KEY 1, IDX INTEGER NOT NULL KEY 2, VSTCONTROL INTEGER"},
        {"USER_RATINGS", "ITEM_ID INTEGER NOT NULL KEY 1, LOCAL_RATINGS FLOAT DEFAULT 0, PREVIOUS_RATINGS FLOAT "
                         "DEFAULT 0, UPLOADED BOOLEAN NOT NULL DEFAULT FALSE"},
    };
    // Leaves 22 of the 23 tables.
    if (updater)
        expected.erase("PLUGIN_SCAN");
    return expected;
}

std::set<std::string> expectedIndexes(bool updater)
{
    // Unlike table names, index names are compared in the case they are stored in.
    std::set<std::string> expected = {"items_synthid",        "items_status",
                                      "items_enabled",        "items_timestamp_tags",
                                      "items_timestamp_data", "attributes_attribute_type_id",
                                      "items_server_ratings", "user_ratings_local_ratings",
                                      "dlqueue_itemid",       "synths_enabled",
                                      "synths_fxid",          "plugin_scan_fxid"};
    // Made at every open for the search and the download lookups, whatever
    // the schema version.
    expected.insert({"attributes_map_attribute_id", "items_synth_timestamp_data", "items_synth_crc",
                     "items_uploading_id"});
    // An index cannot exist without its table, so this one goes whenever expectedTables drops
    // PLUGIN_SCAN. The two functions must be called with the same flag to describe one database.
    if (updater)
        expected.erase("plugin_scan_fxid");
    return expected;
}

} // namespace DbSchema
