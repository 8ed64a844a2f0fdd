// The 'Kel!' extension protocol between Kel and the instruments it hosts.
// Both directions travel as vendor-specific calls with index 'Kel!' and the
// request code as value: instruments ask Kel through the host callback
// (audioMasterVendorSpecific) for the assets Kel keeps for them; Kel asks an
// instrument through its dispatcher (effVendorSpecific) for a program's
// comment and assets when a preset is imported. Records travel through the
// pointer argument in the layouts below (x86-64); an asset number or chunk
// index of an outbound request travels as the float option.
//
// The outbound calls check what the instrument answers before anything uses
// it: lengths, counts and chunk sizes out of bounds are refused.
#pragma once

#include "platform/vst/VstAbi.h"
#include "sync/KelPresetStorageBase.h"

#include <Poco/Types.h>

#include <cstddef>
#include <string>

class PluginLoader;

namespace KelExtensions {

constexpr VstInt32 index = fourCharCode("Kel!");

// Answered by Kel.
constexpr VstIntPtr getMaxChunkSize = fourCharCode("GMCS");
constexpr VstIntPtr enumerateAssets = fourCharCode("ENAs");
constexpr VstIntPtr getAssetInformation = fourCharCode("GAin");
constexpr VstIntPtr getAssetDataChunk = fourCharCode("GADC");
// Answered by an instrument.
constexpr VstIntPtr usesExternalAssets = fourCharCode("AEAS");
constexpr VstIntPtr getProgramCommentSize = fourCharCode("GPCS");
constexpr VstIntPtr getProgramComment = fourCharCode("GPCm");
constexpr VstIntPtr getAssetCount = fourCharCode("GANb");
constexpr VstIntPtr assetDataStart = fourCharCode("GADS");
constexpr VstIntPtr assetDataEnd = fourCharCode("GADE");

// 'ENAs': called once per asset name with the user value.
struct AssetEnumeration {
    void (*callback)(const char* assetName, void* user);
    void* user;
};

// 'GAin' both ways.
struct AssetInformationRecord {
    const char* name;
    Poco::Int32 size;
    Poco::Int32 chunkCount;
    Poco::Int32 sizeAgain;   // set to the size as well when Kel answers
};

// 'GADC' both ways: AssetChunk of the preset store has this very layout
// (name, index, size, data).
using AssetChunkRecord = AssetChunk;

static_assert(sizeof(AssetEnumeration) == 16, "the enumeration record is two pointers");
static_assert(sizeof(AssetInformationRecord) == 24, "name pointer and three 32-bit fields");
static_assert(offsetof(AssetChunkRecord, chunk) == 8 && offsetof(AssetChunkRecord, size) == 12 &&
                  offsetof(AssetChunkRecord, data) == 16,
              "name pointer, index, size, data pointer");

// The longest program comment Kel reads from an instrument.
constexpr Poco::Int32 maxCommentLength = 65536;
// Asset names are kept to this many characters.
constexpr std::size_t maxAssetNameLength = 255;

// One asset as an instrument describes it, checked.
struct OutboundAsset {
    std::string name;
    Poco::Int32 size = 0;
    Poco::Int32 chunkCount = 0;
};

// The current program's comment; empty when the instrument has none, or
// gives a length beyond maxCommentLength (logged).
std::string programComment(PluginLoader& loader);
// The number of assets the current program uses; 0 for a negative answer.
Poco::Int32 assetCount(PluginLoader& loader);
// 'GAin' for asset number: ok with asset filled in; failed when the
// instrument answers non-zero, noName when it gives no name, badRecord for a
// negative size or chunk count or more chunks than the size has bytes
// (logged). The name is kept to maxAssetNameLength characters.
enum class AssetAnswer { ok, failed, noName, badRecord };
AssetAnswer assetInformation(PluginLoader& loader, Poco::Int32 number, OutboundAsset& asset);
void beginAsset(PluginLoader& loader, Poco::Int32 number);
void endAsset(PluginLoader& loader, Poco::Int32 number);
// 'GADC' for chunk index: chunk gets the instrument's size and data
// pointer. False when the instrument gives a size below 0 or above
// chunkLimit, or a size without data.
bool assetChunk(PluginLoader& loader, Poco::Int32 index, Poco::Int32 chunkLimit, AssetChunkRecord& chunk);

} // namespace KelExtensions
