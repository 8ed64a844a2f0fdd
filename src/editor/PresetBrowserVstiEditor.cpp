// Kel's editor window: the frame, the modal panels, the UI timer's refresh,
// the slider handlers, the new-version notice and the hand-off of work that
// other threads fire to the GUI thread.
#include "editor/PresetBrowserVstiEditor.h"

#include "core/KelConfiguration.h"
#include "core/KelDBContext.h"
#include "core/KelEventHub.h"
#include "editor/AvailableSynthsDataSource.h"
#include "editor/HelpBox.h"
#include "editor/MsgPanel.h"
#include "editor/TextLinkUrl.h"
#include "platform/gui/GuiQueue.h"
#include "platform/gui/Utf8.h"
#include "platform/os/DialogService.h"
#include "platform/os/WebPageOpener.h"
#include "plugin/PresetBrowserVsti.h"
#include "skin/NamedObject.h"
#include "toolkit/AbstractPanel.h"
#include "toolkit/CBitmapEx.h"
#include "toolkit/GuiProperties.h"
#include "toolkit/ModalObscurer.h"

#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <Poco/Logger.h>
#include <Poco/URI.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

Poco::Logger& log() { return Poco::Logger::get("Kel"); }


// The skin's frame bitmap, with a reference for the caller. Throws the skin
// store's errors, and Poco::NotFoundException when the key names no
// readable bitmap ("none", a file that cannot be read).
CBitmapEx* frameBackground()
{
    static const char frameName[] = "Frame";
    CBitmapEx* bitmap = Vantor::SkinReader::readBitmap(frameName, Vantor::VARIANT_NONE, "background");
    // A bitmap object alone is not enough: a file that failed to load, or a zero width or height,
    // would give the window no usable size.
    if (bitmap && bitmap->isLoaded() && bitmap->getWidth() >= 1 && bitmap->getHeight() >= 1)
        return bitmap;
    // The caller gets no bitmap when this throws, so the reference has to be given back here.
    if (bitmap)
        bitmap->forget();
    throw Poco::NotFoundException("Frame.background names no readable bitmap",
                                  Vantor::GuiProperties::instance()->getString("Frame.background"));
}

