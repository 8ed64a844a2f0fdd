// The state chunk's layout as the host keeps it: every form and version read
// from golden byte tables, and every length short of what a form and version
// need refused before a field is read.
#include "plugin/PresetBrowserStateChunk.h"
#include "support/StateChunkBytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Chunk = PresetBrowserStateChunk;

// Three tags are set out of the seven a chunk holds; the reader has to give 0 for the other four.
const ChunkSearch savedSearch{40, {12, -20005, -33}, "pads"};

// The version goes into the head alone and does not choose the slot's size, so the caller must
// pass the value count that belongs to it: 32 for version 3, 8 for version 2.
std::string programBytes(Poco::Int32 version, std::size_t values)
{
    return StateChunkBytes().head(version).slot(exampleSlot(42, values), values).search(savedSearch).bytes;
}

// A bank is a program chunk followed by 128 slots. The head's slot and the bank's slots take
// separate value counts because version 0 keeps 8 values in the first and none in the others.
std::string bankBytes(Poco::Int32 version, std::size_t headValues, std::size_t slotValues)
{
    StateChunkBytes bytes;
    bytes.head(version).slot(exampleSlot(42, headValues), headValues).search(savedSearch);
    for (int slot = 0; slot < 128; ++slot)
        bytes.slot(exampleBankSlot(slot, slotValues), slotValues);
    return bytes.bytes;
}

struct ReadCase {
    const char* name;
    // What the caller of read claims, which can differ from the form restored: bank1 passes false
    // and still comes back as a program.
    bool isPreset;
    std::string bytes;
    Poco::Int32 version;
    bool bank;                  // restored in the bank form
    std::size_t headValues;     // user-control values the head's slot keeps
    std::size_t slotValues;     // ... each bank slot keeps
    // Leaves out whatever follows, such as the instrument image.
    std::size_t fixed;          // bytes the form and version need
    // 0 where the version carries no image.
    std::size_t imageOffset;
};

// gtest finds this by argument lookup and prints the case's name in a failure instead of the
// struct's raw bytes.
void PrintTo(const ReadCase& read, std::ostream* out)
{
    *out << read.name;
}

const std::string image = "CcnK and the rest of an instrument image";

class ChunkReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ChunkReadTest, FieldsLandWhereTheVersionPutsThem)
{
    const ReadCase& expected = GetParam();
    Chunk::Contents contents;
    std::string error;
    // ASSERT, because the contents mean nothing after a refused read.
    ASSERT_TRUE(Chunk::read(expected.bytes.data(), static_cast<Poco::Int64>(expected.bytes.size()), expected.isPreset,
                            contents, error))
        << error;
    EXPECT_EQ(contents.version, expected.version);
    EXPECT_EQ(contents.bank, expected.bank);
    EXPECT_EQ(contents.imageOffset, expected.imageOffset);

    const ChunkSlot head = exampleSlot(42, expected.headValues);
    EXPECT_EQ(contents.current.presetId, 42u);
    EXPECT_EQ(contents.current.synthId, head.synthId);
    EXPECT_EQ(contents.current.crc, head.crc);
    // Values the version does not keep must read as 0: with 8 kept, that is indexes 8 to 31.
    for (std::size_t i = 0; i < 32; ++i)
        EXPECT_EQ(contents.current.userControls[i], i < expected.headValues ? head.values[i] : 0.0f) << "value " << i;

    EXPECT_EQ(contents.search.offset, 40);
    EXPECT_EQ(std::vector<Poco::Int32>(contents.search.tags, contents.search.tags + 7),
              (std::vector<Poco::Int32>{12, -20005, -33, 0, 0, 0, 0}));
    EXPECT_EQ(contents.search.searchText(), "pads");

    if (!expected.bank) {
        EXPECT_TRUE(contents.slots.empty());
        return;
    }
    ASSERT_EQ(contents.slots.size(), 128u);
    // The last slots matter most: a slot size wrong by one byte is off by 127 bytes at slot 127.
    for (int slot : {0, 1, 2, 3, 126, 127}) {
        const ChunkSlot wanted = exampleBankSlot(slot, expected.slotValues);
        const Chunk::ProgramSlot& got = contents.slots[static_cast<std::size_t>(slot)];
        EXPECT_EQ(got.presetId, wanted.presetId) << "slot " << slot;
        EXPECT_EQ(got.synthId, wanted.synthId) << "slot " << slot;
        EXPECT_EQ(got.crc, wanted.crc) << "slot " << slot;
        for (std::size_t i = 0; i < 32; ++i)
            EXPECT_EQ(got.userControls[i], i < wanted.values.size() ? wanted.values[i] : 0.0f)
                << "slot " << slot << " value " << i;
    }
}

