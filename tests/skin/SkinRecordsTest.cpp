// Skin records: keys of each variant, the readers' fallback and default
// rules, lazy records that a failed build leaves absent, and the drain.
#include "skin/NamedObject.h"
#include "skin/PresetBankSlotLook.h"
#include "skin/SkinNames.h"
#include "skin/TextVectorBox.h"

#include "GuiFixtures.h"
#include "core/Singleton.h"
#include "platform/gui/CFontDesc.h"
#include "support/SkinFolder.h"
#include "toolkit/GuiProperties.h"

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include <functional>

using namespace VSTGUI;
using namespace Vantor;

namespace {

using Help = TextVectorBox<HelpBoxName>;
// The template argument is the selector's address, so two selectors give two distinct types, each
// with its own record.
template <const char* V>
using HelpBox = Help::BoxProperties<V>;
template <const char* V>
using HelpFont = Help::Properties<V>;

// Renders a font as name-size-style, such as "Arial-9-0" for a plain font or "Sans-8-4" for an
// italic one. The size is cut to a whole number, so a fractional size would not show. The pointer
// is only borrowed: no reference is given back here.
std::string fontText(CFontDesc* font)
{
    return font->getName() + "-" + std::to_string(static_cast<int>(font->getSize())) + "-" +
           std::to_string(font->getStyle());
}

// The same for a font the caller holds a reference on, which it gives back.
std::string takeFontText(CFontDesc* font)
{
    // The text has to be built before the reference is dropped, since forget() may destroy the
    // font.
    std::string text = fontText(font);
    font->forget();
    return text;
}

// The colour table given to each skin below. Its key is upper case while a case below asks for
// "red" and gets 255,0,0, so the look-up ignores case; "violet" is the name that it lacks.
const char* colors = "RED = #FF0000\n";

} // namespace

