// The preset uploader against the stand-in: a designer's local preset of a
// local synth, with a local asset and tags of every kind, is published in the
// protocol's order and takes the service's ids everywhere; another client can
// then download it. The failures that keep a preset queued and the one that
// deletes it.
#include "core/KelDB.h"
#include "support/UploadHome.h"
#include "sync/KelEnvelope.h"
#include "sync/KelPresetStorage.h"
#include "sync/KelPresetsUploader.h"
#include "sync/KelServerInterface.h"

#include <Poco/File.h>
#include <Poco/Path.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unistd.h>

namespace {

// Checks the preset uploader end to end on a real task thread. One helper builds a complete local
// preset in the database and on disk and queues it; the uploader then sends it, and the tests read
// the outcome from three sides: the commands the service received, the client's tables, and the
// files. The success test also fetches the result through a second client. The failure cases queue
// the preset first, spoil its file or leave out the key, and start the uploader only then, so that
// it never meets the preset in a good state.
constexpr Poco::UInt32 localSynth = 30001;

// What the helper stored, kept so that the tests can compare it with what was sent and with what
// lies on disk afterwards. The ids are the local ones, from before the upload replaces them.
struct LocalPreset {
    Poco::UInt32 presetId = 0;
    Poco::UInt32 assetId = 0;
    std::string data;
    std::vector<std::string> chunks;
};

// Repeatable binary content: byte i is (i * 31 + seed) mod 256, so seed 1 gives 1, 32, 63 and so
// on. As 31 is odd, 256 bytes in a row hold every value once, zero bytes included, which shows up
// code that treats the data as a C string. Different seeds keep the preset and the two chunks
// distinct.
std::string bytes(std::size_t size, int seed)
{
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed)) & 0xff);
    return text;
}

// The service knows timbre 5; the client has the local synth 30001 (user
// control 1 drives parameter 5), a user tag 30005, and a local preset of the
// synth tagged 5, 20000 (favourites), 30005 and its synth, with one local
// asset of two chunks. The preset is then queued for upload.
LocalPreset addLocalPreset(UploadHome& home, std::size_t size)
{
    // Only tag 5 is put in the service's catalogue. Tag 30005 and synth 30001 exist on the client
    // alone, which is what lets the test tell a tag that may go out from one that may not.
    home.sync().catalogue("INSERT INTO tag_types (id, name) VALUES (2, 'synth'), (5, 'timbre');"
                          "INSERT INTO tags (id, name, type, system) VALUES (5, 'Warm', 5, 0)");
    KelDB& db = *KelDB::instance();
    EXPECT_TRUE(db.addSynth(localSynth, "LoCl", "Local Synth", 0, 2, {}));
    EXPECT_TRUE(db.setUserControlMapping(localSynth, 1, 5));
    KelDBBase::AttributeRecord warm;
    warm.attributeId = 5;
    warm.name = "Warm";
    warm.typeId = 5;
    KelDBBase::AttributeRecord mine;
    mine.attributeId = 30005;
    mine.name = "Mine";
    mine.typeId = 10000;
    EXPECT_TRUE(db.addAttributes({warm, mine}, false));

    LocalPreset local;
    Kel::PresetData preset;
    preset.synthId = localSynth;
    preset.name = "Soft \"Pad\"";
    preset.pricingPolicy = "FREE";
    preset.crc = 1234;
    EXPECT_TRUE(db.addToPresetsList(preset));
    // The id is read back from the record after the insert; the tags, the file and the asset
    // mapping below all hang on it.
    local.presetId = preset.itemId;
    for (Poco::UInt32 tag : {5u, 20000u, 30005u, localSynth})
        EXPECT_TRUE(db.addPresetTag(local.presetId, tag, false, false));
    local.data = bytes(size, 1);
    // The preset's directory may not exist yet in a fresh home, so it is made before the file is
    // stored.
    Poco::File(Poco::Path(KelPresetStorageBase::presetPath(local.presetId)).parent()).createDirectories();
    EXPECT_TRUE(KelPresetStorage::instance()->storePreset(local.presetId, local.data.data(), local.data.size()));

    Kel::AssetInformation asset;
    asset.synthId = localSynth;
    std::strcpy(asset.name, "pad.wav");
    local.chunks = {bytes(1000, 2), bytes(300, 3)};
    // The size is the sum of the two chunks, 1000 + 300, and both count as downloaded, so the
    // asset is complete on the client.
    asset.assetSize = 1300;
    asset.nChunks = 2;
    asset.nChunksDownloaded = 2;
    asset.status = 1;
    asset.mine = true;
    EXPECT_TRUE(db.saveAsset(asset));
    // The asset's id is taken after the save, and the same record then goes to saveAssetChunk, so
    // the save has to come before the chunks are written.
    local.assetId = asset.assetId;
    for (Poco::UInt32 index = 0; index < 2; ++index) {
        AssetChunk chunk;
        chunk.chunk = index;
        chunk.size = static_cast<Poco::Int32>(local.chunks[index].size());
        // The chunk points into local.chunks and owns nothing; the strings must stay unchanged
        // until the call returns.
        chunk.data = reinterpret_cast<unsigned char*>(&local.chunks[index][0]);
        EXPECT_TRUE(KelPresetStorage::instance()->saveAssetChunk(asset, chunk));
    }
    EXPECT_TRUE(db.mapPresetAsset(local.presetId, local.assetId));

    const KelEventHub::PresetAndSynth request(local.presetId, localSynth);
    // The request comes last because an uploader may already be running on its own thread: rows,
    // files and mapping must all be in place before it can pick the preset up.
    KelEventHub::presetUploadRequested.notify(nullptr, request);
    return local;
}

