// The skin classes of the search box, the page buttons, the result boxes and
// the synth indicator: every key with its default and fallback, the keys
// whose absence or bad value stops a record, the records a box's
// construction builds, and the boxes drawn in each look.
#include "skin/BitmapBoxNames.h"
#include "skin/PresetSearchResultLook.h"
#include "skin/SkinNames.h"
#include "skin/TextEditVectorBox.h"
#include "skin/TextVectorBox.h"
#include "skin/VectorBox.h"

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

#include <vector>

using namespace VSTGUI;
using namespace Vantor;

namespace {

using SearchBox = TextEditVectorBox<PresetBrowserTextSearchBoxClassName>;
using PageButton = TextVectorBox<PresetBrowserSearchPageButtonClassName>;
using SynthInfo = VectorBox<RealtimeSynthInfoName>;

using ResultLook = PresetSearchResultLook;

std::string resultText(const PresetSearchResultTextProperties* p)
{
    return colorText(p->foregroundColor) + " " + colorText(p->synthForegroundColor) + " " +
           colorText(p->starRatingsOnColor) + " " + colorText(p->starRatingsOffColor) + " " +
           colorText(p->starRatingsEnteredColor) + " " + colorText(p->infoMessageForegroundColor) + " " +
           colorText(p->priceForegroundColor) + " " + fontText(p->font);
}

const std::vector<SkinLine> searchSkin = {
    {"TextSearchBox.position", "10x10", false},
    {"TextSearchBox.size", "200x20", false},
    {"TextSearchBox.borderColor", "#808080", true},
    {"TextSearchBox.backgroundColor", "#FFFFFF", true},
    {"TextSearchBox.font", "Sans-11", true},
    {"TextSearchBox.borderColor.selected", "#0000FF", false},
    {"TextSearchBox.font.hover", "Sans-11-bold", false},
    {"TextSearchBox.radius", "3", false},
    {"PageButton.borderColor", "#FFFFFF", true},
    {"PageButton.backgroundColor", "#000040", true},
    {"PageButton.font", "Sans-10", true},
    {"PageButton.foregroundColor", "#FFFF0080", false},
    {"PageButton.foregroundColor.hover", "#FF0000", false},
    {"PageButton.borderWidth", "3", false},
    {"PageButton.borderWidth.selected", "", false},
    {"PageButton.borderColor.disabled", "#606060", false},
    {"PageButton.backgroundColor.disabled", "#202020", false},
    {"PageButton.font.disabled", "Sans-9-italic", false},
    {"RealtimeSynthInfo.position", "300x10", false},
    {"RealtimeSynthInfo.size", "40x20", false},
    {"RealtimeSynthInfo.borderColor", "#00FF00", true},
    {"RealtimeSynthInfo.backgroundColor", "#000000", true},
    {"RealtimeSynthInfo.borderWidth", "2", false},
    {"RealtimeSynthInfo.backgroundColor.hover", "#004000", false},
    {"PresetSearchResultBox.backgroundBitmap", "result.png", true},
    {"PresetSearchResultBox.foregroundColor", "#FFFFFF", true},
    {"PresetSearchResultBox.synthForegroundColor", "#C0C0C0", true},
    {"PresetSearchResultBox.infoMessage.foregroundColor", "#FF8000", true},
    {"PresetSearchResultBox.starRatings.onColor", "#FFFF00", true},
    {"PresetSearchResultBox.starRatings.offColor", "#404040", true},
    {"PresetSearchResultBox.starRatings.enteredColor", "#FF0000", true},
    {"PresetSearchResultBox.priceForegroundColor", "#00FF00", true},
    {"PresetSearchResultBox.font", "Sans-11", true},
    {"PresetSearchResultBox.foregroundColor.selected", "#000000", false},
    {"PresetSearchResultBox.font.selected", "Sans-11-bold", false},
};

std::string searchSkinText(const std::string& skipKey = "", const std::map<std::string, std::string>& values = {})
{
    return skinText(searchSkin, skipKey, values);
}

const SkinClassReaders classReaders = {
    {"TextSearchBox",
     [] {
         return textBoxRecords<PresetBrowserTextSearchBoxClassName, VARIANT_NONE, VARIANT_HOVER, VARIANT_SELECTED>();
     }},
    {"PageButton",
     [] {
         return textBoxRecords<PresetBrowserSearchPageButtonClassName, VARIANT_NONE, VARIANT_HOVER, VARIANT_SELECTED,
                               VARIANT_DISABLED>();
     }},
    {"RealtimeSynthInfo", [] { return boxRecords<RealtimeSynthInfoName, VARIANT_NONE, VARIANT_HOVER>(); }},
    {"PresetSearchResultBox",
     [] {
         // The drawing's order: the selected text record first.
         std::string selected = resultText(ResultLook::Text<VARIANT_SELECTED>::get());
         std::string plain = resultText(ResultLook::Text<VARIANT_NONE>::get());
         return plain + " | " + selected + " | " +
                bitmapRecords<PresetSearchResultBoxName, VARIANT_NONE, VARIANT_HOVER>();
     }},
};

// A result's background: the frame of an ordinary result above the one of the selected result.
void writeResultStrip(const SkinFolder& skin, const std::string& name, const CColor& plain, const CColor& selected)
{
    writeStrip(skin.path() + name, 60, 20, {plain, selected});
}

} // namespace

