// The toolbar's widgets in an opened editor: clicks on the fake clock, the
// requests they fire (recorded, with their threads), what the core makes of
// them in the browse context, the glows by pixels after ticks of a glow
// manager the test runs itself, and the skin keys they need.
#include "ToolbarFixture.h"

#include "core/KelConfiguration.h"
#include "core/KelDBContext.h"
#include "core/KelEventHub.h"
#include "editor/GlobalLevelControl.h"
#include "editor/OnlineButton.h"
#include "editor/PanelButtons.h"
#include "editor/PresetImportButton.h"
#include "editor/PresetStepButtons.h"
#include "editor/PresetUploadButton.h"
#include "editor/SearchButtons.h"
#include "platform/gui/COptionMenu.h"
#include "platform/gui/GuiQueue.h"
#include "toolkit/GuiProperties.h"

#include <Poco/String.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <type_traits>
#include <thread>

using namespace VSTGUI;

namespace {

// A field of every row of the browse context's page.
template <class Field>
auto pageOf(KelDBContext& context, Field field)
{
    Poco::Mutex::ScopedLock guard(context.lock);
    std::vector<std::decay_t<decltype(context.searchResults.results[0].*field)>> values;
    for (const auto& row : context.searchResults.results)
        values.push_back(row.*field);
    return values;
}

std::vector<Poco::UInt32> pageIds(KelDBContext& context)
{
    return pageOf(context, &KelDBBase::PresetResult::itemId);
}

// The pixels of rect in what frame drew last, row by row.
std::vector<CColor> pixelsOf(const CFrame& frame, const CRect& rect)
{
    std::vector<CColor> pixels;
    for (int y = static_cast<int>(rect.top); y < rect.bottom; ++y)
        for (int x = static_cast<int>(rect.left); x < rect.right; ++x)
            pixels.push_back(frame.getBackBuffer()->getPixel(x, y));
    return pixels;
}

// Answers the menu with the entry at index (the sort menu is flat), or
// dismisses it for -1; remembers which entry carried the check mark.
class SortMenuPresenter : public Vantor::gui::MenuPresenter {
public:
    Vantor::gui::MenuChoice present(COptionMenu& menu, CFrame*, const CPoint&) override
    {
        ++shown;
        checked = -1;
        titles.clear();
        for (int32_t i = 0; i < menu.getNbEntries(); ++i) {
            titles.push_back(menu.getEntry(i)->getTitle());
            if (menu.getEntry(i)->isChecked())
                checked = i;
        }
        Vantor::gui::MenuChoice choice;
        if (pick >= 0)
            choice = {&menu, pick};
        return choice;
    }
    int32_t pick = -1;
    int32_t checked = -1;
    int shown = 0;
    std::vector<std::string> titles;
};

} // namespace

