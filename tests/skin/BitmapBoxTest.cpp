// Bitmap boxes, glowing items, the toolbar's added looks and the tag icons,
// drawn off-screen from PNG strips that each test writes into a skin folder
// of its own, and checked by pixels.
#include "skin/BitmapBox.h"

#include "GuiFixtures.h"
#include "core/KelEventHub.h"
#include "core/Singleton.h"
#include "platform/gui/CDragContainer.h"
#include "skin/BitmapBoxNames.h"
#include "skin/GenericIconTag.h"
#include "skin/GlowingItem.h"
#include "skin/ToolbarButtons.h"
#include "support/SkinFolder.h"
#include "support/SkinStrip.h"

#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

using namespace VSTGUI;
using namespace Vantor;

namespace {

const CColor red(255, 0, 0);
const CColor blue(0, 0, 255);
const CColor green(0, 255, 0);
const CColor yellow(255, 255, 0);
const CColor black(0, 0, 0);
const CColor cyan(0, 255, 255);
const CColor magenta(255, 0, 255);
const CColor grey(128, 128, 128);

// An off-screen image, white, that saves itself under the test's name.
struct Canvas {
    // The white ground is what the tests read as "nothing was drawn here", so a strip's colour has
    // to differ from it to be noticed.
    explicit Canvas(int width = 60, int height = 60) : image(width, height)
    {
        image.setFillColor(kWhiteCColor);
        image.drawRect(CRect(0, 0, width, height), kDrawFilled);
    }
    void save(const std::string& name) const { image.savePNG(shotPath(name)); }
    CColor at(int x, int y) const { return image.getPixel(x, y); }
    COffscreenContext image;
};

// A skin folder with the given keys and strips.
struct StripSkin {
    explicit StripSkin(const std::string& keys) : folder(keys) {}
    // Writes one PNG with a single colour per frame, so one pixel tells which frame was drawn. The
    // name is appended directly to the folder's path, which therefore has to end in a separator.
    void strip(const std::string& name, int frameHeight, const std::vector<CColor>& frames, int width = 20)
    {
        writeStrip(folder.path() + name, width, frameHeight, frames);
    }
    SkinFolder folder;
};

using Info = BitmapBox<InfoButtonName>;
using Config = GlowingItem<BitmapBox<ConfigButtonName>>;

// Turns a draw into a string that a case can compare: "drawn", or the message of the exception the
// skin lookup threw, such as "Not found: InfoButton.backgroundBitmap".
std::string drawOutcome(CView& view, CDrawContext& context)
{
    return readOutcome([&] {
        view.draw(&context);
        return std::string("drawn");
    });
}

} // namespace

TEST(BitmapBoxTest, TheFrameOfTheValueFromTheRecordOfTheHover)
{
    // The strips have two frames. Value 0 picks the first, 0.5 already the second, and NaN must
    // land on the second too instead of outside the strip.
    struct Case {
        const char* skin;
        float value;
        bool hovered;
        CColor top;          // pixel at the box's top row
        std::string outcome;
    } cases[] = {
        {"InfoButton.backgroundBitmap = two.png\n", 0.f, false, red, "drawn"},
        {"InfoButton.backgroundBitmap = two.png\n", 0.5f, false, blue, "drawn"},
        {"InfoButton.backgroundBitmap = two.png\n", 1.f, false, blue, "drawn"},
        {"InfoButton.backgroundBitmap = two.png\n", NAN, false, blue, "drawn"},
        // Without a hover key the hovered box shows the plain bitmap.
        {"InfoButton.backgroundBitmap = two.png\n", 0.f, true, red, "drawn"},
        {"InfoButton.backgroundBitmap = two.png\nInfoButton.backgroundBitmap.hover = hover.png\n", 0.f, true, green,
         "drawn"},
        {"InfoButton.backgroundBitmap = two.png\nInfoButton.backgroundBitmap.hover = hover.png\n", 1.f, true, yellow,
         "drawn"},
        // "none" draws nothing and still marks the view clean.
        {"InfoButton.backgroundBitmap = none\n", 0.f, false, kWhiteCColor, "drawn"},
        // Only the record that is needed is built.
        {"InfoButton.backgroundBitmap.hover = hover.png\n", 0.f, true, green, "drawn"},
        {"InfoButton.backgroundBitmap.hover = hover.png\n", 0.f, false, kWhiteCColor,
         "Not found: InfoButton.backgroundBitmap"},
    };
    int i = 0;
    for (const Case& c : cases) {
        StripSkin skin(c.skin);
        // Both strips are written for every case, so a failing case fails for its missing key and
        // not for a missing image.
        skin.strip("two.png", 10, {red, blue});
        skin.strip("hover.png", 10, {green, yellow});
        Info box(CRect(10, 20, 30, 30));
        box.setValue(c.value);
        box.hovered = c.hovered;
        // Marked dirty by hand, so that a clean box at the end can only come from the draw.
        box.setDirty(true);
        Canvas canvas;
        EXPECT_EQ(c.outcome, drawOutcome(box, canvas.image)) << c.skin;
        canvas.save("bitmap-box-" + std::to_string(i++));
        EXPECT_EQ(c.top, canvas.at(15, 20)) << c.skin << " value " << c.value;
        // The box covers x 10 to 29 and y 20 to 29, as right and bottom are exclusive, so this is
        // its last pixel. Row 30 is the first below it, where the second frame would show if the
        // whole strip were painted.
        EXPECT_EQ(c.top, canvas.at(29, 29)) << c.skin << " value " << c.value;
        EXPECT_EQ(kWhiteCColor, canvas.at(15, 30)) << "nothing below the box";
        if (c.outcome == "drawn") {
            EXPECT_FALSE(box.isDirty());
        }
    }
}

