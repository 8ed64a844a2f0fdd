// The process-wide preset and asset file store (see KelPresetStorageBase).
#pragma once

#include "core/Singleton.h"
#include "sync/KelPresetStorageBase.h"

class KelPresetStorage : public KelPresetStorageBase, public KelSingleton<KelPresetStorage> {
public:
    bool storeServerPreset(Poco::UInt32 presetId, const std::string& message) override;
    bool renamePresetFile(Poco::UInt32 oldId, Poco::UInt32 newId) override;
    bool storePreset(Poco::UInt32 presetId, const void* data, std::size_t size) override;
    void deletePresetFiles(Poco::UInt32 presetId) override;
    bool saveAssetChunk(const Kel::AssetInformation& asset, const AssetChunk& chunk) override;
    bool renameAssetFile(const Kel::AssetInformation& asset, Poco::UInt32 newAssetId) override;
    bool loadAssetChunk(const Kel::AssetInformation& asset, AssetChunk& chunk, std::size_t capacity) override;
    // Does nothing; true.
    bool onAssetIncomplete(const Kel::AssetInformation& asset) override;
    bool loadPreset(Kel::PresetData& preset, PresetImage& image) override;

    // Reads the preset file into image; a local preset whose file is gone is
    // merged once into its service copy (the preset's id changes).
    bool loadFxpFile(Kel::PresetData& preset, PresetImage& image);
    bool renameFxpFile(Poco::UInt32 oldId, Poco::UInt32 newId);
};