// The text of the exception being handled.
std::string exceptionText()
{
    // The bare throw raises the current exception again so that it can be sorted by type. It works
    // only while a handler is active; called anywhere else it ends the program.
    try {
        // Poco::Exception derives from std::exception, so its handler must come first; otherwise
        // the fuller displayText would never be used.
        throw;
    } catch (const Poco::Exception& e) {
        return e.displayText();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

// A message's lines copied for another thread: the texts only (an embedded
// view belongs to the GUI thread, so the mark and its view are left out).
struct CopiedLines {
    // A mark is followed by a pointer to a view, not to characters, so both entries must be
    // skipped together and the second never read as text. For example, "A", the mark, a view, "B",
    // null leaves "A" and "B".
    explicit CopiedLines(const char* const* lines)
    {
        for (const char* const* line = lines; line && *line; ++line) {
            if (std::strcmp(*line, "\x01") == 0) {
                // This steps onto the view's entry. If the list ends right after the mark,
                // breaking here keeps the loop's own increment from running past the terminating
                // null.
                if (!*++line)
                    break;
                continue;
            }
            texts.emplace_back(*line);
        }
    }
    // Pointers into texts, null-terminated; valid while this copy lives.
    std::vector<const char*> pointers() const
    {
        std::vector<const char*> list;
        for (const std::string& text : texts)
            list.push_back(text.c_str());
        list.push_back(nullptr);
        return list;
    }
    std::vector<std::string> texts;
};

} // namespace

VSTGUI::CRect PresetBrowserVstiEditor::skinRect(const char* name)
{
    return Vantor::GuiProperties::getRect(name, VSTGUI::CRect(0, 0, 1, 1));
}

// The sources read plugin from the parameter, so they do not depend on the member being set. The
// subscriptions are made here and not in open, so handlers also run while no window exists and
// have to test frame themselves.
PresetBrowserVstiEditor::PresetBrowserVstiEditor(PresetBrowserVsti* plugin)
    : AEffGUIEditor(plugin),
      plugin(plugin),
      resultsSource(plugin->context, &plugin->events),
      instrumentSource(plugin->context, &plugin->events, 1, true, listExpanded("Instrument")),
      synthSource(plugin->context, &plugin->events, 2, false, listExpanded("Synth")),
      authorSource(plugin->context, &plugin->events, 3, false, listExpanded("Author")),
      bankSource(plugin->context, &plugin->events, 4, false, listExpanded("Bank")),
      userSource(plugin->context, &plugin->events, 10000, true, listExpanded("User")),
      timbreSource(plugin->context, &plugin->events, 5, true, listExpanded("Timbre"))
{
    log().information("PresetBrowserVstiEditor::PresetBrowserVstiEditor start");
    wire(true);
    log().information("PresetBrowserVstiEditor::PresetBrowserVstiEditor end");
}

// The order matters: close needs the frame, wire(false) still needs plugin->events, and only after
// unsubscribing does the discard catch all work queued for this editor. plugin is cleared last.
PresetBrowserVstiEditor::~PresetBrowserVstiEditor()
{
    // A host that destroys the instance with the window open gets it closed.
    if (frame)
        close();
    storeListFlags();
    wire(false);
    Vantor::gui::GuiQueue::instance().discard(this);
    plugin = nullptr;
}

// The events taken from plugin belong to this instance, while the KelEventHub ones are reached
// without an object, so every editor in the process receives them. A new subscription belongs in
// this list, so that it is also removed.
void PresetBrowserVstiEditor::wire(bool on)
{
    const auto link = [on](auto& event, auto&& delegate) {
        if (on)
            event += delegate;
        else
            event -= delegate;
    };
    PresetBrowserEvents& events = plugin->events;
    link(events.userControlBankSelected, Poco::delegate(this, &PresetBrowserVstiEditor::onSliderPageSelected));
    link(events.userControlChanged, Poco::delegate(this, &PresetBrowserVstiEditor::onSliderValueChanged));
    link(events.configWindowRequested, Poco::delegate(this, &PresetBrowserVstiEditor::onConfigWindowRequested));
    link(events.modalPanelCloseRequested, Poco::delegate(this, &PresetBrowserVstiEditor::onModalPanelCloseRequested));
    link(events.aboutPanelRequested, Poco::delegate(this, &PresetBrowserVstiEditor::onAboutPanelRequested));
    link(KelEventHub::messageRequested, Poco::delegate(this, &PresetBrowserVstiEditor::onMessageRequested));
    link(events.messagePanelRequested, Poco::delegate(this, &PresetBrowserVstiEditor::onMessagePanelRequested));
    link(events.openHostIORequested, Poco::delegate(this, &PresetBrowserVstiEditor::onOpenHostIORequested));
    link(events.userControlLabelModeToggled, Poco::delegate(this, &PresetBrowserVstiEditor::onToggleControlNumbers));
    link(events.userControlLabelQuery, Poco::delegate(this, &PresetBrowserVstiEditor::onUserControlLabelQuery));
    link(events.buyCreditsPageRequested, Poco::delegate(this, &PresetBrowserVstiEditor::onBuyCreditsPageRequested));
    link(KelEventHub::newVersionAvailable, Poco::delegate(this, &PresetBrowserVstiEditor::onNewVersionAvailable));
}

// ---- Window ------------------------------------------------------------------------

bool PresetBrowserVstiEditor::getRect(ERect** rect)
{
    // One size per process, 16-bit as the host reads it.
    static ERect size{};
    // The rectangle is static because the host gets its address and reads it after the call has
    // returned.
    static bool known = false;
    try {
        // The bitmap is read on every call, even once the size is known, so a skin that has become
        // unreadable is still reported as a failure.
        CBitmapEx* bitmap = frameBackground();
        if (!known) {
            size.top = 0;
            size.left = 0;
            size.right = static_cast<std::int16_t>(bitmap->getWidth());
            size.bottom = static_cast<std::int16_t>(bitmap->getHeight());
            known = true;
        }
        bitmap->forget();
        *rect = &size;
        return true;
    } catch (...) {
        // No exception may pass into the host, so every error ends here as a log line, a null
        // rectangle and false.
        log().error("*** PresetBrowserVstiEditor::getRect: " + exceptionText());
        *rect = nullptr;
        return false;
    }
}

bool PresetBrowserVstiEditor::open(void* parent)
{
    // A second open is refused and leaves the existing window as it is.
    if (frame)
        return false;
    systemWindow = parent;
    // Kel's boxes show over the host's window the editor sits in.
    Vantor::os::setBoxOwner(this, static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(parent)));
    // build fails in two ways, by returning false when the window did not open and by throwing
    // from skin reads. Both go on to close below, but only the exception shows a box.
    try {
        if (build(parent))
            return true;
        log().error("*** PresetBrowserVstiEditor::open: the frame could not be opened");
    } catch (...) {
        const std::string text = exceptionText();
        Vantor::os::messageBox(text, "Error opening editor", Vantor::os::DialogButtons::Ok,
                               Vantor::os::DialogIcon::Warning);
        log().error("*** PresetBrowserVstiEditor::open: " + text);
    }
    // Nothing half-built stays: a host that saw open fail does not close.
    close();
    return false;
}

