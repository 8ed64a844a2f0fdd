// The options window: what a skin must hold for the editor to open, the
// titles beside the widgets, the close button's place, the settings each
// widget changes and the settings file written when the window goes, keys
// that are never shown in the clear, the refresh rate's positions, the
// bandwidth slider and the credits shared by two instances' windows, and the
// credits refresh against the stand-in service on a task thread.
#include "OptionsFixture.h"

#include "core/KelConfiguration.h"
#include "core/KelEventHub.h"
#include "editor/AvailableSynthsListDisplayer.h"
#include "editor/OptionsLinks.h"
#include "editor/OptionsWidgets.h"
#include "editor/PresetBrowserContextListDisplayer.h"
#include "kel-preset-service/KelPresetService.h"
#include "platform/gui/COffscreenContext.h"
#include "platform/gui/DrawableText.h"
#include "platform/gui/GuiQueue.h"
#include "platform/vst/VstKeyCode.h"
#include "support/EventRecorder.h"
#include "support/ShotPath.h"
#include "toolkit/GuiProperties.h"
#include "toolkit/ModalObscurer.h"
#include "toolkit/MyTextEdit.h"

#include <Poco/File.h>
#include <Poco/Util/PropertyFileConfiguration.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

using namespace VSTGUI;

namespace {

// The home's skin file without the line of key, plus extra lines.
void editSkin(const std::string& skinFolder, const std::string& key, const std::string& extra = "")
{
    const std::string path = skinFolder + "skin.properties";
    std::ifstream in(path);
    std::stringstream kept;
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, key.size() + 1, key + " ") != 0 && line.compare(0, key.size() + 1, key + "=") != 0)
            kept << line << "\n";
    in.close();
    std::ofstream(path) << kept.str() << extra;
}

int labelsIn(const CViewContainer& container)
{
    int labels = 0;
    for (int32_t i = 0; i < container.getNbViews(); ++i)
        if (dynamic_cast<const OptionsTitleClass*>(container.getView(i)))
            ++labels;
    return labels;
}

const OptionsTitleClass* labelIn(const CViewContainer& container, const std::string& text)
{
    for (int32_t i = 0; i < container.getNbViews(); ++i)
        if (const auto* label = dynamic_cast<const OptionsTitleClass*>(container.getView(i)))
            if (label->text == text)
                return label;
    return nullptr;
}

} // namespace

// ---- Skin ----------------------------------------------------------------------------

class OptionsSkinKey : public OptionsTest, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        openAtSetUp = false;
        OptionsTest::SetUp();
    }
    void prepareHome() override { editSkin(home->skinFolder(), GetParam()); }
};

