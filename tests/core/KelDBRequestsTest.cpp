// Tags, ratings and the request handlers of the preset database: the merge of
// the service's tag list with the user's uploaded changes, the upload queue's
// bookkeeping, and the hub requests fired directly at a real database file.
#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "core/Singleton.h"
#include "support/DbEvents.h"
#include "support/DbHome.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// This is 2^31 + 2, so the top bit is set and the value needs the unsigned suffix. The deletion
// test expects a preset with this id to go and preset 1234 to stay. The SQL seeds and the expected
// texts spell the number out, so a change here has to be made there as well.
constexpr Poco::UInt32 local1 = 2147483650u;

// The text of the tables a deletion may change, one line per table.
std::string deletionState(const DbHome& home)
{
    // The labels are the keys by which withLines() finds a line, and their order is the order of
    // the seeded text in the deletion test. Each query sorts its rows, so the text does not depend
    // on the order of storage. The attributes query starts at 29999, which hides the fixed tags up
    // to 20006 and synth 500.
    const std::pair<const char*, const char*> queries[] = {
        {"items", "select ITEM_ID from ITEMS order by 1"},
        {"ratings", "select ITEM_ID from USER_RATINGS order by 1"},
        {"fts", "select DOCID from ITEMS_FTS order by 1"},
        {"map", "select ITEM_ID, ATTRIBUTE_ID from ATTRIBUTES_MAP order by 1, 2"},
        {"assets map", "select ITEM_ID, ASSET_ID from ASSETS_MAP order by 1, 2"},
        {"upload queue", "select ITEM_ID, ATTRIBUTE_ID from ATTRIBUTES_UPLOAD_QUEUE order by 1, 2"},
        {"dlqueue", "select ITEM_ID from DLQUEUE order by 1"},
        {"assets", "select SYNTH_ID, ASSET_ID from ASSETS order by 1, 2"},
        {"sets", "select ATTRIBUTE_ID from SETS order by 1"},
        {"synths", "select ATTRIBUTE_ID from SYNTHS order by 1"},
        {"controls", "select ATTRIBUTE_ID, IDX from SYNTHS_USERCONTROLS order by 1, 2"},
        {"paths", "select ATTRIBUTE_ID, PLUGIN_PATH from SYNTHS_PLUGIN_PATH order by 1"},
        {"attributes", "select ATTRIBUTE_ID from ATTRIBUTES where ATTRIBUTE_ID>=29999 order by 1"},
    };
    // An emptied table still gives its line, such as "dlqueue=", so a deletion of the last row
    // shows up as a changed line and not as a missing one.
    std::string text;
    for (const auto& query : queries)
        text += std::string(query.first) + "=" + home.rows(query.second) + "\n";
    return text;
}

