// The commands through which the user's work flows up to the service: a
// local preset with its synth, assets and tags, tag changes on service
// presets, star ratings, and the announcement of a tag the user created (see
// KelServerInterfaceBase.h).
//
// Local ids (presets and assets from 2^31, synths from 30000) become the
// service's only once the service has accepted the object: the database and
// the file store are renumbered after the reply, never before, so a failed
// call leaves everything under its local id and the upload is tried again.
#include "sync/KelServerInterfaceBase.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "core/KelEventHub.h"
#include "platform/os/FileOps.h"
#include "sync/KelEnvelope.h"
#include "sync/KelPresetStorage.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Logger.h>
#include <Poco/Path.h>

#include <memory>
#include <new>
#include <sstream>

namespace {

// Turns local objects into service commands: the methods collect named fields, send them and
// report success as a bool. uploadPreset is the widest path. It publishes a user synth through
// makeSynthPublic, creates local assets through createNewAsset, which in turn sends their chunks
// with uploadAssetChunk, and after the reply sends the tags through addPresetProperty.
// makeSynthPublic and createNewAsset overwrite the id they are given by reference, so the fields
// built afterwards carry the service's number. The tag and rating methods at the end stand alone
// and change nothing locally.
Poco::Logger& logger()
{
    return Poco::Logger::get("Kel");
}

constexpr Poco::UInt32 firstLocalId = KelDBBase::firstLocalId;
// The attribute type by which addPresetProperty recognises a synth and declines to send it as a
// tag.
constexpr Poco::UInt32 synthTypeId = 2;
// PROOF is the digest of the preset data after this many bytes (an FXP
// header); shorter data has nothing to prove.
constexpr std::size_t proofOffset = 60;

std::string designerKey()
{
    return KelConfiguration::instance()->server.getDesignerKey();
}

// A JSON array of quoted unsigned decimals: ["17","18"].
std::string quotedIdArray(const std::vector<Poco::UInt32>& ids)
{
    // Used for the fields whose names start with an asterisk; an empty list gives [].
    std::string array = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0)
            array += ',';
        array += '"' + KelHttpClient::uintToString(ids[i]) + '"';
    }
    return array + ']';
}

// The service presets of the list; local ones mean nothing to the service.
std::vector<Poco::UInt32> servicePresets(const std::vector<Poco::UInt32>& presetIds)
{
    std::vector<Poco::UInt32> ids;
    // The comparison is strict: 2147483647 is kept, 2147483648 is dropped. Order and duplicates
    // pass through unchanged.
    for (Poco::UInt32 id : presetIds)
        if (id < firstLocalId)
            ids.push_back(id);
    return ids;
}

// The asset rows and chunk folders of a synth follow it to its service id:
// the assets are looked up, created and renamed under the synth's id, and a
// synth renumbered without them would leave them unreachable. Folders move
// before the rows, so a failed move leaves rows and files together.
void moveSynthAssets(KelDB& db, Poco::UInt32 localId, Poco::UInt32 publicId)
{
    // The ids are collected before anything moves, because the update at the end changes the very
    // column this select filters on.
    std::vector<unsigned> assetIds;
    db._sqlite3_exec(KelDBBase::format("select ASSET_ID from ASSETS where SYNTH_ID=%u", localId),
                     KelDBBase::appendUIntCallback, &assetIds);
    // Without assets there is no row to renumber, and front() below needs at least one element.
    if (assetIds.empty())
        return;
    try {
        // The parent folder of the first asset's target serves for all assets of the synth. It has
        // to exist before the renames, which do not create it.
        Poco::File(Poco::Path(KelPresetStorageBase::assetFolder(publicId, assetIds.front())).parent())
            .createDirectories();
    } catch (Poco::Exception& e) {
        logger().error("*** KelServerInterfaceBase::makeSynthPublic: " + e.displayText());
        return;
    }
    for (unsigned assetId : assetIds) {
        const std::string from = KelPresetStorageBase::assetFolder(localId, assetId);
        // An asset without a folder has no files to move, but its row is still renumbered by the
        // update below, which covers the whole synth.
        if (!Poco::File(from).exists())
            continue;
        std::string error;
        if (!Vantor::os::renameNoReplace(from, KelPresetStorageBase::assetFolder(publicId, assetId), error)) {
            logger().error("*** KelServerInterfaceBase::makeSynthPublic: " + error + ": " + from);
            return;
        }
    }
    db._sqlite3_exec(KelDBBase::format("update ASSETS set SYNTH_ID=%u where SYNTH_ID=%u", publicId, localId));
}

} // namespace