TEST_P(OptionsSkinKey, AMissingKeyFailsTheOpeningNamingIt)
{
    ASSERT_FALSE(openEditor());
    ASSERT_EQ(dialogs->calls().size(), 1u);
    EXPECT_EQ(dialogs->calls()[0].title, "Error opening editor");
    EXPECT_NE(dialogs->calls()[0].text.find(GetParam()), std::string::npos) << dialogs->calls()[0].text;
    EXPECT_EQ(frame(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Keys, OptionsSkinKey,
                         testing::Values("Options.backgroundColor", "Options.BandwidthSlider.handleSize",
                                         "Options.AvailableSynthsPanel.list.scrollbarWidth",
                                         "Options.AvailableSynthsBox.size"));

class OptionsCloseButton : public OptionsTest, public testing::WithParamInterface<std::pair<const char*, CPoint>> {
protected:
    void prepareHome() override
    {
        editSkin(home->skinFolder(), "Options.ConfigCloseButton.position",
                 std::string("Options.ConfigCloseButton.position = ") + GetParam().first + "\n");
    }
};

TEST_P(OptionsCloseButton, SitsAgainstTheWindowsEdgesFromItsFirstShowing)
{
    PresetBrowserConfigWindow* window = showOptions();
    ASSERT_NE(window, nullptr);
    ConfigCloseButton* button = child<ConfigCloseButton>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->getViewSize().getTopLeft(), GetParam().second);
    // A second showing does not move it again.
    editor->closeModalPanel();
    ASSERT_EQ(showOptions(), window);
    EXPECT_EQ(button->getViewSize().getTopLeft(), GetParam().second);
}

// The default skin's window is 600 x 520; the button 24 x 24.
INSTANTIATE_TEST_SUITE_P(Positions, OptionsCloseButton,
                         testing::Values(std::make_pair("-40x8", CPoint(560, 8)), std::make_pair("0x0", CPoint(600, 0)),
                                         std::make_pair("10x-30", CPoint(10, 490))));

TEST_F(OptionsTest, TitlesSitBesideTheirWidgetsOncePerShowing)
{
    for (int showing = 0; showing < 3; ++showing) {
        PresetBrowserConfigWindow* window = showOptions();
        ASSERT_NE(window, nullptr) << showing;
        // Seven titled widgets in the window, the synth panel's title inside it.
        EXPECT_EQ(labelsIn(*window), 7) << showing;
        EXPECT_EQ(labelsIn(*window->synthsPanel), 1) << showing;
        // The close button acts after the double-click time and writes the settings once.
        settingsWrites->take();
        clickOn(child<ConfigCloseButton>());
        EXPECT_EQ(shownWindow(), window) << showing;
        clock->advance(Vantor::IClickable::clickDelayMs + 1);
        idle();
        EXPECT_EQ(shownWindow(), nullptr) << showing;
        EXPECT_EQ(settingsWrites->take(), 1) << showing;
        EXPECT_EQ(labelsIn(*window), 0) << showing;
        EXPECT_EQ(labelsIn(*window->synthsPanel), 0) << showing;
    }
    PresetBrowserConfigWindow* window = showOptions();
    // "Options.AutosortCheckBox" at 24x48, its title at 26x0 from it.
    const OptionsTitleClass* sortTitle = labelIn(*window, "Sort tags by number of matches");
    ASSERT_NE(sortTitle, nullptr);
    EXPECT_EQ(sortTitle->getViewSize().getTopLeft(), CPoint(50, 48));
    // The panel's title at 8x4 in the panel's own coordinates.
    const OptionsTitleClass* panelTitle = labelIn(*window->synthsPanel, "Synths");
    ASSERT_NE(panelTitle, nullptr);
    EXPECT_EQ(panelTitle->getViewSize().getTopLeft(), CPoint(8, 4));
    render("options-window");
}

TEST_F(OptionsTest, ARequestWhileTheAboutPanelIsUpLeavesIt)
{
    const Poco::UInt64 zero = 0;
    kel->events.aboutPanelRequested.notify(this, zero);
    VSTGUI::CView* about = editor->getShownPanel();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(showOptions(), nullptr);
    EXPECT_EQ(editor->getShownPanel(), about);
}

TEST_F(OptionsTest, EventLinksFireTheirEventsAndTheHostLinkNeedsTheOutsideHost)
{
    ASSERT_NE(showOptions(), nullptr);
    EXPECT_EQ(child<OpenHostIOLink>(), nullptr);
    CreditBuyLink* buy = child<CreditBuyLink>();
    ASSERT_NE(buy, nullptr);
    clickOn(buy);
    ASSERT_EQ(pages->opened().size(), 1u);
    EXPECT_EQ(pages->opened()[0], makerWebAddress + "/kel/buy-credits");

    // Inside the outside host the window gets its I/O link, built at the next opening.
    int calls = 0;
    kel->tindraHandle = &calls;
    kel->tindraSettingsCallback = [](void* handle) { ++*static_cast<int*>(handle); };
    dispatch(effEditClose);
    ASSERT_TRUE(openEditor());
    ASSERT_NE(showOptions(), nullptr);
    OpenHostIOLink* hostIO = child<OpenHostIOLink>();
    ASSERT_NE(hostIO, nullptr);
    clickOn(hostIO);
    EXPECT_EQ(calls, 1);
    dispatch(effEditClose);
    kel->tindraHandle = nullptr;
    kel->tindraSettingsCallback = nullptr;
}

// ---- Settings ------------------------------------------------------------------------

// Each check box's title, read from the skin, says what the box does, which
// is seen through the setting it changes: the sort box orders every tag list
// by its number of matches while set, by level and name while clear (at the
// next search); the update box turns the check for a newer version of Kel
// on and off.
TEST_F(OptionsTest, CheckBoxTitlesSayWhatTheBoxesDo)
{
    PresetBrowserConfigWindow* window = showOptions();
    ASSERT_NE(window, nullptr);
    KelConfiguration& settings = *KelConfiguration::instance();
    // The tag lists behind the window after the next search: each one's ids
    // in order, and whether every list is in the order of the sort box.
    std::vector<Poco::UInt32> shown;
    const auto listsSorted = [&](bool byMatches) {
        kel->context->refresh(true);
        idle();
        shown.clear();
        bool sorted = true;
        int lists = 0;
        for (int32_t i = 0; i < frame()->getNbViews(); ++i) {
            auto* list = dynamic_cast<PresetBrowserContextListDisplayer*>(frame()->getView(i));
            if (!list)
                continue;
            ++lists;
            auto* source = static_cast<ContextResultsDataSource*>(list->source);
            for (int32_t row = 0; row < source->getCount(); ++row) {
                ContextResultsDataSource::Item item;
                source->getItem(row, item);
                shown.push_back(item.id);
            }
            sorted = sorted && inSortOrder(*source, byMatches);
        }
        return lists == 6 && sorted;
    };
    struct Box {
        CControl* box;
        const char* skinClass;
        const char* title;
        bool& setting;
        std::function<bool(bool set)> effect;   // null: the setting is all there is to see
    } boxes[] = {
        {child<AutosortCheckBox>(), "Options.AutosortCheckBox", "Sort tags by number of matches",
         settings.database.autoSort, listsSorted},
        {child<AutoUpdateCheckBox>(), "Options.AutoupdateCheckBox", "Check periodically for new versions of Kel",
         settings.server.checkForNewVersions, nullptr},
    };
    render("options-check-boxes");
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.skinClass);
        ASSERT_NE(b.box, nullptr);
        EXPECT_EQ(Vantor::GuiProperties::instance()->getString(std::string(b.skinClass) + ".title"), b.title);
        const OptionsTitleClass* label = labelIn(*window, b.title);
        EXPECT_NE(label, nullptr);
        if (!label)
            continue;
        EXPECT_EQ(label->getViewSize().getTopLeft(), b.box->getViewSize().getTopLeft() + CPoint(26, 0));
        EXPECT_LE(label->getViewSize().right, window->getViewSize().getWidth());
        std::vector<Poco::UInt32> orders[2];
        // Set by default: cleared, then set again.
        for (const bool set : {false, true}) {
            clickOn(b.box);
            EXPECT_EQ(b.box->getValue() != 0.f, set);
            EXPECT_EQ(b.setting, set);
            if (b.effect) {
                EXPECT_TRUE(b.effect(set)) << set;
                orders[set] = shown;
            }
        }
        if (b.effect) {
            EXPECT_NE(orders[false], orders[true]) << "the two orders differ";
        }
    }
}

