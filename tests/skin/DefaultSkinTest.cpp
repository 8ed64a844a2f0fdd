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
#include "support/SkinFolder.h"
#include "support/TempHome.h"
#include "toolkit/CBitmapEx.h"
#include "toolkit/GuiProperties.h"
#include "toolkit/IScrollingBoxesListDisplayer.h"
#include "toolkit/ModalObscurer.h"

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <sstream>

using namespace VSTGUI;
using namespace Vantor;

namespace {

// The editor's background bitmap, as the window draws it under its widgets.
class Background : public CView {
public:
    Background() : CView(CRect(0, 0, 1001, 700)) {}
    void draw(CDrawContext* context) override
    {
        GuiProperties* store = GuiProperties::instance();
        CBitmapEx* bitmap = store->getBitmap("Frame.background", store->getString("Frame.background"));
        if (bitmap) {
            bitmap->draw(context, getViewSize(), CPoint(0, 0), 1.f);
            bitmap->forget();
        }
        setDirty(false);
    }
};

// A 1001 x 700 frame over the default skin, written fresh for each test.
class DefaultSkinTest : public OffscreenFrameTest {
protected:
    DefaultSkinTest()
    {
        width = 1001;
        height = 700;
    }
    void SetUp() override
    {
        OffscreenFrameTest::SetUp();
        skin = std::make_unique<SkinFolder>();
        std::string error;
        ASSERT_TRUE(DefaultSkin::write(skin->path(), error)) << error;
        frame->addView(new Background());
    }
    void TearDown() override
    {
        OffscreenFrameTest::TearDown();
        skin.reset();
    }

    // Adds view to the frame and remembers it for the pixel check.
    template <class View>
    View* place(View* view)
    {
        frame->addView(view);
        placed.push_back(view);
        return view;
    }
    // Renders under name and checks that every placed view drew more than one colour.
    void renderAndCheck(const std::string& name)
    {
        render(name);
        render(name);   // self-sizing texts take their size at the first drawing
        for (CView* view : placed)
            EXPECT_GT(colours(view->getViewSize()), 1u) << name << ": " << view->getViewSize();
    }
    size_t colours(const CRect& rect) const
    {
        std::set<uint32_t> seen;
        for (int y = static_cast<int>(rect.top); y < static_cast<int>(rect.bottom); ++y)
            for (int x = static_cast<int>(rect.left); x < static_cast<int>(rect.right); ++x) {
                CColor c = pixel(x, y);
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
    VectorBox<N>::template Properties<VARIANT_NONE>::get();
    VectorBox<N>::template Properties<VARIANT_HOVER>::get();
}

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
    for (CBitmapEx* bitmap : {BitmapBox<N>::template Properties<VARIANT_NONE>::get()->backgroundBitmap,
                              BitmapBox<N>::template Properties<VARIANT_HOVER>::get()->backgroundBitmap}) {
        if (!bitmap || !bitmap->isLoaded())
            throw Poco::NotFoundException(std::string(N) + ".backgroundBitmap does not load");
    }
}

template <const char* N>
void glowRecords()
{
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
    Slider<N>::GlobalProperties::get();
}

// Widgets that read their skin while they are built.
template <class View, typename... Arguments>
void builds(Arguments... arguments)
{
    View* view = new View(arguments...);
    view->forget();
}

// The lines of "skin.properties" whose value is a bitmap file: key and file.
std::vector<std::pair<std::string, std::string>> bitmapKeys(const std::string& folder)
{
    std::vector<std::pair<std::string, std::string>> keys;
    std::istringstream lines(TempHome::readFile(folder + "skin.properties"));
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find(" = ");
        if (line.empty() || line[0] == '#' || equals == std::string::npos)
            continue;
        const std::string value = line.substr(equals + 3);
        if (value.size() > 4 && value.compare(value.size() - 4, 4, ".png") == 0)
            keys.emplace_back(line.substr(0, equals), value);
    }
    return keys;
}

} // namespace

