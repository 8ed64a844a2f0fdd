/*
 * Writes, reads, renames and deletes the files of presets and asset chunks, at paths built by the
 * base class. A service reply is first decoded to an image and then takes the same write path as a
 * preset stored directly. Loading may involve the database: a local preset without a file is
 * merged into its duplicate, and the caller's preset then carries the duplicate's id. Exceptions
 * of Poco's file classes are logged here and do not reach the caller.
 */
#include "sync/KelPresetStorage.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "platform/os/DialogService.h"
#include "platform/os/FileOps.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Logger.h>

#include <cstdio>
#include <memory>

namespace {

Poco::Logger& logger()
{
    return Poco::Logger::get("Kel");
}

// Ids from this value up are local, lower ones come from the service: 41 is a service preset,
// 0x80000005 a local one.
constexpr Poco::UInt32 firstLocalId = 0x80000000u;

// Lets every early return close its file. unique_ptr does not call the deleter for a null pointer,
// so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Length of an open file, -1 when it cannot be told.
long fileLength(std::FILE* file)
{
    if (std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    long length = std::ftell(file);
    // Both callers read from the current position, so it has to be back at the start.
    if (std::fseek(file, 0, SEEK_SET) != 0)
        return -1;
    return length;
}

} // namespace

bool KelPresetStorage::storeServerPreset(Poco::UInt32 presetId, const std::string& message)
{
    // Decoding comes before any file is touched, so a bad reply leaves an earlier preset file as
    // it was. The price and pricing policy decoded with the image are not written; loadFxpFile
    // takes them from the preset's record.
    PresetImage image;
    if (!decodeServerPresetMessage(message, image)) {
        logger().error("KelPresetStorage::storeServerPreset: error decoding server message for preset " +
                       std::to_string(presetId));
        return false;
    }
    // Every preset, whatever its pricing, is kept as its plain image. The old
    // file goes only once the new one is on disk.
    return storePreset(presetId, image.data.data(), image.data.size());
}

bool KelPresetStorage::storePreset(Poco::UInt32 presetId, const void* data, std::size_t size)
{
    const std::string path = presetPath(presetId);
    std::string error;
    switch (Vantor::os::writeFileReplacing(path, data, size, error)) {
    case Vantor::os::WriteResult::written:
        return true;
    case Vantor::os::WriteResult::openFailed:
        logger().error("*** KelPresetStorage::storePreset: fopen failed for " + path + " (" + error + ")");
        return false;
    case Vantor::os::WriteResult::writeFailed:
        break;
    }
    logger().error("*** KelPresetStorage::storePreset: fwrite failed for " + path + " (" + error + ")");
    return false;
}

void KelPresetStorage::deletePresetFiles(Poco::UInt32 presetId)
{
    try {
        Poco::File file(presetPath(presetId));
        // A preset without a file is no error: nothing is removed and nothing logged.
        if (file.exists())
            file.remove();
    } catch (Poco::Exception& e) {
        logger().error("*** KelPresetStorage::deletePresetFiles:" + e.displayText());
    }
}

bool KelPresetStorage::renamePresetFile(Poco::UInt32 oldId, Poco::UInt32 newId)
{
    return renameFxpFile(oldId, newId);
}

bool KelPresetStorage::renameFxpFile(Poco::UInt32 oldId, Poco::UInt32 newId)
{
    // Answered before the rename, which refuses an existing target and would here meet the
    // preset's own file.
    if (oldId == newId)
        return true;
    std::string error;
    if (Vantor::os::renameNoReplace(presetPath(oldId), presetPath(newId), error))
        return true;
    logger().error("*** KelServerInterface::renameFxpFile:" + error + ": " + presetPath(oldId) + " to " +
                   presetPath(newId));
    return false;
}

bool KelPresetStorage::saveAssetChunk(const Kel::AssetInformation& asset, const AssetChunk& chunk)
{
    char line[160];
    std::snprintf(line, sizeof line, "KelPresetStorage::saveAssetChunk  synthID %d, assetID %d, chunk %d/%d (size %d)",
                  static_cast<int>(asset.synthId), static_cast<int>(asset.assetId), static_cast<int>(chunk.chunk),
                  asset.nChunks, chunk.size);
    logger().information(line);
    // A negative size must stop here, because the cast to size_t below would turn -1 into the
    // largest possible length. Size 0 is allowed even with null data and asks for an empty file.
    if (chunk.size < 0 || (chunk.size > 0 && !chunk.data)) {
        logger().error("*** KelPresetStorage::saveAssetChunk: bad chunk size " + std::to_string(chunk.size));
        return false;
    }
    const std::string path = assetChunkPath(asset.synthId, asset.assetId, chunk.chunk);
    try {
        // The folder of an asset may not exist before its first chunk arrives; the missing parent
        // folders are made too, and existing ones are left alone.
        Poco::File(assetFolder(asset.synthId, asset.assetId)).createDirectories();
    } catch (Poco::Exception& e) {
        logger().error("*** KelPresetStorage::saveAssetChunk:" + e.displayText());
        return false;
    }
    std::string error;
    switch (Vantor::os::writeFileReplacing(path, chunk.data, static_cast<std::size_t>(chunk.size), error)) {
    case Vantor::os::WriteResult::written:
        return true;
    case Vantor::os::WriteResult::openFailed:
        logger().error("*** KelPresetStorage::saveAssetChunk: fopen failed for " + path + " (" + error + ")");
        return false;
    case Vantor::os::WriteResult::writeFailed:
        break;
    }
    logger().error("*** KelPresetStorage::saveAssetChunk: fwrite failed for " + path + " (" + error + ")");
    return false;
}

bool KelPresetStorage::renameAssetFile(const Kel::AssetInformation& asset, Poco::UInt32 newAssetId)
{
    try {
        // The target folder has to exist before the first rename, which does not create it.
        Poco::File(assetFolder(asset.synthId, newAssetId)).createDirectories();
    } catch (Poco::Exception& e) {
        logger().error("*** KelPresetStorage::renameAssetFile:" + e.displayText());
        return false;
    }
    // Chunk files are numbered without gaps from 0: with nChunks 3, the files 00000000, 00000001
    // and 00000002 move in that order. The first one that cannot be moved ends the loop with
    // false.
    for (Poco::Int32 index = 0; index < asset.nChunks; ++index) {
        const Poco::UInt32 chunk = static_cast<Poco::UInt32>(index);
        std::string error;
        if (!Vantor::os::renameNoReplace(assetChunkPath(asset.synthId, asset.assetId, chunk),
                                         assetChunkPath(asset.synthId, newAssetId, chunk), error)) {
            logger().error("*** KelPresetStorage::renameAssetFile:" + error + ": " +
                           assetChunkPath(asset.synthId, asset.assetId, chunk));
            return false;
        }
    }
    return true;
}

// chunk.chunk is the input that selects the file; chunk.data must already point to the caller's
// buffer, and chunk.size is filled in from the file's length.
bool KelPresetStorage::loadAssetChunk(const Kel::AssetInformation& asset, AssetChunk& chunk, std::size_t capacity)
{
    const std::string path = assetChunkPath(asset.synthId, asset.assetId, chunk.chunk);
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        logger().error("*** KelPresetStorage::loadAssetChunk: file not found:  " + path);
        return false;
    }
    const long length = fileLength(file.get());
    // Never read past the caller's buffer: a chunk file is at most one chunk.
    if (length < 0 || static_cast<unsigned long>(length) > capacity) {
        logger().error("*** KelPresetStorage::loadAssetChunk: chunk larger than " + std::to_string(capacity) +
                       " bytes: " + path);
        return false;
    }
    chunk.size = static_cast<Poco::Int32>(length);
    // An empty file skips the read and succeeds with size 0. As size is set before the read, it
    // means something only when the result is true.
    if (length > 0 && std::fread(chunk.data, 1, static_cast<std::size_t>(length), file.get()) !=
                          static_cast<std::size_t>(length)) {
        logger().error("*** KelPresetStorage::loadAssetChunk: fread error for " + path);
        return false;
    }
    return true;
}

