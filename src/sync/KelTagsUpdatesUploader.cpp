// The tag and rating uploader's loop (see KelTagsUpdatesUploader.h).
#include "sync/KelTagsUpdatesUploader.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "sync/KelServerInterfaceBase.h"

#include <Poco/Logger.h>

namespace {

// Drains the queued tag changes and ratings to the service in small passes. The request events
// only call wakeup(); the work is found in the database, so step() repeats uploadPending until a
// pass finds nothing and then sleeps. A pass handles one group of additions, one of removals and a
// few ratings, and marks rows only after their call, so a stop in between leaves them pending. The
// stopped flag tells step() whether false means empty queues or a stop.
Poco::Logger& logger()
{
    return Poco::Logger::get("Kel");
}

constexpr unsigned ratingsPerPass = 10;

} // namespace

KelTagsUpdatesUploader::KelTagsUpdatesUploader(KelServerInterfaceBase& owner)
    : WakeableTask("KelTagsUpdatesUploader"), server(owner)
{
    KelEventHub::addTagToPresetsRequested +=
        Poco::priorityDelegate(this, &KelTagsUpdatesUploader::onTagOnPresetsRequested, 999);
    KelEventHub::removeTagFromPresetsRequested +=
        Poco::priorityDelegate(this, &KelTagsUpdatesUploader::onTagOnPresetsRequested, 999);
    KelEventHub::presetRatingRequested +=
        Poco::priorityDelegate(this, &KelTagsUpdatesUploader::onPresetRatingRequested, 999);
}

// Each subscription of the constructor needs its counterpart here, or an event would call wakeup()
// on a destroyed task.
KelTagsUpdatesUploader::~KelTagsUpdatesUploader()
{
    KelEventHub::addTagToPresetsRequested -=
        Poco::priorityDelegate(this, &KelTagsUpdatesUploader::onTagOnPresetsRequested, 999);
    KelEventHub::removeTagFromPresetsRequested -=
        Poco::priorityDelegate(this, &KelTagsUpdatesUploader::onTagOnPresetsRequested, 999);
    KelEventHub::presetRatingRequested -=
        Poco::priorityDelegate(this, &KelTagsUpdatesUploader::onPresetRatingRequested, 999);
}

void KelTagsUpdatesUploader::onTagOnPresetsRequested(const void*, const KelEventHub::TagOnPresets&)
{
    wakeup();
}

void KelTagsUpdatesUploader::onPresetRatingRequested(const void*, KelEventHub::RatingRequest&)
{
    wakeup();
}

// One command carries one attribute for several presets, so a group never mixes attributes. With
// additions of tag 40 on presets 5 and 6 and tag 12 on preset 7 pending, the group is tag 12 with
// preset 7; tag 40 comes once that row is marked. An empty queue gives attribute 0 and no presets.
KelTagsUpdatesUploader::Group KelTagsUpdatesUploader::readGroup(KelDB& db, bool removal)
{
    Group group;
    KelDBBase::IdListTarget target(&group.attributeId, &group.presetIds);
    const unsigned remove = removal ? 1u : 0u;
    // The kind is tested in both selects. Otherwise a smaller attribute id pending only for the
    // other kind would match no row here, and the group would look empty.
    db._sqlite3_exec(KelDBBase::format("select item_id, (attribute_id) from attributes_upload_queue where uploaded=0 "
                                       "and remove=%u and attribute_id = (select min(attribute_id) from "
                                       "attributes_upload_queue where uploaded=0 and remove=%u) LIMIT 10",
                                       remove, remove),
                     KelDBBase::readIdListCallback, &target);
    return group;
}

