// The encoding of bulk data on the wire (preset images and asset chunks):
// gzip (RFC 1952) wrapped in Base64 without line breaks. Both directions poll
// an optional stop flag per byte, so that a large chunk stops promptly when
// the process is shutting down.
#pragma once

#include <atomic>
#include <cstddef>
#include <iosfwd>
#include <string>

class KelChunkCodec {
public:
    // Gzips bytes (default level, window 15 with the gzip wrapper, memory
    // level 8) and writes the Base64 of the whole stream to out. False, with
    // nothing written, when stop was set.
    static bool compress(const std::string& bytes, std::ostream& out, const std::atomic<bool>* stop = nullptr);

    // Base64-decodes text and inflates it; only a complete gzip stream is
    // accepted. False, with bytes emptied, on bad Base64, data that is not
    // gzip, a truncated stream, when stop was set, or as soon as the output
    // would grow beyond maxBytes (a small message cannot inflate into a huge
    // buffer).
    static bool decode(const std::string& text, std::string& bytes, const std::atomic<bool>* stop = nullptr,
                       std::size_t maxBytes = static_cast<std::size_t>(-1));
};
