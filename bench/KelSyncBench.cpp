// Cost of synchronising a catalogue: the updater's flavour of the database and
// server interface, in this process, downloads N presets of one synth from the
// stand-in service, which runs as a child process (kel-preset-service) so that
// its work is not counted here. Prints per downloaded preset: CPU time of this
// process, disk syncs, wall time, and the peak resident set size.
//
//   kel_sync_bench [--presets N] [--tags T] [--keep]   (default N 2000, T 3)
//
// The tasks run with their fixed waits scaled down to a twentieth (WakeableTask's
// test time scale: first sleeps of at most 250 ms, a ping every 6 s instead of
// every 2 minutes, so that pings stay a small share of the requests as they
// are in a real sync) and 1 ms item pauses; the poller's own 100 ms pause
// between two requests stays, as the protocol asks. Disk syncs
// are counted by wrapping fsync and fdatasync of this program: every sync that
// SQLite or the file store asks for passes through them, whatever the thread.
// The wall time of each quarter of the download is printed too, which shows
// whether a preset costs more the further the catalogue gets.
#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "core/KelDBSetup.h"
#include "core/KelEventHub.h"
#include "platform/os/MemoryPolicy.h"
#include "sync/KelServerInterface.h"
#include "sync/WakeableTask.h"

#include <Poco/File.h>
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<long> syncCalls{0};

