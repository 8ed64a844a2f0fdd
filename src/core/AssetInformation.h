// Kel::AssetInformation: one asset of a synth (plain data, carried by events).
#pragma once

#include <Poco/Types.h>

namespace Kel {

struct AssetInformation {
    Poco::UInt32 synthId = 0;
    Poco::UInt32 assetId = 0;     // 0 asks for a lookup by name or a new local asset
    char name[256] = {};          // at most 255 characters, zero-terminated
    Poco::UInt32 status = 0;      // 1 when every chunk is stored
    Poco::UInt32 assetSize = 0;
    Poco::Int32 nChunks = 0;
    Poco::Int32 nChunksDownloaded = 0;
    bool mine = false;
};

} // namespace Kel
