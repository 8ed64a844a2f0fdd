// Times KelDBBase::search on synthetic preset databases the way a browse
// context runs it, and prints p50 and p95 per case.
//
//   kel_search_bench [--runs R] [--keep] [--plan] [--without-indexes]
//                    [--without-change-log] [N ...]   (default N: 10000 100000)
//
// Each database is built from the shipped schema (platforms/linux/keldb.sql),
// opened and upgraded by KelDB, then filled with N presets of ten synths,
// about five tags each out of 1,000 attributes, a trash share, user ratings
// and full-text rows. "Slow Query" lines and failures logged meanwhile are
// counted and reported. The last cases time the first run after a commit of
// each kind: the plug-in's own writes (a tag, a rating, a rename, a column
// the search does not read) and presets the updater adds through a second
// connection (one, or a batch of 100); their "write ms" column is the
// median time of the write itself. --without-change-log drops the change
// log's triggers after the fill: every run after a write then reads all
// presets again, and the writes run without the triggers' cost. --plan prints SQLite's plan of each search statement;
// --without-indexes drops attributes_map_attribute_id, which the search no
// longer reads. The digest column fingerprints each case's page, total and
// tag counts, to compare two builds' results.
#include "core/KelDB.h"
#include "core/KelDBSetup.h"

#include <Poco/Channel.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Counts the log lines that matter here and prints failures.
class CountingChannel : public Poco::Channel {
public:
    void log(const Poco::Message& message) override
    {
        const std::string& text = message.getText();
        if (text.find("Slow Query") != std::string::npos)
            ++slowQueries;
        if (text.rfind("***", 0) == 0) {
            ++failures;
            std::fprintf(stderr, "%s\n", text.c_str());
        }
    }
    std::atomic<int> slowQueries{0};
    std::atomic<int> failures{0};
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const char* const words[] = {"Bass", "Lead", "Pad", "Warm", "Dark", "Bright", "Soft", "Hard", "Pluck", "Keys",
                             "String", "Brass", "Wave", "Sweep", "Deep", "Air", "Glass", "Metal", "Noise", "Sub",
                             "Basic", "Baroque", "Bell", "Choir", "Drone", "Echo", "Fat", "Fuzz", "Growl", "Hollow"};
constexpr int wordCount = sizeof(words) / sizeof(words[0]);
constexpr unsigned attributeCount = 1000;
constexpr unsigned firstSynth = 1001;
constexpr unsigned synthCount = 10;

void execOrDie(sqlite3* connection, const std::string& sql)
{
    char* message = nullptr;
    if (sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", message ? message : "failed", sql.c_str());
        std::exit(1);
    }
}

// Fills an upgraded database through a connection of its own, in one
// transaction with prepared inserts.
void fill(const std::string& path, unsigned presets)
{
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::exit(1);
    }
    execOrDie(connection, "begin");
    std::mt19937 random(42);

    for (unsigned s = 0; s < synthCount; ++s) {
        const unsigned id = firstSynth + s;
        execOrDie(connection, "insert into ATTRIBUTES (ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME, "
                              "ATTRIBUTE_LEVEL, SYSTEM, ENABLED) values (" +
                                  std::to_string(id) + ", 2, 'Synth " + std::to_string(s) + "', 0, 0, 4294967295)");
        execOrDie(connection, "insert into SYNTHS (ATTRIBUTE_ID, FXID, ENABLED, SUPPORTED_OS) values (" +
                                  std::to_string(id) + ", 'S" + std::to_string(s) + "', 1, " +
                                  (s == synthCount - 1 ? "1" : "2") + ")");
    }
    // 1,000 attributes: instruments, authors, banks and timbres of levels 0 to 2.
    for (unsigned a = 1; a <= attributeCount; ++a) {
        const unsigned type = a <= 100 ? 1 : a <= 300 ? 3 : a <= 600 ? 4 : 5;
        execOrDie(connection, "insert into ATTRIBUTES (ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME, "
                              "ATTRIBUTE_LEVEL, SYSTEM, ENABLED) values (" +
                                  std::to_string(a) + ", " + std::to_string(type) + ", 'Tag " + std::to_string(a) +
                                  "', " + std::to_string(a % 3) + ", 0, 4294967295)");
    }

