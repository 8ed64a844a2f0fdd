// Search queries on a dozen presets: which presets a filter finds, what a
// hostile search text finds (and that it logs nothing), the four orders, the
// page window, the row fields and the tag counts in both sort modes.
#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "support/DbHome.h"
#include "support/SearchHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using Ids = std::vector<Poco::UInt32>;
using Query = KelDBBase::SearchQuery;

// Gives each test its own file, database and query. The members are built in the order they stand:
// the database needs the home and the query needs the database, so they must not be reordered.
struct SearchDb : ::testing::Test {
    SearchHome home;
    std::unique_ptr<KelDB> db = home.openDatabase();
    Query* query = db->createSearchQuery();
    KelDBBase::SearchResults results;

    // The destructor's body runs before the members are destroyed, so the query is given back
    // while its database still exists.
    ~SearchDb() override { db->destroySearchQuery(query); }

    // Leaves rows, total and counts in the fixture's results for further checks. The next run
    // searches into the same object, so they have to be read before it.
    Ids run()
    {
        db->search(*query, results);
        return SearchHome::ids(results.results);
    }
    // For checks of which presets are found and not of their order; works on its own copy.
    static Ids sorted(Ids ids)
    {
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Keeps the order in which the search lists the tags, since that order is what the callers
    // check.
    std::vector<Poco::UInt32> listed(Poco::UInt32 type)
    {
        std::vector<Poco::UInt32> ids;
        for (const auto& count : results.tagCounts[type])
            ids.push_back(count.attributeId);
        return ids;
    }
    // Returns 0 for a tag that is listed without matches and -1 for one that is not listed at all.
    Poco::Int32 matches(Poco::UInt32 type, Poco::UInt32 tag)
    {
        for (const auto& count : results.tagCounts[type])
            if (count.attributeId == tag)
                return count.matches;
        return -1;
    }
};

// Ascending, because it is compared with sorted ids.
const Ids everyMatch = {1, 2, 3, 4, 5, 12, 120, 121};

} // namespace

TEST_F(SearchDb, NewQueryHasItsDefaultsAndOwnTable)
{
    Query* second = db->createSearchQuery();
    // rfind with start position 0 can only match at the beginning, so this tests for a prefix.
    EXPECT_EQ(query->tableName.rfind("KELTMP_", 0), 0u);
    EXPECT_NE(second->tableName, query->tableName);
    EXPECT_EQ(query->excludedTags, Ids{SearchHome::trash});
    EXPECT_TRUE(query->includedTags.empty());
    // 2 searches names and comments together; the filter cases below use 0 for names and 1 for
    // comments.
    EXPECT_EQ(query->textField, 2);
    EXPECT_EQ(query->pageSize, 20u);
    EXPECT_EQ(query->ordering, Kel::orderByName);
    EXPECT_EQ(query->flags, 15);
    // A copy of the name, as the query that holds it is destroyed before the second statement
    // needs it.
    const std::string table = second->tableName;
    EXPECT_EQ(db->_sqlite3_exec("select count(*) from " + table), 0);
    db->destroySearchQuery(second);
    // The same statement succeeded above, so its failure now shows that the table went with its
    // query.
    EXPECT_NE(db->_sqlite3_exec("select count(*) from " + table), 0);
}