// Table test: each row writes a skin, runs one reader and compares the outcome as text. A thrown
// exception also becomes text, so rows that expect a value and rows that expect an error share one
// column.
TEST(SkinRecordsTest, VariantReadersFallBackOnlyForRequiredValues)
{
    struct Case {
        const char* skin;
        // Kept as a callable because the read may run only once the row's skin folder exists;
        // reading while the table is being filled would meet the wrong skin.
        std::function<std::string()> read;
        const char* expected;
    } cases[] = {
        // A required colour of a variant falls back to the plain key ...
        {"HelpBox.borderColor = #A0B0C0\n",
         [] { return colorText(NamedObject<HelpBoxName>::readColor<VARIANT_HOVER>("borderColor")); }, "160,176,192,255"},
        {"HelpBox.borderColor = #A0B0C0\nHelpBox.borderColor.hover = #FF0000\n",
         [] { return colorText(NamedObject<HelpBoxName>::readColor<VARIANT_HOVER>("borderColor")); }, "255,0,0,255"},
        // ... also when the variant names a colour the table lacks, or is empty.
        {"HelpBox.borderColor = #A0B0C0\nHelpBox.borderColor.hover = violet\n",
         [] { return colorText(NamedObject<HelpBoxName>::readColor<VARIANT_HOVER>("borderColor")); }, "160,176,192,255"},
        {"HelpBox.borderColor = #A0B0C0\nHelpBox.borderColor.hover =\n",
         [] { return colorText(NamedObject<HelpBoxName>::readColor<VARIANT_HOVER>("borderColor")); }, "160,176,192,255"},
        {"HelpBox.borderColor.hover = red\n",
         [] { return colorText(NamedObject<HelpBoxName>::readColor<VARIANT_HOVER>("borderColor")); }, "255,0,0,255"},
        // Absent in both forms: the exception names the plain key.
        {"", [] { return colorText(NamedObject<HelpBoxName>::readColor<VARIANT_HOVER>("borderColor")); },
         "Not found: HelpBox.borderColor"},
        // A present variant value that cannot be read never falls back.
        {"HelpBox.font = Arial\nHelpBox.font.hover = Arial-Bold\n",
         [] { return takeFontText(NamedObject<HelpBoxName>::readFont<VARIANT_HOVER>("font")); },
         "Syntax error: HelpBox.font.hover = Arial-Bold"},
        {"HelpBox.font = Arial-9\n",
         [] { return takeFontText(NamedObject<HelpBoxName>::readFont<VARIANT_DISABLED_NO_MATCH>("font")); }, "Arial-9-0"},
        {"HelpBox.font = Arial-9\nHelpBox.font.disabled.noMatches = Arial-8\n",
         [] { return takeFontText(NamedObject<HelpBoxName>::readFont<VARIANT_DISABLED_NO_MATCH>("font")); }, "Arial-8-0"},
        // The default variant reads the plain key, never a ".default" one.
        {"HelpBox.font.default = Arial-9\n",
         [] { return takeFontText(NamedObject<HelpBoxName>::readFont<VARIANT_NONE>("font")); },
         "Not found: HelpBox.font"},
        // Optional values read the variant key only.
        {"HelpBox.borderWidth = 3\n",
         [] { return std::to_string(NamedObject<HelpBoxName>::readIntOr<VARIANT_HOVER>("borderWidth", 1)); }, "1"},
        {"HelpBox.borderWidth = 3\n",
         [] { return std::to_string(NamedObject<HelpBoxName>::readIntOr<VARIANT_NONE>("borderWidth", 1)); }, "3"},
        {"HelpBox.borderWidth.hover =\n",
         [] { return std::to_string(NamedObject<HelpBoxName>::readIntOr<VARIANT_HOVER>("borderWidth", 1)); }, "1"},
        {"HelpBox.borderWidth.hover = thick\n",
         [] { return std::to_string(NamedObject<HelpBoxName>::readIntOr<VARIANT_HOVER>("borderWidth", 1)); },
         "Syntax error: HelpBox.borderWidth.hover"},
        {"HelpBox.foregroundColor = #000000\n",
         [] { return colorText(NamedObject<HelpBoxName>::readColorOr<VARIANT_HOVER>("foregroundColor", kWhiteCColor)); },
         "255,255,255,255"},
        // Plain readers.
        {"", [] { return "[" + NamedObject<HelpBoxName>::readStringOr("title") + "]"; }, "[]"},
        {"HelpBox.icon.size = 8x9\n", [] {
             // Only icon.size is given, so the position falls back to 0,0 and the bottom right
             // corner equals the size, 8,9.
             CRect r = NamedObject<HelpBoxName>::readRect("icon");
             return pointText(r.getTopLeft()) + " " + pointText(r.getBottomRight());
         }, "0,0 8,9"},
        {"HelpBox.position = 4x5\n", [] {
             // Only the position is given, so the size falls back to 1x1: the corner is 4 + 1 and
             // 5 + 1.
             CRect r = NamedObject<HelpBoxName>::getSkinRect();
             return pointText(r.getTopLeft()) + " " + pointText(r.getBottomRight());
         }, "4,5 5,6"},
        {"", [] { return std::to_string(NamedObject<HelpBoxName>::readInt("gap")); }, "Not found: HelpBox.gap"},
        {"HelpBox.gap = 0x20\n", [] { return std::to_string(NamedObject<HelpBoxName>::readInt("gap")); }, "32"},
        {"HelpBox.handle = 3x4\n", [] { return pointText(NamedObject<HelpBoxName>::readPoint("handle")); }, "3,4"},
        {"HelpBox.wrap = yes\n", [] { return std::to_string(NamedObject<HelpBoxName>::readBool("wrap")); }, "1"},
        {"HelpBox.wrap = maybe\n", [] { return std::to_string(NamedObject<HelpBoxName>::readBool("wrap")); },
         "Syntax error: Cannot convert to boolean: maybe"},
    };
    for (const Case& c : cases) {
        // A folder for each row, made before the read, keeps the keys of one row out of the next.
        // The rows that expect "Not found" depend on this.
        SkinFolder skin(c.skin, colors);
        // The skin text is added to the message because it is what tells one failing row from
        // another.
        EXPECT_EQ(c.expected, readOutcome(c.read)) << c.skin;
    }
}

