// PNG files written byte by byte, for tests and benchmarks of image loading:
// a valid image whose file is tiny while its decoded pixels are not. Header
// only, on POCO Foundation, so that the benchmarks can use it too.
#pragma once

#include <Poco/Checksum.h>
#include <Poco/DeflatingStream.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace PngFiles {

inline void putBigEndian(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

inline void putChunk(std::string& out, const char* type, const std::string& data)
{
    putBigEndian(out, static_cast<uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    Poco::Checksum crc(Poco::Checksum::TYPE_CRC32);
    crc.update(typed.data(), static_cast<unsigned>(typed.size()));
    out += typed;
    putBigEndian(out, crc.checksum());
}

// A valid black-and-white PNG of side x side pixels, all black: some 25 KB
// per 10,000 pixels of side, whose decoded image is side * side * 4 bytes.
inline std::string blackSquare(uint32_t side)
{
    std::string png("\x89PNG\r\n\x1A\n", 8);
    std::string header;
    putBigEndian(header, side);
    putBigEndian(header, side);
    header += std::string("\x01\x00\x00\x00\x00", 5);   // 1 bit grey, deflate, no filter method, no interlace
    putChunk(png, "IHDR", header);
    std::ostringstream compressed;
    {
        Poco::DeflatingOutputStream deflate(compressed, Poco::DeflatingStreamBuf::STREAM_ZLIB, 9);
        const std::string row(1 + (side + 7) / 8, '\0');   // filter byte 0, then the row's bits
        for (uint32_t y = 0; y < side; ++y)
            deflate.write(row.data(), static_cast<std::streamsize>(row.size()));
        deflate.close();
    }
    putChunk(png, "IDAT", compressed.str());
    putChunk(png, "IEND", "");
    return png;
}

} // namespace PngFiles