TEST_F(OptionsTest, CheckBoxesAndRefreshRateAreReadBackFromTheSettingsFile)
{
    ASSERT_NE(showOptions(), nullptr);
    auto* sort = child<AutosortCheckBox>();
    auto* update = child<AutoUpdateCheckBox>();
    auto* rate = child<RefreshRateSlider>();
    ASSERT_TRUE(sort && update && rate);
    // The defaults: both set, 2 seconds.
    EXPECT_EQ(sort->getValue(), 1.f);
    EXPECT_EQ(update->getValue(), 1.f);
    clickOn(sort);
    clickOn(update);
    EXPECT_FALSE(KelConfiguration::instance()->database.autoSort);
    EXPECT_FALSE(KelConfiguration::instance()->server.checkForNewVersions);
    EXPECT_EQ(settingsWrites->take(), 0) << "written only when the window goes";

    // A press at a quarter of the track (the inner rectangle, 2 pixels in).
    const CRect track = CRect(rate->getViewSize()).inset(2, 2);
    const struct {
        float position;
        int seconds;
    } positions[] = {{0.f, 60}, {0.25f, 45}, {0.5f, 30}, {0.75f, 15}, {1.f, 1}};
    for (const auto& p : positions) {
        CPoint where(track.left + p.position * track.getWidth(), track.top + 2);
        shownWindow()->localToFrame(where);
        click(where.x, where.y);
        EXPECT_EQ(KelConfiguration::instance()->vsti.refreshRateUI, p.seconds) << p.position;
    }
    editor->closeModalPanel();
    EXPECT_EQ(settingsWrites->take(), 1);
    Poco::AutoPtr<Poco::Util::PropertyFileConfiguration> stored(
        new Poco::Util::PropertyFileConfiguration(home->db().folder() + "kel.properties"));
    EXPECT_FALSE(stored->getBool("presetDatabase.autoSort"));
    EXPECT_FALSE(stored->getBool("server.checkForNewVersions"));
    EXPECT_EQ(stored->getInt("server.refreshRateUI"), 1);

    // And back: set again, shown set at the next opening.
    ASSERT_NE(showOptions(), nullptr);
    clickOn(child<AutosortCheckBox>());
    editor->closeModalPanel();
    stored = new Poco::Util::PropertyFileConfiguration(home->db().folder() + "kel.properties");
    EXPECT_TRUE(stored->getBool("presetDatabase.autoSort"));
}

