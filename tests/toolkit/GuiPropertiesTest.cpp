// The skin property store: value syntax, defaults, errors and caches, read
// from a skin folder the test writes.
#include "toolkit/GuiProperties.h"

#include "GuiFixtures.h"
#include "core/KelConfiguration.h"
#include "platform/gui/CFontDesc.h"
#include "platform/gui/COffscreenContext.h"
#include "support/SkinFolder.h"
#include "toolkit/CBitmapEx.h"

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include <functional>

using namespace VSTGUI;
using Vantor::GuiProperties;

namespace {

// Checks how skin texts become colours, numbers, points, rectangles, fonts and bitmaps, and what
// happens when a text is missing, empty or malformed. Each test writes a skin folder first and
// then asks for the shared store, which reads the property files when it is created, so later
// edits stay unseen until the store is drained. Many tests are tables of texts and outcomes, in
// which a raised error is turned into text and compared like a value.
const char* colors = "RED = #FF0000\nNOTHEX = red\n";

} // namespace

TEST(GuiPropertiesTest, ColourTexts)
{
    SkinFolder skin("", colors);
    GuiProperties* store = GuiProperties::instance();
    // Six digits give an opaque colour, and the last two of eight are the alpha: 80 is 128. A "0x"
    // after the "#" is skipped. Text without "#" is put in upper case and looked up in the colour
    // table, so "red" finds RED and a failed lookup reports VIOLET. The word "none" in any case is
    // white with alpha 0. The 17-digit text would not even fit in 64 bits and must fail like the
    // other wrong lengths.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"#FF0000", "255,0,0,255"},
        {"#FF000080", "255,0,0,128"},
        {"#ff8000", "255,128,0,255"},
        {"#0x00FF00", "0,255,0,255"},
        // Only six or eight digits make a colour: a short or a mistyped text
        // is an error naming its key, not a colour near black.
        {"#FFF", "Syntax error: Box.color = #FFF"},
        {"#12", "Syntax error: Box.color = #12"},
        {"#1234567", "Syntax error: Box.color = #1234567"},
        {"#GG0000", "Syntax error: Box.color = #GG0000"},
        {"#FF0000zz", "Syntax error: Box.color = #FF0000zz"},
        {"#", "Syntax error: Box.color = #"},
        {"#FF0000FF0", "Syntax error: Box.color = #FF0000FF0"},
        {"#123456789ABCDEF01", "Syntax error: Box.color = #123456789ABCDEF01"},
        {"none", "255,255,255,0"},
        {"NONE", "255,255,255,0"},
        {"None", "255,255,255,0"},
        {"red", "255,0,0,255"},
        // Names are not resolved twice: the table's value must be a "#" text.
        {"notHex", "Syntax error: Box.color (NOTHEX) = red"},
        {"violet", "Not found: VIOLET"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, readOutcome([&] { return colorText(store->parseColor("Box.color", c.text)); })) << c.text;
}

TEST(GuiPropertiesTest, ColourKeysWithAndWithoutDefault)
{
    SkinFolder skin("Box.empty =\nBox.set = #000000\n", colors);
    GuiProperties* store = GuiProperties::instance();
    // With a default, an empty value counts as missing. Without one the two differ: a missing key
    // is reported by its own name, as the readColor checks below show.
    EXPECT_EQ(kWhiteCColor, store->getColor("Box.empty", kWhiteCColor));
    EXPECT_EQ(kWhiteCColor, store->getColor("Box.missing", kWhiteCColor));
    EXPECT_EQ(kBlackCColor, store->getColor("Box.set", kWhiteCColor));
    EXPECT_EQ("Not found: Box.missing", readOutcome([&] { return colorText(store->readColor("Box.missing")); }));
    // An empty required colour is looked up as a colour name.
    EXPECT_EQ("Not found: ", readOutcome([&] { return colorText(store->readColor("Box.empty")); }));
}