bool KelTagsUpdatesUploader::uploadPending(KelDB& db, bool& stopped)
{
    // Assumed until the end, so that each early return reports a stop and not an empty queue.
    stopped = true;
    const Group additions = readGroup(db, false);
    if (mustStop())
        return false;
    if (!additions.presetIds.empty()) {
        const bool uploading = true;
        KelEventHub::tagsUploading.notify(this, uploading);
        // Asked for the first preset on behalf of the whole group.
        if (server.canUploadTags(additions.presetIds.front(), additions.attributeId))
            server.addPresetsProperty(additions.presetIds, additions.attributeId);
    }
    // A stop may have cut the call short, so the rows are left unmarked and are read again later.
    if (mustStop())
        return false;
    db.markTagUploadsDone(additions.attributeId, additions.presetIds, false);

    const Group removals = readGroup(db, true);
    if (mustStop())
        return false;
    // The additions have already announced the upload in this pass, so removals do so only when
    // there were none.
    if (additions.presetIds.empty() && !removals.presetIds.empty()) {
        const bool uploading = true;
        KelEventHub::tagsUploading.notify(this, uploading);
    }
    // Also reached with an empty group; removePresetsProperty then returns without a call.
    server.removePresetsProperty(removals.presetIds, removals.attributeId);
    if (mustStop())
        return false;
    db.markTagUploadsDone(removals.attributeId, removals.presetIds, true);

    // (preset, previous rating, current rating), the digits before any point.
    std::vector<KelDBBase::UploadQueueRow> ratings;
    // Ratings of local presets are left pending, since the service does not know their ids.
    db._sqlite3_exec(KelDBBase::format("select ITEM_ID, PREVIOUS_RATINGS, LOCAL_RATINGS from USER_RATINGS where "
                                       "UPLOADED=0 and ITEM_ID<%u order by ITEM_ID limit %u",
                                       KelDBBase::firstLocalId, ratingsPerPass),
                     KelDBBase::readUploadQueueCallback, &ratings);
    for (const auto& rating : ratings) {
        // A rating whose call a shutdown cut short stays pending: marking it
        // would lose it for good.
        if (mustStop())
            return false;
        const Poco::UInt32 presetId = std::get<0>(rating);
        // The row holds the previous rating before the current one, while setStarRatings takes the
        // new one first: the row (5, 3, 4) changes preset 5 from 3 to 4.
        server.setStarRatings(presetId, static_cast<Poco::UInt32>(std::get<2>(rating)),
                              static_cast<Poco::UInt32>(std::get<1>(rating)));
        if (mustStop())
            return false;
        db._sqlite3_exec(KelDBBase::format("update USER_RATINGS set uploaded=1 where item_id = %u", presetId));
    }
    stopped = false;
    // True brings another pass after the short pause only. With 25 pending ratings, three passes
    // send 10, 10 and 5, and the fourth finds nothing and lets the task sleep.
    return !additions.presetIds.empty() || !removals.presetIds.empty() || !ratings.empty();
}

void KelTagsUpdatesUploader::step()
{
    logger().information("start KelTagsUpdatesUploader");
    beginStep(0);
    KelDB* db = KelDB::existing();
    if (!db || !db->connection) {
        logger().error("KelTagsUpdatesUploader: no database");
        logger().information("end KelTagsUpdatesUploader");
        return;
    }
    const KelServerConfiguration& settings = KelConfiguration::instance()->server;
    const int pause = settings.tagUploadPause;
    do {
        startCycle();
        for (;;) {
            bool stopped = false;
            if (!uploadPending(*db, stopped)) {
                if (stopped)
                    break;
                const bool uploading = false;
                KelEventHub::tagsUploading.notify(this, uploading);
                logger().information("KelTagsUpdatesUploader: goToSleep()");
                // A sleep cut short by a wake-up or a stop leaves the inner loop, and the outer
                // condition decides whether a new cycle begins.
                if (goToSleep(settings.tagUploadSleep))
                    break;
            }
            // Computed here and not through itemWait, so that the log shows the wait actually
            // used.
            const unsigned wait = itemWaitMilliseconds(pause);
            logger().information(KelDBBase::format("KelTagsUpdatesUploader::wait %u ms (%f %f)", wait,
                                                   static_cast<double>(settings.loadFactor),
                                                   static_cast<double>(settings.waitFactor)));
            if (plainWait(static_cast<long>(wait)))
                break;
        }
        logger().information(KelDBBase::format("KelTagsUpdatesUploader::theend (%d)", woken ? 1 : 0));
    } while (startsNewCycle());
    logger().information("end KelTagsUpdatesUploader");
}