// At either end of a slider its label there keeps clear of the handle: the
// columns beside the handle show the bare track, no letters.
TEST_F(OptionsTest, EndLabelsKeepClearOfTheHandleAtBothEnds)
{
    ASSERT_NE(showOptions(), nullptr);
    for (Vantor::AbstractSlider* slider :
         {static_cast<Vantor::AbstractSlider*>(child<RefreshRateSlider>()),
          static_cast<Vantor::AbstractSlider*>(child<BandwidthSlider>())}) {
        ASSERT_NE(slider, nullptr);
        for (float end : {1.f, 0.f}) {
            SCOPED_TRACE(std::to_string(end) + " " + (dynamic_cast<RefreshRateSlider*>(slider) ? "refresh" : "bandwidth"));
            slider->setValue(end);
            slider->invalid();
            render(end == 1.f ? "options-slider-high-end" : "options-slider-low-end");
            const Vantor::SliderProperties* look = slider->getCurrentProperties();
            const CColor track = end == 1.f ? look->fillColor : look->backgroundColor;
            // Two columns beside the handle, past the column its edge blends into.
            CPoint beside(end == 1.f ? slider->getHandleRect().left - 3 : slider->getHandleRect().right + 1,
                          slider->getViewSize().top);
            slider->localToFrame(beside);
            const int height = int(slider->getViewSize().getHeight());
            int letters = 0;
            for (int x = int(beside.x); x < int(beside.x) + 2; ++x)
                for (int y = int(beside.y) + 3; y < int(beside.y) + height - 3; ++y)
                    letters += frame()->getBackBuffer()->getPixel(x, y) != track ? 1 : 0;
            EXPECT_EQ(letters, 0);
        }
    }
}

