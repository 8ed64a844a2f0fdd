// The options window's credits refresh and plug-in scan links.
#include "editor/OptionsLinks.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "core/KelEventHub.h"
#include "platform/gui/DrawableText.h"
#include "platform/gui/GuiQueue.h"
#include "plugin/PluginDirectoryScanner.h"
#include "sync/KelServerInterface.h"

#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <Poco/Logger.h>

#include <algorithm>
#include <exception>

using namespace VSTGUI;

namespace {

Poco::Logger& log() { return Poco::Logger::get("Kel"); }

// The value of PLUGIN_SCAN.OS for this build's scan results.
constexpr int scanSystem = 2;

} // namespace

// ---- Event links ---------------------------------------------------------------------

OptionsEventLink::OptionsEventLink(const CRect& size, const char* text, PresetBrowserEvents* events,
                                   KelEvent<const Poco::UInt64>* event, const char* help)
    : SignalLink(text, event), events(events), help(help)
{
    // At the window's rectangle rather than the skin's "TextLink" one; the
    // width follows the text at the first draw.
    setViewSize(size);
    // The clickable area is kept apart from the view size, so both have to be moved to the
    // window's rectangle.
    setMouseableArea(size);
}

void OptionsEventLink::onHoverChanged()
{
    SignalLink::onHoverChanged();
    const char* text = hovered ? help : nullptr;
    if (events)
        events->helpTextChanged.notify(this, text);
}

// The null test avoids taking a member's address through a null block; the link then has no event
// to fire.
CreditBuyLink::CreditBuyLink(const CRect& size, PresetBrowserEvents* events)
    : OptionsEventLink(size, "Buy more", events, events ? &events->buyCreditsPageRequested : nullptr,
                       "Go to Vantor web site to buy Kel credits.")
{
}

OpenHostIOLink::OpenHostIOLink(const CRect& size, PresetBrowserEvents* events)
    : OptionsEventLink(size, "I/O settings", events, events ? &events->openHostIORequested : nullptr,
                       "Edit Audio and MIDI settings.")
{
}

// ---- Credits refresh -----------------------------------------------------------------

CreditRefresherTextLink::CreditRefresherTextLink(const CRect& size, PresetBrowserEvents* events)
    : TextLink(size, "Refresh"), events(events), pending(std::make_shared<Pending>())
{
    // The link and the request's callback share this block, so the callback can still look at it
    // after the link is gone and finds a null pointer there.
    pending->link = this;
}

CreditRefresherTextLink::~CreditRefresherTextLink()
{
    {
        // The callback posts while it holds this lock. Once the pointer is cleared under it, no
        // further task can be posted for the link, and the discard below removes one that was
        // already waiting.
        std::lock_guard<std::mutex> guard(pending->lock);
        pending->link = nullptr;
    }
    Vantor::gui::GuiQueue::instance().discard(this);
}

