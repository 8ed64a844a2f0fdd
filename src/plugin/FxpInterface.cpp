// FxpInterface: parsing and writing FXP/FXB images (see FxpInterface.h).
//
// Images come from files users drop, from the preset service and from host
// state chunks, so every length is taken from what was really received: the
// payload is what lies between the kind's payload offset and the end of the
// image, and an image shorter than that offset is refused before any field
// past the header is touched.
#include "plugin/FxpInterface.h"

#include <Poco/ByteOrder.h>
#include <Poco/Logger.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>

// swapHeader turns file order into host order by reversing bytes.
#if !defined(POCO_ARCH_LITTLE_ENDIAN)
#error "FXP headers are converted on the assumption of a little-endian host"
#endif

// Both loaders and serialize copy the struct as raw bytes: seven 4-byte fields and 28 name bytes
// make 56. Padding or a new field would shift everything behind it.
static_assert(sizeof(FxpInterface::Header) == FxpInterface::headerSize, "the header is stored as it lies in memory");

namespace {

// The reserved bytes of the bank kinds, written as zeros and skipped on reading.
constexpr Poco::Int32 bankReserve = 100;

Poco::Logger& logger()
{
    return Poco::Logger::get("Kel");
}

// Shifts give the same bytes on any host: 0x46504368 is stored as 46 50 43 68.
void putBigEndian(unsigned char* at, Poco::UInt32 value)
{
    at[0] = static_cast<unsigned char>(value >> 24);
    at[1] = static_cast<unsigned char>(value >> 16);
    at[2] = static_cast<unsigned char>(value >> 8);
    at[3] = static_cast<unsigned char>(value);
}

Poco::UInt32 getBigEndian(const unsigned char* at)
{
    // Each byte is widened before the shift; as a plain int, a first byte of 0x80 or more would be
    // shifted into the sign bit.
    return (Poco::UInt32(at[0]) << 24) | (Poco::UInt32(at[1]) << 16) | (Poco::UInt32(at[2]) << 8) | Poco::UInt32(at[3]);
}

// Closes the file on every path out of loadFromFile.
struct FileCloser {
    std::FILE* file;
    ~FileCloser()
    {
        // file is null when fopen failed, and fclose must not be given null.
        if (file)
            std::fclose(file);
    }
};

} // namespace

FxpInterface::~FxpInterface()
{
    releaseData();
}

Poco::Int32 FxpInterface::payloadOffset(Poco::Int32 fxMagic)
{
    switch (fxMagic) {
    case programMagic:
        return headerSize;
    case programChunkMagic:
        return headerSize + 4;
    case bankMagic:
        return headerSize + bankReserve;
    case bankChunkMagic:
        return headerSize + 4 + bankReserve;
    default:
        // 0 cannot be a real offset, so isValid uses it to refuse the kind and serializedSize to
        // fall back to the header alone.
        return 0;
    }
}

bool FxpInterface::isValid()
{
    // Compares in host order, so a header read from an image has to go through swapHeader first.
    if (header.chunkMagic != chunkMagicCcnK || payloadOffset(header.fxMagic) == 0)
        return false;
    if (expectedId != 0 && header.fxID != expectedId)
        return false;
    // Leftover bytes behind the name would otherwise be written out again by serialize. A name
    // using all 28 bytes has no NUL and stays as it is.
    if (char* firstNul = static_cast<char*>(std::memchr(header.name, 0, sizeof header.name)))
        std::memset(firstNul, 0, static_cast<std::size_t>(header.name + sizeof header.name - firstNul));
    return true;
}

void FxpInterface::swapHeader(Header& header)
{
    for (Poco::Int32* field : {&header.chunkMagic, &header.byteSize, &header.fxMagic, &header.version, &header.fxID,
                               &header.fxVersion, &header.count})
        *field = Poco::ByteOrder::flipBytes(*field);
}

void FxpInterface::releaseData()
{
    // A payload from loadFromMemory lies in the caller's image and must not be freed here.
    if (ownsData)
        delete[] data;
    data = nullptr;
    size = 0;
    ownsData = false;
}

bool FxpInterface::loadFromMemory(const void* image, Poco::Int32 length)
{
    // The old payload goes first, so image must not point into a buffer this object owns.
    releaseData();
    if (!image || length < headerSize) {
        logger().warning("*** FxpInterface::loadFromMemory: " + std::to_string(length) +
                         " bytes are too short for an image");
        return false;
    }
    // From here on a refusal leaves the new header in place; only the payload stays empty.
    std::memcpy(&header, image, sizeof header);
    swapHeader(header);
    if (!isValid()) {
        logger().warning("*** FxpInterface::loadFromMemory: no FXP/FXB header of the expected instrument");
        return false;
    }
    const Poco::Int32 offset = payloadOffset(header.fxMagic);
    // The first check covered only the 56 header bytes: an 'FBCh' image of 100 bytes passes it but
    // is refused here, as its payload starts at 160.
    if (length < offset) {
        logger().warning("*** FxpInterface::loadFromMemory: " + std::to_string(length) +
                         " bytes are too short for an image of this kind");
        return false;
    }
    // The cast is needed because data also serves owned buffers; ownsData stays false after
    // releaseData.
    data = const_cast<unsigned char*>(static_cast<const unsigned char*>(image)) + offset;
    size = length - offset;
    // Replaces the stored value by the real one: a 160-byte 'FPCh' image has a payload of 100 and
    // gets 148.
    header.byteSize = size + byteSizeOverhead;
    return true;
}

