// The skin classes of the options window: every key of each class with its
// default and fallback, the keys whose absence or bad value stops a record or
// a panel, which records the window's construction and its first drawing
// build, and the window drawn from one skin.
#include "skin/BitmapBox.h"
#include "skin/BitmapBoxNames.h"
#include "skin/ObjectWithTitle.h"
#include "skin/OptionsTitleClass.h"
#include "skin/Panel.h"
#include "skin/PanelNames.h"
#include "skin/SkinNames.h"
#include "skin/Slider.h"
#include "skin/StaticText.h"
#include "skin/TextEditVectorBox.h"
#include "skin/VectorCheckBox.h"

#include "GuiFixtures.h"
#include "core/Singleton.h"
#include "support/SkinFolder.h"
#include "support/SkinStrip.h"
#include "support/SkinTables.h"
#include "support/SkinnedFrameTest.h"
#include "support/TextFixtures.h"
#include "toolkit/GuiProperties.h"

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

using namespace VSTGUI;
using namespace Vantor;

namespace {

using OptionsPanel = Panel<PresetBrowserConfigWindowClassName>;
using SynthsPanel = ObjectWithTitle<Panel<AvailableSynthsPanelName>, OptionsTitleClass>;
using SortBox = ObjectWithTitle<VectorCheckBox<AutosortCheckBoxClassName>, OptionsTitleClass>;
using UpdateBox = ObjectWithTitle<VectorCheckBox<AutoUpdateCheckBoxClassName>, OptionsTitleClass>;
using UserKeyBox = ObjectWithTitle<TextEditVectorBox<UserKeyTextBoxClassName>, OptionsTitleClass>;
using DesignerKeyBox = ObjectWithTitle<TextEditVectorBox<DesignerKeyTextBoxClassName>, OptionsTitleClass>;
using BandwidthSlider = ObjectWithTitle<Slider<BandwidthSliderClassName>, OptionsTitleClass>;
using RefreshSlider = ObjectWithTitle<Slider<RefreshRateSliderClassName>, OptionsTitleClass>;
using Credits = ObjectWithTitle<StaticText<CreditsDisplayerClassName>, OptionsTitleClass>;
using CloseButton = BitmapBox<ConfigCloseButtonName>;

// The full skin: key, value and whether the record or panel fails without the key. Other tests
// depend on details here. "violet" is not in the colour file, and the auto-update box, the
// designer key box and the refresh slider have no title key. A key that becomes required or
// optional needs its flag changed with it.
const std::vector<SkinLine> optionsSkin = {
    {"Options.position", "50x20", false},
    {"Options.size", "600x400", false},
    {"Options.backgroundColor", "#202040", true},
    {"Options.borderColor", "#FFFFFF", true},
    {"Options.radius", "0", true},
    {"Options.borderWidth", "2", true},
    {"Options.AvailableSynthsPanel.position", "320x40", false},
    {"Options.AvailableSynthsPanel.size", "260x300", false},
    {"Options.AvailableSynthsPanel.backgroundColor", "#303030", true},
    {"Options.AvailableSynthsPanel.borderColor", "none", true},
    {"Options.AvailableSynthsPanel.radius", "0", true},
    {"Options.AvailableSynthsPanel.borderWidth", "0", true},
    {"Options.AvailableSynthsPanel.title", "Known synths", false},
    {"Options.AvailableSynthsPanel.title.position", "10x5", false},
    {"Options.Title.font", "Sans-10", true},
    {"Options.Title.textColor", "#FFFFFF", true},
    {"Options.Title.backgroundColor", "#804000", true},
    {"Options.Title.textColor.hover", "yellow", false},
    {"Options.CreditsDisplayer.font", "Sans-12-bold", true},
    {"Options.CreditsDisplayer.textColor", "#FFFF00", true},
    {"Options.CreditsDisplayer.backgroundColor", "#000000", true},
    {"Options.CreditsDisplayer.title", "Credits", false},
    {"Options.CreditsDisplayer.title.position", "(0, -16)", false},
    {"Options.AutosortCheckBox.borderColor", "#FFFFFF", true},
    {"Options.AutosortCheckBox.backgroundColor", "#000000", true},
    {"Options.AutosortCheckBox.backgroundColor.selected", "#00C000", false},
    {"Options.AutosortCheckBox.borderColor.hover", "violet", false},
    {"Options.AutosortCheckBox.borderWidth", "3", false},
    {"Options.AutosortCheckBox.radius", "4", false},
    {"Options.AutosortCheckBox.title", "Sort automatically", false},
    {"Options.AutosortCheckBox.title.position", "24x2", false},
    {"Options.AutoupdateCheckBox.borderColor", "#C0C0C0", true},
    {"Options.AutoupdateCheckBox.backgroundColor", "#000000", true},
    {"Options.AutoupdateCheckBox.foregroundColor", "#112233", false},
    {"Options.UserKeyTextBox.borderColor", "#808080", true},
    {"Options.UserKeyTextBox.backgroundColor", "#FFFFFF", true},
    {"Options.UserKeyTextBox.borderColor.hover", "#FF0000", false},
    {"Options.UserKeyTextBox.foregroundColor", "#00000080", false},
    {"Options.UserKeyTextBox.font", "Sans-11", true},
    {"Options.UserKeyTextBox.font.selected", "Sans-13-italic", false},
    {"Options.UserKeyTextBox.title", "User key", false},
    {"Options.UserKeyTextBox.title.position", "(0, -14)", false},
    {"Options.DesignerKeyTextBox.borderColor", "#808080", true},
    {"Options.DesignerKeyTextBox.backgroundColor", "#E0E0E0", true},
    {"Options.DesignerKeyTextBox.font", "Serif-9", true},
    {"Options.BandwidthSlider.borderColor", "#FFFFFF", true},
    {"Options.BandwidthSlider.backgroundColor", "#000040", true},
    {"Options.BandwidthSlider.fillColor", "#FF8000", true},
    {"Options.BandwidthSlider.handleBorderColor", "#FFFFFF", true},
    {"Options.BandwidthSlider.handleBackgroundColor", "#C0C0C0", true},
    {"Options.BandwidthSlider.font", "Sans-9", true},
    {"Options.BandwidthSlider.textColor", "#FFFFFF", true},
    {"Options.BandwidthSlider.fillColor.hover", "#FFA000", false},
    {"Options.BandwidthSlider.handleSize", "8x12", true},
    {"Options.BandwidthSlider.size", "200x16", true},
    {"Options.BandwidthSlider.title", "Bandwidth", false},
    {"Options.BandwidthSlider.title.position", "(0, -14)", false},
    {"Options.RefreshRateSlider.borderColor", "#FFFFFF", true},
    {"Options.RefreshRateSlider.backgroundColor", "#000040", true},
    {"Options.RefreshRateSlider.fillColor", "#00FF80", true},
    {"Options.RefreshRateSlider.handleBorderColor", "#FFFFFF", true},
    {"Options.RefreshRateSlider.handleBackgroundColor", "#C0C0C0", true},
    {"Options.RefreshRateSlider.font", "Sans-9", true},
    {"Options.RefreshRateSlider.textColor", "#FFFFFF", true},
    {"Options.RefreshRateSlider.handleSize", "(6, 10)", true},
    {"Options.RefreshRateSlider.size", "150x12", true},
    {"Options.ConfigCloseButton.backgroundBitmap", "close.png", true},
};

// The skin writes "yellow" in small letters and is still matched, since names are looked up in
// capitals. Adding VIOLET here would undo the fallback and error cases that use that name.
const char* optionsColors = "YELLOW = #FFFF00\n";

// Takes over the panel it is given: the reference from new is released here, after the last value
// has been read.
std::string panelText(AbstractPanel* panel)
{
    std::ostringstream out;
    out << panel->getViewSize() << " " << colorText(panel->getBackgroundColor()) << " "
        << colorText(panel->borderColor) << " " << panel->radius << " " << panel->borderWidth;
    panel->forget();
    return out.str();
}

// The order of the variants is the order of the parts between the bars in the expected texts:
// plain, hover, selected.
template <const char* N>
std::string checkBoxRecords()
{
    return boxRecords<N, VARIANT_NONE, VARIANT_HOVER, VARIANT_SELECTED>();
}

// Same order as for the check boxes, with the three fonts following as one last part.
template <const char* N>
std::string keyBoxRecords()
{
    return textBoxRecords<N, VARIANT_NONE, VARIANT_HOVER, VARIANT_SELECTED>();
}

// Every record (or panel) of each skin class, as text.
const SkinClassReaders classReaders = {
    {"Options", [] { return panelText(new OptionsPanel()); }},
    {"Options.AvailableSynthsPanel", [] { return panelText(new SynthsPanel()); }},
    {"Options.Title", [] { return labelRecords<OptionsTitleClassName>(); }},
    {"Options.CreditsDisplayer", [] { return labelRecords<CreditsDisplayerClassName>(); }},
    {"Options.AutosortCheckBox", [] { return checkBoxRecords<AutosortCheckBoxClassName>(); }},
    {"Options.AutoupdateCheckBox", [] { return checkBoxRecords<AutoUpdateCheckBoxClassName>(); }},
    {"Options.UserKeyTextBox", [] { return keyBoxRecords<UserKeyTextBoxClassName>(); }},
    {"Options.DesignerKeyTextBox", [] { return keyBoxRecords<DesignerKeyTextBoxClassName>(); }},
    {"Options.BandwidthSlider", [] { return sliderRecords<BandwidthSliderClassName>(); }},
    {"Options.RefreshRateSlider", [] { return sliderRecords<RefreshRateSliderClassName>(); }},
    {"Options.ConfigCloseButton", [] { return bitmapRecords<ConfigCloseButtonName, VARIANT_NONE, VARIANT_HOVER>(); }},
};

// The close button's bitmap: a frame for the value 0 above one for the value 1.
void writeCloseButton(const SkinFolder& skin)
{
    // Two frames of 16 by 16, one above the other, make the 16x32 that the record test expects.
    writeStrip(skin.path() + "close.png", 16, 16, {CColor(255, 0, 0), CColor(0, 0, 255)});
}

// The uses below pass no arguments and so get the full skin, with no key skipped and no value
// replaced.
std::string optionsSkinText(const std::string& skipKey = "", const std::map<std::string, std::string>& values = {})
{
    return skinText(optionsSkin, skipKey, values);
}

} // namespace

