// The default skin as kel-setup lays it out: every skin record builds from it
// in each of its variants, its bitmaps hold the frames their widgets draw,
// and each widget family drawn from it in a 1001 x 700 frame shows something
// (the shots are left in <build>/gui-shots/default-skin-*.png).
#include "DefaultSkin.h"

#include "GuiFixtures.h"
#include "platform/gui/COffscreenContext.h"
#include "skin/AvailableSynthsBoxLook.h"
#include "skin/BitmapBox.h"
#include "skin/BitmapBoxNames.h"
#include "skin/ContextSearchResultLook.h"
#include "skin/GenericIconTag.h"
#include "skin/GlowingItem.h"
#include "skin/MultiLineText.h"
#include "skin/NewUserTagButtonLook.h"
#include "skin/ObjectWithTitle.h"
#include "skin/OptionsTitleClass.h"
#include "skin/Panel.h"
#include "skin/PanelNames.h"
#include "skin/PresetBankSlotLook.h"
#include "skin/PresetSearchResultLook.h"
#include "skin/SkinNames.h"
#include "skin/Slider.h"
#include "skin/StaticText.h"
#include "skin/TextEditVectorBox.h"
#include "skin/TextVectorBox.h"
#include "skin/ToolbarButtons.h"
#include "skin/VectorCheckBox.h"
#include "support/ContextEntries.h"
#include "support/SkinFolder.h"
#include "support/TempHome.h"
#include "toolkit/CBitmapEx.h"
#include "toolkit/GuiProperties.h"
#include "toolkit/IScrollingBoxesListDisplayer.h"
#include "toolkit/ModalObscurer.h"

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

using namespace VSTGUI;
using namespace Vantor;

namespace {

// The editor's background bitmap, as the window draws it under its widgets.
class Background : public CView {
public:
    // The size must equal the fixture's 1001 x 700 frame, since the bitmap is drawn at offset (0,
    // 0) and is not stretched to the view.
    Background() : CView(CRect(0, 0, 1001, 700)) {}
    void draw(CDrawContext* context) override
    {
        GuiProperties* store = GuiProperties::instance();
        // The store is asked with both the key and the file name that the key holds. The caller
        // gets a reference of its own, so each successful getBitmap is paired with a forget, here
        // right after the drawing.
        CBitmapEx* bitmap = store->getBitmap("Frame.background", store->getString("Frame.background"));
        if (bitmap) {
            bitmap->draw(context, getViewSize(), CPoint(0, 0), 1.f);
            bitmap->forget();
        }
        // A view clears its dirty mark once drawn, or it would go on counting as due for a redraw.
        setDirty(false);
    }
};

// A 1001 x 700 frame over the default skin, written fresh for each test.
class DefaultSkinTest : public OffscreenFrameTest {
protected:
    // GoogleTest runs the constructor before SetUp, so the frame's size is already set when the
    // base class prepares its frame.
    DefaultSkinTest()
    {
        width = 1001;
        height = 700;
    }
    void SetUp() override
    {
        // The order matters: the base class first sets up the frame that addView needs below, then
        // the folder is made and filled, and the background goes in as the first view so that it
        // lies beneath what a test adds later.
        OffscreenFrameTest::SetUp();
        skin = std::make_unique<SkinFolder>();
        std::string error;
        // A fatal failure in SetUp makes GoogleTest skip the test's body, so no test runs against
        // a half-written skin. The message that write leaves in error goes into the failure.
        ASSERT_TRUE(DefaultSkin::write(skin->path(), error)) << error;
        frame->addView(new Background());
    }
    void TearDown() override
    {
        // The base class is torn down before the skin folder is dropped, the reverse of SetUp, so
        // the folder outlasts whatever the base teardown still does with the views.
        OffscreenFrameTest::TearDown();
        skin.reset();
    }

    // Adds view to the frame and remembers it for the pixel check.
    template <class View>
    View* place(View* view)
    {
        // The frame takes ownership of the view. The pointer kept in placed is a plain one, good
        // for as long as the frame keeps the view, and is read back in renderAndCheck. Returning
        // the view in its own type lets a caller chain calls such as setValue or setText.
        frame->addView(view);
        placed.push_back(view);
        return view;
    }
    // Renders under name and checks that every placed view drew more than one colour.
    void renderAndCheck(const std::string& name)
    {
        render(name);
        render(name);   // self-sizing texts take their size at the first drawing
        // The views in placed are direct children of the frame, so their view sizes are already
        // the coordinates that pixel uses. Children of a panel are not in this list and need their
        // own check, with an offset.
        for (CView* view : placed)
            EXPECT_GT(colours(view->getViewSize()), 1u) << name << ": " << view->getViewSize();
    }
    // Counts the distinct colours in rect, with its right and bottom edges left out and fractions
    // cut off. An empty rectangle gives 0 and a flat one gives 1, so the callers' test for more
    // than 1 rejects both.
    size_t colours(const CRect& rect) const
    {
        std::set<uint32_t> seen;
        for (int y = static_cast<int>(rect.top); y < static_cast<int>(rect.bottom); ++y)
            for (int x = static_cast<int>(rect.left); x < static_cast<int>(rect.right); ++x) {
                CColor c = pixel(x, y);
                // Red, green, blue and alpha are packed into one number for the set. The casts
                // come before the shifts because a byte is otherwise widened to a signed int, and
                // 200 << 24 does not fit in one.
                seen.insert(uint32_t(c.red) << 24 | uint32_t(c.green) << 16 | uint32_t(c.blue) << 8 | c.alpha);
            }
        return seen.size();
    }

    std::unique_ptr<SkinFolder> skin;
    std::vector<CView*> placed;
};

// The record builders, one per record family; each asks for every variant.
template <const char* N>
void boxRecords()
{
    // The calls are the test: what get returns is dropped, and a record that cannot be built is
    // expected to throw, which the table loop in EveryRecordBuildsInEachOfItsVariants catches and
    // reports.
    VectorBox<N>::template Properties<VARIANT_NONE>::get();
    VectorBox<N>::template Properties<VARIANT_HOVER>::get();
}

// The helpers build on each other: plain boxes have two variants, check boxes add the selected
// one, text boxes add the font records in the same three, and the last helper adds the disabled
// pair.
template <const char* N>
void checkBoxRecords()
{
    boxRecords<N>();
    VectorBox<N>::template Properties<VARIANT_SELECTED>::get();
}

template <const char* N>
void textBoxRecords()
{
    checkBoxRecords<N>();
    // A text box keeps two records for each variant, one for the box and one for the text, so both
    // have to be asked for.
    TextVectorBox<N>::template Properties<VARIANT_NONE>::get();
    TextVectorBox<N>::template Properties<VARIANT_HOVER>::get();
    TextVectorBox<N>::template Properties<VARIANT_SELECTED>::get();
}

// The page buttons and the bank's slots have a disabled look besides.
template <const char* N>
void textBoxRecordsWithDisabled()
{
    textBoxRecords<N>();
    VectorBox<N>::template Properties<VARIANT_DISABLED>::get();
    TextVectorBox<N>::template Properties<VARIANT_DISABLED>::get();
}

// A bitmap box's records, whose bitmaps must load.
template <const char* N>
void bitmapRecords()
{
    // The bitmaps are read from fields of the records without taking a reference, so there is no
    // forget here, unlike for bitmaps fetched with getBitmap.
    for (CBitmapEx* bitmap : {BitmapBox<N>::template Properties<VARIANT_NONE>::get()->backgroundBitmap,
                              BitmapBox<N>::template Properties<VARIANT_HOVER>::get()->backgroundBitmap}) {
        // This throws rather than using an EXPECT, so a bitmap that does not load takes the same
        // way out as a record that does not build, and the table loop reports both under the
        // record's label.
        if (!bitmap || !bitmap->isLoaded())
            throw Poco::NotFoundException(std::string(N) + ".backgroundBitmap does not load");
    }
}

template <const char* N>
void glowRecords()
{
    // A glowing button has the two backgrounds of a bitmap box as well as its glow. The
    // backgrounds are checked first, and a failure there ends the record before the glow is looked
    // at.
    bitmapRecords<N>();
    CBitmapEx* glow = GlowingItem<BitmapBox<N>>::Properties::get()->glowBitmap;
    if (!glow || !glow->isLoaded())
        throw Poco::NotFoundException(std::string(N) + ".glowBitmap does not load");
}

template <const char* N>
void staticTextRecords()
{
    StaticText<N>::template Properties<VARIANT_NONE>::get();
    StaticText<N>::template Properties<VARIANT_HOVER>::get();
}

template <const char* N>
void sliderRecords()
{
    Slider<N>::template Properties<VARIANT_NONE>::get();
    Slider<N>::template Properties<VARIANT_HOVER>::get();
    // Besides the records for its variants, a slider has one record shared by them all.
    Slider<N>::GlobalProperties::get();
}

// Widgets that read their skin while they are built.
template <class View, typename... Arguments>
void builds(Arguments... arguments)
{
    // Building the view is the whole test. It never gets a parent, so the one reference from new
    // is still held here, and forget gives it up and destroys the view.
    View* view = new View(arguments...);
    view->forget();
}

// The lines of "skin.properties" whose value is a bitmap file: key and file.
std::vector<std::pair<std::string, std::string>> bitmapKeys(const std::string& folder)
{
    std::vector<std::pair<std::string, std::string>> keys;
    // The file name is simply appended, so folder has to end with a path separator.
    std::istringstream lines(TempHome::readFile(folder + "skin.properties"));
    for (std::string line; std::getline(lines, line);) {
        // The separator is exactly a space, an equals sign and a space, three characters, which is
        // why the value starts at equals + 3. Blank lines, lines starting with # and lines without
        // that separator are passed over.
        const auto equals = line.find(" = ");
        if (line.empty() || line[0] == '#' || equals == std::string::npos)
            continue;
        const std::string value = line.substr(equals + 3);
        // The length test comes first because size() - 4 would wrap round for a shorter value, and
        // it also rejects a bare ".png". For "A.backgroundBitmap = a.png" the value is "a.png",
        // five characters long, and the pair kept is "A.backgroundBitmap" and "a.png".
        if (value.size() > 4 && value.compare(value.size() - 4, 4, ".png") == 0)
            keys.emplace_back(line.substr(0, equals), value);
    }
    return keys;
}

} // namespace

