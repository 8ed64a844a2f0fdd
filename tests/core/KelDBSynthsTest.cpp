// Synths and attributes: a synth's life from recording to disabling, the
// caches checked against a fresh load, user-control mappings, the move of a
// local attribute to its public id (and its rollback), and the merge of
// duplicate local synths at open. Real database files.
#include "core/KelDB.h"
#include "support/DbEvents.h"
#include "support/DbHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// What a reload can reproduce of a synth (nPresets is the service's count,
// never stored).
auto storedFields(const Kel::Synth& s)
{
    // The tuple is built from copies, so a snapshot stays readable after the database it came from
    // is closed. A field left out here is not compared by any reload check that goes through
    // Caches.
    return std::make_tuple(s.enabled, s.supportedOs, s.fxId, s.synthId, s.minVersion, s.userControls, s.pluginPath,
                           s.name);
}

// A value snapshot of the three caches, taken once and compared later. It holds no reference to
// the database, which lets expectReloadEqualsLive close the database and still use the snapshot.
struct Caches {
    // The value type follows storedFields, so a field added to that tuple enters the comparison
    // without a change here.
    std::map<Poco::UInt32, decltype(storedFields(Kel::Synth()))> synths;
    std::map<Poco::UInt32, std::tuple<std::string, Poco::UInt32, Poco::Int32, bool>> attributes;
    std::map<Poco::UInt32, std::pair<std::string, std::set<Poco::UInt32>>> types;

    explicit Caches(KelDB& db)
    {
        for (const auto& s : db.synthCache)
            synths.emplace(s.first, storedFields(s.second));
        for (const auto& a : db.attributeCache)
            attributes.emplace(a.first, std::make_tuple(a.second.name, a.second.typeId, a.second.level, a.second.system));
        // An entry with neither a name nor members counts as absent. A live cache that holds such
        // an empty entry therefore still equals a loaded one without it.
        for (const auto& t : db.attributeTypeCache)
            if (!t.second.members.empty() || !t.second.name.empty())
                types.emplace(t.first, std::make_pair(t.second.name, std::set<Poco::UInt32>(t.second.members.begin(),
                                                                                              t.second.members.end())));
    }
    // For a yes or no answer, as after a refused change. The reload check compares the three maps
    // one by one instead, so that a failure shows which cache differs.
    bool operator==(const Caches& other) const
    {
        return synths == other.synths && attributes == other.attributes && types == other.types;
    }
};

// The cache after the live operations equals the cache a fresh open loads.
void expectReloadEqualsLive(DbHome& home, std::unique_ptr<KelDB>& db)
{
    // The live snapshot has to be taken before the reset below destroys the caches it copies.
    const Caches live(*db);
    // The old connection is closed before the new one opens, so the second snapshot can come only
    // from the file. The caller's pointer is replaced as well: synth pointers or references into
    // the old caches must not be used after this call.
    db.reset();
    db = home.openDatabase();
    const Caches loaded(*db);
    EXPECT_EQ(live.synths, loaded.synths);
    EXPECT_EQ(live.attributes, loaded.attributes);
    EXPECT_EQ(live.types, loaded.types);
}

// The tables whose dumped contents are compared before and after a move that is refused or changes
// nothing. A table missing from this list could change unnoticed in those checks.
const std::vector<std::string> synthTables = {"ATTRIBUTES", "ATTRIBUTES_MAP", "ITEMS", "SYNTHS", "SYNTHS_PLUGIN_PATH",
                                              "SYNTHS_USERCONTROLS", "SETS", "ATTRIBUTES_UPLOAD_QUEUE"};

// The database pointer starts out null, so that a test can put rows into the file before the first
// open. The home is declared first and so is destroyed last, after the connection to its file.
struct SynthDb : ::testing::Test {
    DbHome home;
    std::unique_ptr<KelDB> db;
};

} // namespace

