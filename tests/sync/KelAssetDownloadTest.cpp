// Asset download against the stand-in: a new asset is described first, a
// known one resumes where its count stands, a complete one costs nothing, and
// a chunk that is too large or does not decode stops the asset unsaved.
#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "support/DownloadHome.h"
#include "sync/KelServerInterface.h"

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Asset 77 of synth 101 in five chunks "c0".."c4".
void fillAsset(DownloadHome& home, const std::string& name = "Strings.wav")
{
    // The name is pasted into the SQL as it stands, so it must not contain a single quote. The
    // size of 10 is the sum of five chunks of two bytes.
    home.sync().catalogue("INSERT INTO assets (id, name, size) VALUES (77, '" + name + "', 10);"
                          "INSERT INTO asset_chunks (asset, number, data) VALUES (77, 0, 'c0'), (77, 1, 'c1'), "
                          "(77, 2, 'c2'), (77, 3, 'c3'), (77, 4, 'c4')");
}

// The folders are the synth and asset numbers as eight hexadecimal digits: 101 is 00000065 and 77
// is 0000004D. Only the last digit of the file name varies, so chunk must lie between 0 and 9.
std::string chunkFile(DownloadHome& home, int chunk)
{
    return home.homePath() + "assets/00000065/0000004D/0000000" + std::to_string(chunk);
}

// Reads the record afresh from the database by its two ids, so a test can tell what was saved from
// what only the caller's copy holds.
Kel::AssetInformation storedAsset(Poco::UInt32 assetId)
{
    Kel::AssetInformation asset;
    asset.synthId = 101;
    asset.assetId = assetId;
    KelDB::instance()->getAsset(asset);
    return asset;
}

struct ResumeCase {
    const char* what;
    int known;           // -1: not in the database; else chunks downloaded of 5
    const char* fetched; // chunk members sent
    // Whether a getAssetInformation request is expected before the chunks.
    bool describedFirst;
};

TEST(KelAssetDownload, FetchesOnlyTheMissingChunks)
{
    const ResumeCase cases[] = {
        {"unknown asset", -1, "0,1,2,3,4", true},
        {"resumed at 3 of 5", 3, "3,4", false},
        {"complete", 5, "", false},
    };
    for (const ResumeCase& c : cases) {
        SCOPED_TRACE(c.what);
        DownloadHome home;
        fillAsset(home);
        KelServerInterface& server = home.start();
        home.sync().onlineWithoutTasks();
        Kel::AssetInformation asset;
        asset.synthId = 101;
        asset.assetId = 77;
        // The unknown asset goes in with nothing but its two ids, so the number of chunks and the
        // name must come from the service.
        if (c.known >= 0) {
            std::strcpy(asset.name, "Strings.wav");
            asset.nChunks = 5;
            asset.nChunksDownloaded = c.known;
            asset.status = c.known == 5 ? 1 : 0;
            ASSERT_TRUE(KelDB::instance()->saveAsset(asset));
        }
        // Created after the setup, right before the download whose notifications it is to record.
        DownloadJournal journal;

        EXPECT_TRUE(server.downloadAssetChunks(asset));

        std::string fetched;
        // Joins the requested chunk numbers in the order sent, so a wrong order or a repeated
        // request fails as well as a missing one.
        for (const auto& chunk : home.sent("downloadAssetChunk", "chunk"))
            fetched += (fetched.empty() ? "" : ",") + chunk;
        EXPECT_EQ(c.fetched, fetched);
        EXPECT_EQ(c.describedFirst ? 1u : 0u, home.sync().countCommand("getAssetInformation"));
        const Kel::AssetInformation stored = storedAsset(77);
        EXPECT_EQ(5, stored.nChunksDownloaded);
        EXPECT_EQ(1u, stored.status);
        EXPECT_STREQ("Strings.wav", stored.name);
        EXPECT_EQ(5, asset.nChunksDownloaded);
        // Only chunks fetched in this run have files: the setup recorded a count but wrote nothing
        // to disk. For the complete asset the loop does not run.
        for (int chunk = c.known < 0 ? 0 : c.known; chunk < 5; ++chunk)
            EXPECT_EQ("c" + std::to_string(chunk), DownloadHome::readFile(chunkFile(home, chunk)));
        if (c.known == 3) {
            // assetDownloading carries the number of the chunk about to be fetched, assetChunk the
            // count reached after it. Resuming at 3 therefore gives 3, 4 for the first chunk and
            // 4, 5 for the second.
            EXPECT_EQ((std::vector<std::string>{"assetDownloading:77:3", "assetChunk:77:4", "assetDownloading:77:4",
                                                "assetChunk:77:5"}),
                      journal.entries());
            EXPECT_FALSE(Poco::File(chunkFile(home, 0)).exists()) << "chunks below the count are not fetched";
        }
    }
}

