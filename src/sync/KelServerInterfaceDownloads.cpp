// The commands through which presets and assets flow from the service into
// the database and the file store: asset download, preset download, the
// updates of known presets and the discovery of new ones (see
// KelServerInterfaceBase.h).
//
// Whatever the service sends is checked for shape before anything is written;
// ids become file names only as numbers (KelPresetStorageBase's paths), never
// as the service's text.
#include "sync/KelServerInterfaceBase.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "core/KelEventHub.h"
#include "sync/KelChunkCodec.h"
#include "sync/KelEnvelope.h"
#include "sync/KelPresetStorage.h"

#include <Poco/Logger.h>
#include <Poco/Thread.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

Poco::Logger& logger()
{
    return Poco::Logger::get("Kel");
}

// Splits the id range: below this value an id belongs to the service, from it upwards to a preset
// made locally. getPresetData never asks the service for an id in the upper half, and
// getNextPresetProperties refuses a reply that carries one.
constexpr Poco::UInt32 firstLocalId = 0x80000000u;
// Counted in bytes of the std::string. Both places that take ITEM_NAME cut it with substr, so a
// shorter name passes unchanged.
constexpr std::size_t presetNameLength = 24;
// Milliseconds, as Poco::Thread::sleep takes them; the same goes for pauseBeforeAsset.
constexpr long pauseBetweenChunks = 100;
constexpr long pauseBeforeAsset = 100;


// Gives null both when the member is absent and when it has another type, so one test at the
// caller covers both. The pointer refers into the parsed reply and is good only as long as that
// reply lives unchanged.
const picojson::array* arrayMember(const picojson::value& object, const char* name)
{
    const picojson::value& member = object.objectMember(name);
    return member.is<picojson::array>() ? &member.get<picojson::array>() : nullptr;
}

// Same contract as arrayMember: null for absent or wrongly typed, otherwise a pointer into the
// reply that must not outlive it.
const std::string* stringMember(const picojson::value& object, const char* name)
{
    const picojson::value& member = object.objectMember(name);
    return member.is<std::string>() ? &member.get<std::string>() : nullptr;
}

// "MINE": absent (-1) and 0 are false, any other number true.
bool mineMember(const picojson::value& object)
{
    // The default of -1 marks an absent member, so a -1 actually sent by the service also reads as
    // false.
    const int mine = KelHttpClient::jsonToInt(object, "MINE", -1);
    return mine != -1 && mine != 0;
}

// The newest TIMESTAMP_DATA (data) or TIMESTAMP_TAGS of the synth's service
// presets; 0 for none.
double newestServiceTimestamp(KelDB& db, bool data, Poco::UInt32 synthId)
{
    // The bound on ITEM_ID keeps local presets out of the maximum. One of their timestamps could
    // otherwise push the position past service presets not yet fetched.
    double newest = 0;
    db.execPrepared(data ? "select max(TIMESTAMP_DATA) from ITEMS where ITEM_ID < ? and SYNTH_ID=?"
                         : "select max(TIMESTAMP_TAGS) from ITEMS where ITEM_ID < ? and SYNTH_ID=?",
                    {firstLocalId, synthId}, KelDBBase::readDoubleCallback, &newest);
    return newest;
}

} // namespace

// The timestamp a list request starts from: the newest one stored, or the newest one refused if
// that is later. With 100 stored and 120 refused the service is asked from 120; once a preset of
// 150 is stored, the database value leads again. The query runs before refusedLock is taken, so
// the lock is not held during database work.
double KelServerInterfaceBase::pollingPosition(KelDB& db, bool data, Poco::UInt32 synthId)
{
    const double stored = newestServiceTimestamp(db, data, synthId);
    std::lock_guard<std::mutex> guard(refusedLock);
    // Looked up with find, not operator[], so that merely asking for a position adds no empty
    // entry for the synth.
    const auto skipped = refused.find(synthId);
    if (skipped == refused.end())
        return stored;
    return std::max(stored, data ? skipped->second.newestData : skipped->second.newestTags);
}

