// PresetBrowserVstiEditor: the editor of one Kel instance. The instance
// creates it in its constructor (a database-less instance has none) and
// deletes it in its destructor; the host opens and closes the window through
// it any number of times in between. While closed it holds only its
// subscriptions and a little display state (slider bank, label mode, the last
// reported counts); open builds the frame over the skin's "Frame.background"
// with its widgets, the UI timer and the modal panels, close takes them all
// down again.
//
// Threads: the host's GUI thread, recorded at every open, builds, draws and
// clicks everything. A handler reached there acts at once; reached on any
// other thread (server tasks, the request thread, the scan) it posts its whole
// work, with copies of its payload, to the GUI-thread queue with the editor
// as owner, and close discards what has not run. Posts made while the window
// is closed are dropped (nothing of a closed window runs later); a slider
// value is posted under its control's key, so the last value wins. Nothing of
// the editor runs on the audio thread: the core announces from there through
// its request thread. The label query answers on the asking thread.
//
// Lifetime: the frame owns the widgets added to it; the editor holds one
// reference of its own to each panel and to the obscurer from open to close,
// and the frame one more to the panel shown and to the obscurer while a panel
// is shown.
#pragma once

#include "editor/MsgPanel.h"
#include "editor/PresetSearchResultsDataSource.h"
#include "editor/PresetBrowserVstiFrame.h"
#include "platform/gui/AEffGUIEditor.h"
#include "toolkit/ConstraintLayoutStrategy.h"
#include "toolkit/StrategyContainer.h"

#include <Poco/Types.h>

#include <atomic>
#include <cstdint>
#include <functional>

class PresetBrowserVsti;
namespace VSTGUI {
class CControl;
}
namespace Vantor {
class AbstractPanel;
class ModalObscurer;
}
class HelpBox;

class PresetBrowserVstiEditor : public AEffGUIEditor {
public:
    using Frame = Vantor::StrategyContainer<Vantor::ConstraintLayoutStrategy, PresetBrowserVstiFrame>;
    static constexpr int sliderCount = 8;
    // The slider label buffer of userControlLabelQuery, terminating zero included.
    static constexpr int labelSize = 64;

    // Registers with plugin and subscribes the handlers. GUI thread.
    explicit PresetBrowserVstiEditor(PresetBrowserVsti* plugin);
    // Closes a window still open, then unsubscribes. GUI thread.
    ~PresetBrowserVstiEditor() override;
    PresetBrowserVstiEditor(const PresetBrowserVstiEditor&) = delete;
    PresetBrowserVstiEditor& operator=(const PresetBrowserVstiEditor&) = delete;

    // The size of "Frame.background" (kept from the first call in the
    // process). False, with one "*** ..." log line, when the skin has no
    // readable bitmap there; never throws.
    bool getRect(ERect** rect) override;
    // Builds the window in parent (an X11 window id, or anything non-null
    // with platformType kOffscreen). On any failure the error box is shown,
    // one "*** PresetBrowserVstiEditor::open: ..." line is logged, everything
    // built is taken down again and the answer is false.
    bool open(void* parent) override;
    // Takes the window down (a shown panel first, which saves the settings).
    void close() override;
    // The frame's idle work, then realtimeSynthInfoChanged when the sounding
    // or cached instrument count changed since the last report.
    void idle() override;

    // The UI timer's tick: re-runs the browse context's search when it is
    // marked dirty and not terminating, with the wait cursor meanwhile.
    void refreshSearchIfDirty();

    // The modal panels. Showing does nothing while the window is closed or
    // another panel is shown; showMessagePanel replaces the message text in
    // every case. Taking a panel down writes the settings file once.
    void showMessagePanel(const char* const* lines);
    void showConfigWindow();
    void showInfoPanel();
    void closeModalPanel();
    // The panel shown, or null.
    VSTGUI::CView* getShownPanel() const { return shownPanel; }

    // The buy-credits page of the maker's web site in the user's browser.
    void openBuyCreditsPage();
    // The outside host's audio and MIDI settings, when it registered them.
    void openHostIOSettings();
    // The new-version notice as a message (see the .cpp for when it is due).
    void showNewVersionNotice();

    // Writes user control index's label into text (labelSize bytes): the
    // hosted parameter's name, or in number mode its number or "-".
    void onParameterDisplayRequested(int index, char* text);
    bool showsControlNumbers() const { return labelMode; }

    Frame* getEditorFrame() const { return editorFrame; }
    Vantor::ModalObscurer* getObscurer() const { return obscurer; }
    MsgPanel* getMessagePanel() const { return messagePanel; }
    HelpBox* getHelpBox() const { return helpBox; }

    // Where open puts the frame: into the host's X11 window, or, for tests
    // and benchmarks, nowhere (kOffscreen).
    VSTGUI::PlatformType platformType = VSTGUI::kX11EmbedWindowID;

