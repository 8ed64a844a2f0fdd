// FxpInterface: the four image kinds through memory and files, header checks
// and name blanking, published FXB layouts, every preset image of the
// stand-in's demo catalogue, and a fuzz-style table of truncated images and
// lying length fields. Images are handed over in heap buffers of exactly their
// length, so that AddressSanitizer catches any read past the real image.
#include "plugin/FxpInterface.h"

#include "kel-preset-service/KelDemoCatalogue.h"
#include "kel-preset-service/KelPresetService.h"
#include "support/CataloguePresets.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The first character lands in the top byte, so "DKrs" becomes 0x444B7273. The cast to uint8_t
// keeps a character above 0x7F from sign-extending into the other bytes, and the shifts are done
// unsigned so that the top one cannot overflow. The text must hold at least four characters, since
// nothing checks its length.
constexpr std::int32_t fourChars(const char* text)
{
    return static_cast<std::int32_t>((std::uint32_t(std::uint8_t(text[0])) << 24) |
                                     (std::uint32_t(std::uint8_t(text[1])) << 16) |
                                     (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3])));
}

// The ID that image() stamps unless a test passes another, and so the one expectedId has to match.
constexpr std::int32_t DKrs = fourChars("DKrs");

// The braces build the string from four separate characters, so zero bytes are kept: 48 gives 00
// 00 00 30.
std::string bigEndian(std::uint32_t value)
{
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// The inverse of bigEndian(). The caller makes sure that four bytes exist from offset on, because
// operator[] does not check.
std::uint32_t readBigEndian(const std::string& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | std::uint8_t(bytes[offset + i]);
    return value;
}

// The bit pattern of each float goes through memcpy into an integer, which makes the result
// independent of the machine's byte order: 0.5f is 0x3F000000 and is written as 3F 00 00 00.
std::string floats(std::initializer_list<float> values)
{
    std::string bytes;
    for (float value : values) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        bytes += bigEndian(bits);
    }
    return bytes;
}

// payloadOffset counts all bytes ahead of the payload, which makes it the shortest length that may
// load as well.
struct Kind {
    const char* magic;
    std::size_t payloadOffset;
    bool chunk; // carries the chunk-size field at 56
};

// The offsets add up from the same parts: 28 bytes of fields and 28 of name give 56, a chunk size
// adds 4, and the bank reserve adds 100. The random test draws an index below 4, so a change in
// the number of entries has to be followed there.
const Kind kinds[] = {
    {"FxCk", 56, false},
    {"FPCh", 60, true},
    {"FxBk", 156, false},
    {"FBCh", 160, true},
};

// An unknown magic throws instead of returning a default, so image() cannot build an image of a
// kind that does not exist. The 'FxCK' case is therefore spliced together by hand.
const Kind& kindOf(const std::string& magic)
{
    for (const Kind& kind : kinds)
        if (magic == kind.magic)
            return kind;
    throw std::logic_error("no kind " + magic);
}

// An image as Kel writes it: byteSize = payload + 48, the chunk size of the
// chunk kinds, zeros in the bank reserve. name is used as given, padded with
// NULs to 28 bytes (so it may carry bytes behind its first NUL).
std::string image(const std::string& magic, const std::string& payload, std::int32_t fxId = DKrs,
                  const std::string& name = "Test", std::int32_t count = 3)
{
    const Kind& kind = kindOf(magic);
    // Seven words of four bytes: chunk magic at 0, byteSize at 4, kind at 8, version at 12, ID at
    // 16, the synth's version at 20 and the count at 24. For a program with three values byteSize
    // is 12 + 48 = 60, and the image is 68 bytes long. The chunk size and the bank reserve are not
    // included in byteSize.
    std::string bytes = "CcnK" + bigEndian(std::uint32_t(payload.size() + 48)) + magic + bigEndian(1) +
                        bigEndian(std::uint32_t(fxId)) + bigEndian(7) + bigEndian(std::uint32_t(count));
    std::string field = name;
    // A longer name is cut here as well, so the fields behind it stay at their offsets whatever
    // the caller passes.
    field.resize(28, '\0');
    bytes += field;
    if (kind.chunk)
        bytes += bigEndian(std::uint32_t(payload.size()));
    // True for both bank kinds, at 156 and 160. In an FBCh image the chunk size comes first, at
    // 56, and the reserve fills 60 to 159.
    if (kind.payloadOffset >= 156)
        bytes += std::string(100, '\0');
    return bytes + payload;
}

