// The hosted instrument's asset requests from inside its audio block: a
// preset switch loads the synth's assets into memory and the audio thread
// answers from there, its files and rows gone or not; what is not in memory
// is answered missing and fetched by the request thread, then answered from
// memory. And the store itself: its byte limit, chunks read once, and
// snapshots replaced while an audio thread reads them.
#include "core/KelDB.h"
#include "plugin/HostedAssets.h"
#include "plugin/KelExtensions.h"
#include "support/HostedInstrument.h"
#include "support/SwitchKel.h"
#include "support/SyncHome.h"
#include "support/TempHome.h"
#include "sync/KelPresetStorageBase.h"

#include <Poco/File.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr Poco::UInt32 synthId = SwitchHome::testSynth;
constexpr std::size_t chunkCapacity = 0x100000;

void writeChunk(Poco::UInt32 assetId, Poco::UInt32 chunk, const std::string& bytes)
{
    Poco::File(KelPresetStorageBase::assetFolder(synthId, assetId)).createDirectories();
    TempHome::writeFile(KelPresetStorageBase::assetChunkPath(synthId, assetId, chunk), bytes);
}

void collectName(const char* name, void* user)
{
    static_cast<std::vector<std::string>*>(user)->push_back(name);
}

// A 'Kel!' request the instrument makes from its next audio block.
struct AudioAsk {
    explicit AudioAsk(SwitchKel& kel) : kel(kel) {}

    SwitchKel& kel;
    std::unique_ptr<unsigned char[]> buffer{new unsigned char[chunkCapacity]};
    KelExtensions::AssetInformationRecord info{};
    AssetChunk chunk;

    VstIntPtr operator()(VstIntPtr request, const char* name, Poco::UInt32 index = 0)
    {
        info = KelExtensions::AssetInformationRecord{name, 0, 0, 0};
        chunk = AssetChunk();
        chunk.assetName = name;
        chunk.chunk = index;
        chunk.data = buffer.get();
        void* record = request == KelExtensions::getAssetInformation ? static_cast<void*>(&info) : &chunk;
        return onAudioThread(request, record);
    }
    VstIntPtr onAudioThread(VstIntPtr request, void* record)
    {
        KelTestSynthCommands::HostCall call =
            HostedInstrument::hostCall(audioMasterVendorSpecific, fourCharCode("Kel!"), request, record, 0);
        HostedInstrument::callHostWhileRendering(kel.playing(), call);
        kel.render(64);
        return call.answer;
    }
    std::string bytes() const
    {
        return std::string(reinterpret_cast<const char*>(chunk.data), static_cast<std::size_t>(chunk.size));
    }
};

