// Presets and the download queue: local id allocation, service presets and
// the periodic maintenance, preset data and pricing policies, the queue from
// queueing to finishing, and the merge of a local preset into another id.
// Real database files.
#include "core/KelDB.h"
#include "support/DbEvents.h"
#include "support/DbHome.h"

#include <gtest/gtest.h>

namespace {

// The tables that a refused or undone call must leave alone. Tests dump them before and after and
// compare the texts, so a half-finished change in one of them is noticed.
const std::vector<std::string> presetTables = {"ITEMS", "ITEMS_FTS", "ATTRIBUTES_MAP", "USER_RATINGS", "ASSETS_MAP",
                                               "DLQUEUE"};

// An itemId of 0 asks addToPresetsList for a new local id. The policy has to be one of the
// accepted names, because an empty one is refused.
Kel::PresetData presetRecord(Poco::UInt32 itemId, const std::string& name)
{
    Kel::PresetData preset;
    preset.itemId = itemId;
    preset.synthId = 500;
    preset.name = name;
    preset.pricingPolicy = "FREE";
    preset.crc = 1234;
    return preset;
}

// The order of the members matters: db is opened through home, and as the later member it is
// destroyed first, so the database closes before its home goes away.
struct PresetDb : ::testing::Test {
    DbHome home;
    std::unique_ptr<KelDB> db = home.openDatabase();
};

} // namespace

// Uses no fixture, since each case needs a fresh database with its own set of ids.
TEST(KelDBPresetIdTest, LocalPresetsCountFromTwoToTheThirtyFirst)
{
    struct Case {
        const char* existing;
        // The next id is one above the highest local id, and local ids start at 2^31 = 2147483648.
        // With 5 and 2147483650 stored it is 2147483651. With 2147483647, the last id below the
        // range, counting still starts at 2147483648.
        Poco::UInt32 expected;
    } cases[] = {
        {"", 2147483648u},
        {"insert into ITEMS(ITEM_ID) values (5), (2147483650)", 2147483651u},
        {"insert into ITEMS(ITEM_ID) values (5), (2147483647)", 2147483648u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.existing);
        DbHome home;
        auto db = home.openDatabase();
        if (*c.existing)
            home.exec(c.existing);
        Kel::PresetData preset = presetRecord(0, "Imported pad");
        ASSERT_TRUE(db->addToPresetsList(preset));
        // The new id is written back into the caller's record, which is why preset isn't const.
        EXPECT_EQ(preset.itemId, c.expected);
        const std::string id = std::to_string(c.expected);
        EXPECT_EQ(home.rows("select ITEM_NAME, STATUS, CRC, SYNTH_ID from ITEMS where ITEM_ID=" + id),
                  "Imported pad:1:1234:500");
        // The search index is a table of its own and must carry the item's id as docid, or a
        // search would lead to the wrong preset. The lower-case term also shows that the search
        // ignores case.
        EXPECT_EQ(home.scalar("select docid from ITEMS_FTS where ITEMS_FTS match 'imported'"), id);
    }
}

