// KelDB: the database class the plug-in and the updater instantiate, KelDBBase
// plus the plug-in part of the schema upgrade and the maintenance run at every
// open. The plug-in reaches it through KelDB::instance(); the updater's
// flavour (KEL_UPDATER) stops its schema at plug-in version 16 and has no
// PLUGIN_SCAN table.
#pragma once

#include "core/KelDBBase.h"
#include "core/Singleton.h"

#include <Poco/Types.h>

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

    KelDB();
    ~KelDB() override;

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
