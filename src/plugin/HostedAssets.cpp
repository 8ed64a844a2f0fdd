// The hosted instrument's assets in memory: snapshots replaced as a whole
// under a reader count, and the fixed table of wants the audio thread fills.
#include "plugin/HostedAssets.h"

#include <Poco/Logger.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

Poco::Logger& log()
{
    return Poco::Logger::get("Kel");
}

bool sameName(const Kel::AssetInformation& asset, const char* name)
{
    // The stored name is terminated within its array, so the comparison
    // stops there whatever the caller's text holds after it.
    return name && std::strncmp(asset.name, name, sizeof asset.name) == 0;
}

} // namespace

// Built or copied by a writer and left unchanged once published, which lets answers read it
// without a lock. Two rules hold at that point: each asset's chunks are sorted by index without
// duplicates, and the byte total equals the sum of their sizes.
struct HostedAssets::Snapshot {
    struct Chunk {
        Poco::Int32 index;
        // Shared with the snapshots that replace this one: a chunk is read once.
        std::shared_ptr<const std::string> bytes;
    };
    struct Asset {
        Kel::AssetInformation info;
        std::vector<Chunk> chunks;   // by index
        const Chunk* find(Poco::Int32 index) const
        {
            // lower_bound gives the first chunk not below index, so the index must still be
            // compared: with chunks 0, 2 and 5, a search for 3 lands on 5 and yields null.
            const auto at = std::lower_bound(chunks.begin(), chunks.end(), index,
                                             [](const Chunk& chunk, Poco::Int32 wanted) { return chunk.index < wanted; });
            return at != chunks.end() && at->index == index ? &*at : nullptr;
        }
        // Inserts at the sorted position, or swaps the bytes of an index already there. The
        // snapshot's byte total is not touched here; the caller adjusts it.
        void add(Poco::Int32 index, std::shared_ptr<const std::string> bytes)
        {
            const auto at = std::lower_bound(chunks.begin(), chunks.end(), index,
                                             [](const Chunk& chunk, Poco::Int32 wanted) { return chunk.index < wanted; });
            if (at != chunks.end() && at->index == index)
                at->bytes = std::move(bytes);
            else
                chunks.insert(at, Chunk{index, std::move(bytes)});
        }
    };

    Poco::UInt32 synthId = 0;
    std::vector<Asset> assets;
    std::vector<std::string> names;
    std::size_t bytes = 0;

    const Asset* find(const char* name) const
    {
        for (const Asset& asset : assets)
            if (sameName(asset.info, name))
                return &asset;
        return nullptr;
    }
    // The pointer refers into the assets vector, so it lasts only until that vector grows.
    Asset* findId(Poco::UInt32 assetId)
    {
        for (Asset& asset : assets)
            if (asset.info.assetId == assetId)
                return &asset;
        return nullptr;
    }
};

