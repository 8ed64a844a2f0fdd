// KelDB: the database class the plug-in and the updater instantiate, KelDBBase
// plus the plug-in part of the schema upgrade and the maintenance run at every
// open. The plug-in reaches it through KelDB::instance(); the updater's
// flavour (KEL_UPDATER) stops its schema at plug-in version 16 and has no
// PLUGIN_SCAN table.
#pragma once

#include "core/KelDBBase.h"
#include "core/Singleton.h"

#include <Poco/Types.h>

#include <string>
#include <utility>
#include <vector>

class KelDB : public KelDBBase, public KelSingleton<KelDB> {
public:
    // The plug-in version the upgrade brings the schema to.
#ifdef KEL_UPDATER
    static constexpr int lastPluginVersion = 16;
#else
    static constexpr int lastPluginVersion = 19;
#endif
    static constexpr int lastCoreVersion = 8;

    // Subscribes the scan and price handlers (only the price handler in the
    // updater); the destructor unsubscribes them.
    KelDB();
    ~KelDB() override;

    // One preset's price, as the cart totals it.
    using CartEntry = std::pair<Poco::UInt32, Poco::UInt32>;   // preset id, price

    // Records the service's synth (KelDBBase::addSynth); in the plug-in a
    // synth whose unique ID a scan has seen gets that file and is enabled.
    bool addSynth(unsigned synthId, const char* fxId, const char* name, int minVersion, unsigned osMask,
                  const std::vector<unsigned>& userControls) override;

    // Handler of KelPluginEventHub::presetPriceChangeRequested (the firing
    // thread): sets price and pricing policy of a local preset, then fires
    // presetPriceChanged.
    void onPresetPriceChangeRequested(const void* sender, const KelPluginEventHub::PresetPrice& price);
    // Row callback: appends (column 0, column 1) read as unsigned numbers to
    // the std::vector<CartEntry> argument.
    static int readCartPriceCallback(void* cart, int columns, char** values, char** names);

#ifndef KEL_UPDATER
    // Scan result codes of PLUGIN_SCAN. scanNotAnInstrument: the library
    // loaded in the probe and holds no instrument (an effect).
    // scanNotAPlugin: the probe answered that the library is no VST plug-in
    // (it cannot be loaded, has no entry, or its entry gives no effect).
    // Like a loaded one neither is probed again, and nothing is asked about
    // them; their rows have no unique ID, so that no synth takes the library
    // for its own. Only scanFailed, a probe that crashed or did not answer,
    // is asked about.
    static constexpr Poco::Int32 scanLoaded = 0;
    static constexpr Poco::Int32 scanNotAPlugin = -251;
    static constexpr Poco::Int32 scanNotAnInstrument = -252;
    static constexpr Poco::Int32 scanBlacklisted = -253;
    static constexpr Poco::Int32 scanFailed = -254;
    static constexpr Poco::Int32 scanNoRecord = -255;

    // One PLUGIN_SCAN row of this system.
    struct PluginScanRecord {
        std::string path;        // empty when looking up by unique ID
        Poco::Int32 fxId = 0;
        Poco::Int32 scanResult = scanNoRecord;
    };

    // Looks a file up by path, or by fxId when the path is empty, and fills
    // the other fields. The caller sets scanResult to scanNoRecord first; true
    // when a row was found.
    bool findPluginScan(PluginScanRecord& record);
    // Inserts or replaces the row of record.path; a failure is only logged.
    void savePluginScan(const PluginScanRecord& record);
    // Handlers of the folder scanner's events, on the scanner's thread.
    // Clears the flag when the file must not be probed, asking the user first
    // whether a file whose last probe failed is to be blacklisted.
    void onPluginScanning(const void* sender, const KelPluginEventHub::Scanning& scanning);
    // Stores a probe's result and enables the synth of a file that loaded.
    void onPluginScanResult(const void* sender, const KelPluginEventHub::ScanResult& result);
    // Gives the disabled synth of unique ID fxId the file at path and enables it.
    void applyScannedPlugin(int fxId, const std::string& path);

    // Row callbacks of the two lookups; the argument is the PluginScanRecord.
    static int readScanByPathCallback(void* record, int columns, char** values, char** names);
    static int readScanByFxIdCallback(void* record, int columns, char** values, char** names);
#endif

    // Row callback of the maintenance query: appends both columns, read as
    // unsigned decimal numbers, to the std::vector<Poco::UInt32> argument.
    static int readIdPairCallback(void* pairs, int columns, char** values, char** names);

protected:
    // Runs the core upgrade, then the plug-in steps up to lastPluginVersion.
    void databaseVersionUpdate() override;
    // Removes known data faults and merges local synths into the service
    // synth of the same name.
    void cleanupDatabase() override;
};