TEST_F(OptionsTest, EndLabelsStepPastTheHandleNearTheirEnds)
{
    ASSERT_NE(showOptions(), nullptr);
    for (Vantor::AbstractSlider* slider :
         {static_cast<Vantor::AbstractSlider*>(child<RefreshRateSlider>()),
          static_cast<Vantor::AbstractSlider*>(child<BandwidthSlider>())}) {
        ASSERT_NE(slider, nullptr);
        const std::string name = dynamic_cast<RefreshRateSlider*>(slider) ? "refresh" : "bandwidth";
        const Vantor::SliderProperties* look = slider->getCurrentProperties();
        const COffscreenContext& drawn = *frame()->getBackBuffer();
        auto show = [&](float value) {
            slider->setValue(value);
            slider->invalid();
            render("options-slider-" + name + "-" + std::to_string(int(value * 100)));
        };
        auto inFrame = [&](CRect rect) {
            CPoint topLeft = rect.getTopLeft();
            slider->localToFrame(topLeft);
            return rect.moveTo(topLeft);
        };
        auto near = [](const CColor& a, const CColor& b, int distance) {
            return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue) <= distance;
        };
        // How wide the label of one half of the body is drawn: from its
        // first column with text to its last, the handle (and the column
        // beside it, which its edge blends into) left out.
        auto labelWidth = [&](bool lowHalf) {
            const CRect body = inFrame(CRect(slider->getViewSize()).inset(2, 2));
            CRect handle = inFrame(slider->getHandleRect());
            handle.inset(-1, 0);
            const int middle = int((body.left + body.right) / 2);
            int first = -1, last = -1;
            for (int x = lowHalf ? int(body.left) : middle; x < (lowHalf ? middle : int(body.right)); ++x)
                for (int y = int(body.top); y < int(body.bottom); ++y)
                    if (!handle.pointInside(CPoint(x, y)) && near(drawn.getPixel(x, y), look->textColor, 96)) {
                        first = first < 0 ? x : first;
                        last = x;
                    }
            return first < 0 ? 0 : last - first + 1;
        };
        struct End {
            float rest;              // where the handle leaves the label alone
            float positions[5];
            bool lowHalf;
        } ends[] = {
            {0.f, {0.01f, 0.03f, 0.06f, 0.1f, 0.15f}, true},
            {1.f, {0.85f, 0.9f, 0.94f, 0.97f, 0.99f}, false},
        };
        for (const End& end : ends) {
            show(end.rest);
            const int whole = labelWidth(end.lowHalf);
            ASSERT_GT(whole, 15);
            for (float value : end.positions) {
                SCOPED_TRACE(name + " at " + std::to_string(value));
                show(value);
                // The handle is drawn whole: its border and its face, no glyph over them.
                const CRect handle = inFrame(slider->getHandleRect());
                // The handle's foot reaches below the view, which cuts it off.
                const int bottom = std::min(int(handle.bottom), int(inFrame(slider->getViewSize()).bottom));
                int covered = 0;
                for (int y = int(handle.top); y < bottom; ++y)
                    for (int x = int(handle.left); x < int(handle.right); ++x) {
                        const bool edge = x == int(handle.left) || x == int(handle.right) - 1 || y == int(handle.top) ||
                                          y == int(handle.bottom) - 1;
                        covered += drawn.getPixel(x, y) != (edge ? look->handleBorderColor : look->handleBackgroundColor);
                    }
                EXPECT_EQ(0, covered);
                // The label is drawn whole beside it.
                EXPECT_NEAR(whole, labelWidth(end.lowHalf), 1);
            }
        }
    }
}

TEST_F(OptionsTest, RefreshRatePositionFollowsTheSettingUnclampedAndIsNotWrittenBack)
{
    const struct {
        int seconds;
        float position;
    } settings[] = {{60, 0.f}, {30, 0.50847f}, {2, 0.98305f}, {1, 1.f}, {0, 1.01695f}, {120, -1.01695f}};
    for (const auto& s : settings) {
        // Each opening of the editor builds the window anew.
        dispatch(effEditClose);
        KelConfiguration::instance()->vsti.refreshRateUI = s.seconds;
        ASSERT_TRUE(openEditor());
        ASSERT_NE(showOptions(), nullptr);
        EXPECT_NEAR(child<RefreshRateSlider>()->getValue(), s.position, 1e-4) << s.seconds;
        editor->closeModalPanel();
        EXPECT_EQ(KelConfiguration::instance()->vsti.refreshRateUI, s.seconds);
    }
}

class OptionsKeys : public OptionsTest {
protected:
    void prepareHome() override { home->db().temp().addSetting("server.userKey", "stored-key"); }

    Vantor::MyTextEdit* edit() const { return dynamic_cast<Vantor::MyTextEdit*>(frame()->getFocusView()); }
    void pressKey(unsigned char virtualKey)
    {
        VstKeyCode key{};
        key.virt = virtualKey;
        frame()->onKeyDown(key);
    }
    // Whether any pixel of rect (in the frame) has colour.
    bool anyPixel(const CRect& rect, const CColor& colour) const
    {
        for (int y = static_cast<int>(rect.top); y < rect.bottom; ++y)
            for (int x = static_cast<int>(rect.left); x < rect.right; ++x)
                if (frame()->getBackBuffer()->getPixel(x, y) == colour)
                    return true;
        return false;
    }
};

