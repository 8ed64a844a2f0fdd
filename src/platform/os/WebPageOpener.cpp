// The default web-page opener and the recording one used by tests.
//
// xdg-open may stay until the browser it started ends (its generic fallback
// runs the browser in the foreground), so Kel must neither wait for it nor
// leave it as a zombie child, nor keep a reaper thread that could run on
// after the library. It is therefore started through util-linux's
// "setsid --fork": setsid forks xdg-open into a session of its own and
// ends at once; Kel reaps setsid at once, and xdg-open, no child of Kel's,
// is reaped by the system. The address reaches xdg-open as one argument;
// no shell sees it.
#include "platform/os/WebPageOpener.h"

#include "platform/os/ChildProcess.h"
#include "platform/os/DialogService.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Logger.h>
#include <Poco/Process.h>

namespace Vantor {
namespace os {

namespace {

Poco::Logger& logger()
{
    return Poco::Logger::get("Kel");
}

class XdgWebPageOpener : public WebPageOpener {
public:
    bool open(const std::string& address) override
    {
        const std::string program = findOnPath("xdg-open");
        if (program.empty()) {
            logger().error("*** WebPageOpener::open() xdg-open is not installed; cannot open " + address);
            messageBox("No web browser opener was found: install xdg-utils to open " + address + ".",
                       "No web browser opener", DialogButtons::Ok, DialogIcon::Warning);
            return false;
        }
        try {
            Poco::ProcessHandle handle = Poco::Process::launch("setsid", {"--fork", program, address});
            int code = handle.wait();
            if (code != 0) {
                logger().error("*** WebPageOpener::open() setsid ended with " + std::to_string(code));
                return false;
            }
            return true;
        } catch (const Poco::Exception& e) {
            logger().error("*** WebPageOpener::open() " + e.displayText());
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

// A web address a browser can be handed safely: the http or https scheme, a
// host after it, and no blank or control character (a line feed in an
// address would let it pose as two).
bool isWebAddress(const std::string& address)
{
    std::string rest;
    if (address.compare(0, 7, "http://") == 0)
        rest = address.substr(7);
    else if (address.compare(0, 8, "https://") == 0)
        rest = address.substr(8);
    else
        return false;
    if (rest.empty() || rest[0] == '/')
        return false;
    for (unsigned char c : address)
        if (c <= 0x20 || c == 0x7f)
            return false;
    return true;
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
    if (!isWebAddress(address)) {
        // Control characters shown as '?', so the address cannot forge log lines.
        std::string shown = address.substr(0, 200);
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                c = '?';
        logger().error("*** openWebPage() refused a non-web address: " + shown);
        return false;
    }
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