    sqlite3_stmt* item = nullptr;
    sqlite3_stmt* text = nullptr;
    sqlite3_stmt* tag = nullptr;
    sqlite3_stmt* rating = nullptr;
    sqlite3_prepare_v2(connection,
                       "insert into ITEMS (ITEM_ID, ITEM_NAME, STATUS, ENABLED, TIMESTAMP_DATA, SYNTH_ID, "
                       "SERVER_RATINGS, UNTAGGED, ITEM_PRICE, PRICING_POLICY, ITEM_PAYMENT_KEY, MINE) "
                       "values (?, ?, ?, 1, ?, ?, ?, ?, 0, 0, '', 0)",
                       -1, &item, nullptr);
    sqlite3_prepare_v2(connection, "insert into ITEMS_FTS (docid, item_name, comments) values (?, ?, ?)", -1, &text,
                       nullptr);
    sqlite3_prepare_v2(connection, "insert or ignore into ATTRIBUTES_MAP (ITEM_ID, ATTRIBUTE_ID) values (?, ?)", -1,
                       &tag, nullptr);
    sqlite3_prepare_v2(connection, "insert into USER_RATINGS (ITEM_ID, LOCAL_RATINGS) values (?, ?)", -1, &rating,
                       nullptr);
    // Tag popularity falls off, as with real catalogues: a few tags are on
    // many presets, most on few.
    std::geometric_distribution<unsigned> popularity(0.01);
    for (unsigned id = 1; id <= presets; ++id) {
        const std::string name = std::string(words[random() % wordCount]) + " " + words[random() % wordCount] + " " +
                                 std::to_string(id);
        const unsigned synth = firstSynth + id % synthCount;
        sqlite3_bind_int64(item, 1, id);
        sqlite3_bind_text(item, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(item, 3, random() % 20 == 0 ? 0 : 1);
        sqlite3_bind_double(item, 4, 1.5e9 + random() % 100000000);
        sqlite3_bind_int64(item, 5, synth);
        sqlite3_bind_double(item, 6, (random() % 51) / 10.0);
        bool hasInstrument = false;
        std::vector<unsigned> tags = {synth};
        while (tags.size() < 6) {
            const unsigned a = 1 + popularity(random) % attributeCount;
            if (std::find(tags.begin(), tags.end(), a) == tags.end()) {
                tags.push_back(a);
                hasInstrument = hasInstrument || a <= 100;
            }
        }
        if (random() % 100 == 0)
            tags.push_back(20005);
        sqlite3_bind_int(item, 7, hasInstrument ? 0 : 1);
        sqlite3_step(item);
        sqlite3_reset(item);

        sqlite3_bind_int64(text, 1, id);
        sqlite3_bind_text(text, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        const std::string comments = random() % 4 == 0 ? std::string("made with ") + words[random() % wordCount] : "";
        sqlite3_bind_text(text, 3, comments.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(text);
        sqlite3_reset(text);

        for (const unsigned a : tags) {
            sqlite3_bind_int64(tag, 1, id);
            sqlite3_bind_int64(tag, 2, a);
            sqlite3_step(tag);
            sqlite3_reset(tag);
        }
        if (random() % 50 == 0) {
            sqlite3_bind_int64(rating, 1, id);
            sqlite3_bind_double(rating, 2, random() % 6);
            sqlite3_step(rating);
            sqlite3_reset(rating);
        }
    }
    sqlite3_finalize(item);
    sqlite3_finalize(text);
    sqlite3_finalize(tag);
    sqlite3_finalize(rating);
    execOrDie(connection, "commit");
    execOrDie(connection, "analyze");
    sqlite3_close(connection);
}

// The updater's side of the file: a connection of its own that adds presets
// as the downloader stores them (item, full-text row, synth tag and five
// more tags), one transaction per call.
class UpdaterWriter {
public:
    UpdaterWriter(const std::string& path, unsigned firstId) : nextId(firstId)
    {
        if (sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "cannot open %s\n", path.c_str());
            std::exit(1);
        }
        sqlite3_busy_timeout(connection, 2000);
    }
    ~UpdaterWriter() { sqlite3_close(connection); }

    void addPresets(unsigned count)
    {
        execOrDie(connection, "begin immediate");
        for (unsigned i = 0; i < count; ++i, ++nextId) {
            const std::string id = std::to_string(nextId);
            const std::string name = std::string(words[nextId % wordCount]) + " New " + id;
            const std::string synth = std::to_string(firstSynth + nextId % synthCount);
            execOrDie(connection, "insert into ITEMS (ITEM_ID, ITEM_NAME, STATUS, ENABLED, TIMESTAMP_DATA, SYNTH_ID, "
                                  "SERVER_RATINGS, UNTAGGED, ITEM_PRICE, PRICING_POLICY, ITEM_PAYMENT_KEY, MINE) "
                                  "values (" + id + ", '" + name + "', 1, 1, 1.6e9 + " + id + ", " + synth +
                                      ", 2.5, 0, 0, 0, '', 0)");
            execOrDie(connection, "insert into ITEMS_FTS (docid, item_name, comments) values (" + id + ", '" + name +
                                      "', '')");
            execOrDie(connection, "insert into ATTRIBUTES_MAP (ITEM_ID, ATTRIBUTE_ID) values (" + id + ", " + synth +
                                      "), (" + id + ", 3), (" + id + ", 7), (" + id + ", " +
                                      std::to_string(101 + nextId % 200) + "), (" + id + ", " +
                                      std::to_string(301 + nextId % 300) + "), (" + id + ", 20001)");
        }
        execOrDie(connection, "commit");
    }

private:
    sqlite3* connection = nullptr;
    unsigned nextId;
};

struct Case {
    std::string name;
    std::function<void(KelDBBase::SearchQuery&)> set;
    // Run before each timed search, outside the time; the argument counts
    // the runs of the case.
    std::function<void(KelDB&, unsigned)> before = nullptr;
};

// A short fingerprint of what a run found (page ids, total, tag counts), to
// compare the results of two builds case by case.
unsigned digest(const KelDBBase::SearchResults& results)
{
    unsigned hash = 2166136261u;
    const auto mix = [&](unsigned value) {
        for (int shift = 0; shift < 32; shift += 8)
            hash = (hash ^ ((value >> shift) & 0xff)) * 16777619u;
    };
    for (const auto& row : results.results)
        mix(row.itemId);
    mix(results.total);
    for (const auto& type : results.tagCounts) {
        mix(type.first);
        for (const auto& count : type.second) {
            mix(count.attributeId);
            mix(static_cast<unsigned>(count.matches));
        }
    }
    return hash;
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, static_cast<std::size_t>(fraction * (values.size() - 1) + 0.5));
    return values[index];
}

// The query as a browse context leaves it before a run: the first page with
// tag counts, a later page without them.
void prepare(KelDBBase::SearchQuery& query)
{
    query.reset();
    query.offset = 0;
    query.ordering = Kel::orderByName;
    query.flags = 15;
}

void printPlans(KelDB& db)
{
    // The statements a run reads with, as SQLite runs them.
    const char* statements[] = {
        // Reading the searchable presets in full (three index reads and the map).
        "select ITEM_ID from ITEMS I where (I.STATUS=1 or I.STATUS=3)",
        "select ITEM_ID from ITEMS I where (I.ENABLED!=0)",
        "select I.ITEM_ID, SA.ATTRIBUTE_ID is not null from ITEMS I INNER JOIN SYNTHS S on (I.SYNTH_ID = "
        "S.ATTRIBUTE_ID) AND (S.SUPPORTED_OS&'2') LEFT JOIN ATTRIBUTES SA on (I.SYNTH_ID = SA.ATTRIBUTE_ID)",
        "select ITEM_ID, ATTRIBUTE_ID from ATTRIBUTES_MAP order by ITEM_ID",
        // After a commit: the change log past the last row seen, then each
        // preset it names.
        "select SEQ, ITEM_ID from KEL_SEARCH_CHANGES where SEQ > 0 order by SEQ",
        "select (I.STATUS=1 or I.STATUS=3) and (I.ENABLED!=0), SA.ATTRIBUTE_ID is not null, lower(I.ITEM_NAME), "
        "I.TIMESTAMP_DATA, IFNULL(UR.LOCAL_RATINGS, I.SERVER_RATINGS) from ITEMS I INNER JOIN SYNTHS S on "
        "(I.SYNTH_ID = S.ATTRIBUTE_ID) AND (S.SUPPORTED_OS&'2') LEFT JOIN ATTRIBUTES SA on (I.SYNTH_ID = "
        "SA.ATTRIBUTE_ID) LEFT JOIN USER_RATINGS UR on (I.ITEM_ID = UR.ITEM_ID) where I.ITEM_ID = 5",
        "select ATTRIBUTE_ID from ATTRIBUTES_MAP where ITEM_ID = 5",
        // The sort keys, read once per key at the first use of an order.
        "select I.ITEM_ID, lower(I.ITEM_NAME) from ITEMS I",
        "select I.ITEM_ID, I.TIMESTAMP_DATA from ITEMS I",
        "select I.ITEM_ID, IFNULL(UR.LOCAL_RATINGS, I.SERVER_RATINGS) from ITEMS I LEFT JOIN USER_RATINGS UR on "
        "(I.ITEM_ID = UR.ITEM_ID)",
        // Every run: the text, the page's rows, the tag list.
        "select DOCID from ITEMS_FTS where ITEMS_FTS match '\"ba*\"'",
        "select I.ITEM_ID, I.ITEM_NAME, A.ATTRIBUTE_NAME from ITEMS I  INNER JOIN ATTRIBUTES A on I.SYNTH_ID = "
        "A.ATTRIBUTE_ID LEFT JOIN USER_RATINGS UR on (I.ITEM_ID = UR.ITEM_ID) where I.ITEM_ID = 5",
        "select A.ATTRIBUTE_TYPE_ID, A.ATTRIBUTE_ID, IFNULL(NMATCHES, 0), A.ENABLED from ATTRIBUTES A left join "
        "KELSEARCH_TAGCOUNTS C on A.ATTRIBUTE_ID = C.ATID  order by (A.ATTRIBUTE_LEVEL + (case when IFNULL(NMATCHES, "
        "0) = 0 then 10 else 0 end)) ASC, IFNULL(NMATCHES, 0) DESC ",
    };
    for (const char* pattern : statements) {
        const std::string sql = std::string("EXPLAIN QUERY PLAN ") + pattern;
        std::printf("  %s\n", sql.c_str() + 19);
        sqlite3_stmt* statement = nullptr;
        Poco::Mutex::ScopedLock lock(db.mutex);
        if (sqlite3_prepare_v2(db.connection, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            std::printf("    (%s)\n", sqlite3_errmsg(db.connection));
            continue;
        }
        while (sqlite3_step(statement) == SQLITE_ROW)
            std::printf("    %s\n", reinterpret_cast<const char*>(sqlite3_column_text(statement, 3)));
        sqlite3_finalize(statement);
    }
}

int failuresSeen = 0;

void runBench(unsigned presets, int runs, bool keep, bool plans, bool withoutIndexes, bool withoutChangeLog,
              CountingChannel& channel)
{
    char folderTemplate[] = "/tmp/kel-bench-XXXXXX";
    const char* folder = ::mkdtemp(folderTemplate);
    if (!folder) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    const std::string path = std::string(folder) + "/keldb.s3db";
    std::string error;
    if (!KelDBSetup::createBaseDatabase(path, readFile(std::string(KEL_SOURCE_DIR) + "/platforms/linux/keldb.sql"),
                                        error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    {
        KelDB upgrade;
        upgrade.open(path);
    }
    const auto fillStart = std::chrono::steady_clock::now();
    fill(path, presets);
    const double fillSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - fillStart).count();

    KelDB db;
    db.open(path);
    if (!db.connection)
        std::exit(1);
    if (withoutIndexes)
        db._sqlite3_exec("drop index if exists attributes_map_attribute_id");
    if (withoutChangeLog) {
        std::vector<std::string> triggers;
        db._sqlite3_exec("select name from sqlite_master where type = 'trigger' and name like 'kel_search_%'",
                         KelDBBase::appendStringCallback, &triggers);
        for (const auto& trigger : triggers)
            db._sqlite3_exec("drop trigger " + trigger);
    }
    UpdaterWriter updater(path, presets + 1);
    KelDBBase::SearchQuery* query = db.createSearchQuery();
    KelDBBase::SearchResults results;
    std::printf("\nN = %u presets (filled in %.1f s), %d runs per case%s%s\n", presets, fillSeconds, runs,
                withoutIndexes ? ", without the search indexes" : "",
                withoutChangeLog ? ", without the change log" : "");
    std::printf("%-28s %9s %9s %9s %8s %9s %9s\n", "case", "p50 ms", "p95 ms", "max ms", "total", "digest",
                "write ms");

    const std::vector<Case> cases = {
        {"empty query + tag counts", [](KelDBBase::SearchQuery&) {}},
        {"prefix \"b\"", [](KelDBBase::SearchQuery& q) { q.text = "b"; }},
        {"two words \"bass wa\"", [](KelDBBase::SearchQuery& q) { q.text = "bass wa"; }},
        {"one required tag", [](KelDBBase::SearchQuery& q) { q.includedTags = {3}; }},
        {"two required tags", [](KelDBBase::SearchQuery& q) { q.includedTags = {3, 7}; }},
        {"later page (offset 2000)",
         [](KelDBBase::SearchQuery& q) {
             q.offset = 2000;
             q.flags &= ~KelDBBase::SearchQuery::tagCounts;
         }},
        {"order 0 name", [](KelDBBase::SearchQuery& q) { q.ordering = Kel::orderByName; }},
        {"order 1 date", [](KelDBBase::SearchQuery& q) { q.ordering = Kel::orderByDate; }},
        {"order 2 ratings, name", [](KelDBBase::SearchQuery& q) { q.ordering = Kel::orderByRatingsThenName; }},
        {"order 3 ratings, date", [](KelDBBase::SearchQuery& q) { q.ordering = Kel::orderByRatingsThenDate; }},
        {"typing \"b\"", [](KelDBBase::SearchQuery& q) { q.text = "b"; }},
        {"typing \"ba\"", [](KelDBBase::SearchQuery& q) { q.text = "ba"; }},
        {"typing \"bas\"", [](KelDBBase::SearchQuery& q) { q.text = "bas"; }},
        {"typing \"bass\"", [](KelDBBase::SearchQuery& q) { q.text = "bass"; }},
        // The first run after a commit of each kind: the plug-in's own
        // writes, and presets the updater adds through its own connection.
        {"after a write elsewhere", [](KelDBBase::SearchQuery&) {},
         [](KelDB& db, unsigned) { db._sqlite3_exec("update ITEMS set CRC = CRC + 1 where ITEM_ID = 1"); }},
        {"after a new preset", [](KelDBBase::SearchQuery&) {},
         [&](KelDB&, unsigned) { updater.addPresets(1); }},
        {"after a tag change", [](KelDBBase::SearchQuery&) {},
         [](KelDB& db, unsigned run) {
             // Tag 3 on and off a preset that has it, then on and off one that
             // has not.
             const unsigned preset = 1 + (run / 2) % 500;
             if (run % 2 == 0)
                 db.removePresetTag(preset, 3, false);
             else
                 db.addPresetTag(preset, 3, false, false);
         }},
        {"after a rating", [](KelDBBase::SearchQuery&) {},
         [](KelDB& db, unsigned run) {
             KelEventHub::RatingRequest rating{10 + run, 0, static_cast<Poco::Int32>(run % 6)};
             db.onPresetRatingRequested(nullptr, rating);
         }},
        {"after a rename", [](KelDBBase::SearchQuery&) {},
         [](KelDB& db, unsigned run) {
             db.onPresetRenameRequested(nullptr, KelEventHub::IdAndName{20 + run, "Aaa Renamed " + std::to_string(run)});
         }},
        {"after a sync batch of 100", [](KelDBBase::SearchQuery&) {},
         [&](KelDB&, unsigned) { updater.addPresets(100); }},
    };
    // Failures of the upgrade of a fresh file are not the search's.
    channel.failures = 0;
    const int slowBefore = channel.slowQueries;
    for (const auto& c : cases) {
        std::vector<double> times;
        std::vector<double> writeTimes;
        unsigned count = 0;
        for (int run = -2; run < runs; ++run) {   // two warm-up runs
            prepare(*query);
            c.set(*query);
            if (c.before) {
                const auto write = std::chrono::steady_clock::now();
                c.before(db, count++);
                writeTimes.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - write).count());
            }
            const auto start = std::chrono::steady_clock::now();
            db.search(*query, results);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (run >= 0)
                times.push_back(ms);
        }
        std::printf("%-28s %9.2f %9.2f %9.2f %8u %09x", c.name.c_str(), percentile(times, 0.5),
                    percentile(times, 0.95), *std::max_element(times.begin(), times.end()), results.total,
                    digest(results));
        if (!writeTimes.empty())
            std::printf(" %9.2f", percentile(writeTimes, 0.5));
        std::printf("\n");
    }
    std::printf("\"Slow Query\" lines: %d, failures logged: %d\n", channel.slowQueries - slowBefore,
                static_cast<int>(channel.failures));
    failuresSeen += channel.failures;
    if (plans)
        printPlans(db);
    db.destroySearchQuery(query);
    if (!keep) {
        std::remove(path.c_str());
        ::rmdir(folder);
    } else {
        std::printf("kept %s\n", path.c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 20;
    bool keep = false;
    bool plans = false;
    bool withoutIndexes = false;
    bool withoutChangeLog = false;
    std::vector<unsigned> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--keep")
            keep = true;
        else if (argument == "--plan")
            plans = true;
        else if (argument == "--without-indexes")
            withoutIndexes = true;
        else if (argument == "--without-change-log")
            withoutChangeLog = true;
        else
            sizes.push_back(static_cast<unsigned>(std::strtoul(argument.c_str(), nullptr, 10)));
    }
    if (sizes.empty())
        sizes = {10000, 100000};

    Poco::AutoPtr<CountingChannel> channel(new CountingChannel());
    Poco::Logger::get("Kel").setChannel(channel);
    Poco::Logger::get("Kel").setLevel(Poco::Message::PRIO_INFORMATION);
    for (const unsigned presets : sizes)
        runBench(presets, runs, keep, plans, withoutIndexes, withoutChangeLog, *channel);
    return failuresSeen == 0 ? 0 : 1;
}