// How many new presets of the synth were skipped because the database would refuse them.
// getNextPresetProperties takes this off the service's total before comparing counts.
std::size_t KelServerInterfaceBase::refusedNewPresets(Poco::UInt32 synthId)
{
    std::lock_guard<std::mutex> guard(refusedLock);
    const auto skipped = refused.find(synthId);
    return skipped == refused.end() ? 0 : skipped->second.newPresets.size();
}

// ---------------------------------------------------------------------------
// Assets

bool KelServerInterfaceBase::downloadAssetChunks(Kel::AssetInformation& asset)
{
    // Resumes where the asset's counters stand: with 5 chunks of which 3 are downloaded, indexes 3
    // and 4 are fetched. A true result does not mean the asset is complete. It is also returned
    // when the run is cut short by terminating, or when the chunk count could not be learned and
    // the loop had nothing to do. Callers must look at asset.status for completeness.
    logger().information(KelDBBase::format("PresetBrowserServerInterface::downloadAssetChunks synthID %d, assetID %d, "
                                   "%d chunks, start at %d",
                                   static_cast<int>(asset.synthId), static_cast<int>(asset.assetId), asset.nChunks,
                                   asset.nChunksDownloaded));
    KelDB* db = database();
    if (!db)
        return false;
    // A count of 0 means the service has not yet told how many chunks there are. If this request
    // fails the count stays 0 and the next attempt asks again.
    if (asset.nChunks == 0) {
        FieldTable fields;
        fields["cmd"] = "getAssetInformation";
        fields["synthID"] = uintToString(asset.synthId);
        fields["assetID"] = uintToString(asset.assetId);
        picojson::value reply;
        if (sendCommandFields(fields, reply, false)) {
            const int chunks = jsonToInt(reply, "NCHUNKS", 0);
            const int size = jsonToInt(reply, "ASSET_SIZE", 0);
            std::string name;
            const std::string* encoded = stringMember(reply, "ASSET_NAME");
            // An unreadable name is only logged. The chunks are requested by synth and asset id,
            // so the download can go on without it.
            if (!encoded || !KelEnvelope::base64Decode(*encoded, name))
                logger().error(KelDBBase::format("KelServerInterfaceBase::downloadAssetChunks: asset %u without a readable "
                                         "name",
                                         asset.assetId));
            // A negative count would never end the chunk loop sensibly.
            asset.nChunks = chunks > 0 ? chunks : 0;
            asset.assetSize = size > 0 ? static_cast<Poco::UInt32>(size) : 0;
            std::memset(asset.name, 0, sizeof asset.name);
            // Copies at most one byte less than the array holds; together with the memset this
            // keeps the name terminated even when it is cut. A zero byte inside the decoded name
            // ends it early.
            std::strncpy(asset.name, name.c_str(), sizeof asset.name - 1);
            asset.mine = false;
            // Written before the first chunk is requested, so the count and size are on record
            // even if the download stops right after.
            db->saveAsset(asset);
        }
    }
    // The start value is read once. Each successful downloadAssetChunk raises nChunksDownloaded
    // itself, so index and counter advance in step and must not both be moved here.
    for (Poco::Int32 index = asset.nChunksDownloaded; index < asset.nChunks; ++index) {
        if (terminating)
            return true;
        if (!downloadAssetChunk(asset, static_cast<Poco::UInt32>(index)))
            return false;
        Poco::Thread::sleep(pauseBetweenChunks);
    }
    return true;
}