// The bytes in a heap block of exactly their length.
std::vector<unsigned char> exact(const std::string& bytes)
{
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// The buffer has exactly serializedSize() bytes, so AddressSanitizer also reports a serialize()
// that writes more than it announced.
std::string serialized(const FxpInterface& fxp)
{
    std::vector<unsigned char> out(static_cast<std::size_t>(fxp.serializedSize()));
    fxp.serialize(out.data());
    return std::string(out.begin(), out.end());
}

// Without a payload the data pointer may be null, so it is not used unless size is positive.
std::string payloadOf(const FxpInterface& fxp)
{
    return fxp.size > 0 ? std::string(reinterpret_cast<const char*>(fxp.data), static_cast<std::size_t>(fxp.size))
                        : std::string();
}

// Returns all 28 bytes, NULs included, so that a comparison also sees what stands behind the
// terminator. A test that wants just the text goes through c_str().
std::string nameOf(const FxpInterface& fxp)
{
    return std::string(fxp.header.name, sizeof fxp.header.name);
}

// A fresh temporary folder for image files.
class FxpFiles : public ::testing::Test {
protected:
    TempHome home{false};

    // preload() uses a file name of its own, so a file written under the default name is not
    // overwritten by it.
    std::string write(const std::string& bytes, const std::string& file = "image.fxp")
    {
        const std::string path = home.root() + "/" + file;
        TempHome::writeFile(path, bytes);
        return path;
    }

    // Gives fxp an owned payload first, so that a failing load shows it
    // releases what it held.
    void preload(FxpInterface& fxp)
    {
        // The held image carries DKrs, which an object expecting another synth would refuse. The
        // expected ID is therefore set to 0 for this load and put back afterwards.
        const std::int32_t expected = fxp.expectedId;
        fxp.expectedId = 0;
        ASSERT_TRUE(fxp.loadFromFile(write(image("FPCh", "held"), "held.fxp").c_str()));
        ASSERT_TRUE(fxp.ownsData);
        fxp.expectedId = expected;
    }
};

TEST_F(FxpFiles, HeaderAndLengthChecks)
{
    // Reversing each of the seven words turns "CcnK" into "KncC" and swaps the numbers too. The
    // name from byte 28 on has no byte order and stays as it is.
    std::string littleEndian = image("FxCk", floats({0.5f}));
    for (std::size_t field = 0; field < 28; field += 4)
        std::reverse(littleEndian.begin() + field, littleEndian.begin() + field + 4);
    std::string wrongChunkMagic = image("FxCk", "");
    wrongChunkMagic[3] = 'J';

    // size is the payload length after the load. It is 0 for a refused image as well as for an
    // empty payload, so loads is what tells the two apart.
    struct Case {
        const char* what;
        std::string bytes;
        bool loads;
        std::int32_t size;
    };
    // Each kind is tried on both sides of its payload offset: 55 and 56, 59 and 60, 155 and 156,
    // 159 and 160 bytes. An image that ends exactly there is valid and has an empty payload.
    const Case cases[] = {
        {"nothing", "", false, 0},
        {"55-byte program", image("FxCk", "").substr(0, 55), false, 0},
        {"56-byte program: empty payload", image("FxCk", ""), true, 0},
        {"program with three values", image("FxCk", floats({0, 0.5f, 1})), true, 12},
        {"58-byte program chunk", image("FPCh", "").substr(0, 58), false, 0},
        {"59-byte program chunk", image("FPCh", "").substr(0, 59), false, 0},
        {"60-byte program chunk: empty chunk", image("FPCh", ""), true, 0},
        {"bank 1 byte short of its reserve", image("FxBk", "").substr(0, 155), false, 0},
        {"bank of its bare reserve", image("FxBk", ""), true, 0},
        {"bank chunk 1 byte short", image("FBCh", "").substr(0, 159), false, 0},
        {"bank chunk of 100 bytes", image("FBCh", "").substr(0, 100), false, 0},
        {"empty bank chunk", image("FBCh", ""), true, 0},
        {"bank chunk of 5 bytes", image("FBCh", "abcde"), true, 5},
        {"chunk magic 'CcnJ'", wrongChunkMagic, false, 0},
        {"unknown kind 'FxCK'", "CcnK" + bigEndian(48) + "FxCK" + image("FxCk", "").substr(12), false, 0},
        {"header in little-endian order", littleEndian, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // For the empty case data() may be null, with a length of 0.
        const std::vector<unsigned char> bytes = exact(c.bytes);
        FxpInterface fromMemory;
        // Both objects own a payload before the load under test. Without it, the checks for a null
        // pointer after a failure would also pass for a load that left the object untouched.
        preload(fromMemory);
        EXPECT_EQ(c.loads, fromMemory.loadFromMemory(bytes.data(), std::int32_t(bytes.size())));
        FxpInterface fromFile;
        preload(fromFile);
        EXPECT_EQ(c.loads, fromFile.loadFromFile(write(c.bytes).c_str()));
        for (const FxpInterface* fxp : {&fromMemory, &fromFile}) {
            EXPECT_EQ(c.size, fxp->size);
            if (c.loads) {
                // The kind makes no difference here: the 12-byte program gives 60, and the 5-byte
                // bank chunk gives 53 although its image is 165 bytes long.
                EXPECT_EQ(c.size + 48, fxp->header.byteSize);
            } else {
                EXPECT_EQ(nullptr, fxp->data) << "a failed load leaves no payload";
                EXPECT_FALSE(fxp->ownsData);
            }
        }
    }
}

TEST_F(FxpFiles, ExpectedIdRestrictsEveryLoad)
{
    // No image in this test carries this ID, so a load that expects it has to fail, while an
    // expected ID of 0 lets any synth's image in.
    const std::int32_t kel = fourChars("Kel!");
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.magic);
        const std::string bytes = image(kind.magic, "payload!");
        const std::vector<unsigned char> memory = exact(bytes);
        const std::string path = write(bytes);
        struct Case {
            std::int32_t expectedId;
            bool loads;
        };
        // One object does both loads, so the last check sees what the file load left behind. The
        // payload is not empty, and a successful load must therefore leave a pointer.
        for (const Case& c : {Case{kel, false}, Case{DKrs, true}, Case{0, true}}) {
            FxpInterface fxp;
            fxp.expectedId = c.expectedId;
            EXPECT_EQ(c.loads, fxp.loadFromMemory(memory.data(), std::int32_t(memory.size()))) << c.expectedId;
            EXPECT_EQ(c.loads, fxp.loadFromFile(path.c_str())) << c.expectedId;
            EXPECT_EQ(c.expectedId, fxp.expectedId) << "loads never change the expected ID";
            EXPECT_EQ(c.loads, fxp.data != nullptr);
        }
    }
}

