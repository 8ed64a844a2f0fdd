// The looks of list entries: the tag lists' entries (state table, records
// with their fallbacks, backgrounds, names), the new-tag buttons' text field
// and the synth list's lines.
#include "skin/AvailableSynthsBoxLook.h"
#include "skin/ContextSearchResultLook.h"
#include "skin/NewUserTagButtonLook.h"

#include "GuiFixtures.h"
#include "platform/gui/CFontDesc.h"
#include "platform/gui/CTextEdit.h"
#include "support/ContextEntries.h"
#include "support/SkinFolder.h"
#include "support/SkinStrip.h"

#include <gtest/gtest.h>

using namespace VSTGUI;
using namespace Vantor;

namespace {

using Look = ContextSearchResultLook;

// Base skin of the entry tests, one key per line. Each line ends in a newline and has " =" after
// its key, because a helper below cuts single lines out by those marks. The active background has
// no ".hover" key while the disabled one has, and no text key has a variant. The blue value 1 of
// the foreground colour tells the plain colour from one that a test adds.
const char* entryKeys = "ContextSearchResultBox.foregroundColor = #000001\n"
                        "ContextSearchResultBox.font = DejaVu Sans-10\n"
                        "ContextSearchResultBox.privateFont = DejaVu Sans-10-italic\n"
                        "ContextSearchResultBox.matchesFont = DejaVu Sans-8\n"
                        "ContextSearchResultBox.backgroundBitmap = active.png\n"
                        "ContextSearchResultBox.backgroundBitmap.disabled = off.png\n"
                        "ContextSearchResultBox.backgroundBitmap.disabled.hover = offhover.png\n"
                        "ContextSearchResultBox.title.position = 4x2\nContextSearchResultBox.title.size = 150x16\n"
                        "ContextSearchResultBox.useBracketsForPrivateTags = true\n";

// Name and id are fixed: "Pads", and 12, which lies below the limit of 30000 where names can get
// brackets.
ContextEntry entry(bool required, bool excluded, bool onCurrentPreset, int32_t count)
{
    return contextEntry("Pads", 12, required, excluded, onCurrentPreset, count);
}

} // namespace

TEST(ContextListLookTest, TheEntryStateChoosesTheTextRecord)
{
    // Only the negated colour has a key of its own: the others fall back.
    SkinFolder skin(std::string(entryKeys) + "ContextSearchResultBox.foregroundColor.negated = #000002\n");
    // The rows show the order of precedence. Exclusion wins even over a requirement, and a
    // required entry stays selected with a count of 0. For the rest the count is asked first: 0
    // gives the no-match variant even on the current preset, and only then does the preset choose
    // between plain and disabled.
    struct Case {
        ContextEntry entry;
        const char* variant;
        uint8_t colour;
    } cases[] = {
        {entry(true, true, true, 3), VARIANT_NEGATED, 2},
        {entry(false, true, false, 0), VARIANT_NEGATED, 2},
        {entry(true, false, false, 0), VARIANT_SELECTED, 1},
        {entry(false, false, true, 3), VARIANT_NONE, 1},
        {entry(false, false, false, 3), VARIANT_DISABLED, 1},
        {entry(false, false, true, 0), VARIANT_DISABLED_NO_MATCH, 1},
        {entry(false, false, false, 0), VARIANT_DISABLED_NO_MATCH, 1},
    };
    for (const Case& c : cases) {
        // Compares the characters; the next line compares the pointers. A second array with the
        // same text would pass here and fail there.
        EXPECT_EQ(std::string(c.variant), Look::textVariant(c.entry));
        EXPECT_EQ(c.variant, Look::textVariant(c.entry)) << "selectors compare by address";
        // Blue is 2 for the added negated colour #000002 and 1 wherever the lookup ended at the
        // plain #000001.
        EXPECT_EQ(c.colour, Look::textLook(c.entry).foregroundColor.blue) << c.variant;
    }
    // The variant fonts fall back to the plain ones as well.
    const Look::TextLook& negated = Look::textLook(entry(false, true, false, 0));
    // No negated font key exists in this skin, so size 10, the italic face and size 8 come from
    // font, privateFont and matchesFont in turn.
    EXPECT_EQ(10, static_cast<int>(negated.font->getSize()));
    EXPECT_EQ(kItalicFace, negated.privateFont->getStyle());
    EXPECT_EQ(8, static_cast<int>(negated.matchesFont->getSize()));
}