TEST_F(OptionsKeys, KeysChangeOnCommitOnlyTrimmedAndAreNeverDrawnInTheClear)
{
    ASSERT_NE(showOptions(), nullptr);
    UserKeyTextBox* user = child<UserKeyTextBox>();
    DesignerKeyTextBox* designer = child<DesignerKeyTextBox>();
    ASSERT_TRUE(user && designer);
    EXPECT_EQ(user->text, UserKeyTextBox::masked("stored-key"));
    EXPECT_EQ(designer->text, "");

    struct Case {
        const char* name;
        std::string typed;
        bool commit;
        std::string key;
    };
    const std::string japanese = "\xE9\x8D\xB5\xE3\x81\xAE\xE5\x80\xA4";   // three characters
    const std::string longKey(500, 'k');
    const Case cases[] = {
        {"typed, then Escape", "ignored", false, "stored-key"},
        {"blanks and a line end around it", " \tnew-key\r\n", true, "new-key"},
        {"in Japanese", japanese, true, japanese},
        {"500 characters", longKey, true, longKey},
        {"an empty commit empties it", "  ", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clickOn(user);
        ASSERT_NE(edit(), nullptr);
        EXPECT_TRUE(edit()->getSecureStyle());
        EXPECT_STREQ(edit()->getText(), "") << "the edit never starts from the key";
        edit()->setText(c.typed.c_str());
        pressKey(c.commit ? VKEY_RETURN : VKEY_ESCAPE);
        EXPECT_EQ(edit(), nullptr);
        EXPECT_EQ(KelConfiguration::instance()->server.getUserKey(), c.key);
        EXPECT_EQ(user->text, Vantor::gui::drawableText(UserKeyTextBox::masked(c.key)));
    }
    EXPECT_EQ(UserKeyTextBox::masked(japanese), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");

    // The designer key, drawn: bullets in the box's text colour, no log line.
    clickOn(designer);
    ASSERT_NE(edit(), nullptr);
    edit()->setText("WWWWWWWW");
    pressKey(VKEY_RETURN);
    EXPECT_EQ(KelConfiguration::instance()->server.getDesignerKey(), "WWWWWWWW");
    render("options-keys");
    CRect box = designer->getViewSize();
    CPoint corner = box.getTopLeft();
    shownWindow()->localToFrame(corner);
    box.moveTo(corner);
    const CColor text = Vantor::GuiProperties::instance()->readColor("Options.DesignerKeyTextBox.foregroundColor");
    EXPECT_TRUE(anyPixel(box.inset(4, 4), text));
    editor->closeModalPanel();
    EXPECT_TRUE(home->home().logLines("WWWWWWWW").empty());
    Poco::AutoPtr<Poco::Util::PropertyFileConfiguration> stored(
        new Poco::Util::PropertyFileConfiguration(home->db().folder() + "kel.properties"));
    EXPECT_EQ(stored->getString("server.designerKey"), "WWWWWWWW");
    EXPECT_EQ(stored->getString("server.userKey"), "");
}

// ---- Two instances -------------------------------------------------------------------

class OptionsTwoInstances : public OptionsTest {
protected:
    void SetUp() override
    {
        OptionsTest::SetUp();
        other = home->home().createInstance(host);
        ASSERT_NE(other, nullptr);
        otherEditor = dynamic_cast<PresetBrowserVstiEditor*>(PluginHome::instance(other)->getEditor());
        otherEditor->platformType = kOffscreen;
        ASSERT_EQ(other->dispatcher(other, effEditOpen, 0, 0, &parentWindow, 0), 1);
        const Poco::UInt64 zero = 0;
        PluginHome::instance(other)->events.configWindowRequested.notify(this, zero);
        otherWindow = dynamic_cast<PresetBrowserConfigWindow*>(otherEditor->getFrame()->getModalView());
        ASSERT_NE(otherWindow, nullptr);
    }
    void TearDown() override
    {
        if (other)
            PluginHome::close(other);
        OptionsTest::TearDown();
    }
    template <class T>
    T* otherChild() const
    {
        for (int32_t i = 0; i < otherWindow->getNbViews(); ++i)
            if (T* found = dynamic_cast<T*>(otherWindow->getView(i)))
                return found;
        return nullptr;
    }

    AEffect* other = nullptr;
    PresetBrowserVstiEditor* otherEditor = nullptr;
    PresetBrowserConfigWindow* otherWindow = nullptr;
};

TEST_F(OptionsTwoInstances, OneBandwidthSliderMovesTheOtherAndCreditsReachBoth)
{
    ASSERT_NE(showOptions(), nullptr);
    BandwidthSlider* mine = child<BandwidthSlider>();
    BandwidthSlider* theirs = otherChild<BandwidthSlider>();
    ASSERT_TRUE(mine && theirs);
    // Both show the stored limit the instances announced when their editors opened.
    EXPECT_FLOAT_EQ(mine->getValue(), 0.5f);
    EXPECT_FLOAT_EQ(theirs->getValue(), 0.5f);

    EventRecorder recorder(nullptr);
    const CRect track = CRect(mine->getViewSize()).inset(2, 2);
    CPoint where(track.left + 0.75 * track.getWidth(), track.top + 2);
    shownWindow()->localToFrame(where);
    click(where.x, where.y);
    // The press and the release each announce the value once; nothing echoes.
    EXPECT_EQ(recorder.payloads("bandwidthLimitChanged").size(), 2u);
    EXPECT_FLOAT_EQ(mine->getValue(), 0.75f);
    EXPECT_FLOAT_EQ(theirs->getValue(), 0.75f);
    EXPECT_DOUBLE_EQ(KelConfiguration::instance()->server.bandwidthLimit, 0.75);

    // Credits announced on a task thread reach both displays at the drain.
    struct {
        Poco::Int32 credits;
        const char* shown;
    } const amounts[] = {{250, "250"}, {0, "0"}, {-1, ""}};
    for (const auto& a : amounts) {
        std::thread task([&a] { KelPluginEventHub::creditsChanged.notify(nullptr, a.credits); });
        task.join();
        idle();
        other->dispatcher(other, effEditIdle, 0, 0, nullptr, 0);
        EXPECT_EQ(child<CreditsDisplayer>()->text, a.shown);
        EXPECT_EQ(otherChild<CreditsDisplayer>()->text, a.shown);
    }
}

// ---- Credits against the service -----------------------------------------------------

class OptionsCredits : public OptionsTest {
protected:
    void prepareHome() override
    {
        service = std::make_unique<KelPresetService>(home->home().root() + "/service/");
        service->start(0);
        ASSERT_TRUE(service->catalogue().exec("INSERT INTO users (id, user_key, credits) VALUES (1, 'user-key', 17)"));
        Poco::File(service->publicKeyPath()).copyTo(home->db().folder() + "server.pem");
        const TempHome& settings = home->db().temp();
        settings.addSetting("server.listenerURL", service->listenerURL());
        settings.addSetting("server.userKey", "user-key");
        settings.addSetting("server.offlineMode", "false");
    }
    void TearDown() override
    {
        OptionsTest::TearDown();
        if (service)
            service->stop();
    }

    std::unique_ptr<KelPresetService> service;
};

TEST_F(OptionsCredits, RefreshAsksTheServiceOnATaskThreadAndShowsItsAmount)
{
    ASSERT_NE(showOptions(), nullptr);
    CreditsDisplayer* credits = child<CreditsDisplayer>();
    CreditRefresherTextLink* refresh = child<CreditRefresherTextLink>();
    ASSERT_TRUE(credits && refresh);
    // Going online at the opening asked once already.
    ASSERT_TRUE(idleUntil([&] { return credits->text == "17"; }));

    ASSERT_TRUE(service->catalogue().exec("UPDATE users SET credits=42 WHERE id=1"));
    EventRecorder recorder(nullptr);
    clickOn(refresh);
    EXPECT_TRUE(refresh->isRefreshing());
    EXPECT_EQ(refresh->text, "Refreshing...");
    ASSERT_TRUE(idleUntil([&] { return !refresh->isRefreshing(); }));
    EXPECT_EQ(credits->text, "42");
    EXPECT_EQ(refresh->text, "Refresh");
    for (const EventRecorder::Event& event : recorder.of("creditsChanged"))
        EXPECT_NE(event.thread, std::this_thread::get_id()) << "asked on the GUI thread";
}

TEST_F(OptionsTest, RefreshOfflineDoesNothing)
{
    ASSERT_NE(showOptions(), nullptr);
    CreditRefresherTextLink* refresh = child<CreditRefresherTextLink>();
    EventRecorder recorder(nullptr);
    clickOn(refresh);
    idle();
    EXPECT_FALSE(refresh->isRefreshing());
    EXPECT_EQ(refresh->text, "Refresh");
    EXPECT_TRUE(recorder.of("creditsChanged").empty());
}