TEST_F(FxpFiles, NameIsBlankedAfterItsFirstNul)
{
    // 26 capitals and two small letters fill the field to its last byte, which leaves no room for
    // a NUL.
    const std::string full28 = "ABCDEFGHIJKLMNOPQRSTUVWXYZab";
    struct Case {
        const char* what;
        std::string name;
        std::string expected;
    };
    // The NUL is added as a character of its own, because a string literal would end there. In the
    // first case 3 letters stay and the other 25 bytes must become zero, including the \x01 and
    // \xff behind the NUL.
    const Case cases[] = {
        {"first NUL at 3, other bytes behind it", std::string("Pad") + '\0' + "xyz\x01\xff junk behind",
         std::string("Pad") + std::string(25, '\0')},
        {"first NUL at 0", '\0' + std::string("leftover"), std::string(28, '\0')},
        {"all 28 bytes used: no terminator, untouched", full28, full28},
        {"NUL only in the last byte", full28.substr(0, 27), full28.substr(0, 27) + '\0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = image("FxCk", floats({0.25f}), DKrs, c.name, 1);
        const std::vector<unsigned char> memory = exact(bytes);
        FxpInterface fromMemory;
        ASSERT_TRUE(fromMemory.loadFromMemory(memory.data(), std::int32_t(memory.size())));
        EXPECT_EQ(c.expected, nameOf(fromMemory));
        FxpInterface fromFile;
        ASSERT_TRUE(fromFile.loadFromFile(write(bytes).c_str()));
        EXPECT_EQ(c.expected, nameOf(fromFile));
        // The name follows the seven 4-byte fields, so it starts at byte 28 of the image.
        EXPECT_EQ(c.expected, serialized(fromMemory).substr(28, 28)) << "the blanked name is what is written";
    }
}

// The chunk's literal is given its length of 21 because it contains NULs, at which the string
// would otherwise end. It is split after \x30 since the F, B and C that follow are hexadecimal
// digits and would be read as part of the escape.
TEST_F(FxpFiles, EveryKindRoundTripsThroughMemoryAndFiles)
{
    // A chunk of odd length, with bytes that look like magic words.
    const std::string chunk = std::string("CcnK\0\0\0\x30" "FBCh\x80\xff\x00\x7f tail", 21);
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.magic);
        // The values include a negative one, one above 1 and a very small one, so any clamping or
        // rounding on the way would show up in the comparison.
        const std::string payload = kind.chunk ? chunk : floats({0.0f, 0.125f, 1.0f, -2.5f, 3e-8f});
        const std::string original = image(kind.magic, payload, DKrs, "Round Trip", 5);
        const std::vector<unsigned char> memory = exact(original);

        FxpInterface fromMemory;
        ASSERT_TRUE(fromMemory.loadFromMemory(memory.data(), std::int32_t(memory.size())));
        // As the object points into the caller's buffer, that buffer has to outlive it. Here
        // memory is declared first and so is destroyed last.
        EXPECT_EQ(memory.data() + kind.payloadOffset, fromMemory.data) << "the payload is referenced, not copied";
        EXPECT_FALSE(fromMemory.ownsData);
        EXPECT_EQ(payload, payloadOf(fromMemory));
        const FxpInterface::Header& header = fromMemory.header;
        EXPECT_EQ(FxpInterface::chunkMagicCcnK, header.chunkMagic) << "host order in memory";
        EXPECT_EQ(fourChars(kind.magic), header.fxMagic);
        EXPECT_EQ(DKrs, header.fxID);
        EXPECT_EQ(1, header.version);
        EXPECT_EQ(7, header.fxVersion);
        EXPECT_EQ(5, header.count);
        EXPECT_EQ(std::int32_t(payload.size()) + 48, header.byteSize);
        EXPECT_EQ(std::int32_t(original.size()), fromMemory.serializedSize());
        // Byte equality holds because image() writes the fields as Kel does, byteSize and chunk
        // size included.
        EXPECT_EQ(original, serialized(fromMemory));
        EXPECT_EQ(DKrs, fromMemory.header.fxID) << "serialising leaves the header in host order";

        FxpInterface fromFile;
        // The file holds the serialised copy instead of the original, so this load also proves
        // that what Kel writes can be read again.
        ASSERT_TRUE(fromFile.loadFromFile(write(serialized(fromMemory)).c_str()));
        EXPECT_TRUE(fromFile.ownsData);
        EXPECT_EQ(payload, payloadOf(fromFile));
        // Compares the raw bytes of both headers, which includes the name bytes behind the first
        // NUL.
        EXPECT_EQ(0, std::memcmp(&fromMemory.header, &fromFile.header, sizeof header));
        EXPECT_EQ(original, serialized(fromFile));

        // Offset 56 belongs to the plain program alone, the one kind here whose payload is a list
        // of floats. Its 20 bytes hold five values, and the count given to image() is 5 too.
        if (kind.payloadOffset == 56) {
            ASSERT_EQ(5, fromFile.parameterCount());
            EXPECT_EQ(0.125f, fromFile.parameter(1));
            EXPECT_EQ(-2.5f, fromFile.parameter(3));
            EXPECT_EQ(3e-8f, fromFile.parameter(4));
        }
    }
}

