// Tag icons: the frame of each state from a six-frame strip, the count's
// colour records, presets dropped on an icon; and a glowing widget that dies
// while the glow manager's thread ticks it.
#include "skin/GenericIconTag.h"

#include "GuiFixtures.h"
#include "core/KelDB.h"
#include "core/KelDBContextBase.h"
#include "core/KelEventHub.h"
#include "core/Singleton.h"
#include "platform/gui/CDragContainer.h"
#include "platform/gui/GuiQueue.h"
#include "skin/BitmapBoxNames.h"
#include "skin/GlowingItem.h"
#include "support/SkinFolder.h"
#include "support/SearchHome.h"
#include "support/SkinStrip.h"

#include <Poco/PriorityDelegate.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace VSTGUI;
using namespace Vantor;

namespace {

// Each frame has a colour of its own, so a single pixel read back after a draw tells which frame
// index was painted.
const CColor frameColors[6] = {CColor(255, 0, 0), CColor(0, 0, 255), CColor(0, 255, 0),
                               CColor(255, 255, 0), CColor(0, 255, 255), CColor(255, 0, 255)};

// The records differ only in the blue channel: the high digit marks the state and the low digit is
// 1 for hover, so 0x41 can only come from the negated hover key. The position reads as 0 by 12,
// not as a hexadecimal number.
const char* colorKeys = "IconTag.font = DejaVu Sans-12-bold\nIconTag.text.position = 0x12\nIconTag.text.size = 20x16\n"
                        "IconTag.text.color = #000010\nIconTag.text.color.hover = #000011\n"
                        "IconTag.text.color.selected = #000020\nIconTag.text.color.selected.hover = #000021\n"
                        "IconTag.text.color.disabled = #000030\nIconTag.text.color.disabled.hover = #000031\n"
                        "IconTag.text.color.negated = #000040\nIconTag.text.color.negated.hover = #000041\n";

using Trash = GenericIconTag<BitmapBox<TrashIconName>>;

// Icons on a strip of six 10-pixel frames, drawn into a white image.
class IconTagTest : public ::testing::Test {
protected:
    void useSkin(const std::string& keys)
    {
        // The new folder is constructed before the assignment destroys the old one. A test that
        // changes skins therefore resets the pointer first, so that the two never exist together.
        skin = std::make_unique<SkinFolder>("TrashIcon.backgroundBitmap = icon.png\n"
                                            "TrashIcon.backgroundBitmap.hover = hover.png\n" +
                                            keys);
        writeStrip(skin->path() + "icon.png", 20, 10,
                   std::vector<CColor>(std::begin(frameColors), std::end(frameColors)));
        // All six hover frames share one grey that is missing from frameColors, so the hover look
        // is recognised whichever frame the state selects.
        writeStrip(skin->path() + "hover.png", 20, 10, std::vector<CColor>(6, CColor(128, 128, 128)));
    }
    // Returns "drawn", or the error text when drawing fails, so a test can compare a missing key
    // by name. The image is kept and saved in both cases, and whatever was painted before the
    // error can still be inspected.
    std::string draw(Trash& icon, const std::string& shot)
    {
        // A new white image for each draw keeps the pixels of an earlier shot out of the next
        // check. White is also the value that ink() treats as empty.
        image = std::make_unique<COffscreenContext>(40, 50);
        image->setFillColor(kWhiteCColor);
        image->drawRect(CRect(0, 0, 40, 50), kDrawFilled);
        std::string outcome = readOutcome([&] {
            icon.draw(image.get());
            return std::string("drawn");
        });
        image->savePNG(shotPath(shot));
        return outcome;
    }
    // Pixels of the text rectangle that are not white.
    int ink() const
    {
        int count = 0;
        // The bounds follow from the icon's corner (10, 10) and the skin's text records: position
        // 0x12 gives (10, 22), and size 20x16 ends before (30, 38). The frame covers rows 10 to 19
        // only, so its colour is never counted as text.
        for (int y = 22; y < 38; ++y)
            for (int x = 10; x < 30; ++x)
                count += image->getPixel(x, y) != kWhiteCColor;
        return count;
    }
    // The test body's local icons are already destroyed when this runs, so none of them is left
    // when the skin goes.
    void TearDown() override { skin.reset(); }