TEST_F(DefaultSkinTest, EveryRecordBuildsInEachOfItsVariants)
{
    // Each row pairs a label with a callable that takes no arguments. The label serves just for
    // the failure message and is not looked up in the skin, so a new record needs a row with the
    // right template argument, whatever the label says.
    const std::pair<const char*, std::function<void()>> records[] = {
        // Text boxes and vector boxes.
        {"HelpBox", textBoxRecords<HelpBoxName>},
        {"DragBox", textBoxRecords<DragBoxName>},
        {"CurrentPresetNameDisplayer", textBoxRecords<CurrentPresetNameDisplayerName>},
        {"CurrentPresetPriceDisplayer", textBoxRecords<CurrentPresetPriceDisplayerName>},
        {"TextLink", textBoxRecords<TextLinkName>},
        {"BuyBoxText", textBoxRecords<BuyBoxTextName>},
        {"TextSearchBox", textBoxRecords<PresetBrowserTextSearchBoxClassName>},
        {"PageButton", textBoxRecordsWithDisabled<PresetBrowserSearchPageButtonClassName>},
        {"PresetsBank.Slot", textBoxRecordsWithDisabled<PresetBankSlotName>},
        {"Options.UserKeyTextBox", textBoxRecords<UserKeyTextBoxClassName>},
        {"Options.DesignerKeyTextBox", textBoxRecords<DesignerKeyTextBoxClassName>},
        {"Options.AutosortCheckBox", checkBoxRecords<AutosortCheckBoxClassName>},
        {"Options.AutoupdateCheckBox", checkBoxRecords<AutoUpdateCheckBoxClassName>},
        {"RealtimeSynthInfo", boxRecords<RealtimeSynthInfoName>},
        // Bitmap boxes, glows and the toolbar's added looks.
        {"NextPresetButton", bitmapRecords<NextPresetButtonName>},
        {"PreviousPresetButton", bitmapRecords<PreviousPresetButtonName>},
        {"InfoButton", bitmapRecords<InfoButtonName>},
        {"ClearSearchButton", bitmapRecords<ClearSearchButtonName>},
        {"SearchSortModeButton", bitmapRecords<SearchSorteModeButtonName>},
        {"Options.ConfigCloseButton", bitmapRecords<ConfigCloseButtonName>},
        {"Options.AvailableSynthsBox", bitmapRecords<AvailableSynthsBoxName>},
        {"ContextSearchResultBox", bitmapRecords<ContextSearchResultBoxName>},
        {"ContextSearchResultList.expandButton", bitmapRecords<ExpandButtonName>},
        {"NewUserTagButton", bitmapRecords<NewUserTagButtonClassName>},
        {"PresetSearchResultBox", bitmapRecords<PresetSearchResultBoxName>},
        {"TrashIcon", bitmapRecords<TrashIconName>},
        {"FavoritesIcon", bitmapRecords<FavoritesIconName>},
        {"ShopCartIcon", bitmapRecords<ShopCartIconName>},
        {"OnlineButton", glowRecords<OnlineButtonName>},
        {"ImportButton", glowRecords<PresetImportButtonName>},
        {"UploadButton", glowRecords<PresetUploadButtonName>},
        {"ConfigButton", glowRecords<ConfigButtonName>},
        {"InfoPanel.icon", glowRecords<InfoPanelIconName>},
        {"GlobalLevel", [] {
             // The level meter is checked twice over: its bitmaps through the usual records, and
             // then by building the widget, which reads its skin in the constructor.
             bitmapRecords<GlobalLevelControlName>();
             builds<LevelBitmapBox>();
         }},
        {"OnlineButton.glowBitmapUpload", [] { OnlineGlowButton::Properties::get(); }},
        {"ImportButton.disabledBitmap", [] { DisableableGlowingButton<PresetImportButtonName>::Properties::get(); }},
        {"UploadButton.disabledBitmap", [] { DisableableGlowingButton<PresetUploadButtonName>::Properties::get(); }},
        // Labels, sliders and panels.
        {"Options.Title", staticTextRecords<OptionsTitleClassName>},
        {"Options.CreditsDisplayer", staticTextRecords<CreditsDisplayerClassName>},
        {"InfoPanel.text", staticTextRecords<InfoPanelNameText>},
        {"InfoPanel.Title", staticTextRecords<InfoPanelTitleText>},
        {"MsgPanel.text", staticTextRecords<MsgPanelNameTextClassName>},
        {"MsgPanel.Title", staticTextRecords<MsgPanelTitleClassName>},
        {"ControlSlider", sliderRecords<ControlSliderClassName>},
        {"Options.BandwidthSlider", sliderRecords<BandwidthSliderClassName>},
        {"Options.RefreshRateSlider", sliderRecords<RefreshRateSliderClassName>},
        {"InfoPanel", builds<Panel<InfoPanelName>>},
        {"MsgPanel", builds<Panel<MsgPanelName>>},
        {"Options", builds<Panel<PresetBrowserConfigWindowClassName>>},
        {"Options.AvailableSynthsPanel", builds<Panel<AvailableSynthsPanelName>>},
        {"InfoPanel.text spacing", [] { builds<MultiLineText<InfoPanelNameText, InfoPanelTitleText>>(CRect(0, 0, 9, 9)); }},
        {"MsgPanel.text spacing",
         [] { builds<MultiLineText<MsgPanelNameTextClassName, MsgPanelTitleClassName>>(CRect(0, 0, 9, 9)); }},
        // The looks of lists, tag icons and the modal veil.
        {"IconTag", [] {
             AbstractIconTag::GlobalProperties::get();
             AbstractIconTag::Properties<VARIANT_SELECTED>::get();
             AbstractIconTag::Properties<VARIANT_NONE>::get();
             AbstractIconTag::Properties<VARIANT_DISABLED>::get();
             AbstractIconTag::Properties<VARIANT_NEGATED>::get();
         }},
        {"ContextSearchResultBox looks", [] {
             using Look = ContextSearchResultLook;
             Look::Properties<VARIANT_NONE>::get();
             Look::Properties<VARIANT_SELECTED>::get();
             Look::Properties<VARIANT_DISABLED>::get();
             Look::Properties<VARIANT_DISABLED_NO_MATCH>::get();
             Look::Properties<VARIANT_NEGATED>::get();
             Look::GlobalProperties::get();
         }},
        {"PresetSearchResultBox texts", [] {
             PresetSearchResultLook::Text<VARIANT_NONE>::get();
             PresetSearchResultLook::Text<VARIANT_SELECTED>::get();
         }},
        {"Options.AvailableSynthsBox look", [] { AvailableSynthsBoxLook::Properties::get(); }},
        {"NewUserTagButton look", [] { NewUserTagButtonLook::Properties::get(); }},
        {"ModalBackground", [] { ModalObscurer::Properties::get(); }},
        {"scrollbar colours", [] {
             // The colours are read and dropped; what counts is that the three keys can be read
             // without an exception.
             for (const char* key : {"scrollbarFrameColor", "scrollbarBackgroundColor", "scrollbarColor"})
                 GuiProperties::instance()->readColor(key);
         }},
    };
    // Each record has its own try block, so one broken record is reported by label and the rest
    // are still checked. An exception that does not derive from Poco::Exception leaves the loop
    // and ends the test.
    for (const auto& record : records) {
        try {
            record.second();
        } catch (const Poco::Exception& e) {
            ADD_FAILURE() << record.first << ": " << e.displayText();
        }
    }
}

