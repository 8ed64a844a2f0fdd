/*
 * Parses a WAV file held whole in memory: read walks the chunks from byte 12, takes the layout
 * from "fmt " and decodes "data" by it, so "fmt " has to come first. A failure returns early with
 * valid still false and the reason in problem, but fields filled before it keep their values.
 */
#include "support/WavImage.h"

#include "support/TempHome.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

std::uint32_t word(const std::string& bytes, std::size_t at)
{
    // Little-endian, built from the last byte down: 44 AC 00 00 gives 0xAC44, 44100. The cast to
    // unsigned char stops bytes from 0x80 up from sign-extending over the higher ones.
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

std::uint16_t half(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

} // namespace

float WavImage::peak(std::size_t first, std::size_t end) const
{
    // An end past a channel's length is cut to it, and an empty range gives 0.
    float largest = 0;
    for (const auto& channel : samples)
        for (std::size_t i = first; i < std::min(end, channel.size()); ++i)
            largest = std::max(largest, std::fabs(channel[i]));
    return largest;
}

WavImage WavImage::read(const std::string& path)
{
    WavImage image;
    const std::string bytes = TempHome::readFile(path);
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        image.problem = "no RIFF/WAVE header";
        return image;
    }
    // A wrong RIFF size is only recorded; the walk below goes by the real length.
    image.riffSizeRight = word(bytes, 4) == bytes.size() - 8;
    bool haveFormat = false;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        const std::uint32_t size = word(bytes, at + 4);
        const std::size_t body = at + 8;
        if (body + size > bytes.size()) {
            image.problem = "chunk " + id + " runs past the end";
            return image;
        }
        // The fields read here take 16 bytes; a longer chunk's extra bytes are skipped, and a
        // shorter chunk counts as no format.
        if (id == "fmt " && size >= 16) {
            image.formatTag = half(bytes, body);
            image.channels = half(bytes, body + 2);
            image.sampleRate = word(bytes, body + 4);
            image.byteRate = word(bytes, body + 8);
            image.blockAlign = half(bytes, body + 12);
            image.bitsPerSample = half(bytes, body + 14);
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat || image.channels == 0 || image.blockAlign == 0) {
                image.problem = "data before a usable fmt chunk";
                return image;
            }
            image.dataBytes = size;
            // A partial last frame is dropped: 10 bytes at a blockAlign of 4 give 2 frames.
            const std::size_t frames = size / image.blockAlign;
            image.samples.assign(image.channels, std::vector<float>(frames));
            if (image.bitsPerSample == 16)
                image.integers.assign(image.channels, std::vector<std::int16_t>(frames));
            for (std::size_t frame = 0; frame < frames; ++frame)
                for (std::size_t channel = 0; channel < image.channels; ++channel) {
                    // In 16-bit stereo with a blockAlign of 4, frame 3 of channel 1 lies at body +
                    // 12 + 2.
                    const std::size_t offset = body + frame * image.blockAlign + channel * image.bitsPerSample / 8;
                    if (image.formatTag == 3 && image.bitsPerSample == 32) {
                        const std::uint32_t raw = word(bytes, offset);
                        float value;
                        std::memcpy(&value, &raw, sizeof(value));
                        image.samples[channel][frame] = value;
                    } else if (image.formatTag == 1 && image.bitsPerSample == 16) {
                        // The cast brings back the sign: 0x8000 becomes -32768, thus -1.0, while
                        // 0x7FFF stays just below 1.
                        const auto value = static_cast<std::int16_t>(half(bytes, offset));
                        image.integers[channel][frame] = value;
                        image.samples[channel][frame] = static_cast<float>(value) / 32768.0f;
                    } else {
                        image.problem = "a sample format this reader does not know";
                        return image;
                    }
                }
        }
        // Chunks start at even offsets, and the pad byte is not counted in size: a 5-byte body
        // moves on by 6.
        at = body + size + (size & 1);
    }
    // samples has one entry per channel once "data" is read, so a file with zero frames is still
    // valid.
    image.valid = haveFormat && !image.samples.empty();
    if (!image.valid && image.problem.empty())
        image.problem = "no fmt or no data chunk";
    return image;
}
