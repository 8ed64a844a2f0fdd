// HostedAssets: the assets of the synth that plays, held in memory so that
// its instrument's asset requests from inside its audio block are answered
// without a file, the database or the network: the information of every
// asset of the synth, the names an instrument enumerates, and chunk bytes
// (those of the assets the current preset uses, and those fetched later on
// demand), all chunk bytes together within a byte limit.
//
// What is held is one immutable snapshot, replaced as a whole. A request
// that finds nothing in memory notes what it wanted in a small fixed table;
// the request thread takes the wants, reads or downloads what they name and
// keeps it here.
//
// Threads: load, keep and clear on threads that may block (a preset switch,
// the request thread), serialised by writeLock; the answers and want on any
// thread, the audio thread included: they neither allocate nor wait.
// takeWants on one consumer at a time. A replaced snapshot is freed by its
// writer once no answer reads it any more (readers is zero).
#pragma once

#include "core/AssetInformation.h"

#include <Poco/Types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class HostedAssets {
public:
    static constexpr std::size_t defaultByteLimit = std::size_t(256) << 20;
    static constexpr int wantCapacity = 16;

    // Reads chunk of asset into bytes; false when it cannot.
    using ChunkReader = std::function<bool(const Kel::AssetInformation& asset, Poco::Int32 chunk, std::string& bytes)>;

    explicit HostedAssets(std::size_t byteLimit = defaultByteLimit);
    ~HostedAssets();
    HostedAssets(const HostedAssets&) = delete;
    HostedAssets& operator=(const HostedAssets&) = delete;

    // Holds synthId's assets from now on: their information, the names to
    // enumerate, and every chunk of the complete assets whose ids are in
    // preload, in that order, taken from what is held already or read
    // through read (an asset stops at its first chunk that cannot be read).
    // Chunks held already of the synth's other assets stay while the limit
    // leaves room; a chunk beyond the limit is left out (logged).
    void load(Poco::UInt32 synthId, std::vector<Kel::AssetInformation> assets, std::vector<std::string> names,
              const std::vector<Poco::UInt32>& preload, const ChunkReader& read);
    // Takes in an asset's latest information (its held chunks dropped when
    // its size or chunk count changed) and, for chunk 0 or more, that
    // chunk's bytes. False when the asset's synth is not the one held, or
    // the chunk would pass the limit (logged; the information is kept).
    bool keep(const Kel::AssetInformation& asset, Poco::Int32 chunk = -1, std::string bytes = std::string());
    // Frees everything held.
    void clear();

    // Whether synthId's assets are held; whether a chunk of the asset named
    // name is; the chunk bytes held.
    bool holds(Poco::UInt32 synthId) const;
    bool holdsChunk(Poco::UInt32 synthId, const char* name, Poco::Int32 chunk) const;
    std::size_t heldBytes() const;

    // ---- Answers; any thread, no allocation, no wait ---------------------------
    // found: answered. unknown: the synth's assets are held and have no such
    // asset (or no such chunk, or one larger than the caller's buffer).
    // missing: the chunk is not in memory. notLoaded: the synth's assets are
    // not held.
    enum class Answer { found, unknown, missing, notLoaded };
    // The asset named name of synthId, copied into asset.
    Answer describe(Poco::UInt32 synthId, const char* name, Kel::AssetInformation& asset) const;
    // Chunk chunk of the asset named name, copied into data (capacity bytes);
    // its length in size.
    Answer readChunk(Poco::UInt32 synthId, const char* name, Poco::UInt32 chunk, unsigned char* data,
                     std::size_t capacity, Poco::Int32& size) const;
    // Calls callback with each name to enumerate; false (no call) when
    // synthId's assets are not held.
    bool enumerate(Poco::UInt32 synthId, void (*callback)(const char* name, void* user), void* user) const;

    // ---- What the answers could not give ----------------------------------------
    // chunk -1: the asset's information (an empty name: the synth's assets).
    struct Want {
        std::string name;
        Poco::Int32 chunk;
    };
    // Notes that name (chunk) was asked for and is not held; false when the
    // table is full (the request will come again). Any thread, no allocation.
    bool want(const char* name, Poco::Int32 chunk);
    // The wants noted since the last call, each once.
    std::vector<Want> takeWants();

private:
    struct Snapshot;
    class Reader;
    // Publishes next and frees the snapshot it replaces once no answer
    // reads it; under writeLock.
    void publish(std::unique_ptr<Snapshot> next);

    const std::size_t byteLimit;
    std::mutex writeLock;
    std::unique_ptr<Snapshot> owned;   // the published snapshot; under writeLock
    std::atomic<const Snapshot*> published{nullptr};
    mutable std::atomic<int> readers{0};

    // free -> claimed (a producer writes) -> ready -> taking (the consumer
    // copies) -> free.
    enum WantState : int { wantFree, wantClaimed, wantReady, wantTaking };
    struct WantSlot {
        std::atomic<int> state{wantFree};
        char name[256] = {};
        Poco::Int32 chunk = -1;
    };
    WantSlot wants[wantCapacity];
};
