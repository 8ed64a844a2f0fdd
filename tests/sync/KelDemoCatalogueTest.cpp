// The stand-in's demo catalogue: it fills only an empty catalogue, its
// preset images are well-formed FXP parameter images of Kars and Nekobi with
// the Adler-32 of their payload as CRC, and a fresh client that learns the
// synths and enables them as the options window does ends up with every
// demo preset and the whole asset, byte for byte, from a service that
// refuses any command whose members are out of order.
#include "kel-preset-service/KelCatalogueQuery.h"
#include "kel-preset-service/KelDemoCatalogue.h"
#include "support/CataloguePresets.h"
#include "support/DownloadHome.h"
#include "support/SyncHome.h"
#include "support/TempHome.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "sync/KelServerInterface.h"

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sqlite3.h>
#include <zlib.h>

namespace {

std::string catalogueAsset(KelPresetService& service, std::string& name, int& chunks)
{
    std::string bytes;
    chunks = 0;
    service.catalogue().transact([&](sqlite3* database) {
        KelCatalogueQuery asset(database, "SELECT name FROM assets WHERE id = 1");
        if (asset.next())
            name = asset.text(0);
        KelCatalogueQuery query(database, "SELECT data FROM asset_chunks WHERE asset = 1 ORDER BY number");
        while (query.next()) {
            bytes += query.blob(0);
            ++chunks;
        }
        return true;
    });
    return bytes;
}

std::uint32_t bigEndian(const std::string& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

float parameter(const std::string& image, std::size_t index)
{
    const std::uint32_t bits = bigEndian(image, 56 + 4 * index);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TEST(KelDemoCatalogue, FillsOnlyAnEmptyCatalogue)
{
    TempHome home;
    {
        KelPresetService service(home.root() + "/empty");
        ASSERT_EQ(KelDemoCatalogue::Outcome::filled, KelDemoCatalogue::fill(service));
        const auto first = cataloguePresets(service);
        EXPECT_EQ(static_cast<std::size_t>(KelDemoCatalogue::counts().presets), first.size());
        EXPECT_EQ(KelDemoCatalogue::Outcome::notEmpty, KelDemoCatalogue::fill(service));
        EXPECT_EQ(first.size(), cataloguePresets(service).size()) << "a second fill adds nothing";
    }
    {
        // Anything at all in the catalogue keeps the demo out.
        KelPresetService service(home.root() + "/used");
        ASSERT_TRUE(service.catalogue().exec("INSERT INTO tag_types (id, name) VALUES (9, 'Mood')"));
        EXPECT_EQ(KelDemoCatalogue::Outcome::notEmpty, KelDemoCatalogue::fill(service));
        EXPECT_TRUE(cataloguePresets(service).empty());
    }
    {
        // The generator is deterministic: a second demo holds the same bytes.
        KelPresetService one(home.root() + "/one");
        KelPresetService two(home.root() + "/two");
        ASSERT_EQ(KelDemoCatalogue::Outcome::filled, KelDemoCatalogue::fill(one));
        ASSERT_EQ(KelDemoCatalogue::Outcome::filled, KelDemoCatalogue::fill(two));
        const auto a = cataloguePresets(one);
        const auto b = cataloguePresets(two);
        ASSERT_EQ(a.size(), b.size());
        for (const auto& preset : a)
            EXPECT_EQ(preset.second.image, b.at(preset.first).image) << preset.second.name;
        std::string nameOne, nameTwo;
        int chunksOne = 0, chunksTwo = 0;
        EXPECT_EQ(catalogueAsset(one, nameOne, chunksOne), catalogueAsset(two, nameTwo, chunksTwo));
    }
}

TEST(KelDemoCatalogue, PresetImagesAreFxpParameterImagesOfTheirSynth)
{
    TempHome home;
    KelPresetService service(home.root() + "/service");
    ASSERT_EQ(KelDemoCatalogue::Outcome::filled, KelDemoCatalogue::fill(service));
    const auto presets = cataloguePresets(service);
    ASSERT_GE(presets.size(), 24u);

    // synth id -> (fxID, parameter count)
    const std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> synths = {
        {"101", {0x444B7273u, 3}}, // 'DKrs', Kars
        {"102", {0x444E656Bu, 8}}, // 'DNek', Nekobi
    };
    std::map<std::string, int> perSynth;
    std::map<std::string, std::string> names;
    for (const auto& entry : presets) {
        const CataloguePreset& preset = entry.second;
        SCOPED_TRACE(preset.name);
        ASSERT_EQ(1u, synths.count(preset.synth));
        const auto synth = synths.at(preset.synth);
        ++perSynth[preset.synth];
        const std::string& image = preset.image;
        ASSERT_EQ(56u + 4u * synth.second, image.size());
        EXPECT_EQ("CcnK", image.substr(0, 4));
        EXPECT_EQ(image.size() - 8, bigEndian(image, 4)) << "byteSize counts everything after itself";
        EXPECT_EQ("FxCk", image.substr(8, 4));
        EXPECT_EQ(1u, bigEndian(image, 12));
        EXPECT_EQ(synth.first, bigEndian(image, 16));
        EXPECT_EQ(1u, bigEndian(image, 20));
        EXPECT_EQ(synth.second, bigEndian(image, 24));
        EXPECT_EQ(preset.name, std::string(image.c_str() + 28)) << "the zero-padded program name";
        EXPECT_EQ('\0', image[55]);
        for (std::uint32_t i = 0; i < synth.second; ++i) {
            EXPECT_GE(parameter(image, i), 0.0f);
            EXPECT_LE(parameter(image, i), 1.0f);
        }
        const uLong adler = adler32(1L, reinterpret_cast<const Bytef*>(image.data() + 56),
                                    static_cast<uInt>(image.size() - 56));
        EXPECT_EQ(std::to_string(adler), preset.crc);
        // Distinct sounds: no two presets share their parameter bytes.
        const std::string payload = image.substr(56);
        EXPECT_TRUE(names.emplace(payload, preset.name).second) << "same values as " << names[payload];
    }
    EXPECT_GE(perSynth["101"], 10);
    EXPECT_GE(perSynth["102"], 10);

    // One image in detail: Glass Bell (Kars: Sustain on, Release 0.9, Volume 0.7).
    const auto bell = std::find_if(presets.begin(), presets.end(),
                                   [](const auto& entry) { return entry.second.name == "Glass Bell"; });
    ASSERT_NE(presets.end(), bell);
    EXPECT_EQ(std::string("CcnK\0\0\0\x3c" "FxCk", 12), bell->second.image.substr(0, 12));
    EXPECT_EQ(3u, bigEndian(bell->second.image, 24));
    EXPECT_EQ(1.0f, parameter(bell->second.image, 0));
    EXPECT_EQ(0.9f, parameter(bell->second.image, 1));
}

TEST(KelDemoCatalogueThreads, AClientWithTheSynthsEnabledDownloadsTheWholeDemo)
{
    SyncHome home;
    for (const char* setting : {"server.newPresetPollerPause", "server.presetDownloadPause",
                                "server.presetUpdatePollerPause"})
        home.addSetting(setting, "1");
    for (const char* setting : {"server.newPresetPollerSleep", "server.presetDownloadSleep",
                                "server.presetUpdatePollerSleep"})
        home.addSetting(setting, "60000");
    ASSERT_EQ(KelDemoCatalogue::Outcome::filled, KelDemoCatalogue::fill(home.service()));
    const auto presets = cataloguePresets(home.service());
    home.service().setStrict(true);

    KelServerInterface& server = home.start();
    const std::string homePath = KelConfiguration::instance()->common.homePath;
    Poco::File(homePath + "presets").createDirectories();
    server.setOnline(true);

    // First the vocabulary: the synths arrive disabled, with every tag and
    // both sets.
    ASSERT_TRUE(SyncHome::eventually([&] {
        return home.scalar("select group_concat(FXID || ':' || ENABLED) from (select * from SYNTHS order by "
                           "ATTRIBUTE_ID)") == "DKrs:0,DNek:0" &&
               home.scalar("select count(*) from SETS") == "2" &&
               home.scalar("select count(distinct ATTRIBUTE_TYPE_ID) from ATTRIBUTES where ATTRIBUTE_ID < 10000 "
                           "and ATTRIBUTE_TYPE_ID between 1 and 5") == "5";
    })) << home.logText();
    EXPECT_EQ("Kars,Nekobi", home.scalar("select group_concat(ATTRIBUTE_NAME) from (select A.ATTRIBUTE_NAME from "
                                         "SYNTHS S join ATTRIBUTES A using (ATTRIBUTE_ID) order by S.ATTRIBUTE_ID)"));
    EXPECT_EQ("0:0,25:0", home.scalar("select group_concat(PRICE || ':' || MINE) from (select * from SETS order by "
                                      "PRICE)"));

    // Then the user enables both instruments, as the options window does.
    for (const std::string& id : {std::string("101"), std::string("102")})
        ASSERT_TRUE(KelDB::instance()->toggleSynth(static_cast<unsigned>(std::stoul(id)), true, false));

    const std::string total = std::to_string(presets.size());
    ASSERT_TRUE(SyncHome::eventually(
        [&] {
            return home.scalar("select count(*) from ITEMS where ITEM_ID < 2147483648 and STATUS = 1") == total &&
                   home.scalar("select count(*) from DLQUEUE") == "0" &&
                   home.scalar("select STATUS from ASSETS where ASSET_ID = 1") == "1";
        },
        std::chrono::seconds(120)))
        << home.logText();

    for (const auto& entry : presets) {
        SCOPED_TRACE(entry.second.name);
        const CataloguePreset& preset = entry.second;
        EXPECT_EQ(preset.image, DownloadHome::readFile(homePath + "presets/" + entry.first + ".fxp"));
        EXPECT_EQ(preset.synth + ":" + std::to_string(static_cast<std::uint32_t>(std::stoul(preset.crc))) + ":1",
                  home.scalar("select SYNTH_ID || ':' || CRC || ':' || STATUS from ITEMS where ITEM_ID = " +
                              entry.first));
    }
    // Every preset carries its tags: instrument, author, bank and timbre.
    EXPECT_EQ("0", home.scalar("select count(*) from ITEMS I where ITEM_ID < 2147483648 and (select count(*) from "
                               "ATTRIBUTES_MAP M join ATTRIBUTES A using (ATTRIBUTE_ID) where M.ITEM_ID = I.ITEM_ID "
                               "and A.ATTRIBUTE_TYPE_ID between 1 and 5 and A.ATTRIBUTE_TYPE_ID != 2) < 4"));

    // The asset: every chunk, byte for byte, in its synth's folder.
    std::string assetName;
    int chunks = 0;
    const std::string asset = catalogueAsset(home.service(), assetName, chunks);
    ASSERT_GE(chunks, 2);
    EXPECT_EQ(assetName + ":1:" + std::to_string(asset.size()) + ":" + std::to_string(chunks) + ":" +
                  std::to_string(chunks),
              home.scalar("select ASSET_NAME || ':' || STATUS || ':' || ASSET_SIZE || ':' || NCHUNKS || ':' || "
                          "NCHUNKS_DL from ASSETS where ASSET_ID = 1"));
    std::string stored;
    for (int chunk = 0; chunk < chunks; ++chunk) {
        char name[32];
        std::snprintf(name, sizeof name, "%08X", chunk);
        stored += DownloadHome::readFile(homePath + "assets/00000065/00000001/" + name);
    }
    EXPECT_TRUE(stored == asset) << "the chunk files differ from the service's asset (" << stored.size() << " of "
                                 << asset.size() << " bytes)";
    EXPECT_NE("", home.scalar("select group_concat(ITEM_ID) from ASSETS_MAP where ASSET_ID = 1"));
    EXPECT_EQ(std::vector<std::string>(), home.service().orderViolations());
}

} // namespace
