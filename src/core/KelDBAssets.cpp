// Assets (ASSETS, ASSETS_MAP) and preset sets (SETS). Asset ids are unique per
// synth: local assets count from 2^31 within their synth.
#include "core/KelDBBase.h"

#include <sqlite3.h>

#include <algorithm>

namespace {

// A name that fills the array has no terminator of its own.
std::string assetName(const Kel::AssetInformation& asset)
{
    // find returns the end of the array when there is no terminator, so a full array gives its
    // whole length and nothing beyond it is read.
    return std::string(asset.name, std::find(std::begin(asset.name), std::end(asset.name), '\0'));
}

// Ends in a space because the callers append their where clause directly. Rows go to
// readAssetCallback, so a change to the columns or their order has to be matched there.
const char* const assetColumns =
    "select SYNTH_ID, ASSET_ID, ASSET_NAME, STATUS, ASSET_SIZE, NCHUNKS, NCHUNKS_DL, MINE from ASSETS ";

} // namespace

// Looks the asset up by id, or by name within its synth when the id is 0. True means that the
// query ran, not that a row was found.
bool KelDBBase::getAsset(Kel::AssetInformation& asset)
{
    // Cleared first because a query without a matching row does not call the callback, and the
    // caller's old values would pass for a result.
    asset.assetSize = 0;
    asset.mine = false;
    asset.nChunks = 0;
    asset.nChunksDownloaded = 0;
    asset.status = 0;
    std::string sql = assetColumns;
    if (asset.assetId != 0) {
        sql += format("where SYNTH_ID=%u and ASSET_ID=%u", asset.synthId, asset.assetId);
    } else {
        const std::string name = assetName(asset);
        sql += format("where SYNTH_ID=%u and ASSET_NAME='%q'", asset.synthId, name.c_str());
    }
    return _sqlite3_exec(sql, readAssetCallback, &asset) == SQLITE_OK;
}

// With an id, replaces the row of that synth and asset completely, including the count of
// downloaded chunks. With id 0, inserts a local asset and hands its new id back in the argument.
bool KelDBBase::saveAsset(Kel::AssetInformation& asset)
{
    const std::string name = assetName(asset);
    if (asset.assetId != 0) {
        return _sqlite3_exec(format("insert or replace into ASSETS(ASSET_ID, SYNTH_ID, ASSET_NAME, STATUS, ASSET_SIZE, "
                                    "NCHUNKS, NCHUNKS_DL, MINE) VALUES (%u, %u, '%q', %u, %u, %d, %d, %u)",
                                    asset.assetId, asset.synthId, name.c_str(), asset.status, asset.assetSize,
                                    asset.nChunks, asset.nChunksDownloaded, asset.mine ? 1u : 0u)) == SQLITE_OK;
    }
    WriteGroup group(*this);
    // The new id is one above the synth's highest, but at least firstLocalId. With no assets, max
    // is null and IFNULL supplies firstLocalId; with a highest id of 500, 501 loses to
    // firstLocalId; with firstLocalId + 2 the result is firstLocalId + 3. An aggregate gives one
    // row even for an empty table, so the insert still happens.
    group.exec(format("insert into ASSETS(ASSET_ID, SYNTH_ID, ASSET_NAME, STATUS, ASSET_SIZE, NCHUNKS, NCHUNKS_DL, "
                      "MINE) select max(%u, IFNULL(1+max(ASSET_ID), %u)), %u, '%q', %u, %u, %d, %d, %u from ASSETS "
                      "where SYNTH_ID=%u",
                      firstLocalId, firstLocalId, asset.synthId, name.c_str(), asset.status, asset.assetSize,
                      asset.nChunks, asset.nChunksDownloaded, asset.mine ? 1u : 0u, asset.synthId));
    unsigned assetId = 0;
    group.exec(format("select ASSET_ID from ASSETS where SYNTH_ID=%d and ASSET_NAME='%q'",
                      static_cast<int>(asset.synthId), name.c_str()),
               false, readUIntCallback, &assetId);
    if (!group.commit())
        return false;
    // Set only after the commit, so on failure the asset keeps id 0 and still counts as unsaved.
    asset.assetId = assetId;
    return true;
}

