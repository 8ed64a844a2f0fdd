// The probe program is started once per library; its reply is read whole from
// its output pipe and parsed as one JSON value.
#include "plugin/SinglePluginScanner.h"

#include "platform/os/ChildProcess.h"

#include <Poco/Logger.h>

#include <sstream>

namespace {

// A reply is one small object; anything larger is cut and fails to parse.
constexpr std::size_t maxReply = 64 * 1024;

} // namespace

SinglePluginScanner::SinglePluginScanner(const std::string& probeFolder, long timeoutMs)
    : command(probeFolder + "/" + probeName), timeoutMs(timeoutMs)
{
}

SinglePluginScanner::ScanResultCode SinglePluginScanner::scan(const std::string& path, picojson::value& value)
{
    Poco::Logger& logger = Poco::Logger::get("Kel");
    const Vantor::os::ChildOutput run = Vantor::os::runForOutput(command, {path}, timeoutMs, maxReply, &cancelRequested);
    if (run.status == Vantor::os::ChildOutput::cancelled) {
        logger.information("SinglePluginScanner: the probe of " + path + " was cancelled");
        return cancelled;
    }
    if (run.status == Vantor::os::ChildOutput::notStarted) {
        logger.error("*** SinglePluginScanner: cannot start the probe " + run.error);
        value = picojson::value();
        return failed;
    }
    if (run.status == Vantor::os::ChildOutput::timedOut) {
        logger.warning("SinglePluginScanner: the probe of " + path + " did not answer in time");
        return timeout;
    }

    std::stringbuf reply(run.output);
    picojson::value parsed;
    const std::string error = picojson::value::parseWithError(parsed, &reply);
    if (!error.empty()) {
        logger.warning("SinglePluginScanner: no reply from the probe of " + path +
                       (run.signal ? " (ended by signal " + std::to_string(run.signal) + ")" : std::string()));
        value = picojson::value();
        return failed;
    }
    value = parsed;
    std::string text;
    value.writeTo(text);
    logger.information(text + "\n");
    return ok;
}
