// Opening a web page in the user's browser. The opener is injectable so that
// tests record the addresses instead of starting a browser; the default one
// starts "xdg-open ADDRESS" from an argument vector (no shell ever parses the
// address), detached so that Kel neither waits for the browser nor leaves a
// child to reap (WebPageOpener.cpp says how); without xdg-open it says in a
// box what to install.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Vantor {
namespace os {

class WebPageOpener {
public:
    virtual ~WebPageOpener() = default;
    // Asks the desktop to show address; true when the request was handed
    // over. Any thread. Callers go through openWebPage, which checks the
    // address first.
    virtual bool open(const std::string& address) = 0;
};

// The opener in use; never null.
WebPageOpener& webPageOpener();

// Installs an opener and returns the previous one (tests put theirs in and
// restore the old one); null restores the default opener.
std::shared_ptr<WebPageOpener> installWebPageOpener(std::shared_ptr<WebPageOpener> opener);

// Opens address with the opener in use when it is a plain http:// or
// https:// address (no blank or control character, nothing before the
// scheme); any other address is logged and refused (false).
bool openWebPage(const std::string& address);

// Records the addresses it is asked to open and answers true.
class RecordingWebPageOpener : public WebPageOpener {
public:
    bool open(const std::string& address) override;
    std::vector<std::string> opened() const;

private:
    mutable std::mutex lock;
    std::vector<std::string> addresses;
};

} // namespace os
} // namespace Vantor
