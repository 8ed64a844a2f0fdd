#include "sync/KelPresetStorageBase.h"

#include "core/KelConfiguration.h"
#include "core/KelEventHub.h"
#include "sync/KelServerInterface.h"

#include <Poco/Logger.h>

#include <cstdio>
#include <sstream>

namespace {

Poco::Logger& logger()
{
    return Poco::Logger::get("Kel");
}

std::string hex8(Poco::UInt32 value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

} // namespace

KelPresetStorageBase::KelPresetStorageBase()
{
    KelEventHub::presetRemoved += Poco::delegate(this, &KelPresetStorageBase::onPresetRemoved);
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
    return KelConfiguration::instance()->common.homePath + "presets/" + std::to_string(presetId) + ".fxp";
}

std::string KelPresetStorageBase::assetFolder(Poco::UInt32 synthId, Poco::UInt32 assetId)
{
    return KelConfiguration::instance()->common.homePath + "assets/" + hex8(synthId) + "/" + hex8(assetId);
}

std::string KelPresetStorageBase::assetChunkPath(Poco::UInt32 synthId, Poco::UInt32 assetId, Poco::UInt32 chunk)
{
    return assetFolder(synthId, assetId) + "/" + hex8(chunk);
}

bool KelPresetStorageBase::decodeServerPresetMessage(const std::string& message, PresetImage& image)
{
    std::string opened;
    if (!client().openMessage(message, opened))
        return false;
    picojson::value reply;
    std::istringstream text(opened);
    if (!picojson::value::parseWithError(reply, text.rdbuf()).empty() || !reply.is<picojson::object>())
        return false;

    const picojson::value& retcode = reply.objectMember("retcode");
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
    if (!client().decodeChunk(chunk.get<std::string>(), image.data)) {
        logger().error("KelPresetStorageBase::decodeServerPresetMessage: failed to uncompress chunk");
        return false;
    }
    return true;
}