TEST_F(DefaultSkinTest, EveryRecordBuildsInEachOfItsVariants)
{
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
        {"ConfigButton", bitmapRecords<ConfigButtonName>},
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
        {"InfoPanel.icon", glowRecords<InfoPanelIconName>},
        {"GlobalLevel", [] {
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
             for (const char* key : {"scrollbarFrameColor", "scrollbarBackgroundColor", "scrollbarColor"})
                 GuiProperties::instance()->readColor(key);
         }},
    };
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
    ASSERT_FALSE(keys.empty());
    GuiProperties* store = GuiProperties::instance();
    for (const auto& key : keys) {
        const std::string& name = key.first;
        const std::string widget = name.substr(0, name.find(name.find(".glowBitmap") != std::string::npos
                                                                ? ".glowBitmap"
                                                                : name.find(".disabledBitmap") != std::string::npos
                                                                      ? ".disabledBitmap"
                                                                      : ".backgroundBitmap"));
        int frames = 2;
        if (name.find(".glowBitmap") != std::string::npos || widget == "GlobalLevel" || name == "Frame.background")
            frames = 1;
        else if (widget == "TrashIcon" || widget == "FavoritesIcon" || widget == "ShopCartIcon")
            frames = 6;
        // The editor's window takes the size of its background.
        const CPoint size = name == "Frame.background" ? CPoint(1001, 700) : store->getSize(widget + ".size");
        CBitmapEx* bitmap = store->getBitmap(name, key.second);
        ASSERT_TRUE(bitmap && bitmap->isLoaded()) << name << " = " << key.second;
        EXPECT_EQ(bitmap->getWidth(), size.x) << name;
        EXPECT_EQ(bitmap->getHeight(), size.y * frames) << name << ": " << frames << " frames of " << size.y;
        bitmap->forget();
    }
}

TEST_F(DefaultSkinTest, ToolbarAndIconsDrawFromTheSkin)
{
    place(new BitmapBox<PreviousPresetButtonName>());
    place(new BitmapBox<NextPresetButtonName>())->setValue(1.f);
    place(new BitmapBox<ConfigButtonName>());
    place(new BitmapBox<InfoButtonName>());
    place(new BitmapBox<ClearSearchButtonName>());
    place(new BitmapBox<SearchSorteModeButtonName>())->setValue(1.f);
    auto* import = place(new DisableableGlowingButton<PresetImportButtonName>());
    import->setDisabled(true);
    place(new DisableableGlowingButton<PresetUploadButtonName>());
    auto* online = place(new OnlineGlowButton(BitmapBox<OnlineButtonName>::getSkinRect()));
    online->setTransferState(true, false, false);
    place(new LevelBitmapBox())->setValue(0.7f);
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
    auto* name = place(new TextEditVectorBox<CurrentPresetNameDisplayerName>(
        NamedObject<CurrentPresetNameDisplayerName>::getSkinRect()));
    name->setText("Warm Analog Pad");
    place(new TextVectorBox<CurrentPresetPriceDisplayerName>())->setText("$1.99");
    place(new VectorBox<RealtimeSynthInfoName>(NamedObject<RealtimeSynthInfoName>::getSkinRect()));
    place(new TextEditVectorBox<PresetBrowserTextSearchBoxClassName>(
              NamedObject<PresetBrowserTextSearchBoxClassName>::getSkinRect()))
        ->setText("bass");
    const CRect none(0, 0, 1, 1);
    place(new TextVectorBox<PresetBrowserSearchPageButtonClassName>(GuiProperties::getRect("PreviousPageButton", none)))
        ->setText("< Prev");
    place(new TextVectorBox<PresetBrowserSearchPageButtonClassName>(GuiProperties::getRect("NextPageButton", none)))
        ->setText("Next >");
    place(new TextVectorBox<HelpBoxName>(NamedObject<HelpBoxName>::getSkinRect(), kLeftText))
        ->setText("Click a tag to require it, right-click to exclude it");
    CRect bank = GuiProperties::getRect("PresetsBank", none);
    const CPoint slotSize = GuiProperties::instance()->getSize("PresetsBank.Slot.size");
    CRect slot(bank.left, bank.top, bank.left + slotSize.x, bank.top + slotSize.y);
    for (const char* text : {"1", "2", "3"}) {
        place(new TextVectorBox<PresetBankSlotName>(slot))->setText(text);
        slot.offset(48, 0);
    }
    place(new Slider<ControlSliderClassName>(GuiProperties::getRect("ControlSlider.Slider1", none)))->setValue(0.4f);
    place(new Slider<ControlSliderClassName>(GuiProperties::getRect("ControlSlider.Slider8", none)));
    renderAndCheck("default-skin-text-boxes");
}

