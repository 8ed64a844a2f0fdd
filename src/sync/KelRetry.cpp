// Growing, bounded pauses for transient failures (see KelRetry.h).
#include "sync/KelRetry.h"

#include "sync/WakeableTask.h"

#include <algorithm>

// bound is computed from the member first, so first must stay declared before it. Arguments 5000
// and 1000 give 5000 for both, and 0 and 0 give 1 for both.
KelRetryPause::KelRetryPause(long firstMilliseconds, long boundMilliseconds)
    : first(std::max(1L, firstMilliseconds)), bound(std::max(first, boundMilliseconds))
{
}

long KelRetryPause::next(long limitMilliseconds)
{
    // last keeps the value without limit or scaling, so neither distorts the growth. The defaults
    // give 2000, 4000, 8000 up to 512000, then 600000 from the tenth failure on.
    last = last == 0 ? first : std::min(bound, last * 2);
    long pause = last;
    if (limitMilliseconds > 0)
        pause = std::min(pause, limitMilliseconds);
    // Scaling could bring a short pause down to 0; the floor of 1 ms keeps callers from spinning.
    return std::max(1L, WakeableTask::fixedWait(pause));
}

void KelDownloadRetries::setClock(Now clock)
{
    std::lock_guard<std::mutex> guard(lock);
    now = clock;
}

void KelDownloadRetries::failed(Poco::UInt32 presetId, const std::string& downloadKey)
{
    std::lock_guard<std::mutex> guard(lock);
    auto found = entries.find(presetId);
    // Calling next again here would lengthen the pause twice for one failure. After a first pause
    // of 2000 ms, takeDue has already set 4000, and that stays.
    if (found != entries.end()) {
        // Taken again already: its next time was set when it was taken.
        found->second.downloadKey = downloadKey;
        return;
    }
    Entry& entry = entries[presetId];
    entry.downloadKey = downloadKey;
    entry.due = now() + std::chrono::milliseconds(entry.pause.next());
}

void KelDownloadRetries::interrupted(Poco::UInt32 presetId, const std::string& downloadKey)
{
    std::lock_guard<std::mutex> guard(lock);
    auto found = entries.find(presetId);
    Entry& entry = found != entries.end() ? found->second : entries[presetId];
    // Undoes the step takeDue made, so an outage does not lengthen the preset's own pause.
    if (found != entries.end())
        entry.pause = entry.taken;
    entry.downloadKey = downloadKey;
    // Due at once, but takeDue hands out nothing until the outage pause is over.
    entry.due = now();
}

void KelDownloadRetries::forget(Poco::UInt32 presetId)
{
    std::lock_guard<std::mutex> guard(lock);
    // An unknown id is no error, so step can call this after any download. The pause goes with the
    // entry, so a later failure starts from the first pause.
    entries.erase(presetId);
}

bool KelDownloadRetries::takeDue(Poco::UInt32& presetId, std::string& downloadKey)
{
    std::lock_guard<std::mutex> guard(lock);
    const Clock::time_point time = now();
    // Returning false leaves both arguments untouched; step relies on presetId staying 0 to go on
    // to the queue.
    if (outage.failing() && time < outageEnd)
        return false;
    auto first = entries.end();
    // The strict comparison lets the lowest id win among equal due times, as the map is in
    // ascending order.
    for (auto entry = entries.begin(); entry != entries.end(); ++entry)
        if (entry->second.due <= time && (first == entries.end() || entry->second.due < first->second.due))
            first = entry;
    if (first == entries.end())
        return false;
    // Counted as failing again until forgotten: a download that never reports
    // back (the task was cancelled) comes round again after the longer pause.
    first->second.taken = first->second.pause;
    // next changes pause, so the copy in taken has to be made before this.
    first->second.due = time + std::chrono::milliseconds(first->second.pause.next());
    presetId = first->first;
    downloadKey = first->second.downloadKey;
    return true;
}

// Takes no lock: millisecondsToNext calls it with the lock held, and the mutex is not recursive.
long KelDownloadRetries::millisecondsUntil(Clock::time_point due) const
{
    // Fractions are cut off, so 0.4 ms left gives 0 although the time has not quite come. step
    // therefore sleeps at least 1 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - now()).count();
    return left > 0 ? static_cast<long>(left) : 0;
}

long KelDownloadRetries::millisecondsToNext() const
{
    std::lock_guard<std::mutex> guard(lock);
    // The outage comes first, even when no download is listed.
    if (outage.failing() && now() < outageEnd)
        return millisecondsUntil(outageEnd);
    long soonest = -1;
    for (const auto& entry : entries) {
        const long wait = millisecondsUntil(entry.second.due);
        if (soonest < 0 || wait < soonest)
            soonest = wait;
    }
    return soonest;
}

bool KelDownloadRetries::serviceUnreachable()
{
    std::lock_guard<std::mutex> guard(lock);
    // Must be read before next, which makes failing true.
    const bool begins = !outage.failing();
    outageEnd = now() + std::chrono::milliseconds(outage.next());
    return begins;
}

bool KelDownloadRetries::serviceReached()
{
    std::lock_guard<std::mutex> guard(lock);
    // Read before reset clears it. outageEnd keeps its old value, which is why it is only
    // consulted while failing is true.
    const bool ends = outage.failing();
    outage.reset();
    return ends;
}

bool KelDownloadRetries::pausing() const
{
    std::lock_guard<std::mutex> guard(lock);
    // Once the time is over this is false while failing stays true, so one download can test the
    // service and another failure gets a longer pause.
    return outage.failing() && now() < outageEnd;
}