bool PresetBrowserVstiEditor::build(void* parent)
{
    // From here on the calling thread counts as the GUI thread. This has to come first, because
    // onGuiThread and the other queue users decide by it whether to run work at once or post it.
    Vantor::gui::GuiQueue::instance().setGuiThread(std::this_thread::get_id());
    Vantor::GuiProperties::instance();
    CBitmapEx* background = frameBackground();
    // Gives back frameBackground's reference on each way out, including an exception from one of
    // the create calls below.
    struct Release {
        CBitmapEx* bitmap;
        ~Release() { bitmap->forget(); }
    } release{background};
    const VSTGUI::CRect size(0, 0, background->getWidth(), background->getHeight());
    // Both pointers name the same object: editorFrame with its full type, frame as the base class
    // knows it. close clears the two together.
    editorFrame = new Frame(size);
    frame = editorFrame;
    // Each window gets a new number. Work posted for an earlier window carries the old one and is
    // dropped when it runs.
    ++opening;
    windowOpen = true;
    editorFrame->open(parent, this, platformType);
    editorFrame->setBackground(background);
    editorFrame->strategy.enabled = false;
    // The early return leaves the panels and the obscurer unmade, which close allows for by
    // testing each pointer.
    if (!editorFrame->isOpen())
        return false;

    createContextLists();
    createResultList();
    createSearchWidgets();
    createSearchButtons();
    createTagIcons();
    createControlSliders();
    createToolbarButtons();

    createPresetNameDisplayer();
    // The frame owns the help box once it is added; helpBox is only a way to reach it and is
    // cleared after removeAll.
    helpBox = new HelpBox(skinRect("HelpBox"), plugin->events);
    editorFrame->addView(helpBox);
    createPresetBank();
    createLevelControl();
    createSynthInfo();

    createStoreWidgets();
    createConfigWindow();
    createMessagePanel();
    createInfoPanel();

    // The obscurer covers the whole frame but is not added to it yet. The editor keeps this first
    // reference until close, and showModalPanel takes another for each showing.
    obscurer = new Vantor::ModalObscurer(size);
    return true;
}

void PresetBrowserVstiEditor::createStoreWidgets()
{
    createOnlineButton();
    createBuyBox();
    createPriceDisplayer();
    createShopCartIcon();
}

void PresetBrowserVstiEditor::createMessagePanel()
{
    // The panel is handed the close event itself, whose handler in this editor leads to
    // closeModalPanel.
    messagePanel = new MsgPanel(frame, &plugin->events.modalPanelCloseRequested);
}

// Also runs for a window that is half built or not there, so each part is tested before it is
// released. Calling it again is harmless, since the pointers are null by then.
void PresetBrowserVstiEditor::close()
{
    // Clearing the flag before the discard stops other threads from posting more. Work that still
    // slips in finds no frame, or another opening number, and does nothing.
    windowOpen = false;
    Vantor::gui::GuiQueue::instance().discard(this);
    if (frame) {
        // A shown panel must come down while the frame still exists, because taking it down
        // removes the obscurer and drops the references taken for the showing.
        if (shownPanel)
            takeDownModalPanel();
        frame->setModalView(nullptr);
        frame->setFocusView(nullptr);
        frame->removeAll(true);
        helpBox = nullptr;
        // The loop variable is a reference to the pointer, so the array entries themselves become
        // null; the slider handlers test them.
        for (VSTGUI::CControl*& slider : sliders)
            slider = nullptr;
        // These four are held by the editor's own references, apart from any the frame had, so
        // removeAll does not release them.
        if (infoPanel)
            infoPanel->forget();
        if (configWindow)
            configWindow->forget();
        if (messagePanel)
            messagePanel->forget();
        if (obscurer)
            obscurer->forget();
        infoPanel = nullptr;
        configWindow = nullptr;
        messagePanel = nullptr;
        obscurer = nullptr;
        // Closes the window and drops the last reference; the frame's
        // destructor stops the UI timer.
        frame->close();
        frame = nullptr;
        editorFrame = nullptr;
    }
    systemWindow = nullptr;
    Vantor::os::setBoxOwner(this, 0);
}

