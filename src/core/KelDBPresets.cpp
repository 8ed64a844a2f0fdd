// Presets (ITEMS and their full-text rows) and the download queue DLQUEUE:
// adding service and local presets, their data, merging a local preset into
// its uploaded copy, and the queue the downloader takes its work from.
#include "core/KelDBBase.h"

#include "core/KelEventHub.h"

#include <Poco/Logger.h>

#include <sqlite3.h>

#include <limits>

namespace {

Poco::Logger& log()
{
    return Poco::Logger::get("Kel");
}

std::string paymentKeySql(unsigned presetId, const std::string& key)
{
    return KelDBBase::format("UPDATE ITEMS set ITEM_PAYMENT_KEY='%q' where ITEM_ID='%u'", key.c_str(), presetId);
}

std::string untaggedSql(unsigned presetId)
{
    return KelDBBase::format("update ITEMS set UNTAGGED= 1-min(1, (select count(*) from ATTRIBUTES_MAP AM, "
                             "ATTRIBUTES A where (AM.ITEM_ID=%u) and (A.ATTRIBUTE_TYPE_ID=%u) AND "
                             "(AM.ATTRIBUTE_ID=A.ATTRIBUTE_ID))) where item_id=%u",
                             presetId, KelDBBase::instrumentType, presetId);
}

} // namespace

bool KelDBBase::addToPresetsList(Kel::PresetData& preset)
{
    if (Kel::parsePricingPolicy(preset.pricingPolicy) < 0)
        return false;
    if (preset.itemId % 100 == 1) {
        log().information("Performing database maintenance cleanup");
        _sqlite3_exec("VACUUM");
        _sqlite3_exec("INSERT INTO ITEMS_FTS(ITEMS_FTS) VALUES('optimize')");
    }
    log().information(format("KelDBBase::addToPresetsList %d", static_cast<int>(preset.itemId)));

    Kel::PresetData record = preset;
    WriteGroup group(*this);
    if (record.itemId != 0) {
        // A preset that exists keeps its row, name and status.
        group.exec(format("INSERT INTO ITEMS (ITEM_ID, ITEM_NAME, STATUS, CRC, SYNTH_ID, SERVER_RATINGS) "
                          "VALUES('%u', '%q', '%u', '%u', '%u', '%f')",
                          record.itemId, record.name.c_str(), statusNotDownloaded, record.crc, record.synthId,
                          record.serverRatings),
                   true);
        if (!record.paymentKey.empty())
            group.exec(paymentKeySql(record.itemId, record.paymentKey));
    } else if (group.exec(format("INSERT INTO ITEMS (ITEM_ID, ITEM_NAME, STATUS, CRC, SYNTH_ID, SERVER_RATINGS) "
                                 "select ifnull(max(%u, 1+max(ITEM_ID)), %u), '%q', '%u', '%u', '%u', '%f' from ITEMS",
                                 firstLocalId, firstLocalId, record.name.c_str(), statusAvailable, record.crc,
                                 record.synthId, record.serverRatings)) == SQLITE_OK) {
        // The group holds the lock, so the last row id is this insert's.
        const sqlite3_int64 rowId = sqlite3_last_insert_rowid(connection);
        if (rowId < static_cast<sqlite3_int64>(firstLocalId) ||
            rowId > static_cast<sqlite3_int64>(std::numeric_limits<Poco::UInt32>::max())) {
            log().error(format("*** KelDBBase::addToPresetsList: no local preset id left (%lld)",
                               static_cast<long long>(rowId)));
            group.rollback();
            return false;
        }
        record.itemId = static_cast<Poco::UInt32>(rowId);
    }
    group.exec(format("INSERT INTO ITEMS_FTS (DOCID, ITEM_NAME) values ('%u', '%q')", record.itemId,
                      record.name.c_str()),
               true);
    // A preset without its data is not worth keeping half-written.
    if (group.isOpen() && !updatePresetData(record, false))
        group.rollback();
    if (!group.commit())
        return false;
    preset.itemId = record.itemId;
    return true;
}