    std::unique_ptr<SkinFolder> skin;
    // Null until the first draw(), so ink() and the pixel checks need a draw before them.
    std::unique_ptr<COffscreenContext> image;
};

// Records the tag requests sent through the event hub for as long as it lives. The delegates hold
// this object's address, so it has to stay where it was constructed.
struct TagRequests {
    void onAdd(const void*, const KelEventHub::TagOnPresets& r) { added.push_back(r); }
    void onRemove(const void*, const KelEventHub::TagOnPresets& r) { removed.push_back(r); }
    TagRequests()
    {
        KelEventHub::addTagToPresetsRequested += Poco::priorityDelegate(this, &TagRequests::onAdd, 0);
        KelEventHub::removeTagFromPresetsRequested += Poco::priorityDelegate(this, &TagRequests::onRemove, 0);
    }
    ~TagRequests()
    {
        // Without this the hub would go on calling a destroyed recorder in later tests. The
        // delegates must name the same object, method and priority as in the constructor to match.
        KelEventHub::addTagToPresetsRequested -= Poco::priorityDelegate(this, &TagRequests::onAdd, 0);
        KelEventHub::removeTagFromPresetsRequested -= Poco::priorityDelegate(this, &TagRequests::onRemove, 0);
    }
    std::vector<KelEventHub::TagOnPresets> added, removed;
};

// The trash icon in a state of its own.
std::unique_ptr<Trash> icon(bool unavailable, bool included, bool excluded, bool onCurrentPreset, int32_t count = 0)
{
    // The context, the last argument, is null, so there are no query counts to set the state and
    // the flags are assigned by hand. The rectangle is 20 by 30, three times the height of a
    // frame.
    auto made = std::make_unique<Trash>(CRect(10, 10, 30, 40), 20005, nullptr, nullptr);
    made->unavailable = unavailable;
    made->included = included;
    made->excluded = excluded;
    made->onCurrentPreset = onCurrentPreset;
    made->count = count;
    return made;
}

KelEventHub::TagOnPresets request(std::initializer_list<Poco::UInt32> presets, Poco::UInt32 tag)
{
    return KelEventHub::TagOnPresets(KelEventHub::PresetIdList(presets), tag);
}

} // namespace

TEST_F(IconTagTest, EachStateDrawsItsFrameIntoTheTopOfTheIcon)
{
    // No colour key in the skin: an icon without a count reads none.
    useSkin("");
    // The rows also fix the precedence: included beats excluded (frame 0), and unavailable beats
    // included (frame 5). With no flag and no count the icon shows frame 4.
    struct Case {
        bool unavailable, included, excluded, onCurrentPreset;
        int frame;
    } cases[] = {
        {false, true, false, false, 0}, {false, false, true, false, 1}, {false, true, true, false, 0},
        {false, false, false, true, 2}, {false, false, false, false, 4}, {true, true, false, false, 5},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Trash> shown = icon(c.unavailable, c.included, c.excluded, c.onCurrentPreset);
        EXPECT_EQ(c.frame, shown->frameIndex());
        ASSERT_EQ("drawn", draw(*shown, "icon-frame-" + std::to_string(c.frame)));
        // These two points are the first and last pixel of a 20 by 10 frame placed at (10, 10), so
        // together they prove its position and its extent.
        EXPECT_EQ(frameColors[c.frame], image->getPixel(10, 10)) << c.frame;
        EXPECT_EQ(frameColors[c.frame], image->getPixel(29, 19)) << c.frame;
        EXPECT_EQ(kWhiteCColor, image->getPixel(20, 20)) << "only the top frame's height is painted";
        EXPECT_FALSE(shown->isDirty());
    }
    // A count without an on-preset mark: frame 3; it needs the text records.
    Trash counted(CRect(10, 10, 30, 40), 20005, nullptr, nullptr);
    counted.count = 4;
    EXPECT_EQ(3, counted.frameIndex());
    EXPECT_EQ("Not found: IconTag.text.color.selected", draw(counted, "icon-count-no-keys"));
    // The frame is painted before the colour records are read, so frame 3 is in the image although
    // the draw ended with an error.
    EXPECT_EQ(frameColors[3], image->getPixel(10, 10));
}

