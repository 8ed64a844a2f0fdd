// The search keeps the searchable presets in memory between runs: every
// commit, of this connection or of another one on the same file (the
// updater), must show in the next run, and rows of a transaction that is
// rolled back must not stay behind.
#include "core/KelDB.h"
#include "support/DbHome.h"
#include "support/SearchHome.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Ids = std::vector<Poco::UInt32>;

struct Found {
    Ids ids;
    Poco::UInt32 total;
    Poco::Int32 bassMatches;
};

Found runQuery(KelDB& db, Kel::SearchOrderingCriteria ordering)
{
    KelDBBase::SearchQuery* query = db.createSearchQuery();
    query->pageSize = 0;
    query->ordering = ordering;
    KelDBBase::SearchResults results;
    db.search(*query, results);
    db.destroySearchQuery(query);
    Found found{SearchHome::ids(results.results), results.total, -1};
    for (const auto& count : results.tagCounts[1])
        if (count.attributeId == SearchHome::bass)
            found.bassMatches = count.matches;
    return found;
}

} // namespace

TEST(SearchSnapshot, EveryCommitShowsInTheNextRun)
{
    struct Case {
        const char* name;
        Kel::SearchOrderingCriteria ordering;
        std::function<void(SearchHome&, KelDB&)> change;
        Ids ids;   // in the order's order
        Poco::Int32 bassMatches;
    } cases[] = {
        {"own write leaves a preset out", Kel::orderByName,
         [](SearchHome&, KelDB& db) { db._sqlite3_exec("update ITEMS set STATUS=0 where ITEM_ID=1"); },
         {2, 121, 4, 12, 3, 5, 120}, 1},
        {"own tag removal lowers the counts", Kel::orderByName,
         [](SearchHome&, KelDB& db) { db._sqlite3_exec("delete from ATTRIBUTES_MAP where ITEM_ID=2 and ATTRIBUTE_ID=10"); },
         {1, 2, 121, 4, 12, 3, 5, 120}, 1},
        {"another connection maps a preset", Kel::orderByDate,
         [](SearchHome& home, KelDB&) {
             home.db().exec("insert into ATTRIBUTES_MAP (ITEM_ID, ATTRIBUTE_ID) values (9, 10)");
             home.db().exec("update ITEMS set TIMESTAMP_DATA = 1e12 where ITEM_ID = 9");
         },
         {9, 121, 120, 12, 5, 4, 3, 2, 1}, 3},
        {"another connection renames", Kel::orderByName,
         [](SearchHome& home, KelDB&) { home.db().exec("update ITEMS set ITEM_NAME='Zed' where ITEM_ID=1"); },
         {2, 121, 4, 12, 3, 5, 120, 1}, 2},
        {"another connection rates", Kel::orderByRatingsThenName,
         [](SearchHome& home, KelDB&) {
             home.db().exec("insert into USER_RATINGS (ITEM_ID, LOCAL_RATINGS) values (120, 9.0)");
         },
         {120, 4, 2, 3, 1, 121, 12, 5}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SearchHome home;
        auto db = home.openDatabase();
        const Found before = runQuery(*db, c.ordering);
        EXPECT_EQ(before.total, 8u);
        EXPECT_EQ(before.bassMatches, 2);
        c.change(home, *db);
        const Found after = runQuery(*db, c.ordering);
        EXPECT_EQ(after.ids, c.ids);
        EXPECT_EQ(after.total, c.ids.size());
        EXPECT_EQ(after.bassMatches, c.bassMatches);
    }
}

TEST(SearchSnapshot, RowsOfARolledBackTransactionDoNotStay)
{
    SearchHome home;
    auto db = home.openDatabase();
    const Ids all = {1, 2, 121, 4, 12, 3, 5, 120};
    EXPECT_EQ(runQuery(*db, Kel::orderByName).ids, all);

    // A run inside this thread's own transaction sees its uncommitted rows.
    ASSERT_EQ(db->_sqlite3_exec("BEGIN"), 0);
    db->_sqlite3_exec("update ITEMS set STATUS=0 where ITEM_ID=1");
    EXPECT_EQ(runQuery(*db, Kel::orderByName).ids, (Ids{2, 121, 4, 12, 3, 5, 120}));
    ASSERT_EQ(db->_sqlite3_exec("ROLLBACK"), 0);

    const Found after = runQuery(*db, Kel::orderByName);
    EXPECT_EQ(after.ids, all);
    EXPECT_EQ(after.bassMatches, 2);
}