TEST(OptionsRecordsTest, KeysDefaultsAndFallbacksOfEachClass)
{
    // The colour file goes in together with the skin, because named colours such as "yellow" are
    // resolved while the records are built.
    SkinFolder skin(optionsSkinText(), optionsColors);
    // Has to come before the readers run, since the close button's record loads the bitmap.
    writeCloseButton(skin);
    const std::string white = "255,255,255,255", black = "0,0,0,255";
    // Colours are red, green, blue, alpha, so #00000080 reads 0,0,0,128. A box record lists
    // border, background and text colour, then border width and radius. A panel's rectangle is
    // position plus size: 50 + 600 = 650 and 20 + 400 = 420. The border colour "none" is white
    // with alpha 0. A text colour without its own key takes the border colour, as in the hover
    // part of the auto-update box: 192,192,192 and not its plain 17,34,51.
    struct Case {
        const char* skinClass;
        std::string expected;
    } cases[] = {
        {"Options", "(50, 20, 650, 420) 32,32,64,255 " + white + " 0 2"},
        {"Options.AvailableSynthsPanel", "(320, 40, 580, 340) 48,48,48,255 255,255,255,0 0 0"},
        // The hover record takes the plain key for each key it lacks; a colour
        // name of the colour file is looked up.
        {"Options.Title", "Sans-10-0 " + white + " 128,64,0,255 | Sans-10-0 255,255,0,255 128,64,0,255"},
        {"Options.CreditsDisplayer", "Sans-12-2 255,255,0,255 " + black + " | Sans-12-2 255,255,0,255 " + black},
        // Width, radius and text colour never fall back: 3 and 4 stay with
        // the default record; a hover colour the colour file lacks falls back.
        {"Options.AutosortCheckBox", white + " " + black + " " + white + " 3 4 | " + white + " " + black + " " +
                                         white + " 1 0 | " + white + " 0,192,0,255 " + white + " 1 0"},
        {"Options.AutoupdateCheckBox", "192,192,192,255 " + black + " 17,34,51,255 1 0 | 192,192,192,255 " + black +
                                           " 192,192,192,255 1 0 | 192,192,192,255 " + black +
                                           " 192,192,192,255 1 0"},
        // The hovered text takes the hover border colour, not the plain
        // foreground; each font falls back alone.
        {"Options.UserKeyTextBox", "128,128,128,255 " + white + " 0,0,0,128 1 0 | 255,0,0,255 " + white +
                                       " 255,0,0,255 1 0 | 128,128,128,255 " + white +
                                       " 128,128,128,255 1 0 | Sans-11-0 Sans-11-0 Sans-13-4"},
        {"Options.DesignerKeyTextBox", "128,128,128,255 224,224,224,255 128,128,128,255 1 0 | 128,128,128,255 "
                                       "224,224,224,255 128,128,128,255 1 0 | 128,128,128,255 224,224,224,255 "
                                       "128,128,128,255 1 0 | Serif-9-0 Serif-9-0 Serif-9-0"},
        {"Options.BandwidthSlider", white + " 0,0,64,255 255,128,0,255 " + white + " 192,192,192,255 Sans-9-0 " +
                                        white + " | " + white + " 0,0,64,255 255,160,0,255 " + white +
                                        " 192,192,192,255 Sans-9-0 " + white + " | 8,12 200,16"},
        {"Options.RefreshRateSlider", white + " 0,0,64,255 0,255,128,255 " + white + " 192,192,192,255 Sans-9-0 " +
                                          white + " | " + white + " 0,0,64,255 0,255,128,255 " + white +
                                          " 192,192,192,255 Sans-9-0 " + white + " | 6,10 150,12"},
        // The hover bitmap is the plain key's.
        {"Options.ConfigCloseButton", "16x32 | 16x32"},
    };
    // A class name without a reader makes at() throw instead of passing silently.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, readOutcome(classReaders.at(c.skinClass))) << c.skinClass;
}

