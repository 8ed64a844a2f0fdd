// The credits request of going online (see KelCreditsRequest.h).
#include "sync/KelCreditsRequest.h"

#include "sync/KelServerInterface.h"

#include <Poco/Exception.h>
#include <Poco/Logger.h>

#include <exception>
#include <string>

namespace {

Poco::Logger& logger()
{
    return Poco::Logger::get("Kel");
}

} // namespace

KelCreditsRequest::KelCreditsRequest(KelServerInterface& owner, std::function<void(bool)> done)
    : WakeableTask("KelCreditsRequest"), server(owner), done(std::move(done))
{
}

KelCreditsRequest::~KelCreditsRequest()
{
    if (!done)
        return;
    try {
        done(received);
    } catch (...) {
        logger().error("*** KelCreditsRequest: its completion failed");
    }
}

void KelCreditsRequest::step()
{
    logger().information("start KelCreditsRequest");
    // The request is made for the user: the thread keeps its priority, and
    // an exception ends it rather than asking again.
    try {
        received = server.getCredits();
        if (!received)
            logger().error("KelCreditsRequest: the credits were not received");
    } catch (const Poco::Exception& e) {
        logger().error("KelCreditsRequest: " + e.displayText());
    } catch (const std::exception& e) {
        logger().error(std::string("KelCreditsRequest: ") + e.what());
    }
    logger().information("end KelCreditsRequest");
}
