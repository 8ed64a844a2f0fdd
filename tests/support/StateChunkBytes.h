// State chunks spelled out field by field, little-endian, for golden byte
// tables of every version: the tests build what a host would have saved
// without going through the code under test.
//
//   std::string v3 = StateChunkBytes().head(3).slot(example(1), 32).search(saved).bytes;
#pragma once

#include <Poco/Types.h>

#include <cstring>
#include <string>
#include <vector>

struct ChunkSlot {
    Poco::UInt32 presetId = 0;
    Poco::UInt32 synthId = 0;
    Poco::UInt32 crc = 0;
    std::vector<float> values;   // as many as the version keeps; the rest read 0
};

struct ChunkSearch {
    Poco::Int32 offset = 0;
    std::vector<Poco::Int32> tags;   // at most 7
    std::string text;                // at most 40 bytes
    float level = -1.0f;             // the output level saved behind it; negative: none
};

// The search as a chunk saved now has it: with the instance's level.
inline ChunkSearch withLevel(ChunkSearch search, float level = 0.5f)
{
    search.level = level;
    return search;
}

class StateChunkBytes {
public:
    StateChunkBytes& u32(Poco::UInt32 value)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>(value >> (8 * i)));
        return *this;
    }
    StateChunkBytes& f32(float value)
    {
        Poco::UInt32 bits;
        std::memcpy(&bits, &value, sizeof bits);
        return u32(bits);
    }
    StateChunkBytes& zeros(std::size_t count)
    {
        bytes.append(count, '\0');
        return *this;
    }
    // Magic 0xFEFF0001 and the version.
    StateChunkBytes& head(Poco::Int32 version)
    {
        return u32(0xFEFF0001u).u32(static_cast<Poco::UInt32>(version));
    }
    // Ids, CRC and valueCount values (32 for version 3, 8 before, 0 for the
    // slots of a version-0 bank).
    StateChunkBytes& slot(const ChunkSlot& slot, std::size_t valueCount)
    {
        u32(slot.presetId).u32(slot.synthId).u32(slot.crc);
        for (std::size_t i = 0; i < valueCount; ++i)
            f32(i < slot.values.size() ? slot.values[i] : 0.0f);
        return *this;
    }
    // 120 bytes: offset, seven tag words, 40 bytes of text, then 48 zero
    // bytes, or "LEVL", the level and 40 zero bytes.
    StateChunkBytes& search(const ChunkSearch& search)
    {
        u32(static_cast<Poco::UInt32>(search.offset));
        for (std::size_t i = 0; i < 7; ++i)
            u32(static_cast<Poco::UInt32>(i < search.tags.size() ? search.tags[i] : 0));
        std::string text = search.text.substr(0, 40);
        text.resize(40, '\0');
        bytes += text;
        if (search.level < 0.0f)
            return zeros(48);
        bytes += "LEVL";
        return f32(search.level).zeros(40);
    }
    StateChunkBytes& append(const std::string& more)
    {
        bytes += more;
        return *this;
    }

    std::string bytes;
};

// A slot whose values are (index + 1) / 64 for the first valueCount.
inline ChunkSlot exampleSlot(Poco::UInt32 presetId, std::size_t valueCount = 32)
{
    ChunkSlot slot{presetId, 500 + presetId % 7, 0xC0DE0000u + presetId, {}};
    for (std::size_t i = 0; i < valueCount; ++i)
        slot.values.push_back(static_cast<float>(i + 1) / 64.0f);
    return slot;
}

// Bank slot k holds preset 1000 + k on every third slot, else nothing.
inline ChunkSlot exampleBankSlot(int slot, std::size_t valueCount = 32)
{
    return slot % 3 == 0 ? exampleSlot(1000u + static_cast<Poco::UInt32>(slot), valueCount) : ChunkSlot{};
}