TEST_F(SearchDb, FiltersFindTheMatchingPresets)
{
    struct Case {
        const char* name;
        // Applied to a query that has just been reset, so a case names only what differs from the
        // defaults.
        std::function<void(Query&)> set;
        Ids found;         // sorted
        Poco::UInt32 total;
    } cases[] = {
        {"default: status, enabled, system bit, map rows, trash", [](Query&) {}, everyMatch, 8},
        {"trash shown once its exclusion is removed", [](Query& q) { q.removeExcludedTag(SearchHome::trash); },
         {1, 2, 3, 4, 5, 10, 12, 120, 121}, 9},
        {"reset excludes the trash again",
         [](Query& q) {
             // Each of the three settings would show if it stayed: the tag or the text would
             // narrow the list, and the missing exclusion would let the trashed preset 10 in.
             q.excludedTags.clear();
             q.includedTags = {SearchHome::bass};
             q.text = "bass";
             q.reset();
         },
         everyMatch, 8},
        {"one required tag", [](Query& q) { q.includedTags = {SearchHome::bass}; }, {1, 2}, 2},
        {"two required tags", [](Query& q) { q.includedTags = {SearchHome::bass, SearchHome::dark}; }, {2}, 1},
        {"a tag required twice counts once",
         [](Query& q) { q.includedTags = {SearchHome::bass, SearchHome::bass}; }, {1, 2}, 2},
        {"repeated among two",
         [](Query& q) { q.includedTags = {SearchHome::lead, SearchHome::dark, SearchHome::lead}; }, {4}, 1},
        {"exclusions lower the total", [](Query& q) { q.excludedTags.push_back(SearchHome::dark); },
         {1, 3, 5, 12, 120, 121}, 6},
        {"a required synth", [](Query& q) { q.includedTags = {SearchHome::alphaSynth}; }, everyMatch, 8},
        {"id prefix #12", [](Query& q) { q.text = "#12"; }, {12, 120, 121}, 3},
        {"id prefix with a quote", [](Query& q) { q.text = "#1'"; }, {}, 0},
        {"# alone filters nothing", [](Query& q) { q.text = "#"; }, everyMatch, 8},
        {"name prefix", [](Query& q) { q.text = "ba"; }, {1, 2, 121}, 3},
        {"two words, the last a prefix", [](Query& q) { q.text = "bass t"; }, {2}, 1},
        {"name column only",
         [](Query& q) {
             // Preset 121 has the word in its comments only, so it is found by both columns
             // together but not here.
             q.text = "bass";
             q.textField = 0;
         },
         {1, 2}, 2},
        {"comments column only",
         [](Query& q) {
             q.text = "bass";
             q.textField = 1;
         },
         {121}, 1},
        {"text and tag", [](Query& q) {
             q.text = "lead";
             q.includedTags = {SearchHome::dark};
         },
         {4}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        query->reset();
        // The column cases change this field, so it is set again for each case, before the case's
        // own settings are applied.
        query->textField = 2;
        query->pageSize = 0;
        c.set(*query);
        EXPECT_EQ(sorted(run()), c.found);
        EXPECT_EQ(results.total, c.total);
    }
}

TEST_F(SearchDb, HostileTextsFindLiteralWordsAndLogNothing)
{
    DbLogCapture log;
    struct Case {
        const char* name;
        // A std::string, since the two long texts are built when the test runs.
        std::string text;
        Ids found;
    } cases[] = {
        {"unbalanced quote", "\"bass", {1, 2, 121}},
        {"unbalanced bracket", "(lead", {3, 4}},
        {"closing bracket", "bass)", {1, 2, 121}},
        {"NOT and OR are words", "Not Or", {5}},
        {"OR does not widen", "bass OR lead", {}},
        {"NOT does not narrow", "lead NOT dark", {}},
        {"NEAR is a word", "not NEAR near", {5}},
        {"NEAR/2 is two words", "bass NEAR/2 one", {}},
        {"column filter is two words", "comments:bass", {}},
        {"caret", "^bass", {1, 2, 121}},
        {"star in the middle", "b*ss", {}},
        {"minus", "-bass", {1, 2, 121}},
        {"apostrophe", "it's", {12}},
        {"apostrophe and quote", "it''s\"", {12}},
        {"only separators", "\"()*:^", {}},
        {"300 characters of one word", std::string(300, 'b'), {}},
        {"300 characters of many words", [] {
             // "bass " is five characters long, so the loop ends at 300 with sixty words. The "tw"
             // after them is the last word and thus a prefix, which leaves only "bass two", preset
             // 2.
             std::string text;
             while (text.size() < 300)
                 text += "bass ";
             return text + "tw";
         }(),
         {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        query->reset();
        query->pageSize = 0;
        query->text = c.text;
        EXPECT_EQ(sorted(run()), c.found);
        // The page size is 0, so the total has to equal the length of the list.
        EXPECT_EQ(results.total, c.found.size());
    }
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list. The capture covers all the texts above.
    EXPECT_TRUE(log.matching("***").empty()) << log.matching("***").front();
    EXPECT_TRUE(log.matching("Slow Query").empty());
}

TEST_F(SearchDb, OrdersAndPages)
{
    struct Case {
        Kel::SearchOrderingCriteria ordering;
        // Presets 2 and 3 share the rating 4, so they show the second key: 2 before 3 by name, 3
        // before 2 by date.
        Ids order;
    } cases[] = {
        {Kel::orderByName, {1, 2, 121, 4, 12, 3, 5, 120}},
        {Kel::orderByDate, {121, 120, 12, 5, 4, 3, 2, 1}},
        // The user's 5 for preset 4 beats the service's 4 for presets 2 and 3.
        {Kel::orderByRatingsThenName, {4, 2, 3, 1, 121, 12, 5, 120}},
        {Kel::orderByRatingsThenDate, {4, 3, 2, 1, 121, 120, 12, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ordering);
        query->ordering = c.ordering;
        query->pageSize = 0;
        query->offset = 0;
        EXPECT_EQ(run(), c.order);
        // A later page is the same order's window.
        query->pageSize = 3;
        // The offset counts presets, not pages: 3 skips the first three, which leaves 4, 12 and 3
        // in the name order.
        query->offset = 3;
        EXPECT_EQ(run(), Ids(c.order.begin() + 3, c.order.begin() + 6));
        EXPECT_EQ(results.total, 8u);
        // Only two of the eight are left here, so the last page is shorter than the page size.
        query->offset = 6;
        EXPECT_EQ(run(), Ids(c.order.begin() + 6, c.order.end()));
    }
    // An order number outside the four lists every match in some order.
    query->ordering = static_cast<Kel::SearchOrderingCriteria>(7);
    // The loop left a page of 3 at offset 6, which would hide most of the matches.
    query->pageSize = 0;
    query->offset = 0;
    EXPECT_EQ(sorted(run()), everyMatch);
}

TEST_F(SearchDb, RowsCarryTheirColumnsAndFlagsChooseWhatIsRead)
{
    query->includedTags = {SearchHome::dark};
    run();
    ASSERT_EQ(SearchHome::ids(results.results), (Ids{2, 4}));
    // Refers into the results, so it is used only until the next run.
    const auto& two = results.results[0];
    EXPECT_EQ(two.name, "bass two");
    EXPECT_EQ(two.synthName, "Alpha");
    EXPECT_EQ(two.synthId, 500u);
    EXPECT_EQ(two.price, 5);
    EXPECT_EQ(two.pricingPolicy, 1);
    EXPECT_EQ(two.paymentKey, "pk2");
    EXPECT_EQ(two.uploadingId, -1);
    EXPECT_TRUE(two.mine);
    EXPECT_EQ(two.status, 3);
    EXPECT_FALSE(two.untagged);
    EXPECT_FLOAT_EQ(two.serverRating, 4.0f);
    // Preset 2 has no rating of the user's. The two ratings are separate fields, and the service's
    // 4 is not copied into this one.
    EXPECT_FLOAT_EQ(two.localRating, 0.0f);
    EXPECT_EQ(two.comments, "");
    EXPECT_FLOAT_EQ(results.results[1].localRating, 5.0f);

    query->includedTags = {SearchHome::alphaSynth};
    query->text = "not";
    run();
    ASSERT_EQ(results.results.size(), 1u);
    // The preset matches the required synth and still counts as untagged, so the synth's own map
    // row is not taken for a tag.
    EXPECT_TRUE(results.results[0].untagged);
    EXPECT_EQ(results.results[0].paymentKey, "");
    EXPECT_FALSE(results.results[0].mine);

    // Without the name and rating flags those fields stay empty; the rating
    // orders read the ratings all the same.
    query->text.clear();
    query->includedTags = {SearchHome::dark};
    // Only the page is asked for, so the rows come without synth names and ratings.
    query->flags = Query::page;
    run();
    ASSERT_EQ(results.results.size(), 2u);
    EXPECT_EQ(results.results[0].synthName, "");
    EXPECT_FLOAT_EQ(results.results[0].serverRating, 0.0f);
    // The flags are unchanged. The order needs the ratings to put preset 4 with 5 before preset 2
    // with 4, and so they appear in the rows as well.
    query->ordering = Kel::orderByRatingsThenName;
    run();
    ASSERT_EQ(SearchHome::ids(results.results), (Ids{4, 2}));
    EXPECT_FLOAT_EQ(results.results[0].localRating, 5.0f);
    EXPECT_FLOAT_EQ(results.results[1].serverRating, 4.0f);

    // Without the page flag the page and tag counts stay as they were.
    results.tagCounts[1] = {{99, 1, false}};
    query->flags = 0;
    // Dropping the tag raises the matches from 2 to 8. The new total proves that the search ran,
    // while the rows and the marker entry 99 stay from before.
    query->includedTags.clear();
    run();
    EXPECT_EQ(SearchHome::ids(results.results), (Ids{4, 2}));
    EXPECT_EQ(results.total, 8u);
    EXPECT_EQ(results.tagCounts[1].front().attributeId, 99u);
}

TEST_F(SearchDb, TagCountsCountTheMatchesAndSortByLevelAndMatches)
{
    run();
    // Instrument tags: Lead on 3, 4, 121 before Bass on 1, 2 (trashed 10 and
    // the left-out presets do not count).
    EXPECT_EQ(listed(1), (Ids{SearchHome::lead, SearchHome::bass}));
    EXPECT_EQ(matches(1, SearchHome::lead), 3);
    EXPECT_EQ(matches(1, SearchHome::bass), 2);
    // Timbres: Dark (level 1, two matches), Airy (level 3, one), Bright
    // (level 0 but none) last; Hidden is not enabled on this system.
    EXPECT_EQ(listed(5), (Ids{SearchHome::dark, SearchHome::airy, SearchHome::bright}));
    EXPECT_EQ(matches(2, SearchHome::alphaSynth), 8);
    // A synth without matches is still listed, with 0; a missing entry would give -1.
    EXPECT_EQ(matches(2, SearchHome::foreignSynth), 0);
    EXPECT_EQ(matches(10000, SearchHome::trash), 0);
    for (const auto& type : results.tagCounts)
        for (const auto& count : type.second)
            EXPECT_FALSE(count.onCurrentPreset);

    // The counts follow the query; a second run reuses the statement.
    query->includedTags = {SearchHome::dark};
    run();
    // Presets 2 and 4 are left: 2 carries Bass and 4 carries Lead.
    EXPECT_EQ(matches(1, SearchHome::bass), 1);
    EXPECT_EQ(matches(1, SearchHome::lead), 1);
    EXPECT_EQ(matches(5, SearchHome::airy), 0);
    // Airy has lost its one match. Both tags without matches now stand after Dark and are ordered
    // by level, so Bright with 0 comes before Airy with 3.
    EXPECT_EQ(listed(5), (Ids{SearchHome::dark, SearchHome::bright, SearchHome::airy}));
}

TEST(SearchSettings, QueriesTakeTheirSettingsWhenCreated)
{
    SearchHome home;
    // The settings are written before the databases are opened, so that they are in place when the
    // query is created.
    home.addSetting("presetDatabase.autoSort", "false");
    home.addSetting("presetDatabase.itemsPerPage", "3");
    home.addSetting("presetDatabase.defaultSortingMode", "1");
    KelDB& db = home.openSingletons();
    Query* query = db.createSearchQuery();
    EXPECT_EQ(query->pageSize, 3u);
    EXPECT_EQ(query->ordering, Kel::orderByDate);

    KelDBBase::SearchResults results;
    db.search(*query, results);
    // The page size and the date order both come from the settings, as the test sets neither on
    // the query.
    EXPECT_EQ(SearchHome::ids(results.results), (Ids{121, 120, 12}));
    EXPECT_EQ(results.total, 8u);
    // Level, then name, whatever the matches.
    std::vector<Poco::UInt32> timbres, instruments;
    for (const auto& count : results.tagCounts[5])
        timbres.push_back(count.attributeId);
    for (const auto& count : results.tagCounts[1])
        instruments.push_back(count.attributeId);
    // Bright is first by its level although it has no matches, the reverse of the default sorting.
    EXPECT_EQ(timbres, (Ids{SearchHome::bright, SearchHome::dark, SearchHome::airy}));
    // Lead has three matches and Bass two, yet Bass comes first: without automatic sorting the
    // matches do not matter.
    EXPECT_EQ(instruments, (Ids{SearchHome::bass, SearchHome::lead}));

    // A changed setting orders the next search: by level, those without
    // matches after the others, then the most matches first.
    KelConfiguration::instance()->database.autoSort = true;
    // The same query is used again, so this setting is read by the search, whereas page size and
    // order were taken when the query was created.
    db.search(*query, results);
    std::vector<std::pair<int, Poco::Int32>> keys;
    // Turns the expected order into ascending pairs. The 10 moves tags without matches behind the
    // others, and the minus sign puts more matches first: Dark gives (1, -2), Airy (3, -1) and
    // Bright (10, 0).
    for (const auto& count : results.tagCounts[5])
        keys.emplace_back(db.attributeInfo(count.attributeId).level + (count.matches == 0 ? 10 : 0), -count.matches);
    // is_sorted is true for an empty list, so the number of tags has to be checked as well.
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    db.destroySearchQuery(query);
}

TEST_F(SearchDb, PresetTagsAreAppended)
{
    // The 77 stands for what a caller already has in the list; it has to be there afterwards.
    Ids tags = {77};
    EXPECT_TRUE(db->getPresetTags(4, tags));
    EXPECT_EQ(sorted(tags), (Ids{11, 12, 13, 77, 500}));
    Ids none;
    // An id without a preset is no error: the call succeeds and adds nothing.
    EXPECT_TRUE(db->getPresetTags(999, none));
    EXPECT_TRUE(none.empty());
}

TEST(SearchNoDatabase, RunsOfAQueryWithoutTableFindNothing)
{
    DbHome home;
    KelDB db;   // never opened
    DbLogCapture log;
    // A query is handed out even though there is no database to make its table in.
    KelDBBase::SearchQuery* query = db.createSearchQuery();
    KelDBBase::SearchResults results;
    // A value left from an earlier run, to show that the search sets the total to 0 and does not
    // simply return early.
    results.total = 5;
    db.search(*query, results);
    EXPECT_TRUE(results.results.empty());
    EXPECT_TRUE(results.tagCounts.empty());
    EXPECT_EQ(results.total, 0u);
    // Giving the query back has to work without a table to drop.
    db.destroySearchQuery(query);
}