TEST(OptionsRecordsTest, EachRequiredKeyIsNamedWhenAbsent)
{
    // The flags in the skin table say which keys are expected to be named, so the table is both
    // the input and the expectation.
    expectRequiredKeysNamed(optionsSkin, classReaders, optionsColors);
}

TEST(OptionsRecordsTest, MalformedValuesAreRefusedWithoutFallback)
{
    // Each row puts one value into the full skin and gives the outcome. A bad value in a variant
    // key is an error even though the plain key beside it is valid; falling back is for absent
    // keys and unknown colour names. Messages about colours and fonts repeat the value, those
    // about numbers and sizes name just the key. "none" as a bitmap is no error: the plain record
    // holds no bitmap, and the hover record follows it.
    expectOutcomes(optionsSkin, classReaders, {
        {"Options.radius", "round", "Syntax error: Options.radius"},
        {"Options.AvailableSynthsPanel.size", "wide", "Syntax error: Options.AvailableSynthsPanel.size"},
        {"Options.AvailableSynthsPanel.borderColor", "#XYZ",
         "Syntax error: Options.AvailableSynthsPanel.borderColor = #XYZ"},
        {"Options.Title.font.hover", "Sans-Heavy", "Syntax error: Options.Title.font.hover = Sans-Heavy"},
        {"Options.CreditsDisplayer.backgroundColor.hover", "#XYZ",
         "Syntax error: Options.CreditsDisplayer.backgroundColor.hover = #XYZ"},
        {"Options.AutosortCheckBox.borderWidth.selected", "thick",
         "Syntax error: Options.AutosortCheckBox.borderWidth.selected"},
        {"Options.AutoupdateCheckBox.radius", "round", "Syntax error: Options.AutoupdateCheckBox.radius"},
        {"Options.AutoupdateCheckBox.foregroundColor.hover", "#QQ",
         "Syntax error: Options.AutoupdateCheckBox.foregroundColor.hover = #QQ"},
        // A name the colour file lacks falls back only in a variant key.
        {"Options.AutoupdateCheckBox.borderColor", "violet", "Not found: VIOLET"},
        {"Options.UserKeyTextBox.font.hover", "Sans-11-shiny",
         "Syntax error: Options.UserKeyTextBox.font.hover = Sans-11-shiny"},
        {"Options.BandwidthSlider.handleSize", "8 by 12", "Syntax error: Options.BandwidthSlider.handleSize"},
        {"Options.RefreshRateSlider.textColor.hover", "#QQ",
         "Syntax error: Options.RefreshRateSlider.textColor.hover = #QQ"},
        {"Options.ConfigCloseButton.backgroundBitmap", "none", "none | none"},
    }, optionsColors);
}