TEST(ContextListLookTest, RecordKeysAndErrors)
{
    const std::string all(entryKeys);
    // Returns the skin text with one line cut out, newline included. Searching for the key with "
    // =" behind it keeps "backgroundBitmap.disabled" from matching
    // "backgroundBitmap.disabled.hover". A key that is not in the text makes erase throw, so a
    // misspelt key cannot pass unnoticed.
    auto without = [&](const std::string& key) {
        std::string text = all;
        size_t at = text.find(key + " =");
        text.erase(at, text.find('\n', at) - at + 1);
        return text;
    };
    // The outcome is either the text of the value read or the message of the failure. The first
    // row reads just a colour and still fails for the absent private font, since the text record
    // is built as a whole.
    struct Case {
        std::string skin;
        // Kept as a function because the read has to wait until the loop has set up the skin of
        // its row.
        std::function<std::string()> read;
        const char* outcome;
    } cases[] = {
        {without("ContextSearchResultBox.privateFont"),
         [] { return colorText(Look::textLook(entry(true, false, false, 1)).foregroundColor); },
         "Not found: ContextSearchResultBox.privateFont"},
        // The disabled backgrounds are plain keys: no fallback to the active one.
        {without("ContextSearchResultBox.backgroundBitmap.disabled"),
         [] { return std::to_string(Look::background(entry(false, false, true, 2), false) != nullptr); },
         "Not found: ContextSearchResultBox.backgroundBitmap.disabled"},
        {without("ContextSearchResultBox.useBracketsForPrivateTags"),
         [] { return std::to_string(Look::background(ContextEntry(), false) != nullptr); },
         "Not found: ContextSearchResultBox.useBracketsForPrivateTags"},
        {without("ContextSearchResultBox.title.position"),
         [] {
             // Without a position the title starts at 0,0, so its right bottom corner is the bare
             // size, 150,16.
             CRect r = Look::GlobalProperties::get()->title;
             return pointText(r.getTopLeft()) + " " + pointText(r.getBottomRight());
         },
         "0,0 150,16"},
        {without("ContextSearchResultBox.title.size") , [] {
             // Without a size the title is 1 by 1: from 4,2 to 5,3.
             CRect r = Look::GlobalProperties::get()->title;
             return pointText(r.getTopLeft()) + " " + pointText(r.getBottomRight());
         },
         "4,2 5,3"},
    };
    for (const Case& c : cases) {
        // The folder has to be in place before the read and lives for one row.
        SkinFolder skin(c.skin);
        EXPECT_EQ(c.outcome, readOutcome(c.read)) << c.outcome;
    }
}