// Next, previous, online, options and about act 300 ms after the release of
// a single click, once; a double click on them does nothing at all.
TEST_F(ToolbarHomeTest, ASingleClickActsAfterItsReleaseAndADoubleClickDoesNothing)
{
    struct Case {
        const char* event;
        std::function<CView&()> button;
    };
    const Case cases[] = {
        {"nextPresetRequested", [this]() -> CView& { return widget<NextPresetButton>(); }},
        {"previousPresetRequested", [this]() -> CView& { return widget<PreviousPresetButton>(); }},
        {"onlineModeChanged", [this]() -> CView& { return widget<OnlineButton>(); }},
        {"configWindowRequested", [this]() -> CView& { return widget<ConfigButton>(); }},
        {"aboutPanelRequested", [this]() -> CView& { return widget<InfoButton>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        CView& button = c.button();
        press(button, kLButton);
        wait(299);
        EXPECT_TRUE(firedBy(c.event, &button).empty());
        wait(1);
        EXPECT_EQ(firedBy(c.event, &button).size(), 1u);
        wait(1000);
        EXPECT_EQ(firedBy(c.event, &button).size(), 1u);
        // A panel the click brought up goes, so that the next press reaches the toolbar.
        editor->closeModalPanel();
        recorder->clear();

        press(button, kLButton);
        wait(100);
        press(button, kLButton | kDoubleClick);
        wait(1000);
        EXPECT_TRUE(firedBy(c.event, &button).empty());
    }
    // The online click went online and the double click left it so.
    EXPECT_EQ(widget<OnlineButton>().getValue(), 1.f);
}

// The instance steps through the results the buttons ask for, turning the
// page at its edge.
TEST_F(ToolbarHomeTest, NextAndPreviousMakeTheNeighbouringResultCurrentAcrossAPage)
{
    KelDBContext& context = *kel->context;
    const std::vector<Poco::UInt32> firstPage = pageIds(context);
    ASSERT_EQ(firstPage.size(), 20u);
    const auto becomes = [&](Poco::UInt32 id) {
        for (int i = 0; i < 2000 && context.currentPresetId != id; ++i) {
            idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return context.currentPresetId == id;
    };
    const unsigned int start = firstPage[18];
    kel->events.presetSelectRequested.notify(nullptr, start);
    ASSERT_TRUE(becomes(firstPage[18]));

    press(widget<NextPresetButton>(), kLButton);
    wait(300);
    EXPECT_TRUE(becomes(firstPage[19]));
    press(widget<NextPresetButton>(), kLButton);
    wait(300);
    const std::vector<Poco::UInt32> secondPage = pageIds(context);
    ASSERT_FALSE(secondPage.empty());
    EXPECT_NE(secondPage.front(), firstPage.front());
    EXPECT_TRUE(becomes(secondPage.front()));
    press(widget<PreviousPresetButton>(), kLButton);
    wait(300);
    EXPECT_EQ(pageIds(context), firstPage);
    EXPECT_TRUE(becomes(firstPage[19]));
    EXPECT_EQ(recorder->of("nextPresetRequested").size(), 2u);
    EXPECT_EQ(recorder->of("previousPresetRequested").size(), 1u);
}

// Over an empty database the buttons that act on results change nothing,
// and the options button glows.
TEST_F(ToolbarTest, OverAnEmptyDatabaseStepsAndSortsChangeNothing)
{
    auto presenter = std::make_shared<SortMenuPresenter>();
    const auto previous = Vantor::gui::installMenuPresenter(presenter);
    presenter->pick = 2;
    press(widget<NextPresetButton>(), kLButton);
    press(widget<PreviousPresetButton>(), kLButton);
    wait(300);
    press(widget<SearchSortModeButton>(), kLButton);
    Vantor::gui::installMenuPresenter(previous);
    EXPECT_EQ(kel->context->currentPresetId, 0u);
    EXPECT_TRUE(pageIds(*kel->context).empty());
    EXPECT_TRUE(recorder->of("currentPresetChanged").empty());
    EXPECT_TRUE(widget<ConfigButton>().active.load());
}

// Click, Shift-click and the double clicks of both buttons on the import button.
TEST_F(ToolbarHomeTest, ImportButtonClicks)
{
    PresetImportButton& button = widget<PresetImportButton>();
    struct Case {
        int32_t buttons;
        bool doubleClick;
        std::vector<std::string> fired;   // the import requests and toggles, in order
        bool autoImport;
    };
    const Case cases[] = {
        {kLButton, false, {"importPresetRequested"}, false},
        {kLButton | kShift, false, {"importAllPresetsRequested"}, false},
        {kRButton, false, {"importPresetRequested"}, false},
        {kRButton, true, {}, false},
        {kLButton, true, {"autoImportToggled true"}, true},
        {kLButton, true, {"autoImportToggled false"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.buttons) + (c.doubleClick ? " double" : " single"));
        recorder->clear();
        press(button, c.buttons);
        if (c.doubleClick)
            press(button, c.buttons | kDoubleClick);
        wait(300);
        std::vector<std::string> fired;
        for (const std::string& line : recorder->lines())
            if (line.rfind("import", 0) == 0 || line.rfind("autoImport", 0) == 0)
                fired.push_back(line);
        EXPECT_EQ(fired, c.fired);
        EXPECT_EQ(button.active.load(), c.autoImport);
    }
    // The disabled look of a preset for sale blocks nothing.
    kel->events.presetForSaleSelected.notify(nullptr, EditorHome::forSale);
    EXPECT_TRUE(button.disabled);
    recorder->clear();
    press(button, kLButton);
    wait(300);
    EXPECT_EQ(recorder->of("importPresetRequested").size(), 1u);
    kel->events.boughtPresetSelected.notify(nullptr, EditorHome::bought);
    EXPECT_FALSE(button.disabled);
}

// With auto-import on, the program changes a tick gathers give one import,
// fired on the GUI thread; a change reported while it is off is dropped by
// the double click that switches it on.
TEST_F(ToolbarHomeTest, AutoImportImportsOncePerTickOnTheGuiThread)
{
    PresetImportButton& button = widget<PresetImportButton>();
    const auto reportFromAnotherThread = [this](int times) {
        std::thread host([this, times] {
            for (int i = 0; i < times; ++i)
                kel->events.hostedPresetChanged.notify(nullptr, 0);
        });
        host.join();
    };

    reportFromAnotherThread(1);
    idle();
    EXPECT_TRUE(button.importPending);
    tick(3);
    EXPECT_TRUE(recorder->of("importPresetRequested").empty());
    press(button, kLButton);
    press(button, kLButton | kDoubleClick);
    EXPECT_TRUE(button.active.load());
    tick(3);
    EXPECT_TRUE(recorder->of("importPresetRequested").empty());

    reportFromAnotherThread(2);
    glow->tick();
    EXPECT_TRUE(recorder->of("importPresetRequested").empty()) << "fired on the glow manager's thread";
    idle();
    const auto imports = recorder->of("importPresetRequested");
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_EQ(imports[0].thread, std::this_thread::get_id());
    EXPECT_EQ(imports[0].sender, &button);
    tick(3);
    EXPECT_EQ(recorder->of("importPresetRequested").size(), 1u);
    reportFromAnotherThread(1);
    tick();
    EXPECT_EQ(recorder->of("importPresetRequested").size(), 2u);
}

// The online button by pixels after the glow has risen: no glow offline or
// without transfers, the upload glow while uploading, the plain glow while
// only downloading.
TEST_F(ToolbarHomeTest, OnlineGlowFollowsTheModeAndTheTransfers)
{
    OnlineButton& button = widget<OnlineButton>();
    const CRect rect = button.getViewSize();
    enum Look { none, upload, download };
    struct Case {
        const char* name;
        bool online;
        bool tags;
        Poco::UInt32 preset;
        Poco::UInt32 downloading;
        Look look;
    };
    const Case cases[] = {
        {"offline", false, false, 0, 0, none},
        {"offline-transferring", false, true, 5, 6, none},
        {"online", true, false, 0, 0, none},
        {"tags-up", true, true, 0, 0, upload},
        {"preset-up", true, false, 5, 0, upload},
        {"down", true, false, 0, 6, download},
        {"up-and-down", true, true, 5, 6, upload},
    };
    std::vector<CColor> seen[3][2];   // look, online
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // From a still button, so that each glow rises from 0.
        KelEventHub::onlineModeChanged.notify(nullptr, false);
        KelEventHub::presetUploading.notify(nullptr, 0);
        KelEventHub::tagsUploading.notify(nullptr, false);
        KelEventHub::presetDownloading.notify(nullptr, 0);
        KelEventHub::onlineModeChanged.notify(nullptr, c.online);
        if (c.tags)
            KelEventHub::tagsUploading.notify(nullptr, true);
        if (c.preset)
            KelEventHub::presetUploading.notify(nullptr, c.preset);
        if (c.downloading)
            KelEventHub::presetDownloading.notify(nullptr, c.downloading);
        tick(10);
        render(std::string("toolbar-online-") + c.name);
        EXPECT_EQ(button.active.load(), c.look != none);
        std::vector<CColor>& expected = seen[c.look][c.online];
        const std::vector<CColor> drawn = pixelsOf(*frame(), rect);
        if (expected.empty())
            expected = drawn;
        EXPECT_EQ(drawn, expected);
    }
    EXPECT_NE(seen[none][true], seen[upload][true]);
    EXPECT_NE(seen[none][true], seen[download][true]);
    EXPECT_NE(seen[upload][true], seen[download][true]);
    EXPECT_NE(seen[none][false], seen[none][true]);

    // A preset upload ending while tags still go up: the later one decides.
    KelEventHub::presetDownloading.notify(nullptr, 0);
    KelEventHub::tagsUploading.notify(nullptr, true);
    KelEventHub::presetUploading.notify(nullptr, 7);
    EXPECT_TRUE(button.active.load());
    KelEventHub::presetUploading.notify(nullptr, 0);
    EXPECT_FALSE(button.active.load());
    // Going offline stops the glow at once, also handed over from a task thread.
    KelEventHub::presetUploading.notify(nullptr, 7);
    EXPECT_TRUE(button.active.load());
    std::thread task([] { KelEventHub::onlineModeChanged.notify(nullptr, false); });
    task.join();
    idle();
    EXPECT_FALSE(button.active.load());
    EXPECT_EQ(button.getValue(), 0.f);
}

// Outside designer mode the upload button looks disabled and does nothing;
// a designer online with a local preset current sees it enabled, and its
// click and double click ask for the uploads.
TEST_F(ToolbarHomeTest, UploadButtonServesDesignersOnly)
{
    PresetUploadButton& button = widget<PresetUploadButton>();
    const CRect rect = button.getViewSize();
    render("toolbar-upload-disabled");
    const std::vector<CColor> disabledLook = pixelsOf(*frame(), rect);
    EXPECT_TRUE(button.disabled);

    Kel::PresetData local;
    local.itemId = EditorHome::local;
    KelEventHub::onlineModeChanged.notify(nullptr, true);
    kel->events.currentPresetChanged.notify(nullptr, local);
    EXPECT_TRUE(button.disabled);
    recorder->clear();
    press(button, kLButton);
    press(button, kLButton | kDoubleClick);
    press(button, kLButton);
    wait(300);
    EXPECT_TRUE(recorder->of("uploadCurrentPresetRequested").empty());
    EXPECT_TRUE(recorder->of("uploadAllPresetsRequested").empty());

    KelConfiguration::instance()->server.setDesignerKey("designer");
    KelEventHub::onlineModeChanged.notify(nullptr, false);
    EXPECT_TRUE(button.disabled);
    std::thread task([] { KelEventHub::onlineModeChanged.notify(nullptr, true); });
    task.join();
    idle();
    EXPECT_FALSE(button.disabled);
    render("toolbar-upload-enabled");
    EXPECT_NE(pixelsOf(*frame(), rect), disabledLook);

    Kel::PresetData service;
    service.itemId = EditorHome::mine;
    kel->events.currentPresetChanged.notify(nullptr, service);
    EXPECT_TRUE(button.disabled);
    kel->events.currentPresetChanged.notify(nullptr, local);
    EXPECT_FALSE(button.disabled);

    KelEventHub::onlineModeChanged.notify(nullptr, false);
    recorder->clear();
    press(button, kLButton);
    wait(300);
    EXPECT_EQ(firedBy("uploadCurrentPresetRequested", &button).size(), 1u);
    press(button, kLButton);
    press(button, kLButton | kDoubleClick);
    wait(300);
    EXPECT_EQ(firedBy("uploadAllPresetsRequested", &button).size(), 1u);
    EXPECT_EQ(firedBy("uploadCurrentPresetRequested", &button).size(), 1u);
    EXPECT_FALSE(button.active.load());
}

// No synth enabled: the options button glows until the first synth is
// enabled, and only a new opening looks again.
TEST_F(ToolbarTest, OptionsButtonGlowsUntilTheFirstSynthIsEnabled)
{
    ConfigButton& button = widget<ConfigButton>();
    const CRect rect = button.getViewSize();
    EXPECT_TRUE(button.active.load());
    tick(10);
    render("toolbar-options-glowing");
    const std::vector<CColor> glowing = pixelsOf(*frame(), rect);

    std::thread scan([] { KelEventHub::synthEnabled.notify(nullptr, 1); });
    scan.join();
    idle();
    EXPECT_FALSE(button.active.load());
    render("toolbar-options-still");
    EXPECT_NE(pixelsOf(*frame(), rect), glowing);
    KelEventHub::synthDisabled.notify(nullptr, 1);
    tick(10);
    EXPECT_FALSE(button.active.load());

    closeEditor();
    ASSERT_TRUE(openEditor());
    EXPECT_TRUE(widget<ConfigButton>().active.load());
}

// The sort menu lists the orders with the current one checked; a choice
// re-sorts the results and is the default of the next opening; a dismissed
// menu changes nothing.
TEST_F(ToolbarHomeTest, SortMenuChoosesTheOrderOfTheResults)
{
    auto presenter = std::make_shared<SortMenuPresenter>();
    const auto previous = Vantor::gui::installMenuPresenter(presenter);
    KelDBContext& context = *kel->context;
    const std::vector<Poco::UInt32> byName = pageIds(context);
    std::vector<std::string> names = pageOf(context, &KelDBBase::PresetResult::name);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return Poco::icompare(a, b) < 0;
    }));

    presenter->pick = -1;
    press(widget<SearchSortModeButton>(), kLButton);
    EXPECT_EQ(presenter->titles, (std::vector<std::string>{"Sort by name", "Sort by date",
                                                           "Sort by ratings, then by name",
                                                           "Sort by ratings, then by date"}));
    EXPECT_EQ(presenter->checked, 0);
    EXPECT_TRUE(recorder->of("searchOrderingRequested").empty());
    EXPECT_EQ(pageIds(context), byName);

    presenter->pick = 1;
    press(widget<SearchSortModeButton>(), kRButton);
    EXPECT_EQ(recorder->payloads("searchOrderingRequested"), (std::vector<std::string>{"1"}));
    EXPECT_NE(pageIds(context), byName);
    EXPECT_EQ(KelConfiguration::instance()->database.defaultSortingMode, 1);
    presenter->pick = -1;
    press(widget<SearchSortModeButton>(), kLButton);
    EXPECT_EQ(presenter->checked, 1);

    closeEditor();
    ASSERT_TRUE(openEditor());
    EXPECT_EQ(widget<SearchSortModeButton>().ordering, 1);
    press(widget<SearchSortModeButton>(), kLButton);
    EXPECT_EQ(presenter->checked, 1);

    presenter->pick = 0;
    press(widget<SearchSortModeButton>(), kLButton);
    EXPECT_EQ(pageIds(context), byName);
    Vantor::gui::installMenuPresenter(previous);
}

