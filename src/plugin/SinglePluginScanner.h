// SinglePluginScanner: tests one plug-in library with the probe program
// vstprobe64, which lies in the probe folder (beside Kel.so). The probe runs
// as a child process with the library's path as its only argument and
// answers with one JSON object on its standard output; a probe that crashes
// or hangs never touches the caller. The folder scanner reports the result
// through KelPluginEventHub::pluginScanResult; the database stores a library
// that holds no instrument, and one that is no plug-in, as such, and a probe
// that crashed or did not answer as a failed probe.
//
// Threads: scan runs on the caller's thread (the folder scan's) and blocks
// it for at most the time-out; one scanner serves one thread at a time.
#pragma once

#include "sync/picojson.h"

#include <Poco/Types.h>

#include <atomic>
#include <string>

class SinglePluginScanner {
public:
    enum ScanResultCode : Poco::Int32 {
        ok = 0,       // the probe answered with a JSON value (an object with scanCode 0 is an instrument)
        failed = 1,   // the probe could not run, or its reply was no JSON value
        timeout = 2,  // no answer within the time-out; the probe process was ended
        // Set by the folder scan, never by scan(): the probe loaded the
        // library and found no instrument in it (an effect, say).
        notAnInstrument = 3,
        // cancel() ended the probe: nothing is known of the library.
        cancelled = 4,
        // Set by the folder scan, never by scan(): the probe answered that
        // the library is no VST plug-in (it cannot be loaded, has no entry,
        // or its entry gives no effect). It did not crash.
        notAPlugin = 5,
    };

    static constexpr long defaultTimeoutMs = 20000;
    static constexpr const char* probeName = "vstprobe64";

    explicit SinglePluginScanner(const std::string& probeFolder, long timeoutMs = defaultTimeoutMs);
    virtual ~SinglePluginScanner() = default;

    // Runs the probe on path. ok: value holds the probe's reply (whatever
    // JSON value it was). failed: value is null. timeout: the probe and
    // everything it started were killed; value is left unchanged. Every
    // reply is logged; the probe process is always reaped.
    ScanResultCode scan(const std::string& path, picojson::value& value);
    // Any thread: the probe running now, and every later one, is killed at
    // once and answers cancelled.
    void cancel() { cancelRequested = true; }

    const std::string& getCommand() const { return command; }

private:
    std::string command;
    long timeoutMs;
    std::atomic<bool> cancelRequested{false};
};