TEST(ContextListLookTest, BackgroundsNamesAndPlaces)
{
    SkinFolder skin(entryKeys);
    // One colour per bitmap file, so a drawn pixel tells which file was chosen.
    const CColor active(0, 0, 255), off(128, 128, 128), offHover(255, 0, 0);
    // Both frames of a strip have the same colour. The result then depends on the file alone and
    // not on the frame that is drawn.
    writeStrip(skin.path() + "active.png", 20, 10, {active, active});
    writeStrip(skin.path() + "off.png", 20, 10, {off, off});
    writeStrip(skin.path() + "offhover.png", 20, 10, {offHover, offHover});
    // Names the bitmap by the colour of a pixel well inside its first 20 by 10 area. No bitmap is
    // a valid answer and reads "none".
    auto colourOf = [](CBitmapEx* bitmap) {
        if (!bitmap)
            return std::string("none");
        COffscreenContext image(20, 10);
        bitmap->draw(&image, CRect(0, 0, 20, 10));
        return colorText(image.getPixel(5, 5));
    };
    // Being on the current preset is not enough to be active: with a count of 0 the same entry
    // gets the disabled bitmap. The last row shows that a requirement does not make up for an
    // absent match either.
    struct Case {
        ContextEntry entry;
        bool hovered;
        CColor shown;
    } cases[] = {
        // Active entries: the box's own records; without a hover key the plain one.
        {entry(false, false, true, 2), false, active},
        {entry(false, false, true, 2), true, active},
        // Inactive ones: the disabled bitmaps.
        {entry(false, false, true, 0), false, off},
        {entry(false, false, false, 2), true, offHover},
        {entry(true, false, false, 0), true, offHover},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(colorText(c.shown), colourOf(Look::background(c.entry, c.hovered)));
    }
    // A default entry has no background at all. The global record is still read for it, as the
    // missing brackets key in the test above shows with the same entry.
    EXPECT_EQ("none", colourOf(Look::background(ContextEntry(), false)));
    EXPECT_EQ(1.f, Look::value(entry(true, false, false, 0)));
    EXPECT_EQ(0.f, Look::value(entry(false, true, false, 0)));

    // Ids from 30000 on get brackets, provided the switch is on; 29999 is the last id without. A
    // level above 0 puts one dash in front, whatever the depth. The space before the dash appears
    // with a plain name and is dropped with a bracketed one: " - Pads" but "- [Pads]".
    struct Name {
        uint32_t id;
        int32_t level;
        bool brackets;
        const char* shown;
    } names[] = {
        {12, 0, true, "Pads"},     {12, 1, true, " - Pads"},    {29999, 0, true, "Pads"},
        {30000, 0, true, "[Pads]"}, {30000, 2, true, "- [Pads]"}, {30000, 0, false, "Pads"},
        {30000, 1, false, " - Pads"},
    };
    for (const Name& n : names) {
        ContextEntry e = entry(false, false, false, 0);
        e.id = n.id;
        e.level = n.level;
        EXPECT_EQ(n.shown, Look::displayName(e, n.brackets));
    }

    // The name ends 34 pixels left of the title's right edge; the count lies
    // between 34 and 10 pixels left of it.
    CRect title(4, 2, 154, 18);
    // The title rectangle is relative to the box, so a box away from the origin shows that its
    // corner is added: the title's right edge comes to 100 + 154 = 254, the name ends at 254 - 34
    // = 220 and the count at 254 - 10 = 244.
    CRect box(100, 200, 300, 220);
    EXPECT_EQ(CRect(104, 202, 220, 218), Look::nameRect(title, box));
    EXPECT_EQ(CRect(220, 202, 244, 218), Look::countRect(title, box));
    // A count wider than 18 pixels widens its column to the left, 6 pixels
    // more than it, and the name gives way; never past the title's left edge.
    EXPECT_EQ(CRect(220, 202, 244, 218), Look::countRect(title, box, 18));
    // 42.5 + 6 = 48.5 pixels are needed, and 244 - 48.5 = 195.5 goes down to the whole pixel 195,
    // so the column is never narrower than the text needs. The name must end at that same 195, or
    // the two would overlap.
    EXPECT_EQ(CRect(195, 202, 244, 218), Look::countRect(title, box, 42.5));
    EXPECT_EQ(CRect(104, 202, 195, 218), Look::nameRect(title, box, 42.5));
    EXPECT_EQ(CRect(104, 202, 244, 218), Look::countRect(title, box, 500));
    // The count has taken the whole width here, and the name is left with an empty rectangle, not
    // a negative one.
    EXPECT_EQ(CRect(104, 202, 104, 218), Look::nameRect(title, box, 500));

    // Drawn: the name on the left and the count on the right, nothing beyond.
    COffscreenContext image(200, 20);
    // The ink counts below take each pixel that is not white for text, so the image has to be
    // filled first.
    image.setFillColor(kWhiteCColor);
    image.drawRect(CRect(0, 0, 200, 20), kDrawFilled);
    Look::drawTexts(&image, CRect(0, 0, 200, 20), entry(false, false, true, 42));
    image.savePNG(shotPath("context-entry"));
    // Counts the text pixels from column left up to, but not including, column right, over the
    // full height.
    auto inkIn = [&](int left, int right) {
        int count = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = left; x < right; ++x)
                count += image.getPixel(x, y) != kWhiteCColor;
        return count;
    };
    // The exact number depends on how the font is rendered, so a low bound is asked for. Column
    // 144 is the count's right edge, from which no ink at all is allowed.
    EXPECT_GT(inkIn(4, 40), 10);
    EXPECT_GT(inkIn(130, 144), 10);
    EXPECT_EQ(0, inkIn(144, 200));
}