// Fetches one chunk and takes it through decoding, the size check, the file store and the
// database, in that order. Every failure before the counter is raised leaves the asset's progress
// as it was, so the same chunk is asked for again on the next attempt.
bool KelServerInterfaceBase::downloadAssetChunk(Kel::AssetInformation& asset, Poco::UInt32 chunk)
{
    // Sent before the request, so listeners also hear of a chunk that then fails.
    KelEventHub::assetDownloading.notify(this, asset);
    FieldTable fields;
    fields["cmd"] = "downloadAssetChunk";
    fields["synthID"] = uintToString(asset.synthId);
    fields["assetID"] = uintToString(asset.assetId);
    fields["chunk"] = uintToString(chunk);
    picojson::value reply;
    if (!sendCommandFields(fields, reply, false))
        return false;

    const Poco::Int32 chunkSize = KelConfiguration::instance()->common.assetChunkSize;
    // A configured size of zero or less gives a limit of 0, with which only an empty chunk passes
    // the check below.
    const std::size_t limit = chunkSize > 0 ? static_cast<std::size_t>(chunkSize) : 0;
    const std::string* data = stringMember(reply, "DATA");
    std::string bytes;
    // One byte past the limit tells an oversized chunk from a full one.
    if (!data || !KelChunkCodec::decode(*data, bytes, &terminating, limit + 1)) {
        logger().error(KelDBBase::format("KelServerInterfaceBase::downloadAssetChunk: failed to uncompress asset %u for "
                                 "synth %u",
                                 asset.assetId, asset.synthId));
        return false;
    }
    // With a limit of 1000, a chunk of 1000 bytes passes and one of 1001 is refused. Nothing has
    // been written at this point.
    if (bytes.size() > limit) {
        logger().error(KelDBBase::format("KelServerInterfaceBase::downloadAssetChunk: chunk %u of asset %u for synth %u is "
                                 "larger than %u bytes",
                                 chunk, asset.assetId, asset.synthId, static_cast<unsigned>(limit)));
        return false;
    }

    // The piece borrows the buffer of bytes and owns nothing, so bytes must stay alive and
    // unchanged until saveAssetChunk has returned.
    AssetChunk piece;
    piece.chunk = chunk;
    piece.size = static_cast<Poco::Int32>(bytes.size());
    piece.data = bytes.empty() ? nullptr : reinterpret_cast<unsigned char*>(&bytes[0]);
    // The file comes before the counter. In the other order a failed write would leave a chunk
    // counted as downloaded and never fetched again.
    if (!KelPresetStorage::instance()->saveAssetChunk(asset, piece))
        return false;
    // The count is not tied to the index: a chunk fetched again for a
    // complete asset changes nothing.
    if (asset.nChunksDownloaded < asset.nChunks) {
        ++asset.nChunksDownloaded;
        // Status 1 means complete: going from 4 to 5 of 5 chunks sets it, going from 3 to 4 leaves
        // 0. The callers rely on this value rather than on return codes.
        asset.status = asset.nChunksDownloaded == asset.nChunks ? 1 : 0;
    }
    KelDB* db = database();
    // A failed save still lets the event go out, since the chunk is in the file store, but the
    // false result ends the loop in downloadAssetChunks.
    const bool saved = db && db->saveAsset(asset);
    KelEventHub::assetChunkDownloaded.notify(this, asset);
    return saved;
}

// Goes once over the assets that getNextPresetProperties could not complete, and links each
// finished one to the presets waiting for it. True means that no asset is waiting any more;
// entries that fail again stay for the next call.
bool KelServerInterfaceBase::retryPendingAssets()
{
    // Keyed by synth id and asset id; the value holds the ids of the presets waiting for that
    // asset.
    std::map<std::pair<Poco::UInt32, Poco::UInt32>, std::set<Poco::UInt32>> pending;
    {
        std::lock_guard<std::mutex> guard(pendingLock);
        // Works on a copy so that pendingLock is free during the downloads, which can take long
        // with their requests and pauses.
        pending = pendingAssets;
    }
    KelDB* db = database();
    if (!db)
        return pending.empty();
    for (const auto& entry : pending) {
        if (terminating || !online)
            break;
        Kel::AssetInformation asset;
        asset.synthId = entry.first.first;
        asset.assetId = entry.first.second;
        // Reloads the stored record, so that a partly downloaded asset goes on from its saved
        // counters and does not start over.
        if (!db->getAsset(asset))
            continue;
        // An asset completed since it was queued has status 1 and goes straight to the linking.
        // After a download the status is tested again, because downloadAssetChunks also returns
        // true when it was stopped or learned no chunk count.
        if (asset.status == 0 && (!downloadAssetChunks(asset) || asset.status == 0))
            continue;
        for (Poco::UInt32 presetId : entry.second)
            db->mapPresetAsset(presetId, asset.assetId);
        // Linking the latecomers and erasing the entry happen under one lock. A preset queued
        // between the two steps would otherwise be erased without being linked; one queued after
        // the erase starts a new entry.
        std::lock_guard<std::mutex> guard(pendingLock);
        auto still = pendingAssets.find(entry.first);
        if (still != pendingAssets.end()) {
            // Presets that came in meanwhile are linked too.
            for (Poco::UInt32 presetId : still->second)
                if (entry.second.count(presetId) == 0)
                    db->mapPresetAsset(presetId, asset.assetId);
            pendingAssets.erase(still);
        }
    }
    // The guard inside the loop ends with each pass, so the mutex is free here. It must not be
    // locked twice by one thread.
    std::lock_guard<std::mutex> guard(pendingLock);
    return pendingAssets.empty();
}