// A database holding a service synth (500) with a service preset and a
// local one, a user synth (30002) with two presets, an asset, a set, a
// control and a plug-in path, and the user tags 29999 and 30005.
struct DeletionHome {
    // The order of the members matters: db is destroyed before home, so the database object goes
    // while the home it was opened from still exists.
    DbHome home;
    std::unique_ptr<KelDB> db;
    DeletionHome()
    {
        // The table upgrades come first; the caches are loaded afterwards.
        home.openDatabase();
        // ITEMS is filled before the tables that copy their ids from it with a select. The four
        // presets cover the cases that matter: 1234 is a service preset and 2147483650 a local one
        // of the same synth, while the other two belong to the user's synth and the last of them
        // also waits in DLQUEUE. Tag 30005 sits on two presets and is queued for all four.
        home.exec("insert into ATTRIBUTES(ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME) values "
                  "(500, 2, 'Service synth'), (30002, 2, 'My synth'), (30005, 10000, 'My tag'), (29999, 10000, 'Low');"
                  "insert into SYNTHS(ATTRIBUTE_ID, FXID, ENABLED) values (500, 'SERV', 1), (30002, 'MINE', 1);"
                  "insert into SYNTHS_PLUGIN_PATH values (30002, 2, '/vst/mine.so');"
                  "insert into SYNTHS_USERCONTROLS values (30002, 0, 7);"
                  "insert into ASSETS(SYNTH_ID, ASSET_ID, ASSET_SIZE, NCHUNKS) values (30002, 1, 10, 1), (500, 2, 10, 1);"
                  "insert into SETS values (4000, 1, 30002, 9, 0, 5);"
                  "insert into ITEMS(ITEM_ID, SYNTH_ID, STATUS) values (1234, 500, 1), (2147483650, 500, 1), "
                  "(2147483651, 30002, 1), (2147483652, 30002, 0);"
                  "insert into USER_RATINGS(ITEM_ID) select ITEM_ID from ITEMS;"
                  "insert into ITEMS_FTS(DOCID, ITEM_NAME) select ITEM_ID, 'x' from ITEMS;"
                  "insert into ATTRIBUTES_MAP select ITEM_ID, SYNTH_ID from ITEMS;"
                  "insert into ATTRIBUTES_MAP values (1234, 30005), (2147483650, 30005), (1234, 29999);"
                  "insert into ASSETS_MAP select ITEM_ID, 1 from ITEMS;"
                  "insert into ATTRIBUTES_UPLOAD_QUEUE(ITEM_ID, ATTRIBUTE_ID, REMOVE) select ITEM_ID, 30005, 0 from ITEMS;"
                  "insert into DLQUEUE(ITEM_ID) values (2147483652)");
        // Only this second KelDB is kept. The object returned by the first open is gone at the end
        // of its statement, before the rows are inserted.
        db = home.openDatabase();
    }
    std::string state() const { return deletionState(home); }
};

// text with each line of changed put in place of its table's line.
std::string withLines(std::string text, const std::string& changed)
{
    // Each line of changed, the last one included, must end in a newline, because the loop moves
    // on to the position after it. An empty changed skips the loop and gives text back as it was.
    for (std::size_t at = 0; at < changed.size();) {
        const std::size_t end = changed.find('\n', at) + 1;
        const std::string line = changed.substr(at, end - at);
        // The equals sign is part of the key, so "assets=" cannot match the line that starts with
        // "assets map=".
        const std::string table = line.substr(0, line.find('=') + 1);
        // Tables are matched at the start of a line ("map=" is not "assets map=").
        const std::size_t old = ("\n" + text).find("\n" + table);
        // The search ran over text with a newline put in front, so the position of the newline
        // found there is the position of the label in text itself. With "items=1\nratings=2\n" the
        // label "ratings=" is found at 8, which is where it starts. The length replaced takes in
        // the old newline, as line brings its own. A label that text does not have makes replace()
        // throw std::out_of_range.
        text.replace(old, text.find('\n', old) + 1 - old, line);
        at = end;
    }
    return text;
}

// The database is already open when a test body starts. Rows a test inserts with home.exec()
// therefore reach the tables but not the caches loaded at open, and a test that needs them cached
// opens the database again.
struct RequestsDb : ::testing::Test {
    DbHome home;
    std::unique_ptr<KelDB> db = home.openDatabase();
};

// Records the row a later follower of the rating request finds.
struct RatingFollower {
    // A pointer to the test's own home, which has to outlive the subscription.
    const DbHome* home;
    std::string seen;
    // The query runs inside the notification, so seen holds what the table contained at that
    // moment and not what it contains once notify() has returned. The item id is fixed at 10, the
    // one the rating test uses.
    void on(const void*, KelEventHub::RatingRequest&)
    {
        seen = home->rows("select LOCAL_RATINGS, UPLOADED from USER_RATINGS where ITEM_ID=10");
    }
};

} // namespace

