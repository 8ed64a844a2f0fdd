// gzip + Base64 for preset images and asset chunks (see KelChunkCodec.h).
#include "sync/KelChunkCodec.h"

#include "sync/KelEnvelope.h"

#include <algorithm>
#include <ostream>
#include <zlib.h>

namespace {

const int gzipWindow = 15 + 16; // window bits 15, gzip wrapper only
// This is both the largest piece of input handed to zlib at a time and the size of the stack
// buffer that takes its output.
const std::size_t blockSize = 16384;

bool stopped(const std::atomic<bool>* stop)
{
    // A null flag means the call cannot be stopped. Relaxed order is enough because no other data
    // is published through the flag.
    return stop && stop->load(std::memory_order_relaxed);
}

} // namespace

bool KelChunkCodec::compress(const std::string& bytes, std::ostream& out, const std::atomic<bool>* stop)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    std::string gzip;
    unsigned char output[blockSize];
    std::size_t position = 0;
    bool ok = true;
    // Z_FINISH goes with the last block. 40000 bytes go in as 16384, 16384 and 7232, the third
    // with Z_FINISH; empty input makes one pass with take 0 and still gives a complete gzip
    // stream.
    int flush = Z_NO_FLUSH;
    do {
        // The input goes to zlib in blocks, but the stop flag is looked at
        // before every byte of a block.
        std::size_t take = 0;
        while (take < blockSize && position + take < bytes.size()) {
            if (stopped(stop)) {
                ok = false;
                break;
            }
            ++take;
        }
        if (!ok)
            break;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + position));
        stream.avail_in = static_cast<uInt>(take);
        position += take;
        flush = position == bytes.size() ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = output;
            stream.avail_out = sizeof output;
            // Z_BUF_ERROR is no failure here: it comes when the previous round filled output
            // exactly and nothing is left to hand over.
            if (deflate(&stream, flush) == Z_STREAM_ERROR) {
                ok = false;
                break;
            }
            gzip.append(reinterpret_cast<char*>(output), sizeof output - stream.avail_out);
        } while (stream.avail_out == 0);
    } while (ok && flush != Z_FINISH);
    deflateEnd(&stream);
    if (!ok)
        return false;
    // Nothing reaches out before the whole stream is compressed, so a stop or a zlib error leaves
    // it untouched.
    out << KelEnvelope::base64Encode(gzip);
    return static_cast<bool>(out);
}

bool KelChunkCodec::decode(const std::string& text, std::string& bytes, const std::atomic<bool>* stop,
                           std::size_t maxBytes)
{
    bytes.clear();
    std::string gzip;
    if (!KelEnvelope::base64Decode(text, gzip))
        return false;
    z_stream stream{};
    if (inflateInit2(&stream, gzipWindow) != Z_OK)
        return false;
    // This is only a first guess, capped by maxBytes; push_back grows the string when the data
    // inflates further.
    bytes.reserve(std::min(text.size(), maxBytes));
    stream.next_in = reinterpret_cast<Bytef*>(gzip.empty() ? nullptr : &gzip[0]);
    stream.avail_in = static_cast<uInt>(gzip.size());
    unsigned char output[blockSize];
    int result = Z_OK;
    bool ok = true;
    while (ok && result != Z_STREAM_END) {
        stream.next_out = output;
        stream.avail_out = sizeof output;
        result = inflate(&stream, Z_NO_FLUSH);
        // Z_BUF_ERROR here means the input ended before the stream did.
        if (result != Z_OK && result != Z_STREAM_END) {
            ok = false;
            break;
        }
        const std::size_t produced = sizeof output - stream.avail_out;
        // The subtraction cannot wrap, since bytes never holds more than maxBytes: each block is
        // measured before any of it is appended.
        if (produced > maxBytes - bytes.size()) {
            ok = false;
            break;
        }
        for (std::size_t i = 0; i < produced; ++i) {
            if (stopped(stop)) {
                // The break leaves only the copying loop; ok is what ends the outer one.
                ok = false;
                break;
            }
            bytes.push_back(static_cast<char>(output[i]));
        }
    }
    inflateEnd(&stream);
    // A caller never sees the part that was inflated before a failure.
    if (!ok)
        bytes.clear();
    return ok;
}