// The event carries only the id, so type, level and name are read back from the database.
// Attributes below the user range and those added while offline are passed over.
void KelServerInterfaceBase::onAttributeAdded(const void*, const Poco::UInt32& attributeId)
{
    if (!online || attributeId < KelDBBase::firstUserAttributeId)
        return;
    KelDB* db = database();
    if (!db)
        return;
    const KelDBBase::AttributeInfo info = db->attributeInfo(attributeId);
    notifyUserAttributeChanged(attributeId, info.typeId, static_cast<Poco::UInt32>(info.level), info.name);
}

// Works in a fixed order: synth, assets, the preset itself, its tags, then the file and the event.
// The synth and the assets come first because the preset command names them by id. The file is
// renamed and presetIdChanged fired only once the service has answered with a usable ITEM_ID, so a
// refused preset keeps its local id.
bool KelServerInterfaceBase::uploadPreset(const Kel::PresetData& preset, Poco::UInt32 synthId, const PresetImage& image)
{
    KelDB* db = database();
    if (!db)
        return false;
    // substr(proofOffset) would throw on fewer than 60 bytes. Exactly 60 bytes pass, and PROOF is
    // then the digest of an empty string.
    if (image.data.size() < proofOffset) {
        logger().error(KelDBBase::format("*** KelServerInterfaceBase::uploadPreset %u: %u bytes of preset data, "
                                         "fewer than a preset holds",
                                         preset.itemId, static_cast<unsigned>(image.data.size())));
        return false;
    }
    // synthId is this method's own copy, and makeSynthPublic overwrites it. If local synth 30005
    // is accepted as 412, then SYNTH_ID, the asset calls and the change event below all use 412.
    if (synthId >= KelDBBase::firstUserAttributeId && !makeSynthPublic(synthId))
        return false;
    logger().information(KelDBBase::format("KelServerInterfaceBase::uploadPreset %u: start", preset.itemId));

    // The digest is taken over the uncompressed bytes, while CHUNK carries what compressChunk
    // makes of the same data.
    const std::string proof = KelEnvelope::md5Hex(image.data.substr(proofOffset));
    std::ostringstream chunk;
    if (!compressChunk(image.data, chunk))
        return false;

    KelDBBase::SetRecord set;
    // A set is also an attribute, so the preset's set is found by joining its attribute rows with
    // the sets table. Without a match the record keeps its initial values.
    db->_sqlite3_exec(KelDBBase::format("select S.ATTRIBUTE_ID, S.SET_ID, S.SYNTH_ID, S.DESIGNER_ID, S.MINE, S.PRICE "
                                        "from sets S, attributes_map AM where AM.item_ID=%u and "
                                        "AM.attribute_id = S.attribute_ID",
                                        preset.itemId),
                      KelDBBase::readSetCallback, &set);

    const KelConfiguration& configuration = *KelConfiguration::instance();
    FieldTable fields;
    fields["cmd"] = "uploadPreset";
    // A set id of 0 means that no set was found and travels as -1.
    fields["SET_ID"] = set.setId != 0 ? uintToString(set.setId) : "-1";
    fields["KELCORE_VERSION"] = std::to_string(configuration.coreBuild);
    fields["CLIENT_VERSION"] = std::to_string(configuration.versionMajor);
    fields["CLIENT_SUBVERSION"] = std::to_string(configuration.versionMinor);
    fields["CHUNK"] = chunk.str();
    fields["ITEM_ID"] = uintToString(preset.itemId);
    fields["SYNTH_ID"] = uintToString(synthId);
    fields["ITEM_NAME"] = KelEnvelope::base64Encode(preset.name);
    fields["designerKey"] = designerKey();
    fields["ITEM_PRICE"] = uintToString(preset.price);
    fields["PRICING_POLICY"] = preset.pricingPolicy;
    fields["CRC"] = uintToString(preset.crc);
    fields["PROOF"] = proof;

    std::vector<unsigned> assetIds;
    db->getPresetAssetIds(preset.itemId, assetIds);
    if (!assetIds.empty()) {
        std::vector<Poco::UInt32> sent;
        // createNewAsset overwrites id on success, so the list holds service numbers in the order
        // of the local ones. With asset 17 already public and 2147483650 accepted as 18, the field
        // becomes ["17","18"]. The loop must finish before the command is sent, since the command
        // carries this list.
        for (unsigned assetId : assetIds) {
            Poco::UInt32 id = assetId;
            // A failed creation keeps the local id, which the service ignores.
            if (id >= firstLocalId && canUpload())
                createNewAsset(synthId, id);
            sent.push_back(id);
        }
        fields["*ASSETS"] = quotedIdArray(sent);
    }

    picojson::value reply;
    if (!sendCommandFields(fields, reply, false))
        return false;
    // A call can succeed and still bring no usable id. The sign is tested before the cast, which
    // would turn -1 into 4294967295.
    const int serviceId = jsonToInt(reply, "ITEM_ID", 0);
    if (serviceId <= 0)
        return false;
    const auto publicId = static_cast<Poco::UInt32>(serviceId);

    // The preset is still stored under its local id, while the service knows only publicId, so the
    // tags are read under the one and sent under the other. The result of a single tag is not
    // looked at and does not stop the upload.
    std::vector<Poco::UInt32> tags;
    db->getPresetTags(preset.itemId, tags);
    for (Poco::UInt32 tag : tags) {
        if (terminating)
            return false;
        // Fixed tags and the user's own stay local; the synth travels as SYNTH_ID.
        if (tag < KelDBBase::firstFixedTagId)
            addPresetProperty(publicId, tag);
    }

    // The file moves before the event, so handlers of presetIdChanged run when the rename has
    // already been attempted. This method makes no database call of its own for the new number;
    // the handlers get the old id, the new id and the synth.
    KelPresetStorage::instance()->renamePresetFile(preset.itemId, publicId);
    logger().information(
        KelDBBase::format("KelServerInterfaceBase::uploadPreset %u: public ID %u", preset.itemId, publicId));
    const KelEventHub::PresetIdChange change(preset.itemId, publicId, synthId);
    KelEventHub::presetIdChanged.notify(this, change);
    return true;
}

