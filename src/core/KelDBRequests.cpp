// The user's side of the preset database: the service's tag lists merged with
// the user's uploaded tag changes, the upload queues of tags and ratings, and
// the handlers that answer the requests the editor, the plug-in and the tasks
// send through KelEventHub. The user may delete only local presets and may
// rename or delete only his own attributes (ids from 30000); requests for
// anything else are ignored.
#include "core/KelDBBase.h"

#include "core/KelConfiguration.h"
#include "core/KelEventHub.h"

#include <Poco/Exception.h>
#include <Poco/Logger.h>

#include <sqlite3.h>

#include <algorithm>
#include <limits>

namespace {

Poco::Logger& log()
{
    return Poco::Logger::get("Kel");
}

// Level and name of a new attribute from the text the user typed: up to two
// leading dashes give the level, blanks after them are dropped.
std::pair<unsigned, std::string> levelAndName(const std::string& text)
{
    // The level stops at two, so further dashes stay in the name: "- Bass" gives {1, "Bass"}, "---
    // Lead" gives {2, "- Lead"}, and "--" gives {2, ""}, which the caller turns away. Blanks at
    // the end of the text are kept.
    std::size_t at = 0;
    unsigned level = 0;
    while (level < 2 && at < text.size() && text[at] == '-') {
        ++level;
        ++at;
    }
    while (at < text.size() && text[at] == ' ')
        ++at;
    return {level, text.substr(at)};
}

// server.resetDownloadsIfMissingPresets; a configuration that cannot be read
// leaves the timestamps alone.
bool resetDownloadsIfMissingPresets()
{
    // Poco::Exception derives from std::exception, so its handler has to come first; otherwise
    // displayText() would never be reached and the log would carry the plain what() text.
    try {
        return KelConfiguration::instance()->server.resetDownloadsIfMissingPresets;
    } catch (Poco::Exception& e) {
        log().error("*** KelDBBase::onNoMorePresets: no configuration: " + e.displayText());
    } catch (std::exception& e) {
        log().error(std::string("*** KelDBBase::onNoMorePresets: no configuration: ") + e.what());
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Tags and their upload queue

bool KelDBBase::setPresetTags(unsigned presetId, const std::vector<unsigned>& tags, bool notify)
{
    // The merge runs in three steps: drop the preset's old tags except the user's uploaded
    // additions, add the service's list, then drop the user's uploaded removals. With a service
    // list of 5 and 7, an uploaded addition of 9 and an uploaded removal of 7, the preset ends
    // with 5 and 9. Tags from firstFixedTagId up survive the first step.
    WriteGroup group(*this);
    group.execPrepared("DELETE FROM ATTRIBUTES_MAP where ITEM_ID=? and ATTRIBUTE_ID<? and ATTRIBUTE_ID NOT IN "
                       "(select ATTRIBUTE_ID from ATTRIBUTES_UPLOAD_QUEUE where ITEM_ID=? and uploaded=1 and remove=0)",
                       {presetId, firstFixedTagId, presetId});
    // addPresetTag joins this group: one failing tag undoes the whole list.
    for (std::size_t i = 0; i < tags.size() && group.isOpen(); ++i)
        addPresetTag(presetId, tags[i], false, false);
    // This has to follow the loop above, because the service's list may still contain a tag whose
    // removal the user has uploaded, and the loop would put it back.
    group.execPrepared("DELETE FROM ATTRIBUTES_MAP where ITEM_ID=? and ATTRIBUTE_ID IN (select ATTRIBUTE_ID from "
                       "ATTRIBUTES_UPLOAD_QUEUE where ITEM_ID=? and uploaded=1 and remove=1)",
                       {presetId, presetId});
    // The notice is registered before commit() and captures the id by value, so listeners that
    // read the tags back find the new list.
    if (notify)
        group.afterCommit([this, presetId] { KelEventHub::presetTagsChanged.notify(this, presetId); });
    return group.commit();
}

bool KelDBBase::markTagUploadsDone(unsigned attributeId, const std::vector<unsigned>& presetIds, bool removal)
{
    // Without ids the list would read "in )", which SQLite refuses.
    if (presetIds.empty())
        return true;
    // Attribute 5 with presets 3 and 8 and removal false ends as "remove=0 and attribute_id=5 and
    // item_id in (3,8)". Queue rows of the opposite direction stay as they are. An update that
    // matches no row still counts as success.
    std::string sql = format("update attributes_upload_queue set uploaded=1 where remove=%u and attribute_id=%u and "
                             "item_id in ",
                             removal ? 1u : 0u, attributeId);
    for (std::size_t i = 0; i < presetIds.size(); ++i)
        sql += format("%c%u", i == 0 ? '(' : ',', presetIds[i]);
    sql += ")";
    return _sqlite3_exec(sql) == SQLITE_OK;
}

void KelDBBase::resetSynthDownloadTimestamps(unsigned synthId)
{
    // Presets in any other status, such as one being downloaded, keep their timestamp, and so do
    // local presets.
    _sqlite3_exec(format("update ITEMS set TIMESTAMP_DATA = 0 where (STATUS=%u or STATUS=%u) and ITEM_ID < %u and "
                         "SYNTH_ID = %u",
                         statusAvailable, statusNotDownloaded, firstLocalId, synthId));
}

// ---------------------------------------------------------------------------
// Request handlers

void KelDBBase::onPresetRemoveRequested(const void*, const Poco::UInt32& presetId)
{
    if (presetId < firstLocalId)
        return;
    WriteGroup group(*this);
    log().information("KelDBBase::onPresetRemoveRequested");
    // One group covers every table that holds rows of the preset here, so that no tags, ratings or
    // full-text entry outlive the ITEMS row. The full-text table knows the preset as DOCID, not
    // ITEM_ID.
    for (const char* pattern :
         {"delete from ITEMS where ITEM_ID = %u", "delete from USER_RATINGS where ITEM_ID = %u",
          "delete from ITEMS_FTS where DOCID = %u", "delete from ATTRIBUTES_MAP where ITEM_ID = %u",
          "delete from ASSETS_MAP where ITEM_ID = %u", "delete from ATTRIBUTES_UPLOAD_QUEUE where ITEM_ID = %u"})
        group.exec(format(pattern, presetId));
    const Poco::UInt32 id = presetId;
    group.afterCommit([this, id] { KelEventHub::presetRemoved.notify(this, id); });
    group.commit();
}

void KelDBBase::onPresetNewUserTagRequested(const void*, KelEventHub::NewUserTagRequest& request)
{
    log().information("KelDBBase::onPresetNewUserTagRequested");
    const Poco::UInt32 typeId = std::get<0>(request);
    const auto parsed = levelAndName(std::get<1>(request));
    const unsigned level = parsed.first;
    const std::string& name = parsed.second;
    // The third element carries the answer back to the sender. It is cleared before the first
    // check, so each early return below answers 0, meaning that no attribute was made.
    std::get<2>(request) = 0;
    // Dashes alone name nothing.
    if (name.empty())
        return;

    WriteGroup group(*this);
    // The new id is one past the largest, but at least firstUserAttributeId: with 30000 as that
    // bound, a largest id of 812 gives 30000 and 30004 gives 30005. On an empty table the
    // aggregate is NULL, which makes the two-argument max NULL as well, and IFNULL then supplies
    // the bound. The %q doubles quotes in the typed name.
    if (group.exec(format("insert into attributes (ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME, ATTRIBUTE_LEVEL, "
                          "ENABLED) select IFNULL(max(%u, 1+max(ATTRIBUTE_ID)), %u), %u, '%q', %u, %u from attributes",
                          firstUserAttributeId, firstUserAttributeId, typeId, name.c_str(), level,
                          enabledEverywhere)) != SQLITE_OK)
        return;
    // The group holds the lock, so the last row id is this insert's.
    const sqlite3_int64 rowId = sqlite3_last_insert_rowid(connection);
    // The check is made on the 64-bit value, before the cast below: an id of 4294967296 would
    // otherwise turn into 0, which the sender reads as failure although the row exists.
    if (rowId < firstUserAttributeId || rowId > std::numeric_limits<Poco::UInt32>::max()) {
        log().error(format("*** KelDBBase::onPresetNewUserTagRequested: no attribute id left (%lld)",
                           static_cast<long long>(rowId)));
        group.rollback();
        return;
    }
    const auto id = static_cast<Poco::UInt32>(rowId);
    const AttributeInfo info{name, typeId, static_cast<Poco::Int32>(level), false};
    // The cache entry is registered with the group instead of being made here, so that the cache
    // does not learn of an id whose row might still be undone.
    group.whenCommitted([this, id, info] { cacheAttribute(id, info); });
    if (!group.commit())
        return;
    // The answer is set before the notice goes out, and neither happens when the commit fails.
    std::get<2>(request) = id;
    KelEventHub::attributeAdded.notify(this, id);
}

void KelDBBase::onPresetRemoveUserTagRequested(const void*, const Poco::UInt32& attributeId)
{
    // The type is fetched while the attribute is still cached; it decides below whether a whole
    // synth goes, and uncacheAttribute discards the entry later.
    const Poco::UInt32 typeId = attributeInfo(attributeId).typeId;
    if (attributeId < firstUserAttributeId)
        return;
    log().information("KelDBBase::onPresetRemoveUserTagRequested");
    WriteGroup group(*this);
    group.exec(format("delete from attributes where ATTRIBUTE_ID=%u", attributeId));
    group.exec(format("delete from attributes_map where ATTRIBUTE_ID=%u", attributeId));
    const bool synth = typeId == synthType;
    // Removing a synth takes its presets along. Their ids are collected in KELDEL first, because
    // ITEMS is itself among the tables emptied, and after that SYNTH_ID could no longer lead to
    // the rows in the tables that follow.
    if (synth) {
        group.exec("create temporary table IF NOT EXISTS KELDEL(ITEM_ID INTEGER NOT NULL PRIMARY KEY)");
        // The delete clears rows that a KELDEL table left over from an earlier run may hold;
        // without it those presets would be removed too.
        group.exec(format("delete from KELDEL; insert into KELDEL(ITEM_ID) select I.ITEM_ID from ITEMS I where "
                          "I.SYNTH_ID=%u",
                          attributeId));
        for (const char* table : {"DLQUEUE", "ITEMS", "ATTRIBUTES_MAP", "ASSETS_MAP", "ATTRIBUTES_UPLOAD_QUEUE",
                                  "USER_RATINGS"})
            group.exec(format("delete from %s where ITEM_ID in (select ITEM_ID from KELDEL)", table));
        group.exec("delete from ITEMS_FTS where DOCID in (select ITEM_ID from KELDEL)");
        group.exec("drop table KELDEL");
        // These rows belong to the synth itself, not to its presets. Its attribute id serves as
        // the key in all four tables, under the name SYNTH_ID or ATTRIBUTE_ID.
        for (const char* pattern :
             {"delete from assets where SYNTH_ID=%u", "delete from sets where SYNTH_ID=%u",
              "delete from synths where ATTRIBUTE_ID=%u", "delete from synths_usercontrols where ATTRIBUTE_ID=%u"})
            group.exec(format(pattern, attributeId));
    }
    const Poco::UInt32 id = attributeId;
    group.whenCommitted([this, id, synth] {
        // For an id that is not in the user tag list, such as a synth's, std::remove finds nothing
        // and the erase does nothing.
        auto& userTags = attributeTypeCache[userTagType].members;
        userTags.erase(std::remove(userTags.begin(), userTags.end(), id), userTags.end());
        uncacheAttribute(id);
        if (synth)
            synthCache.erase(id);
    });
    group.afterCommit([this, id] { KelEventHub::attributeRemoved.notify(this, id); });
    group.commit();
}

void KelDBBase::onPresetRenameRequested(const void*, const KelEventHub::IdAndName& request)
{
    const Poco::UInt32 presetId = std::get<0>(request);
    const std::string& name = std::get<1>(request);
    // The name is stored twice, in ITEMS for display and sorting and in ITEMS_FTS for text search.
    // Both change in one group, so that a search for the new name finds the row that shows it.
    WriteGroup group(*this);
    group.exec(format("update ITEMS set ITEM_NAME ='%q' where ITEM_ID=%u", name.c_str(), presetId));
    group.exec(format("update ITEMS_FTS set ITEM_NAME = '%q' where DOCID = %u", name.c_str(), presetId));
    group.commit();
}

void KelDBBase::onTagRenameRequested(const void*, const KelEventHub::IdAndName& request)
{
    const Poco::UInt32 attributeId = std::get<0>(request);
    const std::string& name = std::get<1>(request);
    if (attributeId < firstUserAttributeId)
        return;
    // The lock spans the update and the cache change, so that another thread holding it cannot see
    // the new name in one and the old name in the other.
    Poco::Mutex::ScopedLock lock(mutex);
    if (_sqlite3_exec(format("update attributes set ATTRIBUTE_NAME='%q' where ATTRIBUTE_ID=%u", name.c_str(),
                             attributeId)) != SQLITE_OK)
        return;
    // An attribute that is not cached stays so: an entry without its type
    // would put it into no member list.
    const auto cached = attributeCache.find(attributeId);
    if (cached != attributeCache.end())
        cached->second.name = name;
}

void KelDBBase::onPresetIdChanged(const void*, const KelEventHub::PresetIdChange& change)
{
    const Poco::UInt32 localId = std::get<0>(change);
    // The row is addressed by its local id, so this comes before removeDuplicate is given both
    // ids. It also clears the mark that onPresetUploadRequested set.
    _sqlite3_exec(format("update ITEMS set UPLOADING_ID=0, MINE=1 where ITEM_ID=%u", localId));
    removeDuplicate(localId, std::get<1>(change), false);
}

void KelDBBase::onPresetUploadRequested(const void*, const KelEventHub::PresetAndSynth& request)
{
    _sqlite3_exec(format("update ITEMS set UPLOADING_ID='%u' where ITEM_ID=%u", uploadingMark, std::get<0>(request)));
}

void KelDBBase::onPresetRecallRequested(const void*, const Poco::UInt32& presetId)
{
    // The lock is held until the count is changed, since synth points at an object shared with
    // other callers. The preset's row stays in ITEMS; ENABLED=0 is what hides it from searches and
    // from the count in onNoMorePresets.
    Poco::Mutex::ScopedLock lock(mutex);
    _sqlite3_exec(format("update ITEMS set ENABLED=0 where ITEM_ID = %u", presetId));
    Kel::Synth* synth = nullptr;
    if (getPresetSynth(presetId, &synth))
        --synth->nPresets;
}

void KelDBBase::onNoMorePresets(const void*, KelEventHub::PresetCount& count)
{
    // The queue is filled before anything is counted, and for every enabled synth, not just the
    // one asked about.
    const Poco::UInt32 synthId = std::get<0>(count);
    const Poco::UInt32 expected = std::get<1>(count);
    // Rows queued already keep their download keys and their state.
    _sqlite3_exec(format("insert or ignore into dlqueue (ITEM_ID, DLKEY, STATUS) select ITEM_ID, '', %u from ITEMS I, "
                         "SYNTHS S where (I.STATUS=%u)  and (I.SYNTH_ID=S.ATTRIBUTE_ID) and (S.ENABLED=1)",
                         statusNotDownloaded, statusNotDownloaded));
    // Read before the lock: the configuration is never taken under it.
    const bool reset = resetDownloadsIfMissingPresets();

    // Both counts are taken under one hold of the lock, so that a preset cannot move from queued
    // to available between them.
    Poco::Mutex::ScopedLock lock(mutex);
    unsigned available = 0;
    unsigned queued = 0;
    _sqlite3_exec(format("select count(*) from ITEMS where (ENABLED!=0) and (STATUS=%u or STATUS=%u) and ITEM_ID < %u "
                         "and SYNTH_ID = %u",
                         statusAvailable, statusDownloading, firstLocalId, synthId),
                  readUIntCallback, &available);
    _sqlite3_exec(format("select count(*) from DLQUEUE D, ITEMS I where I.SYNTH_ID=%u and (I.STATUS=%u or "
                         "I.STATUS=%u) and (D.ITEM_ID=I.ITEM_ID) and (D.STATUS=0)",
                         synthId, statusNotDownloaded, statusDownloading),
                  readUIntCallback, &queued);
    // With 120 expected, 100 available and 20 queued end here silently. With 15 queued, 115 goes
    // back to the sender as the third element; with 30 queued, the surplus is logged and the third
    // element stays as the sender set it.
    const unsigned found = available + queued;
    if (found == expected)
        return;
    const std::string text = format("*** KelDBBase::onNoMorePresets: synth %d, %d expected, %d found",
                                    static_cast<int>(synthId), static_cast<int>(expected), static_cast<int>(found));
    if (found > expected) {
        log().error(text);
        return;
    }
    log().notice(text);
    std::get<2>(count) = found;
    if (reset)
        resetSynthDownloadTimestamps(synthId);
}

void KelDBBase::onPresetRatingRequested(const void*, KelEventHub::RatingRequest& rating)
{
    const Poco::UInt32 presetId = std::get<0>(rating);
    // The subselect reads the old row before the replace drops it, so the last rating moves to
    // PREVIOUS_RATINGS: rating 4 and then 5 leaves 5 with a previous value of 4, and a first
    // rating has 0. UPLOADED=0 marks the new value as not yet uploaded.
    _sqlite3_exec(format("insert or replace into USER_RATINGS(ITEM_ID, LOCAL_RATINGS, UPLOADED, PREVIOUS_RATINGS) "
                         "values ('%u', '%f', 0, IFNULL((select LOCAL_RATINGS from USER_RATINGS where ITEM_ID=%u),0))",
                         presetId, static_cast<double>(std::get<2>(rating)), presetId));
}