// ENABLED is used as a bit mask here. Enabling the synth gives bank 600 the value 3 (0 | 3), and
// disabling takes those two bits away again: 600 returns to 0, and 500 goes from 4294967295 to
// 4294967292, which is 3 less.
TEST_F(SynthDb, SynthLifeFromRecordingToDisablingWithPathReset)
{
    // 501's attribute exists already; 600 is a bank of synth 500.
    home.exec("insert into ATTRIBUTES(ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME, ENABLED) values "
              "(501, 2, 'Known', 4294967295)");
    db = home.openDatabase();
    KelDBBase::AttributeRecord bank;
    bank.attributeId = 600;
    bank.name = "Bank";
    bank.typeId = 4;
    bank.parentId = 500;   // not a cached synth yet: stored disabled
    ASSERT_TRUE(db->addAttribute(bank, false));
    // Presets 1 to 3 cover the three starting states under synth 500. Preset 4 belongs to 501 and
    // is the control: its status must stay 0 through both toggles of 500.
    home.exec("insert into ITEMS(ITEM_ID, STATUS, SYNTH_ID) values (1, 1, 500), (2, 2, 500), (3, 0, 500), (4, 0, 501)");
    DbEventRecord<const Poco::UInt32> enabled(KelEventHub::synthEnabled);
    DbEventRecord<const Poco::UInt32> disabled(KelEventHub::synthDisabled);

    // Recorded: a new attribute of type 2, cached; the synth disabled.
    ASSERT_TRUE(db->addSynth(500, "AB'\x80", "Alpha", 3, 8, {4, 5}));
    EXPECT_EQ(home.rows("select ATTRIBUTE_TYPE_ID, ATTRIBUTE_LEVEL, SYSTEM, ENABLED, ATTRIBUTE_NAME from ATTRIBUTES "
                        "where ATTRIBUTE_ID=500"),
              "2:0:1:4294967295:Alpha");
    // The mask 8 that was passed in comes back as 10, which is 8 | 2. The bit 2 is also the OS
    // value stored with the plugin path further down.
    EXPECT_EQ(home.rows("select ENABLED, SUPPORTED_OS, MIN_VERSION from SYNTHS where ATTRIBUTE_ID=500"), "0:10:3");
    EXPECT_EQ(db->attributeInfo(500).name, "Alpha");
    EXPECT_TRUE(db->attributeInfo(500).system);
    // This pointer leads into the cache and is kept across the later calls. The checks after each
    // toggle read it without fetching it again, so toggleSynth must change the cached entry in
    // place and recording 501 must not move it.
    Kel::Synth* synth = nullptr;
    ASSERT_TRUE(db->getSynth(500, &synth));
    EXPECT_FALSE(synth->enabled);
    // The bytes are 0x41, 0x42, 0x27 and 0x80. The quote would end an SQL literal if it were not
    // escaped, and 0x80 is negative where char is signed: widened with its sign it would overwrite
    // the three higher bytes.
    EXPECT_EQ(synth->fxId, static_cast<Poco::Int32>(0x41422780u)) << "raw bytes, most significant first";
    EXPECT_EQ(synth->supportedOs, 10u);
    // Two mappings were passed, {4, 5}, so index 1 holds 5 and index 2, which got none, reads -1.
    EXPECT_EQ(synth->userControls[1], 5);
    EXPECT_EQ(synth->userControls[2], -1);
    EXPECT_EQ(db->findSynthByFxId(static_cast<Poco::Int32>(0x41422780u)), 500u);
    // An id that no synth has is answered with 0, not with an error.
    EXPECT_EQ(db->findSynthByFxId(0x41424344), 0u);

    // Recording a synth whose attribute is cached disables that attribute and
    // keeps its name.
    ASSERT_TRUE(db->addSynth(501, "KNWN", "Other name", 0, 2, {}));
    EXPECT_EQ(home.rows("select ENABLED, ATTRIBUTE_NAME from ATTRIBUTES where ATTRIBUTE_ID=501"), "0:Known");
    EXPECT_EQ(db->synthCache.at(501).name, "Known");

    // Enabled: 2 becomes 1, the not downloaded preset is queued, one event.
    ASSERT_TRUE(db->toggleSynth(500, true, false));
    EXPECT_EQ(home.rows("select ITEM_ID, STATUS from ITEMS order by ITEM_ID"), "1:1,2:1,3:0,4:0");
    // Preset 3 is queued with an empty key and status 0, and its own status stays 0. Preset 4 also
    // has status 0 but is not queued, because its synth was not enabled.
    EXPECT_EQ(home.rows("select ITEM_ID, DLKEY, STATUS from DLQUEUE"), "3::0");
    EXPECT_EQ(home.rows("select ATTRIBUTE_ID, ENABLED from ATTRIBUTES where ATTRIBUTE_ID in (500, 600)"),
              "500:4294967295,600:3");
    EXPECT_EQ(enabled.payloads, (std::vector<Poco::UInt32>{500}));
    EXPECT_TRUE(synth->enabled);
    EXPECT_EQ(db->countEnabledSynths(), 1u);
    EXPECT_EQ(db->findEnabledSynthByFxId(static_cast<Poco::Int32>(0x41422780u)), synth);
    ASSERT_TRUE(db->setSynthPluginPath(500, "/usr/lib/vst/alpha.so"));
    // A path for an unknown synth is refused, and the query below shows that it leaves no row
    // behind.
    EXPECT_FALSE(db->setSynthPluginPath(999, "/nowhere.so"));
    EXPECT_EQ(home.rows("select ATTRIBUTE_ID, OS, PLUGIN_PATH from SYNTHS_PLUGIN_PATH"), "500:2:/usr/lib/vst/alpha.so");

    // Disabled with the path reset: 1 becomes 2, 3 becomes 0, queue rows go.
    home.exec("update ITEMS set STATUS=3 where ITEM_ID=3");
    // The last argument asks for the path reset, which writes the word reset as the path into both
    // the table and the cache instead of deleting the row.
    ASSERT_TRUE(db->toggleSynth(500, false, true));
    EXPECT_EQ(home.rows("select ITEM_ID, STATUS from ITEMS order by ITEM_ID"), "1:2,2:2,3:0,4:0");
    EXPECT_EQ(home.scalar("select count(*) from DLQUEUE"), "0");
    EXPECT_EQ(home.rows("select ATTRIBUTE_ID, ENABLED from ATTRIBUTES where ATTRIBUTE_ID in (500, 600)"),
              "500:4294967292,600:0");
    EXPECT_EQ(home.scalar("select PLUGIN_PATH from SYNTHS_PLUGIN_PATH where ATTRIBUTE_ID=500"), "reset");
    EXPECT_EQ(synth->pluginPath, "reset");
    EXPECT_FALSE(synth->enabled);
    EXPECT_EQ(disabled.payloads, (std::vector<Poco::UInt32>{500}));
    // Still the one event from enabling: the disabling was reported through the other event alone.
    EXPECT_EQ(enabled.payloads.size(), 1u);

    expectReloadEqualsLive(home, db);
}

