// The search keeps the searchable presets in memory between runs: every
// commit, of this connection or of another one on the same file (the
// updater), must show in the next run, and rows of a transaction that is
// rolled back must not stay behind.
#include "core/KelDB.h"
#include "support/DbHome.h"
#include "support/SearchHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

using Ids = std::vector<Poco::UInt32>;

// What a test keeps of one run after its query and results are gone. bassMatches is -1 when the
// counts hold no entry for the Bass tag, which tells a missing entry apart from a tag with no
// matches.
struct Found {
    Ids ids;
    Poco::UInt32 total;
    Poco::Int32 bassMatches;
};

// The query lives for this run alone and is destroyed before the return, so whatever one run hands
// on to the next is held by db and not by the query.
Found runQuery(KelDB& db, Kel::SearchOrderingCriteria ordering)
{
    KelDBBase::SearchQuery* query = db.createSearchQuery();
    // With a page size of 0 the whole list of matches comes back, so the ids can be compared in
    // full and their number with the total.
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
        // The home's own connection plays the other program on the same file, and the KelDB is the
        // one whose kept presets are under test. A change writes through one of the two.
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
             // Preset 9 has no map rows at first, so the search leaves it out. The Bass row brings
             // it in and raises the count from 2 to 3, and the large timestamp puts it first in
             // the date order.
             home.db().exec("insert into ATTRIBUTES_MAP (ITEM_ID, ATTRIBUTE_ID) values (9, 10)");
             home.db().exec("update ITEMS set TIMESTAMP_DATA = 1e12 where ITEM_ID = 9");
         },
         {9, 121, 120, 12, 5, 4, 3, 2, 1}, 3},
        {"another connection renames", Kel::orderByName,
         [](SearchHome& home, KelDB&) { home.db().exec("update ITEMS set ITEM_NAME='Zed' where ITEM_ID=1"); },
         {2, 121, 4, 12, 3, 5, 120, 1}, 2},
        {"another connection rates", Kel::orderByRatingsThenName,
         [](SearchHome& home, KelDB&) {
             // The user's 9.0 beats the 5 of preset 4, so preset 120 goes from last to first while
             // the other seven keep their order.
             home.db().exec("insert into USER_RATINGS (ITEM_ID, LOCAL_RATINGS) values (120, 9.0)");
         },
         {120, 4, 2, 3, 1, 121, 12, 5}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case, so that no case starts from the rows another one changed.
        SearchHome home;
        auto db = home.openDatabase();
        // This run must come before the change: it fills the kept presets. Without it the run
        // after the change would be the first read of the file and could not show stale rows.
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

    // The run inside the transaction saw seven presets. Had it stored them as the kept ones,
    // preset 1 would still be missing here and the Bass count would be 1.
    const Found after = runQuery(*db, Kel::orderByName);
    EXPECT_EQ(after.ids, all);
    EXPECT_EQ(after.bassMatches, 2);
}

namespace {

// Everything a run can tell about the snapshot, as one text: each order's
// full list, a tag filter, a text search and the tag counts.
std::string everything(KelDB& db)
{
    std::string text;
    // One query serves all the runs below, so each step has to undo the filter of the step before
    // it.
    KelDBBase::SearchQuery* query = db.createSearchQuery();
    query->pageSize = 0;
    KelDBBase::SearchResults results;
    // Adds one line per run, such as "bass: 1 2 (2)" for the untouched presets: the name, the ids
    // in the order found, then the total.
    const auto run = [&](const char* name) {
        db.search(*query, results);
        text += std::string(name) + ":";
        for (const auto& row : results.results)
            text += " " + std::to_string(row.itemId);
        text += " (" + std::to_string(results.total) + ")\n";
    };
    for (const auto ordering : {Kel::orderByName, Kel::orderByDate, Kel::orderByRatingsThenName,
                                Kel::orderByRatingsThenDate}) {
        query->ordering = ordering;
        run(("order " + std::to_string(ordering)).c_str());
    }
    // The counts are those of the last order's run. They have to be written before the two
    // filtered runs, because those search into the same results.
    for (const auto& type : results.tagCounts) {
        text += "type " + std::to_string(type.first) + ":";
        for (const auto& count : type.second)
            text += " " + std::to_string(count.attributeId) + "=" + std::to_string(count.matches);
        text += "\n";
    }
    query->ordering = Kel::orderByName;
    query->includedTags = {SearchHome::bass};
    run("bass");
    // Cleared so that the text run searches all presets and not just those with the Bass tag.
    query->includedTags.clear();
    query->text = "b";
    run("text b");
    db.destroySearchQuery(query);
    return text;
}

// Counts the log entries that tell of a complete read. This is how the tests tell an update from
// the change log from a new read, since both should find the same presets.
std::size_t fullReads(const DbLogCapture& log)
{
    return log.matching("searchable presets in full").size();
}

} // namespace