void PresetBrowserVstiEditor::idle()
{
    AEffGUIEditor::idle();
    reportCounts();
}

// Called on every idle, but the event fires only when a number has changed. One playing preset
// with two transitions counts as 3 sounding; without a cache the cached count is 0.
void PresetBrowserVstiEditor::reportCounts()
{
    if (!plugin)
        return;
    const int sounding = (plugin->playing.load() ? 1 : 0) + plugin->transitions.size();
    const int cached = plugin->cache ? plugin->cache->count() : 0;
    if (sounding == soundingCount && cached == cachedCount)
        return;
    soundingCount = sounding;
    cachedCount = cached;
    const PresetBrowserEvents::RealtimeSynthInfo counts{sounding, cached};
    plugin->events.realtimeSynthInfoChanged.notify(this, counts);
}

void PresetBrowserVstiEditor::refreshSearchIfDirty()
{
    KelDBContext* context = plugin ? plugin->context : nullptr;
    // Without a window the context stays dirty, so the search waits until the first call after the
    // next open.
    if (!systemWindow || !frame || !context || !context->dirty)
        return;
    frame->setCursor(VSTGUI::kCursorWait);
    // The destructor restores the normal cursor even when refresh throws.
    struct Restore {
        VSTGUI::CFrame* frame;
        ~Restore() { frame->setCursor(VSTGUI::kCursorDefault); }
    } restore{frame};
    // dirty is read once more just before the search, because the context is shared and may have
    // been refreshed since the first test.
    if (!context->terminating && context->dirty)
        context->refresh(context->resetOffsetPending);
}

// ---- Modal panels ------------------------------------------------------------------

void PresetBrowserVstiEditor::showModalPanel(VSTGUI::CView* panel)
{
    // Only one panel shows at a time: a request made while another is up is ignored, not queued.
    if (!panel || !frame || shownPanel || frame->getModalView())
        return;
    // The frame's references: the obscurer's and the panel's.
    obscurer->remember();
    frame->addView(obscurer);
    panel->remember();
    // If the frame refuses the panel, both references are undone: the panel's by forget, the
    // obscurer's by removing it with its reference. shownPanel is set only on success, so it can
    // be relied on to tell which panel is up.
    if (!frame->setModalView(panel)) {
        panel->forget();
        frame->removeView(obscurer, true);
        return;
    }
    shownPanel = panel;
}

// Needs a frame and a shown panel; both callers test for them. The two forget calls match the two
// remember calls of showModalPanel, and the editor's own references keep panel and obscurer alive
// for the next showing.
void PresetBrowserVstiEditor::takeDownModalPanel()
{
    KelConfiguration::instance()->save();
    VSTGUI::CView* panel = shownPanel;
    shownPanel = nullptr;
    // false leaves the reference in place, because the obscurer's forget below drops it.
    frame->removeView(obscurer, false);
    if (frame->getModalView() == panel)
        frame->setModalView(nullptr);
    panel->forget();
    obscurer->forget();
}

// The configuration is saved in both branches, so a close request with no panel up still writes
// the settings.
void PresetBrowserVstiEditor::closeModalPanel()
{
    if (frame && shownPanel)
        takeDownModalPanel();
    else
        KelConfiguration::instance()->save();
}

void PresetBrowserVstiEditor::showMessagePanel(const char* const* lines)
{
    if (!messagePanel)
        return;
    // If the message panel is already up, this call does nothing and the lines below replace the
    // ones it shows.
    showModalPanel(messagePanel);
    messagePanel->text->removeAll(true);
    messagePanel->text->setText(lines);
}

void PresetBrowserVstiEditor::showConfigWindow()
{
    showModalPanel(configWindow);
    // The synth list is rebuilt at each showing.
    if (configWindow && shownPanel == configWindow)
        AvailableSynthsDataSource::instance()->announceCount();
}