bool KelDBBase::updatePresetData(const Kel::PresetData& preset, bool notify)
{
    const int policy = Kel::parsePricingPolicy(preset.pricingPolicy);
    if (policy < 0)
        return false;
    const unsigned id = preset.itemId;
    WriteGroup group(*this);
    group.exec(format("UPDATE ITEMS set TIMESTAMP_DATA='%f', TIMESTAMP_TAGS='%f', CRC=%u, MINE=%u, ENABLED=%u, "
                      "SERVER_RATINGS='%f' where ITEM_ID=%u",
                      preset.timestampData, preset.timestampTags, preset.crc, preset.mine ? 1u : 0u,
                      preset.enabled ? 1u : 0u, preset.serverRatings, id));
    group.exec(format("UPDATE ITEMS set PRICING_POLICY=%d, ITEM_PRICE=%u, ITEM_PAYMENT_KEY='%q' where ITEM_ID=%u",
                      policy, preset.price, preset.paymentKey.c_str(), id));
    if (id < firstLocalId) {
        group.exec(format("DELETE from ATTRIBUTES_MAP where ITEM_ID=%u and (ATTRIBUTE_ID=%u or ATTRIBUTE_ID=%u)", id,
                          localTagId, uploadedTagId));
        if (preset.mine)
            group.exec(format("insert into ATTRIBUTES_MAP(ITEM_ID, ATTRIBUTE_ID) VALUES(%u, %u)", id, uploadedTagId));
    }
    group.exec(untaggedSql(id));
    if (notify)
        group.afterCommit([this, preset] { KelEventHub::presetDataUpdated.notify(this, preset); });
    return group.commit();
}

bool KelDBBase::getPreset(Kel::PresetData& preset)
{
    const unsigned id = preset.itemId;
    preset.itemId = 0;
    return _sqlite3_exec(format("select CRC, ITEM_ID, ITEM_NAME, ENABLED, SYNTH_ID, TIMESTAMP_DATA, MINE, "
                                "PRICING_POLICY, ITEM_PRICE, ITEM_PAYMENT_KEY, TIMESTAMP_TAGS, SERVER_RATINGS "
                                "from ITEMS where ITEM_ID=%u",
                                id),
                         readPresetCallback, &preset) == SQLITE_OK;
}

bool KelDBBase::setOfflinePresets(const std::vector<unsigned>& ids)
{
    log().information("KelDBBase::setOfflinePresets");
    if (ids.empty())
        return true;
    WriteGroup group(*this);
    auto closeRun = [&group](unsigned first, unsigned last) {
        if (first == last)
            group.exec(format("UPDATE ITEMS set ENABLED=0 where ITEM_ID = %u", first));
        else
            group.exec(format("UPDATE ITEMS set ENABLED=0 where ITEM_ID >= %u and ITEM_ID <= %u", first, last));
    };
    unsigned first = ids.front();
    unsigned last = first;
    for (std::size_t i = 1; i < ids.size(); ++i) {
        if (last != std::numeric_limits<unsigned>::max() && ids[i] == last + 1) {
            last = ids[i];
            continue;
        }
        closeRun(first, last);
        first = last = ids[i];
    }
    closeRun(first, last);
    return group.commit();
}

bool KelDBBase::setPaymentKey(unsigned presetId, const std::string& key)
{
    return _sqlite3_exec(paymentKeySql(presetId, key)) == SQLITE_OK;
}

bool KelDBBase::updateUntagged(unsigned presetId)
{
    return _sqlite3_exec(untaggedSql(presetId)) == SQLITE_OK;
}

bool KelDBBase::findDuplicatePreset(unsigned presetId, unsigned synthId, unsigned crc, unsigned& duplicateId)
{
    duplicateId = 0;
    const std::string sql =
        presetId != 0
            ? format("select I.ITEM_ID from ITEMS I where I.STATUS=%u and I.ENABLED!=0 and (I.ITEM_ID!=%u) and "
                     "(I.CRC=%u or I.UPLOADING_ID=%u) and (I.SYNTH_ID=%u)",
                     statusAvailable, presetId, crc, presetId, synthId)
            : format("select I.ITEM_ID from ITEMS I where I.STATUS=%u and I.ENABLED!=0 and (I.CRC=%u) and "
                     "(I.SYNTH_ID=%u)",
                     statusAvailable, crc, synthId);
    return _sqlite3_exec(sql, readUIntCallback, &duplicateId) == SQLITE_OK;
}