// Registers the synth with the service and replaces synthId by the number received. The reference
// is written only in the last step, so a caller that gets false still holds the local id.
bool KelServerInterfaceBase::makeSynthPublic(Poco::UInt32& synthId)
{
    if (!canPublishSynths(synthId))
        return false;
    KelDB* db = database();
    if (!db)
        return false;
    Kel::Synth synth;
    {
        // The synth is copied while the mutex is held and the cached pointer is not used after
        // that, so the lock is free again before the network call.
        Poco::Mutex::ScopedLock lock(db->mutex);
        Kel::Synth* cached = nullptr;
        if (!db->getSynth(synthId, &cached))
            return false;
        synth = *cached;
    }
    std::vector<Poco::UInt32> controls;
    // A negative parameter is sent as 0 instead of being left out, which keeps the later ones in
    // their positions: 5, -1, 9 becomes ["5","0","9"].
    for (Poco::Int32 parameter : synth.userControls)
        controls.push_back(parameter < 0 ? 0u : static_cast<Poco::UInt32>(parameter));

    FieldTable fields;
    fields["cmd"] = "activateNewSynth";
    fields["designerKey"] = designerKey();
    fields["SYNTH_NAME"] = KelEnvelope::base64Encode(synth.name);
    fields["VSTID"] = Kel::fxIdText(synth.fxId);
    fields["system"] = "PC";
    fields["*controls"] = quotedIdArray(controls);
    picojson::value reply;
    if (!sendCommandFields(fields, reply, false)) {
        logger().error(KelDBBase::format("KelServerInterfaceBase::makeSynthPublic %u: call failed", synthId));
        return false;
    }
    logJsonValue(reply);
    const int serviceId = jsonToInt(reply, "SYNTH_ID", 0);
    if (serviceId <= 0)
        return false;
    const auto publicId = static_cast<Poco::UInt32>(serviceId);
    // The synth itself is renumbered first. If that fails, its assets and synthId stay as they
    // were.
    if (!db->setAttributePublicID(synthId, publicId))
        return false;
    moveSynthAssets(*db, synthId, publicId);
    synthId = publicId;
    return true;
}

