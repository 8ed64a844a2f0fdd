// The updater and the plug-in on one home folder at the same time: kel-updater
// runs as a child process and downloads a catalogue into "keldb.s3db" from its
// task threads while this process, as the plug-in would, writes the same
// database through its own connection. Each side's busy timeout must carry it
// over the other's write locks, so that neither loses a write.
#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "core/KelDBSetup.h"
#include "core/KelEventHub.h"
#include "core/PresetData.h"
#include "support/DbHome.h"
#include "support/DownloadHome.h"
#include "support/ServiceHome.h"
#include "support/UpdaterChild.h"

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

const unsigned synthId = 101;
const unsigned firstPreset = 3001;   // 3001 and 3101 also make the updater vacuum
const unsigned presetCount = 120;
// The plug-in side writes at least this many rounds, and keeps writing while
// downloads are pending, up to the upper bound.
const int minimumRounds = 150;
const int maximumRounds = 2000;
const int roundGapMs = 5;

std::string image(unsigned presetId)
{
    return "FXP-" + std::to_string(presetId) + std::string(1, '\0') + std::string(presetId % 50, 'x');
}

// Reads the file through a connection of its own, as a third party would.
std::string scalar(const std::string& path, const std::string& sql)
{
    return DbHome::scalarFile(path, sql);
}

// The lines of a log that report a busy database (SQLITE_BUSY's message) or
// a lock wait that timed out.
std::string busyLines(const std::string& log)
{
    std::istringstream lines(log);
    std::string line, found;
    while (std::getline(lines, line))
        if (line.find("database is locked") != std::string::npos || line.find("Timeout locking DB") != std::string::npos)
            found += line + "\n";
    return found;
}

// What one round of the plug-in side wrote, to be found again at the end.
struct Round {
    Poco::UInt32 tagId = 0;
    Poco::UInt32 presetId = 0;
    int rating = 0;
};