TEST_F(RequestsDb, ServiceTagListKeepsTheUsersUploadedChanges)
{
    // Preset 42: 9 is the user's uploaded addition, 7 his uploaded removal,
    // 11 an addition still waiting (the service's list wins over it).
    home.exec("insert into ATTRIBUTES_MAP values (42, 5), (42, 9), (42, 11), (42, 20000), (42, 30001), (43, 5);"
              "insert into ATTRIBUTES_UPLOAD_QUEUE(ITEM_ID, ATTRIBUTE_ID, REMOVE, UPLOADED) values "
              "(42, 9, 0, 1), (42, 7, 1, 1), (42, 11, 0, 0)");
    // The recorder is in place before the first call and stays for the whole test, so the later
    // checks on its size count every event since here.
    DbEventRecord<const Poco::UInt32> changed(KelEventHub::presetTagsChanged);

    // Traced through the merge: 3 comes from the service; 7 is in its list too but is held back by
    // the uploaded removal; 5 is dropped because the list lacks it; 9 stays because of the
    // uploaded addition; 11 goes because its addition was not uploaded. The tags 20000 and 30001
    // stay although the list does not name them.
    EXPECT_TRUE(db->setPresetTags(42, {3, 7}, true));
    EXPECT_EQ(home.rows("select ATTRIBUTE_ID from ATTRIBUTES_MAP where ITEM_ID=42 order by 1"), "3,9,20000,30001");
    // Preset 43 also has tag 5, which shows that the tag is removed for preset 42 alone.
    EXPECT_EQ(home.rows("select ITEM_ID, ATTRIBUTE_ID from ATTRIBUTES_MAP where ITEM_ID!=42"), "43:5");
    // The merge reads the queue but leaves its rows alone, the waiting addition of 11 included, so
    // that one can still be uploaded.
    EXPECT_EQ(home.rows("select ATTRIBUTE_ID, REMOVE, UPLOADED from ATTRIBUTES_UPLOAD_QUEUE order by 1"),
              "7:1:1,9:0:1,11:0:0");
    EXPECT_EQ(changed.payloads, (std::vector<Poco::UInt32>{42}));

    // With false as the last argument the list is still merged, but presetTagsChanged is not fired
    // and the count stays at 1.
    EXPECT_TRUE(db->setPresetTags(42, {3}, false));
    EXPECT_EQ(changed.payloads.size(), 1u);

    // A tag that cannot be mapped undoes the whole list and fires nothing.
    home.exec("create table SPARE(X); create trigger FAILING before insert on ATTRIBUTES_MAP "
              "when new.ATTRIBUTE_ID=666 begin insert into SPARE values (1); end; drop table SPARE");
    // The trigger writes to a table that has been dropped by now, so an insert of tag 666 fails
    // when it runs. Tag 4 comes first in the list and can be mapped, so an equal dump afterwards
    // proves that the work done before the failure was taken back too.
    const std::string before = home.dump({"ATTRIBUTES_MAP"});
    EXPECT_FALSE(db->setPresetTags(42, {4, 666}, true));
    EXPECT_EQ(home.dump({"ATTRIBUTES_MAP"}), before);
    EXPECT_EQ(changed.payloads.size(), 1u);
}

TEST_F(RequestsDb, TagUploadsMarkOnlyTheirAttributeRemovalAndPresets)
{
    // The delete at the start gives each case the same five unsent rows. They differ in one
    // respect at a time from a removal of 12 on preset 40: another preset, an addition, or another
    // tag.
    const char* const seed = "delete from ATTRIBUTES_UPLOAD_QUEUE;"
                             "insert into ATTRIBUTES_UPLOAD_QUEUE(ITEM_ID, ATTRIBUTE_ID, REMOVE, UPLOADED) values "
                             "(40, 12, 1, 0), (41, 12, 1, 0), (42, 12, 1, 0), (43, 12, 0, 0), (40, 13, 1, 0)";
    // A row is marked only when tag, preset and direction all match. The first case leaves 42:12
    // because the preset is not listed, 43:12 because it is an addition and 40:13 because it is
    // another tag. The second lists preset 40 as well, but its row for 12 is a removal, so only
    // 43:12 is marked.
    struct Case {
        const char* name;
        Poco::UInt32 attribute;
        std::vector<unsigned> presets;
        bool removal;
        const char* uploaded;   // ITEM_ID:ATTRIBUTE_ID of the rows marked sent
    } cases[] = {
        {"removals of 12", 12, {40, 41}, true, "40:12,41:12"},
        {"addition of 12", 12, {43, 40}, false, "43:12"},
        {"no ids", 12, {}, true, ""},
    };
    // One capture spans all the cases, so the check after the loop also covers the empty list of
    // presets, which must return true without a "***" line in the log.
    DbLogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        home.exec(seed);
        EXPECT_TRUE(db->markTagUploadsDone(c.attribute, c.presets, c.removal));
        EXPECT_EQ(home.rows("select ITEM_ID, ATTRIBUTE_ID from ATTRIBUTES_UPLOAD_QUEUE where UPLOADED=1 order by 1, 2"),
                  c.uploaded);
    }
    EXPECT_TRUE(log.matching("***").empty());
}