TEST_F(IconTagTest, TheCountTakesTheColourOfItsState)
{
    useSkin(colorKeys);
    // Text colours have their own precedence: with both included and excluded set, the negated
    // record 0x40 is used, whereas the frame for the same flags is the included one. No flag at
    // all gives the disabled record 0x30.
    struct Case {
        bool unavailable, included, excluded, onCurrentPreset;
        uint8_t text, hover;
    } cases[] = {
        {false, true, true, false, 0x40, 0x41},   // excluded wins for the text
        {false, true, false, false, 0x20, 0x21},
        {false, false, false, true, 0x10, 0x11},
        {false, false, false, false, 0x30, 0x31},
        {true, false, true, false, 0x40, 0x41},   // unavailable keeps the other state's colour
    };
    for (const Case& c : cases) {
        std::unique_ptr<Trash> counted = icon(c.unavailable, c.included, c.excluded, c.onCurrentPreset, 17);
        EXPECT_EQ(c.text, counted->textColors().textColor.blue);
        EXPECT_EQ(c.hover, counted->textColors().hoverTextColor.blue);
    }
    // This local hides the helper function icon() for the rest of the scope, so further icons here
    // are constructed directly.
    Trash icon(CRect(10, 10, 30, 40), 20005, nullptr, nullptr);
    icon.count = 17;
    ASSERT_EQ("drawn", draw(icon, "icon-count"));
    // The rectangle holds 320 pixels. How many the digits cover depends on font rendering, so only
    // a low bound is asked for.
    EXPECT_GT(ink(), 20);
    // The skin still has all text records, so the empty rectangle is due to the zero count alone.
    icon.count = 0;
    draw(icon, "icon-no-count");
    EXPECT_EQ(0, ink());

    // Hover keys have no fallback to the colour without ".hover".
    skin.reset();
    std::string keys(colorKeys);
    // Removes the whole line with its newline, so the literal has to match the line in colorKeys
    // exactly. If the key were renamed there, find() would return npos and erase() would throw.
    keys.erase(keys.find("IconTag.text.color.selected.hover"), std::string("IconTag.text.color.selected.hover = #000021\n").size());
    useSkin(keys);
    Trash missing(CRect(10, 10, 30, 40), 20005, nullptr, nullptr);
    // Any count above zero will do; with zero the colour records would not be read and no error
    // would appear.
    missing.count = 1;
    EXPECT_EQ("Not found: IconTag.text.color.selected.hover", draw(missing, "icon-missing-hover"));
}

