// Kel.so's result list in kel-play --gui over the editor tests' home, driven
// through an X server of the test's own and checked in the home's database,
// the state the host saves and the shots kel-play takes:
// - the middle of each star of the current row, clicked on five rows in
//   turn, stores ratings 1 to 5, and each rated row draws its stars in the
//   middle of their areas;
// - ten wheel notches down over the list bring the page's last row into the
//   list's visible part whole, with the scroller at the bottom of its track;
// - a result of page 2 dragged onto bank slot 2 and played from it while
//   page 1 shows, then next (a wheel notch down over the preset's name):
//   the following result plays and page 2 shows with it as the current row.
#include "KelPlayActions.h"
#include "KelPlaySkin.h"
#include "X11Fixtures.h"

#include "core/KelDBContext.h"
#include "plugin/PresetBrowserStateChunk.h"
#include "plugin/PresetBrowserVsti.h"
#include "support/DbHome.h"
#include "support/EditorHome.h"
#include "support/PluginHome.h"
#include "support/ProgramRun.h"
#include "support/ShotPath.h"
#include "support/TempHome.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

std::string point(double x, double y)
{
    return std::to_string(static_cast<int>(std::floor(x))) + " " + std::to_string(static_cast<int>(std::floor(y)));
}

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
};

Rect skinRect(const Poco::Util::AbstractConfiguration& skin, const std::string& key)
{
    Rect found;
    if (skin.hasProperty(key + ".position"))
        skinPair(skin, key + ".position", found.left, found.top);
    skinPair(skin, key + ".size", found.width, found.height);
    return found;
}

} // namespace