// The table is written first and the cache follows only on success. The test therefore checks both
// after accepted, refused and failing calls.
TEST_F(SynthDb, UserControlMappingsAreStoredBeforeTheyAreShown)
{
    db = home.openDatabase();
    ASSERT_TRUE(db->addSynth(500, "ABCD", "Alpha", 0, 2, {7, 7, 7}));
    // Indexes 0 to 2 start with the value 7 from addSynth and the rest without a mapping, so the
    // loop covers replacing as well as first setting. Index 5 ends up with 105.
    for (int index = 0; index < 32; ++index)
        EXPECT_TRUE(db->setUserControlMapping(500, index, 100 + index)) << index;

    // An unknown synth, and the two indexes just outside the valid range 0 to 31.
    struct Refused {
        unsigned synthId;
        int index;
    } refused[] = {{999, 0}, {500, -1}, {500, 32}};
    for (const auto& r : refused)
        EXPECT_FALSE(db->setUserControlMapping(r.synthId, r.index, 1)) << r.synthId << " " << r.index;

    // A statement that fails reports false and leaves the cache as stored.
    home.exec("create trigger refuse_idx5 before insert on SYNTHS_USERCONTROLS when new.IDX=5 "
              "begin select raise(ABORT, 'refused'); end");
    // Index 5 was accepted in the loop above, so the refusal comes from the trigger. The trigger
    // is part of the schema and therefore also applies to this connection, although the other one
    // created it.
    EXPECT_FALSE(db->setUserControlMapping(500, 5, 1));
    EXPECT_EQ(db->synthCache.at(500).userControls[5], 105);
    home.exec("drop trigger refuse_idx5");

    EXPECT_EQ(home.scalar("select count(*) from SYNTHS_USERCONTROLS where ATTRIBUTE_ID=500"), "32");
    // Looks for rows that the refused calls could have left under another synth or outside the
    // index range.
    EXPECT_EQ(home.scalar("select count(*) from SYNTHS_USERCONTROLS where ATTRIBUTE_ID!=500 or IDX<0 or IDX>31"), "0");
    expectReloadEqualsLive(home, db);
    // Comparing two snapshots would not notice a value that is wrong in both, so the loaded values
    // are also checked against the numbers that were set.
    for (int index = 0; index < 32; ++index)
        EXPECT_EQ(db->synthCache.at(500).userControls[static_cast<std::size_t>(index)], 100 + index) << index;
}

