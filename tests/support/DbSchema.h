// The schema of "keldb.s3db" after every upgrade step, as the database tests
// compare it: one text per table ("NAME TYPE [NOT NULL] [DEFAULT x] [KEY n]"
// for each column, in name order) and the lists of named indexes and triggers.
#pragma once

#include <map>
#include <set>
#include <string>

class DbHome;

namespace DbSchema {

// Table name (upper case) to its column text, read from the file.
std::map<std::string, std::string> tables(const DbHome& home);
// Names of the indexes the program created (SQLite's own ones excluded).
std::set<std::string> indexes(const DbHome& home);
// Names of the triggers in the file.
std::set<std::string> triggers(const DbHome& home);

// The schema at core version 8 and plug-in version 19, or 16 for the updater
// (which has no PLUGIN_SCAN).
std::map<std::string, std::string> expectedTables(bool updater);
std::set<std::string> expectedIndexes(bool updater);
// The search's change-log triggers, the same in both flavours.
std::set<std::string> expectedTriggers();

} // namespace DbSchema
