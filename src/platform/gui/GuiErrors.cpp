// Once-per-cause logging of exceptions caught at the toolkit's dispatch points.
// A view that throws in every drawing would otherwise write a line per frame.
#include "GuiErrors.h"

#include <Poco/Exception.h>
#include <Poco/Logger.h>

#include <mutex>
#include <set>

namespace Vantor {
namespace gui {

namespace {

std::mutex reportedLock;
std::set<std::string>& reported()
{
    static std::set<std::string> causes;
    return causes;
}

} // namespace

void reportError(const std::string& where, const std::string& text)
{
    std::string line = "*** " + where + ": " + text;
    {
        std::lock_guard<std::mutex> guard(reportedLock);
        if (!reported().insert(line).second)
            return;
    }
    Poco::Logger::get("Kel").error(line);
}

void reportCurrentException(const std::string& where)
{
    try {
        throw;
    } catch (const Poco::Exception& e) {
        reportError(where, e.displayText());
    } catch (const std::exception& e) {
        reportError(where, e.what());
    } catch (...) {
        reportError(where, "unknown exception");
    }
}

void resetReportedErrors()
{
    std::lock_guard<std::mutex> guard(reportedLock);
    reported().clear();
}

} // namespace gui
} // namespace Vantor