TEST(BitmapBoxTest, TypeTests)
{
    // The glowing item reads its glow record while it is constructed and would throw without this
    // key. The plain box needs none, because its bitmap is looked up only when it is drawn.
    StripSkin skin("ConfigButton.glowBitmap = none\n");
    Info box(CRect(0, 0, 1, 1));
    Config glowing(CRect(0, 0, 1, 1));
    struct Case {
        const char* name;
        bool box, glowing;
    } cases[] = {
        {"BitmapBox", true, true},   {"GlowingItem", false, true}, {"CControl", true, true},
        {"CView", true, true},       {"CBaseObject", true, true},  {"bitmapbox", false, false},
        {"VectorBox", false, false}, {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.box, box.isTypeOf(c.name)) << c.name;
        EXPECT_EQ(c.glowing, glowing.isTypeOf(c.name)) << c.name;
    }
    // The copy is reference counted, so the deleter gives up its reference with forget() instead
    // of deleting it.
    std::unique_ptr<CBaseObject, void (*)(CBaseObject*)> copy(glowing.newCopy(), [](CBaseObject* o) { o->forget(); });
    EXPECT_TRUE(copy->isTypeOf("GlowingItem"));
}

// The step is the speed divided by 100, and the speed may be hexadecimal: 0x0A is 10 and gives
// 0.1. The curve bends the level into the alpha: at level 0.5, curve 2 squares it to 0.25, curve 0
// gives 1 - 0.5 * 0.5 = 0.75, and curve 1 as well as the unknown 7 leave it at 0.5.
TEST(BitmapBoxTest, GlowAlphaFollowsTheCurve)
{
    // A black glow over a white background at level 0.5.
    struct Case {
        const char* keys;
        float step;
        float alpha;
    } cases[] = {
        {"", 0.5f, 0.5f},                                      // defaults: speed 50, curve 1
        {"ConfigButton.glowCurve = 0\n", 0.5f, 0.75f},
        {"ConfigButton.glowCurve = 2\n", 0.5f, 0.25f},
        {"ConfigButton.glowCurve = 7\n", 0.5f, 0.5f},
        {"ConfigButton.glowSpeed = 0x0A\n", 0.1f, 0.5f},
        {"ConfigButton.glowSpeed = 0\n", 0.f, 0.5f},
    };
    int i = 0;
    for (const Case& c : cases) {
        StripSkin skin(std::string("ConfigButton.backgroundBitmap = white.png\nConfigButton.glowBitmap = black.png\n") +
                       c.keys);
        skin.strip("white.png", 10, {kWhiteCColor});
        skin.strip("black.png", 10, {black});
        Config button(CRect(0, 0, 20, 10));
        EXPECT_FLOAT_EQ(c.step, button.step.load()) << c.keys;
        Canvas canvas;
        // Inactive: exactly the bitmap box.
        button.level = 0.5f;
        // This draw also lays the white ground on which the active draw then blends its glow, on
        // the same canvas.
        button.draw(&canvas.image);
        EXPECT_EQ(kWhiteCColor, canvas.at(5, 5));
        button.active = true;
        button.draw(&canvas.image);
        button.active = false;
        canvas.save("glow-curve-" + std::to_string(i++));
        // Black over white leaves 255 * (1 - alpha): alpha 0.75 gives 63.75. The tolerance of 1.5
        // covers the rounding to whole colour values.
        EXPECT_NEAR(255 * (1 - c.alpha), canvas.at(5, 5).red, 1.5) << c.keys;
        EXPECT_FALSE(button.isDirty());
    }
}