// Where both ids have a row, the tables differ in which one wins. ATTRIBUTES and SYNTHS keep the
// service's row, while the plugin path and the control mappings come from the local synth,
// replacing the service's as a whole.
TEST_F(SynthDb, PublicIdMovesEveryTableOrNothing)
{
    // Local synth 30005 becomes service synth 812, which exists already with
    // its own path and mappings; 30020 is a local tag.
    home.exec("insert into ATTRIBUTES(ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME, ENABLED) values "
              "(30005, 2, 'Local synth', 4294967295), (812, 2, 'Service synth', 4294967295), "
              "(30020, 10000, 'My tag', 4294967295), (700, 1, 'Lead', 4294967295);"
              "insert into SYNTHS(ATTRIBUTE_ID, FXID, ENABLED, PLUGIN_PATH) values (30005, 'LOCL', 1, '/local.so'), "
              "(812, 'SRVR', 0, '/service.so');"
              "insert into SYNTHS_USERCONTROLS values (30005, 0, 11), (812, 0, 99), (812, 1, 98);"
              "insert into ITEMS(ITEM_ID, SYNTH_ID, STATUS) values (1, 30005, 1), (2, 30005, 1), (3, 812, 1);"
              "insert into ATTRIBUTES_MAP values (1, 30005), (2, 30005), (3, 812), (1, 30020), (2, 30020), (2, 700)");
    db = home.openDatabase();
    home.exec("insert into SETS values (30005, 1, 30005, 9, 0, 10);"
              "insert into ATTRIBUTES_UPLOAD_QUEUE values (1, 30020, 0, 0), (2, 30005, 0, 0)");
    DbEventRecord<const KelEventHub::IdChange> changed(KelEventHub::attributeIdChanged);

    // A preset carrying both the local tag and its public id: the whole move
    // is undone, nothing fires, the caches stay.
    const std::string before = home.dump(synthTables);
    const Caches cachesBefore(*db);
    // Preset 2 is mapped to both 30020 and 700, so renaming the tag would give it two rows for
    // 700. Preset 1 has no such conflict, yet its row must stay unmoved too.
    EXPECT_FALSE(db->setAttributePublicID(30020, 700));
    EXPECT_EQ(home.dump(synthTables), before);
    EXPECT_TRUE(cachesBefore == Caches(*db));
    EXPECT_TRUE(changed.payloads.empty());

    // This move succeeds although 812 exists, because no preset carries both ids: 1 and 2 have
    // 30005, 3 has 812.
    ASSERT_TRUE(db->setAttributePublicID(30005, 812));
    EXPECT_EQ(home.rows("select ATTRIBUTE_ID, ATTRIBUTE_NAME from ATTRIBUTES where ATTRIBUTE_TYPE_ID=2"),
              "812:Service synth");
    // The conditions hide the rows of tags 30020 and 700, which this move does not concern. A row
    // left on 30005 would be hidden as well, but its preset would then be missing from the result.
    EXPECT_EQ(home.rows("select ITEM_ID, ATTRIBUTE_ID from ATTRIBUTES_MAP where ATTRIBUTE_ID<30000 and "
                        "ATTRIBUTE_ID!=700 order by 1"),
              "1:812,2:812,3:812");
    EXPECT_EQ(home.rows("select ITEM_ID, SYNTH_ID from ITEMS order by 1"), "1:812,2:812,3:812");
    EXPECT_EQ(home.rows("select ATTRIBUTE_ID, FXID from SYNTHS"), "812:SRVR");
    // The paths were seeded in the PLUGIN_PATH column of SYNTHS but are expected in
    // SYNTHS_PLUGIN_PATH, with one row left for the merged synth.
    EXPECT_EQ(home.rows("select ATTRIBUTE_ID, PLUGIN_PATH from SYNTHS_PLUGIN_PATH"), "812:/local.so");
    EXPECT_EQ(home.rows("select * from SYNTHS_USERCONTROLS"), "812:0:11");
    EXPECT_EQ(home.rows("select ATTRIBUTE_ID, SYNTH_ID from SETS"), "812:812");
    EXPECT_EQ(home.rows("select ITEM_ID, ATTRIBUTE_ID from ATTRIBUTES_UPLOAD_QUEUE order by 1"), "1:30020,2:812");
    // One event for the two calls so far: the refused move reported nothing.
    EXPECT_EQ(changed.payloads, (std::vector<KelEventHub::IdChange>{{30005, 812}}));
    EXPECT_EQ(db->attributeCache.count(30005), 0u);
    EXPECT_EQ(db->attributeInfo(812).name, "Service synth") << "the row that was kept";
    ASSERT_EQ(db->synthCache.count(812), 1u);
    EXPECT_EQ(db->synthCache.count(30005), 0u);
    EXPECT_EQ(db->synthCache.at(812).pluginPath, "/local.so");
    // Index 1 had the service's value 98, which went with its other mappings. The cache must show
    // it as unmapped, not keep the old number.
    EXPECT_EQ(db->synthCache.at(812).userControls[1], -1);

    // Without a collision the local tag's entry moves to the new id.
    home.exec("delete from ATTRIBUTES_MAP where ATTRIBUTE_ID=700");
    // No attribute 701 exists, so here the row itself takes the new id and keeps its name, unlike
    // the move to 812, where the target's row stayed.
    ASSERT_TRUE(db->setAttributePublicID(30020, 701));
    EXPECT_EQ(home.rows("select ITEM_ID, ATTRIBUTE_ID from ATTRIBUTES_UPLOAD_QUEUE order by 1"), "1:701,2:812");
    EXPECT_EQ(db->attributeInfo(701).name, "My tag");
    const auto& members = db->attributeTypeCache.at(10000).members;
    // Counted in the list itself, since the snapshot's sets would hide an id that was added twice.
    EXPECT_EQ(std::count(members.begin(), members.end(), 701u), 1);
    EXPECT_EQ(std::count(members.begin(), members.end(), 30020u), 0);
    EXPECT_EQ(changed.payloads.back(), KelEventHub::IdChange(30020, 701));

    // Equal ids change nothing and fire nothing.
    const std::string after = home.dump(synthTables);
    // Success without work: true is returned, the tables stay as they were and the event count
    // remains at two.
    EXPECT_TRUE(db->setAttributePublicID(812, 812));
    EXPECT_EQ(home.dump(synthTables), after);
    EXPECT_EQ(changed.payloads.size(), 2u);

    expectReloadEqualsLive(home, db);
}