TEST(KelDBRequestsTest, DeletionsTakeOnlyWhatTheUserOwns)
{
    // Synth 500 is the service's, 30002 the user's own (cached at open).
    const std::string seeded = "items=1234,2147483650,2147483651,2147483652\n"
                      "ratings=1234,2147483650,2147483651,2147483652\n"
                      "fts=1234,2147483650,2147483651,2147483652\n"
                      "map=1234:500,1234:29999,1234:30005,2147483650:500,2147483650:30005,2147483651:30002,"
                      "2147483652:30002\n"
                      "assets map=1234:1,2147483650:1,2147483651:1,2147483652:1\n"
                      "upload queue=1234:30005,2147483650:30005,2147483651:30005,2147483652:30005\n"
                      "dlqueue=2147483652\n"
                      "assets=500:2,30002:1\n"
                      "sets=4000\n"
                      "synths=500,30002\n"
                      "controls=30002:0\n"
                      "paths=30002:/vst/mine.so\n"
                      "attributes=29999,30002,30005\n";

    // Each case names only the lines that change, so a table that is not mentioned is checked to
    // be untouched. For the user tag this means that the queue rows of 30005 stay although the tag
    // and its mappings go. For the user synth it takes in both of its presets with their ratings,
    // full-text rows and mappings.
    struct Case {
        const char* name;
        bool preset;                   // a preset removal, else an attribute removal
        Poco::UInt32 id;
        const char* changed;           // the lines of state() that differ from seeded
        std::vector<Poco::UInt32> presetRemoved;
        std::vector<Poco::UInt32> attributeRemoved;
    } cases[] = {
        {"service preset", true, 1234, "", {}, {}},
        {"attribute below 30000", false, 29999, "", {}, {}},
        {"local preset", true, local1,
         "items=1234,2147483651,2147483652\n"
         "ratings=1234,2147483651,2147483652\n"
         "fts=1234,2147483651,2147483652\n"
         "map=1234:500,1234:29999,1234:30005,2147483651:30002,2147483652:30002\n"
         "assets map=1234:1,2147483651:1,2147483652:1\n"
         "upload queue=1234:30005,2147483651:30005,2147483652:30005\n",
         {local1},
         {}},
        {"user tag", false, 30005,
         "map=1234:500,1234:29999,2147483650:500,2147483651:30002,2147483652:30002\n"
         "attributes=29999,30002\n",
         {},
         {30005}},
        // The plug-in path stays; no presetRemoved, so the files stay too.
        {"user synth", false, 30002,
         "items=1234,2147483650\n"
         "ratings=1234,2147483650\n"
         "fts=1234,2147483650\n"
         "map=1234:500,1234:29999,1234:30005,2147483650:500,2147483650:30005\n"
         "assets map=1234:1,2147483650:1\n"
         "upload queue=1234:30005,2147483650:30005\n"
         "dlqueue=\n"
         "assets=500:2\n"
         "sets=\n"
         "synths=500\n"
         "controls=\n"
         "attributes=29999,30005\n",
         {},
         {30002}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The deletion destroys what the seed put in, so each case builds its own database.
        DeletionHome home;
        // The comparison after the request is built from seeded, so this first confirms that
        // seeded describes the database as it stands before the request.
        EXPECT_EQ(home.state(), seeded);
        // Both events are recorded in each case, because an event of the wrong kind would be an
        // error too: removing the user synth takes two presets along but must report only the
        // attribute.
        DbEventRecord<const Poco::UInt32> presetRemoved(KelEventHub::presetRemoved);
        DbEventRecord<const Poco::UInt32> attributeRemoved(KelEventHub::attributeRemoved);
        // The test calls no method of KelDB for the deletion. The open database reacts to the hub
        // event, and the work is done when notify() returns, so the checks can follow directly.
        if (c.preset)
            KelEventHub::presetRemoveRequested.notify(this, c.id);
        else
            KelEventHub::presetRemoveUserTagRequested.notify(this, c.id);
        EXPECT_EQ(home.state(), withLines(seeded, c.changed));
        EXPECT_EQ(presetRemoved.payloads, c.presetRemoved);
        EXPECT_EQ(attributeRemoved.payloads, c.attributeRemoved);
        // The caches follow the tables.
        EXPECT_EQ(home.db->attributeInfo(30005).typeId, c.id == 30005 ? 0u : 10000u);
        // An id the cache does not know gives typeId 0, which is how the line above tells that
        // 30005 has gone. 29999 must keep its type in each case, also in the one that asks for its
        // removal.
        EXPECT_EQ(home.db->attributeInfo(29999).typeId, 10000u);
        // With a null second argument the call only tells whether the synth is known.
        EXPECT_EQ(home.db->getSynth(30002, nullptr), c.id != 30002);
        // The members of a type are a second place that holds the id, next to the attribute's own
        // entry, and both have to follow the deletion. The count of 1 in the other cases also
        // rules out a duplicate.
        const auto& userTags = home.db->attributeTypeCache[10000].members;
        EXPECT_EQ(std::count(userTags.begin(), userTags.end(), 30005u), c.id == 30005 ? 0 : 1);
    }
}

TEST_F(RequestsDb, NewUserTagsTakeTheirLevelFromLeadingDashes)
{
    // The fixed tags up to 20006 come with the base database.
    home.exec("insert into ATTRIBUTES(ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME) values (30007, 10000, 'Old')");
    // The order of the cases matters: each new id is one above the highest so far, so the seeded
    // 30007 leads to 30008 for the first and 30013 for the last. At most two leading dashes count
    // towards the level, so "---x" gives level 2 and keeps one dash. A space after the dashes is
    // dropped, but a space before them stops the count, so " -Pads" has level 0 and is named
    // "-Pads".
    struct Case {
        Poco::UInt32 type;
        const char* text;
        Poco::Int32 level;
        const char* name;
        Poco::UInt32 id;
    } cases[] = {
        {10000, "Plain", 0, "Plain", 30008},
        {10000, "--Drums", 2, "Drums", 30009},
        {10000, "- Pads", 1, "Pads", 30010},
        {10000, " -Pads", 0, "-Pads", 30011},
        {10000, "---x", 2, "-x", 30012},
        {2, "Bob's synth", 0, "Bob's synth", 30013},
    };
    // Subscribed once for the whole test, so that the failing insert at the end can be checked for
    // firing nothing more.
    DbEventRecord<const Poco::UInt32> added(KelEventHub::attributeAdded);
    std::vector<Poco::UInt32> ids;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The third field is the answer: the handler writes the new id into it, so the request has
        // to be a variable that is still there after notify().
        KelEventHub::NewUserTagRequest request(c.type, c.text, 0);
        KelEventHub::presetNewUserTagRequested.notify(this, request);
        EXPECT_EQ(std::get<2>(request), c.id);
        // The expected ENABLED value, 4294967295, has all 32 bits set. The apostrophe in the last
        // case has to reach the table unchanged.
        EXPECT_EQ(home.query("select ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME, ATTRIBUTE_LEVEL, ENABLED from ATTRIBUTES "
                             "where ATTRIBUTE_ID=" + std::to_string(c.id)),
                  (std::vector<std::vector<std::string>>{
                      {std::to_string(c.type), c.name, std::to_string(c.level), "4294967295"}}));
        // The database is not opened again, so this reads what the handler itself put into the
        // cache.
        const auto info = db->attributeInfo(c.id);
        EXPECT_EQ(info.name, c.name);
        EXPECT_EQ(info.typeId, c.type);
        EXPECT_EQ(info.level, c.level);
        EXPECT_FALSE(info.system);
        // The new id must also be listed under its type, which is tag type 10000 in all cases but
        // the last.
        const auto& members = db->attributeTypeCache[c.type].members;
        EXPECT_NE(std::find(members.begin(), members.end(), c.id), members.end());
        ids.push_back(c.id);
    }
    // One event for each new attribute, in the order of the requests.
    EXPECT_EQ(added.payloads, ids);

    // A failing insert hands 0 back and changes nothing.
    home.exec("create trigger REFUSE before insert on ATTRIBUTES begin select raise(abort, 'refused'); end");
    // The 77 makes the next check mean something: had the field started at 0, a handler that never
    // wrote to it would pass as well.
    KelEventHub::NewUserTagRequest refused(10000, "Never", 77);
    KelEventHub::presetNewUserTagRequested.notify(this, refused);
    EXPECT_EQ(std::get<2>(refused), 0u);
    // 30014 is the id this request would have been given, and typeId 0 shows that it did not get
    // into the cache.
    EXPECT_EQ(db->attributeInfo(30014).typeId, 0u);
    EXPECT_EQ(added.payloads, ids);
}