void PresetBrowserVstiEditor::showInfoPanel()
{
    showModalPanel(infoPanel);
}

// ---- Pages and the outside host ---------------------------------------------------

void PresetBrowserVstiEditor::openBuyCreditsPage()
{
    Vantor::os::openWebPage(makerWebAddress + "/kel/buy-credits");
}

void PresetBrowserVstiEditor::openHostIOSettings()
{
    if (plugin)
        plugin->openTindraSettings();
}

void PresetBrowserVstiEditor::showNewVersionNotice()
{
    const KelConfiguration* configuration = KelConfiguration::instance();
    // The first part that differs decides: 2.0.0 is newer than 1.9.9, and 1.4.2 is newer than
    // 1.4.1. Equal versions give false, so there is no notice.
    const auto newer = [](int major, int minor, int patch, int ownMajor, int ownMinor, int ownPatch) {
        if (major != ownMajor)
            return major > ownMajor;
        if (minor != ownMinor)
            return minor > ownMinor;
        return patch > ownPatch;
    };
    const int major = configuration->latestVersionMajor;
    const int minor = configuration->latestVersionMinor;
    if (!newer(major, minor, configuration->latestVersionPatch, configuration->versionMajor,
               configuration->versionMinor, configuration->versionPatch))
        return;
    // Tested before the link is made, because the link is handed over only through a message panel
    // that can show.
    if (!frame || shownPanel)
        return;
    auto* link = new TextLinkUrl(VSTGUI::CRect(0, 0, 1, 1), Poco::URI(makerWebAddress).getHost(), makerWebAddress + "/kel");
    char sentence[96];
    // The fixed text is 37 characters and a 32-bit int takes at most 11, so the sentence needs no
    // more than 60 of the 96 bytes.
    std::snprintf(sentence, sizeof(sentence), "There is a new version (%d.%d) available.", major, minor);
    // The view travels as a plain pointer right after its mark. It is converted to CView* first,
    // so that the address is that of its CView part. The array is on the stack, so receivers may
    // use it only until notify returns.
    const char* lines[] = {"\x02New version alert", sentence,    "Please go to ", "\x01",
                           reinterpret_cast<const char*>(static_cast<VSTGUI::CView*>(link)),
                           " to update",               nullptr};
    const char** items = lines;
    // This runs on the GUI thread, so the lines reach the panel directly; the copy made for other
    // threads would lose the link.
    plugin->events.messagePanelRequested.notify(this, items);
}

// ---- Slider labels -----------------------------------------------------------------

void PresetBrowserVstiEditor::onParameterDisplayRequested(int index, char* text)
{
    if (!text)
        return;
    // The buffer starts empty, so an unknown index in name mode gives an empty label.
    text[0] = 0;
    const bool known = plugin && index >= 0 && index < PresetBrowserVsti::userControlCount;
    if (!labelMode) {
        if (known)
            plugin->getUserControlName(index, text);
        // A name cut to its field may end in part of a character.
        Vantor::gui::terminateOnCharacter(text, labelSize);
        return;
    }
    // Number mode shows which of the synth's parameters the control drives. A control mapped to 17
    // shows "17"; "-" stands for a control without a mapping, an unknown index, no synth or
    // nothing playing.
    const Kel::Synth* synth = known ? plugin->currentSynth.load() : nullptr;
    const int mapped = synth ? synth->userControls[static_cast<std::size_t>(index)] : -1;
    if (synth && plugin->playing.load() && mapped != -1)
        std::snprintf(text, labelSize, "%d", mapped);
    else
        std::snprintf(text, labelSize, "-");
}

// ---- The hand-off ------------------------------------------------------------------

void PresetBrowserVstiEditor::onGuiThread(std::function<void()> work, std::uintptr_t key)
{
    Vantor::gui::GuiQueue& queue = Vantor::gui::GuiQueue::instance();
    // On the GUI thread the work is done before this returns, so it overtakes anything still
    // queued. Older work under the same key is dropped first, or it would later put back an
    // outdated value.
    if (queue.onGuiThread()) {
        // What waits under the key is older than this.
        queue.discard(this, key);
        work();
        return;
    }
    // Work from other threads is dropped while no window is open, instead of waiting for the next
    // one.
    if (!windowOpen)
        return;
    // Copied now and compared when the work runs: if the window was closed and opened again in
    // between, the numbers differ and the work is skipped.
    const unsigned posted = opening;
    queue.post(
        [this, posted, work = std::move(work)] {
            if (frame && opening == posted)
                work();
        },
        this, key);
}