TEST(SearchRecordsTest, KeysDefaultsAndFallbacksOfEachClass)
{
    SkinFolder skin(searchSkinText());
    writeResultStrip(skin, "result.png", kBlackCColor, kWhiteCColor);
    const std::string white = "255,255,255,255", grey = "128,128,128,255", blue = "0,0,255,255";
    struct Case {
        const char* skinClass;
        std::string expected;
    } cases[] = {
        // Only the selected border and the hover font have keys of their
        // own; the radius stays with the default record.
        {"TextSearchBox", grey + " " + white + " " + grey + " 1 3 | " + grey + " " + white + " " + grey + " 1 0 | " +
                              blue + " " + white + " " + blue + " 1 0 | Sans-11-0 Sans-11-2 Sans-11-0"},
        // Width 3 and the half-transparent text colour are the default
        // record's alone; an empty variant value is the default; the disabled
        // text takes the disabled border colour.
        {"PageButton", white + " 0,0,64,255 255,255,0,128 3 0 | " + white + " 0,0,64,255 255,0,0,255 1 0 | " +
                           white + " 0,0,64,255 " + white + " 1 0 | 96,96,96,255 32,32,32,255 96,96,96,255 1 0 | "
                           "Sans-10-0 Sans-10-0 Sans-10-0 Sans-9-4"},
        {"RealtimeSynthInfo", "0,255,0,255 0,0,0,255 0,255,0,255 2 0 | 0,255,0,255 0,64,0,255 0,255,0,255 1 0"},
        // The selected record takes each key it lacks from the plain one; the
        // hover bitmap is the plain key's.
        {"PresetSearchResultBox", white + " 192,192,192,255 255,255,0,255 64,64,64,255 255,0,0,255 255,128,0,255 "
                                          "0,255,0,255 Sans-11-0 | 0,0,0,255 192,192,192,255 255,255,0,255 "
                                          "64,64,64,255 255,0,0,255 255,128,0,255 0,255,0,255 Sans-11-2 | "
                                          "60x40 | 60x40"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, readOutcome(classReaders.at(c.skinClass))) << c.skinClass;
}

TEST(SearchRecordsTest, EachRequiredKeyIsNamedWhenAbsent)
{
    expectRequiredKeysNamed(searchSkin, classReaders);
}

TEST(SearchRecordsTest, MalformedValuesAreRefusedWithoutFallback)
{
    expectOutcomes(searchSkin, classReaders, {
        {"TextSearchBox.borderColor.hover", "#XYZ", "Syntax error: TextSearchBox.borderColor.hover = #XYZ"},
        {"TextSearchBox.font.selected", "Sans-11-wide", "Syntax error: TextSearchBox.font.selected = Sans-11-wide"},
        {"TextSearchBox.radius.hover", "round", "Syntax error: TextSearchBox.radius.hover"},
        {"PageButton.borderWidth.disabled", "thin", "Syntax error: PageButton.borderWidth.disabled"},
        {"PageButton.foregroundColor.selected", "#QQ", "Syntax error: PageButton.foregroundColor.selected = #QQ"},
        {"PageButton.backgroundColor", "navy", "Not found: NAVY"},
        {"RealtimeSynthInfo.radius", "big", "Syntax error: RealtimeSynthInfo.radius"},
        {"RealtimeSynthInfo.borderColor.hover", "#XYZ", "Syntax error: RealtimeSynthInfo.borderColor.hover = #XYZ"},
        {"PresetSearchResultBox.starRatings.offColor.selected", "#XYZ",
         "Syntax error: PresetSearchResultBox.starRatings.offColor.selected = #XYZ"},
        {"PresetSearchResultBox.font", "Sans-11-heavy", "Syntax error: PresetSearchResultBox.font = Sans-11-heavy"},
    });
}

TEST(SearchRecordsTest, ConstructionBuildsTheDefaultBoxRecordOnly)
{
    SkinFolder skin(searchSkinText("PageButton.backgroundColor"));
    // The page buttons cannot be made without it; every try reads the skin again.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ("Not found: PageButton.backgroundColor",
                  readOutcome([] { return std::to_string((new PageButton(CRect(0, 0, 10, 10)))->getNbReference()); }));
    GuiProperties::instance()->setString("PageButton.backgroundColor", "#000040");
    auto* previous = new PageButton(CRect(0, 0, 30, 20));
    auto* next = new PageButton(CRect(40, 0, 70, 20));
    auto* search = new SearchBox(CRect(0, 30, 200, 50));
    // The text's alpha is the default record's, whatever look is drawn later.
    EXPECT_EQ(0x80, previous->textAlpha);
    EXPECT_EQ(255, search->textAlpha);
    EXPECT_NE(nullptr, *PageButton::BoxProperties<VARIANT_NONE>::instance(true));
    EXPECT_EQ(nullptr, *PageButton::BoxProperties<VARIANT_HOVER>::instance(true));
    EXPECT_EQ(nullptr, *PageButton::BoxProperties<VARIANT_DISABLED>::instance(true));
    EXPECT_EQ(nullptr, *PageButton::Properties<VARIANT_NONE>::instance(true));
    EXPECT_EQ(nullptr, *SearchBox::Properties<VARIANT_NONE>::instance(true));

    // One record per class and look, shared by every box of the class.
    EXPECT_EQ(previous->getProperties(VARIANT_HOVER), next->getProperties(VARIANT_HOVER));
    EXPECT_EQ(previous->getFont(VARIANT_SELECTED), next->getFont(VARIANT_SELECTED));
    // The templates know no disabled look of their own.
    EXPECT_EQ(nullptr, previous->getProperties(VARIANT_DISABLED));
    EXPECT_EQ(nullptr, search->getProperties(VARIANT_DISABLED));
    EXPECT_EQ(search->getFont(VARIANT_NONE), search->getFont(VARIANT_DISABLED));
    for (CView* view : std::vector<CView*>{previous, next, search})
        view->forget();
}

