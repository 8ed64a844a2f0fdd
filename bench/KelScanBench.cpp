// What a user's scan of the plug-in folders costs: the folder scanner with the
// real probe (vstprobe64) over FOLDERS, against a fresh database in a scratch
// folder, as the options window's scan link runs it. Two scans: the first
// probes every library; the second finds each in the database (what every
// later press of "Scan..." costs) and asks about the ones that crashed the
// probe (answered No here, so those are probed again). Prints per scan the
// libraries and what the probe made of them, the wall time, the median and
// largest time per probed library, the CPU time of the probes, and the load
// average of the machine before and after.
//
//   kel_scan_bench [--probe-folder DIR] [FOLDERS]   (default FOLDERS /usr/lib/vst)
#include "core/KelDB.h"
#include "core/KelDBSetup.h"
#include "core/KelEventHub.h"
#include "platform/os/DialogService.h"
#include "plugin/PluginDirectoryScanner.h"

#include <Poco/Delegate.h>
#include <Poco/File.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The scan's events as the bench counts them (on the scan thread).
class ScanTimes {
public:
    ScanTimes()
    {
        KelPluginEventHub::pluginScanning += Poco::delegate(this, &ScanTimes::onScanning);
        KelPluginEventHub::pluginScanResult += Poco::delegate(this, &ScanTimes::onResult);
    }
    ~ScanTimes()
    {
        KelPluginEventHub::pluginScanning -= Poco::delegate(this, &ScanTimes::onScanning);
        KelPluginEventHub::pluginScanResult -= Poco::delegate(this, &ScanTimes::onResult);
    }
    ScanTimes(const ScanTimes&) = delete;
    ScanTimes& operator=(const ScanTimes&) = delete;

    int announced = 0;
    std::map<std::string, int> byResult;
    std::vector<double> probeMs;

private:
    void onScanning(const void*, const KelPluginEventHub::Scanning&)
    {
        ++announced;
        started = Clock::now();
    }
    void onResult(const void*, const KelPluginEventHub::ScanResult& result)
    {
        probeMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        ++byResult[resultName(std::get<1>(result))];
    }
    static const char* resultName(SinglePluginScanner::ScanResultCode code)
    {
        switch (code) {
        case SinglePluginScanner::ok: return "instrument";
        case SinglePluginScanner::notAnInstrument: return "not an instrument";
        case SinglePluginScanner::notAPlugin: return "not a plug-in";
        case SinglePluginScanner::timeout: return "timeout";
        case SinglePluginScanner::cancelled: return "cancelled";
        case SinglePluginScanner::failed: break;
        }
        return "failed (crashed or no answer)";
    }
    Clock::time_point started;
};

double childCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string loadAverage()
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3)
        return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

void scanOnce(const char* name, const std::string& probeFolder, const std::string& folders)
{
    ScanTimes times;
    PluginDirectoryScanner scanner(probeFolder);
    scanner.prepareScanDirectories(folders);
    const std::string loadBefore = loadAverage();
    const double cpuBefore = childCpuSeconds();
    const Clock::time_point start = Clock::now();
    scanner.start();
    scanner.wait();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = childCpuSeconds() - cpuBefore;

    std::printf("%s scan: %zu libraries, %d probed, %.2f s wall, %.2f s CPU of the probes\n", name,
                scanner.paths.size(), static_cast<int>(times.probeMs.size()), seconds, cpu);
    for (const auto& kind : times.byResult)
        std::printf("  %-32s %d\n", kind.first.c_str(), kind.second);
    if (!times.probeMs.empty()) {
        std::vector<double> sorted = times.probeMs;
        std::sort(sorted.begin(), sorted.end());
        std::printf("  per probed library: median %.1f ms, largest %.1f ms\n", sorted[sorted.size() / 2],
                    sorted.back());
    }
    std::printf("  load average before %s, after %s (%ld processors)\n", loadBefore.c_str(), loadAverage().c_str(),
                sysconf(_SC_NPROCESSORS_ONLN));
}

} // namespace

int main(int argc, char** argv)
{
    std::string probeFolder = KEL_BENCH_PROBE_FOLDER;
    std::string folders;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--probe-folder" && i + 1 < argc)
            probeFolder = argv[++i];
        else
            folders += (folders.empty() ? "" : ";") + argument;
    }
    if (folders.empty())
        folders = "/usr/lib/vst";

    char pattern[] = "/tmp/kel-scan-bench.XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("kel_scan_bench");
        return 1;
    }
    const std::string scratch = pattern;
    const std::string databasePath = scratch + "/keldb.s3db";
    std::ifstream schemaFile(std::string(KEL_SOURCE_DIR) + "/platforms/linux/keldb.sql");
    std::stringstream schema;
    schema << schemaFile.rdbuf();
    std::string error;
    if (!KelDBSetup::createBaseDatabase(databasePath, schema.str(), error)) {
        std::fprintf(stderr, "kel_scan_bench: cannot build the database: %s\n", error.c_str());
        return 1;
    }
    // The blacklist question is answered No without a window.
    auto previous = Vantor::os::installDialogService(std::make_shared<Vantor::os::RecordingDialogService>());
    {
        KelDB database;
        database.open(databasePath);
        std::printf("folders %s, probe %s/%s\n", folders.c_str(), probeFolder.c_str(), SinglePluginScanner::probeName);
        scanOnce("first", probeFolder, folders);
        scanOnce("second", probeFolder, folders);
    }
    Vantor::os::installDialogService(previous);
    Poco::File(scratch).remove(true);
    return 0;
}