TEST(KelDBRequestsTest, FirstUserTagIdIs30000)
{
    DbHome home;
    // The premise of the test: one above the highest id would be 20007, so the 30000 expected
    // below can only come from a lower bound for user tags.
    ASSERT_EQ(home.scalar("select max(ATTRIBUTE_ID) from ATTRIBUTES"), "20006");
    auto db = home.openDatabase();
    KelEventHub::NewUserTagRequest request(10000, "First", 0);
    // The sender is null here, so the handler has to work without it.
    KelEventHub::presetNewUserTagRequested.notify(nullptr, request);
    EXPECT_EQ(std::get<2>(request), 30000u);
}

TEST_F(RequestsDb, RatingsKeepThePreviousLocalRatingAndWaitForUpload)
{
    // Subscribed before the database, at a later priority: it must still
    // find the rating written.
    db.reset();
    // The fixture's database has been released by now, so the next one subscribes after the
    // follower. Only the priority can then put the follower behind it.
    RatingFollower follower{&home, ""};
    KelEventHub::presetRatingRequested += Poco::priorityDelegate(&follower, &RatingFollower::on, 10);
    db = home.openDatabase();

    // No row exists for preset 10 yet, so this request creates it, and its previous rating becomes
    // 0.0.
    KelEventHub::RatingRequest first(10, 0, 4);
    KelEventHub::presetRatingRequested.notify(this, first);
    EXPECT_EQ(follower.seen, "4.0:0");
    EXPECT_EQ(home.rows("select LOCAL_RATINGS, UPLOADED, PREVIOUS_RATINGS from USER_RATINGS"), "4.0:0:0.0");

    // Puts the row in the state of a rating already sent. The second request has to set UPLOADED
    // back to 0, or the new rating would not wait for upload.
    home.exec("update USER_RATINGS set UPLOADED=1");
    // The stored 4.0 moves to PREVIOUS_RATINGS when 2 is written. Had the 3 in the event been
    // used, the row would end in 3.0.
    KelEventHub::RatingRequest second(10, 3, 2);   // the event's previous rating is not used
    KelEventHub::presetRatingRequested.notify(this, second);
    EXPECT_EQ(home.rows("select ITEM_ID, LOCAL_RATINGS, UPLOADED, PREVIOUS_RATINGS from USER_RATINGS"),
              "10:2.0:0:4.0");
    // The hub event outlives this test while follower is a local variable, so it must be
    // unsubscribed before it goes out of scope. The delegate is given with the same object, method
    // and priority as above, so that it matches the one added.
    KelEventHub::presetRatingRequested -= Poco::priorityDelegate(&follower, &RatingFollower::on, 10);
}