bool KelPresetStorage::onAssetIncomplete(const Kel::AssetInformation&)
{
    return true;
}

bool KelPresetStorage::loadPreset(Kel::PresetData& preset, PresetImage& image)
{
    if (preset.itemId == 0) {
        logger().error("KelPresetStorage::loadPreset: NULL preset specified");
        return false;
    }
    if (loadFxpFile(preset, image))
        return true;
    // loadFxpFile may have changed itemId, so the test sees the id after a merge. If local preset
    // 0x80000005 was merged into 41 and the file of 41 is missing too, the user is asked about 41.
    // A local preset that could not be merged fails without a question.
    if (preset.itemId < firstLocalId) {
        logger().error("*** KelServerInterface::loadPreset: preset not found " +
                       std::to_string(static_cast<Poco::Int32>(preset.itemId)) + " (" +
                       std::to_string(static_cast<Poco::Int32>(preset.crc)) + ")\n");
        // A Yes only passes the id to the database for downloading; this call still returns false,
        // without an image.
        if (Vantor::os::messageBox("Couldn't find preset file. Redownload ?", "Error", Vantor::os::DialogButtons::YesNo,
                                   Vantor::os::DialogIcon::Warning) == Vantor::os::DialogAnswer::Yes)
            KelDB::instance()->setPresetDownloading(preset.itemId);
    }
    return false;
}

bool KelPresetStorage::loadFxpFile(Kel::PresetData& preset, PresetImage& image)
{
    // Runs at most twice: first with the id given, then, after a successful merge, with the id of
    // the service copy. retried prevents a second merge.
    for (bool retried = false;; retried = true) {
        FileHandle file(std::fopen(presetPath(preset.itemId).c_str(), "rb"));
        if (file) {
            const long length = fileLength(file.get());
            if (length < 0)
                return false;
            image.data.resize(static_cast<std::size_t>(length));
            if (length > 0 && std::fread(&image.data[0], 1, image.data.size(), file.get()) != image.data.size())
                return false;
            // The file holds only the image, so policy and price come from the caller's preset.
            image.pricingPolicy = Kel::parsePricingPolicy(preset.pricingPolicy);
            image.price = static_cast<Poco::Int32>(preset.price);
            image.fromFile = true;
            return true;
        }
        // A local preset whose file is gone may have been replaced by its
        // uploaded service copy: merge into that copy once and read it.
        if (retried || preset.itemId < firstLocalId)
            return false;
        unsigned duplicate = 0;
        KelDBBase* database = KelDB::instance();
        if (!database->findDuplicatePreset(preset.itemId, preset.synthId, preset.crc, duplicate) || duplicate == 0)
            return false;
        // The id changes only after the database has merged the two, so after a failure the
        // caller's preset keeps its old id.
        if (!database->removeDuplicate(preset.itemId, duplicate, true))
            return false;
        preset.itemId = duplicate;
    }
}