// Counts itself among the readers before it loads the snapshot: a writer
// that published a new one afterwards waits until this reader is gone.
class HostedAssets::Reader {
public:
    explicit Reader(const HostedAssets& assets) : assets(assets)
    {
        // Both operations, like the writer's store and its reads of the count, are sequentially
        // consistent. Either the writer sees this reader and waits, or this reader loads the new
        // pointer; weaker ordering could let it load a snapshot about to be freed.
        assets.readers.fetch_add(1);
        snapshot = assets.published.load();
    }
    ~Reader() { assets.readers.fetch_sub(1); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    const HostedAssets& assets;
    const Snapshot* snapshot = nullptr;
};

HostedAssets::HostedAssets(std::size_t byteLimit) : byteLimit(byteLimit) {}

// Defined here because destroying the unique_ptr needs the complete Snapshot, which the header
// only declares.
HostedAssets::~HostedAssets() = default;

void HostedAssets::publish(std::unique_ptr<Snapshot> next)
{
    // The replaced snapshot stays in this local through the wait below and is freed on return. A
    // thread that still has a Reader alive must not get here, since it would wait for itself
    // forever.
    std::unique_ptr<Snapshot> old = std::move(owned);
    owned = std::move(next);
    published.store(owned.get());
    // An answer takes one copy of a chunk at most: the wait is short.
    while (readers.load() != 0)
        std::this_thread::yield();
}

void HostedAssets::load(Poco::UInt32 synthId, std::vector<Kel::AssetInformation> assets,
                        std::vector<std::string> names, const std::vector<Poco::UInt32>& preload,
                        const ChunkReader& read)
{
    // Held while read runs as well, so read must not call load, keep or clear on this object: the
    // mutex is not recursive.
    std::lock_guard<std::mutex> guard(writeLock);
    auto next = std::make_unique<Snapshot>();
    next->synthId = synthId;
    next->names = std::move(names);
    next->assets.reserve(assets.size());
    for (const Kel::AssetInformation& info : assets)
        next->assets.push_back(Snapshot::Asset{info, {}});
    // What is held already of the same synth is not read again while its
    // asset is unchanged.
    Snapshot* held = owned && owned->synthId == synthId ? owned.get() : nullptr;
    const auto heldAsset = [&](const Kel::AssetInformation& info) -> const Snapshot::Asset* {
        Snapshot::Asset* old = held ? held->findId(info.assetId) : nullptr;
        return old && old->info.assetSize == info.assetSize && old->info.nChunks == info.nChunks ? old : nullptr;
    };
    bool full = false;
    for (const Poco::UInt32 assetId : preload) {
        Snapshot::Asset* asset = next->findId(assetId);
        // A repeated id is skipped once its asset has chunks; without this its sizes would be
        // added to the total twice.
        if (!asset || asset->info.status != 1 || !asset->chunks.empty())
            continue;
        const Snapshot::Asset* old = heldAsset(asset->info);
        // Once full is set it stays set, so the assets later in preload get no chunk from this
        // loop either.
        for (Poco::Int32 index = 0; index < asset->info.nChunks && !full; ++index) {
            const Snapshot::Chunk* kept = old ? old->find(index) : nullptr;
            std::shared_ptr<const std::string> bytes = kept ? kept->bytes : nullptr;
            if (!bytes) {
                std::string fresh;
                // Ends this asset only: its chunks so far stay, and the next id in preload is
                // still tried.
                if (!read(asset->info, index, fresh))
                    break;
                bytes = std::make_shared<const std::string>(std::move(fresh));
            }
            // Reaching the limit exactly is allowed: with a limit of 100 and 90 held, a chunk of
            // 10 goes in and one of 11 does not.
            if (next->bytes + bytes->size() > byteLimit) {
                log().warning("HostedAssets: the assets of synth " + std::to_string(synthId) + " pass " +
                              std::to_string(byteLimit) + " bytes; " + asset->info.name + " from chunk " +
                              std::to_string(index) + " on is read when it is asked for");
                full = true;
                break;
            }
            next->bytes += bytes->size();
            asset->add(index, std::move(bytes));
        }
    }
    // Runs after the preload so that those assets get the room first. A chunk that does not fit is
    // passed over rather than ending the loop, as a smaller one may still fit.
    if (held) {
        for (Snapshot::Asset& asset : next->assets) {
            const Snapshot::Asset* old = heldAsset(asset.info);
            if (!old)
                continue;
            for (const Snapshot::Chunk& chunk : old->chunks) {
                if (asset.find(chunk.index) || next->bytes + chunk.bytes->size() > byteLimit)
                    continue;
                next->bytes += chunk.bytes->size();
                asset.add(chunk.index, chunk.bytes);
            }
        }
    }
    publish(std::move(next));
}

bool HostedAssets::keep(const Kel::AssetInformation& info, Poco::Int32 chunk, std::string bytes)
{
    std::lock_guard<std::mutex> guard(writeLock);
    if (!owned || owned->synthId != info.synthId)
        return false;
    // Copies the information, names and chunk lists, but the chunk bytes themselves are shared
    // through their pointers.
    auto next = std::make_unique<Snapshot>(*owned);
    Snapshot::Asset* asset = next->findId(info.assetId);
    if (!asset) {
        // The names to enumerate are not extended here; they change only with load.
        next->assets.push_back(Snapshot::Asset{info, {}});
        asset = &next->assets.back();
    } else if (asset->info.assetSize != info.assetSize || asset->info.nChunks != info.nChunks) {
        // The sizes must come off the total before the list that holds them is cleared.
        for (const Snapshot::Chunk& old : asset->chunks)
            next->bytes -= old.bytes->size();
        asset->chunks.clear();
    }
    asset->info = info;
    bool kept = true;
    if (chunk >= 0) {
        const Snapshot::Chunk* old = asset->find(chunk);
        // A chunk being replaced gives its room back: with a limit of 100 and 90 held, swapping 30
        // bytes for 35 makes 95 and fits. On refusal the old chunk stays.
        const std::size_t freed = old ? old->bytes->size() : 0;
        if (next->bytes - freed + bytes.size() > byteLimit) {
            log().warning("HostedAssets: no room for chunk " + std::to_string(chunk) + " of " + info.name +
                          " within " + std::to_string(byteLimit) + " bytes");
            kept = false;
        } else {
            // The difference may wrap when the new chunk is smaller, yet the unsigned sum comes
            // out right: 90 plus (20 - 30) gives 80. It is taken before the bytes are moved away.
            next->bytes += bytes.size() - freed;
            asset->add(chunk, std::make_shared<const std::string>(std::move(bytes)));
        }
    }
    publish(std::move(next));
    return kept;
}

void HostedAssets::clear()
{
    std::lock_guard<std::mutex> guard(writeLock);
    // With no snapshot published, the answers report notLoaded. Wants already noted stay in their
    // table.
    publish(nullptr);
}

bool HostedAssets::holds(Poco::UInt32 synthId) const
{
    Reader reader(*this);
    return reader.snapshot && reader.snapshot->synthId == synthId;
}

bool HostedAssets::holdsChunk(Poco::UInt32 synthId, const char* name, Poco::Int32 chunk) const
{
    Reader reader(*this);
    if (!reader.snapshot || reader.snapshot->synthId != synthId)
        return false;
    const Snapshot::Asset* asset = reader.snapshot->find(name);
    return asset && asset->find(chunk);
}

std::size_t HostedAssets::heldBytes() const
{
    Reader reader(*this);
    return reader.snapshot ? reader.snapshot->bytes : 0;
}

HostedAssets::Answer HostedAssets::describe(Poco::UInt32 synthId, const char* name,
                                            Kel::AssetInformation& out) const
{
    Reader reader(*this);
    if (!reader.snapshot || reader.snapshot->synthId != synthId)
        return Answer::notLoaded;
    const Snapshot::Asset* asset = reader.snapshot->find(name);
    if (!asset)
        return Answer::unknown;
    out = asset->info;
    return Answer::found;
}

HostedAssets::Answer HostedAssets::readChunk(Poco::UInt32 synthId, const char* name, Poco::UInt32 index,
                                             unsigned char* data, std::size_t capacity, Poco::Int32& size) const
{
    Reader reader(*this);
    if (!reader.snapshot || reader.snapshot->synthId != synthId)
        return Answer::notLoaded;
    const Snapshot::Asset* asset = reader.snapshot->find(name);
    // The count is tested for being positive before the cast, since -1 would become 4294967295 and
    // let nearly any index through. The bound also makes the cast back to Int32 below lossless.
    if (!asset || asset->info.nChunks <= 0 || index >= static_cast<Poco::UInt32>(asset->info.nChunks))
        return Answer::unknown;
    const Snapshot::Chunk* chunk = asset->find(static_cast<Poco::Int32>(index));
    if (!chunk)
        return Answer::missing;
    // On this and every other answer but found, data and size are left as they were.
    if (chunk->bytes->size() > capacity)
        return Answer::unknown;
    std::memcpy(data, chunk->bytes->data(), chunk->bytes->size());
    size = static_cast<Poco::Int32>(chunk->bytes->size());
    return Answer::found;
}

bool HostedAssets::enumerate(Poco::UInt32 synthId, void (*callback)(const char*, void*), void* user) const
{
    Reader reader(*this);
    if (!reader.snapshot || reader.snapshot->synthId != synthId)
        return false;
    // The callback runs while this reader is counted, so a writer waits for the whole enumeration,
    // and a callback that called load, keep or clear would never return. The text it gets belongs
    // to the snapshot, so it must copy what it wants to keep.
    for (const std::string& name : reader.snapshot->names)
        callback(name.c_str(), user);
    return true;
}

bool HostedAssets::want(const char* name, Poco::Int32 chunk)
{
    for (WantSlot& slot : wants) {
        int expected = wantFree;
        // Only one producer can win a free slot. The acquire pairs with the release in takeWants,
        // so the consumer has finished copying the slot before it is overwritten.
        if (!slot.state.compare_exchange_strong(expected, wantClaimed, std::memory_order_acquire))
            continue;
        // At most 255 characters are kept, leaving room for the terminator; a null name is stored
        // as an empty one.
        const std::size_t length = name ? strnlen(name, sizeof slot.name - 1) : 0;
        std::memcpy(slot.name, name ? name : "", length);
        slot.name[length] = 0;
        slot.chunk = chunk;
        // The release makes the name and chunk visible to the consumer that sees the slot ready.
        slot.state.store(wantReady, std::memory_order_release);
        return true;
    }
    return false;
}

// Goes through the slots in table order, which need not be the order of the requests.
std::vector<HostedAssets::Want> HostedAssets::takeWants()
{
    std::vector<Want> taken;
    for (WantSlot& slot : wants) {
        int expected = wantReady;
        // A slot a producer is still filling is not ready, so it is left for a later call.
        if (!slot.state.compare_exchange_strong(expected, wantTaking, std::memory_order_acquire))
            continue;
        // The copy must be complete before the slot is freed, as a producer may overwrite it at
        // once.
        Want want{slot.name, slot.chunk};
        slot.state.store(wantFree, std::memory_order_release);
        // want does not look for duplicates, so one request repeated may fill several slots; they
        // are merged here.
        if (std::find_if(taken.begin(), taken.end(), [&](const Want& other) {
                return other.chunk == want.chunk && other.name == want.name;
            }) == taken.end())
            taken.push_back(std::move(want));
    }
    return taken;
}