TEST(KelAssetDownload, ALongNameKeepsItsFirst255Characters)
{
    DownloadHome home;
    fillAsset(home, std::string(300, 'n'));
    KelServerInterface& server = home.start();
    home.sync().onlineWithoutTasks();
    Kel::AssetInformation asset;
    asset.synthId = 101;
    asset.assetId = 77;
    EXPECT_TRUE(server.downloadAssetChunks(asset));
    // Building a string from the field reads up to its terminator, so this also checks that the
    // shortened name is still terminated.
    EXPECT_EQ(std::string(255, 'n'), std::string(asset.name));
    EXPECT_EQ(std::string(255, 'n'), std::string(storedAsset(77).name));
}

TEST(KelAssetDownload, ABadChunkStopsTheAssetUnsaved)
{
    struct BadCase {
        const char* what;
        // With a size of 1, the two bytes of "c1" are already too many.
        int chunkSize;     // the client's chunk size
        const char* data;  // a DATA member the service sends instead, or null
        const char* logged;
    };
    const BadCase cases[] = {
        {"larger than the chunk size", 1, nullptr, "chunk 1 of asset 77 for synth 101 is larger than 1 bytes"},
        {"not Base64", 1048576, "%%%", "failed to uncompress asset 77 for synth 101"},
        {"not gzip", 1048576, "aGVsbG8=", "failed to uncompress asset 77 for synth 101"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        DownloadHome home;
        fillAsset(home);
        KelServerInterface& server = home.start();
        home.sync().onlineWithoutTasks();
        Kel::AssetInformation asset;
        asset.synthId = 101;
        asset.assetId = 77;
        asset.nChunks = 5;
        // Chunk 0 counts as done, so the bad chunk is number 1, the one named in the expected log
        // text and the file check.
        asset.nChunksDownloaded = 1;
        ASSERT_TRUE(KelDB::instance()->saveAsset(asset));
        KelConfiguration::instance()->common.assetChunkSize = c.chunkSize;
        if (c.data) {
            // The handler captures its own copy of the text, so it does not depend on the loop's
            // variables.
            const std::string data = c.data;
            home.service().registerCommand("downloadAssetChunk",
                                           [data](const KelPresetService::Request&, picojson::object& reply) {
                                               reply["DATA"] = picojson::value(data);
                                           });
        }

        EXPECT_FALSE(server.downloadAssetChunks(asset));

        // Four chunks were outstanding; a single request shows that the bad one was neither
        // retried nor skipped.
        EXPECT_EQ(1u, home.sync().countCommand("downloadAssetChunk")) << "the asset stops at the bad chunk";
        // Neither the saved record nor the caller's copy has advanced, so a later download would
        // begin again at chunk 1.
        EXPECT_EQ(1, storedAsset(77).nChunksDownloaded);
        EXPECT_EQ(1, asset.nChunksDownloaded);
        EXPECT_FALSE(Poco::File(chunkFile(home, 1)).exists());
        EXPECT_NE(std::string::npos, home.sync().logText().find(c.logged));
        // The size was changed through the shared configuration instance, so it is put back before
        // other cases use it.
        KelConfiguration::instance()->common.assetChunkSize = 1048576;
    }
}

} // namespace