TEST(BitmapBoxTest, GlowRecordErrorsFailTheConstruction)
{
    struct Case {
        const char* skin;
        const char* outcome;
    } cases[] = {
        {"", "Not found: ConfigButton.glowBitmap"},
        {"ConfigButton.glowBitmap = none\nConfigButton.glowSpeed = fast\n", "Syntax error: ConfigButton.glowSpeed"},
        {"ConfigButton.glowBitmap = none\nConfigButton.glowCurve = x\n", "Syntax error: ConfigButton.glowCurve"},
        {"ConfigButton.glowBitmap = none\n", "built"},
    };
    for (const Case& c : cases) {
        SkinFolder skin(c.skin);
        EXPECT_EQ(c.outcome, readOutcome([] {
                      // Nothing is drawn: the glow record is read in the constructor, so a bad key
                      // must already surface here. Speed and curve are optional, but a value that
                      // is present has to parse.
                      Config button;
                      return std::string("built");
                  }))
            << c.skin;
        // A failed build registered nothing, so the next one reads the skin again.
        if (std::string(c.outcome) != "built") {
            // instance(true) gives the place where the record is kept, hence the dereference: the
            // place exists, but must hold null after a failure.
            EXPECT_EQ(nullptr, *Config::Properties::instance(true)) << c.skin;
        }
    }
}

// The glow needs online and at least one transfer, and the upload bitmap wins when both run. Below
// it the online flag picks the frame: red offline, blue online. Transfers reported while offline
// change nothing, so that row shows plain red.
TEST(BitmapBoxTest, OnlineButtonGlowsWhileOnlineAndTransferring)
{
    StripSkin skin("OnlineButton.backgroundBitmap = two.png\nOnlineButton.glowBitmap = down.png\n"
                   "OnlineButton.glowBitmapUpload = up.png\nOnlineButton.glowSpeed = 100\n");
    skin.strip("two.png", 10, {red, blue});
    skin.strip("down.png", 10, {green});
    skin.strip("up.png", 10, {magenta});
    struct Case {
        bool online, uploading, downloading;
        bool glows;
        CColor shown;   // at level 1
    } cases[] = {
        {true, true, true, true, magenta},  {true, true, false, true, magenta}, {true, false, true, true, green},
        {true, false, false, false, blue},  {false, true, true, false, red},    {false, false, false, false, red},
    };
    // One button goes through all the rows, so each state must fully replace the one before: the
    // idle row after the green one has to lose its glow.
    OnlineGlowButton button(CRect(0, 0, 20, 10));
    for (const Case& c : cases) {
        button.setTransferState(c.online, c.uploading, c.downloading);
        EXPECT_EQ(c.glows, button.active.load());
        // The level is the timer's; the drawing takes whatever it is now. A
        // step of 0 keeps the manager's ticks from moving it before the draw.
        button.step = 0.f;
        // Set in the rows without a glow too: there the inactive button must show its plain frame
        // although the level is 1.
        button.level = 1.f;
        Canvas canvas;
        button.draw(&canvas.image);
        EXPECT_EQ(c.shown, canvas.at(5, 5)) << c.online << c.uploading << c.downloading;
    }
    button.setTransferState(false, false, false);
    EXPECT_FALSE(button.active.load());
}

TEST(BitmapBoxTest, DisabledLookOfImportAndUploadButtons)
{
    using Import = DisableableGlowingButton<PresetImportButtonName>;
    // Without the disabled key the enabled button works; the key is read the
    // first time the button is drawn disabled.
    StripSkin skin("ImportButton.backgroundBitmap = two.png\nImportButton.glowBitmap = none\n");
    skin.strip("two.png", 10, {red, blue});
    // The image exists from the start although no key names it yet, so the failure below is down
    // to the key alone.
    skin.strip("off.png", 10, {grey});
    Import button(CRect(0, 0, 20, 10));
    Canvas canvas;
    EXPECT_EQ("drawn", drawOutcome(button, canvas.image));
    EXPECT_EQ(red, canvas.at(5, 5));
    button.setDisabled(true);
    EXPECT_EQ("Not found: ImportButton.disabledBitmap", drawOutcome(button, canvas.image));
    skin.folder.write("skin.properties", "ImportButton.backgroundBitmap = two.png\nImportButton.glowBitmap = none\n"
                                         "ImportButton.disabledBitmap = off.png\n");
    // The failed record was not kept: after the skin is read again it builds.
    cleanupSingletons();
    EXPECT_EQ("drawn", drawOutcome(button, canvas.image));
    EXPECT_EQ(grey, canvas.at(5, 5));
    button.setDisabled(false);
    // There is no hover key, so the hovered button falls back to its plain bitmap. The canvas was
    // grey from the disabled draw, so red proves that the enabled look was drawn again.
    button.hovered = true;
    button.draw(&canvas.image);
    EXPECT_EQ(red, canvas.at(5, 5));
}