TEST(KelPlayResults, StarsRateWhereTheyShowTheWheelReachesThePagesEndAndNextFollowsTheCurrentPreset)
{
    XvfbServer server(1280, 800);
    EditorHome home;
    const std::string skinFolder = home.skinFolder();
    const SkinProperties skin = skinProperties(skinFolder);
    const std::vector<Poco::UInt32> all = allResults(home);
    ASSERT_GT(all.size(), 21u) << "a second page";

    const Rect list = skinRect(*skin, "PresetSearchResultList"), box = skinRect(*skin, "PresetSearchResultBox"),
               stars = skinRect(*skin, "PresetSearchResultBox.starRatings"),
               title = skinRect(*skin, "PresetSearchResultBox.title"), bank = skinRect(*skin, "PresetsBank");
    const int columns = skin->getInt("PresetSearchResultList.colums");
    const int scrollbar = skin->getInt("PresetSearchResultList.scrollbarWidth");
    // Row k of the page, its box's corner in the window while unscrolled.
    const auto boxLeft = [&](int k) { return list.left + k % columns * box.width; };
    const auto boxTop = [&](int k) { return list.top + k / columns * box.height; };
    const auto boxMiddle = [&](int k) { return point(boxLeft(k) + box.width / 2.0, boxTop(k) + box.height / 2.0); };
    // The middle of star s (0..4) of row k: the stars share their strip equally.
    const auto starX = [&](int k, int s) { return boxLeft(k) + stars.left + stars.width * (s + 0.5) / 5; };
    const auto starY = [&](int k) { return boxTop(k) + stars.top + stars.height / 2.0; };
    int slotWidth = 0, slotHeight = 0;
    skinPair(*skin, "PresetsBank.Slot.size", slotWidth, slotHeight);
    const int slotStep = slotHeight + skin->getInt("PresetsBank.verticalSpace");
    const auto slotPoint = [&](int slot) { return point(bank.left + 12, bank.top + slot * slotStep + slotHeight / 2.0); };

    const std::string rated = shotPath("kel-play-results-rated");
    const std::string scrolled = shotPath("kel-play-results-scrolled");
    const std::string secondPage = shotPath("kel-play-results-page-2");
    const std::string played = shotPath("kel-play-results-slot-played");
    const std::string stepped = shotPath("kel-play-results-next");
    const std::string saved = home.home().root() + "/saved.chunk";
    constexpr int slot = 2, otherSlot = 3;

    // Rows 0..4 each made current, then its star k clicked; row 5 made
    // current last, so that the rated rows draw as plain rows. Each click
    // that needs the one before is taken in the same moment, after a shot
    // that idles the editor.
    // Each group of actions a pause after the last one before it is done.
    std::string actions = "0.5 click " + boxMiddle(0) + "\n";
    for (int k = 0; k < 5; ++k) {
        if (k > 0)
            actions += "+0.4 click " + boxMiddle(k) + "\n";
        actions += "+0 shot " + shotPath("kel-play-results-current-" + std::to_string(k)) + "\n+0 click " +
                   point(starX(k, k), starY(k)) + "\n";
    }
    actions += "+0.4 click " + boxMiddle(5) + "\n+0 shot " + rated + "\n";
    actions += "+0.3 wheel " + boxMiddle(0) + " 10\n+0 shot " + scrolled + "\n+0 wheel " + boxMiddle(0) + " -10\n";
    // Page 2's first result onto the slot (pressing it plays it), page 1's
    // row 6 onto another slot (the highlight moves there), then the slot's
    // preset played by a click while page 1 shows, and next.
    actions += "+0.4 click NextPageButton\n+0 shot " + secondPage + "\n+0 drag " + boxMiddle(0) + " " +
               slotPoint(slot) + "\n";
    actions += "+0.5 click PreviousPageButton\n+0 shot " + shotPath("kel-play-results-page-1") + "\n+0 drag " +
               boxMiddle(6) + " " + slotPoint(otherSlot) + "\n";
    actions += "+0.5 click " + slotPoint(slot) + "\n+0 shot " + played + "\n";
    // Next by the wheel over the preset's name, which steps at once (the
    // step buttons act 300 ms after a click, on the clock; the editor tests
    // click them on a clock of their own).
    actions += "+0.3 wheel CurrentPresetNameDisplayer 1\n+0 shot " + stepped + "\n+0 end\n";

    const ProgramRun run = ProgramRun::start(PluginHome::playProgramPath(),
                                             {PluginHome::kelLibraryPath(), "--gui", "--skin", skinFolder, "-s", "240",
                                              "-o", home.home().root() + "/kel.wav", "--save-chunk", saved,
                                              "--actions", actions},
                                             home.home().root(), {{"DISPLAY", server.display()}});
    ASSERT_EQ(run.code, 0) << run.errors << run.output;
    for (const char* problem : {"still running", "skipped", "not done"})
        EXPECT_EQ(run.output.find(problem), std::string::npos) << run.output;

    const auto colour = [&](const std::string& key) {
        std::uint32_t value = 0;
        unsigned alpha = 0;
        skinColour(skinFolder, key, value, alpha);
        return value;
    };

    // Stars: stored in the database, drawn in the middle of their areas.
    const std::string database = home.db().databasePath();
    const std::uint32_t on = colour("PresetSearchResultBox.starRatings.onColor");
    const std::uint32_t off = colour("PresetSearchResultBox.starRatings.offColor");
    ASSERT_NE(on, off);
    const PngPicture ratedPicture(rated);
    ASSERT_GE(ratedPicture.width, list.left + list.width) << rated;
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(DbHome::scalarFile(database, "select cast(LOCAL_RATINGS as integer) from USER_RATINGS where ITEM_ID = " +
                                                   std::to_string(all[static_cast<std::size_t>(k)])),
                  std::to_string(k + 1))
            << "row " << k;
        for (int s = 0; s < 5; ++s)
            // Just above the middle: inside the star's top arm, clear of its edges.
            EXPECT_EQ(ratedPicture.at(static_cast<int>(starX(k, s)), static_cast<int>(starY(k)) - 1), s <= k ? on : off)
                << "row " << k << ", star " << s + 1;
    }

    // The wheel: the page's last row whole inside the list, its titles
    // drawn, and the scroller at the bottom of its track.
    const PngPicture scrolledPicture(scrolled);
    ASSERT_GE(scrolledPicture.height, list.top + list.height) << scrolled;
    const std::uint32_t panel = colour("PresetSearchResultList.backgroundColor");
    const int pageRows = 20 / columns, shownRows = list.height / box.height;
    const int lastRowTop = list.top + (shownRows - 1) * box.height;
    ASSERT_LT(shownRows, pageRows) << "the page is taller than the list";
    for (int k = 18; k < 20; ++k) {
        const int left = list.left + k % columns * box.width + title.left, top = lastRowTop + title.top;
        EXPECT_LE(top + title.height, list.top + list.height) << "result " << k + 1;
        EXPECT_GT(scrolledPicture.colours(left, top, left + title.width, top + title.height).size(), 2u)
            << "the title of result " << k + 1 << " shows";
    }
    const int barX = list.left + list.width - scrollbar / 2;
    EXPECT_NE(scrolledPicture.at(barX, lastRowTop + box.height - 3), panel) << "the scroller at the bottom";
    EXPECT_EQ(scrolledPicture.at(barX, list.top + 3), panel) << "the track above it";

    // Next from the slot's preset: the host's state ends on the result after
    // it, the counter of page 2 shows, and page 2's second row is current.
    PresetBrowserStateChunk::Contents contents;
    ASSERT_TRUE(readSavedState(saved, contents));
    ASSERT_EQ(contents.slots.size(), 128u);
    EXPECT_EQ(contents.slots[slot].presetId, all[20]);
    EXPECT_EQ(contents.slots[otherSlot].presetId, all[6]);
    EXPECT_EQ(contents.current.presetId, all[21]);

    const Rect counter = skinRect(*skin, "SearchTotalBox");
    const PngPicture page2(secondPage), slotPlayed(played), next(stepped);
    const auto counterDiffers = [&](const PngPicture& a, const PngPicture& b) {
        return a.differences(b, counter.left, counter.top, counter.left + counter.width, counter.top + counter.height);
    };
    EXPECT_GT(counterDiffers(page2, slotPlayed), 0) << "page 1 shows while the slot's preset plays";
    EXPECT_EQ(counterDiffers(page2, next), 0) << "page 2 shows after next";
    // Row 1 of page 2 draws as the current row after next, row 2 as before.
    const auto boxDiffers = [&](const PngPicture& a, const PngPicture& b, int k) {
        return a.differences(b, boxLeft(k), boxTop(k), boxLeft(k) + box.width, boxTop(k) + box.height);
    };
    EXPECT_GT(boxDiffers(page2, next, 1), 0);
    EXPECT_EQ(boxDiffers(page2, next, 2), 0);
}