TEST(GuiPropertiesTest, IntegerAndPointTexts)
{
    SkinFolder skin;
    // Only a lower-case "0x" selects hexadecimal; "0X1F" is read as decimal and stops at the X,
    // giving 0. Trailing text is ignored, but at least one digit is needed. Unlike colour errors,
    // these name the key without the value.
    struct Case {
        const char* text;
        const char* expected;
    } ints[] = {
        {"0x1F", "31"}, {"31", "31"}, {"12px", "12"}, {"0X1F", "0"}, {" -7", "-7"}, {"px", "Syntax error: Box.n"},
    };
    for (const Case& c : ints)
        EXPECT_EQ(c.expected, readOutcome([&] { return std::to_string(GuiProperties::parseInt("Box.n", c.text)); }))
            << c.text;
    // Spaces are accepted after the comma of the bracketed form, but not around the "x".
    Case points[] = {
        {"10x20", "10,20"}, {"(10, 20)", "10,20"}, {"(10,20)", "10,20"}, {"(10,   20)", "10,20"},
        {"10 x 20", "Syntax error: Box.p"}, {"10", "Syntax error: Box.p"},
    };
    for (const Case& c : points)
        EXPECT_EQ(c.expected, readOutcome([&] { return pointText(GuiProperties::parsePoint("Box.p", c.text)); }))
            << c.text;
}

TEST(GuiPropertiesTest, IntegerAndPointKeys)
{
    SkinFolder skin("Box.n = 0x10\nBox.empty =\nBox.bad = wide\nBox.p = 3x4\n");
    GuiProperties* store = GuiProperties::instance();
    EXPECT_EQ(16, store->getInt("Box.n", 5));
    EXPECT_EQ(5, store->getInt("Box.empty", 5));
    EXPECT_EQ(5, store->getInt("Box.missing", 5));
    // The default stands in for a missing or empty value only; text that cannot be read raises an
    // error even though a default was given.
    EXPECT_THROW(store->getInt("Box.bad", 5), Poco::SyntaxException);
    EXPECT_EQ(CPoint(3, 4), store->getPoint("Box.p", CPoint(1, 1)));
    EXPECT_EQ(CPoint(1, 1), store->getPoint("Box.empty", CPoint(1, 1)));
    EXPECT_EQ(CPoint(3, 4), store->getSize("Box.p"));
    // getSize takes no default, so a missing key is an error here, while getString answers with an
    // empty text.
    EXPECT_EQ("Not found: Box.missing", readOutcome([&] { return pointText(store->getSize("Box.missing")); }));
    EXPECT_EQ("", store->getString("Box.missing"));
}

TEST(GuiPropertiesTest, RectanglesTakeEachMissingHalfFromTheDefault)
{
    SkinFolder skin("Sized.size = 30x40\nPlaced.position = 5x6\nBoth.position = 1x2\nBoth.size = 3x4\n"
                    "Bad.size = big\n");
    // The fallback is 100 x 200 at (10, 20). "Sized" keeps that corner and ends at 10 + 30 = 40
    // and 20 + 40 = 60; "Placed" keeps the size and ends at 5 + 100 = 105 and 6 + 200 = 206.
    const CRect fallback(10, 20, 110, 220);
    EXPECT_EQ(CRect(10, 20, 40, 60), GuiProperties::getRect("Sized", fallback));
    EXPECT_EQ(CRect(5, 6, 105, 206), GuiProperties::getRect("Placed", fallback));
    EXPECT_EQ(CRect(1, 2, 4, 6), GuiProperties::getRect("Both", fallback));
    EXPECT_EQ(fallback, GuiProperties::getRect("Absent", fallback));
    EXPECT_EQ("Syntax error: Bad.size", readOutcome([&] {
        GuiProperties::getRect("Bad", fallback);
        return std::string();
    }));
}

