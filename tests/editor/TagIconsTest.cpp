// The trash, favourites and cart icons of the editor over EditorHome: the
// frame of the strip each press leaves drawn, Ctrl-click and drops tagging
// presets, the cart's unavailable state and its for-sale filter, help texts;
// and the lists and icons of an empty database.
#include "EditorFixture.h"
#include "TagEditorFixture.h"

#include "core/KelDB.h"
#include "core/KelDBContext.h"
#include "editor/TagIcons.h"
#include "platform/gui/CDragContainer.h"
#include "platform/gui/COffscreenContext.h"
#include "support/EventRecorder.h"

#include <Poco/Delegate.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

using namespace VSTGUI;

namespace {

class TagIconsTest : public TagEditorTest {
protected:
    void SetUp() override
    {
        TagEditorTest::SetUp();
        ASSERT_TRUE(openEditor());
        idle();
    }
    // Whether the icon's rectangle shows frame number frame of its strip
    // above the count (compared with the strip drawn over the background).
    template <class Icon>
    bool showsFrame(Icon* icon, int frameNumber)
    {
        idle(2);
        CBitmapEx* strip = Icon::Box::template Properties<Vantor::VARIANT_NONE>::get()->backgroundBitmap;
        const CRect rect = inFrame(icon);
        const int height = static_cast<int>(strip->getHeight()) / 6;
        auto expected = backgroundImage();
        strip->draw(expected.get(), CRect(rect.left, rect.top, rect.right, rect.top + height),
                    CPoint(0, frameNumber * height), 1.f);
        const COffscreenContext& drawn = *frame()->getBackBuffer();
        // The count is drawn from the text rectangle down: compare above it.
        const auto* global = AbstractIconTag::GlobalProperties::get();
        for (int y = static_cast<int>(rect.top); y < static_cast<int>(rect.top + global->textRect.top); ++y)
            for (int x = static_cast<int>(rect.left); x < static_cast<int>(rect.right); ++x)
                if (drawn.getPixel(x, y) != expected->getPixel(x, y))
                    return false;
        return true;
    }
    template <class Icon>
    void expectFrame(Icon* icon, int frameNumber)
    {
        EXPECT_EQ(frameNumber, icon->frameIndex());
        EXPECT_TRUE(showsFrame(icon, frameNumber)) << "frame " << frameNumber;
    }
    Kel::PresetData preset(Poco::UInt32 id)
    {
        Kel::PresetData data;
        data.itemId = id;
        KelDB::instance()->getPreset(data);
        return data;
    }
};

struct Step {
    int32_t buttons;
    int frame;
};

} // namespace

TEST_F(TagIconsTest, FavouritesAndCartFollowTheButtonTable)
{
    auto* favourites = view<FavoritesIcon>();
    ASSERT_NE(favourites, nullptr);
    // Five favourites among the results, none current.
    EXPECT_EQ(5, favourites->count);
    expectFrame(favourites, 3);
    const Step steps[] = {
        {kLButton, 0},            {kLButton, 3},          {kRButton, 1},          {kRButton, 3},
        {kLButton, 0},            {kRButton, 1},          {kLButton, 0},          {kLButton | kShift, 1},
        {kLButton | kShift, 3},   {kRButton | kShift, 3}, {kRButton | kControl, 3}, {kMButton, 3},
        {kMButton | kShift, 3},
    };
    int number = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(number++);
        press(favourites, step.buttons);
        expectFrame(favourites, step.frame);
        EXPECT_EQ(step.frame == 0, !requiredTags().empty() && requiredTags().back() == EditorHome::favourites);
    }
    // Required, the favourites are the results.
    press(favourites, kLButton);
    idle(2);
    EXPECT_EQ(5u, kel->context->searchResults.total);
    render("tag-icons-favourites-required");
    press(favourites, kLButton);

    // The cart holds 705 only: usable while it is among the results.
    auto* cart = view<ShopCartIcon>();
    ASSERT_NE(cart, nullptr);
    EXPECT_EQ(1, cart->count);
    expectFrame(cart, 3);
    press(cart, kRButton);
    expectFrame(cart, 5);   // nothing to show and nothing for sale
    press(cart, kLButton);
    expectFrame(cart, 5);   // ignored
    EXPECT_EQ((std::vector<Poco::UInt32>{EditorHome::trash, EditorHome::cart}), excludedTags());
    // A preset for sale becomes current: the cart can take it.
    kel->events.currentPresetChanged.notify(this, preset(EditorHome::forSale));
    expectFrame(cart, 1);
    press(cart, kRButton);
    expectFrame(cart, 3);
    kel->events.currentPresetChanged.notify(this, preset(EditorHome::bought));
    expectFrame(cart, 3);
    render("tag-icons-cart");
}