std::string member(const picojson::value& request, const char* name)
{
    return request.objectMember(name).toText();
}

// The commands that publish something. Anything else the client sends is left out of the
// comparison.
const std::vector<std::string> uploadCommands = {"activateNewSynth", "createNewAsset", "uploadAssetChunk",
                                                 "uploadPreset", "addPresetProperty"};

// Keeps the order and the repeats of the sent commands, so an asset of two chunks shows as two
// uploadAssetChunk entries.
std::vector<std::string> uploadsSent(SyncHome& home)
{
    std::vector<std::string> sent;
    for (const std::string& command : home.commands())
        if (std::find(uploadCommands.begin(), uploadCommands.end(), command) != uploadCommands.end())
            sent.push_back(command);
    return sent;
}

TEST(KelPresetsUploaderThreads, ALocalPresetOfALocalSynthIsPublishedWholeAndAnotherClientDownloadsIt)
{
    UploadHome home(true);
    KelServerInterface& server = home.start();
    auto* uploader = new KelPresetsUploader(server);
    home.run(uploader);
    // Waiting for the idle sleep first makes sure that the queue was found empty, so the later
    // upload can only come from the request waking the task.
    ASSERT_TRUE(SyncHome::eventually([&] { return uploader->isSleeping(); }));
    EXPECT_EQ(std::vector<std::string>{"presetUploading:0"}, home.events());
    // Queuing the preset ends the idle sleep.
    const LocalPreset local = addLocalPreset(home, 200);
    // The closing event alone would not do as a signal: presetUploading:0 already stands last from
    // the idle start, and that wait would pass at once. Hence the wait for a row with MINE=1
    // first, and for the event after it.
    ASSERT_TRUE(SyncHome::eventually([&] { return !home.sync().scalar("select ITEM_ID from ITEMS where MINE=1").empty(); }));
    ASSERT_TRUE(SyncHome::eventually([&] { return !home.events().empty() && home.events().back() == "presetUploading:0"; }));

    // The order follows the ids: the synth needs its service id before the asset and preset can
    // name it, the asset before the preset lists it, and the preset before a property can be
    // attached.
    EXPECT_EQ((std::vector<std::string>{"activateNewSynth", "createNewAsset", "uploadAssetChunk", "uploadAssetChunk",
                                        "uploadPreset", "addPresetProperty"}),
              uploadsSent(home.sync()))
        << "only tag 5 goes out: not the fixed, the user's or the synth tag";

    // The ids the service gave, as it recorded them.
    const auto activate = home.sent("activateNewSynth").at(0);
    EXPECT_EQ("LoCl", member(activate, "VSTID"));
    EXPECT_EQ(KelEnvelope::base64Encode("Local Synth"), member(activate, "SYNTH_NAME"));
    // The mapping goes out as a full table of 32 entries indexed by user control. Control 1
    // carries parameter 5, and the unmapped control 0 carries 0.
    const picojson::array& controls = activate.objectMember("controls").get<picojson::array>();
    ASSERT_EQ(32u, controls.size());
    EXPECT_EQ("0", controls[0].toText());
    EXPECT_EQ("5", controls[1].toText());

    const auto upload = home.sent("uploadPreset").at(0);
    const std::string serviceSynth = member(upload, "SYNTH_ID");
    EXPECT_EQ("100", serviceSynth) << "the synth's service id, not 30001";
    EXPECT_EQ(std::to_string(local.presetId), member(upload, "ITEM_ID"));
    // The proof is the MD5 of the data from byte 60 on, here the last 140 of 200 bytes.
    EXPECT_EQ(KelEnvelope::md5Hex(local.data.substr(60)), member(upload, "PROOF"));
    EXPECT_EQ(KelEnvelope::base64Encode("Soft \"Pad\""), member(upload, "ITEM_NAME"));
    EXPECT_EQ("-1", member(upload, "SET_ID"));
    EXPECT_EQ("FREE", member(upload, "PRICING_POLICY"));
    EXPECT_EQ("1234", member(upload, "CRC"));
    EXPECT_EQ("12", member(upload, "KELCORE_VERSION"));
    EXPECT_EQ("[\"1\"]", upload.objectMember("ASSETS").toText()) << "the asset's service id";
    EXPECT_EQ("5", member(home.sent("addPresetProperty").at(0), "attributeID"));

    // The service accepted the preset and holds it and the asset byte for byte.
    const auto rows = home.sync().query("select ITEM_ID, MINE, UPLOADING_ID, SYNTH_ID from ITEMS where ITEM_ID >= 1");
    ASSERT_EQ(1u, rows.size()) << "the local row became the service's";
    const std::string servicePreset = rows[0][0];
    EXPECT_LT(std::stoul(servicePreset), KelDBBase::firstLocalId);
    // UPLOADING_ID is back at 0, so the preset is no longer queued.
    EXPECT_EQ((std::vector<std::string>{servicePreset, "1", "0", serviceSynth}), rows[0]);
    const std::vector<std::string> events = home.events();
    EXPECT_EQ(1, std::count(events.begin(), events.end(),
                            "presetIdChanged:" + std::to_string(local.presetId) + ":" + servicePreset + ":" + serviceSynth));
    // The local synth's row must be gone, and the asset and its mapping must name the service's
    // ids, or they would point at a synth and preset that no longer exist.
    EXPECT_EQ("", home.sync().scalar("select ATTRIBUTE_ID from SYNTHS where ATTRIBUTE_ID = 30001"));
    EXPECT_EQ(serviceSynth + ":1", home.sync().scalar("select SYNTH_ID || ':' || ASSET_ID from ASSETS"));
    EXPECT_EQ("1", home.sync().scalar("select ASSET_ID from ASSETS_MAP where ITEM_ID = " + servicePreset));

    // The stored file follows the id: nothing is left at the local path, and the same bytes are
    // found under the service's id. The chunk files move likewise, as their path holds both the
    // synth and the asset id.
    EXPECT_FALSE(Poco::File(KelPresetStorageBase::presetPath(local.presetId)).exists());
    EXPECT_EQ(local.data, TempHome::readFile(KelPresetStorageBase::presetPath(std::stoul(servicePreset))));
    for (Poco::UInt32 index = 0; index < 2; ++index)
        EXPECT_EQ(local.chunks[index],
                  TempHome::readFile(KelPresetStorageBase::assetChunkPath(std::stoul(serviceSynth), 1, index)));

    // A second client finds the preset among the synth's new ones and
    // downloads the same bytes.
    KelHttpClient second;
    // This client is a separate object that takes only the service's ids from the test, so what it
    // receives comes from the service and not from the first client's tables or files.
    second.setOnline(true);
    KelHttpClient::FieldTable next{{"cmd", "getNextPresetProperties"}, {"synthID", serviceSynth}, {"timestamp", "0"}};
    picojson::value found;
    ASSERT_TRUE(second.sendCommandFields(next, found, false));
    EXPECT_EQ(servicePreset, found.objectMember("ITEM_ID").toText());
    EXPECT_EQ("[{\"ASSET_ID\":1}]", found.objectMember("ASSETS").toText());
    KelHttpClient::FieldTable data{{"cmd", "getPresetData"}, {"presetID", servicePreset}, {"dlkey", "dl-" + servicePreset}};
    picojson::value reply;
    ASSERT_TRUE(second.sendCommandFields(data, reply, true));
    std::string downloaded;
    ASSERT_TRUE(second.decodeChunk(reply.objectMember("CHUNK").get<std::string>(), downloaded));
    EXPECT_EQ(local.data, downloaded);
}

