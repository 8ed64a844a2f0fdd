// The log file's line format (see KelLogFormatter.h).
#include "core/KelLogFormatter.h"

#include <Poco/Message.h>
#include <Poco/Timestamp.h>

#include <cstdio>
#include <ctime>

void KelLogFormatter::format(const Poco::Message& message, std::string& text)
{
    thread_local std::time_t lastSecond = -1;
    thread_local char dateTime[32] = {};
    const std::time_t second = message.getTime().epochTime();
    if (second != lastSecond) {
        std::tm local{};
        if (!::localtime_r(&second, &local) ||
            std::strftime(dateTime, sizeof dateTime, "%Y-%m-%d %H:%M:%S", &local) == 0)
            dateTime[0] = '\0';
        // After a failed conversion the cache stays at -1, so the next line tries again instead of
        // reusing an empty date.
        lastSecond = dateTime[0] ? second : -1;
    }
    char thread[32];
    std::snprintf(thread, sizeof thread, " %ld: ", message.getTid());
    // Text is appended, not replaced. The 40 allows for 19 characters of date and time plus the
    // thread number; it only saves reallocations.
    text.reserve(text.size() + 40 + message.getText().size());
    text += dateTime;
    text += thread;
    text += message.getText();
}