// The count stands on the icon's plate, clear of the glyph and of the
// plate's border, and is drawn whole up to a million: every pixel it draws,
// and the pixels around it, show the plain plate in the icon's frame drawn
// alone, and its ink is as wide as the number measured in the icon's font,
// with plate left to the right of its last digit.
TEST_F(TagIconsTest, TheCountStandsWholeClearOfTheGlyphAndTheBorder)
{
    CFontDesc* font = AbstractIconTag::GlobalProperties::get()->font;
    const auto check = [&](auto* icon, const char* name) {
        using Icon = std::remove_pointer_t<decltype(icon)>;
        ASSERT_NE(icon, nullptr);
        for (int32_t count : {1, 8, 88, 888, 1000, 100000, 1000000}) {
            SCOPED_TRACE(std::to_string(count) + " on " + name);
            icon->count = count;
            icon->invalid();
            idle(2);
            render(std::string("icon-count-") + name + "-" + std::to_string(count));
            // The frame of the icon's state drawn alone over the background.
            CBitmapEx* strip = Icon::Box::template Properties<Vantor::VARIANT_NONE>::get()->backgroundBitmap;
            const CRect rect = inFrame(icon);
            const int height = static_cast<int>(strip->getHeight()) / 6;
            auto bare = backgroundImage();
            strip->draw(bare.get(), CRect(rect.left, rect.top, rect.right, rect.top + height),
                        CPoint(0, icon->frameIndex() * height), 1.f);
            const COffscreenContext& drawn = *frame()->getBackBuffer();
            const int left = int(rect.left), top = int(rect.top), right = int(rect.right), bottom = int(rect.bottom);
            // The plate's own colour, beside the glyph, half-way down.
            const CColor plate = bare->getPixel(left + 6, (top + bottom) / 2);
            int ink = 0, crowded = 0, first = right, last = left;
            for (int y = top + 1; y + 1 < bottom; ++y)
                for (int x = left + 1; x + 1 < right; ++x) {
                    if (drawn.getPixel(x, y) == bare->getPixel(x, y))
                        continue;
                    ++ink;
                    first = std::min(first, x);
                    last = std::max(last, x);
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            crowded += bare->getPixel(x + dx, y + dy) != plate ? 1 : 0;
                }
            EXPECT_GT(ink, 0);
            EXPECT_EQ(crowded, 0);
            // Every digit: no ellipsis in place of the last ones.
            EXPECT_NEAR(textWidth(std::to_string(count), font), last - first + 1, 3);
            // Inside the icon, nothing drawn right of the last digit.
            ASSERT_LT(last + 2, right);
            for (int y = top; y < bottom; ++y)
                EXPECT_EQ(bare->getPixel(last + 2, y), drawn.getPixel(last + 2, y)) << y;
        }
    };
    check(views<TrashIcon>().front(), "trash");
    check(views<FavoritesIcon>().front(), "favourites");
    check(views<ShopCartIcon>().front(), "cart");
}

TEST_F(TagIconsTest, TheTrashTogglesItsViewWithTheLeftButtonOnly)
{
    auto* trash = view<TrashIcon>();
    ASSERT_NE(trash, nullptr);
    expectFrame(trash, 1);
    const Step steps[] = {
        {kLButton, 0}, {kLButton, 1}, {kRButton, 1}, {kMButton, 1}, {kLButton | kShift, 0}, {kRButton, 0},
    };
    int number = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(number++);
        press(trash, step.buttons);
        expectFrame(trash, step.frame);
        if (step.frame == 0) {
            // Only the trashed presets show.
            std::vector<Poco::UInt32> shown;
            for (const auto& result : kel->context->searchResults.results)
                shown.push_back(result.itemId);
            std::sort(shown.begin(), shown.end());
            EXPECT_EQ(EditorHome::trashedPresets(), shown);
        }
    }
}

