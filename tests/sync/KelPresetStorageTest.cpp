// The preset and asset file store on real files in a temporary home: what is
// written where, what survives a failed write, what a rename may not replace,
// and the decoding of a sealed preset message.
#include "core/KelDB.h"
#include "core/KelDBSetup.h"
#include "core/KelEventHub.h"
#include "platform/os/DialogService.h"
#include "support/DbHome.h"
#include "support/ServiceHome.h"
#include "support/SyncHome.h"
#include "sync/KelChunkCodec.h"
#include "sync/KelPresetStorage.h"
#include "sync/KelServerInterface.h"

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/resource.h>

namespace {

// SQL on the database file through a connection of its own.
struct Sql {
    std::string path;
    void operator()(const std::string& sql) const { DbHome::queryFile(path, sql); }
    std::string scalar(const std::string& sql) const { return DbHome::scalarFile(path, sql); }
};

// Every test gets its own home, database and presets folder, plus a dialog service that records
// questions instead of showing them. The stores are process-wide singletons, so SetUp and TearDown
// must build and destroy them around each test; otherwise one test would go on working in the
// previous test's folder.
class PresetStorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The call hands back the service that was installed before, which TearDown needs in order
        // to put it back.
        previousDialogs = Vantor::os::installDialogService(dialogs);
        std::string error;
        ASSERT_TRUE(KelDBSetup::createBaseDatabase(home.homeFolder() + "keldb.s3db", DbHome::schemaSql(), error))
            << error;
        // The store does not create this folder itself: storePreset fails without it, as the end
        // of FailedWriteKeepsTheOldFile shows.
        Poco::File(home.homeFolder() + "presets").createDirectories();
        KelDB::instance()->open(home.homeFolder() + "keldb.s3db");
        // A borrowed pointer: the singleton dies in cleanupSingletons(), after which this member
        // must be fetched again before use.
        storage = KelPresetStorage::instance();
    }
    void TearDown() override
    {
        // The singletons are destroyed first, so the recording dialogs stay installed for as long
        // as the store lives.
        cleanupSingletons();
        Vantor::os::installDialogService(previousDialogs);
    }

    std::string presetFile(Poco::UInt32 id) { return home.homeFolder() + "presets/" + std::to_string(id) + ".fxp"; }
    static std::string read(const std::string& path) { return TempHome::readFile(path); }
    static bool exists(const std::string& path) { return Poco::File(path).exists(); }

    // A preset message as the service seals it for this client.
    std::string sealedMessage(const std::string& plain)
    {
        // The message is sealed with the client's own public key, so only this client's private
        // key opens it. The envelope produces a request body starting with "data=";
        // storeServerPreset is given the bare text, hence the cut prefix.
        KelServerInterface* client = KelServerInterface::instance();
        KelEnvelope envelope;
        auto key = envelope.publicKeyFromBody(client->publicKeyText());
        std::string body, why;
        EXPECT_TRUE(envelope.seal(key.get(), plain, body, why)) << why;
        return body.substr(std::string("data=").size());
    }

    ServiceHome home;
    std::shared_ptr<Vantor::os::RecordingDialogService> dialogs =
        std::make_shared<Vantor::os::RecordingDialogService>();
    std::shared_ptr<Vantor::os::DialogService> previousDialogs;
    KelPresetStorage* storage = nullptr;
};

TEST_F(PresetStorageTest, PresetFilesAreWrittenReplacedAndRemoved)
{
    ASSERT_TRUE(storage->storePreset(12, "first", 5));
    EXPECT_EQ(read(presetFile(12)), "first");
    // The six bytes include a NUL, so the length is passed explicitly. An implementation that
    // treated the image as a C string would store only "sec".
    ASSERT_TRUE(storage->storePreset(12, std::string("sec\0nd", 6).data(), 6));
    EXPECT_EQ(read(presetFile(12)), std::string("sec\0nd", 6));

    Kel::PresetData preset;
    preset.itemId = 12;
    preset.pricingPolicy = "DEMO";
    preset.price = 3;
    PresetImage image;
    // Only the image bytes come from the file. Policy and price are carried over from the preset,
    // with the text "DEMO" turned into the number 1.
    ASSERT_TRUE(storage->loadPreset(preset, image));
    EXPECT_EQ(image.data, std::string("sec\0nd", 6));
    EXPECT_EQ(image.pricingPolicy, 1);
    EXPECT_EQ(image.price, 3);
    EXPECT_TRUE(image.fromFile);

    // Removing a preset from the database removes its file.
    KelEventHub::presetRemoved.notify(this, 12u);
    // Checked straight after notify(), so the store has to delete the file within the notification
    // and not at some later time.
    EXPECT_FALSE(exists(presetFile(12)));
    storage->deletePresetFiles(12);   // nothing there: nothing happens
    EXPECT_EQ(home.logText().find("deletePresetFiles"), std::string::npos);

    // Nothing but the file itself is left in the folder.
    std::vector<std::string> names;
    Poco::File(home.homeFolder() + "presets").list(names);
    // A temporary file forgotten by one of the two writes would show up in this list.
    EXPECT_TRUE(names.empty());
}

