/*
 * Translates between the raw bytes of a saved chunk and the structs that hold a preset slot, a
 * search and an output level. On the way in, read() picks the layout from the version word and the
 * requested form, makes one length check for that layout, then lets the slot, search and level
 * readers run. Those helpers take bare pointers and check no length themselves, so a direct caller
 * must guarantee the bytes. On the way out the caller supplies the memory and combines the write
 * functions, with ChunkBuffer as storage that can grow.
 */
#include "plugin/PresetBrowserStateChunk.h"

#include "platform/gui/Utf8.h"

#include <cstring>

namespace {

// Copies the bits instead of casting the pointer: the address need not be aligned for a float, and
// the byte order is already settled by readUInt32.
float readFloat(const unsigned char* at)
{
    const Poco::UInt32 bits = PresetBrowserStateChunk::readUInt32(at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void writeFloat(unsigned char* at, float value)
{
    Poco::UInt32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    PresetBrowserStateChunk::writeUInt32(at, bits);
}

std::string tooShort(const char* what, Poco::Int64 size, std::size_t needed)
{
    return std::string(what) + " of " + std::to_string(size) + " bytes, " + std::to_string(needed) + " needed";
}

} // namespace

std::string PresetBrowserStateChunk::SavedSearchContext::searchText() const
{
    // One byte more than the field, because 40 bytes of text leave no room for a terminator.
    char field[searchTextSize + 1] = {};
    std::memcpy(field, text, searchTextSize);
    Vantor::gui::terminateOnCharacter(field, sizeof field);
    return field;
}

Poco::UInt32 PresetBrowserStateChunk::readUInt32(const unsigned char* at)
{
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would
    // overflow at << 24.
    return static_cast<Poco::UInt32>(at[0]) | static_cast<Poco::UInt32>(at[1]) << 8 |
           static_cast<Poco::UInt32>(at[2]) << 16 | static_cast<Poco::UInt32>(at[3]) << 24;
}

void PresetBrowserStateChunk::writeUInt32(unsigned char* at, Poco::UInt32 value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

void PresetBrowserStateChunk::writeHeader(unsigned char* buffer)
{
    writeUInt32(buffer, magic);
    writeUInt32(buffer + 4, static_cast<Poco::UInt32>(currentVersion));
}

// Fills all 140 bytes: 12 of ids and CRC, then value i at 12 + 4 * i, the last at 136.
void PresetBrowserStateChunk::writeSlot(unsigned char* at, const ProgramSlot& slot)
{
    writeUInt32(at, slot.presetId);
    writeUInt32(at + 4, slot.synthId);
    writeUInt32(at + 8, slot.crc);
    for (int i = 0; i < userControlCount; ++i)
        writeFloat(at + bareSlotSize + 4 * static_cast<std::size_t>(i), slot.userControls[i]);
}

PresetBrowserStateChunk::ProgramSlot PresetBrowserStateChunk::readSlot(const unsigned char* at, int values)
{
    ProgramSlot slot;
    slot.presetId = readUInt32(at);
    slot.synthId = readUInt32(at + 4);
    slot.crc = readUInt32(at + 8);
    // The first bound keeps the read inside a shorter stored slot (8 values end at byte 44), the
    // second inside the array.
    for (int i = 0; i < values && i < userControlCount; ++i)
        slot.userControls[i] = readFloat(at + bareSlotSize + 4 * static_cast<std::size_t>(i));
    return slot;
}

void PresetBrowserStateChunk::writeSearch(unsigned char* at, const SavedSearchContext& search)
{
    std::memset(at, 0, searchSize);
    writeUInt32(at, static_cast<Poco::UInt32>(search.offset));
    for (int i = 0; i < searchTagCount; ++i)
        writeUInt32(at + 4 + 4 * static_cast<std::size_t>(i), static_cast<Poco::UInt32>(search.tags[i]));
    // The tags end at 4 + 7 * 4 = 32, where the text starts; it is copied without a terminator.
    std::memcpy(at + 32, search.text, searchTextSize);
}

PresetBrowserStateChunk::SavedSearchContext PresetBrowserStateChunk::readSearch(const unsigned char* at)
{
    SavedSearchContext search;
    search.offset = static_cast<Poco::Int32>(readUInt32(at));
    for (int i = 0; i < searchTagCount; ++i)
        search.tags[i] = static_cast<Poco::Int32>(readUInt32(at + 4 + 4 * static_cast<std::size_t>(i)));
    std::memcpy(search.text, at + 32, searchTextSize);
    return search;
}

void PresetBrowserStateChunk::writeLevel(unsigned char* chunk, float level)
{
    writeUInt32(chunk + levelOffset, levelMark);
    writeFloat(chunk + levelOffset + 4, level);
}

bool PresetBrowserStateChunk::readLevel(const unsigned char* chunk, float& level)
{
    if (readUInt32(chunk + levelOffset) != levelMark)
        return false;
    const float saved = readFloat(chunk + levelOffset + 4);
    // A project file's bytes: anything but a level in range is none (the
    // comparisons are false for NaN).
    if (!(saved >= 0.0f && saved <= 1.0f))
        return false;
    level = saved;
    return true;
}

bool PresetBrowserStateChunk::read(const void* data, Poco::Int64 size, bool isPreset, Contents& out,
                                   std::string& error)
{
    // The signed comparison also turns away a negative size; eight bytes are enough to read the
    // version.
    if (!data || size < static_cast<Poco::Int64>(slotOffset)) {
        error = data ? tooShort("a chunk", size, slotOffset) : "no chunk data";
        return false;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    const auto length = static_cast<std::size_t>(size);
    // Clears what a reused Contents held, such as slots or a level from an earlier chunk.
    out = Contents();
    out.version = static_cast<Poco::Int32>(readUInt32(bytes + 4));
    // Any other number, negative ones included, is read by the version 3 layout.
    const bool old = out.version >= 0 && out.version <= 2;
    // A version-1 bank is a program chunk in every respect.
    out.bank = !isPreset && out.version != 1;

    std::size_t slotsAt = bankSlotsOffset;
    std::size_t bankSlotSize = slotSize;
    int bankValues = userControlCount;
    if (old) {
        slotsAt = oldHeadSize;
        bankSlotSize = out.version == 0 ? bareSlotSize : oldSlotSize;
        bankValues = out.version == 0 ? 0 : 8;
    }
    const std::size_t head = old ? oldHeadSize : programSize;
    // For example 172 + 128 * 12 = 1,708 bytes for a version-0 bank and 172 + 128 * 44 = 5,804 for
    // version 2.
    const std::size_t fixed = out.bank ? slotsAt + slotCount * bankSlotSize : head;
    if (length < fixed) {
        error = tooShort(out.bank ? "a bank chunk" : "a program chunk", size, fixed) + " by version " +
                std::to_string(out.version);
        return false;
    }

    // The current slot of a version-0 chunk has eight values even though its bank slots have none.
    out.current = readSlot(bytes + slotOffset, old ? 8 : userControlCount);
    out.search = readSearch(bytes + slotOffset + (old ? oldSlotSize : slotSize));
    if (out.bank) {
        out.slots.reserve(slotCount);
        for (int slot = 0; slot < slotCount; ++slot)
            out.slots.push_back(readSlot(bytes + slotsAt + static_cast<std::size_t>(slot) * bankSlotSize, bankValues));
    }
    // This can equal the chunk's size when no image follows, so compare the two before reading
    // there.
    out.imageOffset = old ? 0 : fixed;
    // The level stands at byte 220, beyond the 172 bytes an old program chunk is checked for.
    if (!old)
        out.levelSaved = readLevel(bytes, out.outputLevel);
    return true;
}

// The data must not lie inside this buffer, whose contents are being replaced.
void ChunkBuffer::assign(const void* data, std::size_t size)
{
    const auto* begin = static_cast<const unsigned char*>(data);
    bytes.assign(begin, begin + size);
}

// The added bytes are zero. Resizing may move the storage, so pointers from earlier calls to
// data() or grow() must be fetched again.
unsigned char* ChunkBuffer::grow(std::size_t size)
{
    const std::size_t before = bytes.size();
    bytes.resize(before + size);
    return bytes.data() + before;
}