// Tries lengths from 0 up to the fixed size and expects success at the last one alone, so the
// limit is checked from both sides.
TEST_P(ChunkReadTest, EveryShorterLengthIsRefused)
{
    const ReadCase& expected = GetParam();
    // Guards the memcpy below, which takes up to fixed bytes from the case's data.
    ASSERT_GE(expected.bytes.size(), expected.fixed);
    for (std::size_t length = 0; length <= expected.fixed; ++length) {
        // Exactly length bytes on the heap: a read past them is caught.
        std::unique_ptr<unsigned char[]> copy(new unsigned char[length == 0 ? 1 : length]);
        std::memcpy(copy.get(), expected.bytes.data(), length);
        Chunk::Contents contents;
        std::string error;
        const bool read = Chunk::read(copy.get(), static_cast<Poco::Int64>(length), expected.isPreset, contents, error);
        ASSERT_EQ(read, length == expected.fixed) << length << " bytes";
        if (!read) {
            EXPECT_FALSE(error.empty());
        }
    }
}

// A slot takes 12 bytes plus 4 for each value. Going from 32 values to 8 saves 96 bytes, so a
// program needs 268 or 172. A version 3 bank needs 268 + 128 * 140 = 18188, version 2 needs 172 +
// 128 * 44 = 5804, and version 0 needs 172 + 128 * 12 = 1708. The names become gtest test names,
// which take no minus sign, hence "programMinus1".
INSTANTIATE_TEST_SUITE_P(
    Versions, ChunkReadTest,
    testing::Values(ReadCase{"program3", true, programBytes(3, 32) + image, 3, false, 32, 0, 268, 268},
                    ReadCase{"program2", true, programBytes(2, 8), 2, false, 8, 0, 172, 0},
                    ReadCase{"program1", true, programBytes(1, 8), 1, false, 8, 0, 172, 0},
                    ReadCase{"program0", true, programBytes(0, 8), 0, false, 8, 0, 172, 0},
                    // Versions beyond those known are read as version 3.
                    ReadCase{"program7", true, programBytes(7, 32), 7, false, 32, 0, 268, 268},
                    ReadCase{"programMinus1", true, programBytes(-1, 32), -1, false, 32, 0, 268, 268},
                    ReadCase{"bank3", false, bankBytes(3, 32, 32) + image, 3, true, 32, 32, 18188, 18188},
                    ReadCase{"bank2", false, bankBytes(2, 8, 8), 2, true, 8, 8, 5804, 0},
                    ReadCase{"bank0", false, bankBytes(0, 8, 0), 0, true, 8, 0, 1708, 0},
                    // A version-1 bank is a program chunk, whatever follows.
                    ReadCase{"bank1", false, programBytes(1, 8) + "more", 1, false, 8, 0, 172, 0},
                    ReadCase{"bank4", false, bankBytes(4, 32, 32), 4, true, 32, 32, 18188, 18188}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(ChunkRead, NoDataIsRefused)
{
    Chunk::Contents contents;
    std::string error;
    // 268 would be enough for a program, so the null pointer has to be the reason for the refusal.
    EXPECT_FALSE(Chunk::read(nullptr, 268, true, contents, error));
    EXPECT_EQ(error, "no chunk data");
    const std::string bytes = programBytes(3, 32);
    // The length is signed; compared as an unsigned number, -1 would pass as a huge one.
    EXPECT_FALSE(Chunk::read(bytes.data(), -1, true, contents, error));
}

TEST(ChunkWrite, SlotAndSearchMatchTheGoldenLayout)
{
    Chunk::ProgramSlot slot;
    slot.presetId = 42;
    const ChunkSlot example = exampleSlot(42);
    slot.synthId = example.synthId;
    slot.crc = example.crc;
    std::copy(example.values.begin(), example.values.end(), slot.userControls);
    Chunk::SavedSearchContext search;
    search.offset = 40;
    search.tags[0] = 12;
    search.tags[1] = -20005;
    search.tags[2] = -33;
    std::memcpy(search.text, "pads", 4);

    // Zeroed, so bytes that none of the three writers touches compare as 0. The whole array is
    // compared, which also ties programSize to the golden length.
    unsigned char written[Chunk::programSize] = {};
    Chunk::writeHeader(written);
    Chunk::writeSlot(written + Chunk::slotOffset, slot);
    Chunk::writeSearch(written + Chunk::searchOffset, search);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(written), sizeof written), programBytes(3, 32));
}

} // namespace