TEST_F(RequestsDb, PresetRequestsChangeTheirRows)
{
    // The fixture's database is already open at this point, so these rows are in the tables only.
    home.exec("insert into ATTRIBUTES(ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME) values "
              "(500, 2, 'Synth'), (29999, 10000, 'Low'), (30005, 10000, 'Mine');"
              "insert into SYNTHS(ATTRIBUTE_ID, FXID, ENABLED) values (500, 'SYNT', 1);"
              "insert into ITEMS(ITEM_ID, ITEM_NAME, SYNTH_ID, STATUS) values (7, 'Seven', 500, 1), "
              "(2147483650, 'Local', 500, 1);"
              "insert into ITEMS_FTS(DOCID, ITEM_NAME) values (7, 'Seven'), (2147483650, 'Local');"
              "insert into ATTRIBUTES_MAP values (7, 500), (2147483650, 500), (2147483650, 20004);"
              "insert into USER_RATINGS(ITEM_ID, LOCAL_RATINGS) values (2147483650, 3)");
    // Opened again to load synth 500 and the two tags into the caches, which the rename and recall
    // checks below depend on.
    db = home.openDatabase();

    // Service presets may be renamed; the full-text row follows.
    KelEventHub::presetRenameRequested.notify(this, KelEventHub::IdAndName(7, "Bob's lead"));
    // The names with an apostrophe check that a quote in the text does not break the statement
    // that stores it.
    EXPECT_EQ(home.rows("select ITEM_NAME from ITEMS where ITEM_ID=7"), "Bob's lead");
    EXPECT_EQ(home.rows("select ITEM_NAME from ITEMS_FTS where DOCID=7"), "Bob's lead");

    // Only the user's own tags are renamed, in table and cache.
    KelEventHub::tagRenameRequested.notify(this, KelEventHub::IdAndName(30005, "It's mine"));
    KelEventHub::tagRenameRequested.notify(this, KelEventHub::IdAndName(29999, "Renamed"));
    // The rows are sorted by name, not by id, so the renamed 30005 comes before 29999, which kept
    // "Low".
    EXPECT_EQ(home.rows("select ATTRIBUTE_NAME from ATTRIBUTES where ATTRIBUTE_ID in (29999, 30005) order by 1"),
              "It's mine,Low");
    EXPECT_EQ(db->attributeInfo(30005).name, "It's mine");
    EXPECT_EQ(db->attributeInfo(29999).name, "Low");

    KelEventHub::presetUploadRequested.notify(this, KelEventHub::PresetAndSynth(local1, 500));
    // 4294967295, all 32 bits set, marks the preset as being uploaded until its service id is
    // known. The id change below puts it back to 0.
    EXPECT_EQ(home.scalar("select UPLOADING_ID from ITEMS where ITEM_ID=2147483650"), "4294967295");

    // The uploaded preset moves to its service id with its rating and tags.
    KelEventHub::presetIdChanged.notify(this, KelEventHub::PresetIdChange(local1, 4242, 500));
    // The row of the local id is replaced and not copied: two presets remain, and the moved one is
    // marked as the user's own.
    EXPECT_EQ(home.rows("select ITEM_ID, UPLOADING_ID, MINE from ITEMS order by 1"), "7:0:0,4242:0:1");
    EXPECT_EQ(home.rows("select ITEM_ID, LOCAL_RATINGS from USER_RATINGS"), "4242:3.0");
    // The synth's tag 500 moves along unchanged, while tag 20004 of the local preset is exchanged
    // for 20003.
    EXPECT_EQ(home.rows("select ATTRIBUTE_ID from ATTRIBUTES_MAP where ITEM_ID=4242 order by 1"), "500,20003");

    // A recall disables the preset and lowers its synth's count.
    Kel::Synth* synth = nullptr;
    // The call hands out a pointer to the synth the database itself works with, so the 12 set
    // through it is what the recall handler lowers to 11.
    ASSERT_TRUE(db->getSynth(500, &synth));
    synth->nPresets = 12;
    KelEventHub::presetRecallRequested.notify(this, 7);
    EXPECT_EQ(home.scalar("select ENABLED from ITEMS where ITEM_ID=7"), "0");
    EXPECT_EQ(synth->nPresets, 11);
}