TEST_F(IconTagTest, DropsAndHover)
{
    useSkin("");
    TagRequests requests;
    // A drop is taken even when it holds no preset, but then no request is sent. From {5, 0, 9}
    // the file is skipped and one request carries 5 and 9. An icon whose tag the current preset
    // already has refuses the drop.
    struct Case {
        bool onCurrentPreset;
        std::vector<int> items;   // preset ids; 0 adds a file, -1 a text
        bool taken;
        std::vector<KelEventHub::TagOnPresets> added;
    } cases[] = {
        {false, {}, true, {}},
        {false, {0, -1}, true, {}},
        {false, {5, 0, 9}, true, {request({5, 9}, 20005)}},
        {true, {5}, false, {}},
    };
    for (const Case& c : cases) {
        // The recorder is shared by all rows, so the requests of the previous one must go first.
        requests.added.clear();
        Trash icon(CRect(10, 10, 30, 40), 20005, nullptr, nullptr);
        icon.onCurrentPreset = c.onCurrentPreset;
        gui::ItemDragContainer drag;
        for (int item : c.items) {
            if (item > 0)
                drag.addPreset(static_cast<uint32_t>(item));
            else if (item == 0)
                drag.addFile("/tmp/x.fxp");
            else
                drag.addText("words");
        }
        EXPECT_EQ(c.taken, icon.onDrop(&drag, CPoint(15, 15)));
        EXPECT_EQ(c.added, requests.added);
    }
    EXPECT_TRUE(requests.removed.empty());

    // While the current preset carries the tag, tagging takes it off.
    Trash icon(CRect(10, 10, 30, 40), 20005, nullptr, nullptr);
    icon.onCurrentPreset = true;
    // Called directly because onDrop() refuses presets in this state and would never get to the
    // removal.
    icon.tagPresets({7});
    EXPECT_EQ(std::vector<KelEventHub::TagOnPresets>{request({7}, 20005)}, requests.removed);

    // A drag passing over the icon shows its hover look.
    gui::ItemDragContainer drag;
    icon.onCurrentPreset = false;
    icon.onDragEnter(&drag, CPoint(15, 15));
    EXPECT_TRUE(icon.hovered);
    draw(icon, "icon-drag-over");
    // The grey exists only in hover.png, so this pixel proves that the drag switched the bitmap.
    EXPECT_EQ(CColor(128, 128, 128), image->getPixel(10, 10));
    icon.onDragLeave(&drag, CPoint(50, 50));
    EXPECT_FALSE(icon.hovered);
}

TEST(IconTagContextTest, ClicksChangeTheQueryAndTheStateFollowsTheCounts)
{
    SearchHome home;
    home.openSingletons();
    KelDBContextBase context;
    using Favorites = GenericIconTag<BitmapBox<FavoritesIconName>>;
    // The icon keeps working with the context it is given, so it is declared after it and
    // destroyed before it.
    Favorites icon(CRect(0, 0, 20, 60), SearchHome::bass, nullptr, &context);
    const CButtonState left(kLButton), right(kRButton);
    // A left click toggles the included state and a right click the excluded one, and either
    // removes the opposite mark. An excluded tag clicked left thus becomes included in one step,
    // without passing through neutral.
    struct Case {
        bool startIncluded, startExcluded;
        CButtonState click;
        bool included, excluded;
    } cases[] = {
        {false, false, left, true, false},  {true, false, left, false, false}, {true, false, right, false, true},
        {false, true, right, false, false}, {false, true, left, true, false},  {false, false, right, false, true},
    };
    for (const Case& c : cases) {
        {
            // The query is edited under the context's lock, and the block ends before the click so
            // that the lock is not held while the handler runs.
            Poco::Mutex::ScopedLock guard(context.lock);
            // The context is shared by all rows, so the marks left by the previous click are
            // removed before the starting state is set.
            context.query->removeIncludedTag(SearchHome::bass);
            context.query->removeExcludedTag(SearchHome::bass);
            if (c.startIncluded)
                context.query->includedTags.push_back(SearchHome::bass);
            if (c.startExcluded)
                context.query->excludedTags.push_back(SearchHome::bass);
        }
        CPoint where(5, 5);
        EXPECT_EQ(kMouseDownEventHandledButDontNeedMovedOrUpEvents, icon.onMouseDown(where, c.click));
        // The query changes during the click itself and can be checked at once. The icon's own
        // flags are checked only after the queue is drained.
        EXPECT_EQ(c.included, context.query->hasIncludedTag(SearchHome::bass));
        EXPECT_EQ(c.excluded, context.query->hasExcludedTag(SearchHome::bass));
        // The query ran again; its counts reach the icon on the GUI thread.
        gui::GuiQueue::instance().drain();
        EXPECT_EQ(c.included, icon.included);
        EXPECT_EQ(c.excluded, icon.excluded);
        EXPECT_TRUE(icon.isDirty());
    }
    // Required, the bass presets are the results: the count is theirs.
    CPoint where(5, 5);
    // The last row left the tag excluded, so this left click makes it included, as in the fifth
    // row.
    icon.onMouseDown(where, left);
    gui::GuiQueue::instance().drain();
    ASSERT_TRUE(icon.included);
    EXPECT_EQ(static_cast<int32_t>(context.searchResults.total), icon.count);
    // Keeps the comparison above from passing with zero on both sides.
    EXPECT_GT(icon.count, 0);

    // An unavailable icon leaves the query alone.
    icon.unavailable = true;
    EXPECT_EQ(kMouseDownEventHandledButDontNeedMovedOrUpEvents, icon.onMouseDown(where, left));
    // On an available icon this left click would have taken the tag out again, as in the second
    // row.
    EXPECT_TRUE(context.query->hasIncludedTag(SearchHome::bass));

    // Ctrl-click tags the current preset.
    icon.unavailable = false;
    TagRequests requests;
    context.currentPresetId = 4;
    // With the flag set, tagging would send a removal instead of an addition.
    icon.onCurrentPreset = false;
    icon.onMouseDown(where, CButtonState(kLButton | kControl));
    EXPECT_EQ(std::vector<KelEventHub::TagOnPresets>{request({4}, SearchHome::bass)}, requests.added);
    gui::GuiQueue::instance().drain();
}