TEST(SkinRecordsTest, BoxRecordsOfEachVariant)
{
    // Chosen so that fallbacks can be told from defaults: the plain width 3 and radius 4 differ
    // from the defaults 1 and 0, and the selected variant has a border colour but no text colour.
    SkinFolder skin("HelpBox.borderColor = #A0B0C0\nHelpBox.backgroundColor = none\n"
                    "HelpBox.borderWidth = 3\nHelpBox.radius = 4\nHelpBox.foregroundColor = #00000080\n"
                    "HelpBox.borderColor.selected = #102030\n",
                    colors);
    const VectorBoxProperties* plain = HelpBox<VARIANT_NONE>::get();
    EXPECT_EQ(CColor(160, 176, 192), plain->borderColor);
    // The word "none" is a valid value for a required colour and reads as the transparent one,
    // which is different from leaving the key out.
    EXPECT_EQ(kTransparentCColor, plain->backgroundColor);
    EXPECT_EQ(3, plain->borderWidth);
    EXPECT_EQ(4, plain->radius);
    // The last two hex digits are the alpha: 0x80 is 128.
    EXPECT_EQ(CColor(0, 0, 0, 128), plain->foregroundColor);

    // Width, radius and text colour of a variant never come from the plain key.
    const VectorBoxProperties* hover = HelpBox<VARIANT_HOVER>::get();
    // The border colour is required, so the missing hover key is answered by the plain key.
    EXPECT_EQ(CColor(160, 176, 192), hover->borderColor);
    EXPECT_EQ(1, hover->borderWidth);
    EXPECT_EQ(0, hover->radius);
    // With no hover text colour the record takes its own border colour, here 160,176,192, and not
    // the plain text colour #00000080.
    EXPECT_EQ(hover->borderColor, hover->foregroundColor);
    const VectorBoxProperties* selected = HelpBox<VARIANT_SELECTED>::get();
    // The text follows the variant's own border key: #102030 is 16,32,48.
    EXPECT_EQ(CColor(16, 32, 48), selected->foregroundColor);

    // One record per type, until the drain; then the skin is read again.
    EXPECT_EQ(plain, HelpBox<VARIANT_NONE>::get());
    // Rewriting the file alone changes nothing, because the record already built keeps the values
    // it was built with.
    skin.write("skin.properties", "HelpBox.borderColor = #010203\nHelpBox.backgroundColor = none\n");
    EXPECT_EQ(CColor(160, 176, 192), HelpBox<VARIANT_NONE>::get()->borderColor);
    // The drain ends the life of the records, so plain, hover and selected must not be used from
    // here on.
    cleanupSingletons();
    // Passing true asks for an existing record only. Without it the look-up could build the record
    // again and hide whether the drain had cleared it.
    EXPECT_EQ(nullptr, *HelpBox<VARIANT_NONE>::instance(true));
    EXPECT_EQ(CColor(1, 2, 3), HelpBox<VARIANT_NONE>::get()->borderColor);
}

