/*
 * Fills a fresh copy of the base database with a small fixed set of rows and, on request, opens
 * the process-wide configuration and database on it. The rows refer to each other by number across
 * the SQL texts, and SearchHome.h names the same numbers, so a changed id has to change
 * everywhere.
 */
#include "support/SearchHome.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "core/Singleton.h"

#include <stdexcept>

namespace {

// ITEMS: id, name, status, enabled, data timestamp, synth, service rating,
// untagged, price, pricing policy, payment key, uploading id, mine.
const char* const presets =
    "insert into ITEMS (ITEM_ID, ITEM_NAME, STATUS, ENABLED, TIMESTAMP_DATA, SYNTH_ID, SERVER_RATINGS, UNTAGGED, "
    "ITEM_PRICE, PRICING_POLICY, ITEM_PAYMENT_KEY, UPLOADING_ID, MINE) values "
    "(1, 'Bass One', 1, 1, 100, 500, 3.0, 0, 0, 0, NULL, 0, 0),"
    "(2, 'bass two', 3, 1, 200, 500, 4.0, 0, 5, 1, 'pk2', 4294967295, 1),"
    "(3, 'Lead Bright', 1, 1, 300, 500, 4.0, 0, 0, 0, '', 0, 1),"
    "(4, 'Dark Lead', 1, 1, 400, 500, 2.0, 0, 0, 0, '', 0, 0),"
    "(5, 'Not Or Near', 1, 1, 500, 500, 0, 1, 0, 0, '', 0, 0),"
    "(6, 'Queued Bass', 0, 1, 10, 500, 0, 0, 0, 0, '', 0, 0),"
    "(7, 'Disabled Bass', 1, 0, 10, 500, 0, 0, 0, 0, '', 0, 0),"
    "(8, 'Foreign Bass', 1, 1, 10, 501, 0, 0, 0, 0, '', 0, 1),"
    "(9, 'Unmapped Bass', 1, 1, 10, 500, 0, 1, 0, 0, '', 0, 0),"
    "(10, 'Trashed Bass', 1, 1, 10, 500, 0, 0, 0, 0, '', 0, 0),"
    "(12, 'It''s Twelve', 1, 1, 600, 500, 0, 1, 0, 0, '', 0, 0),"
    "(120, 'One Twenty', 1, 1, 700, 500, 0, 1, 0, 0, '', 0, 0),"
    "(121, 'Comment Only', 1, 1, 800, 500, 0, 0, 0, 0, '', 0, 0)";

// Copies the names from ITEMS, so it must run after presets. Preset 121 has "bass" only in its
// comment, which tells a search of comments from one of names.
const char* const fullText =
    "insert into ITEMS_FTS (docid, item_name, comments) select ITEM_ID, ITEM_NAME, NULL from ITEMS;"
    "update ITEMS_FTS set comments='a bass comment' where docid=121";

// ATTRIBUTES: id, type, name, level, system, enabled.
const char* const attributes =
    "insert into ATTRIBUTES (ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME, ATTRIBUTE_LEVEL, SYSTEM, ENABLED) values "
    "(500, 2, 'Alpha', 0, 0, 4294967295),"
    "(501, 2, 'Beta', 0, 0, 4294967295),"
    "(10, 1, 'Bass', 0, 0, 4294967295),"
    "(11, 1, 'Lead', 0, 0, 4294967295),"
    "(12, 5, 'Dark', 1, 0, 4294967295),"
    "(13, 5, 'Hidden', 0, 0, 1),"
    "(14, 4, 'Own Bank', 0, 0, 4294967295),"
    "(15, 3, 'Factory', 0, 1, 4294967295),"
    "(16, 5, 'Airy', 3, 0, 4294967295),"
    "(17, 5, 'Bright', 0, 0, 4294967295),"
    "(18, 4, 'Bought Bank', 0, 0, 4294967295),"
    "(19, 4, 'Loose Bank', 0, 0, 4294967295)";

// The synths differ in their SUPPORTED_OS bits, 2 against 1, which is what sets preset 8 apart
// from the others.
const char* const synths =
    "insert into SYNTHS (ATTRIBUTE_ID, FXID, ENABLED, MIN_VERSION, SUPPORTED_OS) values "
    "(500, 'Alph', 1, 0, 2), (501, 'Beta', 1, 0, 1)";

// Preset 9 has no row on purpose. Presets 6 and 7 are mapped like preset 1, so only their status
// or ENABLED value can leave them out, and 10 differs by its extra tag 20005.
const char* const tags =
    "insert into ATTRIBUTES_MAP (ITEM_ID, ATTRIBUTE_ID) values "
    "(1, 500), (1, 10),"
    "(2, 500), (2, 10), (2, 12),"
    "(3, 500), (3, 11), (3, 16),"
    "(4, 500), (4, 11), (4, 12), (4, 13),"
    "(5, 500), (5, 14),"
    "(6, 500), (6, 10),"
    "(7, 500), (7, 10),"
    "(8, 501), (8, 10),"
    "(10, 500), (10, 10), (10, 20005),"
    "(12, 500),"
    "(120, 500),"
    "(121, 500), (121, 11)";

// Preset 4 has a user rating of 5.0 against a service rating of 2.0, so the two can't be confused.
// Banks 14 and 18 differ in MINE, while bank 19 gets no set.
const char* const extras =
    "insert into USER_RATINGS (ITEM_ID, LOCAL_RATINGS) values (4, 5.0);"
    "insert into SETS (ATTRIBUTE_ID, SET_ID, SYNTH_ID, DESIGNER_ID, MINE, PRICE) values "
    "(14, 900, 500, 1, 1, 10), (18, 901, 500, 1, 0, 10)";

} // namespace

SearchHome::SearchHome()
{
    // The first open brings the base file to the current schema.
    home.openDatabase().reset();
    // The tables are filled only after the upgrade, and presets before fullText, which selects
    // from them.
    home.exec(presets);
    home.exec(fullText);
    home.exec(attributes);
    home.exec(synths);
    home.exec(tags);
    home.exec(extras);
}

SearchHome::~SearchHome()
{
    // Runs before the member home is destroyed, so the singletons are gone before the home they
    // were opened on.
    cleanupSingletons();
}

KelDB& SearchHome::openSingletons()
{
    KelConfiguration::instance();
    // Opens the same file the constructor filled; a missing connection afterwards is the sign of
    // failure and becomes an exception.
    KelDB::instance()->open(home.databasePath());
    if (!KelDB::instance()->connection)
        throw std::runtime_error("cannot open " + home.databasePath());
    return *KelDB::instance();
}
