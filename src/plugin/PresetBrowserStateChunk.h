// PresetBrowserStateChunk: the byte layout of the state Kel hands its music
// host (effGetChunk / effSetChunk): which preset plays with its user-control
// values, the search the user had open, for a bank the 128 program slots, and
// behind that the hosted instrument's own state as an FXP or FXB image.
//
// Version 3, little-endian throughout:
//
//   0     magic 0xFEFF0001, version 3
//   8     ProgramSlot of the current preset (140 bytes)
//   148   SavedSearchContext (120 bytes): offset, 7 tag words, 40 bytes of
//         text; at its byte 72 the instance's output level, when saved: the
//         word 'LEVL' then the level as a float (0..1); the other 40 bytes 0
//   268   bank form only: ProgramSlot 0..127 (17,920 bytes)
//   268 or 18,188: the hosted instrument's image, when one was playing
//
// Versions 0 to 2 had slots of eight user-control values (44 bytes) and so a
// 172-byte head; a version-2 bank has 128 such slots, a version-0 bank 128
// slots of ids and CRC only (12 bytes); a version-1 bank is a program chunk.
// None of them carries an image. Slots read with fewer values have the rest 0.
//
// Chunks come from the host's project files: read() checks every length
// against the bytes actually given before it reads a field.
#pragma once

#include <Poco/Types.h>

#include <cstddef>
#include <string>
#include <vector>

class PresetBrowserStateChunk {
public:
    static constexpr Poco::UInt32 magic = 0xFEFF0001u;
    static constexpr Poco::Int32 currentVersion = 3;
    static constexpr int userControlCount = 32;
    static constexpr int slotCount = 128;
    static constexpr int searchTagCount = 7;
    static constexpr std::size_t searchTextSize = 40;

    static constexpr std::size_t slotSize = 140;        // ids, CRC, 32 values
    static constexpr std::size_t oldSlotSize = 44;      // ids, CRC, 8 values
    static constexpr std::size_t bareSlotSize = 12;     // ids and CRC
    static constexpr std::size_t searchSize = 120;
    static constexpr std::size_t slotOffset = 8;        // of the current preset's slot
    static constexpr std::size_t searchOffset = slotOffset + slotSize;
    static constexpr std::size_t programSize = searchOffset + searchSize;         // 268
    static constexpr std::size_t bankSlotsOffset = programSize;
    static constexpr std::size_t bankSize = bankSlotsOffset + slotCount * slotSize; // 18,188
    static constexpr std::size_t oldHeadSize = slotOffset + oldSlotSize + searchSize; // 172
    // Where the output level stands: bytes of the saved search that were
    // always 0, so a chunk without a level reads as none saved, and a build
    // that does not know the level reads the rest of the chunk as before.
    static constexpr std::size_t levelOffset = searchOffset + 72;
    static constexpr Poco::UInt32 levelMark = 0x4C56454Cu;   // "LEVL", little-endian

    struct ProgramSlot {
        Poco::UInt32 presetId = 0;   // 0: empty slot
        Poco::UInt32 synthId = 0;
        Poco::UInt32 crc = 0;
        float userControls[userControlCount] = {};
    };

    struct SavedSearchContext {
        Poco::Int32 offset = 0;   // first row of the page shown
        // Positive: a required tag; negative: an excluded one; the first 0
        // ends the list.
        Poco::Int32 tags[searchTagCount] = {};
        // UTF-8 padded with zeros, cut after a whole character; all 40
        // bytes may be text.
        char text[searchTextSize] = {};

        // The text up to its last whole character: a field saved before
        // texts were cut on characters may end inside one.
        std::string searchText() const;
    };

    // What one chunk from the host holds.
    struct Contents {
        Poco::Int32 version = 0;
        // The form the chunk is restored as: a version-1 bank is restored as
        // a program chunk.
        bool bank = false;
        ProgramSlot current;
        SavedSearchContext search;
        std::vector<ProgramSlot> slots;   // the 128 slots of a bank
        // Where the hosted instrument's image starts; 0 for versions without one.
        std::size_t imageOffset = 0;
        // The instance's output level, when the chunk holds one (version 3,
        // marked, a number in 0..1).
        bool levelSaved = false;
        float outputLevel = 0.5f;
    };

    // Reads a chunk of size bytes in the program (isPreset) or bank form.
    // False, with the reason in error and out unspecified, for no data or
    // fewer bytes than the form and version need. The magic is not checked.
    static bool read(const void* data, Poco::Int64 size, bool isPreset, Contents& out, std::string& error);

    // The fixed part of a version-3 chunk: magic and version into the first
    // eight bytes of buffer.
    static void writeHeader(unsigned char* buffer);
    static void writeSlot(unsigned char* at, const ProgramSlot& slot);
    // A slot with values user-control values (32, 8 or 0).
    static ProgramSlot readSlot(const unsigned char* at, int values);
    static void writeSearch(unsigned char* at, const SavedSearchContext& search);
    static SavedSearchContext readSearch(const unsigned char* at);
    // The output level into a version-3 chunk's head (written after its
    // search, which clears those bytes). readLevel: false for bytes that hold
    // no level, level untouched.
    static void writeLevel(unsigned char* chunk, float level);
    static bool readLevel(const unsigned char* chunk, float& level);

    static Poco::UInt32 readUInt32(const unsigned char* at);
    static void writeUInt32(unsigned char* at, Poco::UInt32 value);
};

// The growable buffer whose data effGetChunk hands the host: it keeps its
// contents valid until the next assign and never gives memory back.
class ChunkBuffer {
public:
    // Replaces the contents with size bytes of data.
    void assign(const void* data, std::size_t size);
    // Grows the contents by size bytes and returns where they start.
    unsigned char* grow(std::size_t size);
    unsigned char* data() { return bytes.data(); }
    std::size_t size() const { return bytes.size(); }

private:
    std::vector<unsigned char> bytes;
};