namespace {

// Holds the options window in a frame, with its widgets within reach of the tests. Building and
// drawing are separate steps, because the tests check what each of them reads. A test calls
// build() first; until then the pointers are null.
class OptionsWindowTest : public SkinnedFrameTest {
protected:
    // The frame of 700 by 460 leaves room for the window, which the skin places from 50,20 to
    // 650,420.
    OptionsWindowTest() : SkinnedFrameTest(optionsSkinText(), 700, 460) {}
    void SetUp() override
    {
        // The base class goes first: the two writes after it need its skin folder, and both files
        // must be there before a test builds or draws the window.
        SkinnedFrameTest::SetUp();
        skin->write("colors.properties", optionsColors);
        writeCloseButton(*skin);
    }

    // The window as the editor builds it, not yet drawn.
    void build()
    {
        // The window joins the frame before it has children, so each widget added later joins a
        // window that is already attached. The two panels take their rectangles from the skin,
        // while the widgets get theirs here, relative to the window.
        window = new OptionsPanel();
        frame->addView(window);
        synths = new SynthsPanel();
        sortBox = new SortBox(CRect(20, 30, 36, 46), nullptr);
        updateBox = new UpdateBox(CRect(20, 60, 36, 76), nullptr);
        userKey = new UserKeyBox(CRect(20, 100, 220, 120));
        designerKey = new DesignerKeyBox(CRect(20, 130, 220, 150));
        bandwidth = new BandwidthSlider(CRect(20, 180, 220, 196));
        refresh = new RefreshSlider(CRect(20, 210, 170, 222));
        credits = new Credits(CRect(20, 260, 220, 280));
        close = new CloseButton(CRect(570, 10, 586, 26));
        // The value must be well above 0 for the drawing test, which looks for the fill colour 6
        // pixels from the slider's left end.
        bandwidth->setValue(0.5f);
        refresh->setValue(0.25f);
        // The element type is spelt out because the pointers have different types and a bare list
        // could not be deduced.
        for (CView* view : std::vector<CView*>{synths, sortBox, updateBox, userKey, designerKey, bandwidth, refresh,
                                               credits, close})
            window->addView(view);
    }

