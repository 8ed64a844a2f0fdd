#include "WavFile.h"

#include <sndfile.h>

WavFile::~WavFile()
{
    if (file)
        sf_close(file);
}

bool WavFile::create(const std::string& path, int channels, int sampleRate, Format format, std::string& error)
{
    SF_INFO info = {};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | (format == Format::float32 ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
    file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = sf_strerror(nullptr);
        return false;
    }
    // Without it, libsndfile converts 1.2 to a negative 16-bit sample.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The peak chunk carries the time of writing: the same render would give
    // different files.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    return true;
}

bool WavFile::write(const float* interleaved, long frames, std::string& error)
{
    if (sf_writef_float(file, interleaved, frames) != frames) {
        error = sf_strerror(file);
        return false;
    }
    return true;
}

bool WavFile::close(std::string& error)
{
    SNDFILE* closing = file;
    file = nullptr;
    const int code = sf_close(closing);
    if (code != 0) {
        error = sf_error_number(code);
        return false;
    }
    return true;
}
