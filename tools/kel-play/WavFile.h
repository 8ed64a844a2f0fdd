// A WAV file being written, through libsndfile: 32-bit float samples, or
// 16-bit integers clipped at full scale (so that a sample beyond it is
// written as the largest value, never wrapped to the other sign).
#pragma once

#include <string>

struct sf_private_tag;

class WavFile {
public:
    enum class Format { float32, pcm16 };

    WavFile() = default;
    // Closes a file that is still open.
    ~WavFile();
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    // Creates (or truncates) path; false with error set when it cannot.
    bool create(const std::string& path, int channels, int sampleRate, Format format, std::string& error);
    // Appends frames frames of interleaved samples; false with error set.
    bool write(const float* interleaved, long frames, std::string& error);
    // Completes the header and closes; false with error set.
    bool close(std::string& error);

private:
    sf_private_tag* file = nullptr;   // libsndfile's SNDFILE
};