TEST_F(PresetStorageTest, FailedWriteKeepsTheOldFile)
{
    ASSERT_TRUE(storage->storePreset(7, "old image", 9));

    // The file system refuses anything beyond 512 KiB per file (the log stays
    // below that).
    struct rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Exceeding the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write returns an error instead, and that error is what the store has to
    // handle.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be
    // restored without privileges.
    small.rlim_cur = 512 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string large(1024 * 1024, 'x');
    // The image is 1 MiB, twice the limit, so the write must fail part of the way. The results are
    // kept in variables and checked only after limit and signal handler are restored, so a failing
    // check cannot leave the rest of the program under the limit.
    const bool stored = storage->storePreset(7, large.data(), large.size());
    Kel::AssetInformation asset;
    asset.synthId = 5;
    asset.assetId = 9;
    AssetChunk chunk;
    chunk.size = static_cast<Poco::Int32>(large.size());
    chunk.data = reinterpret_cast<unsigned char*>(const_cast<char*>(large.data()));
    const bool chunkStored = storage->saveAssetChunk(asset, chunk);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(stored);
    EXPECT_FALSE(chunkStored);
    EXPECT_EQ(read(presetFile(7)), "old image");
    EXPECT_NE(home.logText().find("*** KelPresetStorage::storePreset: fwrite failed for " + presetFile(7)),
              std::string::npos);
    std::vector<std::string> names;
    Poco::File(home.homeFolder() + "presets").list(names);
    // The old file is the only entry: the failed attempt has also removed its own partial file.
    EXPECT_EQ(names, std::vector<std::string>{"7.fxp"});

    // Without a presets folder nothing can be written.
    Poco::File(home.homeFolder() + "presets").remove(true);
    EXPECT_FALSE(storage->storePreset(8, "x", 1));
    EXPECT_NE(home.logText().find("*** KelPresetStorage::storePreset: fopen failed for "), std::string::npos);
}

TEST_F(PresetStorageTest, RenamesNeverReplaceAFile)
{
    // 2147483650 is 2^31 + 2, beyond the signed 32-bit range. Ids of this size belong to local
    // presets in these tests, so the file name must be built from the unsigned value.
    ASSERT_TRUE(storage->storePreset(2147483650u, "local", 5));
    ASSERT_TRUE(storage->storePreset(40, "service", 7));

    // Renaming a preset to its own id succeeds, although the target file exists; the rule against
    // replacing files applies only to a different id.
    EXPECT_TRUE(storage->renamePresetFile(40, 40));
    EXPECT_FALSE(storage->renamePresetFile(2147483650u, 40));
    EXPECT_EQ(read(presetFile(2147483650u)), "local");
    EXPECT_EQ(read(presetFile(40)), "service");
    EXPECT_NE(home.logText().find("*** KelServerInterface::renameFxpFile:"), std::string::npos);

    EXPECT_TRUE(storage->renamePresetFile(2147483650u, 41));
    EXPECT_EQ(read(presetFile(41)), "local");
    EXPECT_FALSE(exists(presetFile(2147483650u)));
    EXPECT_FALSE(storage->renamePresetFile(2147483650u, 42));   // source gone
}

