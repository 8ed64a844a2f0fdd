// FxpInterface: one preset image of a hosted instrument in the VST preset-file
// layout: a program ('FxCk' parameter values, 'FPCh' opaque chunk) or a bank
// ('FxBk', 'FBCh'). It is the unit in which Kel moves instrument state: the
// loader captures and restores it, every preset file holds one serialised
// image, the plug-in's state chunk carries the current one, and users drop
// FXP/FXB files on the editor.
//
// On disk and on the wire every integer and float is big-endian:
//
//   0    'CcnK', byteSize, fxMagic, version, fxID, fxVersion, count (7 x 4)
//   28   name, 28 bytes, NUL-padded
//   56   'FxCk': count parameter values; 'FxBk': 100 reserved bytes
//   56   'FPCh' and 'FBCh': chunk size (byteSize - 48)
//   60   'FPCh': the chunk; 'FBCh': 100 reserved bytes, then the chunk at 160
//
// byteSize is always payload + 48, for every kind. Readers take the payload
// from the real length of the image and never trust byteSize, the chunk-size
// field or count.
//
// Not thread-safe: one thread uses an object at a time.
#pragma once

#include <Poco/Types.h>

class FxpInterface {
public:
    // The image header, kept in host byte order while in memory.
    struct Header {
        Poco::Int32 chunkMagic;
        Poco::Int32 byteSize;
        Poco::Int32 fxMagic;
        Poco::Int32 version;
        Poco::Int32 fxID;
        Poco::Int32 fxVersion;
        Poco::Int32 count;
        char name[28]; // not necessarily NUL-terminated when all 28 bytes are used
    };

    static constexpr Poco::Int32 chunkMagicCcnK = 0x43636E4B;   // 'CcnK'
    static constexpr Poco::Int32 programMagic = 0x4678436B;     // 'FxCk': parameter values
    static constexpr Poco::Int32 programChunkMagic = 0x46504368; // 'FPCh': opaque program chunk
    static constexpr Poco::Int32 bankMagic = 0x4678426B;        // 'FxBk': bank of programs
    static constexpr Poco::Int32 bankChunkMagic = 0x46424368;   // 'FBCh': opaque bank chunk
    static constexpr Poco::Int32 headerSize = 56;
    // byteSize = payload size + byteSizeOverhead.
    static constexpr Poco::Int32 byteSizeOverhead = 48;

    Header header{};
    // When non-zero, the only fx ID that isValid accepts. Set by the caller
    // before loading; never changed here.
    Poco::Int32 expectedId = 0;
    // The payload. Owned (and then allocated with new unsigned char[]) only
    // when ownsData is set; otherwise it points into memory the caller keeps
    // alive for as long as the object uses it.
    unsigned char* data = nullptr;
    Poco::Int32 size = 0;
    bool ownsData = false;

    FxpInterface() = default;
    virtual ~FxpInterface();
    FxpInterface(const FxpInterface&) = delete;
    FxpInterface& operator=(const FxpInterface&) = delete;

    // Header checks: 'CcnK', one of the four kinds, the expected fx ID when
    // one is set. On success every byte of the name after its first NUL is
    // cleared.
    bool isValid();

    // Reverses the byte order of the seven 32-bit fields; the name is left as
    // it is. Turns a header read from an image into host order and back (the
    // hosts Kel builds for are little-endian).
    static void swapHeader(Header& header);

    // Parses an image of length bytes. The payload is referenced, not copied:
    // image must outlive every use of data. False (and no payload) for a
    // length shorter than the header or than the kind's payload offset, or
    // an invalid header.
    bool loadFromMemory(const void* image, Poco::Int32 length);

    // Reads an image file; the payload (everything after the kind's payload
    // offset to the end of the file) goes into an owned buffer. False (and
    // no payload) when the file cannot be read, is shorter than its payload
    // offset, is larger than 2 GiB or has an invalid header.
    bool loadFromFile(const char* path);

    // Writes the serialised image into out, which holds serializedSize()
    // bytes. The object's own header stays in host order.
    void serialize(void* out) const;

    // The length serialize writes: 56 + size, plus 4 for the chunk kinds and
    // 100 for the bank kinds.
    Poco::Int32 serializedSize() const;

    // Frees the payload when owned; clears data, size and ownsData.
    void releaseData();

    // How many parameter values can be read: count, limited to the whole
    // 32-bit values the payload holds (0 for a negative count).
    Poco::Int32 parameterCount() const;
    // The index-th big-endian float of the payload; index < parameterCount().
    float parameter(Poco::Int32 index) const;
    // Writes value as the index-th big-endian float of a payload of at least
    // 4 * (index + 1) bytes.
    static void putParameter(unsigned char* payload, Poco::Int32 index, float value);

private:
    // Where the payload starts in an image of this kind: 56, 60, 156 or 160;
    // 0 for an fx magic that is none of the four.
    static Poco::Int32 payloadOffset(Poco::Int32 fxMagic);
};