// The clear button brings the default search back at a press of the left button.
TEST_F(ToolbarHomeTest, ClearButtonRestoresTheDefaultResults)
{
    KelDBContext& context = *kel->context;
    const std::vector<Poco::UInt32> all = pageIds(context);
    context.setSearchText("Kars");
    ASSERT_NE(pageIds(context), all);
    const std::vector<Poco::UInt32> found = pageIds(context);
    ClearSearchButton& button = widget<ClearSearchButton>();
    press(button, kRButton);
    EXPECT_EQ(pageIds(context), found);
    EXPECT_TRUE(recorder->of("searchClearRequested").empty());
    press(button, kLButton | kShift);
    EXPECT_EQ(firedBy("searchClearRequested", &button).size(), 1u);
    EXPECT_EQ(pageIds(context), all);
}

// Ctrl-click sets unity gain; a drag with the left button alone sets the
// level from the pointer; a plain press and the other combinations set nothing.
TEST_F(ToolbarTest, LevelControlDragsAndResets)
{
    GlobalLevelControl& level = widget<GlobalLevelControl>();
    const CRect rect = level.getViewSize();
    const CPoint middle((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    EXPECT_EQ(level.getValue(), 0.5f);
    const auto fired = [this] { return recorder->payloads("outputLevelChanged"); };

    CPoint at(middle);
    frame()->onMouseDown(at, CButtonState(kLButton));
    EXPECT_TRUE(fired().empty());
    at = CPoint(middle.x, rect.top - 30);
    frame()->onMouseMoved(at, CButtonState(kLButton));
    at = CPoint(middle.x, rect.bottom - rect.getHeight() / 4);
    frame()->onMouseMoved(at, CButtonState(kLButton));
    at = CPoint(middle.x, rect.top);
    frame()->onMouseMoved(at, CButtonState(kLButton | kShift));
    frame()->onMouseUp(at, CButtonState(kLButton));
    EXPECT_EQ(fired(), (std::vector<std::string>{"1", "0.25"}));
    EXPECT_EQ(level.getValue(), 0.25f);
    EXPECT_NE(kel->gain.load(), 1.f);
    render("toolbar-level-quarter");

    recorder->clear();
    for (int32_t buttons : {kLButton | kControl | kShift, kRButton | kControl, kLButton | kShift}) {
        at = middle;
        frame()->onMouseDown(at, CButtonState(buttons));
        at = CPoint(middle.x, rect.top);
        frame()->onMouseMoved(at, CButtonState(buttons));
        frame()->onMouseUp(at, CButtonState(buttons));
    }
    EXPECT_TRUE(fired().empty());

    at = middle;
    frame()->onMouseDown(at, CButtonState(kLButton | kControl));
    frame()->onMouseUp(at, CButtonState(kLButton | kControl));
    EXPECT_EQ(fired(), (std::vector<std::string>{"0.5"}));
    EXPECT_EQ(kel->gain.load(), 1.f);
    EXPECT_EQ(level.getValue(), 0.5f);
}

// Every widget says what it does while the pointer is over it, and clears
// the help line when it leaves.
TEST_F(ToolbarTest, HelpTextsWhileHovered)
{
    struct Case {
        std::function<CView&()> widget;
        const char* text;
    };
    const Case cases[] = {
        {[this]() -> CView& { return widget<NextPresetButton>(); }, "Click to move to the next preset in the results list"},
        {[this]() -> CView& { return widget<PreviousPresetButton>(); },
         "Click to move to the previous preset in the results list"},
        {[this]() -> CView& { return widget<OnlineButton>(); }, "Click to set online."},
        {[this]() -> CView& { return widget<PresetImportButton>(); },
         "Click to import current preset. Double-click to toggle autoimport mode."},
        {[this]() -> CView& { return widget<PresetUploadButton>(); },
         "Click to upload current preset. Double-click to upload all."},
        {[this]() -> CView& { return widget<ConfigButton>(); },
         "Click to define active plugins and configure Kel settings..."},
        {[this]() -> CView& { return widget<InfoButton>(); }, "About Kel..."},
        {[this]() -> CView& { return widget<ClearSearchButton>(); }, "Click to reset the current search."},
        {[this]() -> CView& { return widget<SearchSortModeButton>(); }, "Click to change search results sort option."},
        {[this]() -> CView& { return widget<GlobalLevelControl>(); },
         "Drag to change global output volume. Ctrl-click to reset to default and bypass all level adjustment."},
    };
    for (const Case& c : cases) {
        CView& view = c.widget();
        SCOPED_TRACE(c.text);
        recorder->clear();
        const CRect& r = view.getViewSize();
        CPoint over(r.left + 2, r.top + 2), away(2, 690);
        frame()->onMouseMoved(over, 0);
        frame()->onMouseMoved(away, 0);
        const auto texts = firedBy("helpTextChanged", &view);
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0].payload, c.text);
        EXPECT_EQ(texts[1].payload, "(null)");
    }

    // The online button's text is the one of the state when the pointer enters.
    OnlineButton& online = widget<OnlineButton>();
    const struct {
        bool uploading;
        Poco::UInt32 downloading;
        const char* text;
    } states[] = {
        {true, 1, "Kel is currently uploading. Click to set offline."},
        {false, 1, "Kel is currently downloading. Click to set offline."},
        {false, 0, "Click to set offline."},
    };
    KelEventHub::onlineModeChanged.notify(nullptr, true);
    for (const auto& s : states) {
        KelEventHub::tagsUploading.notify(nullptr, s.uploading);
        KelEventHub::presetDownloading.notify(nullptr, s.downloading);
        recorder->clear();
        const CRect& r = online.getViewSize();
        CPoint over(r.left + 2, r.top + 2), away(2, 690);
        frame()->onMouseMoved(over, 0);
        frame()->onMouseMoved(away, 0);
        EXPECT_EQ(firedBy("helpTextChanged", &online).at(0).payload, s.text);
    }
    KelEventHub::onlineModeChanged.notify(nullptr, false);
}

