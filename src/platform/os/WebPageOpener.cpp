// The default web-page opener (xdg-open as a child process) and the
// recording one used by tests.
#include "platform/os/WebPageOpener.h"

#include <Poco/Logger.h>
#include <Poco/Process.h>

namespace Vantor {
namespace os {

namespace {

class XdgWebPageOpener : public WebPageOpener {
public:
    bool open(const std::string& address) override
    {
        try {
            Poco::ProcessHandle handle = Poco::Process::launch("xdg-open", {address});
            (void)handle;
            return true;
        } catch (const Poco::Exception& e) {
            Poco::Logger::get("Kel").error("*** WebPageOpener::open() xdg-open: " + e.displayText());
            return false;
        }
    }
};

std::mutex openerLock;
std::shared_ptr<WebPageOpener>& currentOpener()
{
    static std::shared_ptr<WebPageOpener> opener = std::make_shared<XdgWebPageOpener>();
    return opener;
}

std::shared_ptr<WebPageOpener> openerInUse()
{
    std::lock_guard<std::mutex> guard(openerLock);
    return currentOpener();
}

} // namespace

WebPageOpener& webPageOpener()
{
    return *openerInUse();
}

std::shared_ptr<WebPageOpener> installWebPageOpener(std::shared_ptr<WebPageOpener> opener)
{
    std::lock_guard<std::mutex> guard(openerLock);
    auto previous = currentOpener();
    currentOpener() = opener ? std::move(opener) : std::make_shared<XdgWebPageOpener>();
    return previous;
}

bool openWebPage(const std::string& address)
{
    return openerInUse()->open(address);
}

bool RecordingWebPageOpener::open(const std::string& address)
{
    std::lock_guard<std::mutex> guard(lock);
    addresses.push_back(address);
    return true;
}

std::vector<std::string> RecordingWebPageOpener::opened() const
{
    std::lock_guard<std::mutex> guard(lock);
    return addresses;
}

} // namespace os
} // namespace Vantor