// Assets of the test synth: "kick.wav" (two chunks) and "late.wav" (still
// downloading, its first chunk stored) are used by the preset switched to,
// "pad.wav" by another preset only.
TEST(HostedAssets, TheAudioThreadAnswersFromMemoryAndWaitsForNothing)
{
    SwitchKel kel;
    kel.home.db().exec(
        "INSERT INTO ASSETS (SYNTH_ID, ASSET_ID, ASSET_NAME, STATUS, ASSET_SIZE, NCHUNKS, NCHUNKS_DL) VALUES "
        "(600, 1, 'kick.wav', 1, 5, 2, 2), (600, 2, 'pad.wav', 1, 4, 1, 1), (600, 3, 'late.wav', 0, 6, 2, 1);"
        "INSERT INTO ASSETS_MAP (ITEM_ID, ASSET_ID) VALUES (1, 1), (1, 3), (2, 2)");
    writeChunk(1, 0, "abc");
    writeChunk(1, 1, "de");
    writeChunk(2, 0, "pad!");
    writeChunk(3, 0, "xyz");
    kel.select(SwitchHome::testOne);
    ASSERT_NE(kel.playing(), nullptr);
    EXPECT_EQ(kel.kel->hostedAssets.heldBytes(), 5u) << "the complete assets of the preset";
    // What was loaded is taken away: only memory can answer for it now.
    Poco::File(KelPresetStorageBase::assetFolder(synthId, 1)).remove(true);
    kel.home.db().exec("DELETE FROM ASSETS WHERE ASSET_ID=1");

    struct Case {
        const char* what;
        VstIntPtr request;
        const char* name;
        Poco::UInt32 chunk;
        const char* arm;       // SQL run before the first request
        VstIntPtr first;       // the answer at once
        VstIntPtr later;       // once the request thread fetched it; -1: stays
        std::string data;      // of a chunk answered 0
        Poco::Int32 size;      // of information answered 0
    };
    const Case cases[] = {
        {"loaded information", KelExtensions::getAssetInformation, "kick.wav", 0, "", 0, -1, "", 5},
        {"loaded chunk", KelExtensions::getAssetDataChunk, "kick.wav", 1, "", 0, -1, "de", 0},
        {"unknown asset", KelExtensions::getAssetDataChunk, "other.wav", 0, "", 1, -1, "", 0},
        {"unknown information", KelExtensions::getAssetInformation, "other.wav", 0, "", 1, -1, "", 0},
        {"chunk beyond the asset", KelExtensions::getAssetDataChunk, "kick.wav", 2, "", 1, -1, "", 0},
        {"chunk of another preset's asset", KelExtensions::getAssetDataChunk, "pad.wav", 0, "", 2, 0, "pad!", 0},
        {"chunk of an asset still downloading", KelExtensions::getAssetDataChunk, "late.wav", 0, "", 2, 0, "xyz", 0},
        {"information of an asset completed since the switch", KelExtensions::getAssetInformation, "late.wav", 0,
         "UPDATE ASSETS SET STATUS=1, NCHUNKS_DL=2 WHERE ASSET_ID=3", 2, 0, "", 6},
    };
    AudioAsk ask(kel);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (*c.arm)
            kel.home.db().exec(c.arm);
        EXPECT_EQ(ask(c.request, c.name, c.chunk), c.first);
        VstIntPtr answer = c.first;
        if (c.later >= 0) {
            // Nobody here delivers the audio thread's requests: the request
            // thread reads the chunk and keeps it.
            EXPECT_TRUE(SyncHome::eventually([&] { return (answer = ask(c.request, c.name, c.chunk)) == c.later; }));
        }
        if (answer != 0)
            continue;
        if (c.request == KelExtensions::getAssetDataChunk) {
            EXPECT_EQ(ask.bytes(), c.data);
        } else {
            EXPECT_EQ(ask.info.size, c.size);
            EXPECT_EQ(ask.info.sizeAgain, c.size);
        }
    }
    std::vector<std::string> names;
    KelExtensions::AssetEnumeration enumeration{&collectName, &names};
    EXPECT_EQ(ask.onAudioThread(KelExtensions::enumerateAssets, &enumeration), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"kick.wav", "pad.wav"})) << "as they were at the switch";
    SwitchKel::drainGuiQueue();
    EXPECT_TRUE(kel.boxes().empty());

    // Another synth's instrument takes the place of the memory.
    kel.select(SwitchHome::chunky);
    EXPECT_FALSE(kel.kel->hostedAssets.holds(synthId));
    EXPECT_EQ(kel.kel->hostedAssets.heldBytes(), 0u);
}

Kel::AssetInformation assetRow(Poco::UInt32 assetId, const char* name, Poco::UInt32 size, Poco::Int32 chunks)
{
    Kel::AssetInformation asset;
    asset.synthId = synthId;
    asset.assetId = assetId;
    std::strcpy(asset.name, name);
    asset.status = 1;
    asset.assetSize = size;
    asset.nChunks = chunks;
    asset.nChunksDownloaded = chunks;
    return asset;
}