// After any write the kept presets, brought up to date from the change log,
// find what a fresh read of the file finds. Writes the log cannot describe
// one preset at a time make the next run read everything again.
TEST(SearchSnapshot, UpdatedSnapshotEqualsAFreshRead)
{
    struct Case {
        const char* name;
        std::function<void(SearchHome&, KelDB&)> change;
        // True where the change log cannot bring the kept presets up to date, so that the next run
        // has to read the file again.
        bool readsEverything;
    } cases[] = {
        {"another connection adds a preset",
         [](SearchHome& home, KelDB&) {
             // The text index row is written along with the preset, with the preset's id as its
             // docid, so that the text run has the new name to find.
             home.db().exec("insert into ITEMS (ITEM_ID, ITEM_NAME, STATUS, ENABLED, TIMESTAMP_DATA, SYNTH_ID, "
                            "SERVER_RATINGS) values (30, 'Big Bass', 1, 1, 250, 500, 4.5);"
                            "insert into ITEMS_FTS (docid, item_name) values (30, 'Big Bass');"
                            "insert into ATTRIBUTES_MAP (ITEM_ID, ATTRIBUTE_ID) values (30, 500), (30, 10), (30, 17)");
         },
         false},
        {"a preset is deleted",
         [](SearchHome&, KelDB& db) { db._sqlite3_exec("delete from ITEMS where ITEM_ID = 3"); }, false},
        {"a preset goes to the trash",
         [](SearchHome&, KelDB& db) { db.addPresetTag(4, SearchHome::trash, false, false); }, false},
        {"a preset leaves the trash",
         [](SearchHome&, KelDB& db) { db.removePresetTag(10, SearchHome::trash, false); }, false},
        {"a tag is added and another removed",
         [](SearchHome&, KelDB& db) {
             // Neither preset enters or leaves the full lists through this. The change shows in
             // the counts, and in the Bass run, which loses preset 2.
             db.addPresetTag(1, SearchHome::dark, false, false);
             db.removePresetTag(2, SearchHome::bass, false);
         },
         false},
        {"a preset's first and last map rows",
         [](SearchHome& home, KelDB&) {
             // Map rows alone decide here: preset 9 gets its first ones and becomes searchable,
             // while preset 12 loses its last and drops out, with no write to ITEMS.
             home.db().exec("insert into ATTRIBUTES_MAP (ITEM_ID, ATTRIBUTE_ID) values (9, 500), (9, 17);"
                            "delete from ATTRIBUTES_MAP where ITEM_ID = 12");
         },
         false},
        {"ratings set, changed and removed",
         [](SearchHome& home, KelDB&) {
             // Covers the ways a rating can move: preset 120 is rated and then changed before the
             // next run, preset 1 gets a rating lower than others, preset 4 loses the user's
             // rating and falls back to the service's, and preset 12 changes in ITEMS itself.
             home.db().exec("insert into USER_RATINGS (ITEM_ID, LOCAL_RATINGS) values (120, 4.5), (1, 1.0);"
                            "update USER_RATINGS set LOCAL_RATINGS = 0.5 where ITEM_ID = 120;"
                            "delete from USER_RATINGS where ITEM_ID = 4;"
                            "update ITEMS set SERVER_RATINGS = 4.0 where ITEM_ID = 12");
         },
         false},
        {"a rename",
         [](SearchHome&, KelDB& db) {
             db.onPresetRenameRequested(nullptr, KelEventHub::IdAndName{5, "Aardvark Bass"});
         },
         false},
        {"status, ENABLED and date",
         [](SearchHome& home, KelDB&) {
             // Presets 6 and 7 are not among the eight found at first, so these updates also try
             // rows that were not in the kept presets before.
             home.db().exec("update ITEMS set STATUS = 1 where ITEM_ID = 6;"
                            "update ITEMS set ENABLED = 1 where ITEM_ID = 7;"
                            "update ITEMS set STATUS = 2 where ITEM_ID = 1;"
                            "update ITEMS set TIMESTAMP_DATA = 1 where ITEM_ID = 121");
         },
         false},
        {"a preset is renumbered",
         [](SearchHome& home, KelDB&) {
             // The old number has to go and the new one has to come in. The map rows follow in a
             // second statement, so the preset and its tags change number in separate writes.
             home.db().exec("update ITEMS set ITEM_ID = 200 where ITEM_ID = 2;"
                            "update ATTRIBUTES_MAP set ITEM_ID = 200 where ITEM_ID = 2");
         },
         false},
        {"a batch in one transaction",
         [](SearchHome& home, KelDB&) {
             // Several kinds of write reach the next run together. Preset 33 has status 0 and must
             // stay out although it is new and mapped; preset 5 only gains a tag.
             home.db().exec("begin;"
                            "insert into ITEMS (ITEM_ID, ITEM_NAME, STATUS, ENABLED, TIMESTAMP_DATA, SYNTH_ID) values "
                            "(31, 'Zed', 1, 1, 50, 500), (32, 'Alpha Bass', 3, 1, 60, 500), (33, 'Lost', 0, 1, 0, 500);"
                            "insert into ATTRIBUTES_MAP (ITEM_ID, ATTRIBUTE_ID) values (31, 500), (31, 11), "
                            "(32, 500), (32, 10), (33, 500), (5, 10);"
                            "update ITEMS set ITEM_NAME = 'Bass Zero' where ITEM_ID = 121;"
                            "commit");
         },
         false},
        {"a synth leaves this system",
         [](SearchHome& home, KelDB&) { home.db().exec("update SYNTHS set SUPPORTED_OS = 1 where ATTRIBUTE_ID = 500"); },
         true},
        {"a synth comes to this system",
         [](SearchHome& home, KelDB&) { home.db().exec("update SYNTHS set SUPPORTED_OS = 3 where ATTRIBUTE_ID = 501"); },
         true},
        {"a synth's name row goes",
         [](SearchHome& home, KelDB&) { home.db().exec("delete from ATTRIBUTES where ATTRIBUTE_ID = 500"); }, true},
        {"the rows a run missed were trimmed",
         [](SearchHome& home, KelDB&) {
             // Only the newest log row is left. Applying just that one would rename preset 4 but
             // keep preset 3 in the lists, so the run has to notice that rows it had not yet seen
             // are gone.
             home.db().exec("update ITEMS set STATUS = 0 where ITEM_ID = 3;"
                            "update ITEMS set ITEM_NAME = 'Zulu' where ITEM_ID = 4;"
                            "delete from KEL_SEARCH_CHANGES where SEQ < (select max(SEQ) from KEL_SEARCH_CHANGES)");
         },
         true},
        {"the log trims itself",
         [](SearchHome& home, KelDB&) {
             // 12,000 map rows on the unmapped preset, in one statement.
             home.db().exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 12000) "
                            "insert into ATTRIBUTES_MAP (ITEM_ID, ATTRIBUTE_ID) select 9, 100000 + i from n");
             // Fewer rows are left than the 12,000 inserted, so the log was cut while the
             // statement was being written. The next run has missed some of them and must read in
             // full.
             EXPECT_LE(std::stoi(home.db().scalar("select count(*) from KEL_SEARCH_CHANGES")), 11000);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SearchHome home;
        auto db = home.openDatabase();
        const std::string before = everything(*db);
        // Capturing starts after the first run, whose own complete read must not be counted.
        DbLogCapture log;
        c.change(home, *db);
        const std::string after = everything(*db);
        // Has to be checked before the fresh database below is opened and searched, as that one
        // reads the file too. One call of everything() makes six searches, so a count of 1 also
        // means that the five later ones used what the first had read.
        EXPECT_EQ(fullReads(log), c.readsEverything ? 1u : 0u);
        // Keeps a case from passing with a change that alters nothing the text shows.
        EXPECT_NE(after, before);
        // A new KelDB on the same file has no kept presets, so its text is what the file really
        // holds.
        auto fresh = home.openDatabase();
        EXPECT_EQ(after, everything(*fresh));
    }
}