// ---------------------------------------------------------------------------
// Preset data

bool KelServerInterfaceBase::getPresetData(Poco::UInt32 presetId, const std::string& downloadKey, Failure* failure)
{
    // Fetches the data of one service preset, stores it as a file and then marks the download as
    // finished in the database. The failure output describes the exchange with the service only: a
    // false result with Failure::none points to a local id, the file store or the database.
    if (failure)
        *failure = Failure::none;
    if (presetId >= firstLocalId) {
        logger().information(KelDBBase::format("PresetBrowserServerInterface::getPresetData try to query server for a local "
                                       "preset %u",
                                       presetId));
        return false;
    }
    // The members of "cmd=getPresetData, presetID=..., dlkey=...", in that
    // order after clientSig, written as fields: a download key holding ", "
    // or "=" stays one value instead of adding members to the command. For
    // any other key the body is the text form's, byte for byte.
    FieldTable fields;
    fields["clientSig"] = clientSignature;
    fields["cmd"] = "getPresetData";
    fields["presetID"] = uintToString(presetId);
    fields["dlkey"] = downloadKey;
    std::string body;
    fieldsToBody(fields, body);
    picojson::value reply;
    Failure exchange = Failure::none;
    // An exchange that went through but brought something other than an object has no failure of
    // its own and is reported as badReply.
    if (!serverCall(body, reply, true, false, &exchange) || !reply.is<picojson::object>()) {
        if (failure)
            *failure = exchange == Failure::none ? Failure::badReply : exchange;
        return false;
    }
    std::string sealed;
    // The reply is turned back into text and stored whole; its members are not looked at here.
    reply.writeTo(sealed);
    // The file is stored first, so the database never marks a download as finished when its file
    // could not be written.
    if (!KelPresetStorage::instance()->storeServerPreset(presetId, sealed))
        return false;
    KelDB* db = database();
    return db && db->finalizePresetDownload(presetId, true);
}

// ---------------------------------------------------------------------------
// Updates of known presets

bool KelServerInterfaceBase::getOfflinePresets()
{
    FieldTable fields;
    fields["cmd"] = "getOfflinePresets";
    picojson::value reply;
    if (!sendCommandFields(fields, reply, false) || !reply.is<picojson::object>())
        return false;
    // The ids are gathered in full before the database is touched. Stopping halfway therefore
    // leaves the offline marks as they were, where a partial list would pass for the complete one.
    std::vector<unsigned> ids;
    if (const picojson::array* list = arrayMember(reply, "list")) {
        for (const picojson::value& item : *list) {
            if (terminating)
                return true;
            // 0 stands for an item without a usable id and is left out.
            const int id = jsonToInt(item, "ITEM_ID", 0);
            if (id != 0)
                ids.push_back(static_cast<unsigned>(id));
        }
    }
    if (terminating)
        return true;
    if (KelDB* db = database())
        db->setOfflinePresets(ids);
    return true;
}

