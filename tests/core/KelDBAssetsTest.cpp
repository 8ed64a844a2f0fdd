// Assets and sets: per-synth local asset ids, lookups by id and by name,
// moving an asset of one synth to its service id, and the sets table.
// Real database files.
#include "core/KelDB.h"
#include "support/DbHome.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The counts and the status are not zero, so a later read that finds nothing can be seen to have
// cleared them. The copy stops one character short of the buffer and leaves its last byte
// untouched.
Kel::AssetInformation asset(Poco::UInt32 synthId, Poco::UInt32 assetId, const std::string& name)
{
    Kel::AssetInformation info;
    info.synthId = synthId;
    info.assetId = assetId;
    std::strncpy(info.name, name.c_str(), sizeof(info.name) - 1);
    info.status = 1;
    info.assetSize = 4096;
    info.nChunks = 2;
    info.nChunksDownloaded = 2;
    info.mine = true;
    return info;
}

// The home is declared first because members are destroyed in reverse order: the database is
// closed before the home it lives in goes away.
struct AssetDb : ::testing::Test {
    DbHome home;
    std::unique_ptr<KelDB> db = home.openDatabase();
};

} // namespace

TEST_F(AssetDb, LocalAssetIdsCountPerSynth)
{
    // Synth 8 already holds local id 2147483652, so its next one is 2147483653. Synth 7 holds only
    // the service id 55, which lies below the local range and does not count, so its first local
    // id is 2147483648.
    home.exec("insert into ASSETS(SYNTH_ID, ASSET_ID, ASSET_NAME, ASSET_SIZE, NCHUNKS) values "
              "(8, 2147483652, 'other', 1, 1), (7, 55, 'service', 1, 1)");
    struct Case {
        Poco::UInt32 synthId;
        const char* name;
        Poco::UInt32 expected;
    } cases[] = {
        {7, "first", 2147483648u},
        {7, "second", 2147483649u},
        {8, "third", 2147483653u},
        {9, "only", 2147483648u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An asset id of 0 asks saveAsset to choose a local id and write it back into info.
        Kel::AssetInformation info = asset(c.synthId, 0, c.name);
        ASSERT_TRUE(db->saveAsset(info));
        EXPECT_EQ(info.assetId, c.expected);

        // With id 0 the row is looked up by synth and name. The status 9 is a wrong value put
        // there on purpose, so reading 1 proves that the stored row overwrote it.
        Kel::AssetInformation byName = asset(c.synthId, 0, c.name);
        byName.status = 9;
        ASSERT_TRUE(db->getAsset(byName));
        EXPECT_EQ(byName.assetId, c.expected);
        EXPECT_EQ(byName.status, 1u);
        EXPECT_EQ(byName.assetSize, 4096u);
        EXPECT_EQ(byName.nChunks, 2);
        EXPECT_EQ(byName.nChunksDownloaded, 2);
        EXPECT_TRUE(byName.mine);
    }

    // A name the synth does not have reads as nothing stored.
    Kel::AssetInformation missing = asset(7, 0, "other");
    // The name exists, but under synth 8. The call still succeeds; the id 0 is what tells the
    // caller that nothing was found.
    ASSERT_TRUE(db->getAsset(missing));
    EXPECT_EQ(missing.assetId, 0u);
    EXPECT_EQ(missing.status, 0u);
    EXPECT_EQ(missing.nChunks, 0);

    // A service asset is written as given and replaced on a second save.
    Kel::AssetInformation service = asset(7, 56, "it's a service asset");
    service.mine = false;
    service.nChunksDownloaded = 1;
    ASSERT_TRUE(db->saveAsset(service));
    service.nChunksDownloaded = 2;
    ASSERT_TRUE(db->saveAsset(service));
    // One row with 2 downloaded chunks shows that the second save replaced the first, and the
    // apostrophe in the name came through intact.
    EXPECT_EQ(home.rows("select ASSET_NAME, NCHUNKS_DL, MINE from ASSETS where SYNTH_ID=7 and ASSET_ID=56"),
              "it's a service asset:2:0");
}

TEST_F(AssetDb, ChangingAnAssetIdTouchesOneSynthOnly)
{
    // Both synths use the same local asset id, so the id alone cannot tell the assets apart; the
    // synth of each item has to decide which mapping changes.
    home.exec("insert into ITEMS(ITEM_ID, SYNTH_ID) values (1, 7), (2, 8);"
              "insert into ASSETS(SYNTH_ID, ASSET_ID, ASSET_NAME, ASSET_SIZE, NCHUNKS) values "
              "(7, 2147483648, 'seven', 1, 1), (8, 2147483648, 'eight', 1, 1);");
    ASSERT_TRUE(db->mapPresetAsset(1, 2147483648u));
    ASSERT_TRUE(db->mapPresetAsset(2, 2147483648u));
    // Mapping the same pair again must succeed without adding a row; the list at the end shows
    // item 2 once.
    ASSERT_TRUE(db->mapPresetAsset(2, 2147483648u));

    ASSERT_TRUE(db->changeAssetId(7, 2147483648u, 55));
    EXPECT_EQ(home.rows("select SYNTH_ID, ASSET_ID from ASSETS order by 1"), "7:55,8:2147483648");
    EXPECT_EQ(home.rows("select ITEM_ID, ASSET_ID from ASSETS_MAP order by 1"), "1:55,2:2147483648");
}

TEST_F(AssetDb, LongStoredNamesReadAsTheirFirst255Characters)
{
    const std::string longName(300, 'n');
    home.exec("insert into ASSETS(SYNTH_ID, ASSET_ID, ASSET_NAME, ASSET_SIZE, NCHUNKS) values (7, 3, '" + longName +
              "', 1, 1)");
    // The id is given, so the row is found by it and the empty name plays no part in the lookup.
    Kel::AssetInformation info = asset(7, 3, "");
    ASSERT_TRUE(db->getAsset(info));
    EXPECT_EQ(std::string(info.name), longName.substr(0, 255));
}

TEST_F(AssetDb, SetsAreInsertedOrReplacedInListOrder)
{
    // Four records leave two rows, because neither an attribute id nor a set id may occur twice.
    // The second record replaces the first through attribute 10, and the fourth replaces the third
    // through set 3. The record lists the price before the mine flag, the table the other way
    // round.
    db->saveSets({{10, 1, 7, 3, 100, false}, {10, 2, 7, 3, 200, true}, {11, 3, 7, 3, 5, false},
                  {12, 3, 8, 4, 6, true}});
    EXPECT_EQ(home.rows("select * from SETS order by 1"), "10:2:7:3:1:200,12:3:8:4:1:6");

    KelDBBase::SetRecord set;
    // The selected columns stand in the table's order, mine before price. The price 6 and the true
    // flag below would show a mix-up of the two.
    ASSERT_EQ(db->_sqlite3_exec("select S.ATTRIBUTE_ID, S.SET_ID, S.SYNTH_ID, S.DESIGNER_ID, S.MINE, S.PRICE from "
                                "sets S where S.SET_ID=3",
                                KelDBBase::readSetCallback, &set),
              0);
    EXPECT_EQ(set.attributeId, 12u);
    EXPECT_EQ(set.synthId, 8u);
    EXPECT_EQ(set.designerId, 4u);
    EXPECT_EQ(set.price, 6u);
    EXPECT_TRUE(set.mine);
}
