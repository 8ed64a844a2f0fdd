// The log file's line format, "%Y-%m-%d %H:%M:%S %I: %t" in local time: the
// date and time, the POCO number of the logging thread (0 for threads POCO
// did not start), a colon, a blank and the text.
//
// POCO's PatternFormatter with local times asks the C library to read the
// time zone again for every line (a look at the zone file each time); this one
// converts with localtime_r, which keeps the zone it has read, and only when
// the second changes. Threads: any; each thread keeps its own last second.
#pragma once

#include <Poco/Formatter.h>

class KelLogFormatter : public Poco::Formatter {
public:
    void format(const Poco::Message& message, std::string& text) override;
};