TEST(NewUserTagButtonLookTest, TheTextFieldOfTheButtons)
{
    // The key with "Banks" in it gives another size, 1 by 1, which must not reach the rectangle
    // asked for below.
    SkinFolder skin("NewUserTagButton.textEntryBox.position = 5x2\nNewUserTagButton.textEntryBox.size = 120x16\n"
                    "NewUserTagButton.textEntryBox.backgroundColor = #102030\n"
                    "NewUserTagButton.textEntryBox.foregroundColor = #405060\n"
                    "NewUserTagButton.textEntryBox.font = DejaVu Sans-11\n"
                    "NewUserTagButton.Banks.textEntryBox.size = 1x1\n");
    // Just the button's top left corner counts: 300 + 5 and 400 + 2 give the start, and 120 by 16
    // the extent. The field may therefore be wider than the button, which ends at 340.
    EXPECT_EQ(CRect(305, 402, 425, 418), NewUserTagButtonLook::editRect(CRect(300, 400, 340, 420)));
    CTextEdit edit(CRect(0, 0, 10, 10), nullptr, 0, "");
    NewUserTagButtonLook::setupTextEdit(&edit);
    EXPECT_EQ(CColor(0x10, 0x20, 0x30), edit.getBackColor());
    EXPECT_EQ(CColor(0x40, 0x50, 0x60), edit.getFontColor());
    EXPECT_EQ(11, static_cast<int>(edit.getFont()->getSize()));

    // Blanks, tabs and line ends are cut at both ends and kept inside. Text made of nothing else
    // becomes the empty name.
    struct Name {
        const char* edited;
        const char* name;
    } names[] = {{"  Warm pads\t\r\n", "Warm pads"}, {" \t\n", ""}, {"", ""}, {"a b", "a b"}};
    for (const Name& n : names) {
        EXPECT_EQ(n.name, NewUserTagButtonLook::tagName(n.edited));
    }
}

TEST(NewUserTagButtonLookTest, AbsentKeys)
{
    // Without a rectangle the field opens 1 by 1 at the button's corner; a
    // missing font fails only the record (the first click).
    SkinFolder skin("NewUserTagButton.textEntryBox.backgroundColor = #102030\n"
                    "NewUserTagButton.textEntryBox.foregroundColor = #405060\n");
    // The rectangle itself needs no font, but it comes from the record, and the record cannot be
    // built without one.
    EXPECT_EQ("Not found: NewUserTagButton.textEntryBox.font", readOutcome([] {
                  return std::to_string(NewUserTagButtonLook::editRect(CRect(300, 400, 340, 420)).left);
              }));
    // The failed build leaves no half-filled record behind: the slot is still null.
    EXPECT_EQ(nullptr, *NewUserTagButtonLook::Properties::instance(true));
    skin.write("skin.properties", "NewUserTagButton.textEntryBox.backgroundColor = #102030\n"
                                  "NewUserTagButton.textEntryBox.foregroundColor = #405060\n"
                                  "NewUserTagButton.textEntryBox.font = DejaVu Sans-11\n");
    // The file is rewritten first and the singletons are dropped after it, so the next read starts
    // from the new text.
    cleanupSingletons();
    EXPECT_EQ(CRect(300, 400, 301, 401), NewUserTagButtonLook::editRect(CRect(300, 400, 340, 420)));
}