TEST(GuiPropertiesTest, FontSpecifications)
{
    SkinFolder skin;
    GuiProperties* store = GuiProperties::instance();
    // The expected text is name, size and style. Size defaults to 12 and style to 0, and the parts
    // after the name may come in any order. Style flags are summed: bold 2 and italic 4 give 6,
    // underline 8 and strikeout 16 give 24, and bold twice gives 2 + 2 = 4. Style words must be in
    // lower case, and an empty part or an empty name is an error.
    struct Case {
        const char* spec;
        const char* expected;
    } cases[] = {
        {"Arial", "Arial 12 0"},
        {"Arial-14-bold-italic", "Arial 14 6"},
        {"Mono-underline-strikeout-9", "Mono 9 24"},
        // A later size wins; a repeated style word adds its flag again.
        {"Sans-10-20-bold-bold", "Sans 20 4"},
        {"Arial-Bold", "Syntax error: Box.font = Arial-Bold"},
        {"Arial--bold", "Syntax error: Box.font = Arial--bold"},
        {"Arial-", "Syntax error: Box.font = Arial-"},
        {"", "Syntax error: Box.font = "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, readOutcome([&] {
            CFontDesc* font = store->getFont("Box.font", c.spec);
            std::string text = font->getName() + " " + std::to_string(static_cast<int>(font->getSize())) + " " +
                               std::to_string(font->getStyle());
            // getFont hands its caller a reference, which has to be given back even though the
            // store keeps the font cached.
            font->forget();
            return text;
        })) << c.spec;
}

TEST(GuiPropertiesTest, FontsAndBitmapsAreSharedPerValueText)
{
    SkinFolder skin;
    {
        COffscreenContext image(4, 3);
        ASSERT_TRUE(image.savePNG(skin.path() + "knob.png"));
    }
    GuiProperties* store = GuiProperties::instance();
    // The two keys differ on purpose: the cache goes by the value text, and the key serves only to
    // name errors.
    CFontDesc* first = store->getFont("A.font", "Sans-11-bold");
    CFontDesc* second = store->getFont("B.font", "Sans-11-bold");
    EXPECT_EQ(first, second);
    // The cache's reference and the two callers'.
    EXPECT_EQ(3, first->getNbReference());
    first->forget();
    second->forget();

    CBitmapEx* knob = store->getBitmap("A.bitmap", "knob.png");
    CBitmapEx* again = store->getBitmap("B.bitmap", "knob.png");
    ASSERT_NE(nullptr, knob);
    EXPECT_EQ(knob, again);
    EXPECT_TRUE(knob->isLoaded());
    EXPECT_EQ(4, knob->getWidth());
    knob->forget();
    again->forget();

    // Lower-case "none" means no bitmap at all, so there is nothing to release.
    EXPECT_EQ(nullptr, store->getBitmap("A.bitmap", "none"));
    CBitmapEx* missing = store->getBitmap("A.bitmap", "absent.png");
    // A file that cannot be loaded still gives an object, so callers must ask isLoaded rather than
    // test for null. That object is shared too, and the two calls need two releases.
    ASSERT_NE(nullptr, missing);
    EXPECT_FALSE(missing->isLoaded());
    EXPECT_EQ(missing, store->getBitmap("B.bitmap", "absent.png"));
    missing->forget();
    missing->forget();
    // "None" is a file name like any other.
    CBitmapEx* capital = store->getBitmap("A.bitmap", "None");
    EXPECT_NE(nullptr, capital);
    capital->forget();
}

TEST(GuiPropertiesTest, MissingSkinFileRaisesAndTheNextCallRetries)
{
    SkinFolder skin("Box.n = 4\n");
    skin.remove("colors.properties");
    EXPECT_THROW(GuiProperties::instance(), Poco::OpenFileException);
    // The failed start must leave the slot empty, or the next call would return a store without
    // its colours instead of reading the files again.
    EXPECT_EQ(nullptr, *GuiProperties::instanceSlot(true));
    skin.write("colors.properties", colors);
    GuiProperties* store = GuiProperties::instance();
    EXPECT_EQ(4, store->getInt("Box.n", 0));
    EXPECT_EQ(CColor(255, 0, 0), store->parseColor("Box.c", "red"));
}

TEST(GuiPropertiesTest, WithoutSkinFolderNothingIsReadAndNamesAreNotFound)
{
    SkinFolder skin("Box.n = 4\n", colors);
    // The folder path must be cleared before the first instance call, because the store reads its
    // files at creation. Box.n is 4 on disk, yet the default 7 comes back.
    skinFolder.clear();
    GuiProperties* store = GuiProperties::instance();
    EXPECT_EQ(7, store->getInt("Box.n", 7));
    EXPECT_THROW(store->parseColor("Box.c", "red"), Poco::NotFoundException);
}

TEST(GuiPropertiesTest, DrainedStoreReadsTheFilesAgain)
{
    SkinFolder skin("Box.n = 4\n", colors);
    EXPECT_EQ(4, GuiProperties::instance()->getInt("Box.n", 0));
    skin.write("skin.properties", "Box.n = 5\n");
    // Still 4, since the running store does not look at the file again. Only the drain below makes
    // the next call build a new store; the test fetches the instance each time because an old
    // pointer would not survive that.
    EXPECT_EQ(4, GuiProperties::instance()->getInt("Box.n", 0));
    cleanupSingletons();
    EXPECT_EQ(5, GuiProperties::instance()->getInt("Box.n", 0));
}