template <typename Function>
Function nextSymbol(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

// Every fsync and fdatasync of the process, SQLite's included, comes here.
extern "C" int fsync(int descriptor)
{
    static const auto real = nextSymbol<int (*)(int)>("fsync");
    syncCalls.fetch_add(1, std::memory_order_relaxed);
    return real(descriptor);
}

extern "C" int fdatasync(int descriptor)
{
    static const auto real = nextSymbol<int (*)(int)>("fdatasync");
    syncCalls.fetch_add(1, std::memory_order_relaxed);
    return real(descriptor);
}

namespace {

constexpr unsigned synthId = 101;
constexpr unsigned firstPreset = 100000;
constexpr unsigned firstTag = 500;
constexpr unsigned tagCount = 40;

[[noreturn]] void die(const std::string& why)
{
    std::fprintf(stderr, "kel_sync_bench: %s\n", why.c_str());
    std::exit(1);
}

void execOrDie(sqlite3* connection, const std::string& sql)
{
    char* message = nullptr;
    if (sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
        die(std::string(message ? message : "failed") + ": " + sql.substr(0, 200));
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct CpuTime {
    double user = 0;
    double system = 0;
};

CpuTime cpuTime()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    CpuTime time;
    time.user = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
    time.system = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
    return time;
}

// A "Vm..." line of /proc/self/status in kB.
long statusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::atol(line.c_str() + prefix.size());
    return -1;
}

// The catalogue: one synth, tagCount tags, presets with tags each and a
// preset image of a few hundred bytes.
void fillCatalogue(const std::string& path, unsigned presets, unsigned tagsPerPreset)
{
    sqlite3* catalogue = nullptr;
    if (sqlite3_open_v2(path.c_str(), &catalogue, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        die("cannot open the service catalogue " + path);
    sqlite3_busy_timeout(catalogue, 5000);
    execOrDie(catalogue, "BEGIN");
    execOrDie(catalogue, "INSERT INTO synths (id, name, unique_id) VALUES (101, 'Alpha', 1095520328)");
    for (unsigned t = 0; t < tagCount; ++t)
        execOrDie(catalogue, "INSERT INTO tags (id, name, type, level, system, synth) VALUES (" +
                                 std::to_string(firstTag + t) + ", 'Tag " + std::to_string(t) + "', " +
                                 std::to_string(1 + t % 3) + ", 0, 1, 0)");
    for (unsigned i = 0; i < presets; ++i) {
        const unsigned id = firstPreset + i;
        execOrDie(catalogue, "INSERT INTO presets (id, synth, name, pricing, price, crc, image, data_timestamp, "
                             "tag_timestamp) VALUES (" +
                                 std::to_string(id) + ", 101, 'Preset " + std::to_string(i) + "', 0, 0, " +
                                 std::to_string(7000000 + i) + ", randomblob(" + std::to_string(300 + i % 200) +
                                 "), " + std::to_string(1000 + i) + ", " + std::to_string(1000 + i) + ")");
        for (unsigned t = 0; t < tagsPerPreset; ++t)
            execOrDie(catalogue, "INSERT OR IGNORE INTO preset_tags (preset, tag) VALUES (" + std::to_string(id) +
                                     ", " + std::to_string(firstTag + (i * 7 + t * 13) % tagCount) + ")");
    }
    execOrDie(catalogue, "COMMIT");
    sqlite3_close(catalogue);
}

struct Arrivals {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<double> at;   // seconds since the start, per finished download
    std::chrono::steady_clock::time_point start;

    void onAdded(const void*, const Kel::PresetData& preset)
    {
        if (preset.itemId < firstPreset)
            return;
        std::lock_guard<std::mutex> guard(lock);
        at.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        changed.notify_all();
    }
};

} // namespace

int main(int argc, char** argv)
{
    unsigned presets = 2000;
    unsigned tagsPerPreset = 3;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--presets") == 0 && i + 1 < argc)
            presets = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (std::strcmp(argv[i], "--tags") == 0 && i + 1 < argc)
            tagsPerPreset = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (std::strcmp(argv[i], "--keep") == 0)
            keep = true;
        else
            die("usage: kel_sync_bench [--presets N] [--tags T] [--keep]");
    }
    if (presets == 0)
        die("--presets must be at least 1");
    // As kel-updater does at its start.
    Vantor::os::keepFreedMemoryForReuse();

    char pattern[] = "/tmp/kel-sync-bench.XXXXXX";
    if (!::mkdtemp(pattern))
        die("mkdtemp failed");
    const std::string root = pattern;
    const std::string home = root + "/Vantor/kel/";
    const std::string serviceData = root + "/service/";
    Poco::File(home + "presets").createDirectories();
    Poco::File(serviceData).createDirectories();
    ::setenv("APPDATA", root.c_str(), 1);

    // The service, as a program of its own; its catalogue is filled through
    // a connection of ours before the client starts.
    Poco::Pipe output;
    Poco::Process::Args arguments{"--port", "0", "--data", serviceData};
    Poco::ProcessHandle service = Poco::Process::launch(KEL_PRESET_SERVICE, arguments, nullptr, &output, nullptr);
    Poco::PipeInputStream lines(output);
    std::string line, url, publicKey;
    while (std::getline(lines, line)) {
        if (line.rfind("listening", 0) == 0)
            url = line.substr(line.find_last_of(' ') + 1);
        if (line.rfind("public key ", 0) == 0) {
            publicKey = line.substr(std::strlen("public key "));
            break;
        }
    }
    if (url.empty() || publicKey.empty())
        die("the service did not start");
    // Whatever the service prints later must not fill the pipe and stop it.
    std::thread drain([&lines] {
        std::string rest;
        while (std::getline(lines, rest)) {
        }
    });
    fillCatalogue(serviceData + "catalogue.s3db", presets, tagsPerPreset);
    Poco::File(publicKey).copyTo(home + "server.pem");

    {
        std::ofstream settings(home + "kel.properties", std::ios::binary);
        const char* const values[][2] = {
            {"server.listenerURL", url.c_str()},
            {"server.httpRequestPause", "2"},
            {"server.httpMaxRetries", "2"},
            {"server.newPresetPollerPause", "1"},
            {"server.presetDownloadPause", "1"},
            {"server.newPresetPollerSleep", "600000"},
            {"server.presetDownloadSleep", "600000"},
            {"server.tagUpdatePollerPause", "1"},
            {"server.tagUpdatePollerSleep", "600000"},
            {"server.presetUpdatePollerSleep", "600000"},
        };
        for (const auto& value : values)
            settings << value[0] << ": " << value[1] << "\r\n";
    }
    std::string error;
    if (!KelDBSetup::createBaseDatabase(home + "keldb.s3db", readFile(std::string(KEL_SOURCE_DIR) +
                                                                          "/platforms/linux/keldb.sql"),
                                        error))
        die(error);

    KelConfiguration::instance();
    KelDB& db = *KelDB::instance();
    db.open(home + "keldb.s3db");
    if (!db.connection)
        die("cannot open the database");
    if (!db.addSynth(synthId, "ALPH", "Alpha", 0, 3, {}) || !db.toggleSynth(synthId, true, false))
        die("cannot enable the synth");
    WakeableTask::setFixedWaitScale(0.05);

    Arrivals arrivals;
    KelEventHub::presetAdded += Poco::delegate(&arrivals, &Arrivals::onAdded);
    KelServerInterface& server = *KelServerInterface::instance();

    const long syncsBefore = syncCalls.load();
    const CpuTime cpuBefore = cpuTime();
    arrivals.start = std::chrono::steady_clock::now();
    server.setOnline(true);
    bool complete = false;
    {
        std::unique_lock<std::mutex> guard(arrivals.lock);
        complete = arrivals.changed.wait_for(guard, std::chrono::minutes(20),
                                             [&] { return arrivals.at.size() >= presets; });
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - arrivals.start).count();
    const CpuTime cpuAfter = cpuTime();
    const double user = cpuAfter.user - cpuBefore.user;
    const double system = cpuAfter.system - cpuBefore.system;
    const long syncs = syncCalls.load() - syncsBefore;
    const long peakRss = statusKb("VmHWM");

    const Poco::UInt64 unused = 0;
    KelEventHub::globalTerminationRequested.notify(&arrivals, unused);
    for (int wait = 0; wait < 500 && server.taskCount() != 0; ++wait)
        ::usleep(10000);
    KelEventHub::presetAdded -= Poco::delegate(&arrivals, &Arrivals::onAdded);

    std::vector<double> at;
    {
        std::lock_guard<std::mutex> guard(arrivals.lock);
        at = arrivals.at;
    }
    if (!complete)
        std::fprintf(stderr, "kel_sync_bench: only %zu of %u presets arrived\n", at.size(), presets);
    const double n = static_cast<double>(at.size() ? at.size() : 1);
    std::printf("presets downloaded   %zu of %u (%u tags each)\n", at.size(), presets, tagsPerPreset);
    std::printf("CPU per preset       %.3f ms (user %.3f, system %.3f)\n", (user + system) * 1000 / n,
                user * 1000 / n, system * 1000 / n);
    std::printf("disk syncs per preset %.2f\n", static_cast<double>(syncs) / n);
    std::printf("wall per preset      %.3f ms\n", wall * 1000 / n);
    std::printf("peak RSS             %.1f MB\n", static_cast<double>(peakRss) / 1024);
    for (int quarter = 0; quarter < 4 && at.size() >= 4; ++quarter) {
        const std::size_t from = at.size() * quarter / 4;
        const std::size_t to = at.size() * (quarter + 1) / 4 - 1;
        const double begin = from == 0 ? 0 : at[from - 1];
        std::printf("  wall per preset, quarter %d: %.3f ms\n", quarter + 1,
                    (at[to] - begin) * 1000 / static_cast<double>(to + 1 - from));
    }

    Poco::Process::requestTermination(service.id());
    service.wait();
    drain.join();
    if (keep)
        std::printf("kept %s\n", root.c_str());
    else
        Poco::File(root).remove(true);
    return complete ? 0 : 1;
}