TEST_F(TagIconsTest, CtrlClickAndDropsTagPresets)
{
    auto* favourites = view<FavoritesIcon>();
    auto* cart = view<ShopCartIcon>();
    EventRecorder recorder(&kel->events, kel->context);
    struct Marked {
        void onQuery(const void*, std::vector<unsigned>& ids) { ids.push_back(EditorHome::forSale); }
    } marked;
    kel->events.selectedPresetsQuery += Poco::delegate(&marked, &Marked::onQuery);
    const auto added = [&] { return recorder.payloads("addTagToPresetsRequested"); };
    const auto removed = [&] { return recorder.payloads("removeTagFromPresetsRequested"); };

    // 700 is a favourite: Ctrl-click takes the tag off it and the marked row.
    makeCurrent(EditorHome::firstTone);
    expectFrame(favourites, 2);
    press(favourites, kLButton | kControl);
    EXPECT_EQ((std::vector<std::string>{"700,704,20000"}), removed());
    EXPECT_EQ(static_cast<const void*>(static_cast<KelDBContextBase*>(kel->context)),
              recorder.of("removeTagFromPresetsRequested")[0].sender);
    // The counts changed at once.
    EXPECT_EQ(4, favourites->count);
    expectFrame(favourites, 3);
    press(favourites, kLButton | kControl);
    EXPECT_EQ((std::vector<std::string>{"700,704,20000"}), added());
    expectFrame(favourites, 2);

    // A drop while the current preset carries the tag is refused.
    Vantor::gui::ItemDragContainer drag;
    drag.addPreset(EditorHome::firstTone + 2);
    EXPECT_FALSE(frame()->onDrop(&drag, centre(inFrame(favourites))));
    makeCurrent(EditorHome::firstTone + 2);
    EXPECT_TRUE(frame()->onDrop(&drag, centre(inFrame(favourites))));
    EXPECT_EQ((std::vector<std::string>{"700,704,20000", "702,20000"}), added());

    // The cart only ever takes presets for sale: Ctrl-click keeps the marked 704.
    press(cart, kLButton | kControl);
    EXPECT_EQ("704,20006", added().back());
    Vantor::gui::ItemDragContainer presets;
    for (Poco::UInt32 id : {EditorHome::firstTone, EditorHome::bought, EditorHome::firstInSet, 4242u})
        presets.addPreset(id);
    EXPECT_EQ(cart, frame()->getViewAt(centre(inFrame(cart)), true));
    EXPECT_FALSE(cart->onCurrentPreset);
    EXPECT_TRUE(frame()->onDrop(&presets, centre(inFrame(cart))));
    EXPECT_EQ("716,20006", added().back());
    Vantor::gui::ItemDragContainer free;
    free.addPreset(EditorHome::firstTone);
    const std::size_t before = added().size();
    EXPECT_TRUE(frame()->onDrop(&free, centre(inFrame(cart))));
    EXPECT_EQ(before, added().size());

    // Unavailable, the cart still takes a dropped preset for sale.
    press(cart, kRButton);
    kel->events.currentPresetChanged.notify(this, preset(EditorHome::firstTone));
    idle();
    ASSERT_TRUE(cart->unavailable);
    Vantor::gui::ItemDragContainer sale;
    sale.addPreset(EditorHome::firstInSet + 1);
    EXPECT_TRUE(frame()->onDrop(&sale, centre(inFrame(cart))));
    EXPECT_EQ("717,20006", added().back());
    kel->events.selectedPresetsQuery -= Poco::delegate(&marked, &Marked::onQuery);
}

TEST_F(TagIconsTest, HelpTextsFollowTheState)
{
    EventRecorder recorder(&kel->events);
    CPoint where(0, 0);
    const auto hover = [&](CView* icon) {
        auto* control = dynamic_cast<CControl*>(icon);
        control->onMouseEntered(where, CButtonState());
        control->onMouseExited(where, CButtonState());
    };
    auto* trash = view<TrashIcon>();
    auto* cart = view<ShopCartIcon>();
    hover(trash);
    trash->onMouseDown(where, CButtonState(kLButton));
    hover(trash);
    trash->onMouseDown(where, CButtonState(kLButton));
    hover(view<FavoritesIcon>());
    hover(cart);
    cart->onMouseDown(where, CButtonState(kRButton));
    hover(cart);
    EXPECT_EQ((std::vector<std::string>{
                  "Click to display the contents of the trash. Ctrl-click to move selected presets to the trash.",
                  "(null)", "Click to exit trash view. Ctrl-click to remove selected presets from trash.", "(null)",
                  "Click to display favorites presets. Right-click to hide them. Ctrl-click, or drag a preset, to "
                  "tag presets as favorites",
                  "(null)",
                  "Click to display your shopping cart contents. Ctrl-click, or drag, to add a preset to your "
                  "shopping cart",
                  "(null)",
                  "This is your shopping cart. Use it to bookmark commercial presets you would be interested in "
                  "buying",
                  "(null)"}),
              recorder.payloads("helpTextChanged"));
}

TEST_F(EditorTest, AnEmptyDatabaseShowsEmptyListsAndBareIcons)
{
    ASSERT_TRUE(openEditor());
    editor->closeModalPanel();
    render("tag-lists-empty-database");
    // The one tag listed is the trash, left out of every search until asked
    // for: an excluded tag stays listed with its state.
    std::vector<int> boxes;
    for (int32_t i = 0; i < frame()->getNbViews(); ++i) {
        CView* view = frame()->getView(i);
        if (auto* list = dynamic_cast<Vantor::IScrollingBoxesListDisplayer*>(view))
            if (list->isTypeOf("PresetBrowserContextListDisplayer") && list->getBoxCount() > 0)
                boxes.push_back(list->getBoxCount());
        if (auto* icon = dynamic_cast<AbstractIconTag*>(view)) {
            EXPECT_EQ(0, icon->count);
            EXPECT_EQ(view->isTypeOf("ShopCartIcon") ? 5 : view->isTypeOf("TrashIcon") ? 1 : 4, icon->frameIndex());
        }
    }
    EXPECT_EQ(boxes, std::vector<int>{1});
}