TEST(SearchRecordsTest, SynthIndicatorSitsOnItsSkinRectangle)
{
    struct Case {
        const char* skin;
        CRect expected;
    } cases[] = {
        {"RealtimeSynthInfo.position = 300x10\nRealtimeSynthInfo.size = 40x20\n", CRect(300, 10, 340, 30)},
        {"RealtimeSynthInfo.position = 300x10\n", CRect(300, 10, 301, 11)},
        {"", CRect(0, 0, 1, 1)},
    };
    for (const Case& c : cases) {
        SkinFolder skin(c.skin);
        auto* indicator = new SynthInfo();
        EXPECT_EQ(c.expected, indicator->getViewSize()) << c.skin;
        EXPECT_EQ(nullptr, *SynthInfo::Properties<VARIANT_NONE>::instance(true));   // read at the first drawing
        EXPECT_TRUE(indicator->isTypeOf("VectorBox"));
        EXPECT_EQ(nullptr, indicator->getProperties(VARIANT_SELECTED));
        indicator->forget();
    }
}

namespace {

// A page button as the result list makes it: disabled without a page in its direction.
class Pager : public PageButton {
public:
    Pager(const CRect& size, bool hasPage) : PageButton(size), hasPage(hasPage) {}
    const char* getVariantName() override { return hasPage ? PageButton::getVariantName() : VARIANT_DISABLED; }
    const VectorBoxProperties* getProperties(const char* variant) override
    {
        if (variant == VARIANT_DISABLED)
            return BoxProperties<VARIANT_DISABLED>::get();
        return PageButton::getProperties(variant);
    }
    CFontDesc* getFont(const char* variant) override
    {
        if (variant == VARIANT_DISABLED)
            return Properties<VARIANT_DISABLED>::get()->font;
        return PageButton::getFont(variant);
    }
    bool hasPage;
};

class SearchBoxesTest : public SkinnedFrameTest {
protected:
    SearchBoxesTest() : SkinnedFrameTest(searchSkinText(), 360, 80) {}
};

} // namespace