// Published banks keep 128 reserved bytes after the 28-byte header fields
// (where Kel keeps the name), then the chunk size at 156 and the chunk at 160,
// or the programs at 156; their byteSize counts every byte after itself.
TEST_F(FxpFiles, PublishedBankLayoutsLoad)
{
    const std::string chunk = "published bank chunk";
    // Two whole program images of 60 bytes each, which the bank load has to return untouched as
    // one payload of 120 bytes.
    const std::string programs = image("FxCk", floats({0.5f}), DKrs, "One", 1) +
                                 image("FxCk", floats({0.75f}), DKrs, "Two", 1);
    struct Case {
        const char* magic;
        std::string bytes;
        std::string payload;
    };
    // For the chunk bank byteSize is 152 + 20 = 172, and with the 8 bytes up to its end the image
    // has 180: 160 ahead of the chunk and 20 in it. For the program bank 148 + 120 = 268 gives
    // 276, which is 156 + 120.
    const Case cases[] = {
        {"FBCh",
         "CcnK" + bigEndian(std::uint32_t(152 + chunk.size())) + "FBCh" + bigEndian(2) + bigEndian(DKrs) +
             bigEndian(3) + bigEndian(16) + std::string(128, '\0') + bigEndian(std::uint32_t(chunk.size())) + chunk,
         chunk},
        {"FxBk",
         "CcnK" + bigEndian(std::uint32_t(148 + programs.size())) + "FxBk" + bigEndian(2) + bigEndian(DKrs) +
             bigEndian(3) + bigEndian(2) + std::string(128, '\0') + programs,
         programs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.magic);
        FxpInterface fromFile;
        fromFile.expectedId = DKrs;
        ASSERT_TRUE(fromFile.loadFromFile(write(c.bytes, "bank.fxb").c_str()));
        EXPECT_EQ(c.payload, payloadOf(fromFile));
        // The published value is replaced on loading: the 20-byte chunk arrives with 172 and ends
        // with 68.
        EXPECT_EQ(std::int32_t(c.payload.size()) + 48, fromFile.header.byteSize);
        // The place where Kel keeps the name falls into the reserved bytes, which are zero in
        // these images, so the name comes out empty.
        EXPECT_EQ(std::string(28, '\0'), nameOf(fromFile));
        const std::vector<unsigned char> memory = exact(c.bytes);
        FxpInterface fromMemory;
        ASSERT_TRUE(fromMemory.loadFromMemory(memory.data(), std::int32_t(memory.size())));
        EXPECT_EQ(c.payload, payloadOf(fromMemory));
    }
}

