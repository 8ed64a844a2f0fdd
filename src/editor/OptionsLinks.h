// The text links of the options window:
// - CreditBuyLink ("Buy more") and OpenHostIOLink ("I/O settings"): fire
//   buyCreditsPageRequested and openHostIORequested, which the editor
//   answers.
// - CreditRefresherTextLink ("Refresh"): asks the service for the user's
//   credits on a server task thread while online, showing "Refreshing..."
//   until the request has ended; the amount reaches the credits display
//   through creditsChanged. Offline it does nothing.
// - PluginsAutoDetectLink ("Scan..."): scans the plug-in folders with its
//   own PluginDirectoryScanner, or asks the running scan to stop. Ctrl first
//   forgets the stored scan results of this system, Shift asks for the
//   folder even when one is set; a folder question the user cancels changes
//   nothing. While a scan runs (its own or another instance's: the scan
//   events are process-wide) the link reads "Scanning" and pulses, and the
//   help line shows "Scanning <file>" and then "Scan completed.". The whole
//   rectangle it was made on takes clicks, however short its text.
//
// Threads: the GUI thread builds, draws and presses them. The scan events
// come on the scan's pool thread and the credits request ends on a task
// thread: their effects reach the link through the GUI queue in the order
// they came, and none arrives after the link is gone. The glow manager's
// timer thread only moves the glow level and marks the link dirty; the text
// takes its alpha from the level when it is drawn.
//
// Lifetime: deleting the scan link unsubscribes it, then ends its scanner:
// a probe under way is killed and the GUI thread waits only for the scan
// thread to see the stop.
#pragma once

#include "editor/TextLink.h"
#include "editor/TextLinkWithEvent.h"
#include "plugin/PresetBrowserEvents.h"
#include "toolkit/GlowManager.h"

#include <memory>
#include <mutex>
#include <string>

class PluginDirectoryScanner;

// An event link at a rectangle of the window, with its own help text.
class OptionsEventLink : public SignalLink {
public:
    OptionsEventLink(const VSTGUI::CRect& size, const char* text, PresetBrowserEvents* events,
                     KelEvent<const Poco::UInt64>* event, const char* help);
    void onHoverChanged() override;

private:
    PresetBrowserEvents* events;
    const char* help;
};

class CreditBuyLink : public OptionsEventLink {
public:
    CreditBuyLink(const VSTGUI::CRect& size, PresetBrowserEvents* events);
};

class OpenHostIOLink : public OptionsEventLink {
public:
    OpenHostIOLink(const VSTGUI::CRect& size, PresetBrowserEvents* events);
};

class CreditRefresherTextLink : public TextLink {
public:
    CreditRefresherTextLink(const VSTGUI::CRect& size, PresetBrowserEvents* events);
    ~CreditRefresherTextLink() override;
    CreditRefresherTextLink(const CreditRefresherTextLink&) = delete;
    CreditRefresherTextLink& operator=(const CreditRefresherTextLink&) = delete;

    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    void onHoverChanged() override;
    // Whether a request is under way.
    bool isRefreshing() const { return refreshing; }

private:
    // What the request's end reaches: the link while it lives.
    struct Pending {
        std::mutex lock;
        CreditRefresherTextLink* link;
    };
    void refreshEnded();

    PresetBrowserEvents* events;
    std::shared_ptr<Pending> pending;
    bool refreshing = false;
};

class PluginsAutoDetectLink : public TextLink, public Vantor::GlowManager::Item {
public:
    // The progress text's buffer, terminating zero included.
    static constexpr size_t progressSize = 128;

    // The scanner's probe lies in probeFolder.
    PluginsAutoDetectLink(const VSTGUI::CRect& size, PresetBrowserEvents* events, const std::string& probeFolder);
    ~PluginsAutoDetectLink() override;
    PluginsAutoDetectLink(const PluginsAutoDetectLink&) = delete;
    PluginsAutoDetectLink& operator=(const PluginsAutoDetectLink&) = delete;

    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    void draw(VSTGUI::CDrawContext* context) override;
    void onHoverChanged() override;
    // 1: a scan runs ("Scanning", pulsing); 0: idle ("Scan...", opaque). GUI thread.
    void setValue(float value) override;
    void glowChanged() override;

    // "Scanning " and path, cut on a character boundary to fit progressSize.
    static std::string progressText(const std::string& path);

    PluginDirectoryScanner& getScanner() { return *scanner; }

private:
    void setScanning(bool scanning);
    void onScanStarted(const void* sender, const Poco::UInt64& unused);
    void onScanning(const void* sender, const std::tuple<const std::string, bool*>& scan);
    void onScanFinished(const void* sender, const Poco::UInt64& unused);
    void fireHelp(const char* text);

    PresetBrowserEvents* events;
    std::unique_ptr<PluginDirectoryScanner> scanner;
    VSTGUI::CRect box;   // the rectangle it was made on: all of it takes clicks
};