// A bitmap box draws frame 0 or 1 of its bitmap at its own size, a tag icon
// one of six, a glow and the level meter their one frame over the widget.
TEST_F(DefaultSkinTest, BitmapsHoldTheFramesTheirWidgetsDraw)
{
    const auto keys = bitmapKeys(skin->path());
    // With an empty list the loop below would check nothing and the test would pass, so at least
    // one bitmap key has to be found first.
    ASSERT_FALSE(keys.empty());
    GuiProperties* store = GuiProperties::instance();
    for (const auto& key : keys) {
        const std::string& name = key.first;
        // The widget's name is the part of the key before its bitmap suffix.
        // "PresetSearchResultBox.backgroundBitmap.mine.hover" gives "PresetSearchResultBox", and
        // "OnlineButton.glowBitmapUpload" gives "OnlineButton". "Frame.background" has none of the
        // suffixes, so find returns npos and substr keeps the whole name, which is then handled by
        // name below.
        const std::string widget = name.substr(0, name.find(name.find(".glowBitmap") != std::string::npos
                                                                ? ".glowBitmap"
                                                                : name.find(".disabledBitmap") != std::string::npos
                                                                      ? ".disabledBitmap"
                                                                      : ".backgroundBitmap"));
        // Two stacked frames is the default, and it also holds for the disabled bitmaps. The glow
        // test comes before the icon test, so a glow counts as one frame whatever its widget.
        int frames = 2;
        if (name.find(".glowBitmap") != std::string::npos || widget == "GlobalLevel" || name == "Frame.background")
            frames = 1;
        else if (widget == "TrashIcon" || widget == "FavoritesIcon" || widget == "ShopCartIcon")
            frames = 6;
        // The editor's window takes the size of its background.
        const CPoint size = name == "Frame.background" ? CPoint(1001, 700) : store->getSize(widget + ".size");
        CBitmapEx* bitmap = store->getBitmap(name, key.second);
        // This one is an ASSERT because the next lines read through the pointer. The two size
        // checks are EXPECTs, so a wrong size in one bitmap does not keep the later ones from
        // being checked.
        ASSERT_TRUE(bitmap && bitmap->isLoaded()) << name << " = " << key.second;
        EXPECT_EQ(bitmap->getWidth(), size.x) << name;
        // Frames are stacked from top to bottom, so just the height is multiplied. With a size of
        // 20 x 20, a two-frame bitmap must be 20 x 40 and a six-frame icon 20 x 120, exactly.
        EXPECT_EQ(bitmap->getHeight(), size.y * frames) << name << ": " << frames << " frames of " << size.y;
        bitmap->forget();
    }
}

TEST_F(DefaultSkinTest, ToolbarAndIconsDrawFromTheSkin)
{
    // Most widgets here are built without a rectangle and take their place from the skin. The
    // values of 1 on some of them bring the second frame into the shot beside the first frame of
    // the others.
    place(new BitmapBox<PreviousPresetButtonName>());
    place(new BitmapBox<NextPresetButtonName>())->setValue(1.f);
    place(new BitmapBox<ConfigButtonName>());
    place(new BitmapBox<InfoButtonName>());
    place(new BitmapBox<ClearSearchButtonName>());
    place(new BitmapBox<SearchSorteModeButtonName>())->setValue(1.f);
    // One of the two buttons of this kind is disabled and the other left enabled, so both looks
    // appear in the same shot.
    auto* import = place(new DisableableGlowingButton<PresetImportButtonName>());
    import->setDisabled(true);
    place(new DisableableGlowingButton<PresetUploadButtonName>());
    auto* online = place(new OnlineGlowButton(BitmapBox<OnlineButtonName>::getSkinRect()));
    online->setTransferState(true, false, false);
    place(new LevelBitmapBox())->setValue(0.7f);
    // The icons get the ids 1, 2 and 3 and null for their last two arguments, as nothing here
    // clicks them. State goes straight into their public fields before the first drawing, with a
    // different state for each icon.
    auto* trash = place(new GenericIconTag<BitmapBox<TrashIconName>>(BitmapBox<TrashIconName>::getSkinRect(), 1,
                                                                      nullptr, nullptr));
    trash->count = 12;
    trash->included = true;
    place(new GenericIconTag<BitmapBox<FavoritesIconName>>(BitmapBox<FavoritesIconName>::getSkinRect(), 2, nullptr,
                                                           nullptr))
        ->count = 3;
    place(new GenericIconTag<BitmapBox<ShopCartIconName>>(BitmapBox<ShopCartIconName>::getSkinRect(), 3, nullptr,
                                                          nullptr));
    renderAndCheck("default-skin-toolbar");
}

TEST_F(DefaultSkinTest, TextBoxesDrawFromTheSkin)
{
    // This box is given its rectangle from the skin explicitly, while some of the others take
    // theirs by themselves in their default constructor.
    auto* name = place(new TextEditVectorBox<CurrentPresetNameDisplayerName>(
        NamedObject<CurrentPresetNameDisplayerName>::getSkinRect()));
    name->setText("Warm Analog Pad");
    place(new TextVectorBox<CurrentPresetPriceDisplayerName>())->setText("$1.99");
    place(new VectorBox<RealtimeSynthInfoName>(NamedObject<RealtimeSynthInfoName>::getSkinRect()));
    place(new TextEditVectorBox<PresetBrowserTextSearchBoxClassName>(
              NamedObject<PresetBrowserTextSearchBoxClassName>::getSkinRect()))
        ->setText("bass");
    // A view that ended up with this rectangle would cover a single pixel, hence a single colour,
    // and fail the check in renderAndCheck. So a position missing from the skin cannot go
    // unnoticed.
    const CRect none(0, 0, 1, 1);
    place(new TextVectorBox<PresetBrowserSearchPageButtonClassName>(GuiProperties::getRect("PreviousPageButton", none)))
        ->setText("< Prev");
    place(new TextVectorBox<PresetBrowserSearchPageButtonClassName>(GuiProperties::getRect("NextPageButton", none)))
        ->setText("Next >");
    place(new TextVectorBox<HelpBoxName>(NamedObject<HelpBoxName>::getSkinRect(), kLeftText))
        ->setText("Click a tag to require it, right-click to exclude it");
    // The skin gives the bank's area and the size of one slot, but no rectangle for each slot, so
    // the slots are laid out here from the bank's top left corner.
    CRect bank = GuiProperties::getRect("PresetsBank", none);
    const CPoint slotSize = GuiProperties::instance()->getSize("PresetsBank.Slot.size");
    CRect slot(bank.left, bank.top, bank.left + slotSize.x, bank.top + slotSize.y);
    for (const char* text : {"1", "2", "3"}) {
        place(new TextVectorBox<PresetBankSlotName>(slot))->setText(text);
        // The slot moves down by its height plus a gap of 2. With slots 20 high in a bank whose
        // top is 100, the three slots start at 100, 122 and 144.
        slot.offset(0, slotSize.y + 2);
    }
    // Two sliders are drawn, one set to 0.4 and one left at its starting value.
    place(new Slider<ControlSliderClassName>(GuiProperties::getRect("ControlSlider.Slider1", none)))->setValue(0.4f);
    place(new Slider<ControlSliderClassName>(GuiProperties::getRect("ControlSlider.Slider8", none)));
    renderAndCheck("default-skin-text-boxes");
}