bool FxpInterface::loadFromFile(const char* path)
{
    releaseData();
    const std::string name = path ? path : "";
    FileCloser file{path ? std::fopen(path, "rb") : nullptr};
    if (!file.file) {
        logger().warning("*** FxpInterface::loadFromFile: cannot open " + name);
        return false;
    }
    if (std::fread(&header, 1, sizeof header, file.file) != sizeof header) {
        logger().warning("*** FxpInterface::loadFromFile: " + name + " is too short for an image");
        return false;
    }
    swapHeader(header);
    if (!isValid()) {
        logger().warning("*** FxpInterface::loadFromFile: " + name + " holds no FXP/FXB header of the expected instrument");
        return false;
    }
    // The payload runs from the kind's offset to the end of the file; the
    // chunk-size field is not trusted, the real length is.
    const Poco::Int32 offset = payloadOffset(header.fxMagic);
    if (std::fseek(file.file, 0, SEEK_END) != 0) {
        logger().warning("*** FxpInterface::loadFromFile: cannot measure " + name);
        return false;
    }
    const long length = std::ftell(file.file);
    // A failed ftell gives -1 and is caught by the first test. The second keeps size +
    // byteSizeOverhead within 32 bits.
    if (length < offset || length - offset > std::numeric_limits<Poco::Int32>::max() - byteSizeOverhead) {
        logger().warning("*** FxpInterface::loadFromFile: " + name + " holds " + std::to_string(length) +
                         " bytes, which no image of this kind has");
        return false;
    }
    if (std::fseek(file.file, offset, SEEK_SET) != 0) {
        logger().warning("*** FxpInterface::loadFromFile: cannot read " + name);
        return false;
    }
    const Poco::Int32 payload = static_cast<Poco::Int32>(length - offset);
    // At least one byte is allocated, so an empty payload still has a non-null data; nothrow turns
    // lack of memory into a plain false.
    unsigned char* buffer = new (std::nothrow) unsigned char[payload > 0 ? payload : 1];
    if (!buffer) {
        logger().warning("*** FxpInterface::loadFromFile: no memory for the " + std::to_string(payload) +
                         " bytes of " + name);
        return false;
    }
    if (std::fread(buffer, 1, static_cast<std::size_t>(payload), file.file) != static_cast<std::size_t>(payload)) {
        // The object does not own the buffer until the read is complete, so it is freed by hand
        // here.
        delete[] buffer;
        logger().warning("*** FxpInterface::loadFromFile: " + name + " ended early");
        return false;
    }
    data = buffer;
    size = payload;
    ownsData = true;
    header.byteSize = size + byteSizeOverhead;
    return true;
}

Poco::Int32 FxpInterface::serializedSize() const
{
    // serialize writes at least the header, whatever the kind says.
    const Poco::Int32 offset = payloadOffset(header.fxMagic);
    return (offset > 0 ? offset : headerSize) + size;
}

void FxpInterface::serialize(void* out) const
{
    unsigned char* at = static_cast<unsigned char*>(out);
    // Swapping a copy keeps the object's header in host order, which the kind tests below rely on.
    Header bigEndian = header;
    swapHeader(bigEndian);
    std::memcpy(at, &bigEndian, sizeof bigEndian);
    at += sizeof bigEndian;
    if (header.fxMagic == programChunkMagic || header.fxMagic == bankChunkMagic) {
        // The chunk size comes from header.byteSize, not from size: whoever sets data and size
        // directly must set byteSize to size + 48 as well.
        putBigEndian(at, static_cast<Poco::UInt32>(header.byteSize - byteSizeOverhead));
        at += 4;
    }
    // For 'FBCh' the reserve follows the chunk size, so the payload lands at 56 + 4 + 100 = 160,
    // as payloadOffset says.
    if (header.fxMagic == bankMagic || header.fxMagic == bankChunkMagic) {
        std::memset(at, 0, bankReserve);
        at += bankReserve;
    }
    if (data && size > 0)
        std::memcpy(at, data, static_cast<std::size_t>(size));
}

Poco::Int32 FxpInterface::parameterCount() const
{
    if (header.count <= 0 || !data)
        return 0;
    // The division drops a trailing partial value: with count 5 and a size of 10 bytes, 2 values
    // can be read.
    return header.count < size / 4 ? header.count : size / 4;
}

float FxpInterface::parameter(Poco::Int32 index) const
{
    // An index out of range reads as 0, which also covers an object without payload.
    if (index < 0 || index >= parameterCount())
        return 0.0f;
    const Poco::UInt32 bits = getBigEndian(data + 4 * index);
    float value = 0.0f;
    // Copying the bits reinterprets them without converting the number: 0x3F800000 becomes 1.0f.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void FxpInterface::putParameter(unsigned char* payload, Poco::Int32 index, float value)
{
    Poco::UInt32 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // Index 2 fills bytes 8 to 11; the payload's length is unknown here, so nothing is checked.
    putBigEndian(payload + 4 * index, bits);
}