// ---- Handlers ----------------------------------------------------------------------

void PresetBrowserVstiEditor::onSliderPageSelected(const void*, const int& selected)
{
    onGuiThread([this, selected] {
        // The bank is noted before the frame is tested, so a selection made on the GUI thread
        // counts even without a window.
        bank = selected;
        if (!frame)
            return;
        // Slider i shows parameter bank * sliderCount + i. With 8 sliders, for instance, bank 2
        // would show parameters 16 to 23.
        for (int i = 0; i < sliderCount; ++i)
            if (sliders[i])
                sliders[i]->setValue(plugin->getParameter(bank * sliderCount + i));
    });
}

void PresetBrowserVstiEditor::onSliderValueChanged(const void*, const std::tuple<int, float>& change)
{
    // The values are copied because the tuple belongs to the caller. The key is the index plus
    // one, so control 0 uses key 1.
    const int index = std::get<0>(change);
    const float value = std::get<1>(change);
    // Keyed per control: of a burst only the last value waits for the GUI thread.
    onGuiThread(
        [this, index, value] {
            // A control outside the shown bank needs no update here: selecting its bank reads the
            // current values from the plugin.
            if (!frame || index < bank * sliderCount || index >= bank * sliderCount + sliderCount)
                return;
            if (VSTGUI::CControl* slider = sliders[index - bank * sliderCount])
                slider->setValue(value);
        },
        static_cast<std::uintptr_t>(index) + 1);
}

void PresetBrowserVstiEditor::onConfigWindowRequested(const void*, const Poco::UInt64&)
{
    onGuiThread([this] { showConfigWindow(); });
}

void PresetBrowserVstiEditor::onModalPanelCloseRequested(const void*, const Poco::UInt64&)
{
    onGuiThread([this] { closeModalPanel(); });
}

void PresetBrowserVstiEditor::onAboutPanelRequested(const void*, const Poco::UInt64&)
{
    onGuiThread([this] { showInfoPanel(); });
}

void PresetBrowserVstiEditor::onMessageRequested(const void*, const char**& lines)
{
    showMessageLines(lines);
}

void PresetBrowserVstiEditor::onMessagePanelRequested(const void*, const char** const& lines)
{
    showMessageLines(lines);
}

void PresetBrowserVstiEditor::showMessageLines(const char* const* lines)
{
    // The caller's own lines can be used here, embedded view included, because the panel takes
    // them before the event returns.
    if (Vantor::gui::GuiQueue::instance().onGuiThread()) {
        showMessagePanel(lines);
        return;
    }
    // The caller's array may be gone when the work runs, so the texts are copied now.
    // std::function needs work that can be copied; the shared pointer lets all copies of it use
    // one set of strings.
    auto copy = std::make_shared<const CopiedLines>(lines);
    // The list of pointers is a temporary that lives until showMessagePanel returns, and copy
    // keeps the strings behind it alive for as long.
    onGuiThread([this, copy] { showMessagePanel(copy->pointers().data()); });
}

void PresetBrowserVstiEditor::onOpenHostIORequested(const void*, const Poco::UInt64&)
{
    onGuiThread([this] { openHostIOSettings(); });
}

void PresetBrowserVstiEditor::onToggleControlNumbers(const void*, const Poco::UInt64&)
{
    onGuiThread([this] {
        labelMode = !labelMode;
        // The whole frame is redrawn, because the mode changes every slider's label.
        if (frame)
            frame->invalid();
    });
}

void PresetBrowserVstiEditor::onUserControlLabelQuery(const void*, const std::tuple<int, char*>& query)
{
    // Answered on the asking thread, unlike the handlers around it: the caller's buffer must be
    // filled by the time the event returns.
    onParameterDisplayRequested(std::get<0>(query), std::get<1>(query));
}

void PresetBrowserVstiEditor::onBuyCreditsPageRequested(const void*, const Poco::UInt64&)
{
    onGuiThread([this] { openBuyCreditsPage(); });
}

void PresetBrowserVstiEditor::onNewVersionAvailable(const void*, Poco::UInt64&)
{
    // The version numbers are read from the configuration when the notice runs, not taken from the
    // event.
    onGuiThread([this] { showNewVersionNotice(); });
}