TEST_F(PresetStorageTest, AssetChunksLiveInNumberedFolders)
{
    Kel::AssetInformation asset;
    asset.synthId = 5;
    // The top bit is set on purpose. Folder names show the id as unsigned hex, 80000001, while the
    // log line below prints the same bits as the signed number -2147483647.
    asset.assetId = 0x80000001u;
    asset.nChunks = 3;
    // The middle chunk is empty, to show that a file of zero bytes is stored and later loaded as a
    // valid chunk.
    const std::string contents[] = {"chunk zero", "", "chunk two"};
    for (Poco::UInt32 i = 0; i < 3; ++i) {
        AssetChunk chunk;
        chunk.chunk = i;
        chunk.size = static_cast<Poco::Int32>(contents[i].size());
        chunk.data = reinterpret_cast<unsigned char*>(const_cast<char*>(contents[i].data()));
        ASSERT_TRUE(storage->saveAssetChunk(asset, chunk));
    }
    // The path is synth id, asset id and chunk number, each as eight hex digits. Chunk numbers
    // start at 0, so the last of three is 00000002.
    EXPECT_EQ(read(home.homeFolder() + "assets/00000005/80000001/00000002"), "chunk two");
    EXPECT_NE(home.logText().find("KelPresetStorage::saveAssetChunk  synthID 5, assetID -2147483647, chunk 2/3 (size 9)"),
              std::string::npos);

    struct Case {
        Poco::UInt32 chunk;
        std::size_t capacity;
        bool loads;
        std::string content;
    };
    // "chunk zero" has 10 bytes: a capacity of 10 is an exact fit and must load, while 9 is one
    // byte short and must be refused.
    const Case cases[] = {
        {0, 1048576, true, "chunk zero"},
        {0, 10, true, "chunk zero"},
        {0, 9, false, ""},        // larger than the buffer: refused unread
        {1, 1048576, true, ""},   // an empty chunk is a chunk
        {7, 1048576, false, ""},  // no such chunk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.chunk) + " in " + std::to_string(c.capacity));
        // Eight guard bytes follow the capacity that is announced to the store. They must still be
        // '#' after the load, whether it succeeded or not.
        std::string buffer(c.capacity + 8, '#');
        AssetChunk chunk;
        chunk.chunk = c.chunk;
        // An impossible size, so that a successful load has to set the real one; for the empty
        // chunk that is 0.
        chunk.size = -1;
        chunk.data = reinterpret_cast<unsigned char*>(&buffer[0]);
        EXPECT_EQ(storage->loadAssetChunk(asset, chunk, c.capacity), c.loads);
        if (c.loads) {
            EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(chunk.size)), c.content);
        }
        EXPECT_EQ(buffer.substr(c.capacity), std::string(8, '#')) << "nothing written past the buffer";
    }

    // Moving the asset to its service id moves every chunk, never over a file.
    ASSERT_TRUE(storage->renameAssetFile(asset, 77));
    // 77 is 4D in hex, which gives the folder name 0000004D.
    EXPECT_EQ(read(home.homeFolder() + "assets/00000005/0000004D/00000000"), "chunk zero");
    EXPECT_FALSE(exists(home.homeFolder() + "assets/00000005/80000001/00000000"));
    // The files now lie under 77, so the next move needs a description that carries this id as its
    // source.
    Kel::AssetInformation moved = asset;
    moved.assetId = 77;
    // 99 is 63 in hex. The target folder holds just chunk 1, and this single collision is enough
    // for the whole rename to report failure.
    Poco::File(home.homeFolder() + "assets/00000005/00000063").createDirectories();
    TempHome::writeFile(home.homeFolder() + "assets/00000005/00000063/00000001", "already there");
    EXPECT_FALSE(storage->renameAssetFile(moved, 99));
    EXPECT_EQ(read(home.homeFolder() + "assets/00000005/00000063/00000001"), "already there");

    // Nothing was ever saved for this asset. Renaming it still succeeds, and the target exists
    // afterwards.
    Kel::AssetInformation empty;
    empty.synthId = 6;
    empty.assetId = 1;
    EXPECT_TRUE(storage->renameAssetFile(empty, 2));
    EXPECT_TRUE(exists(home.homeFolder() + "assets/00000006/00000002"));
}

