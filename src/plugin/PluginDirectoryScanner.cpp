// Collecting the libraries of the plug-in folders and probing them one by one.
#include "plugin/PluginDirectoryScanner.h"

#include "core/KelEventHub.h"
#include "core/KelThreadPool.h"
#include "platform/os/DialogService.h"

#include <Poco/DirectoryIterator.h>
#include <Poco/Exception.h>
#include <Poco/Logger.h>
#include <Poco/String.h>
#include <Poco/StringTokenizer.h>
#include <Poco/Thread.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <sys/stat.h>

namespace {

bool isLibraryName(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    return Poco::toLower(name.substr(dot + 1)) == "so" && name.substr(0, dot) != PluginDirectoryScanner::ownLibraryName;
}

// What the probe's non-zero scanCode says: 1 (cannot be loaded), 2 (no entry)
// and 3 (the entry gave no effect) a library that is no plug-in, 4 one that
// loaded and holds no instrument. Anything else is no answer the probe gives:
// a failed probe.
SinglePluginScanner::ScanResultCode fromProbeCode(const picojson::value& scanCode)
{
    if (!scanCode.is<std::int32_t>())
        return SinglePluginScanner::failed;
    switch (scanCode.get<std::int32_t>()) {
    case 1:
    case 2:
    case 3:
        return SinglePluginScanner::notAPlugin;
    case 4:
        return SinglePluginScanner::notAnInstrument;
    default:
        return SinglePluginScanner::failed;
    }
}

std::string joined(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

} // namespace

PluginDirectoryScanner::PluginDirectoryScanner(const std::string& probeFolder, long probeTimeoutMs)
    : probe(probeFolder, probeTimeoutMs), activity(this, &PluginDirectoryScanner::run)
{
}

PluginDirectoryScanner::~PluginDirectoryScanner()
{
    abort();
    activity.wait();
}

void PluginDirectoryScanner::abort()
{
    activity.stop();
    probe.cancel();
    // After the stop: a question the run asks from now on, or has open, gets
    // its safe answer, and the run sees the stop before its next library.
    Vantor::os::takeDownQuestions(this);
}

void PluginDirectoryScanner::start()
{
    activity.start(*KelThreadPool::instance());
}

void PluginDirectoryScanner::prepareScanDirectories(const std::string& folders)
{
    Poco::StringTokenizer parts(folders, ";", Poco::StringTokenizer::TOK_TRIM | Poco::StringTokenizer::TOK_IGNORE_EMPTY);
    for (const std::string& folder : parts)
        recursivePrepareScanDirectory(*this, folder);
}

void PluginDirectoryScanner::reset()
{
    paths.clear();
    nextIndex = 0;
    visitedFolders.clear();
}

void recursivePrepareScanDirectory(PluginDirectoryScanner& scanner, const std::string& folder)
{
    struct stat status;
    const bool found = ::stat(folder.c_str(), &status) == 0;
    if (!found && (errno == ENOENT || errno == ENOTDIR)) {
        // A folder of the setting that is not there (yet) is no fault.
        Poco::Logger::get("Kel").information("Plug-in folder " + folder + " does not exist: not scanned");
        return;
    }
    if (found && S_ISDIR(status.st_mode) &&
        !scanner.visitedFolders.insert({static_cast<unsigned long>(status.st_dev),
                                         static_cast<unsigned long>(status.st_ino)}).second)
        return;
    try {
        for (Poco::DirectoryIterator entry(folder), end; entry != end; ++entry) {
            const std::string path = joined(folder, entry.name());
            struct stat target;
            if (::stat(path.c_str(), &target) != 0)
                continue;   // a dangling link
            if (S_ISDIR(target.st_mode)) {
                recursivePrepareScanDirectory(scanner, path);
            } else if (S_ISREG(target.st_mode) && isLibraryName(entry.name())) {
                std::string library = path;
                std::replace(library.begin(), library.end(), '\\', '/');
                scanner.paths.push_back(library);
            }
        }
    } catch (Poco::Exception&) {
        Poco::Logger& logger = Poco::Logger::get("Kel");
        logger.error("*** Error in recursivePrepareScanDirectory");
        logger.error(folder);
    }
}

void PluginDirectoryScanner::run()
{
    // The questions the subscribers ask while a library is scanned (the
    // blacklist question) are this scanner's: abort takes them down.
    const Vantor::os::DialogOwner asking(this);
    Poco::Logger& logger = Poco::Logger::get("Kel");
    try {
        KelPluginEventHub::pluginScanStarted.notify(nullptr, 0);
    } catch (std::exception& e) {
        logger.error(std::string("*** PluginDirectoryScanner::run: ") + e.what());
    }
    while (nextIndex < static_cast<Poco::Int32>(paths.size())) {
        if (activity.isStopped())
            break;
        const std::string path = paths[static_cast<std::size_t>(nextIndex++)];
        // A subscriber that throws costs its library, not the rest of the scan.
        try {
            scanOne(path);
        } catch (std::exception& e) {
            logger.error(std::string("*** PluginDirectoryScanner::run: ") + path + ": " + e.what());
        }
    }
    try {
        KelPluginEventHub::pluginScanFinished.notify(nullptr, 0);
    } catch (std::exception& e) {
        logger.error(std::string("*** PluginDirectoryScanner::run: ") + e.what());
    }
}

void PluginDirectoryScanner::scanOne(const std::string& path)
{
    bool scan = true;
    KelPluginEventHub::pluginScanning.notify(nullptr, KelPluginEventHub::Scanning(path, &scan));
    if (!scan) {
        Poco::Thread::sleep(skipPauseMs);
        return;
    }
    picojson::value reply;
    SinglePluginScanner::ScanResultCode code = probe.scan(path, reply);
    if (code == SinglePluginScanner::cancelled)
        return;
    Poco::Int32 id = 0;
    if (reply.is<picojson::object>()) {
        // An absent member counts as 0; a scanCode that is no integer is no success.
        const picojson::value& scanCode = reply.objectMember("scanCode");
        const picojson::value& pluginId = reply.objectMember("pluginId");
        const bool succeeded = scanCode.is<picojson::null>() ||
                               (scanCode.is<std::int32_t>() && scanCode.get<std::int32_t>() == 0);
        if (!succeeded)
            code = fromProbeCode(scanCode);
        else if (code == SinglePluginScanner::ok && pluginId.is<std::int32_t>())
            id = pluginId.get<std::int32_t>();
    } else if (code == SinglePluginScanner::ok) {
        code = SinglePluginScanner::failed;
    }
    KelPluginEventHub::pluginScanResult.notify(nullptr, KelPluginEventHub::ScanResult(path, code, id));
}