TEST(SharedHomeConcurrent, UpdaterDownloadsWhileThePluginWritesAndNothingIsLost)
{
    ServiceHome home;
    for (const char* setting : {"server.newPresetPollerPause", "server.presetDownloadPause"})
        home.addSetting(setting, "1");
    // A download the updater gives up on is not retried for the test's life.
    for (const char* setting : {"server.newPresetPollerSleep", "server.presetDownloadSleep"})
        home.addSetting(setting, "600000");
    const std::string database = home.homeFolder() + "keldb.s3db";
    std::string error;
    ASSERT_TRUE(KelDBSetup::createBaseDatabase(database, DbHome::schemaSql(), error)) << error;
    Poco::File(home.homeFolder() + "presets").createDirectories();

    std::string presets = "INSERT INTO synths (id, name, unique_id) VALUES (101, 'Alpha', 1095520328);"
                          "INSERT INTO presets (id, synth, name, pricing, price, crc, image, data_timestamp, "
                          "tag_timestamp) VALUES ";
    for (unsigned id = firstPreset; id < firstPreset + presetCount; ++id)
        presets += (id == firstPreset ? "(" : ",(") + std::to_string(id) + ", 101, 'Preset " + std::to_string(id) +
                   "', 0, 0, " + std::to_string(id) + ", X'" + DownloadHome::hex(image(id)) + "', " + std::to_string(id) + ", " +
                   std::to_string(id) + ")";
    ASSERT_TRUE(home.service().catalogue().exec(presets));

    // The plug-in side: its configuration ("kel.log") and its own connection.
    KelConfiguration::instance();
    KelDB& db = *KelDB::instance();
    db.open(database);
    ASSERT_TRUE(db.connection);
    ASSERT_TRUE(db.addSynth(synthId, "ALPH", "Alpha", 0, 3, {}));
    ASSERT_TRUE(db.toggleSynth(synthId, true, false));

    UpdaterChild updater(home.temp().root());
    auto downloaded = [&] {
        return scalar(database, "select count(*) from ITEMS where STATUS = 1 and ITEM_ID between " +
                                    std::to_string(firstPreset) + " and " +
                                    std::to_string(firstPreset + presetCount - 1));
    };
    const std::string all = std::to_string(presetCount);

    std::vector<Round> rounds;
    std::string downloadedAtFirstWrite;
    for (int i = 0; i < maximumRounds; ++i) {
        if (i >= minimumRounds && downloaded() == all)
            break;
        SCOPED_TRACE("round " + std::to_string(i));
        Round round;
        KelEventHub::NewUserTagRequest tag(10000, "Concurrent tag " + std::to_string(i), 0);
        KelEventHub::presetNewUserTagRequested.notify(this, tag);
        round.tagId = std::get<2>(tag);
        ASSERT_NE(round.tagId, 0u) << "a new user tag was refused";

        Kel::PresetData local;
        local.synthId = synthId;
        local.name = "Local " + std::to_string(i);
        local.pricingPolicy = "FREE";
        local.crc = 900000 + i;
        ASSERT_TRUE(db.addToPresetsList(local));
        round.presetId = local.itemId;
        ASSERT_GE(round.presetId, KelDBBase::firstLocalId);
        if (i == 0)
            downloadedAtFirstWrite = downloaded();

        const KelEventHub::IdAndName rename(round.presetId, "Renamed " + std::to_string(i));
        KelEventHub::presetRenameRequested.notify(this, rename);
        round.rating = 1 + i % 5;
        KelEventHub::RatingRequest rating(round.presetId, 0, round.rating);
        KelEventHub::presetRatingRequested.notify(this, rating);
        ASSERT_TRUE(db.addPresetTag(round.presetId, round.tagId, false, false));
        rounds.push_back(round);
        // SQLite's busy handler polls (sleeps of up to 100 ms between tries),
        // so a writer that never lets go of the lock starves the other
        // process past its busy timeout. A user's edits come with gaps.
        std::this_thread::sleep_for(std::chrono::milliseconds(roundGapMs));
    }
    EXPECT_NE(downloadedAtFirstWrite, all) << "the writes began after the downloads had ended";
    // Bounded: the downloads end on their own once the writes stop.
    for (int wait = 0; wait < 600 && downloaded() != all; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

    updater.signal(SIGTERM);
    const UpdaterChild::Outcome run = updater.finish();
    EXPECT_EQ(run.code, 0) << run.errors;
    const std::string updaterLog = TempHome::readFile(home.homeFolder() + "keld.log");
    const std::string pluginLog = home.logText();

    // Every write of the plug-in side is there, each exactly as written.
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        SCOPED_TRACE("round " + std::to_string(i));
        const Round& r = rounds[i];
        const std::string expected = "Concurrent tag " + std::to_string(i) + "|Renamed " + std::to_string(i) + "|" +
                                     std::to_string(r.rating) + "|1";
        EXPECT_EQ(expected,
                  scalar(database, "select (select ATTRIBUTE_NAME from ATTRIBUTES where ATTRIBUTE_ID = " +
                                       std::to_string(r.tagId) + ") || '|' || (select ITEM_NAME from ITEMS where "
                                       "ITEM_ID = " + std::to_string(r.presetId) + ") || '|' || (select "
                                       "cast(LOCAL_RATINGS as integer) from USER_RATINGS where ITEM_ID = " +
                                       std::to_string(r.presetId) + ") || '|' || (select count(*) from "
                                       "ATTRIBUTES_MAP where ITEM_ID = " + std::to_string(r.presetId) +
                                       " and ATTRIBUTE_ID = " + std::to_string(r.tagId) + ")"));
    }
    EXPECT_EQ(std::to_string(rounds.size()),
              scalar(database, "select count(*) from ITEMS where ITEM_ID >= " +
                                   std::to_string(KelDBBase::firstLocalId)));

    // Every catalogue preset came down whole, and nothing is left queued.
    EXPECT_EQ(all, downloaded());
    EXPECT_EQ("0", scalar(database, "select count(*) from DLQUEUE"));
    for (unsigned id = firstPreset; id < firstPreset + presetCount; ++id) {
        const std::string file = home.homeFolder() + "presets/" + std::to_string(id) + ".fxp";
        ASSERT_TRUE(Poco::File(file).exists()) << file;
        EXPECT_EQ(image(id), TempHome::readFile(file)) << file;
    }

    // Neither side met a busy database it could not wait out.
    EXPECT_EQ("", busyLines(updaterLog)) << "keld.log";
    EXPECT_EQ("", busyLines(pluginLog)) << "kel.log";
    EXPECT_EQ("ok", scalar(database, "PRAGMA integrity_check"));
}

} // namespace