// Announces the asset, sends the chunks the service lacks, then renames the files and the row.
// assetId is overwritten last, so a call that ends early can be repeated with the same local id.
bool KelServerInterfaceBase::createNewAsset(Poco::UInt32 synthId, Poco::UInt32& assetId)
{
    KelDB* db = database();
    if (!db)
        return false;
    Kel::AssetInformation asset;
    // The row is looked up under the synth's current number, so after makeSynthPublic the rows
    // must already have moved to the service id. A select that matches nothing still returns 0,
    // which is why the id is compared as well.
    if (db->_sqlite3_exec(KelDBBase::format("select SYNTH_ID, ASSET_ID, ASSET_NAME, STATUS, ASSET_SIZE, NCHUNKS, "
                                            "NCHUNKS_DL, MINE from ASSETS where SYNTH_ID=%u and ASSET_ID=%u",
                                            synthId, assetId),
                          KelDBBase::readAssetCallback, &asset) != 0)
        return false;
    // Announcing an asset the database does not hold would create an empty
    // one on the service and renumber nothing here.
    if (asset.assetId != assetId) {
        logger().error(KelDBBase::format("*** KelServerInterfaceBase::createNewAsset: no asset %u of synth %u", assetId,
                                         synthId));
        return false;
    }

    FieldTable fields;
    fields["cmd"] = "createNewAsset";
    fields["synthID"] = uintToString(synthId);
    fields["designerKey"] = designerKey();
    fields["assetName"] = KelEnvelope::base64Encode(asset.name);
    fields["assetSize"] = uintToString(asset.assetSize);
    picojson::value reply;
    if (!sendCommandFields(fields, reply, false))
        return false;
    const int serviceId = jsonToInt(reply, "ASSET_ID", 0);
    const int firstMissing = jsonToInt(reply, "NCHUNKS", 0);
    if (serviceId <= 0)
        return false;
    const auto publicId = static_cast<Poco::UInt32>(serviceId);

    // The reply's NCHUNKS is the index to start from, so an interrupted upload resumes. With 5
    // chunks and a reply of 3, chunks 3 and 4 are sent; with a reply of 5 none are. A negative
    // value starts at 0.
    for (Poco::Int32 chunk = firstMissing < 0 ? 0 : firstMissing; chunk < asset.nChunks; ++chunk) {
        // Tested before each chunk, so that a large asset does not hold up a shutdown. The files
        // and the row keep the local id in that case.
        if (terminating || !canUpload())
            return false;
        if (!uploadAssetChunk(asset, publicId, static_cast<Poco::UInt32>(chunk)))
            return false;
    }
    // asset still carries the old id here, which tells the store what to rename.
    KelPresetStorage::instance()->renameAssetFile(asset, publicId);
    db->changeAssetId(synthId, assetId, publicId);
    assetId = publicId;
    return true;
}

// Loads the chunk with the asset record, which still has the local id, but sends it under
// serviceAssetId, the only number the service knows.
bool KelServerInterfaceBase::uploadAssetChunk(const Kel::AssetInformation& asset, Poco::UInt32 serviceAssetId,
                                              Poco::UInt32 chunkIndex)
{
    const auto capacity = static_cast<std::size_t>(KelConfiguration::instance()->common.assetChunkSize);
    // With nothrow a failed allocation gives null and ends as an ordinary false instead of an
    // exception through the caller's loop.
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[capacity]);
    if (!buffer) {
        logger().error("KelServerInterfaceBase::uploadAssetChunk: couldn't allocate memory for loading chunk");
        return false;
    }
    AssetChunk chunk;
    chunk.chunk = chunkIndex;
    chunk.data = buffer.get();
    if (!KelPresetStorage::instance()->loadAssetChunk(asset, chunk, capacity))
        return false;
    std::ostringstream data;
    // Only chunk.size bytes are taken, not the whole capacity, because a chunk may be shorter than
    // the buffer.
    if (!compressChunk(std::string(reinterpret_cast<const char*>(buffer.get()), static_cast<std::size_t>(chunk.size)),
                       data))
        return false;
    // The raw bytes are released before the network call. chunk.data points to freed memory from
    // here on and must not be used.
    buffer.reset();

    FieldTable fields;
    fields["cmd"] = "uploadAssetChunk";
    fields["synthID"] = uintToString(asset.synthId);
    fields["assetID"] = uintToString(serviceAssetId);
    fields["designerKey"] = designerKey();
    fields["chunk"] = uintToString(chunkIndex);
    fields["DATA"] = data.str();
    picojson::value reply;
    return sendCommandFields(fields, reply, false);
}

