// Presets (ITEMS and their full-text rows) and the download queue DLQUEUE:
// adding service and local presets, their data, merging a local preset into
// its uploaded copy, and the queue the downloader takes its work from.
#include "core/KelDBBase.h"

#include "core/KelEventHub.h"

#include <Poco/Logger.h>

#include <sqlite3.h>

#include <chrono>
#include <limits>

namespace {

Poco::Logger& log()
{
    return Poco::Logger::get("Kel");
}

// Values: the key, the preset id.
const char* const paymentKeySql = "UPDATE ITEMS set ITEM_PAYMENT_KEY=? where ITEM_ID=?";

// Values: the preset id, the instrument type, the preset id.
const char* const untaggedSql = "update ITEMS set UNTAGGED= 1-min(1, (select count(*) from ATTRIBUTES_MAP AM, "
                                "ATTRIBUTES A where (AM.ITEM_ID=?) and (A.ATTRIBUTE_TYPE_ID=?) AND "
                                "(AM.ATTRIBUTE_ID=A.ATTRIBUTE_ID))) where item_id=?";

} // namespace

bool KelDBBase::addToPresetsList(Kel::PresetData& preset)
{
    if (Kel::parsePricingPolicy(preset.pricingPolicy) < 0)
        return false;
    // Inside a caller's group the caller has run it before opening the group.
    if (preset.itemId % 100 == 1 && !WriteGroup::current(*this))
        runMaintenance();
    log().information(format("KelDBBase::addToPresetsList %d", static_cast<int>(preset.itemId)));

    Kel::PresetData record = preset;
    WriteGroup group(*this);
    if (record.itemId != 0) {
        // A preset that exists keeps its row, name and status.
        group.execPrepared("INSERT INTO ITEMS (ITEM_ID, ITEM_NAME, STATUS, CRC, SYNTH_ID, SERVER_RATINGS) "
                           "VALUES(?, ?, ?, ?, ?, ?)",
                           {record.itemId, record.name, statusNotDownloaded, record.crc, record.synthId,
                            SqlValue::decimal(record.serverRatings)},
                           true);
        if (!record.paymentKey.empty())
            group.execPrepared(paymentKeySql, {record.paymentKey, record.itemId});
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
    group.execPrepared("INSERT INTO ITEMS_FTS (DOCID, ITEM_NAME) values (?, ?)", {record.itemId, record.name}, true);
    // A preset without its data is not worth keeping half-written.
    if (group.isOpen() && !updatePresetData(record, false))
        group.rollback();
    if (!group.commit())
        return false;
    preset.itemId = record.itemId;
    return true;
}

bool KelDBBase::addServicePreset(Kel::PresetData& preset, const std::vector<unsigned>& tags,
                                 const std::string& dlKey)
{
    if (preset.itemId == 0 || preset.itemId >= firstLocalId)
        return false;
    if (preset.itemId % 100 == 1)
        runMaintenance();
    // The preset, its tags and its queue row commit together: the downloader
    // never sees a row without its key, and one sync makes all of it durable.
    WriteGroup group(*this);
    if (!setPresetTags(preset.itemId, tags, false) || !addToPresetsList(preset))
        group.rollback();
    // A row queued again without a key (after a restart) takes this one; one
    // that a download has taken keeps its state.
    group.execPrepared("INSERT INTO DLQUEUE (ITEM_ID, DLKEY, STATUS) VALUES(?, ?, ?) "
                       "ON CONFLICT(ITEM_ID) DO UPDATE SET DLKEY=excluded.DLKEY",
                       {preset.itemId, dlKey, statusNotDownloaded});
    takeForWaitingDownloader(group);
    const Poco::UInt32 id = preset.itemId;
    group.afterCommit([this, id] { KelEventHub::presetDownloadQueued.notify(this, id); });
    group.afterCommit([this] {
        std::lock_guard<std::mutex> guard(announceLock);
        takenAnnounced = true;
        announcedChanged.notify_all();
    });
    return group.commit();
}

void KelDBBase::runMaintenance()
{
    log().information("Performing database maintenance cleanup");
    // Both hold the write lock while they run, and the other process waits
    // for them. A vacuum rewrites the whole file, so it runs only where it
    // wins space back (a quarter of the pages free), and never in the
    // updater, whose catalogue downloads only add rows. The full-text merge
    // is bounded to a few hundred pages of work per run.
#ifndef KEL_UPDATER
    unsigned freePages = 0;
    unsigned pages = 0;
    _sqlite3_exec("PRAGMA freelist_count", readUIntCallback, &freePages);
    _sqlite3_exec("PRAGMA page_count", readUIntCallback, &pages);
    if (freePages > 0 && freePages >= pages / 4) {
        // The vacuum's copy of the whole file goes to a temporary file, not
        // into the host's memory.
        _sqlite3_exec("PRAGMA temp_store = FILE");
        _sqlite3_exec("VACUUM");
        _sqlite3_exec("PRAGMA temp_store = MEMORY");
    }
#endif
    _sqlite3_exec("INSERT INTO ITEMS_FTS(ITEMS_FTS) VALUES('merge=200,8')");
}

void KelDBBase::createSyncIndexes()
{
    _sqlite3_exec("create index if not exists items_synth_timestamp_data on ITEMS(SYNTH_ID, TIMESTAMP_DATA)");
    _sqlite3_exec("create index if not exists items_synth_crc on ITEMS(SYNTH_ID, CRC)");
    _sqlite3_exec("create index if not exists items_uploading_id on ITEMS(UPLOADING_ID)");
}

bool KelDBBase::updatePresetData(const Kel::PresetData& preset, bool notify)
{
    const int policy = Kel::parsePricingPolicy(preset.pricingPolicy);
    if (policy < 0)
        return false;
    const unsigned id = preset.itemId;
    WriteGroup group(*this);
    group.execPrepared("UPDATE ITEMS set TIMESTAMP_DATA=?, TIMESTAMP_TAGS=?, CRC=?, MINE=?, ENABLED=?, "
                       "SERVER_RATINGS=? where ITEM_ID=?",
                       {SqlValue::decimal(preset.timestampData), SqlValue::decimal(preset.timestampTags), preset.crc,
                        preset.mine ? 1u : 0u, preset.enabled ? 1u : 0u, SqlValue::decimal(preset.serverRatings),
                        id});
    group.execPrepared("UPDATE ITEMS set PRICING_POLICY=?, ITEM_PRICE=?, ITEM_PAYMENT_KEY=? where ITEM_ID=?",
                       {policy, preset.price, preset.paymentKey, id});
    if (id < firstLocalId) {
        group.execPrepared("DELETE from ATTRIBUTES_MAP where ITEM_ID=? and (ATTRIBUTE_ID=? or ATTRIBUTE_ID=?)",
                           {id, localTagId, uploadedTagId});
        if (preset.mine)
            group.execPrepared("insert into ATTRIBUTES_MAP(ITEM_ID, ATTRIBUTE_ID) VALUES(?, ?)", {id, uploadedTagId});
    }
    group.execPrepared(untaggedSql, {id, instrumentType, id});
    if (notify)
        group.afterCommit([this, preset] { KelEventHub::presetDataUpdated.notify(this, preset); });
    return group.commit();
}

bool KelDBBase::getPreset(Kel::PresetData& preset)
{
    const unsigned id = preset.itemId;
    preset.itemId = 0;
    return execPrepared("select CRC, ITEM_ID, ITEM_NAME, ENABLED, SYNTH_ID, TIMESTAMP_DATA, MINE, PRICING_POLICY, "
                        "ITEM_PRICE, ITEM_PAYMENT_KEY, TIMESTAMP_TAGS, SERVER_RATINGS from ITEMS where ITEM_ID=?",
                        {id}, readPresetCallback, &preset) == SQLITE_OK;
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
    return execPrepared(paymentKeySql, {key, presetId}) == SQLITE_OK;
}

bool KelDBBase::updateUntagged(unsigned presetId)
{
    return execPrepared(untaggedSql, {presetId, instrumentType, presetId}) == SQLITE_OK;
}

bool KelDBBase::findDuplicatePreset(unsigned presetId, unsigned synthId, unsigned crc, unsigned& duplicateId)
{
    duplicateId = 0;
    // Two index lookups (synth and CRC, uploading id) instead of one OR that
    // reads every preset of the synth; the highest matching id wins.
    if (presetId == 0)
        return execPrepared("select max(ITEM_ID) from (select ITEM_ID from ITEMS where SYNTH_ID=? and CRC=? and "
                            "STATUS=? and ENABLED!=0 and ITEM_ID!=?)",
                            {synthId, crc, statusAvailable, presetId}, readUIntCallback, &duplicateId) == SQLITE_OK;
    return execPrepared("select max(ITEM_ID) from (select ITEM_ID from ITEMS where SYNTH_ID=? and CRC=? and "
                        "STATUS=? and ENABLED!=0 and ITEM_ID!=? union all select ITEM_ID from ITEMS where "
                        "UPLOADING_ID=? and SYNTH_ID=? and STATUS=? and ENABLED!=0 and ITEM_ID!=?)",
                        {synthId, crc, statusAvailable, presetId, presetId, synthId, statusAvailable, presetId},
                        readUIntCallback, &duplicateId) == SQLITE_OK;
}

bool KelDBBase::findPresetByContent(unsigned synthId, unsigned crc, unsigned& presetId)
{
    presetId = 0;
    return _sqlite3_exec(format("select ITEM_ID from ITEMS where SYNTH_ID=%u and CRC=%u and STATUS=%u and "
                                "ENABLED!=0 order by ITEM_ID limit 1",
                                synthId, crc, statusAvailable),
                         readUIntCallback, &presetId) == SQLITE_OK;
}

bool KelDBBase::countPresetsNamed(unsigned synthId, const std::string& name, unsigned& count)
{
    count = 0;
    return _sqlite3_exec(format("select count(*) from ITEMS where SYNTH_ID=%u and ITEM_NAME='%q' and ENABLED!=0",
                                synthId, name.c_str()),
                         readUIntCallback, &count) == SQLITE_OK;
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

void KelDBBase::takeNextDownload(WriteGroup& group, QueuedDownload& next)
{
    group.execPrepared("select ITEM_ID, DLKEY from DLQUEUE where STATUS=? order by ITEM_ID limit 1",
                       {statusNotDownloaded}, false, readDownloadQueueCallback, &next);
    if (next.itemId != 0) {
        group.execPrepared("UPDATE DLQUEUE set STATUS=? where ITEM_ID=?", {queueTaken, next.itemId});
        group.execPrepared("UPDATE ITEMS set STATUS=? where ITEM_ID=?", {statusDownloading, next.itemId});
        const Poco::UInt32 taken = next.itemId;
        group.whenCommitted([this, taken] { takenHere.insert(taken); });
    }
}

void KelDBBase::takeForWaitingDownloader(WriteGroup& group)
{
    if (!downloaderWaiting || takenDownload.itemId != 0 || !group.isOpen())
        return;
    QueuedDownload next;
    takeNextDownload(group, next);
    if (next.itemId != 0)
        group.whenCommitted([this, next] {
            takenDownload = next;
            downloaderWaiting = false;
            std::lock_guard<std::mutex> guard(announceLock);
            takenAnnounced = false;
        });
}

std::vector<Poco::UInt32> KelDBBase::giveBackDownloads()
{
    Poco::Mutex::ScopedLock lock(mutex);
    // Nothing is taken for a downloader that has stopped.
    downloaderWaiting = false;
    if (!connection || takenHere.empty())
        return {};
    // Back to the queue for whichever process downloads next.
    WriteGroup group(*this);
    for (const Poco::UInt32 presetId : takenHere) {
        group.execPrepared("UPDATE DLQUEUE set STATUS=? where ITEM_ID=? and STATUS=?",
                           {statusNotDownloaded, presetId, queueTaken});
        group.execPrepared("UPDATE ITEMS set STATUS=? where ITEM_ID=? and STATUS=?",
                           {statusNotDownloaded, presetId, statusDownloading});
    }
    if (!group.commit())
        return {};
    std::vector<Poco::UInt32> given(takenHere.begin(), takenHere.end());
    takenHere.clear();
    takenDownload = QueuedDownload();
    log().information(format("KelDBBase::giveBackDownloads: %u preset(s) back in the download queue",
                             static_cast<unsigned>(given.size())));
    return given;
}

void KelDBBase::refreshDownloadQueue()
{
    if (hasQueuedDownloads())
        KelEventHub::presetDownloadQueued.notify(this, 0u);
}

unsigned KelDBBase::getNextFromDownloadQueue(std::string& dlKey)
{
    log().information("KelDBBase::getNextFromDownloadQueue");
    dlKey.clear();
    QueuedDownload handed;
    {
        // The row a commit of the poller or of the last finished download
        // took for us, while it is still taken (disabling its synth removes
        // it from the queue).
        Poco::Mutex::ScopedLock lock(mutex);
        downloaderWaiting = false;
        QueuedDownload taken;
        std::swap(taken, takenDownload);
        if (taken.itemId != 0) {
            QueuedDownload still;
            if (execPrepared("select ITEM_ID, DLKEY from DLQUEUE where ITEM_ID=? and STATUS=?",
                             {taken.itemId, queueTaken}, readDownloadQueueCallback, &still) == SQLITE_OK &&
                still.itemId != 0)
                handed = still;
        }
    }
    if (handed.itemId != 0) {
        // Bounded: the announcement follows the commit that took the row.
        std::unique_lock<std::mutex> guard(announceLock);
        announcedChanged.wait_for(guard, std::chrono::seconds(1), [this] { return takenAnnounced; });
        dlKey = handed.dlKey;
        return handed.itemId;
    }
    QueuedDownload next;
    WriteGroup group(*this);
    takeNextDownload(group, next);
    // Nothing waits: the next preset queued is taken for us in its own commit.
    if (next.itemId == 0)
        group.whenCommitted([this] { downloaderWaiting = true; });
    if (!group.commit())
        return 0;
    dlKey = next.dlKey;
    return next.itemId;
}

bool KelDBBase::hasQueuedDownloads()
{
    unsigned waiting = 0;
    if (execPrepared("select count(*) from DLQUEUE where STATUS=?", {statusNotDownloaded}, readUIntCallback,
                     &waiting) != SQLITE_OK)
        return true;
    return waiting > 0;
}

bool KelDBBase::finalizePresetDownload(unsigned presetId, bool takeNext)
{
    log().information("KelDBBase::finalizePresetDownload");
    {
        WriteGroup group(*this);
        group.execPrepared("DELETE FROM DLQUEUE WHERE ITEM_ID=? and status=?", {presetId, queueTaken});
        group.whenCommitted([this, presetId] { takenHere.erase(presetId); });
        group.execPrepared("update items set status = (select 2-enabled from synths where attribute_id = "
                           "items.synth_id) where item_id=?",
                           {presetId});
        if (group.isOpen() && tagNewPresets())
            addPresetTag(presetId, newTagId, false, false);
        // The next waiting row is taken in the same commit, which spares the
        // downloader a commit (and a disk sync) of its own per preset.
        if (takeNext && group.isOpen() && takenDownload.itemId == 0) {
            QueuedDownload next;
            takeNextDownload(group, next);
            if (next.itemId != 0)
                group.whenCommitted([this, next] { takenDownload = next; });
            else
                group.whenCommitted([this] { downloaderWaiting = true; });
        }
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