TEST_F(DefaultSkinTest, OptionsWindowDrawsFromTheSkin)
{
    auto* options = place(new Panel<PresetBrowserConfigWindowClassName>());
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
    for (CView* view : {static_cast<CView*>(user), static_cast<CView*>(bandwidth), static_cast<CView*>(synths)}) {
        CRect r = view->getViewSize();
        r.offset(window.left, window.top);
        EXPECT_GT(colours(r), 1u) << r;
    }
}

TEST_F(DefaultSkinTest, PanelsAndVeilDrawFromTheSkin)
{
    place(new ModalObscurer(CRect(0, 0, 1001, 700)));
    auto* info = place(new Panel<InfoPanelName>());
    auto* text = new MultiLineText<InfoPanelNameText, InfoPanelTitleText>(CRect(10, 10, 490, 390));
    info->addView(text);
    const char* lines[] = {"\x02Kel", "\n", "A preset browser for your instruments.", nullptr};
    text->setText(lines);
    info->addView(new GlowingItem<BitmapBox<InfoPanelIconName>>());
    renderAndCheck("default-skin-panels");
}

TEST_F(DefaultSkinTest, ListEntriesDrawFromTheSkin)
{
    // Tag entries in their states, synth lines off and on, and result cards.
    COffscreenContext image(600, 360);
    image.setFillColor(GuiProperties::instance()->readColor("Options.AvailableSynthsPanel.backgroundColor"));
    image.drawRect(CRect(0, 0, 600, 360), kDrawFilled);
    const CPoint entrySize = GuiProperties::instance()->getSize("ContextSearchResultBox.size");
    CRect box(8, 8, 8 + entrySize.x, 8 + entrySize.y);
    struct Entry {
        const char* name;
        bool required, excluded, onCurrentPreset;
        int32_t count;
    } entries[] = {{"Pads", true, false, true, 42}, {"Basses", false, true, true, 7}, {"Leads", false, false, true, 12},
                   {"Strings", false, false, false, 0}};
    std::vector<CRect> drawn;
    for (const Entry& e : entries) {
        ContextEntry entry;
        entry.name = e.name;
        entry.id = 1;
        entry.required = e.required;
        entry.excluded = e.excluded;
        entry.onCurrentPreset = e.onCurrentPreset;
        entry.count = e.count;
        entry.hasData = true;
        if (CBitmapEx* background = ContextSearchResultLook::background(entry, false))
            background->draw(&image, box, CPoint(0, ContextSearchResultLook::value(entry) == 0.f ? 0 : box.getHeight()),
                             1.f);
        ContextSearchResultLook::drawTexts(&image, box, entry);
        drawn.push_back(box);
        box.offset(0, entrySize.y + 2);
    }
    const CPoint lineSize = GuiProperties::instance()->getSize("Options.AvailableSynthsBox.size");
    CRect line(8, 120, 8 + lineSize.x, 120 + lineSize.y);
    CBitmapEx* lineBitmap = BitmapBox<AvailableSynthsBoxName>::Properties<VARIANT_NONE>::get()->backgroundBitmap;
    for (bool enabled : {false, true}) {
        lineBitmap->draw(&image, line, CPoint(0, enabled ? line.getHeight() : 0), 1.f);
        AvailableSynthsBoxLook::drawTexts(&image, line, enabled, 1, enabled ? "Kars" : "Nekobi", enabled ? 24 : 0);
        drawn.push_back(line);
        line.offset(0, lineSize.y + 2);
    }
    const CPoint cardSize = GuiProperties::instance()->getSize("PresetSearchResultBox.size");
    CRect card(8, 180, 8 + cardSize.x, 180 + cardSize.y);
    CBitmapEx* cardBitmap = BitmapBox<PresetSearchResultBoxName>::Properties<VARIANT_NONE>::get()->backgroundBitmap;
    for (float value : {0.f, 1.f}) {
        cardBitmap->draw(&image, card, CPoint(0, value == 0.f ? 0 : card.getHeight()), 1.f);
        drawn.push_back(card);
        card.offset(0, cardSize.y + 4);
    }
    ASSERT_TRUE(image.savePNG(shotPath("default-skin-lists")));
    for (const CRect& r : drawn) {
        std::set<uint32_t> seen;
        for (int y = static_cast<int>(r.top); y < static_cast<int>(r.bottom); ++y)
            for (int x = static_cast<int>(r.left); x < static_cast<int>(r.right); ++x) {
                CColor c = image.getPixel(x, y);
                seen.insert(uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue);
            }
        EXPECT_GT(seen.size(), 1u) << r;
    }
}