bool KelServerInterfaceBase::addPresetProperty(Poco::UInt32 presetId, Poco::UInt32 attributeId)
{
    if (!canUploadTags(presetId, attributeId))
        return false;
    KelDB* db = database();
    if (!db || db->attributeInfo(attributeId).typeId == synthTypeId)
        return false;
    picojson::value reply;
    return sendCommand("cmd=addPresetProperty, presetID=" + uintToString(presetId) + ", attributeID=" +
                           uintToString(attributeId) + ", designerKey=" + designerKey(),
                       reply, false, true);
}

// A list without any service preset gives true without a call, as there is nothing to send.
// Presets 5 and 2147483648 together send only ["5"].
bool KelServerInterfaceBase::addPresetsProperty(const std::vector<Poco::UInt32>& presetIds, Poco::UInt32 attributeId)
{
    const std::vector<Poco::UInt32> ids = servicePresets(presetIds);
    if (ids.empty())
        return true;
    FieldTable fields;
    fields["cmd"] = "addPresetsProperty";
    fields["attributeID"] = uintToString(attributeId);
    fields["designerKey"] = designerKey();
    fields["*presets"] = quotedIdArray(ids);
    picojson::value reply;
    return sendCommandFields(fields, reply, false);
}

bool KelServerInterfaceBase::removePresetsProperty(const std::vector<Poco::UInt32>& presetIds,
                                                   Poco::UInt32 attributeId)
{
    // The key is read once, so the value tested is the value sent. It is tested before the list,
    // so a missing key gives false even when there is nothing to remove.
    const std::string key = designerKey();
    if (key.empty())
        return false;
    const std::vector<Poco::UInt32> ids = servicePresets(presetIds);
    if (ids.empty())
        return true;
    FieldTable fields;
    fields["cmd"] = "removePresetsProperty";
    fields["attributeID"] = uintToString(attributeId);
    fields["designerKey"] = key;
    fields["*presets"] = quotedIdArray(ids);
    picojson::value reply;
    return sendCommandFields(fields, reply, false);
}

bool KelServerInterfaceBase::notifyUserAttributeChanged(Poco::UInt32 attributeId, Poco::UInt32 typeId,
                                                        Poco::UInt32 level, const std::string& name)
{
    FieldTable fields;
    fields["cmd"] = "notifyUserAttributeChanged";
    fields["attributeID"] = uintToString(attributeId);
    fields["attributeTypeID"] = uintToString(typeId);
    fields["attributeLevel"] = uintToString(level);
    // The field form escapes what JSON requires, so any name stays one string.
    fields["attributeName"] = name;
    picojson::value reply;
    return sendCommandFields(fields, reply, false);
}

// canSetStarRatings sees all three values before anything is sent. A refusal and a failed call
// both give false, so the result does not tell them apart.
bool KelServerInterfaceBase::setStarRatings(Poco::UInt32 presetId, Poco::UInt32 newRating, Poco::UInt32 oldRating)
{
    if (!canSetStarRatings(presetId, newRating, oldRating))
        return false;
    FieldTable fields;
    fields["cmd"] = "setStarRatings";
    fields["presetID"] = uintToString(presetId);
    fields["newRatings"] = uintToString(newRating);
    fields["oldRatings"] = uintToString(oldRating);
    picojson::value reply;
    return sendCommandFields(fields, reply, false);
}