TEST(SkinRecordsTest, FailedRecordBuildStoresNothingAndIsRetried)
{
    // Only the hover font exists, so the selected variant finds neither its own key nor the plain
    // one, while the hover variant can still be built later.
    SkinFolder skin("HelpBox.font.hover = Arial\n", colors);
    // The second round shows that the first failure left nothing behind: it must fail in the same
    // way again, not return a half-built record.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ("Not found: HelpBox.font", readOutcome([] {
            return fontText(HelpFont<VARIANT_SELECTED>::get()->font);
        }));
        // The slot is still empty after the exception, so the next get() starts a new build.
        EXPECT_EQ(nullptr, *HelpFont<VARIANT_SELECTED>::instance(true));
    }
    // The store, built by the first read, is the only thing registered.
    EXPECT_EQ(1u, ExecutionnerRegistry::size());
    // The key is added to the store in memory, not to the folder. The next get() must pick it up,
    // which works only because the failure was not remembered.
    GuiProperties::instance()->setString("HelpBox.font", "Arial-15");
    EXPECT_EQ("Arial-15-0", fontText(HelpFont<VARIANT_SELECTED>::get()->font));
    // The hover font is given as "Arial" without a size or style, which reads as size 12 and style
    // 0.
    EXPECT_EQ("Arial-12-0", fontText(HelpFont<VARIANT_HOVER>::get()->font));
    // The store and the two font records built just now make three; the failed attempts added
    // none.
    EXPECT_EQ(3u, ExecutionnerRegistry::size());
}

TEST(SkinRecordsTest, UnusedRecordTypeIsNotBuiltByAnExistingOnlyLookUp)
{
    // The skin is empty, so building the record here would throw for lack of a border colour.
    SkinFolder skin("", colors);
    HelpBox<VARIANT_NEGATED>** slot = HelpBox<VARIANT_NEGATED>::instance(true);
    // An assertion that stops the test, because the next line dereferences the slot. The slot
    // itself exists even while the record in it does not.
    ASSERT_NE(nullptr, slot);
    EXPECT_EQ(nullptr, *slot);
    // Not even the property store was built: the look-up neither reads the skin nor registers
    // anything for the drain.
    EXPECT_EQ(0u, ExecutionnerRegistry::size());
}

TEST(SkinRecordsTest, FirstTextBoxOfAClassNeedsItsDefaultRecord)
{
    // The border colour is the one required box key left out, so the constructor gets an error
    // that names it.
    SkinFolder skin("CurrentPresetNameDisplayer.backgroundColor = none\nCurrentPresetNameDisplayer.font = Sans\n",
                    colors);
    using NameBox = TextVectorBox<CurrentPresetNameDisplayerName>;
    // The exception leaves the constructor, so no object exists and there is nothing to forget;
    // new releases the memory itself. Trying twice shows that the failure is not remembered.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ("Not found: CurrentPresetNameDisplayer.borderColor",
                  readOutcome([] { return std::to_string((new NameBox(CRect(0, 0, 10, 10)))->getNbReference()); }));
    GuiProperties::instance()->setString("CurrentPresetNameDisplayer.borderColor", "#00000080");
    auto* box = new NameBox(CRect(0, 0, 10, 10));
    // No text colour is set, so it is taken from the border colour #00000080, and its alpha 0x80
    // gives 128.
    EXPECT_EQ(128, box->textAlpha);
    EXPECT_EQ(kCenterText, box->textAlignment);
    box->forget();
}

namespace {

// A slot of the bank as the editor makes it: a text box with the disabled look.
class Slot : public PresetBankSlotLook::Box {
public:
    // The base is built before hasPreset is set. Virtual calls made by the base constructor do not
    // reach the overrides below, so none of them can read the member too early.
    explicit Slot(bool hasPreset) : PresetBankSlotLook::Box(CRect(0, 0, 20, 20)), hasPreset(hasPreset) {}
    const char* getVariantName() override { return PresetBankSlotLook::variantOf(hasPreset, value, hovered); }
    // Looks come from the shared bank look and not from the box's own class. getFont() has to be
    // redirected as well, or box and text would follow different variants.
    const VectorBoxProperties* getProperties(const char* variant) override
    {
        return PresetBankSlotLook::properties(variant);
    }
    CFontDesc* getFont(const char* variant) override { return PresetBankSlotLook::font(variant); }
    bool hasPreset;
};

} // namespace