bool KelServerInterfaceBase::getUpdatedPresetsList(Poco::UInt32 synthId, int& count)
{
    // Asks for the presets whose tags or properties changed since the last known TIMESTAMP_TAGS
    // and fetches each one the database already holds. Presets it does not hold are passed over
    // here, as they arrive through getNextPresetProperties; records the database refuses are left
    // out of count.
    count = 0;
    KelDB* db = database();
    if (!db)
        return false;
    FieldTable fields;
    fields["cmd"] = "getUpdatedPresetsList";
    fields["synthID"] = uintToString(synthId);
    fields["timestamp"] = doubleToString(pollingPosition(*db, false, synthId));
    picojson::value reply;
    if (!sendCommandFields(fields, reply, false))
        return false;
    const picojson::array* list = arrayMember(reply, "list");
    if (!list) {
        logger().information("*** KelServerInterfaceBase::getUpdatedPresetsList: invalid reply");
        return false;
    }
    // A record the database refuses would come back in every list: the next
    // request asks past the newest one, unless a fetch failed that may lie
    // behind it.
    double newestRefused = 0;
    bool fetchFailed = false;
    for (const picojson::value& item : *list) {
        if (terminating)
            break;
        const int id = jsonToInt(item, "ITEM_ID", 0);
        unsigned rows = 0;
        // The id goes into the statement through %u, so only digits can reach the SQL text,
        // whatever the service sent.
        if (db->_sqlite3_exec(KelDBBase::format("select count(*) from ITEMS where ITEM_ID=%u", static_cast<unsigned>(id)),
                              KelDBBase::readUIntCallback, &rows) != 0
            || rows != 1)
            continue;
        bool stored = false;
        double timestampTags = 0;
        if (!fetchPresetProperties(static_cast<Poco::UInt32>(id), stored, timestampTags)) {
            fetchFailed = true;
        } else if (!stored) {
            logger().error(KelDBBase::format("*** KelServerInterfaceBase::getUpdatedPresetsList: the database refused "
                                             "the record of preset %u, skipped",
                                             static_cast<unsigned>(id)));
            newestRefused = std::max(newestRefused, timestampTags);
            continue;
        }
        ++count;
    }
    // If records of 200 and 210 are refused, the next request starts from 210. Had a preset of 205
    // failed to arrive in the same pass, starting from 210 would lose its update, so the position
    // then stays and the whole list is asked for again.
    if (newestRefused > 0 && !fetchFailed) {
        std::lock_guard<std::mutex> guard(refusedLock);
        double& position = refused[synthId].newestTags;
        // Taking the larger value keeps the position from moving backwards when an older record is
        // refused later.
        position = std::max(position, newestRefused);
    }
    return true;
}

// Updates a single preset for callers that need only the outcome of the exchange. True is also
// returned when the database refused the record, since stored is dropped here.
bool KelServerInterfaceBase::getPresetProperties(Poco::UInt32 presetId)
{
    bool stored = false;
    double timestampTags = 0;
    return fetchPresetProperties(presetId, stored, timestampTags);
}