// The toolbar as the default skin draws it: every widget draws over the
// background.
TEST_F(ToolbarTest, TheDefaultSkinDrawsEveryWidget)
{
    render("toolbar");
    const auto background = backgroundImage();
    const std::vector<std::function<CView&()>> widgets = {
        [this]() -> CView& { return widget<NextPresetButton>(); },
        [this]() -> CView& { return widget<PreviousPresetButton>(); },
        [this]() -> CView& { return widget<OnlineButton>(); },
        [this]() -> CView& { return widget<PresetImportButton>(); },
        [this]() -> CView& { return widget<PresetUploadButton>(); },
        [this]() -> CView& { return widget<ConfigButton>(); },
        [this]() -> CView& { return widget<InfoButton>(); },
        [this]() -> CView& { return widget<ClearSearchButton>(); },
        [this]() -> CView& { return widget<SearchSortModeButton>(); },
        [this]() -> CView& { return widget<GlobalLevelControl>(); },
    };
    for (const auto& view : widgets) {
        const CRect rect = view().getViewSize();
        int differing = 0;
        for (int y = static_cast<int>(rect.top); y < rect.bottom; ++y)
            for (int x = static_cast<int>(rect.left); x < rect.right; ++x)
                differing += pixel(x, y) != background->getPixel(x, y);
        EXPECT_GT(differing, 0) << rect.left << "," << rect.top;
    }
}

