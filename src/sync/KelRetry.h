// Trying again after a transient failure (a refused connection, a time-out,
// a reply that fails its check): the pause grows with every failure in a row
// and has a bound, so that an outage of a few seconds costs seconds, and a
// long one costs one request per bound, never a spin.
//
// KelRetryPause: the pause of one thing that fails (a task's request, one
// download). KelDownloadRetries: the downloads waiting to be tried again,
// each with its own pause, and the pause of all downloads while the service
// cannot be reached; it lives with the server interface, so that a download
// that failed before going offline is tried again after going online.
// Pauses are fixed waits (WakeableTask::fixedWait scales them).
//
// Threads: KelRetryPause belongs to one thread; KelDownloadRetries may be
// used from any thread (its own lock).
#pragma once

#include <Poco/Types.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>

class KelRetryPause {
public:
    static constexpr long defaultFirst = 2000;
    static constexpr long defaultBound = 600000;

    explicit KelRetryPause(long firstMilliseconds = defaultFirst, long boundMilliseconds = defaultBound);

    // The pause after one more failure: first, then twice the last one, at
    // most the bound and at most limit (both unscaled); scaled, at least 1 ms.
    long next(long limitMilliseconds = 0);
    // A success: the next failure starts again from the first pause.
    void reset() { last = 0; }
    bool failing() const { return last != 0; }

private:
    long first;
    long bound;
    long last = 0;
};

class KelDownloadRetries {
public:
    using Clock = std::chrono::steady_clock;
    using Now = Clock::time_point (*)();

    // The clock the due times are read from; tests set one they move by hand.
    // Call while no download runs.
    void setClock(Now now);

    // A transient failure of presetId itself (its reply failed its check):
    // it is due again after its next pause.
    void failed(Poco::UInt32 presetId, const std::string& downloadKey);
    // presetId was cut short because the service could not be reached: it is
    // due first once the outage pause is over, its own pause unchanged.
    void interrupted(Poco::UInt32 presetId, const std::string& downloadKey);
    // Done with presetId (downloaded, or failed for good).
    void forget(Poco::UInt32 presetId);
    // The download due first whose time has come; false when none, or while
    // the outage pause runs. It stays listed, due again after its next pause,
    // until forgotten.
    bool takeDue(Poco::UInt32& presetId, std::string& downloadKey);
    // Milliseconds until the next download is due (0 when one is due now),
    // or until the outage pause is over; -1 when none waits.
    long millisecondsToNext() const;

    // The service could not be reached: no download is due until the outage
    // pause, one longer with every outage in a row up to its bound, is over.
    // True when this begins an outage.
    bool serviceUnreachable();
    // The service answered: the next outage starts from the first pause.
    // True when this ends an outage.
    bool serviceReached();
    // Whether the outage pause runs now.
    bool pausing() const;

private:
    struct Entry {
        std::string downloadKey;
        KelRetryPause pause;
        // The pause as it was before the download was last taken.
        KelRetryPause taken;
        Clock::time_point due;
    };
    long millisecondsUntil(Clock::time_point due) const;

    mutable std::mutex lock;
    Now now = &Clock::now;
    std::map<Poco::UInt32, Entry> entries;
    KelRetryPause outage;
    Clock::time_point outageEnd;
};