// Three pairs of namesakes: a local synth beside one with a service id, two local ones, and two
// named unknown. The first two pairs are merged, the last is left alone although its synths share
// both name and FXID.
TEST_F(SynthDb, OpenMergesLocalSynthsIntoTheirNamesakes)
{
    home.exec("insert into ATTRIBUTES(ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME, ENABLED) values "
              "(812, 2, 'Zeta', 1), (30005, 2, 'Zeta', 1), (30001, 2, 'Twin', 1), (30002, 2, 'Twin', 1), "
              "(30003, 2, 'unknown', 1), (30004, 2, 'unknown', 1);"
              "insert into SYNTHS(ATTRIBUTE_ID, FXID, ENABLED) values (812, 'ZETA', 1), (30005, 'ZETA', 1), "
              "(30001, 'TWIN', 1), (30002, 'TWIN', 1), (30003, 'UNKN', 0), (30004, 'UNKN', 0);"
              "insert into ITEMS(ITEM_ID, SYNTH_ID) values (1, 30005), (2, 30001), (3, 30002);"
              "insert into ATTRIBUTES_MAP values (1, 30005), (2, 30001), (3, 30002)");
    // Attached before the open, because the merges run inside it and their events would otherwise
    // be missed.
    DbEventRecord<const KelEventHub::IdChange> changed(KelEventHub::attributeIdChanged);
    db = home.openDatabase();

    EXPECT_EQ(home.rows("select I.SYNTH_ID, AM.ATTRIBUTE_ID from ITEMS I, ATTRIBUTES_MAP AM where I.ITEM_ID=1 and AM.ITEM_ID=1"),
              "812:812");
    EXPECT_EQ(home.scalar("select count(*) from ATTRIBUTES where ATTRIBUTE_ID=30005"), "0");
    EXPECT_EQ(home.scalar("select count(*) from SYNTHS where ATTRIBUTE_ID=30005"), "0");
    // One twin remains and carries the presets of both.
    const auto twins = home.query("select ATTRIBUTE_ID from ATTRIBUTES where ATTRIBUTE_NAME='Twin'");
    // Which of the two ids survives is not fixed, so the test reads it back and builds the
    // expected rows from it. The assertion also protects the access to the first row.
    ASSERT_EQ(twins.size(), 1u);
    const std::string twin = twins[0][0];
    EXPECT_EQ(home.rows("select ITEM_ID, ATTRIBUTE_ID from ATTRIBUTES_MAP where ITEM_ID in (2, 3) order by 1"),
              "2:" + twin + ",3:" + twin);
    EXPECT_EQ(home.rows("select ATTRIBUTE_ID from SYNTHS where FXID='TWIN'"), twin);
    EXPECT_EQ(home.scalar("select count(*) from ATTRIBUTES where ATTRIBUTE_NAME='unknown'"), "2");
    // Counts notifications, not vanished ids: only 30005 and one of the twins are gone.
    EXPECT_EQ(changed.payloads.size(), 3u);

    std::set<Poco::UInt32> cached;
    for (const auto& s : db->synthCache)
        cached.insert(s.first);
    // The ids merged away must be missing from the cache too, not just from the tables.
    EXPECT_EQ(cached, (std::set<Poco::UInt32>{812, static_cast<Poco::UInt32>(std::stoul(twin)), 30003, 30004}));
}

