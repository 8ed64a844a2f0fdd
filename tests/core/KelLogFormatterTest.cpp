// The log file's line format against POCO's own pattern formatter with local
// times, which it replaces: the same line for the same message, whether the
// second changed since the last line or not.
#include "core/KelLogFormatter.h"

#include <Poco/AutoPtr.h>
#include <Poco/Message.h>
#include <Poco/PatternFormatter.h>
#include <Poco/Timestamp.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// A zone with summer time for the test's duration (CI machines run in UTC).
class ZoneForTest {
public:
    explicit ZoneForTest(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) {
            hadZone = true;
            previous = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneForTest()
    {
        if (hadZone)
            ::setenv("TZ", previous.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool hadZone = false;
    std::string previous;
};

} // namespace

TEST(KelLogFormatterTest, LinesMatchThePatternInLocalTime)
{
    ZoneForTest zone("Europe/Berlin");
    Poco::AutoPtr<Poco::PatternFormatter> reference(new Poco::PatternFormatter());
    reference->setProperty("pattern", "%Y-%m-%d %H:%M:%S %I: %t");
    reference->setProperty("times", "local");
    Poco::AutoPtr<KelLogFormatter> formatter(new KelLogFormatter());

    // POCO shifts every line by the zone's offset of the moment it formats,
    // so it is the reference for lines of the present only; fixed dates in
    // winter and in summer are checked against their known local times.
    const Poco::Timestamp::TimeVal second = Poco::Timestamp::resolution();
    const Poco::Timestamp::TimeVal now = Poco::Timestamp().epochMicroseconds() / second * second;
    const struct {
        Poco::Timestamp::TimeVal at;   // microseconds since the epoch
        long thread;
        const char* text;
        const char* line;              // empty: POCO's line
    } cases[] = {
        {now, 0, "first line", ""},
        {now + second - 1, 4, "same second, other thread number", ""},
        {now + second, 17, "next second", ""},
        {now + second + 1, 17, "", ""},
        {now, 3, "back to an earlier second", ""},
        {1797000000 * second, 5, "winter", "2026-12-11 15:40:00 5: winter"},
        {1781000000 * second, 5, "summer", "2026-06-09 12:13:20 5: summer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Poco::Message message("Kel", c.text, Poco::Message::PRIO_INFORMATION);
        message.setTime(Poco::Timestamp(c.at));
        message.setTid(c.thread);
        std::string expected = c.line;
        if (expected.empty())
            reference->format(message, expected);
        std::string line;
        formatter->format(message, line);
        EXPECT_EQ(line, expected);
    }
}
