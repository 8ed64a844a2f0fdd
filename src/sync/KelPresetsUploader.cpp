// The preset uploader's loop (see KelPresetsUploader.h).
#include "sync/KelPresetsUploader.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "sync/KelPresetStorage.h"
#include "sync/KelServerInterfaceBase.h"

#include <Poco/Logger.h>

#include <filesystem>
#include <system_error>

namespace {

Poco::Logger& logger()
{
    return Poco::Logger::get("Kel");
}

// Only a file that is verifiably absent justifies deleting the local preset:
// an unreadable file, a full disk or a failing folder is passing trouble, and
// the preset exists nowhere but here.
bool presetFileGone(Poco::UInt32 presetId)
{
    // With an error_code the call reports trouble instead of throwing. The decision rests on the
    // type, since other failures give a type different from not_found. A symbolic link is not
    // followed, so one with a missing target still counts as present.
    std::error_code error;
    const std::filesystem::file_status status =
        std::filesystem::symlink_status(KelPresetStorageBase::presetPath(presetId), error);
    return status.type() == std::filesystem::file_type::not_found;
}

// The id of the preset's synth, read under the lock that guards the cache.
bool presetSynthId(KelDB& db, Poco::UInt32 presetId, Poco::UInt32& synthId)
{
    Poco::Mutex::ScopedLock lock(db.mutex);
    Kel::Synth* synth = nullptr;
    if (!db.getPresetSynth(presetId, &synth))
        return false;
    // The id is copied out while the lock is held, so no pointer into the cache leaves this
    // function. On failure synthId keeps the caller's value.
    synthId = synth->synthId;
    return true;
}

} // namespace

KelPresetsUploader::KelPresetsUploader(KelServerInterfaceBase& owner) : WakeableTask("KelPresetsUploader"), server(owner)
{
    KelEventHub::presetUploadRequested +=
        Poco::priorityDelegate(this, &KelPresetsUploader::onPresetUploadRequested, 999);
}

KelPresetsUploader::~KelPresetsUploader()
{
    KelEventHub::presetUploadRequested -=
        Poco::priorityDelegate(this, &KelPresetsUploader::onPresetUploadRequested, 999);
}

void KelPresetsUploader::onPresetUploadRequested(const void*, const KelEventHub::PresetAndSynth&)
{
    wakeup();
}

Poco::UInt32 KelPresetsUploader::queueHead()
{
    KelDB* db = KelDB::existing();
    // Stays 0 without a database or an open connection, which step treats as an empty queue and
    // goes idle.
    unsigned head = 0;
    // The lowest id goes first and nothing is remembered between calls, so a preset that is still
    // marked after a failed attempt is found again by the next call.
    if (db && db->connection)
        db->_sqlite3_exec(KelDBBase::format("select min(item_id) from items where uploading_id=%u", KelDBBase::uploadingMark),
                          KelDBBase::readUIntCallback, &head);
    return head;
}

void KelPresetsUploader::step()
{
    logger().information("start KelPresetsUploader");
    beginStep(0);
    const KelServerConfiguration& settings = KelConfiguration::instance()->server;
    const int pause = settings.presetUploadPause;
    do {
        startCycle();
        // Read before the inner loop, so the first preset of a cycle goes out without an item
        // wait. Later reads follow the wait at the end of the loop.
        Poco::UInt32 presetId = queueHead();
        for (;;) {
            if (presetId == 0) {
                const Poco::UInt32 none = 0;
                // Id 0 tells the listeners that no upload is running. It is sent each time the
                // queue is found empty, before the sleep.
                KelEventHub::presetUploading.notify(this, none);
                if (goToSleep(settings.presetUploadSleep))
                    break;
            } else if (presetId >= KelDBBase::firstLocalId) {
                // The result is not needed here: the queue in the database shows what is left, and
                // success and failure are followed by the same item wait.
                upload(presetId);
            }
            // Tested before the wait, so a task that may no longer work leaves without waiting
            // first. An ended idle sleep passes here too, and then takes the item wait before the
            // queue is read.
            if (!mayWork())
                break;
            // Computed once and passed to plainWait, so the logged figure is the one actually
            // requested.
            const unsigned wait = itemWaitMilliseconds(pause);
            logger().information(KelDBBase::format("KelPresetsUploader::wait %u ms (%f %f)", wait,
                                                   static_cast<double>(settings.loadFactor),
                                                   static_cast<double>(settings.waitFactor)));
            if (plainWait(static_cast<long>(wait)))
                break;
            presetId = queueHead();
        }
        logger().information(KelDBBase::format("KelPresetsUploader::theend (%d)", woken ? 1 : 0));
    } while (startsNewCycle());
    logger().information("end KelPresetsUploader");
}

void KelPresetsUploader::upload(Poco::UInt32 presetId)
{
    // Taken once, so that all log lines of one attempt show the same value.
    const int wasWoken = woken ? 1 : 0;
    logger().information(KelDBBase::format("KelPresetsUploader::upload preset %u (%d)", presetId, wasWoken));
    // Sent before any check, so listeners also hear of attempts that fail below.
    KelEventHub::presetUploading.notify(this, presetId);

    KelDB* db = KelDB::existing();
    Kel::PresetData preset;
    preset.itemId = presetId;
    Poco::UInt32 synthId = 0;
    // The order matters: the pointer is tested before the connection, and the connection before
    // the query. An id of 0 after the query counts as not found, even if getPreset reported
    // success.
    if (!db || !db->connection || !db->getPreset(preset) || preset.itemId == 0) {
        logger().information(KelDBBase::format("KelPresetsUploader: queryPresetProperties for preset %u failed (%d)",
                                               presetId, wasWoken));
    } else if (!presetSynthId(*db, presetId, synthId)) {
        logger().information(KelDBBase::format("KelPresetsUploader: getPresetSynthInfo for preset %u failed (%d)",
                                               presetId, wasWoken));
    } else {
        PresetImage image;
        // The file is read before the server is asked, so a preset that cannot be loaded never
        // gets as far as canUpload.
        if (!KelPresetStorage::instance()->loadPreset(preset, image)) {
            logger().error(KelDBBase::format("*** KelPresetsUploader: loadPresetFromDisk for preset %u failed (%d)",
                                             presetId, wasWoken));
            // step has tested presetId, but preset was filled by getPreset since then. Its own id
            // is tested again because a removal may follow, and only local presets may be removed.
            if (preset.itemId >= KelDBBase::firstLocalId) {
                if (presetFileGone(preset.itemId)) {
                    const Poco::UInt32 gone = preset.itemId;
                    KelEventHub::presetRemoveRequested.notify(this, gone);
                } else {
                    logger().error(KelDBBase::format("*** KelPresetsUploader: preset %u kept queued: its file "
                                                     "exists but cannot be read",
                                                     preset.itemId));
                }
            }
        } else if (server.canUpload() && server.uploadPreset(preset, synthId, image)) {
            // The only way out that skips the failure line at the end.
            logger().information(KelDBBase::format("KelPresetsUploader::preset %u uploaded (%d)", presetId, wasWoken));
            return;
        }
    }
    // Reached by every other path, also when canUpload refuses. This function does not touch the
    // upload mark itself, so a preset still marked is tried again after the item wait.
    logger().error(KelDBBase::format("*** KelPresetsUploader::preset %u upload failed (%d)", presetId, wasWoken));
}
