// The requests Kel sends to an instrument that speaks the 'Kel!' protocol,
// with the checks of what it answers.
#include "plugin/KelExtensions.h"

#include "plugin/PluginLoader.h"

#include <Poco/Logger.h>

#include <cstring>
#include <memory>

namespace KelExtensions {

namespace {

Poco::Logger& log()
{
    return Poco::Logger::get("Kel");
}

// Without an effect the loader's dispatch returns 0 and leaves the record alone, so callers must
// read that as an empty answer: no comment, no assets, no name.
VstIntPtr ask(PluginLoader& loader, VstIntPtr request, void* ptr = nullptr, float opt = 0)
{
    return loader.dispatch(effVendorSpecific, index, request, ptr, opt);
}

} // namespace

std::string programComment(PluginLoader& loader)
{
    const VstIntPtr length = ask(loader, getProgramCommentSize);
    if (length <= 0)
        return std::string();
    // Checked before the allocation, so that the instrument's answer cannot make Kel reserve an
    // arbitrary amount of memory.
    if (length > maxCommentLength) {
        log().error("*** KelExtensions::programComment: comment of " + std::to_string(length) +
                    " bytes refused");
        return std::string();
    }
    // The instrument writes at most length bytes; one more keeps the text
    // terminated whatever it writes.
    const std::size_t size = static_cast<std::size_t>(length);
    std::unique_ptr<char[]> buffer(new char[size + 1]());
    ask(loader, getProgramComment, buffer.get());
    buffer[size] = 0;
    // Ends at the first zero byte, so the text may be shorter than the length announced, and is
    // empty when nothing was written.
    return std::string(buffer.get());
}

Poco::Int32 assetCount(PluginLoader& loader)
{
    const VstIntPtr count = ask(loader, getAssetCount);
    // A count beyond 32 bits also becomes 0 instead of being cut to a wrong number by the cast.
    return count > 0 && count <= 0x7fffffff ? static_cast<Poco::Int32>(count) : 0;
}

AssetAnswer assetInformation(PluginLoader& loader, Poco::Int32 number, OutboundAsset& asset)
{
    AssetInformationRecord record{};
    if (ask(loader, getAssetInformation, &record, static_cast<float>(number)) != 0)
        return AssetAnswer::failed;
    if (!record.name)
        return AssetAnswer::noName;
    // Ten bytes may come in at most ten chunks, and an empty asset in at most one. asset is
    // written only after this check, so a refused record leaves it as it was.
    if (record.size < 0 || record.chunkCount < 0 || record.chunkCount > (record.size > 0 ? record.size : 1)) {
        log().error("*** KelExtensions::assetInformation: asset " + std::to_string(number) + " gives size " +
                    std::to_string(record.size) + " in " + std::to_string(record.chunkCount) + " chunks");
        return AssetAnswer::badRecord;
    }
    // strnlen stops at the limit, so a name without a terminating zero is not read beyond it.
    asset.name.assign(record.name, strnlen(record.name, maxAssetNameLength));
    asset.size = record.size;
    asset.chunkCount = record.chunkCount;
    return AssetAnswer::ok;
}

// Chunk requests carry only a chunk index, so this call is the one that gives the instrument the
// asset's number.
void beginAsset(PluginLoader& loader, Poco::Int32 number)
{
    ask(loader, assetDataStart, nullptr, static_cast<float>(number));
}

void endAsset(PluginLoader& loader, Poco::Int32 number)
{
    ask(loader, assetDataEnd, nullptr, static_cast<float>(number));
}

bool assetChunk(PluginLoader& loader, Poco::Int32 chunkIndex, Poco::Int32 chunkLimit, AssetChunkRecord& chunk)
{
    // Clears what an earlier call left: an instrument that writes nothing would otherwise seem to
    // deliver the previous chunk again.
    chunk = AssetChunkRecord();
    chunk.chunk = static_cast<Poco::UInt32>(chunkIndex);
    ask(loader, getAssetDataChunk, &chunk, static_cast<float>(chunkIndex));
    // A size equal to chunkLimit passes, and so does an empty chunk without data. The data is not
    // copied here; chunk keeps the instrument's own pointer.
    if (chunk.size < 0 || chunk.size > chunkLimit || (chunk.size > 0 && !chunk.data)) {
        log().error("*** KelExtensions::assetChunk: chunk " + std::to_string(chunkIndex) + " gives " +
                    std::to_string(chunk.size) + " bytes" + (chunk.data ? "" : " without data"));
        return false;
    }
    // The index is ours: an instrument that rewrote it does not choose the file.
    chunk.chunk = static_cast<Poco::UInt32>(chunkIndex);
    return true;
}

} // namespace KelExtensions