TEST(KelDBRequestsTest, NoMorePresetsComparesTheSynthsCount)
{
    // The handler compares the number it expects, 50, with the status 1 presets plus the eight it
    // queues. 40 + 8 = 48 is too few, which lowers the out-value and logs a notice. 44 + 8 = 52 is
    // too many, which logs an error and leaves the value at 50. 42 + 8 = 50 logs nothing. Only a
    // shortfall with the setting on leads to a reset.
    struct Case {
        const char* name;
        int available;             // enabled service presets of status 1
        const char* setting;
        Poco::UInt32 found;        // the payload's out-value afterwards (50 before)
        const char* logged;        // level of the "*** " line, or ""
        bool reset;
    } cases[] = {
        {"missing, reset on", 40, "true", 48, "notice", true},
        {"missing, reset off", 40, "false", 48, "notice", false},
        {"too many", 44, "true", 50, "error", false},
        {"complete", 42, "true", 50, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DbHome home;
        // The setting has to be in the file before the configuration is first used, so it is added
        // before the database is opened.
        home.temp().addSetting("server.resetDownloadsIfMissingPresets", c.setting);
        auto db = home.openDatabase();
        // Eight presets wait for download; the handler queues them itself.
        // Disabled, discarded, local and other synths' presets do not count.
        std::string items = "insert into SYNTHS(ATTRIBUTE_ID, FXID, ENABLED) values (500, 'SYNT', 1), (501, 'OTHR', 1);"
                            "insert into ITEMS(ITEM_ID, SYNTH_ID, STATUS, ENABLED, TIMESTAMP_DATA) values "
                            "(900, 500, 1, 0, 5), (901, 500, 2, 1, 5), (2147483650, 500, 1, 1, 5), (902, 501, 1, 1, 5)";
        // The ids run from 1. With 40 available, 1 to 40 get status 1 and 41 to 48 get status 0,
        // the ones that wait. All start with TIMESTAMP_DATA 5, so a 0 later on can only come from
        // the reset.
        for (int i = 0; i < c.available + 8; ++i)
            items += ", (" + std::to_string(1 + i) + ", 500, " + (i < c.available ? "1" : "0") + ", 1, 5)";
        home.exec(items);
        KelConfiguration::instance();   // before the capture: it sets the logger's channel
        {
            // The inner block ends the capture before cleanupSingletons() is called.
            DbLogCapture log;
            // The second number is the expected count. The third starts equal to it and is
            // overwritten only when presets are missing.
            KelEventHub::PresetCount count(500, 50, 50);
            KelEventHub::noMorePresets.notify(nullptr, count);
            EXPECT_EQ(std::get<2>(count), c.found);
            // Only the presets of status 0 are queued, whichever way the comparison turns out.
            EXPECT_EQ(home.scalar("select count(*) from DLQUEUE"), "8");
            const std::string line =
                "*** KelDBBase::onNoMorePresets: synth 500, 50 expected, " + std::to_string(c.available + 8) + " found";
            // Both levels are read, so that the line must appear once at the expected level and
            // not at the other. The complete case expects both lists to be empty.
            const auto notice = log.matching("onNoMorePresets", Poco::Message::PRIO_NOTICE);
            const auto error = log.matching("onNoMorePresets", Poco::Message::PRIO_ERROR);
            EXPECT_EQ(notice, std::string(c.logged) == "notice" ? std::vector<std::string>{line}
                                                                 : std::vector<std::string>{});
            EXPECT_EQ(error, std::string(c.logged) == "error" ? std::vector<std::string>{line}
                                                               : std::vector<std::string>{});
        }
        // Only the synth's service presets of status 0 or 1 are reset.
        EXPECT_EQ(home.rows("select count(*) from ITEMS where TIMESTAMP_DATA=0"),
                  c.reset ? std::to_string(c.available + 8 + 1) : "0");
        // The next case has a home and a setting of its own, so the singletons must be built anew
        // and not carry this case's configuration over.
        cleanupSingletons();
    }
}