TEST_F(PresetStorageTest, ServerMessagesBecomePresetFiles)
{
    std::string compressed;
    KelServerInterface* client = KelServerInterface::instance();
    {
        std::ostringstream out;
        ASSERT_TRUE(client->compressChunk("CcnK fxp image", out));
        compressed = out.str();
    }
    // This file is the witness for the refused cases: after each of them it must still read
    // "previous". The good case overwrites it and therefore has to stay last in the table.
    ASSERT_TRUE(storage->storePreset(30, "previous", 8));

    struct Case {
        const char* name;
        std::string plain;
        bool stored;
        // Null means that the case has no log line of its own to look for; the general error line
        // is expected for each refusal anyway.
        const char* logLine;
    };
    const std::vector<Case> cases = {
        {"retcode false", R"({"retcode":false,"errmsg":"no"})", false,
         "KelPresetStorageBase::decodeServerPresetMessage error"},
        {"not an object", R"(["retcode"])", false, nullptr},
        {"no image", R"({"retcode":true,"PRICING_POLICY":"FREE"})", false, nullptr},
        {"bad image", R"({"retcode":true,"PRICING_POLICY":"FREE","CHUNK":"bm90IGd6aXA="})", false,
         "decodeServerPresetMessage: failed to uncompress chunk"},
        {"good", R"({"retcode":true,"PRICING_POLICY":"DEMO","ITEM_PRICE":"4","CHUNK":")" + compressed + "\"}", true,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log grows over the whole test. Remembering its earlier length limits the search to
        // what this case added, so a line from a previous case cannot satisfy the check.
        const std::string before = home.logText();
        EXPECT_EQ(storage->storeServerPreset(30, sealedMessage(c.plain)), c.stored);
        const std::string added = home.logText().substr(before.size());
        EXPECT_EQ(read(presetFile(30)), c.stored ? "CcnK fxp image" : "previous");
        if (!c.stored) {
            EXPECT_NE(added.find("error decoding server message for preset 30"), std::string::npos);
        }
        if (c.logLine) {
            EXPECT_NE(added.find(c.logLine), std::string::npos);
        }
    }
    // Here the envelope itself cannot be opened. Id 31 has no earlier file, so the check is that a
    // refusal creates none.
    EXPECT_FALSE(storage->storeServerPreset(31, "{\"key\":\"broken\"}"));
    EXPECT_FALSE(exists(presetFile(31)));
}

TEST_F(PresetStorageTest, StaleTemporaryFilesAreRemovedWhenTheStoreStarts)
{
    // What a kill between write and rename leaves behind, an hour ago; and
    // another process's write in progress, just now.
    const std::string assetFolder = home.homeFolder() + "assets/00000065/0000004D/";
    Poco::File(assetFolder).createDirectories();
    struct Case {
        std::string path;
        bool stale;
        bool kept;
    };
    // A file is removed only when it is old and its name ends in ".part" plus six characters. The
    // fresh one may belong to a running write, an old ordinary preset stays, and "notes.partial"
    // shows that merely containing ".part" is not enough.
    const Case cases[] = {
        {presetFile(50) + ".partAb3xYz", true, false},
        {assetFolder + "00000001.partQ1w2E3", true, false},
        {presetFile(51) + ".partZZ9911", false, true},
        {presetFile(52), true, true},
        {home.homeFolder() + "presets/notes.partial", true, true},
    };
    Poco::Timestamp anHourAgo;
    // Poco timestamps count microseconds, so the seconds are multiplied by resolution().
    anHourAgo -= 3600 * Poco::Timestamp::resolution();
    for (const Case& c : cases) {
        std::ofstream(c.path) << "bytes";
        // The unnamed stream above is closed at the end of its statement. The time is set after
        // that, since a later write would make the file look fresh again.
        if (c.stale)
            Poco::File(c.path).setLastModified(anHourAgo);
    }

    cleanupSingletons();
    KelDB::instance()->open(home.homeFolder() + "keldb.s3db");
    // The sweep runs when the store is created, so the singletons were destroyed and a new store
    // is made here, with the database opened first as in SetUp. The old pointer is dangling until
    // this assignment.
    storage = KelPresetStorage::instance();
    for (const Case& c : cases)
        EXPECT_EQ(c.kept, exists(c.path)) << c.path;
    // One line for each removed file: the stale preset part and the stale asset part.
    EXPECT_EQ(2u, SyncHome::count(home.logText(), "left by an interrupted write"));
}

