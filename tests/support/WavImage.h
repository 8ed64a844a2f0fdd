// A WAV file read back byte by byte, without the library that wrote it: the
// RIFF and WAVE marks, the fields of the "fmt " chunk and the samples of the
// "data" chunk, other chunks skipped. Samples come out as floats per channel
// (16-bit integers divided by 32768), so tests compare them with what a
// plug-in rendered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WavImage {
    bool valid = false;
    std::string problem;   // why it is not valid

    std::uint16_t formatTag = 0;   // 1 integer PCM, 3 IEEE float
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t byteRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint32_t dataBytes = 0;
    bool riffSizeRight = false;   // the RIFF size is the file's length - 8
    std::vector<std::vector<float>> samples;
    std::vector<std::vector<std::int16_t>> integers;   // 16-bit files only

    std::size_t frames() const { return samples.empty() ? 0 : samples[0].size(); }
    // The largest absolute sample of every channel in frames [first, end).
    float peak(std::size_t first, std::size_t end) const;
    float peak() const { return peak(0, frames()); }

    static WavImage read(const std::string& path);
};