    // Plain pointers for the tests to look through. The views belong to the window, and the window
    // to the frame, so nothing here is released by the fixture.
    OptionsPanel* window = nullptr;
    SynthsPanel* synths = nullptr;
    SortBox* sortBox = nullptr;
    UpdateBox* updateBox = nullptr;
    UserKeyBox* userKey = nullptr;
    DesignerKeyBox* designerKey = nullptr;
    BandwidthSlider* bandwidth = nullptr;
    RefreshSlider* refresh = nullptr;
    Credits* credits = nullptr;
    CloseButton* close = nullptr;
};

// Looks into the record's slot without filling it, so a check does not change what the next one
// sees. The slot is null until something has built the record.
template <class R>
bool built()
{
    return *R::instance(true) != nullptr;
}

} // namespace

TEST_F(OptionsWindowTest, ConstructionReadsOnlyPanelsHandlesAndKeyBoxesAndDrawingTheRest)
{
    using SortLook = VectorBox<AutosortCheckBoxClassName>;
    using UserLook = TextVectorBox<UserKeyTextBoxClassName>;
    using TitleLook = StaticText<OptionsTitleClassName>;
    build();
    // Constructing the key boxes needs their font records and constructing the sliders their
    // handle sizes, so these four exist before anything is drawn.
    EXPECT_TRUE(built<UserLook::BoxProperties<VARIANT_NONE>>());
    EXPECT_TRUE(built<TextVectorBox<DesignerKeyTextBoxClassName>::BoxProperties<VARIANT_NONE>>());
    EXPECT_TRUE(built<Slider<BandwidthSliderClassName>::GlobalProperties>());
    EXPECT_TRUE(built<Slider<RefreshRateSliderClassName>::GlobalProperties>());
    // The colours of the same widgets are still unread. The titles exist as views by now, yet
    // their label record waits for the first drawing too.
    EXPECT_FALSE(built<UserLook::Properties<VARIANT_NONE>>());
    EXPECT_FALSE(built<Slider<BandwidthSliderClassName>::Properties<VARIANT_NONE>>());
    EXPECT_FALSE(built<SortLook::Properties<VARIANT_NONE>>());
    EXPECT_FALSE(built<TitleLook::Properties<VARIANT_NONE>>());
    EXPECT_FALSE(built<StaticText<CreditsDisplayerClassName>::Properties<VARIANT_NONE>>());

    // A box that is on when first drawn builds its "selected" record only;
    // labels and sliders build their two records together.
    sortBox->setValue(1.f);
    // The box was switched on before this first drawing. Drawn once while off, it would have built
    // its plain record and the checks on it below would fail.
    render("options-window-measured");
    EXPECT_TRUE(built<SortLook::Properties<VARIANT_SELECTED>>());
    EXPECT_FALSE(built<SortLook::Properties<VARIANT_NONE>>());
    EXPECT_FALSE(built<SortLook::Properties<VARIANT_HOVER>>());
    // Nothing is hovered here; the hover record exists because it is built along with the plain
    // one.
    EXPECT_TRUE(built<TitleLook::Properties<VARIANT_HOVER>>());
    EXPECT_TRUE(built<Slider<BandwidthSliderClassName>::Properties<VARIANT_HOVER>>());
    EXPECT_TRUE(built<StaticText<CreditsDisplayerClassName>::Properties<VARIANT_HOVER>>());
    EXPECT_TRUE(built<UserLook::Properties<VARIANT_NONE>>());
    // The key box has not been entered, so its selected look has not been needed.
    EXPECT_FALSE(built<UserLook::Properties<VARIANT_SELECTED>>());

    // Every record is read once and shared by all widgets of its class.
    const size_t records = ExecutionnerRegistry::size();
    // The address is kept to show that a second widget gets the very same record, not an equal
    // one.
    const VectorBoxProperties* selected = sortBox->getProperties(VARIANT_SELECTED);
    // This box never joins a container, so the test itself has to release it.
    auto* other = new SortBox(CRect(0, 0, 10, 10), nullptr);
    // Changed after the record was built. Green 0,192,0 from #00C000 must remain; red would mean
    // that the key had been read again.
    GuiProperties::instance()->setString("Options.AutosortCheckBox.backgroundColor.selected", "#FF0000");
    EXPECT_EQ(selected, other->getProperties(VARIANT_SELECTED));
    EXPECT_EQ(CColor(0, 192, 0), selected->backgroundColor);
    other->forget();
    // Two titles of different widgets share one record, as both are labels of the same title
    // class. The casts are needed because the widgets hold their titles as plain views.
    EXPECT_EQ(static_cast<OptionsTitleClass*>(sortBox->title)->getProperties(VARIANT_NONE),
              static_cast<OptionsTitleClass*>(credits->title)->getProperties(VARIANT_NONE));
    render("options-window");
    // Drawing a second time, after a second box has come and gone, has added no singleton to the
    // registry.
    EXPECT_EQ(records, ExecutionnerRegistry::size());
}