// Inside this connection's own transaction a run sees its uncommitted writes
// from the change log without keeping them; a write of another connection
// while nothing was open shows at the next run.
TEST(SearchSnapshot, OwnTransactionUpdatesACopy)
{
    SearchHome home;
    auto db = home.openDatabase();
    const std::string committed = everything(*db);
    DbLogCapture log;
    ASSERT_EQ(db->_sqlite3_exec("BEGIN"), 0);
    db->_sqlite3_exec("update ITEMS set ITEM_NAME = 'Aaa' where ITEM_ID = 12");
    // The text with the uncommitted name, kept for the comparison with the committed one below.
    const std::string inside = everything(*db);
    EXPECT_NE(inside, committed);
    ASSERT_EQ(db->_sqlite3_exec("ROLLBACK"), 0);
    // Equal to the first text without a complete read, so the run inside the transaction left the
    // kept presets as they were.
    EXPECT_EQ(everything(*db), committed);
    EXPECT_EQ(fullReads(log), 0u);

    // The rollback also took back the log rows of the first rename, so this one may be logged
    // under the same numbers. A run that had remembered its position inside the transaction could
    // then pass over it.
    home.db().exec("update ITEMS set ITEM_NAME = 'Aaa' where ITEM_ID = 12");
    EXPECT_EQ(everything(*db), inside);
    EXPECT_EQ(fullReads(log), 0u);
}

