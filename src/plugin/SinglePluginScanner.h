// The result of probing one plug-in file with the probe program. The folder
// scanner reports it through KelPluginEventHub::pluginScanResult; the database
// treats anything but ok as a failed probe.
#pragma once

#include <Poco/Types.h>

class SinglePluginScanner {
public:
    enum ScanResultCode : Poco::Int32 {
        ok = 0,       // the probe answered with scanCode 0; its pluginId is the unique ID
        failed = 1,   // a non-zero scanCode, a reply that is no JSON object, or a failed probe
        timeout = 2,  // no answer within 20,000 ms; the probe process was ended
    };
};
