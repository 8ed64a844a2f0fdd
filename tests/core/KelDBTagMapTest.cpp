// Preset tag mapping: sequences of adds and removes with the map and the
// upload queue they leave, the change event, and a failing add inside a
// caller's write group. Real database files.
#include "core/KelDB.h"
#include "support/DbEvents.h"
#include "support/DbHome.h"

#include <gtest/gtest.h>

namespace {

// The initializer of the second member uses the first, so their order must stay: the home exists
// before the open and outlives the connection.
struct TagMapDb : ::testing::Test {
    DbHome home;
    std::unique_ptr<KelDB> db = home.openDatabase();
};

} // namespace

TEST_F(TagMapDb, SequencesLeaveTheLastChangeQueued)
{
    struct Step {
        bool add;
        Poco::UInt32 preset;
        Poco::UInt32 tag;
        bool queue;
    };
    // The queue holds one row per preset and tag, written as preset:tag:REMOVE:UPLOADED. In "add
    // then remove" the row 1:30000:0:0 is replaced by 1:30000:1:0, so the last change is what
    // waits.
    struct Case {
        const char* name;
        const char* queued;   // rows there before the sequence
        std::vector<Step> steps;
        const char* map;
        const char* queue;
    } cases[] = {
        {"add twice", "", {{true, 1, 30000, true}, {true, 1, 30000, true}}, "1:30000", "1:30000:0:0"},
        {"add then remove", "", {{true, 1, 30000, true}, {false, 1, 30000, true}}, "", "1:30000:1:0"},
        {"remove unmapped", "", {{false, 1, 30000, true}}, "", "1:30000:1:0"},
        {"program's own", "", {{true, 1, 20001, false}, {true, 2, 20001, false}, {false, 1, 20001, false}},
         "2:20001", ""},
        {"uploaded change waits again", "(1, 30000, 0, 1)", {{true, 1, 30000, true}}, "1:30000", "1:30000:0:0"},
        {"several presets", "", {{true, 1, 30000, true}, {true, 2, 30000, true}, {false, 1, 30001, true}},
         "1:30000,2:30000", "1:30000:0:0,1:30001:1:0,2:30000:0:0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, so what the previous one left has to go first.
        home.exec("delete from ATTRIBUTES_MAP; delete from ATTRIBUTES_UPLOAD_QUEUE");
        // With an empty text the insert would be an incomplete statement.
        if (*c.queued)
            home.exec(std::string("insert into ATTRIBUTES_UPLOAD_QUEUE values ") + c.queued);
        for (const auto& step : c.steps) {
            if (step.add)
                EXPECT_TRUE(db->addPresetTag(step.preset, step.tag, false, step.queue));
            else
                EXPECT_TRUE(db->removePresetTag(step.preset, step.tag, step.queue));
        }
        EXPECT_EQ(home.rows("select ITEM_ID, ATTRIBUTE_ID from ATTRIBUTES_MAP order by 1, 2"), c.map);
        EXPECT_EQ(home.rows("select ITEM_ID, ATTRIBUTE_ID, REMOVE, UPLOADED from ATTRIBUTES_UPLOAD_QUEUE order by 1, 2"),
                  c.queue);
    }
}

// The third argument of addPresetTag asks for the event. Preset 6 is added without it and the
// removal reports nothing, which leaves 5 as the single payload.
TEST_F(TagMapDb, OnlyANotifyingAddFiresAfterCommit)
{
    DbEventRecord<const Poco::UInt32> changed(KelEventHub::presetTagsChanged);
    EXPECT_TRUE(db->addPresetTag(5, 20000, true, false));
    EXPECT_TRUE(db->addPresetTag(6, 20000, false, false));
    EXPECT_TRUE(db->removePresetTag(5, 20000, false));
    EXPECT_EQ(changed.payloads, (std::vector<Poco::UInt32>{5}));

    // Inside a caller's group the event waits for the caller's commit.
    {
        KelDBBase::WriteGroup group(*db);
        EXPECT_TRUE(db->addPresetTag(7, 20000, true, false));
        // Still just the event for preset 5: the add has returned true, but its rows are not
        // committed yet.
        EXPECT_EQ(changed.payloads.size(), 1u);
        EXPECT_TRUE(group.commit());
    }
    EXPECT_EQ(changed.payloads, (std::vector<Poco::UInt32>{5, 7}));
}

// A failing add marks the surrounding group as failed, so everything written in that group is
// lost, including the caller's own statement and an earlier add that succeeded.
TEST_F(TagMapDb, FailingAddUndoesTheCallersGroup)
{
    DbEventRecord<const Poco::UInt32> changed(KelEventHub::presetTagsChanged);
    // Without its queue table the queued add cannot succeed.
    home.exec("drop table ATTRIBUTES_UPLOAD_QUEUE");
    {
        KelDBBase::WriteGroup group(*db);
        group.exec("insert into DLQUEUE(ITEM_ID, DLKEY) values (1, 'caller')");
        // This add succeeds and asks for an event. Both its row and its event must disappear when
        // the group is undone.
        EXPECT_TRUE(db->addPresetTag(1, 20000, true, false));
        EXPECT_FALSE(db->addPresetTag(1, 30000, true, true));
        EXPECT_TRUE(group.failed());
        // A failed group cannot be committed any more, and the caller learns it from the result.
        EXPECT_FALSE(group.commit());
    }
    EXPECT_EQ(home.scalar("select count(*) from DLQUEUE"), "0");
    EXPECT_EQ(home.scalar("select count(*) from ATTRIBUTES_MAP"), "0");
    EXPECT_TRUE(changed.payloads.empty());

    // On its own the same failure undoes only its own statements.
    EXPECT_FALSE(db->addPresetTag(2, 30000, false, true));
    EXPECT_FALSE(db->removePresetTag(2, 30000, true));
    // The map row was not kept without its queue entry, although no outer group was there to undo
    // it.
    EXPECT_EQ(home.scalar("select count(*) from ATTRIBUTES_MAP"), "0");
}