bool KelDBBase::changeAssetId(unsigned synthId, unsigned oldAssetId, unsigned newAssetId)
{
    // Both tables change in one group, so that presets are not left mapped to an id that no longer
    // exists.
    WriteGroup group(*this);
    group.exec(format("UPDATE ASSETS set ASSET_ID=%u where SYNTH_ID=%u and ASSET_ID=%u", newAssetId, synthId,
                      oldAssetId));
    // ASSETS_MAP has no synth column, and two synths can use the same asset id. Going through the
    // item's synth keeps the other synth's mappings untouched.
    group.exec(format("UPDATE ASSETS_MAP set ASSET_ID=%u where ASSET_ID=%u and ITEM_ID in (select I.ITEM_ID from "
                      "ITEMS I where I.SYNTH_ID=%u)",
                      newAssetId, oldAssetId, synthId));
    return group.commit();
}

bool KelDBBase::mapPresetAsset(unsigned presetId, unsigned assetId)
{
    // The key is the pair of ids, so mapping the same asset twice leaves one row.
    return _sqlite3_exec(format("insert or replace into ASSETS_MAP(ITEM_ID, ASSET_ID) values (%u, %u)", presetId,
                                assetId)) == SQLITE_OK;
}

bool KelDBBase::getUsedAssetNames(unsigned synthId, std::vector<std::string>& names)
{
    names.clear();
    // Tests the synth on both the asset and the item, again because asset ids repeat between
    // synths. distinct is needed since several presets may use one asset.
    return _sqlite3_exec(format("select distinct A.ASSET_NAME from ASSETS A, ASSETS_MAP M, ITEMS I where "
                                "A.SYNTH_ID=%u and A.STATUS=1 and M.ASSET_ID=A.ASSET_ID and I.ITEM_ID=M.ITEM_ID and "
                                "I.SYNTH_ID=%u and I.STATUS=%u and I.ENABLED!=0 order by A.ASSET_NAME",
                                synthId, synthId, statusAvailable),
                         appendStringCallback, &names) == SQLITE_OK;
}

bool KelDBBase::getSynthAssets(unsigned synthId, std::vector<Kel::AssetInformation>& assets)
{
    assets.clear();
    // Captures nothing, so it converts to the plain function pointer SQLite's callback needs. The
    // pointer to the new element is used only during this call, so later growth of the vector does
    // no harm.
    const auto append = [](void* target, int columns, char** values, char** names) {
        auto& list = *static_cast<std::vector<Kel::AssetInformation>*>(target);
        list.emplace_back();
        return readAssetCallback(&list.back(), columns, values, names);
    };
    return _sqlite3_exec(std::string(assetColumns) + format("where SYNTH_ID=%u order by ASSET_ID", synthId), append,
                         &assets) == SQLITE_OK;
}

bool KelDBBase::getPresetAssetIds(unsigned presetId, std::vector<unsigned>& assetIds)
{
    assetIds.clear();
    return _sqlite3_exec(format("select ASSET_ID from ASSETS_MAP where ITEM_ID=%u order by ASSET_ID", presetId),
                         appendUIntCallback, &assetIds) == SQLITE_OK;
}

// SETS is unique in ATTRIBUTE_ID and in SET_ID, so a set arriving with a known SET_ID under a new
// attribute removes the old row. The quoted numbers are stored as integers through the columns'
// INTEGER affinity.
void KelDBBase::saveSets(const std::vector<SetRecord>& sets)
{
    // Taken once around the loop, so other threads that use this mutex do not see a partly written
    // list.
    Poco::Mutex::ScopedLock lock(mutex);
    for (const auto& set : sets)
        _sqlite3_exec(format("INSERT OR REPLACE INTO SETS (ATTRIBUTE_ID, SET_ID, SYNTH_ID, DESIGNER_ID, MINE, PRICE) "
                             "VALUES('%u', '%u', '%u', '%u', '%u', '%u')",
                             set.attributeId, set.setId, set.synthId, set.designerId, set.mine ? 1u : 0u, set.price));
}