TEST_F(FxpFiles, UnreadableFilesFail)
{
    const std::string folder = home.root();
    const std::string missing = home.root() + "/missing.fxp";
    // The cast gives the null entry the same type as the other two, without which the list has no
    // common element type. Both strings are named variables, so their pointers stay valid
    // throughout the loop.
    for (const char* path : {missing.c_str(), folder.c_str(), static_cast<const char*>(nullptr)}) {
        FxpInterface fxp;
        preload(fxp);
        EXPECT_FALSE(fxp.loadFromFile(path)) << (path ? path : "null");
        EXPECT_EQ(nullptr, fxp.data);
    }
}

TEST(FxpInterface, ParameterCountStaysWithinThePayload)
{
    // count goes into the header, while values lists what must be readable afterwards: the smaller
    // of the count and the whole floats in the payload, and none for a negative count. Seven bytes
    // with a count of 2 give 7 / 4 = 1 value.
    struct Case {
        const char* what;
        std::string payload;
        std::int32_t count;
        std::vector<float> values;
    };
    const Case cases[] = {
        {"count matches", floats({0.1f, 0.2f, 0.3f}), 3, {0.1f, 0.2f, 0.3f}},
        {"count beyond the payload", floats({0.1f, 0.2f, 0.3f}), 8, {0.1f, 0.2f, 0.3f}},
        {"count INT_MAX", floats({0.4f}), INT_MAX, {0.4f}},
        {"fewer than the payload holds", floats({0.1f, 0.2f, 0.3f}), 2, {0.1f, 0.2f}},
        {"negative count", floats({0.1f}), -1, {}},
        {"a partial value at the end", floats({0.9f}) + "xyz", 2, {0.9f}},
        {"empty payload", "", 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<unsigned char> memory = exact(image("FxCk", c.payload, DKrs, "P", c.count));
        FxpInterface fxp;
        ASSERT_TRUE(fxp.loadFromMemory(memory.data(), std::int32_t(memory.size())));
        ASSERT_EQ(std::int32_t(c.values.size()), fxp.parameterCount());
        for (std::size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(c.values[i], fxp.parameter(std::int32_t(i)));
        // In the case with fewer values than the payload holds, index 2 lies inside the payload,
        // yet it must read as 0 because the count is 2.
        EXPECT_EQ(0.0f, fxp.parameter(fxp.parameterCount())) << "nothing is read past the last whole value";
        EXPECT_EQ(0.0f, fxp.parameter(-1));
    }
}

// Truncated images and images whose length fields lie: the payload always
// comes from the real length, byteSize is rewritten from it, a serialised
// copy reads back to the same payload, and nothing reads past the image.
TEST(FxpInterface, TruncatedAndLyingImagesFromMemory)
{
    struct Lie {
        const char* what;
        std::size_t offset; // of the big-endian field
        std::uint32_t value;
        bool chunkOnly;
    };
    // The first entry writes "CcnK" over itself, which sends the honest image through the same
    // truncations as the others.
    const Lie lies[] = {
        {"no lie", 0, 0x43636E4B, false},
        {"byteSize 0", 4, 0, false},
        {"byteSize -1", 4, 0xFFFFFFFF, false},
        {"byteSize INT_MAX", 4, 0x7FFFFFFF, false},
        {"byteSize INT_MIN", 4, 0x80000000, false},
        {"count INT_MAX", 24, 0x7FFFFFFF, false},
        {"count -1", 24, 0xFFFFFFFF, false},
        {"chunk size INT_MAX", 56, 0x7FFFFFFF, true},
        {"chunk size -1", 56, 0xFFFFFFFF, true},
        {"chunk size 0", 56, 0, true},
    };
    // Eleven bytes, so the payload ends in a partial float and its length is not a multiple of
    // four.
    const std::string payload = floats({0.5f, 0.25f}) + "odd";
    for (const Kind& kind : kinds) {
        const std::string honest = image(kind.magic, payload, DKrs, "Lying", 2);
        for (const Lie& lie : lies) {
            // In the two kinds without a chunk size, offset 56 is already payload or reserve, so
            // there would be no length field to lie in.
            if (lie.chunkOnly && !kind.chunk)
                continue;
            std::string lying = honest;
            lying.replace(lie.offset, 4, bigEndian(lie.value));
            // Every truncation of the lying image, down to nothing.
            for (std::size_t length = 0; length <= lying.size(); ++length) {
                SCOPED_TRACE(std::string(kind.magic) + ", " + lie.what + ", " + std::to_string(length) + " bytes");
                const std::vector<unsigned char> memory = exact(lying.substr(0, length));
                FxpInterface fxp;
                const bool loaded = fxp.loadFromMemory(memory.data(), std::int32_t(length));
                // The real length alone decides, whatever the fields claim. The full FPCh image
                // has 71 bytes. Cut to 64 it still loads, with 64 - 60 = 4 bytes of payload and a
                // byteSize of 52, and cut to 59 it is refused.
                ASSERT_EQ(length >= kind.payloadOffset, loaded);
                if (!loaded) {
                    EXPECT_EQ(nullptr, fxp.data);
                    continue;
                }
                ASSERT_EQ(std::int32_t(length - kind.payloadOffset), fxp.size);
                EXPECT_EQ(fxp.size + 48, fxp.header.byteSize);
                EXPECT_LE(fxp.parameterCount() * 4, fxp.size);
                // The values do not matter. Each call is made so that AddressSanitizer can catch a
                // read outside the heap block.
                for (std::int32_t i = 0; i < fxp.parameterCount(); ++i)
                    fxp.parameter(i);
                const std::string copy = serialized(fxp);
                EXPECT_EQ(length, copy.size());
                if (kind.chunk) {
                    EXPECT_EQ(std::uint32_t(fxp.size), readBigEndian(copy, 56)) << "the written chunk size is true";
                }
                // The second load starts from the corrected fields, so it must find the same
                // payload that the lying image gave.
                const std::vector<unsigned char> again = exact(copy);
                FxpInterface reread;
                ASSERT_TRUE(reread.loadFromMemory(again.data(), std::int32_t(again.size())));
                EXPECT_EQ(payloadOf(fxp), payloadOf(reread));
            }
        }
    }
    // Lengths that no image has.
    const std::vector<unsigned char> memory = exact(image("FxCk", payload));
    // The pointer is valid and the image complete, so the negative length is the one reason to
    // refuse.
    for (std::int32_t length : {-1, -56, INT_MIN}) {
        FxpInterface fxp;
        EXPECT_FALSE(fxp.loadFromMemory(memory.data(), length)) << length;
    }
    FxpInterface fxp;
    // 56 bytes would be enough for a program, which leaves the null pointer as the reason for the
    // failure.
    EXPECT_FALSE(fxp.loadFromMemory(nullptr, 56));
}

// Random damage to the header fields and random truncation: whatever loads
// has a payload that lies inside the image.
TEST(FxpInterface, RandomlyDamagedImagesStayInsideTheirBytes)
{
    // The fixed seed makes mt19937 give the same sequence on each run, so a failing round can be
    // repeated.
    std::mt19937 random(20261214);
    const std::string payload = floats({0.5f, 0.25f, 0.125f}) + "tail";
    for (int round = 0; round < 4000; ++round) {
        const Kind& kind = kinds[random() % 4];
        std::string bytes = image(kind.magic, payload, DKrs, "Fuzz", 3);
        const int damages = 1 + int(random() % 4);
        for (int d = 0; d < damages; ++d) {
            // Mostly the 32-bit fields and the chunk-size field; sometimes a kind word of another kind.
            const std::size_t field = (random() % 16) * 4;
            // A kind word that is valid but belongs to another kind moves the payload offset, so
            // the bytes of a program may be read as those of a bank and the reverse. In the other
            // branch the field starts at 60 at most, and the shortest image has 56 + 16 = 72
            // bytes, so replace() stays inside it.
            if (random() % 4 == 0)
                bytes.replace(8, 4, kinds[random() % 4].magic);
            else
                bytes.replace(field, 4, bigEndian(std::uint32_t(random())));
        }
        // The + 1 makes the uncut image one of the possible lengths, next to the empty one.
        const std::size_t length = random() % (bytes.size() + 1);
        const std::vector<unsigned char> memory = exact(bytes.substr(0, length));
        FxpInterface fxp;
        // Damage to a magic word or a short length is refused here, and the checks below concern
        // the images that got through.
        if (!fxp.loadFromMemory(memory.data(), std::int32_t(length)))
            continue;
        ASSERT_GE(fxp.data, memory.data());
        ASSERT_LE(fxp.data + fxp.size, memory.data() + length);
        for (std::int32_t i = 0; i < fxp.parameterCount(); ++i)
            fxp.parameter(i);
        // The payload reaches to the end of the image, so header and payload together have the
        // length that was handed in, whatever the damaged fields say.
        ASSERT_EQ(std::int32_t(length), fxp.serializedSize());
        serialized(fxp);
    }
}

TEST_F(FxpFiles, EveryDemoCataloguePresetParses)
{
    KelPresetService service(home.root() + "/service");
    ASSERT_EQ(KelDemoCatalogue::Outcome::filled, KelDemoCatalogue::fill(service));
    const auto presets = cataloguePresets(service);
    // Without this check an empty list would pass the test, as the loop below would not run.
    ASSERT_EQ(std::size_t(KelDemoCatalogue::counts().presets), presets.size());
    const std::int32_t DNek = fourChars("DNek");
    for (const auto& entry : presets) {
        const CataloguePreset& preset = entry.second;
        SCOPED_TRACE(preset.name);
        ASSERT_TRUE(preset.uniqueId == DKrs || preset.uniqueId == DNek);
        const std::vector<unsigned char> memory = exact(preset.image);

        FxpInterface fxp;
        fxp.expectedId = preset.uniqueId;
        ASSERT_TRUE(fxp.loadFromMemory(memory.data(), std::int32_t(memory.size())));
        EXPECT_EQ(FxpInterface::programMagic, fxp.header.fxMagic);
        // nameOf() returns 28 bytes with their padding, and c_str() cuts that at the first NUL for
        // the comparison with the catalogue's name.
        EXPECT_EQ(preset.name, std::string(nameOf(fxp).c_str()));
        // Images for DKrs carry three values and those for DNek eight. The count is checked in the
        // header and again as the number of values the payload really holds.
        const std::int32_t parameters = preset.uniqueId == DKrs ? 3 : 8;
        EXPECT_EQ(parameters, fxp.header.count);
        ASSERT_EQ(parameters, fxp.parameterCount());
        for (std::int32_t i = 0; i < parameters; ++i) {
            EXPECT_GE(fxp.parameter(i), 0.0f);
            EXPECT_LE(fxp.parameter(i), 1.0f);
        }
        EXPECT_EQ(preset.image, serialized(fxp)) << "Kel writes the catalogue's images byte for byte";

        FxpInterface fromFile;
        fromFile.expectedId = preset.uniqueId;
        ASSERT_TRUE(fromFile.loadFromFile(write(preset.image, "preset.fxp").c_str()));
        EXPECT_EQ(payloadOf(fxp), payloadOf(fromFile));

        // The same bytes are refused as soon as the other of the two IDs is expected, so a preset
        // cannot reach the wrong synth.
        FxpInterface otherSynth;
        otherSynth.expectedId = preset.uniqueId == DKrs ? DNek : DKrs;
        EXPECT_FALSE(otherSynth.loadFromMemory(memory.data(), std::int32_t(memory.size())));
    }
}

} // namespace