// The cut is the number of rows, counted from the top, that show the background; the level bitmap
// fills the rest. It is the uncovered share of the height, rounded down: for 0.5 it is 20.5, so
// 20, and for 0.25 it is 30.75, so 30.
TEST(BitmapBoxTest, LevelControlUncoversItsBitmapFromTheBottom)
{
    StripSkin skin("GlobalLevel.position = 10x5\nGlobalLevel.size = 20x41\n"
                   "GlobalLevel.backgroundBitmap = level.png\nGlobalLevel.backgroundBitmap.background = back.png\n"
                   "GlobalLevel.scaling = 2\n");
    skin.strip("level.png", 41, {green});
    skin.strip("back.png", 41, {grey});
    LevelBitmapBox level;
    // Position and size come from the skin: 10 + 20 = 30 and 5 + 41 = 46. The rows checked below
    // are therefore offset by 5.
    EXPECT_EQ(CRect(10, 5, 30, 46), level.getViewSize());
    struct Case {
        float value;
        int cut;
    } cases[] = {{0.f, 41}, {0.5f, 20}, {1.f, 0}, {0.25f, 30}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.cut, LevelBitmapBox::levelCut(c.value, 41)) << c.value;
        level.setValue(c.value);
        Canvas canvas;
        level.draw(&canvas.image);
        canvas.save("level-" + std::to_string(c.cut));
        // Each side of the edge is checked only where it exists. With a cut of 0 no background row
        // is left, and with 41 the row 5 + 41 = 46 already lies below the control.
        if (c.cut > 0) {
            EXPECT_EQ(grey, canvas.at(20, 5 + c.cut - 1)) << c.value;
        }
        if (c.cut < 41) {
            EXPECT_EQ(green, canvas.at(20, 5 + c.cut)) << c.value;
        }
    }
    // The pointer's height times the scaling, within [0, 1].
    EXPECT_FLOAT_EQ(1.f, level.levelAt(25.5));
    // Height is measured from the bottom edge at 46: (46 - 35.75) / 41 is 0.25, and times 2 gives
    // 0.5. At 25.5 half the height already gives 1. Above the control the result is cut to 1, and
    // below it to 0.
    EXPECT_FLOAT_EQ(0.5f, level.levelAt(35.75));
    EXPECT_FLOAT_EQ(1.f, level.levelAt(0));
    EXPECT_FLOAT_EQ(0.f, level.levelAt(60));
}

// Both keys are read during construction, the background first. The bitmap itself, the position
// and the size may be absent, as the last two rows build without them. A scaling of 0 is accepted
// as it stands.
TEST(BitmapBoxTest, LevelControlKeysAreRequired)
{
    const std::string base = "GlobalLevel.backgroundBitmap.background = none\n";
    struct Case {
        std::string skin;
        const char* outcome;
    } cases[] = {
        {"GlobalLevel.scaling = 2\n", "Not found: GlobalLevel.backgroundBitmap.background"},
        {base, "Not found: GlobalLevel.scaling"},
        {base + "GlobalLevel.scaling = loud\n", "Syntax error: GlobalLevel.scaling"},
        {base + "GlobalLevel.scaling = 0\n", "0.000000"},
        {base + "GlobalLevel.scaling = 1.5\n", "1.500000"},
    };
    for (const Case& c : cases) {
        SkinFolder skin(c.skin);
        EXPECT_EQ(c.outcome, readOutcome([] {
                      LevelBitmapBox level;
                      // std::to_string prints six decimals, so a scaling of 1.5 becomes "1.500000"
                      // in the table.
                      return std::to_string(level.scaling);
                  }))
            << c.skin;
    }
}