// Keeps two outcomes apart: the return value tells whether a usable reply came, stored whether the
// database took the record. getUpdatedPresetsList needs both, because it may move past a refused
// record but not past a failed fetch. Without a database the result is true with timestampTags
// left untouched, so a caller's 0 moves no position.
bool KelServerInterfaceBase::fetchPresetProperties(Poco::UInt32 presetId, bool& stored, double& timestampTags)
{
    stored = false;
    FieldTable fields;
    fields["cmd"] = "getPresetProperties";
    fields["presetID"] = uintToString(presetId);
    const std::string designerKey = KelConfiguration::instance()->server.getDesignerKey();
    if (!designerKey.empty())
        fields["designerKey"] = designerKey;
    picojson::value reply;
    if (!sendCommandFields(fields, reply, false))
        return false;
    const picojson::array* tags = arrayMember(reply, "tags");
    const std::string* name = stringMember(reply, "ITEM_NAME");
    const std::string* policy = stringMember(reply, "PRICING_POLICY");
    if (!tags || !name || !policy) {
        logger().error(KelDBBase::format("*** KelServerInterfaceBase::getPresetProperties: incomplete reply for preset %u",
                                 presetId));
        return false;
    }
    KelDB* db = database();
    if (!db)
        return true;

    std::vector<unsigned> tagList;
    Poco::UInt32 synthId = 0;
    for (const picojson::value& tag : *tags) {
        const auto id = static_cast<unsigned>(jsonToInt(tag, "ATTRIBUTE_ID", 0));
        tagList.push_back(id);
        // A tag of type 2 carries the synth's id as its ATTRIBUTE_ID. The first one decides;
        // further ones are logged but remain in the tag list like any other tag. With none,
        // synthId stays 0.
        if (jsonToInt(tag, "ATTRIBUTE_TYPE_ID", 0) != 2)
            continue;
        if (synthId == 0)
            synthId = id;
        else
            logger().error(KelDBBase::format("PresetBrowserServerInterface::getPresetProperties: preset %u has multiple "
                                     "synth IDs",
                                     presetId));
    }
    db->setPresetTags(presetId, tagList, true);

    Kel::PresetData preset;
    preset.itemId = presetId;
    preset.synthId = synthId;
    preset.name = name->substr(0, presetNameLength);
    preset.pricingPolicy = *policy;
    preset.price = static_cast<Poco::UInt32>(jsonToInt(reply, "ITEM_PRICE", 0));
    preset.timestampData = jsonToDouble(reply, "TIMESTAMP_DATA", 0);
    preset.timestampTags = jsonToDouble(reply, "TIMESTAMP_TAGS", 0);
    preset.serverRatings = jsonToDouble(reply, "SERVER_RATINGS", 0);
    preset.crc = static_cast<Poco::UInt32>(jsonToInt(reply, "CRC", 0));
    preset.mine = mineMember(reply);
    const int online = jsonToInt(reply, "IS_ONLINE", -1);
    // A reply without IS_ONLINE leaves the preset enabled; only an explicit 0 disables it.
    preset.enabled = online == -1 || online != 0;
    // The reply carries no purchase record: a bought preset keeps the one
    // stored, or the update would take the purchase away.
    Kel::PresetData held;
    held.itemId = presetId;
    // The id is compared again after the lookup, so that a payment key is taken over only from the
    // record of this very preset.
    if (db->getPreset(held) && held.itemId == presetId)
        preset.paymentKey = held.paymentKey;
    // Set before the update is tried, because the caller needs the timestamp precisely when the
    // database refuses the record.
    timestampTags = preset.timestampTags;
    stored = db->updatePresetData(preset, !preset.enabled);
    if (!preset.enabled)
        KelPresetStorage::instance()->deletePresetFiles(presetId);
    return true;
}

bool KelServerInterfaceBase::recallPreset(Poco::Int32 presetId)
{
    // Recalling takes a designer key; without one no request is sent. Only the service is told,
    // and neither the database nor the files change here.
    const std::string designerKey = KelConfiguration::instance()->server.getDesignerKey();
    if (designerKey.empty())
        return false;
    FieldTable fields;
    fields["cmd"] = "recallPreset";
    fields["presetID"] = uintToString(static_cast<Poco::UInt32>(presetId));
    fields["designerKey"] = designerKey;
    picojson::value reply;
    return sendCommandFields(fields, reply, false);
}

// ---------------------------------------------------------------------------
// New presets