TEST_F(SearchBoxesTest, BoxesDrawnInEachLook)
{
    auto* search = new SearchBox(CRect(10, 10, 210, 30));
    auto* previous = new Pager(CRect(10, 40, 50, 70), false);
    auto* next = new Pager(CRect(60, 40, 100, 70), true);
    auto* indicator = new SynthInfo();
    search->setText("strings");
    previous->setText("<<");
    next->setText(">>");
    for (CView* view : std::vector<CView*>{search, previous, next, indicator})
        frame->addView(view);
    CPoint overNext(80, 55);
    frame->onMouseMoved(overNext, 0);
    render("search-boxes");

    EXPECT_EQ(kWhiteCColor, pixel(12, 20));                         // the search box's background
    // Borders are drawn inside the box: the disabled one and the hovered
    // one 1 wide (their own widths), the plain one 3 wide.
    EXPECT_EQ(CColor(96, 96, 96), pixel(11, 55));
    EXPECT_EQ(CColor(32, 32, 32), pixel(12, 55));
    EXPECT_EQ(CColor(0, 0, 64), pixel(62, 55));
    // The hovered button's text: the hover colour at the default record's alpha.
    EXPECT_GT(pixelsOtherThan(frame->getBackBuffer(), CRect(61, 41, 99, 69), CColor(0, 0, 64)), 0);
    bool halfRed = false;
    for (int y = 41; y < 69 && !halfRed; ++y)
        for (int x = 61; x < 99 && !halfRed; ++x) {
            CColor c = pixel(x, y);
            halfRed = c.red > 100 && c.red < 160 && c.green == 0 && c.blue < 40;
        }
    EXPECT_TRUE(halfRed);

    // The indicator: a border of 2 away from the pointer, of 1 under it.
    EXPECT_EQ(CColor(0, 255, 0), pixel(302, 20));
    EXPECT_EQ(kBlackCColor, pixel(303, 20));
    CPoint overIndicator(320, 20);
    frame->onMouseMoved(overIndicator, 0);
    render("search-boxes-hovered");
    EXPECT_EQ(CColor(0, 255, 0), pixel(301, 20));
    EXPECT_EQ(CColor(0, 64, 0), pixel(302, 20));
    EXPECT_EQ(kWhiteCColor, pixel(63, 55));   // the next button, no longer hovered: its border of 3
}

TEST_F(SearchBoxesTest, ResultBoxShowsTheFrameOfItsStateFromTheBitmapOfThePointer)
{
    const CColor grey(128, 128, 128), blue(0, 0, 255), red(255, 0, 0), darkRed(128, 0, 0);
    writeResultStrip(*skin, "result.png", grey, blue);
    writeResultStrip(*skin, "result-hover.png", red, darkRed);
    GuiProperties::instance()->setString("PresetSearchResultBox.backgroundBitmap.hover", "result-hover.png");
    auto* box = new ResultLook::Box(CRect(120, 40, 180, 60));
    frame->addView(box);
    EXPECT_EQ(nullptr, *ResultLook::Box::Properties<VARIANT_NONE>::instance(true));   // built by drawing
    struct Step {
        const char* name;
        float value;
        bool hovered;
        CColor drawn;
    } steps[] = {
        {"plain", 0.f, false, grey},
        {"selected", 1.f, false, blue},
        {"hovered", 0.f, true, red},
        {"hovered-selected", 1.f, true, darkRed},
    };
    for (const Step& s : steps) {
        box->setValue(s.value);
        CPoint pointer = s.hovered ? CPoint(150, 50) : CPoint(10, 75);
        frame->onMouseMoved(pointer, 0);
        render(std::string("result-box-") + s.name);
        EXPECT_EQ(s.drawn, pixel(150, 50)) << s.name;
    }
    EXPECT_TRUE(box->isTypeOf("BitmapBox"));
    EXPECT_STREQ("PresetSearchResultBox", box->getName());
}