TEST_F(SynthDb, AttributesAndTheirEvents)
{
    db = home.openDatabase();
    ASSERT_TRUE(db->addSynth(500, "ABCD", "On", 0, 2, {}));
    ASSERT_TRUE(db->toggleSynth(500, true, false));
    ASSERT_TRUE(db->addSynth(501, "EFGH", "Off", 0, 2, {}));

    // Parent 0 means none. The stored mask is 4294967295 only if the record is enabled and its
    // parent, where it has one, is an enabled synth. Thus 43 (parent not enabled), 44 (parent
    // unknown) and 45 (itself disabled) are stored as 0.
    struct Case {
        Poco::UInt32 id;
        Poco::UInt32 parent;
        bool enabled;
        const char* stored;
    } cases[] = {
        {40, 0, true, "4294967295"}, {41, 0, false, "0"},  {42, 500, true, "4294967295"},
        {43, 501, true, "0"},        {44, 999, true, "0"}, {45, 500, false, "0"},
    };
    for (const auto& c : cases) {
        KelDBBase::AttributeRecord record;
        record.attributeId = c.id;
        record.name = "tag " + std::to_string(c.id);
        record.typeId = 4;
        record.parentId = c.parent;
        record.enabled = c.enabled;
        ASSERT_TRUE(db->addAttribute(record, false));
        EXPECT_EQ(home.scalar("select ENABLED from ATTRIBUTES where ATTRIBUTE_ID=" + std::to_string(c.id)), c.stored)
            << c.id;
    }

    // The recorders start after the loop, so its six adds are not among the payloads.
    DbEventRecord<const Poco::UInt32> added(KelEventHub::attributeAdded);
    DbEventRecord<const KelEventHub::IdChange> changed(KelEventHub::attributeIdChanged);
    std::vector<KelDBBase::AttributeRecord> records(3);
    records[0].attributeId = 50;
    records[1].attributeId = 40;   // cached already
    records[2].attributeId = 51;
    for (auto& r : records)
        r.typeId = 3;
    ASSERT_TRUE(db->addAttributes(records, true));
    EXPECT_EQ(added.payloads, (std::vector<Poco::UInt32>{50, 51}));
    // An attribute that is cached already is reported as an id change from 40 to 40 instead of as
    // added.
    EXPECT_EQ(changed.payloads, (std::vector<KelEventHub::IdChange>{{40, 40}}));
    // 40 moved from type 4 to type 3 in the member lists too.
    const auto& banks = db->attributeTypeCache.at(4).members;
    EXPECT_EQ(std::count(banks.begin(), banks.end(), 40u), 0);

    DbEventRecord<const Poco::UInt32> typeAdded(KelEventHub::attributeTypeAdded);
    EXPECT_TRUE(db->addAttributeType(7, "Mood"));
    // A type id that is taken is refused: the first name stays and no second event fires.
    EXPECT_FALSE(db->addAttributeType(7, "Again"));
    EXPECT_EQ(typeAdded.payloads, (std::vector<Poco::UInt32>{7}));
    EXPECT_EQ(db->attributeTypeCache.at(7).name, "Mood");

    expectReloadEqualsLive(home, db);
}