TEST(SkinRecordsTest, BankSlotVariants)
{
    // The rows fix the order of the checks: a preset at value 1 is selected even when hovered,
    // then hovering wins over a missing preset, then a missing preset is disabled. A value of
    // 0.999 does not count as selected.
    struct Case {
        bool hasPreset;
        float value;
        bool hovered;
        const char* expected;
    } cases[] = {
        {false, 0, false, VARIANT_DISABLED}, {false, 0, true, VARIANT_HOVER},  {false, 1, false, VARIANT_DISABLED},
        {true, 1, true, VARIANT_SELECTED},   {true, 1, false, VARIANT_SELECTED}, {true, 0.999f, true, VARIANT_HOVER},
        {true, 0, false, VARIANT_NONE},
    };
    // Both sides are character pointers, so EXPECT_EQ compares addresses: the result must be the
    // selector constant itself, not an equal string.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, PresetBankSlotLook::variantOf(c.hasPreset, c.value, c.hovered))
            << c.hasPreset << " " << c.value << " " << c.hovered;
}

TEST(SkinRecordsTest, BankSlotRecords)
{
    // The plain record has width 2, radius 5 and a text colour, none of which may show up in the
    // variants. Disabled has its own border and font, selected only its own text colour.
    SkinFolder skin("PresetsBank.Slot.borderColor = #404040\nPresetsBank.Slot.backgroundColor = #202020\n"
                    "PresetsBank.Slot.font = Sans-10\nPresetsBank.Slot.borderWidth = 2\n"
                    "PresetsBank.Slot.radius = 5\nPresetsBank.Slot.foregroundColor = #FFFFFF80\n"
                    "PresetsBank.Slot.borderColor.disabled = #808080\n"
                    "PresetsBank.Slot.foregroundColor.selected = #FF000040\n"
                    "PresetsBank.Slot.font.disabled = Sans-8-italic\n"
                    "PresetsBank.Slot.size = 20x20\n",
                    colors);
    auto* slot = new Slot(false);
    // The text keeps the default record's alpha in every look.
    EXPECT_EQ(0x80, slot->textAlpha);
    const VectorBoxProperties* disabled = PresetBankSlotLook::properties(VARIANT_DISABLED);
    EXPECT_EQ(CColor(128, 128, 128), disabled->borderColor);
    // The background is required and has no disabled key, so the plain #202020 is used, which is
    // 32 in each channel.
    EXPECT_EQ(CColor(32, 32, 32), disabled->backgroundColor);
    // Without a text colour of its own, the disabled look uses its own border colour, not the
    // plain white text.
    EXPECT_EQ(disabled->borderColor, disabled->foregroundColor);
    EXPECT_EQ(1, disabled->borderWidth);
    EXPECT_EQ(0, disabled->radius);
    const VectorBoxProperties* selected = PresetBankSlotLook::properties(VARIANT_SELECTED);
    EXPECT_EQ(1, selected->borderWidth);
    // The variant's own key wins over the border colour and keeps its own alpha of 0x40.
    EXPECT_EQ(CColor(255, 0, 0, 0x40), selected->foregroundColor);
    EXPECT_EQ(2, PresetBankSlotLook::properties(VARIANT_NONE)->borderWidth);
    // The bank has no box look for this selector and answers with null, whereas font() below falls
    // back to the default font.
    EXPECT_EQ(nullptr, PresetBankSlotLook::properties(VARIANT_NEGATED));
    EXPECT_EQ("Sans-8-4", fontText(PresetBankSlotLook::font(VARIANT_DISABLED)));
    EXPECT_EQ("Sans-10-0", fontText(PresetBankSlotLook::font(VARIANT_NEGATED)));
    // A slot without a preset that is not hovered picks the disabled variant, and comparing
    // pointers shows that it gets the shared record, not a copy.
    EXPECT_EQ(slot->getProperties(slot->getVariantName()), disabled);
    slot->forget();
}
