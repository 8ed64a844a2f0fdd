// An instrument asks Kel for an asset chunk whose file is missing while Kel
// is online: Kel fetches the chunk once from the stand-in service and reads
// it again.
#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "plugin/KelExtensions.h"
#include "plugin/PresetBrowserVsti.h"
#include "platform/os/DialogService.h"
#include "platform/vst/VstPluginEntry.h"
#include "support/DownloadHome.h"
#include "support/HostedInstrument.h"
#include "support/PluginHome.h"
#include "sync/KelServerInterface.h"

#include <Poco/Delegate.h>
#include <Poco/File.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Removes every chunk file right after the download stored it, as if
// another program had taken it away.
struct ChunkThief {
    // Subscribed exactly as long as the object lives, so destroying it ends the removals. The
    // destructor must pass the same object and method as the constructor, because Poco finds the
    // delegate to remove by comparing them.
    ChunkThief() { KelEventHub::assetChunkDownloaded += Poco::delegate(this, &ChunkThief::take); }
    ~ChunkThief() { KelEventHub::assetChunkDownloaded -= Poco::delegate(this, &ChunkThief::take); }
    void take(const void*, const Kel::AssetInformation& asset)
    {
        // The removal is recursive and takes the whole folder of the asset, so chunks stored
        // earlier go along with the new one.
        Poco::File(KelPresetStorageBase::assetFolder(asset.synthId, asset.assetId)).remove(true);
    }
};

// One way the redownload can end. The two flags set the scene, the last two fields say what must
// come of it.
struct Case {
    const char* what;
    bool fileStaysMissing;
    bool chunkOnService;
    VstIntPtr answer;
    // At least 1, since the first line is expected in every case: 2 means one "try to redownload"
    // and one "already tried", 1 means only the former.
    std::size_t errorLines;   // of the two redownload lines
};

TEST(AssetRedownload, OnlineAMissingChunkIsFetchedOnce)
{
    // A chunk that cannot be read after its download answers 1, just as a failed download does;
    // only the log tells the two apart.
    const Case cases[] = {
        {"fetched", false, true, 0, 1},
        {"still missing after the download", true, true, 1, 2},
        {"the download fails", false, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto dialogs = std::make_shared<Vantor::os::RecordingDialogService>();
        auto previous = Vantor::os::installDialogService(dialogs);
        {
            DownloadHome home;
            // The asset has 6 bytes in two chunks of 3. Without chunkOnService only the asset's
            // own row exists, so the service knows the asset but has no data to send.
            home.sync().catalogue("INSERT INTO assets (id, name, size) VALUES (77, 'Strings.wav', 6);" +
                                  std::string(c.chunkOnService ? "INSERT INTO asset_chunks (asset, number, data) "
                                                                 "VALUES (77, 0, X'010203'), (77, 1, X'040506');"
                                                               : ""));
            home.start();
            home.sync().onlineWithoutTasks();
            KelConfiguration::instance()->server.onlineWish = true;
            Kel::AssetInformation asset;
            asset.synthId = 101;
            asset.assetId = 77;
            std::strcpy(asset.name, "Strings.wav");
            asset.status = 1;
            asset.assetSize = 6;
            asset.nChunks = 2;
            // The database says that both chunks are here although the test has written no chunk
            // file. This contradiction is what makes the read fail and starts the redownload.
            asset.nChunksDownloaded = 2;
            ASSERT_TRUE(KelDB::instance()->saveAsset(asset));

            RecordingHost host;
            AudioEffect* instance = createEffectInstance(host.callback());
            ASSERT_NE(instance, nullptr);
            AEffect* effect = instance->getAeffect();
            PresetBrowserVsti* kel = PluginHome::instance(effect);
            PluginLoader* hosted = HostedInstrument::load(*kel, "keltestsynth");
            ASSERT_NE(hosted, nullptr);
            kel->replaceCurrent(hosted);
            Kel::Synth* synth = nullptr;
            ASSERT_TRUE(KelDB::instance()->getSynth(101, &synth));
            // Set to the synth the asset was saved under (101), so that the instrument's question
            // and the asset record concern the same synth.
            kel->currentSynth = synth;

            // With a null pointer nothing is removed and the downloaded file stays. The thief is
            // made only now, so it acts on the request below alone.
            std::unique_ptr<ChunkThief> thief(c.fileStaysMissing ? new ChunkThief : nullptr);
            std::unique_ptr<unsigned char[]> buffer(new unsigned char[0x100000]);
            AssetChunk chunk;
            chunk.assetName = "Strings.wav";
            // Chunks count from 0, so this is the second one, whose bytes on the service are 04 05
            // 06.
            chunk.chunk = 1;
            chunk.data = buffer.get();
            EXPECT_EQ(HostedInstrument::askKel(hosted->effect, KelExtensions::getAssetDataChunk, &chunk), c.answer);
            thief.reset();

            // Once in every case: neither a failed download nor a file that vanished again may
            // lead to a second attempt.
            EXPECT_EQ(home.sync().countCommand("downloadAssetChunk"), 1u);
            if (c.answer == 0) {
                // Building the string from chunk.size checks the length too: any size other than 3
                // makes the comparison fail.
                EXPECT_EQ(std::string(reinterpret_cast<char*>(chunk.data), static_cast<std::size_t>(chunk.size)),
                          std::string("\x04\x05\x06"));
            }
            const std::string log = home.sync().logText();
            EXPECT_EQ(SyncHome::count(log, "*** KelServerInterface::loadAssetChunkWithRedownload, try to redownload"),
                      1u);
            EXPECT_EQ(SyncHome::count(log, "*** KelServerInterface::already tried to redownload"),
                      c.errorLines - 1);
            EXPECT_TRUE(dialogs->calls().empty()) << "no box while online";
            PluginHome::close(effect);
        }
        Vantor::os::installDialogService(previous);
    }
}

} // namespace