TEST_F(SynthDb, ServiceUpdatesOfAKnownSynth)
{
    db = home.openDatabase();
    ASSERT_TRUE(db->addSynth(500, "ABCD", "Alpha", 1, 0, {}));
    // 502 exists only for another system until the service says otherwise.
    home.exec("insert into ATTRIBUTES(ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME) values (502, 2, 'Mac only');"
              "insert into SYNTHS(ATTRIBUTE_ID, FXID, ENABLED, SUPPORTED_OS) values (502, 'MACO', 0, 8);"
              "insert into ITEMS(ITEM_ID, SYNTH_ID, ENABLED) values (1, 500, 0), (2, 502, 8)");
    // The rows for 502 were written through another connection, which the caches of this one do
    // not notice. They are loaded again so that the next check judges the file's current state.
    db->loadSynths();
    db->loadAttributeTypes();
    db->loadAttributes();
    // Its mask is 8, without the bit 2, so the synth is not cached. The null pointer just asks
    // whether it is there.
    ASSERT_FALSE(db->getSynth(502, nullptr));

    ASSERT_TRUE(db->updateSynthPlugin(500, "WXYZ", 4, 8));
    ASSERT_TRUE(db->updateSynthPlugin(502, "MAC2", 2, 2));
    // The passed mask is added to the stored one: 500 had 2 and gets 8, 502 had 8 and gets 2, and
    // both end at 10.
    EXPECT_EQ(home.rows("select ATTRIBUTE_ID, FXID, MIN_VERSION, SUPPORTED_OS from SYNTHS order by 1"),
              "500:WXYZ:4:10,502:MAC2:2:10");
    // Presets get the same bits added to their own masks: 0 | 8 is 8 for preset 1, and 8 | 2 is 10
    // for preset 2.
    EXPECT_EQ(home.rows("select ITEM_ID, ENABLED from ITEMS order by 1"), "1:8,2:10");
    EXPECT_EQ(db->synthCache.at(500).fxId, 0x5758595A);
    EXPECT_EQ(db->synthCache.at(500).minVersion, 4);
    // With the bit 2 now set, the update itself brings the synth into the cache, named from its
    // attribute row.
    ASSERT_TRUE(db->getSynth(502, nullptr));
    EXPECT_EQ(db->synthCache.at(502).name, "Mac only");
    expectReloadEqualsLive(home, db);
}