TEST(GlowingWidgetTest, DestroyedWhileTheTimerTicksItThreads)
{
    SkinFolder skin("ConfigButton.backgroundBitmap = none\nConfigButton.glowBitmap = none\n"
                    "ConfigButton.glowSpeed = 30\n");
    using Config = GlowingItem<BitmapBox<ConfigButtonName>>;
    COffscreenContext image(20, 10);
    // Even rounds destroy the button while it is still glowing and odd rounds stop the glow first,
    // so both ways of ending are run four times.
    for (int round = 0; round < 8; ++round) {
        Config button(CRect(0, 0, 20, 10));
        button.draw(&image);
        button.setGlowing(true);
        // Wait until the timer thread has ticked the widget: it only raises
        // the dirty flag, and the GUI thread draws.
        for (int i = 0; i < 3000 && button.level.load() == 0.f; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The wait gives up after 3000 sleeps of 5 ms, about 15 seconds, so a timer that never
        // ticks fails here instead of hanging the test.
        ASSERT_NE(0.f, button.level.load());
        EXPECT_TRUE(button.isDirty());
        button.draw(&image);
        if (round % 2)
            button.setGlowing(false);
    }
}

namespace {
class GlowingFrameTest : public OffscreenFrameTest {};
} // namespace

TEST_F(GlowingFrameTest, TheFrameRedrawsWhatTheTimerMarkedThreads)
{
    // The timer thread only raises the dirty flag; the frame's idle on this
    // thread draws the glow over the background.
    SkinFolder skin("ConfigButton.backgroundBitmap = white.png\nConfigButton.glowBitmap = black.png\n"
                    "ConfigButton.glowSpeed = 30\n");
    // A black glow over a white background can only darken the pixel, so a falling red value is
    // enough to detect it.
    writeStrip(skin.path() + "white.png", 20, 10, {kWhiteCColor});
    writeStrip(skin.path() + "black.png", 20, 10, {CColor(0, 0, 0)});
    auto* button = new GlowingItem<BitmapBox<ConfigButtonName>>(CRect(10, 10, 30, 20));
    frame->addView(button);
    // Drawing once before the glow starts gives the plain white pixel that the later reading is
    // compared with.
    frame->idle();
    EXPECT_EQ(kWhiteCColor, pixel(15, 15));
    button->setGlowing(true);
    frame->idle();
    bool glowShown = false;
    for (int i = 0; i < 3000 && !glowShown; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (button->isDirty()) {
            frame->idle();
            // The first ticks may darken the pixel only slightly. The loop goes on until red has
            // dropped from 255 to below 250.
            glowShown = pixel(15, 15).red < 250;
        }
    }
    render("glowing-in-frame");
    EXPECT_TRUE(glowShown);
    // This point lies outside the button's rectangle, which starts at (10, 10), so the glow must
    // not reach it.
    EXPECT_EQ(kWhiteCColor, pixel(5, 5));
    // The button is still glowing when it is removed. Passing true also gives up the frame's
    // reference, so the pointer must not be used afterwards.
    frame->removeView(button, true);
}