TEST_F(PresetStorageTest, AnImageInflatesToTheCapAndNoFurther)
{
    KelServerInterface* client = KelServerInterface::instance();
    // Builds a valid sealed message whose image inflates to the given number of zero bytes, so the
    // two calls below differ only in size.
    auto message = [&](std::size_t size) {
        std::ostringstream out;
        EXPECT_TRUE(client->compressChunk(std::string(size, '\0'), out));
        return sealedMessage(R"({"retcode":true,"PRICING_POLICY":"FREE","CHUNK":")" + out.str() + "\"}");
    };
    const std::size_t cap = KelHttpClient::maxPresetImageSize;
    // A few kilobytes of zeros that would inflate past the cap are refused.
    const std::string bomb = message(cap + 1);
    // The message itself is small, so a check on the received size would let it through; the limit
    // has to apply to the inflated bytes.
    EXPECT_LT(bomb.size(), 100000u);
    EXPECT_FALSE(storage->storeServerPreset(40, bomb));
    EXPECT_FALSE(exists(presetFile(40)));
    EXPECT_NE(home.logText().find("an image larger than " + std::to_string(cap) + " bytes"), std::string::npos);

    // Exactly the cap is still accepted, so the two calls pin the boundary to a single byte.
    EXPECT_TRUE(storage->storeServerPreset(41, message(cap)));
    EXPECT_EQ(static_cast<Poco::File::FileSize>(cap), Poco::File(presetFile(41)).getSize());
}

TEST_F(PresetStorageTest, MissingFilesAskOrFallBackOnTheServiceCopy)
{
    KelDB* database = KelDB::instance();
    Sql run{home.homeFolder() + "keldb.s3db"};
    run("insert into SYNTHS(ATTRIBUTE_ID, FXID, ENABLED) values (5, 'DKrs', 1)");
    run("insert into ITEMS(ITEM_ID, ITEM_NAME, STATUS, CRC, ENABLED, SYNTH_ID) values (100, 'Service', 1, 4242, 1, 5)");
    run("insert into ITEMS(ITEM_ID, ITEM_NAME, STATUS, CRC, ENABLED, SYNTH_ID) values (2147483648, 'Mine', 1, 4242, 1, 5)");
    // Only item 100 gets a file. It shares synth 5 and CRC 4242 with the local item 2147483648,
    // which has none, so it can stand in for it.
    ASSERT_TRUE(storage->storePreset(100, "service copy", 12));

    // A preset without any field set is treated like a missing one: the load fails and leaves a
    // log line.
    Kel::PresetData none;
    PresetImage image;
    EXPECT_FALSE(storage->loadPreset(none, image));
    EXPECT_NE(home.logText().find("KelPresetStorage::loadPreset: NULL preset specified"), std::string::npos);

    // A local preset whose file is gone plays its uploaded copy and becomes it.
    Kel::PresetData local;
    local.itemId = 2147483648u;
    local.synthId = 5;
    local.crc = 4242;
    // loadPreset changes its argument: the id goes from 2147483648 to 100, and the local row is
    // deleted. Callers must not rely on the id they passed in.
    ASSERT_TRUE(storage->loadPreset(local, image));
    EXPECT_EQ(local.itemId, 100u);
    EXPECT_EQ(image.data, "service copy");
    EXPECT_EQ(run.scalar("select count(*) from ITEMS where ITEM_ID=2147483648"), "0");
    EXPECT_TRUE(dialogs->calls().empty());

    // A service preset whose file is gone: the user is asked to download it again.
    run("insert into ITEMS(ITEM_ID, ITEM_NAME, STATUS, CRC, ENABLED, SYNTH_ID) values (101, 'Gone', 1, 7, 1, 5)");
    Kel::PresetData gone;
    gone.itemId = 101;
    gone.crc = 7;
    // The answers are used up in order. "No" leaves STATUS at 1 and "Yes" sets it to 3. Both loads
    // return false, because even after "Yes" there is no image to play yet.
    dialogs->script({Vantor::os::DialogAnswer::No, Vantor::os::DialogAnswer::Yes});
    EXPECT_FALSE(storage->loadPreset(gone, image));
    EXPECT_EQ(run.scalar("select STATUS from ITEMS where ITEM_ID=101"), "1");
    EXPECT_FALSE(storage->loadPreset(gone, image));
    EXPECT_EQ(run.scalar("select STATUS from ITEMS where ITEM_ID=101"), "3");
    auto calls = dialogs->calls();
    // Two failed loads, two questions: a "No" is not remembered, and the earlier fallback for the
    // local preset asked nothing.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].text, "Couldn't find preset file. Redownload ?");
    EXPECT_EQ(calls[0].title, "Error");
    EXPECT_EQ(calls[0].buttons, Vantor::os::DialogButtons::YesNo);
    EXPECT_EQ(calls[0].icon, Vantor::os::DialogIcon::Warning);
    EXPECT_NE(home.logText().find("*** KelServerInterface::loadPreset: preset not found 101 (7)\n"), std::string::npos);
    (void)database;
}

} // namespace