bool KelServerInterfaceBase::getNextPresetProperties(Poco::UInt32 synthId, Poco::UInt32& more)
{
    // Handles one new preset per call: the next one the service has after the polling position.
    // The position moves on only when a record is stored or a refusal is noted, so a call that
    // fails earlier gets the same preset again. Afterwards more holds the id of the preset
    // received, or 0 when there was none left; if no reply came it is unchanged.
    KelDB* db = database();
    if (!db)
        return false;
    const KelServerConfiguration& settings = KelConfiguration::instance()->server;
    FieldTable fields;
    fields["cmd"] = "getNextPresetProperties";
    fields["synthID"] = uintToString(synthId);
    const double position = pollingPosition(*db, true, synthId);
    fields["timestamp"] = doubleToString(position);
    const std::string designerKey = settings.getDesignerKey();
    if (!designerKey.empty())
        fields["designerKey"] = designerKey;
    const std::string userKey = settings.getUserKey();
    if (!userKey.empty())
        fields["userKey"] = userKey;
    picojson::value reply;
    if (!sendCommandFields(fields, reply, false))
        return false;

    // ITEM_ID is expected as text, and a reply without it marks the end of the new presets.
    if (!stringMember(reply, "ITEM_ID")) {
        more = 0;
        // The service counts the presets skipped here; the database does not.
        const auto total = static_cast<Poco::UInt32>(jsonToInt(reply, "total", 0));
        const std::size_t skipped = refusedNewPresets(synthId);
        // With a total of 10 and 2 skipped, 8 presets should be in the database. The comparison
        // keeps the unsigned subtraction from wrapping when more were skipped than the service
        // counts.
        const auto expected = total > skipped ? static_cast<Poco::UInt32>(total - skipped) : 0u;
        KelEventHub::PresetCount count(synthId, expected, expected);
        KelEventHub::noMorePresets.notify(this, count);
        // The third field goes in equal to expected, so the result is false only if a listener
        // changed it to another count.
        return std::get<2>(count) == expected;
    }
    const int id = jsonToInt(reply, "ITEM_ID", 0);
    if (id == 0)
        return false;
    // A negative id becomes a value in the local range, -1 for example 4294967295, and is turned
    // away by the check against firstLocalId.
    const auto presetId = static_cast<Poco::UInt32>(id);
    more = presetId;

    // A reply of another shape writes nothing.
    const picojson::array* tags = arrayMember(reply, "tags");
    const std::string* name = stringMember(reply, "ITEM_NAME");
    const std::string* policy = stringMember(reply, "PRICING_POLICY");
    const std::string* downloadKey = stringMember(reply, "DLKEY");
    if (!tags || !name || !policy || !downloadKey || presetId >= firstLocalId) {
        logger().error(KelDBBase::format("*** KelServerInterfaceBase::getNextPresetProperties: incomplete reply for preset "
                                 "%u of synth %u",
                                 presetId, synthId));
        return false;
    }

    // A preset the database would refuse is skipped before anything of it is
    // written: asking for it again would bring it back forever.
    if (Kel::parsePricingPolicy(*policy) < 0) {
        const double timestampData = jsonToDouble(reply, "TIMESTAMP_DATA", 0);
        // Noting a refusal helps only if it moves the position. For a preset of 500 asked for from
        // 500 the maximum stays 500 and the same preset would return without end, so the call
        // fails instead.
        if (timestampData <= position) {
            logger().error(KelDBBase::format("*** KelServerInterfaceBase::getNextPresetProperties: preset %u of synth "
                                             "%u is refused by the database and not newer than asked for",
                                             presetId, synthId));
            return false;
        }
        logger().error(KelDBBase::format("*** KelServerInterfaceBase::getNextPresetProperties: preset %u of synth %u "
                                         "skipped, the database refuses its pricing policy",
                                         presetId, synthId));
        std::lock_guard<std::mutex> guard(refusedLock);
        RefusedPresets& skipped = refused[synthId];
        // The timestamp moves the next request past this preset, while the id kept in newPresets
        // corrects the count at the end of the list.
        skipped.newestData = std::max(skipped.newestData, timestampData);
        skipped.newPresets.insert(presetId);
        return true;
    }

    if (const picojson::array* assets = arrayMember(reply, "ASSETS")) {
        for (const picojson::value& element : *assets) {
            // Returning here leaves the preset itself unwritten, so the position does not move and
            // the next run receives it again with all its assets.
            if (terminating)
                return true;
            Kel::AssetInformation asset;
            asset.synthId = synthId;
            asset.assetId = static_cast<Poco::UInt32>(jsonToInt(element, "ASSET_ID", 0));
            // Without an id the lookup would go by an empty name.
            if (asset.assetId == 0) {
                logger().error(KelDBBase::format("*** KelServerInterfaceBase::getNextPresetProperties: asset without id "
                                         "for preset %u skipped",
                                         presetId));
                continue;
            }
            if (!db->getAsset(asset))
                continue;
            // The test for 0 is needed because an asset of unknown size has 0 of 0 chunks and
            // would otherwise look complete.
            if (asset.nChunks == 0 || asset.nChunks != asset.nChunksDownloaded) {
                Poco::Thread::sleep(pauseBeforeAsset);
                if (downloadAssetChunks(asset))
                    db->mapPresetAsset(presetId, asset.assetId);
                // Tried again later (retryPendingAssets), not only when
                // another of its presets comes in.
                if (asset.status == 0) {
                    // Taken only for the insertion, after the download has ended, so that
                    // retryPendingAssets is not held up by network traffic.
                    std::lock_guard<std::mutex> guard(pendingLock);
                    pendingAssets[{synthId, asset.assetId}].insert(presetId);
                }
            }
            if (asset.status == 0)
                KelPresetStorage::instance()->onAssetIncomplete(asset);
        }
    }

    std::vector<unsigned> tagList;
    for (const picojson::value& tag : *tags)
        tagList.push_back(static_cast<unsigned>(jsonToInt(tag, "ATTRIBUTE_ID", 0)));

    Kel::PresetData preset;
    preset.itemId = presetId;
    preset.synthId = synthId;
    preset.name = name->substr(0, presetNameLength);
    preset.crc = static_cast<Poco::UInt32>(jsonToInt(reply, "CRC", 0));
    preset.pricingPolicy = *policy;
    preset.price = static_cast<Poco::UInt32>(jsonToInt(reply, "ITEM_PRICE", 0));
    preset.timestampData = jsonToDouble(reply, "TIMESTAMP_DATA", 0);
    preset.timestampTags = jsonToDouble(reply, "TIMESTAMP_TAGS", 0);
    preset.serverRatings = jsonToDouble(reply, "SERVER_RATINGS", 0);
    preset.mine = mineMember(reply);
    preset.enabled = true;
    // No purchase record is the same as none.
    const std::string* paymentKey = stringMember(reply, "PAYMENT_KEY");
    // A lone "*" must not be stored as a key: adoptServerPreset tests for an empty paymentKey to
    // decide whether the preset counts as imported.
    if (paymentKey && *paymentKey != "*")
        preset.paymentKey = *paymentKey;

    unsigned duplicate = 0;
    // Looks for a preset already held under another id, going by synth and CRC. If there is one,
    // its data is taken over under the service's id and the download key is not used.
    if (db->findDuplicatePreset(presetId, synthId, preset.crc, duplicate) && duplicate != 0) {
        // adoptServerPreset receives no tag list, so the tags are written here; addServicePreset
        // on the other path takes them along itself.
        db->setPresetTags(presetId, tagList, false);
        return adoptServerPreset(preset, duplicate);
    }
    // A download is queued only for a preset the database holds; nothing in
    // the group waits on the service or a file.
    if (!db->addServicePreset(preset, tagList, *downloadKey))
        return false;
    {
        // Refused once, taken now (the service mended it): counted again.
        std::lock_guard<std::mutex> guard(refusedLock);
        const auto skipped = refused.find(synthId);
        // Without this the preset would be both in the database and among the skipped ones, and
        // the expected count at the end of the list would be one too low.
        if (skipped != refused.end())
            skipped->second.newPresets.erase(presetId);
    }
    return true;
}

bool KelServerInterfaceBase::adoptServerPreset(Kel::PresetData& preset, Poco::UInt32 oldId)
{
    // Turns a preset already held under oldId into the service's preset without downloading it.
    // The new record replaces the old one, is marked as finished because the data is already
    // there, and the file then moves to the new id.
    KelDB* db = database();
    if (!db)
        return false;
    db->removeDuplicate(oldId, preset.itemId, true);
    // A priced preset whose data the user already held counts as bought; a
    // purchase record the service sent stays.
    if (preset.paymentKey.empty())
        preset.paymentKey = Kel::parsePricingPolicy(preset.pricingPolicy) != 0 ? "imported" : "";
    // Adding comes first, as finalizing works on the record of the new id. If either fails the
    // file keeps its old name.
    if (!db->addToPresetsList(preset) || !db->finalizePresetDownload(preset.itemId))
        return false;
    KelPresetStorage::instance()->renamePresetFile(oldId, preset.itemId);
    return true;
}