TEST_F(PresetDb, ServicePresetsAndTheMaintenanceEveryHundredth)
{
    home.exec("insert into ITEMS(ITEM_ID, ITEM_NAME, STATUS) values (300, 'Old name', 1)");
    struct Case {
        Poco::UInt32 id;
        // The id decides: 301 leaves 1 when divided by 100, as do the 5001 and 101 used further
        // down, while 300 and 302 do not.
        bool maintenance;
        const char* row;
    } cases[] = {
        {300, false, "Old name:1:1234"},   // exists: name and status stay, data rewritten
        {301, true, "New 301:0:1234"},
        {302, false, "New 302:0:1234"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Captures the log of this case only, so a maintenance run can't be counted for the id
        // after it.
        DbLogCapture log;
        Kel::PresetData preset = presetRecord(c.id, "New " + std::to_string(c.id));
        ASSERT_TRUE(db->addToPresetsList(preset));
        EXPECT_EQ(preset.itemId, c.id);
        EXPECT_EQ(log.matching("Performing database maintenance cleanup").size(), c.maintenance ? 1u : 0u);
        EXPECT_EQ(home.rows("select ITEM_NAME, STATUS, CRC from ITEMS where ITEM_ID=" + std::to_string(c.id)), c.row);
    }
}

TEST_F(PresetDb, TheMaintenanceVacuumsOnlyAFileWithMuchFreeSpace)
{
    struct Case {
        const char* removed;   // rows deleted before the maintenance
        bool vacuumed;
    } cases[] = {
        {"ITEM_ID <= 200", false},   // a few free pages are not worth rewriting the file for
        {"ITEM_ID <= 2800", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removed);
        // Starts from a compact file: VACUUM empties the free list, then 3000 rows with names of
        // 200 characters fill many pages. Deleting 200 of them frees only a few pages, deleting
        // 2800 frees most of the table.
        home.exec("delete from ITEMS; VACUUM; with recursive n(i) as (select 1 union all select i+1 from n where "
                  "i < 3000) insert into ITEMS(ITEM_ID, ITEM_NAME) select i, printf('%.200c', 'x') from n");
        home.exec(std::string("delete from ITEMS where ") + c.removed);
        const std::string freePages = home.scalar("PRAGMA freelist_count");
        // Without free pages at the start, a count of 0 afterwards would prove nothing.
        ASSERT_NE(freePages, "0");
        // The id leaves 1 when divided by 100 and lies above the 3000 rows, so the preset is new
        // and sets off the maintenance. The delete at the start of the next case removes it again.
        Kel::PresetData preset = presetRecord(5001, "Trigger");
        ASSERT_TRUE(db->addToPresetsList(preset));
        const std::string after = home.scalar("PRAGMA freelist_count");
        if (c.vacuumed)
            EXPECT_EQ(after, "0");
        else
            EXPECT_NE(after, "0") << "vacuumed with " << freePages << " free pages";
    }
}

TEST_F(PresetDb, PresetDataPricingAndOwnTags)
{
    home.exec("insert into ITEMS(ITEM_ID, ITEM_NAME, STATUS) values (42, 'Service', 1), (2147483650, 'Local', 1);"
              "insert into ATTRIBUTES(ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME) values (100, 1, 'Lead')");
    struct Case {
        Poco::UInt32 id;
        bool mine;
        const char* policy;
        Poco::UInt32 price;
        const char* key;
        // What is left of tags 20003 and 20004, which both items carry before the update. A preset
        // that isn't mine loses both, a service preset of mine keeps 20003 alone, and a local one
        // keeps both.
        const char* ownTags;
        // FREE, DEMO and PREVIEW are stored as 0, 1 and 2. UNTAGGED is 0 for item 42, which still
        // has tag 100, and 1 for the local item, whose only tags are the two own ones: these don't
        // count as tagging.
        const char* stored;   // PRICING_POLICY:UNTAGGED
    } cases[] = {
        {42, false, "FREE", 0, "", "", "0:0"},
        {42, true, "DEMO", 5, "pay-1", "20003", "1:0"},
        {2147483650u, true, "PREVIEW", 7, "it's bought", "20003,20004", "2:1"},
    };
    DbEventRecord<const Kel::PresetData> updated(KelEventHub::presetDataUpdated);
    for (const auto& c : cases) {
        const std::string id = std::to_string(c.id);
        SCOPED_TRACE(id + " " + c.policy);
        // Both items get all their tags back before each case, as the update before may have
        // removed some.
        home.exec("delete from ATTRIBUTES_MAP; insert into ATTRIBUTES_MAP values (42, 100), (42, 20003), (42, 20004), "
                  "(2147483650, 20003), (2147483650, 20004)");
        Kel::PresetData preset = presetRecord(c.id, "ignored");
        preset.mine = c.mine;
        preset.pricingPolicy = c.policy;
        preset.price = c.price;
        preset.paymentKey = c.key;
        // The three numbers differ, so mixed-up columns would be noticed, and binary floating
        // point holds them exactly.
        preset.timestampData = 1.5;
        preset.timestampTags = 2.25;
        preset.serverRatings = 3.5;
        preset.enabled = false;
        ASSERT_TRUE(db->updatePresetData(preset, true));
        EXPECT_EQ(home.rows("select ATTRIBUTE_ID from ATTRIBUTES_MAP where ITEM_ID=" + id +
                            " and ATTRIBUTE_ID in (20003, 20004) order by 1"),
                  c.ownTags);
        EXPECT_EQ(home.rows("select PRICING_POLICY, UNTAGGED from ITEMS where ITEM_ID=" + id), c.stored);

        // A fresh record with nothing but the id, so that the values checked below can only come
        // from the database. The name shows that the update left ITEM_NAME alone.
        Kel::PresetData read;
        read.itemId = c.id;
        ASSERT_TRUE(db->getPreset(read));
        EXPECT_EQ(read.itemId, c.id);
        EXPECT_EQ(read.name, c.id == 42 ? "Service" : "Local");
        EXPECT_EQ(read.mine, c.mine);
        EXPECT_EQ(read.pricingPolicy, c.policy);
        EXPECT_EQ(read.price, c.price);
        EXPECT_EQ(read.paymentKey, c.key);
        EXPECT_EQ(read.crc, 1234u);
        EXPECT_FALSE(read.enabled);
        EXPECT_DOUBLE_EQ(read.timestampData, 1.5);
        EXPECT_DOUBLE_EQ(read.timestampTags, 2.25);
        EXPECT_DOUBLE_EQ(read.serverRatings, 3.5);
    }
    EXPECT_EQ(updated.payloads.size(), 3u);

    // A number that stands for none of the three policies reads as "UNKNOWN" and is no error.
    home.exec("update ITEMS set PRICING_POLICY=7 where ITEM_ID=42");
    Kel::PresetData read;
    read.itemId = 42;
    ASSERT_TRUE(db->getPreset(read));
    EXPECT_EQ(read.pricingPolicy, "UNKNOWN");
    read.itemId = 77;
    // A missing preset isn't a failure either: the call returns true and sets the id to 0. Callers
    // have to check the id and not just the result.
    EXPECT_TRUE(db->getPreset(read));
    EXPECT_EQ(read.itemId, 0u);

    // A name other than the three exact ones is refused before anything runs.
    const std::string before = home.dump(presetTables);
    // The names are compared exactly, with case and full length. "UNKNOWN" is refused too, so a
    // preset read with an unmapped policy number can't be written back as it is.
    for (const char* name : {"free", "FREEWARE", "", "UNKNOWN"}) {
        SCOPED_TRACE(name);
        // Three ways into the list: 0 would get a new local id, 42 exists already, and 101 would
        // be new and start the maintenance. The refusal has to come before all of them.
        for (Poco::UInt32 id : {0u, 42u, 101u}) {
            Kel::PresetData preset = presetRecord(id, "Refused");
            preset.pricingPolicy = name;
            EXPECT_FALSE(db->addToPresetsList(preset));
            EXPECT_FALSE(db->updatePresetData(preset, true));
        }
    }
    EXPECT_EQ(home.dump(presetTables), before);
    EXPECT_EQ(updated.payloads.size(), 3u);
}

TEST_F(PresetDb, QueueRoundTripAndFinishing)
{
    home.exec("insert into SYNTHS(ATTRIBUTE_ID, FXID, ENABLED) values (500, 'ONON', 1), (501, 'OFFF', 0);"
              "insert into ITEMS(ITEM_ID, ITEM_NAME, STATUS, SYNTH_ID) values (70, 'Seventy', 0, 500), "
              "(90, 'Ninety', 0, 501)");
    DbEventRecord<const Poco::UInt32> queued(KelEventHub::presetDownloadQueued);
    DbEventRecord<const Poco::UInt32> started(KelEventHub::presetDownloadStarted);
    DbEventRecord<const Kel::PresetData> added(KelEventHub::presetAdded);

    EXPECT_TRUE(db->queuePresetDownload(90, "k90"));
    EXPECT_TRUE(db->queuePresetDownload(70, "k'70"));
    // A preset that is already queued is refused: no second event follows, and the key "again"
    // doesn't replace the first one, as the read below shows.
    EXPECT_FALSE(db->queuePresetDownload(70, "again"));
    EXPECT_EQ(queued.payloads, (std::vector<Poco::UInt32>{90, 70}));

    std::string key;
    // The lowest id goes first, not the one queued first: 90 was queued before 70.
    EXPECT_EQ(db->getNextFromDownloadQueue(key), 70u);
    EXPECT_EQ(key, "k'70");
    // Taking a row doesn't remove it. Its queue status goes from 0 to 1 and the item's status to
    // 3, and the row stays until the download is finalized.
    EXPECT_EQ(home.rows("select ITEM_ID, STATUS from DLQUEUE order by 1"), "70:1,90:0");
    EXPECT_EQ(home.scalar("select STATUS from ITEMS where ITEM_ID=70"), "3");
    EXPECT_EQ(db->getNextFromDownloadQueue(key), 90u);
    EXPECT_EQ(key, "k90");
    // An empty queue gives id 0 and also clears the key, so the key of the preset before can't be
    // used again by mistake.
    EXPECT_EQ(db->getNextFromDownloadQueue(key), 0u);
    EXPECT_EQ(key, "");

    // Finished: queue row gone, status by the synth's state, tagged new.
    EXPECT_TRUE(db->finalizePresetDownload(70));
    EXPECT_TRUE(db->finalizePresetDownload(90));
    EXPECT_EQ(home.scalar("select count(*) from DLQUEUE"), "0");
    // Synth 500 is enabled, so preset 70 ends with status 1. Synth 501 is not, so 90 ends with 2.
    EXPECT_EQ(home.rows("select ITEM_ID, STATUS from ITEMS order by 1"), "70:1,90:2");
    EXPECT_EQ(home.rows("select ITEM_ID from ATTRIBUTES_MAP where ATTRIBUTE_ID=20001 order by 1"), "70,90");
    ASSERT_EQ(added.payloads.size(), 2u);
    EXPECT_EQ(added.payloads[1].itemId, 90u);
    EXPECT_EQ(added.payloads[1].name, "Ninety");
    EXPECT_EQ(added.payloads[1].pricingPolicy, "FREE");

    // Asked for again without a queue row.
    EXPECT_TRUE(db->setPresetDownloading(90));
    // The recorder has listened since the start of the test and holds only this one id, so taking
    // rows from the queue above did not fire the started event.
    EXPECT_EQ(started.payloads, (std::vector<Poco::UInt32>{90}));
    EXPECT_EQ(home.scalar("select STATUS from ITEMS where ITEM_ID=90"), "3");
}

TEST_F(PresetDb, ANewServicePresetItsTagsAndItsQueueRowCommitTogether)
{
    home.exec("insert into SYNTHS(ATTRIBUTE_ID, FXID, ENABLED) values (500, 'ONON', 1)");
    struct Case {
        Poco::UInt32 id;
        const char* policy;
        bool stored;
    } cases[] = {
        {700, "FREE", true},
        {701, "NO SUCH POLICY", false},   // the list refuses it: no tags, no queue row either
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        DbEventRecord<const Poco::UInt32> queued(KelEventHub::presetDownloadQueued);
        // Taken inside the loop, so for the refused preset it already includes the rows of 700.
        const std::string before = home.dump(presetTables);
        Kel::PresetData preset = presetRecord(c.id, "Pad " + std::to_string(c.id));
        preset.pricingPolicy = c.policy;
        // The key contains a quote, which must come through the insert unharmed.
        EXPECT_EQ(db->addServicePreset(preset, {3, 17}, "dl-'" + std::to_string(c.id)), c.stored);
        if (!c.stored) {
            EXPECT_EQ(home.dump(presetTables), before);
            EXPECT_TRUE(queued.payloads.empty());
            continue;
        }
        const std::string id = std::to_string(c.id);
        EXPECT_EQ(home.rows("select ITEM_NAME, STATUS from ITEMS where ITEM_ID=" + id), "Pad " + id + ":0");
        EXPECT_EQ(home.rows("select ATTRIBUTE_ID from ATTRIBUTES_MAP where ITEM_ID=" + id + " order by 1"), "3,17");
        EXPECT_EQ(home.rows("select DLKEY, STATUS from DLQUEUE where ITEM_ID=" + id), "dl-'" + id + ":0");
        EXPECT_EQ(queued.payloads, (std::vector<Poco::UInt32>{c.id}));
    }

    // Queued again when the poller finds presets missing: the key stays.
    KelEventHub::PresetCount count(500, 1, 1);
    // At this point preset 700 still has status 0 and its queue row, so queueing it again meets an
    // existing row. There must be neither a second row nor a lost key.
    KelEventHub::noMorePresets.notify(this, count);
    EXPECT_EQ(home.rows("select ITEM_ID, DLKEY from DLQUEUE"), "700:dl-'700");
}

TEST_F(PresetDb, TheDownloaderGetsRowsTakenByCommitsThatRunAnyway)
{
    home.exec("insert into SYNTHS(ATTRIBUTE_ID, FXID, ENABLED) values (500, 'ONON', 1)");
    // An ASSERT leaves only the function it stands in, so a failure in here ends the lambda and
    // not the test.
    auto add = [this](Poco::UInt32 id) {
        Kel::PresetData preset = presetRecord(id, "Pad " + std::to_string(id));
        ASSERT_TRUE(db->addServicePreset(preset, {}, "k" + std::to_string(id)));
    };
    // One entry for each queued preset: id, queue status, item status. 1:3 is a row that has been
    // taken, 0:0 one that still waits.
    auto states = [this] {
        return home.rows("select D.ITEM_ID, D.STATUS, I.STATUS from DLQUEUE D, ITEMS I where D.ITEM_ID=I.ITEM_ID "
                         "order by 1");
    };
    std::string key = "stale";
    // The downloader finds nothing: the next preset's own commit takes it.
    EXPECT_EQ(db->getNextFromDownloadQueue(key), 0u);
    add(801);
    EXPECT_EQ(states(), "801:1:3");
    add(802);
    add(803);
    EXPECT_EQ(states(), "801:1:3,802:0:0,803:0:0") << "only one row is taken ahead";
    // Hands out the row that was taken ahead. Its status was already set by the commit that added
    // it.
    EXPECT_EQ(db->getNextFromDownloadQueue(key), 801u);
    EXPECT_EQ(key, "k801");

    // A finished download takes the next row in its own commit.
    ASSERT_TRUE(db->finalizePresetDownload(801, true));
    EXPECT_EQ(states(), "802:1:3,803:0:0");
    EXPECT_EQ(db->getNextFromDownloadQueue(key), 802u);
    EXPECT_EQ(key, "k802");
    ASSERT_TRUE(db->finalizePresetDownload(802, true));
    EXPECT_EQ(states(), "803:1:3");

    // A row taken ahead that the queue lost meanwhile is not handed out.
    home.exec("delete from DLQUEUE where ITEM_ID=803");
    add(804);
    EXPECT_EQ(db->getNextFromDownloadQueue(key), 804u);
    EXPECT_EQ(key, "k804");
    ASSERT_TRUE(db->finalizePresetDownload(804, true));

    // At the end of the process a row taken ahead goes back to the queue.
    add(805);
    add(806);
    // With false, finishing 805 asks for no further row. The 806 that was waiting is found by the
    // next ordinary call.
    ASSERT_TRUE(db->finalizePresetDownload(805, false));
    EXPECT_EQ(db->getNextFromDownloadQueue(key), 806u);
    ASSERT_TRUE(db->finalizePresetDownload(806, true));
    // Nobody has asked the queue since 806 was finished, yet 807 is taken by its own commit: a
    // finish with true that finds the queue empty leaves the downloader waiting, just like an
    // empty answer.
    add(807);
    EXPECT_EQ(states(), "807:1:3");
    const Poco::UInt64 unused = 0;
    KelEventHub::globalTerminationRequested.notify(this, unused);
    // Both statuses go back to 0, in the queue row and in the item, so the preset can be taken
    // again after a restart. Its key is kept.
    EXPECT_EQ(states(), "807:0:0");
    EXPECT_EQ(home.rows("select DLKEY from DLQUEUE"), "k807");
}

TEST_F(PresetDb, OfflinePresetsAndDuplicates)
{
    home.exec("insert into ITEMS(ITEM_ID, STATUS, CRC, SYNTH_ID, ENABLED, UPLOADING_ID) values "
              "(10, 1, 7, 500, 1, 0), (11, 1, 7, 500, 1, 0), (12, 1, 8, 500, 1, 4294967295), (13, 1, 7, 501, 1, 0), "
              "(20, 1, 9, 500, 1, 0), (21, 1, 9, 500, 1, 0)");
    // Starts at a value that is no id in the table, so the results below must have been written by
    // the call.
    unsigned duplicate = 99;
    // Presets 10, 11 and 13 share the checksum 7, but 13 belongs to synth 501. That leaves 10 and
    // 11 as matches.
    EXPECT_TRUE(db->findDuplicatePreset(0, 500, 7, duplicate));
    EXPECT_EQ(duplicate, 11u) << "the last match wins";
    EXPECT_TRUE(db->findDuplicatePreset(11, 500, 8, duplicate));
    EXPECT_EQ(duplicate, 12u);
    // True means that the search ran, not that it found something. No match is reported as id 0.
    EXPECT_TRUE(db->findDuplicatePreset(0, 502, 7, duplicate));
    EXPECT_EQ(duplicate, 0u);

    EXPECT_TRUE(db->setOfflinePresets({10, 11, 12, 20}));
    EXPECT_EQ(home.rows("select ITEM_ID from ITEMS where ENABLED=0 order by 1"), "10,11,12,20");
    // With 10 and 11 disabled, only 13 still has checksum 7, and it belongs to another synth.
    EXPECT_TRUE(db->findDuplicatePreset(0, 500, 7, duplicate));
    EXPECT_EQ(duplicate, 0u) << "disabled presets are no duplicates";
}

TEST_F(PresetDb, MergingALocalPresetMovesEverythingOrNothing)
{
    struct Case {
        // With false the local preset itself takes the new id. With true its row and its index
        // entry are dropped, and its tags, rating and assets move to the preset that already has
        // the id.
        bool dropLocal;
        bool targetExists;
        bool result;
    } cases[] = {
        {false, true, false},   // renumbering onto an existing id is undone whole
        {false, false, true},
        {true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dropLocal) + std::to_string(c.targetExists));
        home.exec("delete from ITEMS; delete from ITEMS_FTS; delete from ATTRIBUTES_MAP; delete from USER_RATINGS; "
                  "delete from ASSETS_MAP");
        // ITEMS has just been emptied, so the local id is 2147483648 in each case.
        Kel::PresetData local = presetRecord(0, "Local pad");
        ASSERT_TRUE(db->addToPresetsList(local));
        const std::string localId = std::to_string(local.itemId);
        ASSERT_TRUE(db->addPresetTag(local.itemId, 20004, false, false));
        ASSERT_TRUE(db->addPresetTag(local.itemId, 20000, false, false));
        home.exec("insert into USER_RATINGS(ITEM_ID, LOCAL_RATINGS) values (" + localId + ", 4);"
                  "insert into ASSETS_MAP values (" + localId + ", 77)");
        if (c.targetExists)
            home.exec("insert into ITEMS(ITEM_ID, ITEM_NAME, STATUS) values (900, 'Service pad', 1);"
                      "insert into ITEMS_FTS(docid, item_name) values (900, 'Service pad')");
        // Taken after all rows of the case are in place, so the failing case can show that
        // everything already moved was put back, index and tags included.
        const std::string before = home.dump(presetTables);

        EXPECT_EQ(db->removeDuplicate(local.itemId, 900, c.dropLocal), c.result);
        if (!c.result) {
            EXPECT_EQ(home.dump(presetTables), before);
            continue;
        }
        EXPECT_EQ(home.rows("select ITEM_ID, ITEM_NAME from ITEMS"),
                  c.dropLocal ? "900:Service pad" : "900:Local pad");
        EXPECT_EQ(home.rows("select docid, item_name from ITEMS_FTS"),
                  c.dropLocal ? "900:Service pad" : "900:Local pad");
        // The rating was inserted as the integer 4 and comes back as 4.0, because the column holds
        // real numbers.
        EXPECT_EQ(home.rows("select ITEM_ID, LOCAL_RATINGS from USER_RATINGS"), "900:4.0");
        // The own tag changes with the kind of id: the local 20004 is gone and 20003 has taken its
        // place, as for the service preset of mine in the test of own tags. The other tag, 20000,
        // moves unchanged.
        EXPECT_EQ(home.rows("select ITEM_ID, ATTRIBUTE_ID from ATTRIBUTES_MAP order by 2"), "900:20000,900:20003");
        EXPECT_EQ(home.rows("select * from ASSETS_MAP"), "900:77");
    }
    // A merge into id 0 is refused. The last case has also removed the local preset, so there is
    // nothing left to move.
    EXPECT_FALSE(db->removeDuplicate(2147483648u, 0, true));
}