// A long run of mixed writes, of this connection and of another one, with a
// run after each: names, dates and ratings drawn from a few values, so that
// the orders' ties are broken as a fresh read breaks them.
TEST(SearchSnapshot, MixedWritesInARowMatchAFreshRead)
{
    SearchHome home;
    auto db = home.openDatabase();
    // Fills the kept presets before the capture starts, so that the rounds can demand no complete
    // read at all.
    everything(*db);
    DbLogCapture log;
    // A constant seed gives the same sequence of numbers in each test run, so a failing round can
    // be repeated.
    std::mt19937 random(7);
    const auto pick = [&](const std::vector<std::string>& values) { return values[random() % values.size()]; };
    // An id stays in this list after its preset is deleted, so later writes also meet presets that
    // are no longer there.
    std::vector<std::string> ids = {"1", "2", "3", "4", "5", "6", "7", "9", "10", "12", "120", "121"};
    // 'Twin' and 'twin' are equal under lower() and must be ordered by id. The empty name and NULL
    // are different values to SQLite and sort apart.
    const std::vector<std::string> names = {"'Twin'", "'twin'", "'Bass'", "'Zed'", "''", "NULL", "'Bass Deep'"};
    // Used for dates and for ratings. 200 and 200.0 are equal as numbers, so an integer and a real
    // must tie.
    const std::vector<std::string> values = {"100", "200", "200.0", "0", "NULL", "4.5"};
    const std::vector<std::string> tags = {"500", "10", "11", "12", "16", "17", "20005"};
    // Starts above the ids in the list, so an added preset does not collide with one of them.
    unsigned nextId = 1000;
    const auto write = [&]() -> std::string {
        const std::string id = pick(ids);
        switch (random() % 8) {
        case 0: {
            const std::string added = std::to_string(nextId++);
            ids.push_back(added);
            // The drawn tag can be 500 as well, which repeats the first pair; "or ignore" then
            // skips the second row instead of failing the statement.
            return "insert into ITEMS (ITEM_ID, ITEM_NAME, STATUS, ENABLED, TIMESTAMP_DATA, SYNTH_ID, SERVER_RATINGS) "
                   "values (" + added + ", " + pick(names) + ", " + pick({"1", "3", "0"}) + ", 1, " + pick(values) +
                   ", 500, " + pick(values) + "); insert or ignore into ATTRIBUTES_MAP (ITEM_ID, ATTRIBUTE_ID) values (" +
                   added + ", 500), (" + added + ", " + pick(tags) + ")";
        }
        case 1:
            return "delete from ITEMS where ITEM_ID = " + id;
        case 2:
            return "insert or ignore into ATTRIBUTES_MAP (ITEM_ID, ATTRIBUTE_ID) values (" + id + ", " + pick(tags) + ")";
        case 3:
            return "delete from ATTRIBUTES_MAP where ITEM_ID = " + id + " and ATTRIBUTE_ID = " + pick(tags);
        case 4:
            return "insert or replace into USER_RATINGS (ITEM_ID, LOCAL_RATINGS) values (" + id + ", " + pick(values) +
                   ")";
        case 5:
            return "update ITEMS set ITEM_NAME = " + pick(names) + " where ITEM_ID = " + id;
        case 6:
            return "update ITEMS set STATUS = " + pick({"1", "3", "0"}) + ", TIMESTAMP_DATA = " + pick(values) +
                   " where ITEM_ID = " + id;
        default:
            return "delete from USER_RATINGS where ITEM_ID = " + id;
        }
    };
    for (int round = 0; round < 30; ++round) {
        std::string sql = write();
        // Rounds 4, 9, 14 and so on put three writes into one transaction. As these are even and
        // odd in turn, both connections get such batches.
        if (round % 5 == 4)
            sql = "begin; " + sql + "; " + write() + "; " + write() + "; commit";
        SCOPED_TRACE(sql);
        if (round % 2)
            home.db().exec(sql);
        else
            ASSERT_EQ(db->_sqlite3_exec(sql), 0);
        const std::string after = everything(*db);
        // The round stops the test when this fails, because the later rounds build on the same
        // kept presets.
        ASSERT_EQ(fullReads(log), 0u);
        // Each order as SQLite's ORDER BY sorts the same presets.
        const char* const clauses[] = {
            "lower(I.ITEM_NAME), I.ITEM_ID", "I.TIMESTAMP_DATA DESC, I.ITEM_ID DESC",
            "IFNULL(UR.LOCAL_RATINGS, I.SERVER_RATINGS) DESC, lower(I.ITEM_NAME), I.ITEM_ID",
            "IFNULL(UR.LOCAL_RATINGS, I.SERVER_RATINGS) DESC, I.TIMESTAMP_DATA DESC, I.ITEM_ID DESC"};
        // The order's number is the index of its clause, so the clauses have to stand in the order
        // of the enum's values.
        for (const auto ordering : {Kel::orderByName, Kel::orderByDate, Kel::orderByRatingsThenName,
                                    Kel::orderByRatingsThenDate}) {
            const Ids found = runQuery(*db, ordering).ids;
            std::string list;
            for (const Poco::UInt32 id : found)
                list += (list.empty() ? "" : ", ") + std::to_string(id);
            Ids sorted;
            // SQLite sorts just the presets the search found, so this checks their order alone. A
            // preset missing from the list or one too many shows in the comparison with the fresh
            // read below. The id at the end of each clause leaves a single right order.
            for (const auto& row : home.db().query("select I.ITEM_ID from ITEMS I LEFT JOIN USER_RATINGS UR on "
                                                   "I.ITEM_ID = UR.ITEM_ID where I.ITEM_ID in (" + list +
                                                   ") order by " + clauses[ordering]))
                sorted.push_back(static_cast<Poco::UInt32>(std::stoul(row[0])));
            ASSERT_EQ(found, sorted) << "order " << ordering;
        }
        auto fresh = home.openDatabase();
        ASSERT_EQ(after, everything(*fresh));
        // Drops what the fresh database logged, which the next round would otherwise count as a
        // complete read.
        log.clear();
    }
}