TEST(AvailableSynthsBoxLookTest, RecordNamesAndDrawing)
{
    const std::string keys = "Options.AvailableSynthsBox.foregroundColor = #808080\n"
                             "Options.AvailableSynthsBox.font = DejaVu Sans-10\n"
                             "Options.AvailableSynthsBox.font.selected = DejaVu Sans-10-bold\n"
                             "Options.AvailableSynthsBox.matchesFont = DejaVu Sans-9\n";
    struct Case {
        std::string skin;
        const char* outcome;
    } cases[] = {
        // The ".selected" keys are keys of their own: no fallback.
        {keys, "Not found: Options.AvailableSynthsBox.foregroundColor.selected"},
        {keys + "Options.AvailableSynthsBox.foregroundColor.selected = #000000\n", "0,0 1,1"},
        {keys + "Options.AvailableSynthsBox.foregroundColor.selected = #000000\n"
                "Options.AvailableSynthsBox.title.size = 180x16\n",
         "0,0 180,16"},
    };
    for (const Case& c : cases) {
        SkinFolder skin(c.skin);
        EXPECT_EQ(c.outcome, readOutcome([] {
                      // The title is read from the same record as the colours, so an absent
                      // selected colour stops it as well.
                      CRect r = AvailableSynthsBoxLook::Properties::get()->title;
                      return pointText(r.getTopLeft()) + " " + pointText(r.getBottomRight());
                  }));
    }
    // The same limit of 30000 applies as for tags, but no switch is passed here.
    EXPECT_EQ("Zeta", AvailableSynthsBoxLook::displayName(29999, "Zeta"));
    EXPECT_EQ("[Zeta]", AvailableSynthsBoxLook::displayName(30000, "Zeta"));
    EXPECT_EQ("12", AvailableSynthsBoxLook::countText(12));
    EXPECT_EQ("?", AvailableSynthsBoxLook::countText(AvailableSynthsBoxLook::kUnknownCount));

    // An enabled synth in the selected colour (black), a disabled one in grey.
    SkinFolder skin(keys + "Options.AvailableSynthsBox.foregroundColor.selected = #000000\n"
                           "Options.AvailableSynthsBox.title.position = 2x2\n"
                           "Options.AvailableSynthsBox.title.size = 180x16\n");
    for (bool enabled : {true, false}) {
        COffscreenContext image(200, 20);
        image.setFillColor(kWhiteCColor);
        image.drawRect(CRect(0, 0, 200, 20), kDrawFilled);
        AvailableSynthsBoxLook::drawTexts(&image, CRect(0, 0, 200, 20), enabled, 7, "Zeta", 12);
        image.savePNG(shotPath(enabled ? "synth-line-enabled" : "synth-line-disabled"));
        // Smoothed glyph edges lie between the text colour and white, so the darkest pixel comes
        // closest to the text colour itself: 0 for #000000, 128 for #808080.
        int darkest = 255;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 60; ++x)
                darkest = std::min<int>(darkest, image.getPixel(x, y).red);
        EXPECT_NEAR(enabled ? 0 : 128, darkest, 8);
        // The title ends at 2 + 180 = 182, and the count stands against that edge.
        int countInk = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 160; x < 182; ++x)
                countInk += image.getPixel(x, y) != kWhiteCColor;
        EXPECT_GT(countInk, 5);
    }

    // A name longer than the line gives way to a six-digit count, drawn whole.
    COffscreenContext image(200, 20);
    image.setFillColor(kWhiteCColor);
    image.drawRect(CRect(0, 0, 200, 20), kDrawFilled);
    AvailableSynthsBoxLook::drawTexts(&image, CRect(0, 0, 200, 20), true, 7, std::string(60, 'W'), 123456);
    image.savePNG(shotPath("synth-line-long-name"));
    auto inked = [&](int x) {
        for (int y = 0; y < 20; ++y)
            if (image.getPixel(x, y) != kWhiteCColor)
                return true;
        return false;
    };
    // Starts in the last column of the title and walks left to the count's last inked column.
    int x = 181;
    while (x > 0 && !inked(x))
        --x;
    const int countRight = x;
    // Goes on left until four blank columns in a row, more than the gaps between digits. The loop
    // steps once more after the fourth, so the count begins at x + 5: with a first digit at 140
    // the blanks are 139 to 136 and x ends at 135.
    for (int blank = 0; x > 0 && blank < 4; --x)
        blank = inked(x) ? 0 : blank + 1;
    // The width has to be measured in the count's own font. The tolerance of 3 below allows for
    // the blank margins of the first and last digit.
    image.setFont(AvailableSynthsBoxLook::Properties::get()->matchesFont, 0, -1);
    EXPECT_NEAR(image.getStringWidth("123456"), countRight - (x + 5) + 1, 3);
    EXPECT_GT(x, 120);   // the name, shortened, ends a few pixels before
}