TEST_F(DefaultSkinTest, OptionsWindowDrawsFromTheSkin)
{
    // The panel is the one view handed to place. The widgets go into the panel instead, so
    // renderAndCheck looks at the window as a whole and the loop at the end looks at some of its
    // contents.
    auto* options = place(new Panel<PresetBrowserConfigWindowClassName>());
    // Adds a widget to the panel, which owns it from then on. The result is a plain CView pointer,
    // so widgets that need setValue or setText are first kept in a variable of their own type and
    // set up before they are passed in.
    auto titled = [options](CView* view) {
        options->addView(view);
        return view;
    };
    auto rect = [](CRect r) { return r; };
    titled(new ObjectWithTitle<VectorCheckBox<AutosortCheckBoxClassName>, OptionsTitleClass>(
               rect(NamedObject<AutosortCheckBoxClassName>::getSkinRect()), nullptr))
        ->setDirty(true);
    auto* autoupdate = new ObjectWithTitle<VectorCheckBox<AutoUpdateCheckBoxClassName>, OptionsTitleClass>(
        NamedObject<AutoUpdateCheckBoxClassName>::getSkinRect(), nullptr);
    autoupdate->setValue(1.f);
    titled(autoupdate);
    auto* user = new ObjectWithTitle<TextEditVectorBox<UserKeyTextBoxClassName>, OptionsTitleClass>(
        NamedObject<UserKeyTextBoxClassName>::getSkinRect());
    user->setText("3F2A-91C0-77DE");
    titled(user);
    titled(new ObjectWithTitle<TextEditVectorBox<DesignerKeyTextBoxClassName>, OptionsTitleClass>(
        NamedObject<DesignerKeyTextBoxClassName>::getSkinRect()));
    auto* bandwidth = new ObjectWithTitle<Slider<BandwidthSliderClassName>, OptionsTitleClass>(
        NamedObject<BandwidthSliderClassName>::getSkinRect());
    bandwidth->setValue(0.6f);
    titled(bandwidth);
    titled(new ObjectWithTitle<Slider<RefreshRateSliderClassName>, OptionsTitleClass>(
        NamedObject<RefreshRateSliderClassName>::getSkinRect()));
    auto* credits = new ObjectWithTitle<StaticText<CreditsDisplayerClassName>, OptionsTitleClass>(
        NamedObject<CreditsDisplayerClassName>::getSkinRect());
    credits->setText("120 credits");
    titled(credits);
    titled(new BitmapBox<ConfigCloseButtonName>());
    auto* synths = new ObjectWithTitle<Panel<AvailableSynthsPanelName>, OptionsTitleClass>();
    titled(synths);
    renderAndCheck("default-skin-options");
    // Each titled widget and the synth list drew inside the window.
    CRect window = options->getViewSize();
    // The casts give the three pointers one common type, which the braced list needs. The pointers
    // are still good because the panel that owns the widgets is still in the frame.
    for (CView* view : {static_cast<CView*>(user), static_cast<CView*>(bandwidth), static_cast<CView*>(synths)}) {
        CRect r = view->getViewSize();
        // A child's view size is relative to its panel, while colours reads frame coordinates. A
        // widget at left 20 in a window at left 100 has to be looked for at 120.
        r.offset(window.left, window.top);
        EXPECT_GT(colours(r), 1u) << r;
    }
}

TEST_F(DefaultSkinTest, PanelsAndVeilDrawFromTheSkin)
{
    // The veil covers the whole frame and is added before the panel, so that the panel is drawn on
    // top of it.
    place(new ModalObscurer(CRect(0, 0, 1001, 700)));
    auto* info = place(new Panel<InfoPanelName>());
    // The rectangle is in the panel's own coordinates, 10 pixels in from its top left corner.
    auto* text = new MultiLineText<InfoPanelNameText, InfoPanelTitleText>(CRect(10, 10, 490, 390));
    info->addView(text);
    // The hex escape ends before the K, which is not a hex digit, so the first string is a byte of
    // value 2 followed by "Kel". setText gets no count, so the closing nullptr has to stay as the
    // end of the list.
    const char* lines[] = {"\x02Kel", "\n", "A preset browser for your instruments.", nullptr};
    text->setText(lines);
    info->addView(new GlowingItem<BitmapBox<InfoPanelIconName>>());
    renderAndCheck("default-skin-panels");
}

TEST_F(DefaultSkinTest, ListEntriesDrawFromTheSkin)
{
    // Tag entries in their states, synth lines off and on, and result cards.
    COffscreenContext image(600, 360);
    // The image is first filled with one flat colour. An entry that drew nothing would then leave
    // its rectangle in that single colour and fail at the end.
    image.setFillColor(GuiProperties::instance()->readColor("Options.AvailableSynthsPanel.backgroundColor"));
    image.drawRect(CRect(0, 0, 600, 360), kDrawFilled);
    const CPoint entrySize = GuiProperties::instance()->getSize("ContextSearchResultBox.size");
    CRect box(8, 8, 8 + entrySize.x, 8 + entrySize.y);
    // The four entries are required, excluded, on the current preset, and without matches, so each
    // takes a different state through ContextSearchResultLook.
    struct Entry {
        const char* name;
        bool required, excluded, onCurrentPreset;
        int32_t count;
    } entries[] = {{"Pads", true, false, true, 42}, {"Basses", false, true, true, 7}, {"Leads", false, false, true, 12},
                   {"Strings", false, false, false, 0}};
    // Collects the rectangle of each thing drawn, whatever its kind, so that one loop at the end
    // can check them all.
    std::vector<CRect> drawn;
    for (const Entry& e : entries) {
        const ContextEntry entry = contextEntry(e.name, 1, e.required, e.excluded, e.onCurrentPreset, e.count);
        // A look may have no background for a state, in which case the texts go straight onto the
        // fill. Otherwise the source offset picks the frame: 0 for the upper one, the box's height
        // for the lower one.
        if (CBitmapEx* background = ContextSearchResultLook::background(entry, false))
            background->draw(&image, box, CPoint(0, ContextSearchResultLook::value(entry) == 0.f ? 0 : box.getHeight()),
                             1.f);
        ContextSearchResultLook::drawTexts(&image, box, entry);
        drawn.push_back(box);
        box.offset(0, entrySize.y + 2);
    }
    const CPoint lineSize = GuiProperties::instance()->getSize("Options.AvailableSynthsBox.size");
    // The three groups start at 8, 120 and 180 in an image 360 high. Four entries of height h end
    // at 4h + 14, so they stay clear of the lines up to a height of 26. Two lines fit for heights
    // up to 29 and two cards for heights up to 88. Larger sizes in the skin need new positions
    // here.
    CRect line(8, 120, 8 + lineSize.x, 120 + lineSize.y);
    // This bitmap belongs to the record and is not forgotten here. The same goes for the card's
    // bitmap below.
    CBitmapEx* lineBitmap = BitmapBox<AvailableSynthsBoxName>::Properties<VARIANT_NONE>::get()->backgroundBitmap;
    for (bool enabled : {false, true}) {
        lineBitmap->draw(&image, line, CPoint(0, enabled ? line.getHeight() : 0), 1.f);
        // The line is drawn once off with a count of 0 and once on with a count of 24, and the
        // frame chosen above follows the same flag.
        AvailableSynthsBoxLook::drawTexts(&image, line, enabled, 1, enabled ? "Kars" : "Nekobi", enabled ? 24 : 0);
        drawn.push_back(line);
        line.offset(0, lineSize.y + 2);
    }
    const CPoint cardSize = GuiProperties::instance()->getSize("PresetSearchResultBox.size");
    CRect card(8, 180, 8 + cardSize.x, 180 + cardSize.y);
    CBitmapEx* cardBitmap = BitmapBox<PresetSearchResultBoxName>::Properties<VARIANT_NONE>::get()->backgroundBitmap;
    // A value of 0 takes the upper frame of the card and 1 the lower one. Just the card's
    // background is drawn here; its texts are measured in EveryTextIsReadableInEveryState.
    for (float value : {0.f, 1.f}) {
        cardBitmap->draw(&image, card, CPoint(0, value == 0.f ? 0 : card.getHeight()), 1.f);
        drawn.push_back(card);
        card.offset(0, cardSize.y + 4);
    }
    // The picture is saved before the colour checks, so it is there to look at when one of them
    // fails.
    ASSERT_TRUE(image.savePNG(shotPath("default-skin-lists")));
    for (const CRect& r : drawn) {
        // The same count as DefaultSkinTest::colours, but read from this image instead of the
        // frame, and without alpha.
        std::set<uint32_t> seen;
        for (int y = static_cast<int>(r.top); y < static_cast<int>(r.bottom); ++y)
            for (int x = static_cast<int>(r.left); x < static_cast<int>(r.right); ++x) {
                CColor c = image.getPixel(x, y);
                seen.insert(uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue);
            }
        EXPECT_GT(seen.size(), 1u) << r;
    }
}