TEST(HostedAssets, KeepsWithinItsLimitAndReadsAChunkOnce)
{
    HostedAssets assets(10);
    std::vector<std::string> reads;
    const HostedAssets::ChunkReader read = [&](const Kel::AssetInformation& asset, Poco::Int32 chunk,
                                               std::string& bytes) {
        reads.push_back(std::string(asset.name) + "/" + std::to_string(chunk));
        bytes.assign(asset.assetSize / static_cast<Poco::UInt32>(asset.nChunks), asset.name[0]);
        return true;
    };
    const std::vector<Kel::AssetInformation> rows = {assetRow(1, "a", 6, 2), assetRow(2, "b", 8, 1),
                                                     assetRow(3, "c", 4, 1)};
    // a's two chunks fit; b's one would pass the limit; c is not preloaded.
    assets.load(synthId, rows, {"a"}, {1, 2}, read);
    EXPECT_EQ(reads, (std::vector<std::string>{"a/0", "a/1", "b/0"}));
    EXPECT_EQ(assets.heldBytes(), 6u);
    EXPECT_FALSE(assets.holdsChunk(synthId, "b", 0));
    EXPECT_TRUE(assets.keep(rows[2], 0, "cccc"));
    EXPECT_FALSE(assets.keep(rows[1], 0, "bbbbbbbb")) << "no room";
    EXPECT_EQ(assets.heldBytes(), 10u);

    // A switch to another preset of the synth reads nothing held already;
    // what it preloads comes first, then what was held while room is left.
    reads.clear();
    assets.load(synthId, rows, {"a"}, {3, 1}, read);
    EXPECT_TRUE(reads.empty());
    EXPECT_EQ(assets.heldBytes(), 10u);
    // A changed asset is read again.
    Kel::AssetInformation grown = rows[0];
    grown.assetSize = 4;
    assets.load(synthId, {grown, rows[1], rows[2]}, {}, {1}, read);
    EXPECT_EQ(reads, (std::vector<std::string>{"a/0", "a/1"}));
    EXPECT_EQ(assets.heldBytes(), 8u);

    // Another synth's assets free these.
    assets.load(synthId + 1, {}, {}, {}, read);
    EXPECT_EQ(assets.heldBytes(), 0u);
    Kel::AssetInformation found;
    EXPECT_EQ(assets.describe(synthId, "a", found), HostedAssets::Answer::notLoaded);
}

// The audio thread's wants: a fixed table that refuses what it has no room
// for, and hands each want over once.
TEST(HostedAssets, WantsFillAFixedTableAndAreTakenOnce)
{
    HostedAssets assets;
    const std::string longName(300, 'n');
    EXPECT_TRUE(assets.want("a", 1));
    EXPECT_TRUE(assets.want("a", 1));
    EXPECT_TRUE(assets.want("a", -1));
    EXPECT_TRUE(assets.want(longName.c_str(), 0));
    const auto taken = assets.takeWants();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].name, "a");
    EXPECT_EQ(taken[0].chunk, 1);
    EXPECT_EQ(taken[1].chunk, -1);
    EXPECT_EQ(taken[2].name, std::string(255, 'n')) << "cut to an asset name's length";
    EXPECT_TRUE(assets.takeWants().empty());

    for (int i = 0; i < HostedAssets::wantCapacity; ++i)
        EXPECT_TRUE(assets.want("b", i));
    EXPECT_FALSE(assets.want("b", HostedAssets::wantCapacity)) << "full";
    EXPECT_EQ(assets.takeWants().size(), static_cast<std::size_t>(HostedAssets::wantCapacity));
    EXPECT_TRUE(assets.want("b", 0)) << "room again once taken";
}

// Snapshots replaced again and again while another thread reads from them:
// every read gives one whole chunk (the sanitizer build sees any read of a
// freed one).
TEST(HostedAssets, AReaderSeesWholeChunksWhileWritersReplaceThem)
{
    HostedAssets assets;
    const Kel::AssetInformation row = assetRow(1, "a", 64, 1);
    assets.load(synthId, {row}, {"a"}, {}, nullptr);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread audio([&] {
        unsigned char data[64];
        while (!done) {
            Poco::Int32 size = 0;
            if (assets.readChunk(synthId, "a", 0, data, sizeof data, size) != HostedAssets::Answer::found)
                continue;
            for (Poco::Int32 i = 1; i < size; ++i)
                if (data[i] != data[0])
                    ++torn;
        }
    });
    for (int round = 0; round < 2000; ++round)
        assets.keep(row, 0, std::string(64, static_cast<char>('a' + round % 26)));
    done = true;
    audio.join();
    EXPECT_EQ(torn, 0);
}

} // namespace