// What happens to a queued preset that cannot be sent.
enum class FileState { intact, unreadable, missing };

struct FailureCase {
    const char* name;
    bool designerKey;
    // 59 is one byte below the 60 that the proof skips, the largest size that must be refused.
    std::size_t size;
    FileState file;
    bool removed;    // the local preset is deleted
};

const FailureCase failureCases[] = {
    {"no designer key", false, 200, FileState::intact, false},
    {"data shorter than the proof skips", true, 59, FileState::intact, false},
    {"file exists but cannot be read", true, 200, FileState::unreadable, false},
    {"file gone without a duplicate", true, 200, FileState::missing, true},
};

// GoogleTest finds this overload by argument lookup and prints the case's name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const FailureCase& failure, std::ostream* out)
{
    *out << failure.name;
}

class KelPresetsUploaderFailureThreads : public ::testing::TestWithParam<FailureCase> {};

TEST_P(KelPresetsUploaderFailureThreads, NothingIsSentAndOnlyAGoneFileDropsThePreset)
{
    const FailureCase& failure = GetParam();
    UploadHome home(failure.designerKey);
    KelServerInterface& server = home.start();
    const LocalPreset local = addLocalPreset(home, failure.size);
    const std::string path = KelPresetStorageBase::presetPath(local.presetId);
    if (failure.file != FileState::intact)
        Poco::File(path).remove();
    // A link to itself: there, but never readable.
    if (failure.file == FileState::unreadable) {
        // symlink() fails if the path already exists, so the stored file has to be removed before
        // this.
        ASSERT_EQ(0, ::symlink(path.c_str(), path.c_str()));
    }
    // Started only after the file is in its final state; an uploader running earlier could have
    // sent the intact preset.
    home.run(new KelPresetsUploader(server));

    const std::string failedLine = "*** KelPresetsUploader::preset " + std::to_string(local.presetId) + " upload failed";
    const std::string row = "select UPLOADING_ID from ITEMS where ITEM_ID = " + std::to_string(local.presetId);
    if (failure.removed) {
        // The scalar is empty once the row is gone, which is how the deletion is seen.
        ASSERT_TRUE(SyncHome::eventually([&] { return home.sync().scalar(row).empty(); }));
    } else {
        // Tried again after every item wait, and still queued.
        ASSERT_TRUE(SyncHome::eventually([&] { return SyncHome::count(home.sync().logText(), failedLine) >= 3; }));
        // UPLOADING_ID still holds its queued value, where a finished upload leaves 0.
        EXPECT_EQ("4294967295", home.sync().scalar(row));
        // The link to itself is excepted because an existence check that follows links fails on
        // it.
        EXPECT_TRUE(Poco::File(path).exists() || failure.file == FileState::unreadable);
    }
    // Not even the synth or the asset may go out ahead of a preset that cannot follow them.
    EXPECT_TRUE(uploadsSent(home.sync()).empty());
    EXPECT_EQ("1", home.sync().scalar("select count(*) from SYNTHS where ATTRIBUTE_ID = 30001"))
        << "the synth stays local";
}

INSTANTIATE_TEST_SUITE_P(Cases, KelPresetsUploaderFailureThreads, ::testing::ValuesIn(failureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             // GoogleTest does not accept spaces in test names, so only letters
                             // and digits are kept: "no designer key" becomes "nodesignerkey".
                             // Names must stay distinct after this.
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

} // namespace