bool KelDBBase::removeDuplicate(unsigned localId, unsigned targetId, bool dropLocal)
{
    if (targetId == 0)
        return false;
    log().information("KelDBBase::removeDuplicate");
    WriteGroup group(*this);
    if (dropLocal) {
        group.exec(format("delete from ITEMS where ITEM_ID=%u", localId));
        group.exec(format("delete from ITEMS_FTS where DOCID=%u", localId));
    } else {
        group.exec(format("update ITEMS set ITEM_ID=%u where ITEM_ID=%u", targetId, localId));
        group.exec(format("update ITEMS_FTS set DOCID=%u where DOCID=%u", targetId, localId));
    }
    group.exec(format("update USER_RATINGS set ITEM_ID=%u where ITEM_ID=%u", targetId, localId), true);
    group.exec(format("update or ignore ATTRIBUTES_MAP set ITEM_ID=%u where ITEM_ID=%u", targetId, localId));
    group.exec(format("delete from ATTRIBUTES_MAP where ITEM_ID=%u", localId));
    if (!group.isOpen())
        return false;
    // The group holds the lock; these two count whatever their result.
    _sqlite3_exec(format("update or ignore ATTRIBUTES_MAP set ATTRIBUTE_ID=%u where ITEM_ID=%u and ATTRIBUTE_ID=%u",
                         uploadedTagId, targetId, localTagId));
    group.exec(format("delete from ATTRIBUTES_MAP where ITEM_ID=%u and ATTRIBUTE_ID=%u", targetId, localTagId), true);
    if (group.isOpen())
        _sqlite3_exec(format("update or ignore ASSETS_MAP set ITEM_ID=%u where ITEM_ID=%u", targetId, localId));
    return group.commit();
}

// ---------------------------------------------------------------------------
// Download queue

bool KelDBBase::queuePresetDownload(unsigned presetId, const std::string& dlKey)
{
    if (_sqlite3_exec(format("INSERT INTO DLQUEUE (ITEM_ID, DLKEY, STATUS) VALUES('%u', '%q', '%u')", presetId,
                             dlKey.c_str(), statusNotDownloaded)) != SQLITE_OK)
        return false;
    KelEventHub::presetDownloadQueued.notify(this, presetId);
    return true;
}

bool KelDBBase::setPresetDownloading(unsigned presetId)
{
    if (_sqlite3_exec(format("update items set status=%u where item_id=%u", statusDownloading, presetId)) != SQLITE_OK)
        return false;
    KelEventHub::presetDownloadStarted.notify(this, presetId);
    return true;
}

unsigned KelDBBase::getNextFromDownloadQueue(std::string& dlKey)
{
    log().information("KelDBBase::getNextFromDownloadQueue");
    dlKey.clear();
    QueuedDownload next;
    WriteGroup group(*this);
    group.exec(format("select ITEM_ID, DLKEY from DLQUEUE where STATUS=%u order by ITEM_ID limit 1",
                      statusNotDownloaded),
               false, readDownloadQueueCallback, &next);
    if (next.itemId != 0) {
        group.exec(format("UPDATE DLQUEUE set STATUS=%u where ITEM_ID=%u;", 1u, next.itemId));
        group.exec(format("UPDATE ITEMS set STATUS=%u where ITEM_ID=%u;", statusDownloading, next.itemId));
    }
    if (!group.commit())
        return 0;
    dlKey = next.dlKey;
    return next.itemId;
}

bool KelDBBase::hasQueuedDownloads()
{
    unsigned waiting = 0;
    if (_sqlite3_exec(format("select count(*) from DLQUEUE where STATUS=%u", statusNotDownloaded), readUIntCallback,
                      &waiting) != SQLITE_OK)
        return true;
    return waiting > 0;
}

bool KelDBBase::finalizePresetDownload(unsigned presetId)
{
    log().information("KelDBBase::finalizePresetDownload");
    {
        WriteGroup group(*this);
        group.exec(format("DELETE FROM DLQUEUE WHERE ITEM_ID='%u' and status='%u'", presetId, 1u));
        group.exec(format("update items set status = (select 2-enabled from synths where attribute_id = "
                          "items.synth_id) where item_id='%u';",
                          presetId));
        if (group.isOpen() && tagNewPresets())
            addPresetTag(presetId, newTagId, false, false);
        if (!group.commit())
            return false;
    }
    log().notice(format("KelDBBase::finalizePresetDownload %d", static_cast<int>(presetId)));

    Kel::PresetData preset;
    preset.itemId = presetId;
    preset.enabled = false;
    preset.pricingPolicy = Kel::pricingPolicyName(0);
    if (getPreset(preset))
        KelEventHub::presetAdded.notify(this, preset);
    return true;
}