    // The result list's source; lives as long as the editor.
    PresetSearchResultsDataSource* getResultsSource() { return &resultsSource; }

protected:
    // The rectangle of a skin name (its ".position" and ".size"), (0, 0, 1, 1) where they are missing.
    static VSTGUI::CRect skinRect(const char* name);

    // The steps of open that build the widgets, in the order open calls them.
    virtual void createContextLists();
    virtual void createResultList();
    virtual void createControlSliders();
    virtual void createToolbarButtons();
    virtual void createStoreWidgets();
    virtual void createConfigWindow();
    virtual void createMessagePanel();
    virtual void createInfoPanel();

    PresetBrowserVsti* plugin;
    Frame* editorFrame = nullptr;   // the frame as its own type; null while closed
    // Borrowed from the frame; null until the sliders exist.
    VSTGUI::CControl* sliders[sliderCount] = {};
    Vantor::AbstractPanel* configWindow = nullptr;
    Vantor::AbstractPanel* infoPanel = nullptr;
    MsgPanel* messagePanel = nullptr;
    Vantor::ModalObscurer* obscurer = nullptr;
    HelpBox* helpBox = nullptr;     // borrowed from the frame

private:
    // ---- The widgets of open, by area (each in its own source file) -------------

    // Search box, counter and page buttons (PresetBrowserVstiEditorSearch.cpp).
    void createSearchWidgets();

    // Clear and sort buttons (PresetBrowserVstiEditorToolbar.cpp).
    void createSearchButtons();
    // The output level control.
    void createLevelControl();
    // The online button of the store widgets.
    void createOnlineButton();

    // Trash and favourites icons (PresetBrowserVstiEditorTags.cpp).
    void createTagIcons();
    // The cart icon of the store widgets.
    void createShopCartIcon();

    // Current preset name (PresetBrowserVstiEditorControls.cpp).
    void createPresetNameDisplayer();
    // The 128-slot bank.
    void createPresetBank();
    // The sounding and cached instrument counts.
    void createSynthInfo();
    // The price of the current preset, of the store widgets.
    void createPriceDisplayer();

    // The buy box of the store widgets (PresetBrowserVstiEditorStore.cpp).
    void createBuyBox();

    void wire(bool on);
    // The body of open inside its guard.
    bool build(void* parent);
    // Shows panel over the obscurer unless one is shown.
    void showModalPanel(VSTGUI::CView* panel);
    void takeDownModalPanel();
    void reportCounts();

    // Runs work at once on the GUI thread; from another thread posts it
    // (key 0: in order with the others; else replacing the pending work of
    // the same key) while the window is open, to run only if that opening
    // of the window is still up.
    void onGuiThread(std::function<void()> work, std::uintptr_t key = 0);

    // Handlers, in the order they are subscribed.
    void onSliderPageSelected(const void* sender, const int& bank);
    void onSliderValueChanged(const void* sender, const std::tuple<int, float>& change);
    void onConfigWindowRequested(const void* sender, const Poco::UInt64& unused);
    void onModalPanelCloseRequested(const void* sender, const Poco::UInt64& unused);
    void onAboutPanelRequested(const void* sender, const Poco::UInt64& unused);
    void onMessageRequested(const void* sender, const char**& lines);
    void onMessagePanelRequested(const void* sender, const char** const& lines);
    void onOpenHostIORequested(const void* sender, const Poco::UInt64& unused);
    void onToggleControlNumbers(const void* sender, const Poco::UInt64& unused);
    void onUserControlLabelQuery(const void* sender, const std::tuple<int, char*>& query);
    void onBuyCreditsPageRequested(const void* sender, const Poco::UInt64& unused);
    void onNewVersionAvailable(const void* sender, Poco::UInt64& unused);

    // Shows lines (a copy made on another thread) as a message.
    void showMessageLines(const char* const* lines);

    PresetSearchResultsDataSource resultsSource;

    // ---- Members of the areas, each area's own block ---------------------------

    // Result list (PresetBrowserVstiEditorResults.cpp).

    // Search (PresetBrowserVstiEditorSearch.cpp).

    // Toolbar (PresetBrowserVstiEditorToolbar.cpp).

    // Tags (PresetBrowserVstiEditorTags.cpp).

    // Controls (PresetBrowserVstiEditorControls.cpp).

    // Store and about panel (PresetBrowserVstiEditorStore.cpp).
    // The store panel's purchases: made with the first window, kept with the
    // editor, so that a purchase under way ends before the instance goes.
    std::shared_ptr<class PurchaseRunner> purchases;
    // The about panel's host line ("product version\n") and its list.
    std::string hostLine;
    const char* hostLines[2] = {};

    // Options window (PresetBrowserVstiEditorOptions.cpp).

    // ---- End of the areas' blocks -----------------------------------------------

    VSTGUI::CView* shownPanel = nullptr;
    bool labelMode = false;          // false: parameter names, true: numbers
    int soundingCount = 0;
    int cachedCount = 0;
    int bank = 0;
    // Whether the window is open, and which opening it is, as other threads see them.
    std::atomic<bool> windowOpen{false};
    std::atomic<unsigned> opening{0};
};
