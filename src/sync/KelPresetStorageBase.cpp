/*
 * Provides what the file store's operations build on: the paths, the cleanup of leftover temporary
 * files and the decoding of a sealed preset reply. Construction subscribes to preset removals and
 * runs the cleanup once; a removal is then passed to the derived class, which deletes the file.
 * Decoding uses the client to open the message, checks the JSON inside and has the client
 * uncompress the image, all in memory.
 */
#include "sync/KelPresetStorageBase.h"

#include "core/KelConfiguration.h"
#include "core/KelEventHub.h"
#include "sync/KelServerInterface.h"

#include <Poco/DirectoryIterator.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Logger.h>
#include <Poco/Timestamp.h>

#include <cstdio>
#include <sstream>

namespace {

Poco::Logger& logger()
{
    return Poco::Logger::get("Kel");
}

// Pads with zeros to a fixed width, so 255 gives 000000FF; a 32-bit value never needs more than
// eight digits.
std::string hex8(Poco::UInt32 value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// "<name>.part" and the six characters mkstemp put in place of XXXXXX.
bool isTemporaryName(const std::string& name)
{
    // For "41.fxp.partAb12Cd", ".part" is found at 6, and 6 + 5 + 6 is the full length of 17, so
    // it matches. Plain "41.fxp" has no ".part", and a name that starts with its only ".part" is
    // refused.
    const std::size_t at = name.rfind(".part");
    return at != std::string::npos && at > 0 && name.size() == at + 5 + 6;
}

// Removes the stale temporary files of folder, and of its sub-folders down to
// depth more levels.
void removeStaleIn(const std::string& folder, int depth, const Poco::Timestamp& before)
{
    Poco::File root(folder);
    if (!root.exists() || !root.isDirectory())
        return;
    for (Poco::DirectoryIterator entry(root), end; entry != end; ++entry) {
        // The try is inside the loop, so an entry that cannot be examined or removed is logged and
        // the others still get their turn.
        try {
            // Links are skipped, so the search does not follow one out of the store's folders.
            if (entry->isLink())
                continue;
            if (entry->isDirectory()) {
                if (depth > 0)
                    removeStaleIn(entry->path(), depth - 1, before);
            } else if (isTemporaryName(entry.name()) && entry->getLastModified() < before) {
                entry->remove();
                logger().notice("KelPresetStorage: removed the temporary file " + entry->path() +
                                " left by an interrupted write");
            }
        } catch (Poco::Exception& e) {
            logger().error("*** KelPresetStorage: " + e.displayText());
        }
    }
}

} // namespace

KelPresetStorageBase::KelPresetStorageBase()
{
    KelEventHub::presetRemoved += Poco::delegate(this, &KelPresetStorageBase::onPresetRemoved);
    removeStaleTemporaryFiles();
}

void KelPresetStorageBase::removeStaleTemporaryFiles()
{
    try {
        const std::string home = KelConfiguration::instance()->common.homePath;
        Poco::Timestamp before;
        // Poco timestamps count microseconds: 600 times 1000000 puts the limit ten minutes before
        // now.
        before -= static_cast<Poco::Timestamp::TimeDiff>(staleTemporarySeconds) * Poco::Timestamp::resolution();
        // Preset files lie directly in their folder, hence depth 0; chunk files lie two folders
        // down, hence depth 2 for assets.
        removeStaleIn(home + "presets", 0, before);
        // assets/<synth>/<asset>/<chunk>
        removeStaleIn(home + "assets", 2, before);
    } catch (Poco::Exception& e) {
        logger().error("*** KelPresetStorage: cannot look for temporary files: " + e.displayText());
    }
}

KelPresetStorageBase::~KelPresetStorageBase()
{
    KelEventHub::presetRemoved -= Poco::delegate(this, &KelPresetStorageBase::onPresetRemoved);
}

void KelPresetStorageBase::onPresetRemoved(const void*, const Poco::UInt32& presetId)
{
    deletePresetFiles(presetId);
}

KelHttpClient& KelPresetStorageBase::client()
{
    return *KelServerInterface::instance();
}

std::string KelPresetStorageBase::presetPath(Poco::UInt32 presetId)
{
    // homePath has to end with a separator, since none is added here.
    return KelConfiguration::instance()->common.homePath + "presets/" + std::to_string(presetId) + ".fxp";
}

std::string KelPresetStorageBase::assetFolder(Poco::UInt32 synthId, Poco::UInt32 assetId)
{
    return KelConfiguration::instance()->common.homePath + "assets/" + hex8(synthId) + "/" + hex8(assetId);
}

std::string KelPresetStorageBase::assetChunkPath(Poco::UInt32 synthId, Poco::UInt32 assetId, Poco::UInt32 chunk)
{
    // Synth 1, asset 255 and chunk 2 give "assets/00000001/000000FF/00000002" below the home
    // folder.
    return assetFolder(synthId, assetId) + "/" + hex8(chunk);
}

bool KelPresetStorageBase::decodeServerPresetMessage(const std::string& message, PresetImage& image)
{
    std::string opened;
    if (!client().openMessage(message, opened))
        return false;
    picojson::value reply;
    std::istringstream text(opened);
    // parseWithError returns the error text, so an empty one means success.
    if (!picojson::value::parseWithError(reply, text.rdbuf()).empty() || !reply.is<picojson::object>())
        return false;

    const picojson::value& retcode = reply.objectMember("retcode");
    // Only the JSON value true counts as success; the number 1 is refused too.
    if (!retcode.is<bool>() || !retcode.get<bool>()) {
        logger().error("KelPresetStorageBase::decodeServerPresetMessage error");
        logger().error(opened);
        return false;
    }
    // A reply without its image or pricing as text cannot be stored.
    const picojson::value& policy = reply.objectMember("PRICING_POLICY");
    const picojson::value& chunk = reply.objectMember("CHUNK");
    if (!policy.is<std::string>() || !chunk.is<std::string>()) {
        logger().error("KelPresetStorageBase::decodeServerPresetMessage: incomplete message");
        return false;
    }
    image.pricingPolicy = Kel::parsePricingPolicy(policy.get<std::string>());
    image.price = KelHttpClient::jsonToInt(reply, "ITEM_PRICE", 0);
    image.fromFile = false;
    // The other fields of image are already set by now, so the caller may use it only when the
    // result is true.
    if (!client().decodeChunk(chunk.get<std::string>(), image.data)) {
        logger().error("KelPresetStorageBase::decodeServerPresetMessage: failed to uncompress chunk (not gzip, or an "
                       "image larger than " + std::to_string(KelHttpClient::maxPresetImageSize) + " bytes)");
        return false;
    }
    return true;
}
