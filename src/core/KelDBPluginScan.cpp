// The memory of plug-in files (PLUGIN_SCAN): which file loaded with which
// unique ID, which holds no instrument or is no plug-in, which crashed the
// probe, which the user blacklisted, so that the folder scan probes each file
// once and a synth finds its file as soon as it is known.
// Beside it the price of the user's local presets and the cart's row reader,
// which the updater shares; the updater has no scan table and no scan.
#include "core/KelDB.h"

#include "core/KelEventHub.h"
#include "platform/os/DialogService.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

#ifndef KEL_UPDATER

// SCAN_RESULT is written as the code's unsigned 32-bit pattern, while rows of
// the old table conversion hold the signed value; reading either modulo 2^32
// gives the same code.
Poco::Int32 scanResultFromText(const char* text)
{
    if (!text)
        return 0;
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = false;
    if (*text == '-' || *text == '+') {
        negative = *text == '-';
        ++text;
    }
    Poco::UInt32 value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text)
        value = value * 10u + static_cast<Poco::UInt32>(*text - '0');
    if (negative)
        value = 0u - value;
    return static_cast<Poco::Int32>(value);
}

const char* column(int columns, char** values, int index)
{
    return index < columns ? values[index] : nullptr;
}

// Files whose base name ends with "[AC]" are never probed.
bool isExcludedFromScan(const std::string& path)
{
    if (path.size() <= 8)
        return false;
    const std::size_t dot = path.rfind('.');
    return dot != std::string::npos && dot >= 4 && path.compare(dot - 4, 4, "[AC]") == 0;
}

// The file name shown to the user: the path after its last separator.
std::string fileName(const std::string& path)
{
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

#endif

} // namespace

bool KelDB::addSynth(unsigned synthId, const char* fxId, const char* name, int minVersion, unsigned osMask,
                     const std::vector<unsigned>& userControls)
{
    if (!KelDBBase::addSynth(synthId, fxId, name, minVersion, osMask, userControls))
        return false;
#ifndef KEL_UPDATER
    const std::size_t length = fxId ? std::strlen(fxId) : 0;
    PluginScanRecord record;
    record.fxId = Kel::fxIdFromText(fxId, length < 4 ? length : 4);
    // Failed probes are stored with unique ID 0: a synth without an ID must
    // not take the file of one of them.
    if (record.fxId != 0 && findPluginScan(record)) {
        setSynthPluginPath(synthId, record.path);
        toggleSynth(synthId, true, false);
    }
#endif
    return true;
}

void KelDB::onPresetPriceChangeRequested(const void*, const KelPluginEventHub::PresetPrice& price)
{
    const Poco::UInt32 presetId = std::get<0>(price);
    const Poco::UInt32 credits = std::get<1>(price);
    _sqlite3_exec(format("update items set item_price= %u, pricing_policy=%u where item_id=%u", credits,
                         credits != 0 ? 1u : 0u, presetId));
    KelPluginEventHub::presetPriceChanged.notify(this, price);
}

int KelDB::readCartPriceCallback(void* cart, int columns, char** values, char**)
{
    if (columns < 2)
        return 0;
    static_cast<std::vector<CartEntry>*>(cart)->emplace_back(columnToUInt(values[0]), columnToUInt(values[1]));
    return 0;
}

#ifndef KEL_UPDATER

bool KelDB::findPluginScan(PluginScanRecord& record)
{
    if (!record.path.empty())
        _sqlite3_exec(format("select FXID, SCAN_RESULT from PLUGIN_SCAN where PLUGIN_PATH='%q' and OS='%d'",
                             record.path.c_str(), buildOsBit),
                      readScanByPathCallback, &record);
    else
        _sqlite3_exec(format("select PLUGIN_PATH, SCAN_RESULT from PLUGIN_SCAN where FXID='%q' and OS='%d'",
                             Kel::fxIdText(record.fxId).c_str(), buildOsBit),
                      readScanByFxIdCallback, &record);
    return record.scanResult != scanNoRecord;
}

void KelDB::savePluginScan(const PluginScanRecord& record)
{
    _sqlite3_exec(format("insert or replace into PLUGIN_SCAN(PLUGIN_PATH, FXID, SCAN_RESULT, OS) "
                         "values('%q', '%q', %u, %d)",
                         record.path.c_str(), Kel::fxIdText(record.fxId).c_str(),
                         static_cast<Poco::UInt32>(record.scanResult), buildOsBit));
}

int KelDB::readScanByPathCallback(void* target, int columns, char** values, char**)
{
    auto* record = static_cast<PluginScanRecord*>(target);
    const char* fx = column(columns, values, 0);
    record->fxId = Kel::fxIdFromText(fx, fx ? std::strlen(fx) : 0);
    record->scanResult = scanResultFromText(column(columns, values, 1));
    return 0;
}

int KelDB::readScanByFxIdCallback(void* target, int columns, char** values, char**)
{
    auto* record = static_cast<PluginScanRecord*>(target);
    const char* path = column(columns, values, 0);
    record->path = path ? path : "";
    record->scanResult = scanResultFromText(column(columns, values, 1));
    return 0;
}

void KelDB::onPluginScanning(const void*, const KelPluginEventHub::Scanning& scanning)
{
    const std::string& path = std::get<0>(scanning);
    bool* probe = std::get<1>(scanning);
    if (!probe)
        return;
    if (isExcludedFromScan(path)) {
        *probe = false;
        return;
    }
    PluginScanRecord record;
    record.path = path;
    if (!findPluginScan(record))
        return;
    switch (record.scanResult) {
    case scanBlacklisted:
        *probe = false;
        break;
    case scanFailed: {
        // Blocks the scanner's thread only; the host goes on meanwhile.
        const std::string text =
            format("Plugin %s crashed the last time it was scanned. Blacklist it ?", fileName(path).c_str());
        if (Vantor::os::messageBox(text, "Warning", Vantor::os::DialogButtons::YesNo,
                                   Vantor::os::DialogIcon::Warning) == Vantor::os::DialogAnswer::Yes) {
            record.scanResult = scanBlacklisted;
            savePluginScan(record);
            *probe = false;
        }
        break;
    }
    case scanLoaded:
        *probe = false;
        applyScannedPlugin(record.fxId, path);
        break;
    case scanNotAnInstrument:
    case scanNotAPlugin:
        *probe = false;
        break;
    default:
        break;
    }
}

void KelDB::onPluginScanResult(const void*, const KelPluginEventHub::ScanResult& result)
{
    PluginScanRecord record;
    record.path = std::get<0>(result);
    record.fxId = std::get<2>(result);
    const SinglePluginScanner::ScanResultCode code = std::get<1>(result);
    const bool loaded = code == SinglePluginScanner::ok;
    if (code == SinglePluginScanner::notAnInstrument || code == SinglePluginScanner::notAPlugin) {
        record.fxId = 0;
        record.scanResult = code == SinglePluginScanner::notAPlugin ? scanNotAPlugin : scanNotAnInstrument;
    } else {
        record.scanResult = loaded ? scanLoaded : scanFailed;
    }
    savePluginScan(record);
    if (loaded)
        applyScannedPlugin(record.fxId, record.path);
}

void KelDB::applyScannedPlugin(int fxId, const std::string& path)
{
    const unsigned synthId = findSynthByFxId(fxId);
    if (synthId == 0)
        return;
    {
        Poco::Mutex::ScopedLock lock(mutex);
        const auto cached = synthCache.find(synthId);
        if (cached == synthCache.end() || cached->second.enabled)
            return;
    }
    setSynthPluginPath(synthId, path);
    toggleSynth(synthId, true, false);
}

#endif