namespace {

// The relative luminance and contrast ratio of the accessibility guidelines.
double luminance(const CColor& c)
{
    // Turns a colour byte into linear light from 0 to 1. Dark values take the straight part of the
    // curve: 10 / 255 is 0.0392, just under the limit, and gives about 0.003, while 11 already
    // goes through the power.
    auto channel = [](uint8_t value) {
        double v = value / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The three weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
}

double contrast(const CColor& a, const CColor& b)
{
    double la = luminance(a), lb = luminance(b);
    // The lighter colour is always on top, so the order of the arguments does not matter and the
    // result is at least 1. White on black gives 1.05 / 0.05 = 21, the highest possible, and the
    // added 0.05 keeps black from causing a division by zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Where a sample's text lies, and optionally where the same drawing without
// the text lies, for a text drawn over a glyph of its own.
struct TextPlace {
    // Without a second drawing, measuredContrast has to find the text and its background within
    // this one rectangle.
    explicit TextPlace(const CRect& text) : text(text) {}
    TextPlace(const CRect& text, const CPoint& withoutText) : text(text), withoutText(withoutText), compare(true) {}
    CRect text;
    // An offset and not a position: it is added to a pixel of the text to reach the same pixel in
    // the drawing without the text. It is read when compare is set.
    CPoint withoutText;
    bool compare = false;
};

// The contrast of the text of place: the commonest colour of its rectangle
// is the background, the pixel that stands out most from it the text (only
// the pixels the text changed, when there is a drawing without it).
// Anti-aliased edges only lie between the two, so a glyph's full stroke is
// what counts.
double measuredContrast(const COffscreenContext& image, const TextPlace& place)
{
    // Packs a colour into 0xRRGGBB, leaving alpha out, and colorOf below undoes it. Both maps and
    // comparisons here work on these numbers.
    auto key = [](const CColor& c) { return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue; };
    auto colorOf = [](uint32_t rgb) { return CColor(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF); };
    const CRect& rect = place.text;
    std::map<uint32_t, int> counts;
    std::set<uint32_t> text;
    for (int y = static_cast<int>(rect.top); y < static_cast<int>(rect.bottom); ++y)
        for (int x = static_cast<int>(rect.left); x < static_cast<int>(rect.right); ++x) {
            const uint32_t drawn = key(image.getPixel(x, y));
            // With a single drawing, each pixel counts towards the background and is also a
            // candidate for the text. The background colour itself does no harm among the
            // candidates, since its contrast with itself is 1.
            if (!place.compare) {
                ++counts[drawn];
                text.insert(drawn);
                continue;
            }
            // With a second drawing, the background is counted from the pixels without the text,
            // so a large glyph cannot outvote it. Just the pixels that differ between the two
            // drawings count as text, which keeps the strokes of an icon's own picture out of the
            // measurement.
            const uint32_t under = key(image.getPixel(x + static_cast<int>(place.withoutText.x),
                                                      y + static_cast<int>(place.withoutText.y)));
            ++counts[under];
            if (drawn != under)
                text.insert(drawn);
        }
    uint32_t background = 0;
    int most = 0;
    // The map runs through the colours in rising order and the comparison is strict, so of two
    // equally common colours the one with the smaller number wins: with 10 black and 10 white
    // pixels the background is black.
    for (const auto& count : counts)
        if (count.second > most) {
            most = count.second;
            background = count.first;
        }
    // Starting at 1 covers a text that left no pixels of its own. The result stays 1, below both
    // minimums, so an invisible text fails.
    double best = 1;
    // Black text on white has grey edges, and an edge of 0x808080 reaches about 3.9 while the full
    // stroke reaches 21. Taking the highest value leaves the edges without effect.
    for (uint32_t rgb : text)
        best = std::max(best, contrast(colorOf(rgb), colorOf(background)));
    return best;
}

// The lowest contrast accepted for text that is not disabled. Both limits are compared with what
// measuredContrast returns.
const double kReadable = 4.5;
const double kDisabled = 3.0;   // for a disabled look
// E, H and T consist of straight strokes, which can cover whole pixels and so show the text's full
// colour. The samples with drawing code of their own use texts that start the same way.
const char* const kSampleText = "EHT Kel 128";

// One text of the skin in one state, drawn into its cell of the sheet.
struct TextSample {
    std::string label;
    // The contrast this sample has to reach, either kReadable or kDisabled.
    double minimum;
    // Drawing is put off until the whole list is known, because the number of samples decides the
    // size of the sheet. The function draws inside cell and returns, in the sheet's coordinates,
    // where the text is to be measured.
    std::function<TextPlace(CDrawContext&, const CRect& cell)> draw;
};

void fill(CDrawContext& c, const CRect& r, const CColor& color)
{
    c.setFillColor(color);
    c.drawRect(r, kDrawFilled);
}

void expectReadableSize(const CFontDesc* font, const std::string& what)
{
    // An EXPECT inside a helper: a font that is too small is reported with its name and size, and
    // the drawing and measuring go on.
    EXPECT_GE(font->getSize(), 11) << what << ": " << font->getName() << " " << font->getSize();
}

// A line of text in font and colour on background (over behind, where the
// background is not opaque), as a text box or a label draws it.
TextSample plainText(const std::string& label, double minimum, CFontDesc* font, CColor color, CColor background,
                     CColor behind)
{
    // The lambda copies the colours and the label but just the pointer to the font, so the font
    // must stay alive until the sheet has been drawn.
    return {label, minimum, [=](CDrawContext& c, const CRect& cell) {
                expectReadableSize(font, label);
                // The order counts for a background that is not opaque: it is blended over behind,
                // as it would be over a panel. An opaque one simply covers the first fill.
                fill(c, cell, behind);
                fill(c, cell, background);
                c.setFont(font, 0, -1);
                c.setFontColor(color);
                // The rectangle is 196 x 24 and lies 4 pixels inside the cell. It is drawn into
                // and also measured, so the whole of it has to lie on the background just filled.
                CRect text(cell.left + 4, cell.top + 4, cell.left + 200, cell.top + 28);
                c.drawString(kSampleText, text, kLeftText, true);
                return TextPlace(text);
            }};
}

template <const char* N, const char* V>
void addBoxText(std::vector<TextSample>& samples, CColor behind)
{
    // The text's colours come from the box's record and its font from the text's record, both for
    // the same variant.
    const VectorBoxProperties* box = VectorBox<N>::template Properties<V>::get();
    CFontDesc* font = TextVectorBox<N>::template Properties<V>::get()->font;
    // V is compared as a pointer and not by its characters. That works because the variants are
    // named arrays passed as template arguments, so the same variant has the same address. The
    // label uses the characters of N and V.
    samples.push_back(plainText(std::string(N) + " " + V, V == VARIANT_DISABLED ? kDisabled : kReadable, font,
                                box->foregroundColor, box->backgroundColor, behind));
}

template <const char* N>
void addTextBox(std::vector<TextSample>& samples, CColor behind)
{
    addBoxText<N, VARIANT_NONE>(samples, behind);
    addBoxText<N, VARIANT_HOVER>(samples, behind);
    addBoxText<N, VARIANT_SELECTED>(samples, behind);
}

template <const char* N>
void addTextBoxWithDisabled(std::vector<TextSample>& samples, CColor behind)
{
    addTextBox<N>(samples, behind);
    addBoxText<N, VARIANT_DISABLED>(samples, behind);
}

template <const char* N, const char* V>
void addLabelText(std::vector<TextSample>& samples, CColor behind)
{
    // A label keeps its font and both colours in one record, unlike a text box. Its samples are
    // all held to the stricter limit, as there is no disabled label.
    const StaticTextProperties* p = StaticText<N>::template Properties<V>::get();
    samples.push_back(
        plainText(std::string(N) + " " + V, kReadable, p->font, p->textColor, p->backgroundColor, behind));
}

template <const char* N>
void addLabel(std::vector<TextSample>& samples, CColor behind)
{
    addLabelText<N, VARIANT_NONE>(samples, behind);
    addLabelText<N, VARIANT_HOVER>(samples, behind);
}

// A slider's value text over its track and over its fill.
template <const char* N, const char* V>
void addSliderText(std::vector<TextSample>& samples)
{
    const SliderProperties* p = Slider<N>::template Properties<V>::get();
    const std::string name = std::string(N) + " " + V;
    // A slider's text can lie over either part, so its one text colour has to be readable on two
    // backgrounds. Each background is also passed as what lies behind it.
    samples.push_back(plainText(name + " on track", kReadable, p->font, p->textColor, p->backgroundColor,
                                p->backgroundColor));
    samples.push_back(plainText(name + " on fill", kReadable, p->font, p->textColor, p->fillColor, p->fillColor));
}

template <const char* N>
void addSlider(std::vector<TextSample>& samples)
{
    addSliderText<N, VARIANT_NONE>(samples);
    addSliderText<N, VARIANT_HOVER>(samples);
}

// A tag entry with its name and count, on its background for the state.
TextPlace drawTagEntry(CDrawContext& c, const CRect& cell, const ContextEntry& entry, bool hovered)
{
    // The look is chosen from the entry's state alone; hovered affects just the background bitmap
    // further down.
    const ContextSearchResultLook::TextLook& look = ContextSearchResultLook::textLook(entry);
    expectReadableSize(look.font, "ContextSearchResultBox.font");
    expectReadableSize(look.matchesFont, "ContextSearchResultBox.matchesFont");
    GuiProperties* store = GuiProperties::instance();
    fill(c, cell, store->readColor("ContextSearchResultList.backgroundColor"));
    const CPoint size = store->getSize("ContextSearchResultBox.size");
    CRect box(cell.left, cell.top, cell.left + size.x, cell.top + size.y);
    // The value is multiplied by the height to reach the frame: with entries 22 high, 0 gives
    // offset 0 and 1 gives offset 22.
    if (CBitmapEx* background = ContextSearchResultLook::background(entry, hovered))
        background->draw(&c, box, CPoint(0, ContextSearchResultLook::value(entry) * size.y), 1.f);
    ContextSearchResultLook::drawTexts(&c, box, entry);
    // A copy of the title's rectangle, because offset and inset change the rectangle they are
    // called on, and the record is shared by later drawings.
    CRect title(ContextSearchResultLook::GlobalProperties::get()->title);
    // The title is moved to where the box was drawn and loses 2 pixels at the top and at the
    // bottom, so that the entry's edge is not measured as text. The count drawn beside it is not
    // measured.
    return TextPlace(title.offset(box.left, box.top).inset(0, 2));
}

// A tag icon that draws its count, in the state it is given.
class IconInState : public AbstractIconTag {
public:
    // The id is arbitrary and the two null pointers leave the icon without partners, as it is just
    // drawn here. stateChanged does nothing, so the test can change the fields at will.
    IconInState() : AbstractIconTag(1, nullptr, nullptr) {}
    void stateChanged() override {}
};

// The icon with its count, and beside it the same icon without the count.
TextPlace drawIconCount(CDrawContext& c, const CRect& cell, IconInState& icon, bool hovered)
{
    expectReadableSize(AbstractIconTag::GlobalProperties::get()->font, "IconTag.font");
    // The whole cell is filled before either icon is drawn, so both copies lie on the same colour
    // and differ by the count alone.
    fill(c, cell, GuiProperties::instance()->readColor("InfoPanel.backgroundColor"));
    CBitmapEx* bitmap = hovered ? BitmapBox<FavoritesIconName>::Properties<VARIANT_HOVER>::get()->backgroundBitmap
                                : BitmapBox<FavoritesIconName>::Properties<VARIANT_NONE>::get()->backgroundBitmap;
    const CPoint size = GuiProperties::instance()->getSize("FavoritesIcon.size");
    const CRect rect(cell.left, cell.top, cell.left + size.x, cell.top + size.y);
    icon.drawIcon(&c, bitmap, rect, hovered);
    const int32_t count = icon.count;
    // A count of 0 makes the icon draw without its number. The true count is put back afterwards,
    // since the icon is shared with the sample's lambda and should be drawn the same way the next
    // time.
    icon.count = 0;
    // The second icon stands 12 pixels to the right of the first, and the returned offset has to
    // repeat this exact distance, or the wrong pixels would be compared. For an icon 30 wide, both
    // are 42. The rectangle is copied first because offset changes it in place.
    icon.drawIcon(&c, bitmap, CRect(rect).offset(size.x + 12, 0), hovered);
    icon.count = count;
    CRect text(AbstractIconTag::GlobalProperties::get()->textRect);
    return TextPlace(text.offset(rect.left, rect.top), CPoint(size.x + 12, 0));
}

// One text of a result card: where it goes, its font and its colour.
struct CardText {
    const char* part;
    const char* rectKey;
    const char* fontKey;
    // A pointer to a member: it names which colour to take while leaving open from which record,
    // as the selected and the plain look are told apart when the text is drawn.
    CColor PresetSearchResultTextProperties::*color;
};

TextPlace drawCardText(CDrawContext& c, const CRect& cell, const char* bitmapKey, bool selected, const CardText& part)
{
    GuiProperties* store = GuiProperties::instance();
    // The two records have different types, so one of them is cast to the base they share to give
    // the conditional a common type.
    const PresetSearchResultTextProperties* look =
        selected ? static_cast<const PresetSearchResultTextProperties*>(
                       PresetSearchResultLook::Text<VARIANT_SELECTED>::get())
                 : PresetSearchResultLook::Text<VARIANT_NONE>::get();
    fill(c, cell, store->readColor("PresetSearchResultList.backgroundColor"));
    const CPoint size = store->getSize("PresetSearchResultBox.size");
    const CRect box(cell.left, cell.top, cell.left + size.x, cell.top + size.y);
    // The bitmap is fetched by key for each drawing, since the hover, local and mine looks are
    // plain keys here. This and the font below are each given back with forget once used.
    CBitmapEx* bitmap = store->getBitmap(bitmapKey, store->getString(bitmapKey));
    // The selected look is the lower frame of the same bitmap, one card's height down.
    bitmap->draw(&c, box, CPoint(0, selected ? size.y : 0), 1.f);
    bitmap->forget();
    CRect text = GuiProperties::getRect(part.rectKey, CRect(0, 0, 1, 1));
    text.offset(box.left, box.top);
    CFontDesc* font = store->getFont(part.fontKey, store->getString(part.fontKey));
    expectReadableSize(font, part.fontKey);
    c.setFont(font, 0, -1);
    // Applies the member pointer of part to the look chosen above, so one function serves the
    // title, synth, price and info texts.
    c.setFontColor(look->*part.color);
    // Just this one part is written on the card, so no other text can reach into the rectangle
    // that is measured.
    c.drawString("EHT 12", text, kLeftText, true);
    font->forget();
    return TextPlace(text);
}

// A line of the synth list, the synth on or off.
TextPlace drawSynthLine(CDrawContext& c, const CRect& cell, bool enabled, bool hovered)
{
    const AvailableSynthsBoxLook::Properties* p = AvailableSynthsBoxLook::Properties::get();
    // The size check covers all three fonts of the record, whichever of them this state draws
    // with.
    for (const CFontDesc* font : {p->font, p->selectedFont, p->matchesFont})
        expectReadableSize(font, "Options.AvailableSynthsBox fonts");
    GuiProperties* store = GuiProperties::instance();
    fill(c, cell, store->readColor("Options.AvailableSynthsPanel.list.backgroundColor"));
    const CPoint size = store->getSize("Options.AvailableSynthsBox.size");
    const CRect line(cell.left, cell.top, cell.left + size.x, cell.top + size.y);
    CBitmapEx* bitmap = hovered ? BitmapBox<AvailableSynthsBoxName>::Properties<VARIANT_HOVER>::get()->backgroundBitmap
                                : BitmapBox<AvailableSynthsBoxName>::Properties<VARIANT_NONE>::get()->backgroundBitmap;
    bitmap->draw(&c, line, CPoint(0, enabled ? size.y : 0), 1.f);
    // The name and the count 128 are both drawn, but the rectangle returned covers the name's area
    // alone.
    AvailableSynthsBoxLook::drawTexts(&c, line, enabled, 1, "EHT Kel", 128);
    CRect title(p->title);
    return TextPlace(title.offset(line.left, line.top).inset(0, 2));
}

// The caption the editor's background writes above a tag list.
TextPlace drawCaption(CDrawContext& c, const CRect& cell, const std::string& list)
{
    // The caption is part of the background picture, so nothing is written here. Its place is
    // worked out from the list's rectangle below it.
    const CRect r = GuiProperties::getRect("ContextSearchResultList." + list, CRect(0, 0, 1, 1));
    // A strip 20 high directly above the list, 4 in from the left and 46 short of the right edge.
    // A list from (100, 200) to (300, 400) gives the strip from (104, 180) to (254, 200), which is
    // 150 x 20.
    const CRect caption(r.left + 4, r.top - 20, r.right - 46, r.top);
    const CRect target(cell.left, cell.top, cell.left + caption.getWidth(), cell.top + caption.getHeight());
    CBitmapEx* background = GuiProperties::instance()->getBitmap("Frame.background", "background.png");
    // The strip's corner in the picture is passed as the source offset, so the cell shows that
    // part of the background at its original size.
    background->draw(&c, target, caption.getTopLeft(), 1.f);
    background->forget();
    return TextPlace(target);
}

// Not a text, but read the same way: the scrollbar's thumb on its track.
TextPlace drawScrollbar(CDrawContext& c, const CRect& cell)
{
    GuiProperties* store = GuiProperties::instance();
    const CRect track(cell.left, cell.top, cell.left + 40, cell.top + 40);
    fill(c, track, store->readColor("scrollbarBackgroundColor"));
    // The thumb covers 8 x 16 = 128 of the track's 1600 pixels, so measuredContrast takes the
    // track as the background and the thumb as the text. A thumb over half the area would swap the
    // two.
    fill(c, CRect(cell.left + 16, cell.top + 4, cell.left + 24, cell.top + 20), store->readColor("scrollbarColor"));
    return TextPlace(track);
}

// The names are appended to "ContextSearchResultList." to form the keys of the lists' rectangles,
// so they have to match the skin's spelling, hyphen included.
const char* const kTagListNames[] = {"Categories", "Plugins", "Authors", "Banks", "Timbres", "User-Defined"};

} // namespace

// Every text of the default skin in every state, drawn on what it is drawn
// on, is readable: a contrast of 4.5:1 (3:1 for a disabled look), measured
// from the pixels, in a font of 11 pixels or more. The sheet and the table
// of ratios are left in <build>/gui-shots/default-skin-texts*.
TEST_F(DefaultSkinTest, EveryTextIsReadableInEveryState)
{
    GuiProperties* store = GuiProperties::instance();
    // Stands in as the colour behind the text boxes and labels, which shows through where their
    // own background is not opaque.
    const CColor panel = store->readColor("InfoPanel.backgroundColor");
    std::vector<TextSample> samples;
    addTextBox<HelpBoxName>(samples, panel);
    addTextBox<DragBoxName>(samples, panel);
    addTextBox<CurrentPresetNameDisplayerName>(samples, panel);
    addTextBox<CurrentPresetPriceDisplayerName>(samples, panel);
    addTextBox<TextLinkName>(samples, panel);
    addTextBox<BuyBoxTextName>(samples, panel);
    addTextBox<PresetBrowserTextSearchBoxClassName>(samples, panel);
    addTextBoxWithDisabled<PresetBrowserSearchPageButtonClassName>(samples, panel);
    addTextBoxWithDisabled<PresetBankSlotName>(samples, panel);
    addTextBox<UserKeyTextBoxClassName>(samples, panel);
    addTextBox<DesignerKeyTextBoxClassName>(samples, panel);
    addLabel<OptionsTitleClassName>(samples, panel);
    addLabel<CreditsDisplayerClassName>(samples, panel);
    addLabel<InfoPanelNameText>(samples, panel);
    addLabel<InfoPanelTitleText>(samples, panel);
    addLabel<MsgPanelNameTextClassName>(samples, panel);
    addLabel<MsgPanelTitleClassName>(samples, panel);
    addSlider<ControlSliderClassName>(samples);
    addSlider<BandwidthSliderClassName>(samples);
    addSlider<RefreshRateSliderClassName>(samples);
    const NewUserTagButtonLook::Properties* newTag = NewUserTagButtonLook::Properties::get();
    samples.push_back(plainText("NewUserTagButton.textEntryBox", kReadable, newTag->font, newTag->foregroundColor,
                                newTag->backgroundColor, panel));
    // This font comes straight from the store and not from a record, so this test holds a
    // reference to it. The sample keeps just the pointer, so the reference is given back after the
    // sheet is drawn.
    CFontDesc* totalFont = store->getFont("SearchTotalBox.font", store->getString("SearchTotalBox.font"));
    samples.push_back(plainText("SearchTotalBox", kReadable, totalFont,
                                store->readColor("SearchTotalBox.foregroundColor"),
                                store->readColor("SearchTotalBox.backgroundColor"), panel));

    struct EntryState {
        const char* name;
        bool required, excluded, onCurrentPreset;
        int32_t count;
    };
    // The last two entries differ in their count alone, 3 against 0, which separates a tag that
    // matches elsewhere from one without matches.
    const EntryState entries[] = {{"required", true, false, true, 42},
                                  {"excluded", false, true, true, 7},
                                  {"active", false, false, true, 12},
                                  {"matching elsewhere", false, false, false, 3},
                                  {"no matches", false, false, false, 0}};
    for (const EntryState& e : entries)
        for (bool hovered : {false, true}) {
            const ContextEntry entry =
                contextEntry("EHT Kel", 1, e.required, e.excluded, e.onCurrentPreset, e.count);
            // The look itself says which variant it uses for the entry, so the limit follows the
            // code and not this table. Comparing the first 8 characters, the length of "disabled",
            // accepts each variant whose name starts that way.
            const std::string variant = ContextSearchResultLook::textVariant(entry);
            const bool disabled = variant.compare(0, 8, "disabled") == 0;
            samples.push_back({std::string("ContextSearchResultBox ") + e.name + (hovered ? " hover" : ""),
                               disabled ? kDisabled : kReadable, [entry, hovered](CDrawContext& c, const CRect& cell) {
                                   return drawTagEntry(c, cell, entry, hovered);
                               }});
        }

    struct IconState {
        const char* name;
        bool included, excluded, onCurrentPreset, unavailable;
    };
    const IconState icons[] = {{"included", true, false, false, false},
                               {"excluded", false, true, false, false},
                               {"on the current preset", false, false, true, false},
                               {"matching", false, false, false, false},
                               {"unavailable", false, false, false, true}};
    for (const IconState& state : icons)
        for (bool hovered : {false, true}) {
            // std::function needs a callable that can be copied, and the copies share this one
            // icon, which lives as long as a sample refers to it.
            auto icon = std::make_shared<IconInState>();
            icon->included = state.included;
            icon->excluded = state.excluded;
            icon->onCurrentPreset = state.onCurrentPreset;
            icon->unavailable = state.unavailable;
            icon->count = 128;
            // The icon is asked which colours it uses, and their address is compared with that of
            // the disabled record. This has to come after the fields are set, since they decide
            // the answer.
            const bool disabled = &icon->textColors() == AbstractIconTag::Properties<VARIANT_DISABLED>::get();
            samples.push_back({std::string("IconTag ") + state.name + (hovered ? " hover" : ""),
                               disabled ? kDisabled : kReadable, [icon, hovered](CDrawContext& c, const CRect& cell) {
                                   return drawIconCount(c, cell, *icon, hovered);
                               }});
        }

    // Each row ties together a text's rectangle, its font and the member that holds its colour.
    // Together with the five cards below this makes 20 samples.
    const CardText cardTexts[] = {
        {"title", "PresetSearchResultBox.title", "PresetSearchResultBox.font",
         &PresetSearchResultTextProperties::foregroundColor},
        {"synth", "PresetSearchResultBox.synthTxt", "PresetSearchResultBox.detailsFont",
         &PresetSearchResultTextProperties::synthForegroundColor},
        {"price", "PresetSearchResultBox.priceTxt", "PresetSearchResultBox.buyItFont",
         &PresetSearchResultTextProperties::priceForegroundColor},
        {"info", "PresetSearchResultBox.infoMessage", "PresetSearchResultBox.infoMessage.font",
         &PresetSearchResultTextProperties::infoMessageForegroundColor},
    };
    struct Card {
        const char* name;
        const char* bitmapKey;
        bool selected;
    };
    // The plain and the selected card use the same bitmap key and differ in the frame and the text
    // colours.
    const Card cards[] = {{"plain", "PresetSearchResultBox.backgroundBitmap", false},
                          {"hover", "PresetSearchResultBox.backgroundBitmap.hover", false},
                          {"local", "PresetSearchResultBox.backgroundBitmap.local", false},
                          {"mine hover", "PresetSearchResultBox.backgroundBitmap.mine.hover", false},
                          {"selected", "PresetSearchResultBox.backgroundBitmap", true}};
    for (const Card& card : cards)
        for (const CardText& part : cardTexts)
            samples.push_back({std::string("PresetSearchResultBox ") + card.name + " " + part.part, kReadable,
                               [card, part](CDrawContext& c, const CRect& cell) {
                                   return drawCardText(c, cell, card.bitmapKey, card.selected, part);
                               }});

    for (bool enabled : {false, true})
        for (bool hovered : {false, true})
            samples.push_back({std::string("Options.AvailableSynthsBox") + (enabled ? " on" : " off") +
                                   (hovered ? " hover" : ""),
                               kReadable, [enabled, hovered](CDrawContext& c, const CRect& cell) {
                                   return drawSynthLine(c, cell, enabled, hovered);
                               }});
    // Three of the captions are taken as samples. The lambda keeps its own copy of the name, as
    // the loop variable is gone by the time the sheet is drawn.
    for (const std::string list : {"Categories", "Banks", "User-Defined"})
        samples.push_back({"caption above " + list, kReadable,
                           [list](CDrawContext& c, const CRect& cell) { return drawCaption(c, cell, list); }});
    // The thumb is a shape and not a text, so it is held to the lower limit of 3.
    samples.push_back({"scrollbar thumb on its track", kDisabled, drawScrollbar});

    // Each sample has to fit a cell of 540 x 60, including the second icon that drawIconCount puts
    // beside the first.
    const int cellWidth = 540, cellHeight = 60, columns = 2;
    // Rounds up so that an odd last sample still gets a row. The lists above give 109 samples, so
    // there are (109 + 1) / 2 = 55 rows and the sheet is 1080 x 3300.
    const int rows = static_cast<int>((samples.size() + columns - 1) / columns);
    COffscreenContext sheet(cellWidth * columns, cellHeight * rows);
    sheet.setDrawMode(kAntiAliasing);
    std::ostringstream table;
    double lowest = 100;
    std::string lowestLabel;
    for (size_t i = 0; i < samples.size(); ++i) {
        const TextSample& sample = samples[i];
        // Samples fill the sheet row by row: number 5 is in column 1 and row 2, so its cell starts
        // at (540, 120). The division for the row is done on whole numbers before the cast.
        const double left = static_cast<double>(i % columns) * cellWidth;
        const double top = static_cast<double>(i / columns) * cellHeight;
        const CRect cell(left, top, left + cellWidth, top + cellHeight);
        // Clipping to the cell keeps a sample that draws too far from colouring its neighbour's
        // pixels.
        sheet.setClipRect(cell);
        const TextPlace place = sample.draw(sheet, cell);
        const CRect& text = place.text;
        // A rectangle that left its cell would be measured on a neighbour's pixels or beyond the
        // sheet, so the test stops here rather than report a meaningless ratio.
        ASSERT_TRUE(text.left >= cell.left && text.top >= cell.top && text.right <= cell.right &&
                    text.bottom <= cell.bottom)
            << sample.label << ": " << text;
        const double ratio = measuredContrast(sheet, place);
        // Does not stop the test, so the sheet and the table still hold all the samples when some
        // of them fall short.
        EXPECT_GE(ratio, sample.minimum) << sample.label;
        char line[160];
        // snprintf is told the size of line, so a very long label cuts the line off at 159
        // characters instead of running past the end.
        std::snprintf(line, sizeof line, "%-60s %5.2f (at least %.1f)\n", sample.label.c_str(), ratio,
                      sample.minimum);
        table << line;
        // The starting value of 100 lies above the highest possible contrast of 21, so the first
        // sample always replaces it and lowestLabel is never left empty.
        if (ratio < lowest) {
            lowest = ratio;
            lowestLabel = sample.label;
        }
    }
    // The samples hold a bare pointer to this font, so the reference can be given up now that the
    // last one has been drawn.
    totalFont->forget();
    const std::string shot = shotPath("default-skin-texts");
    ASSERT_TRUE(sheet.savePNG(shot));
    // Cuts the four characters of ".png" off the picture's path, so the table lands beside it as
    // default-skin-texts-contrast.txt.
    TempHome::writeFile(shot.substr(0, shot.size() - 4) + "-contrast.txt", table.str());
    // RecordProperty puts the lowest ratio into GoogleTest's report file as well, next to the line
    // printed below.
    RecordProperty("lowestContrast", std::to_string(lowest) + " " + lowestLabel);
    std::cout << "lowest contrast " << lowest << ": " << lowestLabel << "\n";
}

// The tag lists show whole rows, their expand triangles are big enough to
// see and hit, and the result card's local/mine mark stays out of the stars.
TEST_F(DefaultSkinTest, ListsShowWholeRowsAndMarksKeepClear)
{
    GuiProperties* store = GuiProperties::instance();
    // The height of one tag entry, as a whole number for the remainder below.
    const int row = static_cast<int>(store->getSize("ContextSearchResultBox.size").y);
    for (const auto& list : kTagListNames) {
        const CRect r = GuiProperties::getRect(std::string("ContextSearchResultList.") + list, CRect(0, 0, 1, 1));
        // A remainder would mean a row cut off at the bottom: with rows 22 high, a list of 176
        // holds exactly 8, while 180 leaves 4 pixels over.
        EXPECT_EQ(0, static_cast<int>(r.getHeight()) % row) << list << " is " << r.getHeight() << " high";
        // Also catches a height of 0, which the remainder check alone would let through.
        EXPECT_GE(r.getHeight(), 2 * row) << list;
    }

    // The glyph of each frame of both looks, measured from its pixels.
    for (const char* key : {"ContextSearchResultList.expandButton.backgroundBitmap",
                            "ContextSearchResultList.expandButton.backgroundBitmap.hover"}) {
        CBitmapEx* bitmap = store->getBitmap(key, store->getString(key));
        ASSERT_TRUE(bitmap && bitmap->isLoaded()) << key;
        const int width = static_cast<int>(bitmap->getWidth());
        // The two frames of the button are stacked, so one frame is half the bitmap's height.
        const int frameHeight = static_cast<int>(bitmap->getHeight()) / 2;
        COffscreenContext image(width, frameHeight * 2);
        bitmap->draw(&image, CRect(0, 0, width, frameHeight * 2));
        bitmap->forget();
        for (int frame = 0; frame < 2; ++frame) {
            // Starting values for an empty frame: if no pixel is solid enough, right - left + 1
            // comes out as minus the width, and the check below fails as it should.
            int left = width, right = -1;
            for (int y = frame * frameHeight; y < (frame + 1) * frameHeight; ++y)
                for (int x = 0; x < width; ++x)
                    if (image.getPixel(x, y).alpha > 128) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
            // Both ends are counted, hence the + 1: a glyph from column 3 to column 14 is 12 wide.
            // Just pixels more than half opaque were taken, so soft edges do not widen it, and the
            // height is not checked.
            EXPECT_GE(right - left + 1, 12) << key << " frame " << frame;
        }
    }

    // A card with a mark and one without differ only outside the stars.
    const CRect stars = GuiProperties::getRect("PresetSearchResultBox.starRatings", CRect(0, 0, 1, 1));
    const CPoint size = store->getSize("PresetSearchResultBox.size");
    const int width = static_cast<int>(size.x), height = static_cast<int>(size.y);
    // Draws both frames of a card's bitmap into a fresh image, to be compared pixel by pixel. The
    // image is returned by unique pointer and the bitmap's reference is given back before that.
    auto card = [&](const std::string& key) {
        auto image = std::make_unique<COffscreenContext>(width, 2 * height);
        CBitmapEx* bitmap = store->getBitmap(key, store->getString(key));
        bitmap->draw(image.get(), CRect(0, 0, width, 2 * height));
        bitmap->forget();
        return image;
    };
    for (const std::string hover : {"", ".hover"}) {
        // The unmarked card with the same hover state is the one to compare with, so the
        // differences found come from the mark and not from hovering.
        const auto unmarked = card("PresetSearchResultBox.backgroundBitmap" + hover);
        for (const std::string mark : {".local", ".mine"}) {
            // The mark comes before the hover part in the key, as in
            // "PresetSearchResultBox.backgroundBitmap.mine.hover".
            const std::string key = "PresetSearchResultBox.backgroundBitmap" + mark + hover;
            const auto marked = card(key);
            int inside = 0, outside = 0;
            // Runs over both frames, while the stars' rectangle is given for one card. The
            // remainder folds the lower frame back onto it: with cards 80 high, row 95 is tested
            // as row 15. The conditional picks which of the two counters is raised.
            for (int y = 0; y < 2 * height; ++y)
                for (int x = 0; x < width; ++x)
                    if (marked->getPixel(x, y) != unmarked->getPixel(x, y))
                        ++(stars.pointInside(CPoint(x, y % height)) ? inside : outside);
            EXPECT_EQ(0, inside) << key;
            // Without this, a marked bitmap that was the same as the unmarked one would pass, as
            // it has no differences inside the stars either.
            EXPECT_GT(outside, 0) << key;
        }
    }
}