TEST_F(OptionsWindowTest, WindowDrawnFromTheSkin)
{
    build();
    sortBox->setValue(1.f);
    userKey->setText("ABCD-1234");
    credits->setText("120 credits");
    // Drawn twice: the titles have no size key and get their width from their text in the first
    // drawing, so the pixels are taken from the second.
    render("options-window-measured");
    render("options-window");
    // The window's position in the skin. The checks use window coordinates, as build() does, and
    // this offset turns them into frame pixels.
    const CPoint origin(50, 20);
    auto at = [&](double x, double y) { return pixel(static_cast<int>(origin.x + x), static_cast<int>(origin.y + y)); };

    EXPECT_EQ(CColor(32, 32, 64), at(10, 300));                 // the window's background
    EXPECT_EQ(CColor(48, 48, 48), at(500, 300));                // the synths panel inside it
    // The middle of the box from 20,30 to 36,46, clear of its border; the box that is off is
    // sampled at its middle as well.
    EXPECT_EQ(CColor(0, 192, 0), at(28, 38));                   // the box that is on
    EXPECT_EQ(kBlackCColor, at(28, 68));                        // the box that is off
    EXPECT_EQ(CColor(224, 224, 224), at(22, 132));              // the designer key box
    // At half the range the handle stands near the middle of the slider, far to the right of this
    // point, so the fill is what shows.
    EXPECT_EQ(CColor(255, 128, 0), at(26, 188));                // the bandwidth fill
    // The last pixel column of the label, near its bottom, where the text does not reach.
    EXPECT_EQ(kBlackCColor, at(219, 278));                      // the credits' background
    // The button's value is still 0, which selects the upper, red frame; the lower one is blue.
    EXPECT_EQ(CColor(255, 0, 0), at(578, 18));                  // the close button's upper frame
    // These are frame coordinates: less the origin they are 22,102 to 218,118, two pixels inside
    // the user key box. The border is left out, and what differs from the white background is the
    // text.
    EXPECT_GT(pixelsOtherThan(frame->getBackBuffer(), CRect(72, 122, 268, 138), kWhiteCColor), 0);

    // Titles: beside the widgets in the window, inside the synths panel.
    struct Title {
        // A title beside its widget is placed from the widget's corner: 20 + 24 and 30 + 2 give
        // 44,32 for the sort box, and an offset of -16 lifts the credits' title from 260 to 244.
        // The synths panel's title is a child of the panel and keeps the bare 10,5.
        const char* widget;
        CView* title;
        CPoint topLeft;
    } titles[] = {
        {"sort box", sortBox->title, CPoint(44, 32)},
        {"credits", credits->title, CPoint(20, 244)},
        {"user key", userKey->title, CPoint(20, 86)},
        {"bandwidth", bandwidth->title, CPoint(20, 166)},
        {"synths panel", synths->title, CPoint(10, 5)},
    };
    for (const Title& t : titles) {
        // Stops the test at a missing title, since the next lines look into it.
        ASSERT_NE(nullptr, t.title) << t.widget;
        EXPECT_EQ(t.topLeft, t.title->getViewSize().getTopLeft()) << t.widget;
        // More than one pixel of width shows that the title was fitted to its text.
        EXPECT_GT(t.title->getWidth(), 1) << t.widget;
    }
    EXPECT_EQ(synths, synths->title->getParentView());
    EXPECT_EQ(window, sortBox->title->getParentView());
    // Without a title key there is no empty label but no view at all, so code that uses title has
    // to allow for null.
    for (CView* none : {updateBox->title, designerKey->title, refresh->title})
        EXPECT_EQ(nullptr, none);
    // The last column of a title is past its text: the shared title background.
    const CRect& r = credits->title->getViewSize();
    EXPECT_EQ(CColor(128, 64, 0), at(r.right - 1, r.top + 1));
}