CMouseEventResult CreditRefresherTextLink::onMouseDown(CPoint&, const CButtonState&)
{
    // A second press during a refresh is taken but starts no other request.
    if (refreshing)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    KelServerInterface* server = nullptr;
    // A failure to get the server interface is logged and leaves server null, which then ends the
    // click in the same way as being offline.
    try {
        server = KelServerInterface::instance();
    } catch (const Poco::Exception& e) {
        log().error("*** CreditRefresherTextLink: " + e.displayText());
    } catch (const std::exception& e) {
        log().error(std::string("*** CreditRefresherTextLink: ") + e.what());
    }
    if (!server || !server->isOnline())
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    // Set before the request, because the callback may run inside requestCredits; refreshEnded
    // would otherwise find nothing to end and the link would stay on "Refreshing...".
    refreshing = true;
    setText("Refreshing...");
    // The callback captures the shared block and not this, since the link may be destroyed before
    // the server answers.
    std::shared_ptr<Pending> reach = pending;
    // Called once, on the task's thread or (a task that could not start) here.
    const bool started = server->requestCredits([reach](bool) {
        // Held until runOrPost returns, so the destructor cannot finish between the reading of the
        // pointer and the posting. refreshEnded may run inside that call and must therefore not
        // take this lock, which is not recursive.
        std::lock_guard<std::mutex> guard(reach->lock);
        if (CreditRefresherTextLink* link = reach->link)
            Vantor::gui::GuiQueue::instance().runOrPost([link] { link->refreshEnded(); }, link);
    });
    // The callback may already have ended the refresh; the test at the top of refreshEnded makes a
    // second call harmless.
    if (!started)
        refreshEnded();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void CreditRefresherTextLink::refreshEnded()
{
    if (!refreshing)
        return;
    refreshing = false;
    setText("Refresh");
}

void CreditRefresherTextLink::onHoverChanged()
{
    TextLink::onHoverChanged();
    const char* text = hovered ? "Update credits" : nullptr;
    if (events)
        events->helpTextChanged.notify(this, text);
}

// ---- Plug-in scan --------------------------------------------------------------------

PluginsAutoDetectLink::PluginsAutoDetectLink(const CRect& size, PresetBrowserEvents* events,
                                             const std::string& probeFolder)
    : TextLink(size, "Scan..."), events(events), scanner(std::make_unique<PluginDirectoryScanner>(probeFolder)),
      box(size)
{
    // Puts value, text and glow into the idle state before the scan events can change them.
    setScanning(false);
    KelPluginEventHub::pluginScanning += Poco::delegate(this, &PluginsAutoDetectLink::onScanning);
    KelPluginEventHub::pluginScanStarted += Poco::delegate(this, &PluginsAutoDetectLink::onScanStarted);
    KelPluginEventHub::pluginScanFinished += Poco::delegate(this, &PluginsAutoDetectLink::onScanFinished);
}

PluginsAutoDetectLink::~PluginsAutoDetectLink()
{
    // The scan thread may still fire events while the scanner winds down, so the link leaves them
    // first; the discard then drops the tasks queued so far, and none can follow.
    KelPluginEventHub::pluginScanning -= Poco::delegate(this, &PluginsAutoDetectLink::onScanning);
    KelPluginEventHub::pluginScanStarted -= Poco::delegate(this, &PluginsAutoDetectLink::onScanStarted);
    KelPluginEventHub::pluginScanFinished -= Poco::delegate(this, &PluginsAutoDetectLink::onScanFinished);
    Vantor::gui::GuiQueue::instance().discard(this);
    // Kills the probe under way and waits for the scan thread to see it.
    scanner.reset();
    // Comes last, when no queued setScanning(true) is left that could start the glow again.
    if (active.load())
        stopGlowing();
}

std::string PluginsAutoDetectLink::progressText(const std::string& path)
{
    // The limit covers the prefix as well: "Scanning " takes nine characters of it before the path
    // begins.
    return Vantor::gui::cutAtCharacter("Scanning " + path, progressSize - 1);
}

void PluginsAutoDetectLink::fireHelp(const char* text)
{
    if (events)
        events->helpTextChanged.notify(this, text);
}

CMouseEventResult PluginsAutoDetectLink::onMouseDown(CPoint&, const CButtonState& buttons)
{
    // A scan under way (also one whose started event has not arrived yet)
    // is only asked to stop: its list is not touched while it reads it.
    if (value != 0.f || scanner->isRunning()) {
        // This only asks for the stop; the link returns to "Scan..." when pluginScanFinished
        // arrives.
        scanner->stop();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    KelConfiguration* configuration = KelConfiguration::instance();
    // Ctrl removes the stored results of this build's system only, and only if a database is
    // already open. The click then goes on to a new scan, which no longer finds those results.
    if (buttons & kControl) {
        if (KelDB* database = KelDB::existing())
            database->_sqlite3_exec(KelDBBase::format("delete from PLUGIN_SCAN where OS='%d'", scanSystem));
    }
    // Shift leaves the folder empty on purpose, so that the question below is asked even when a
    // folder is configured.
    std::string folders = (buttons & kShift) ? std::string() : configuration->vsti.vstPluginsFolder64;
    // The string is handed to the event by reference and a subscriber answers by filling it in
    // before notify returns, hence the second test. Without an events block it stays empty and the
    // click ends there.
    if (folders.empty()) {
        if (events)
            events->pluginsFolderLocateRequested.notify(this, folders);
        // A cancelled question keeps the setting, writes nothing and scans nothing.
        if (folders.empty())
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        // Done before the folder is stored, so the setting and the scan use the same form:
        // C:\Plugins becomes C:/Plugins.
        std::replace(folders.begin(), folders.end(), '\\', '/');
        configuration->vsti.vstPluginsFolder64 = folders;
        configuration->save();
    }
    // The scanner is idle here, as the test at the top has returned otherwise. The last scan's
    // state is cleared first, then the directories are prepared, and only then does the thread
    // start to read them.
    scanner->reset();
    scanner->prepareScanDirectories(folders);
    // After a failed start the link still reads "Scan...", because the click itself never sets the
    // scanning state; that is left to pluginScanStarted.
    try {
        scanner->start();
    } catch (const Poco::Exception& e) {
        log().error("*** PluginsAutoDetectLink: the scan could not start: " + e.displayText());
    }
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void PluginsAutoDetectLink::draw(CDrawContext* context)
{
    // The text fades as the glow rises: level 0 gives 255, 0.25 gives 191 and 1 gives 0. Without a
    // glow it is opaque.
    textAlpha = active.load() ? static_cast<uint8_t>((1.f - level.load()) * 255.f) : 255;
    TextLink::draw(context);
    // The sizing to the text gives the click to the text alone: the whole
    // box takes it, and a longer text beyond it.
    setMouseableArea(CRect(box).unite(getViewSize()));
}

void PluginsAutoDetectLink::onHoverChanged()
{
    TextLink::onHoverChanged();
    if (!hovered) {
        fireHelp(nullptr);
        return;
    }
    // The hint is chosen as the pointer enters; a scan that starts or ends later replaces it only
    // through its own help texts.
    fireHelp(value != 0.f ? "Click to stop scanning."
                          : "Click to scan plugins. Ctrl-click to clear previous results. Shift-click to select "
                            "folder.");
}

void PluginsAutoDetectLink::setValue(float newValue)
{
    // Only exactly 1 counts as scanning; any other value, 0.5 included, returns the link to idle.
    setScanning(newValue == 1.f);
}

void PluginsAutoDetectLink::setScanning(bool scanning)
{
    value = scanning ? 1.f : 0.f;
    setText(scanning ? "Scanning" : "Scan...");
    // The tests on active keep repeated calls with the same state from starting or stopping the
    // glow twice.
    if (scanning && !active.load())
        startGlowing();
    else if (!scanning && active.load())
        stopGlowing();
    textAlpha = 255;
    setDirty(true);
}

void PluginsAutoDetectLink::glowChanged()
{
    // Nothing is computed here: draw reads the level itself and turns it into the text's alpha.
    setDirty(true);
}

void PluginsAutoDetectLink::onScanStarted(const void*, const Poco::UInt64&)
{
    Vantor::gui::GuiQueue::instance().runOrPost([this] { setScanning(true); }, this);
}

void PluginsAutoDetectLink::onScanning(const void*, const std::tuple<const std::string, bool*>& scan)
{
    // Built before the hand-over, so the task owns its text and does not depend on the event's
    // arguments, which may be gone when it runs. The pointer in the tuple is not used.
    const std::string text = progressText(std::get<0>(scan));
    Vantor::gui::GuiQueue::instance().runOrPost([this, text] { fireHelp(text.c_str()); }, this);
}

void PluginsAutoDetectLink::onScanFinished(const void*, const Poco::UInt64&)
{
    Vantor::gui::GuiQueue::instance().runOrPost(
        [this] {
            // The state goes back to idle before the message is sent. fireHelp does not test for
            // hovering, so the message goes out wherever the pointer is.
            setScanning(false);
            fireHelp("Scan completed.");
        },
        this);
}