// A skin without a key the toolbar needs, or with a level scaling that is
// not a number, fails the opening with a box that names the key.
TEST_F(EditorTest, ASkinWithoutAToolbarKeyFailsTheOpeningNamingIt)
{
    struct Case {
        const char* key;
        const char* value;   // null: absent
    };
    // The glow record is kept from the first opening that builds it, so its case comes first.
    const Case cases[] = {
        {"UploadButton.glowBitmap", nullptr},
        {"GlobalLevel.scaling", nullptr},
        {"GlobalLevel.scaling", "abc"},
    };
    Vantor::GuiProperties* skin = Vantor::GuiProperties::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + (c.value ? c.value : "(absent)"));
        const std::string kept = skin->getString(c.key);
        if (c.value)
            skin->setString(c.key, c.value);
        else
            skin->remove(c.key);
        const size_t boxes = dialogs->calls().size();
        EXPECT_FALSE(openEditor());
        ASSERT_EQ(dialogs->calls().size(), boxes + 1);
        EXPECT_NE(dialogs->calls().back().text.find(c.key), std::string::npos) << dialogs->calls().back().text;
        skin->setString(c.key, kept);
    }
    ASSERT_TRUE(openEditor());
}

// Online with a service that answers "offline": the click returns at once,
// the client falls back offline on its task thread and the button follows.
TEST_F(ToolbarServiceTest, TheButtonFollowsTheClientBackOffline)
{
    service->injectFault(KelPresetService::Fault::offlineTrue, 1000);
    // The first reply waits, so the button's online state can be seen
    // before the client falls back, however the threads are scheduled.
    service->injectFault(KelPresetService::Fault::holdReply, 1);
    OnlineButton& button = widget<OnlineButton>();
    press(button, kLButton);
    wait(300);
    for (int i = 0; i < 3000 && service->heldCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(service->heldCount(), 1);
    idle(2);
    EXPECT_EQ(button.getValue(), 1.f);
    service->releaseHeld();
    for (int i = 0; i < 3000 && button.getValue() != 0.f; ++i) {
        idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(button.getValue(), 0.f);
    const auto modes = recorder->of("onlineModeChanged");
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes.front().payload, "true");
    EXPECT_EQ(modes.front().thread, std::this_thread::get_id());
    EXPECT_EQ(modes.back().payload, "false");
    EXPECT_NE(modes.back().thread, std::this_thread::get_id());
}