TEST_F(OptionsWindowTest, ShowingTheWindowAgainReadsTheTitlesAgain)
{
    build();
    // Two rounds, so the second replaces a title that was itself made by showing the window again.
    for (const char* text : {"Sort", "Sort by name"}) {
        // Set before the window is added again, because that is when the titles are made and their
        // text is read.
        GuiProperties::instance()->setString("Options.AutosortCheckBox.title", text);
        // Removing the window gives up the frame's reference, which may be the last one. The extra
        // reference keeps the window and its widgets alive until addView takes it over, so the
        // count is the same after each round.
        window->remember();
        frame->removeView(window);
        frame->addView(window);
        int labels = 0;
        // Counts the labels among the window's own children. Titles left over from the previous
        // showing would raise the number above 4.
        for (int32_t i = 0; i < window->getNbViews(); ++i)
            labels += dynamic_cast<OptionsTitleClass*>(window->getView(i)) != nullptr;
        EXPECT_EQ(4, labels) << text;   // sort box, user key, bandwidth, credits
        EXPECT_EQ(text, static_cast<OptionsTitleClass*>(sortBox->title)->text);
        // The panel's title lies inside the panel and is not among the four. As its one child it
        // shows that the old title went away here too.
        EXPECT_EQ(1, synths->getNbViews());
    }
}
