// The preset and asset file store: one FXP image per preset under
// "presets/<id>.fxp" of the home folder, one file per asset chunk under
// "assets/<synth>/<asset>/<chunk>" (eight upper-case hexadecimal digits each).
// Everything else about presets and assets lives in the database. Every path
// component is a number: no text from the service ever reaches a path.
//
// Files are written to a temporary file and renamed into place, so a failed
// write keeps the old file; renames never replace an existing file.
//
// Threads: no lock; called from the plug-in's threads and the task threads.
// Distinct presets and chunks are distinct files. Lifetime: one object per
// process (KelPresetStorage), deleted by the singleton registry; it follows
// KelEventHub::presetRemoved while it lives.
#pragma once

#include "core/AssetInformation.h"
#include "core/PresetData.h"

#include <Poco/Types.h>

#include <cstddef>
#include <string>

class KelHttpClient;

// The content of one preset as the store hands it out.
struct PresetImage {
    std::string data;                 // the FXP image
    Poco::Int32 pricingPolicy = -1;   // 0 FREE, 1 DEMO, 2 PREVIEW, -1 other
    Poco::Int32 price = 0;
    bool fromFile = false;            // read from its file, not decoded from a message
};

// One asset chunk in memory. The layout is shared with the instruments'
// extension protocol: field order and widths are fixed.
struct AssetChunk {
    const char* assetName = nullptr;  // as a hosted instrument gave it; ignored here
    Poco::UInt32 chunk = 0;           // index from 0
    Poco::Int32 size = 0;             // bytes in data
    unsigned char* data = nullptr;    // owned by the caller
};

class KelPresetStorageBase {
public:
    // Temporary files ("<name>.partXXXXXX") older than this were left by a
    // process killed between write and rename; younger ones may be another
    // process's write in progress.
    static constexpr long staleTemporarySeconds = 600;

    // Removes the stale temporary files of the presets and assets folders.
    KelPresetStorageBase();
    virtual ~KelPresetStorageBase();
    KelPresetStorageBase(const KelPresetStorageBase&) = delete;
    KelPresetStorageBase& operator=(const KelPresetStorageBase&) = delete;

    // The sealed reply of "getPresetData" made into the preset file of id.
    virtual bool storeServerPreset(Poco::UInt32 presetId, const std::string& message) = 0;
    // Moves the file of oldId to newId; never replaces a file. Equal ids: true.
    virtual bool renamePresetFile(Poco::UInt32 oldId, Poco::UInt32 newId) = 0;
    // Writes the preset file of id, replacing an earlier one only once the new
    // content is safely on disk.
    virtual bool storePreset(Poco::UInt32 presetId, const void* data, std::size_t size) = 0;
    // Removes the preset file of id when there is one.
    virtual void deletePresetFiles(Poco::UInt32 presetId) = 0;
    virtual bool saveAssetChunk(const Kel::AssetInformation& asset, const AssetChunk& chunk) = 0;
    // Moves every chunk file of the asset to the folder of newAssetId.
    virtual bool renameAssetFile(const Kel::AssetInformation& asset, Poco::UInt32 newAssetId) = 0;
    // Reads one chunk into chunk.data, which holds capacity bytes; a larger
    // file is refused without reading.
    virtual bool loadAssetChunk(const Kel::AssetInformation& asset, AssetChunk& chunk, std::size_t capacity) = 0;
    virtual bool onAssetIncomplete(const Kel::AssetInformation& asset) = 0;
    // The image of the preset for playing; may renumber a local preset that
    // was replaced by its service copy, and may offer to download a missing
    // service preset again.
    virtual bool loadPreset(Kel::PresetData& preset, PresetImage& image) = 0;

    // Opens a sealed "getPresetData" reply and decodes its image.
    bool decodeServerPresetMessage(const std::string& message, PresetImage& image);

    // The paths of the store below the home folder.
    static std::string presetPath(Poco::UInt32 presetId);
    // The stale temporary files under the presets and assets folders go;
    // each removal is logged.
    static void removeStaleTemporaryFiles();
    static std::string assetFolder(Poco::UInt32 synthId, Poco::UInt32 assetId);
    static std::string assetChunkPath(Poco::UInt32 synthId, Poco::UInt32 assetId, Poco::UInt32 chunk);

    // Handler of KelEventHub::presetRemoved.
    void onPresetRemoved(const void* sender, const Poco::UInt32& presetId);

protected:
    // The client whose key opens sealed messages: the server interface.
    virtual KelHttpClient& client();
};
