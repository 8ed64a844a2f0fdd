// Kel.so's tag lists edited through the X server in kel-play --gui, over
// EditorHome with two more user tags and a synth of the user's own: a user
// tag renamed in place (a double click, a name, Return; the filter as it
// was before), another deleted by a blank name, edits ended by Escape or by closing the window changing
// nothing, tags made with the new-tag buttons shown at the end of an
// expanded and of a collapsed list with no matches, and the synth's deletion
// asked in a Yes/No box of Kel's own, which the test answers as the person at
// the screen: No keeps the synth, Yes deletes it with its preset. Checked in
// the home's database after kel-play ended and in shots of the window.
#include "KelPlaySkin.h"
#include "X11Fixtures.h"

#include "skin/ContextSearchResultLook.h"
#include "support/DialogAnswerer.h"
#include "support/EditorHome.h"
#include "support/PluginHome.h"
#include "support/ProgramRun.h"
#include "support/ShotPath.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Look = Vantor::ContextSearchResultLook;
using Vantor::os::DialogAnswer;
using VSTGUI::CCoord;
using VSTGUI::CPoint;
using VSTGUI::CRect;

constexpr Poco::UInt32 acme = 30010;      // the user's own synth, first of the collapsed synth list
constexpr Poco::UInt32 acmePad = 750;     // its one preset
constexpr Poco::UInt32 arps = 30020;      // user tags, first in the user list
constexpr Poco::UInt32 bells = 30021;

// A rectangle of the skin: at "KEY.position" (none: at 0, 0), of "KEY.size".
CRect skinRect(const Poco::Util::AbstractConfiguration& skin, const std::string& key)
{
    int left = 0, top = 0, width = 0, height = 0;
    if (skin.hasProperty(key + ".position"))
        skinPair(skin, key + ".position", left, top);
    skinPair(skin, key + ".size", width, height);
    return CRect(CPoint(left, top), CPoint(width, height));
}

// The rectangle of a row of the tag list "ContextSearchResultList.<list>", in window pixels.
CRect tagRow(const Poco::Util::AbstractConfiguration& skin, const std::string& list, int row)
{
    const CRect box = skinRect(skin, "ContextSearchResultBox");
    const CRect shown = skinRect(skin, "ContextSearchResultList." + list);
    return CRect(box).moveTo(CPoint(shown.left, shown.top + row * box.getHeight()));
}

// A point of such a row as an action's POINT: at 1/part of its width, half its height.
std::string rowPoint(const Poco::Util::AbstractConfiguration& skin, const std::string& list, int row, int part)
{
    const CRect rect = tagRow(skin, list, row);
    const CCoord x = rect.left + rect.getWidth() / part;
    return std::to_string(static_cast<int>(x)) + " " + std::to_string(static_cast<int>((rect.top + rect.bottom) / 2));
}

// The distinct colours of picture in rect.
std::set<std::uint32_t> coloursIn(const PngPicture& picture, const CRect& rect)
{
    return picture.colours(static_cast<int>(rect.left), static_cast<int>(rect.top), static_cast<int>(rect.right),
                           static_cast<int>(rect.bottom));
}

// The pixels of picture in rect within distance (the sum over the channels)
// of colour.
int ink(const PngPicture& picture, const CRect& rect, std::uint32_t colour, int distance)
{
    int count = 0;
    for (int y = static_cast<int>(rect.top); y < static_cast<int>(rect.bottom); ++y)
        for (int x = static_cast<int>(rect.left); x < static_cast<int>(rect.right); ++x) {
            const std::uint32_t pixel = picture.at(x, y);
            int apart = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                const int shown = static_cast<int>((pixel >> shift) & 0xFF);
                apart += std::abs(shown - static_cast<int>((colour >> shift) & 0xFF));
            }
            count += apart <= distance ? 1 : 0;
        }
    return count;
}

} // namespace

TEST(KelPlayTags, TagsAreEditedInPlaceAndAUsersSynthGoesOnlyAfterYes)
{
    XvfbServer server(1280, 800);
    // Tags in the order of their names, and the user list expanded: a row
    // stays where it is while the presses filter the results.
    EditorHome home({"presetDatabase.autoSort: false", "kel.attributesList.User.expanded: true"});
    home.db().exec("insert into ATTRIBUTES (ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME, ATTRIBUTE_LEVEL, SYSTEM, "
                   "ENABLED) values (30010, 2, 'Acme Home', 0, 0, 4294967295), "
                   "(30020, 10000, 'Arps', 0, 0, 4294967295), (30021, 10000, 'Bells', 0, 0, 4294967295)");
    home.db().exec("insert into SYNTHS (ATTRIBUTE_ID, FXID, ENABLED, MIN_VERSION, SUPPORTED_OS) values "
                   "(30010, 'AcHm', 1, 0, 2)");
    home.db().exec("insert into SYNTHS_PLUGIN_PATH (ATTRIBUTE_ID, OS, PLUGIN_PATH) values "
                   "(30010, 2, '/usr/lib/vst/acme-home.so')");
    SwitchHome::insertPreset(home.db(), SwitchHome::PresetRow{acmePad, "Acme Pad", acme, "", acmePad, 0, ""});
    home.db().exec("insert into ATTRIBUTES_MAP (ITEM_ID, ATTRIBUTE_ID) values (700, 30020), (703, 30020), "
                   "(710, 30021)");
    const std::string synthPresetsBefore = home.db().scalar("select count(*) from ITEMS where SYNTH_ID <> 30010");

    const std::string skinFolder = home.skinFolder();
    const SkinProperties skin = skinProperties(skinFolder);
    const CRect box = skinRect(*skin, "ContextSearchResultBox");
    const CRect title = skinRect(*skin, "ContextSearchResultBox.title");
    const auto rowRect = [&](const std::string& list, int row) { return tagRow(*skin, list, row); };
    // A point of a row; the two places a row is pressed at lie further apart
    // than a double click may stray, so that no two gestures make one.
    const auto at = [&](const std::string& list, int row, bool second = false) {
        return rowPoint(*skin, list, row, second ? 3 : 2);
    };

    const std::string edited = shotPath("kel-play-tags-edited"), created = shotPath("kel-play-tags-created");
    const std::string kept = shotPath("kel-play-tags-synth-kept"), deleted = shotPath("kel-play-tags-synth-deleted");
    // Each action follows the one before it. A gesture starts half a second
    // after the last, beyond the double-click time, so that no two make one;
    // the editor reads each in its next idles, and a single click acts once
    // the double-click time (0.3 s) has passed, at the next idle.
    const std::string read = "+0 wait idles 2";
    const std::string clicked = "+0.4 wait idles 2";
    const std::vector<std::string> lines = {
        // A double click opens the name and leaves the filter as it was.
        // Arps renamed; Bells blanked, deleted; then the user list is
        // Arpeggios, Cart, ...
        "0.5 click " + at("User-Defined", 0) + " double", read,
        "+0 type Arpeggios",
        "+0 key Return", read,
        "+0.5 click " + at("User-Defined", 1) + " double", read,
        "+0 key BackSpace",
        "+0 key Return", read,
        // A new name ended by Escape, another by closing the window.
        "+0.5 click " + at("User-Defined", 0, true) + " double", read,
        "+0 type Chimes",
        "+0 key Escape", read,
        "+0.5 click " + at("User-Defined", 0) + " double", read,
        "+0 type Gongs",
        "+0 close",
        "+0 open", read,
        "+0 shot " + edited,
        // New tags at the end of the expanded instrument list and of the
        // collapsed author list; a field ended by Escape makes none.
        "+0.5 click NewUserTagButton.Categories", clicked,
        "+0 type -Sub",
        "+0 key Return", read,
        "+0.5 click NewUserTagButton.Authors", clicked,
        "+0 type -Guest",
        "+0 key Return", read,
        "+0.5 click NewUserTagButton.Timbres", clicked,
        "+0 type Dull",
        "+0 key Escape", read,
        "+0 shot " + created,
        // The synth blanked twice: the loop waits while each box is up, and
        // goes on once it was answered.
        "+0.5 click " + at("Plugins", 0) + " double", read,
        "+0 key BackSpace",
        "+0 key Return", read,
        "+0 shot " + kept,
        "+0.5 click " + at("Plugins", 0, true) + " double", read,
        "+0 key BackSpace",
        "+0 key Return", read,
        "+0 shot " + deleted,
        "+0 end",
    };
    std::string actions;
    for (const std::string& line : lines)
        actions += line + "\n";

    DialogAnswerer answerer(server.display(), "Removing plugin",
                            "Do you really want to delete this synth, and all associated presets ?",
                            Vantor::os::DialogButtons::YesNo, {DialogAnswer::No, DialogAnswer::Yes});
    const ProgramRun run = ProgramRun::start(
        PluginHome::playProgramPath(),
        {PluginHome::kelLibraryPath(), "--gui", "--skin", skinFolder, "-s", "120", "-o", home.home().root() + "/kel.wav",
         "--actions", actions},
        home.home().root(), {{"DISPLAY", server.display()}});
    EXPECT_EQ(answerer.finish(), 2u) << answerer.problem();
    ASSERT_EQ(run.code, 0) << run.errors << run.output;
    EXPECT_EQ(run.output.find("still running"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("skipped"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("not done"), std::string::npos) << run.output;

    // The database after the run.
    DbHome& db = home.db();
    EXPECT_EQ(db.scalar("select ATTRIBUTE_NAME from ATTRIBUTES where ATTRIBUTE_ID = 30020"), "Arpeggios");
    EXPECT_EQ(db.scalar("select count(*) from ATTRIBUTES_MAP where ATTRIBUTE_ID = 30020"), "2");
    // Bells is gone, and with it its mark on 710 (its id went to the next new tag).
    EXPECT_EQ(db.scalar("select count(*) from ATTRIBUTES where ATTRIBUTE_NAME = 'Bells'"), "0");
    EXPECT_EQ(db.scalar("select count(*) from ATTRIBUTES_MAP where ATTRIBUTE_ID = 30021"), "0");
    EXPECT_EQ(db.scalar("select count(*) from ATTRIBUTES where ATTRIBUTE_NAME in ('Chimes', 'Gongs', 'Dull')"), "0");
    EXPECT_EQ(db.query("select ATTRIBUTE_NAME, ATTRIBUTE_TYPE_ID, ATTRIBUTE_LEVEL from ATTRIBUTES "
                       "where ATTRIBUTE_ID >= 30000 order by ATTRIBUTE_ID"),
              (std::vector<std::vector<std::string>>{{"Live", "10000", "0"},
                                                     {"Drafts", "10000", "0"},
                                                     {"Arpeggios", "10000", "0"},
                                                     {"Sub", "1", "1"},
                                                     {"Guest", "3", "1"}}));
    // Yes took the synth and its preset, and nothing else.
    EXPECT_EQ(db.scalar("select count(*) from SYNTHS where ATTRIBUTE_ID = 30010"), "0");
    EXPECT_EQ(db.scalar("select count(*) from ITEMS where ITEM_ID = 750"), "0");
    EXPECT_EQ(db.scalar("select count(*) from ITEMS where SYNTH_ID <> 30010"), synthPresetsBefore);

    // The shots. Colours of the skin's text records.
    std::uint32_t panel = 0, dim = 0, muted = 0, text = 0, selected = 0;
    unsigned alpha = 0;
    skinColour(skinFolder, "ContextSearchResultList.backgroundColor", panel, alpha);
    skinColour(skinFolder, "ContextSearchResultBox.foregroundColor.disabled.noMatches", dim, alpha);
    skinColour(skinFolder, "ContextSearchResultBox.foregroundColor.disabled", muted, alpha);
    skinColour(skinFolder, "ContextSearchResultBox.foregroundColor", text, alpha);
    skinColour(skinFolder, "ContextSearchResultBox.foregroundColor.selected", selected, alpha);
    const PngPicture before(edited), after(created), keptShot(kept), deletedShot(deleted);
    for (const PngPicture* shot : {&before, &after, &keptShot, &deletedShot})
        ASSERT_FALSE(shot->pixels.empty());
    struct NewRow {
        const char* list;
        int row;   // the list's end
    } newRows[] = {{"Categories", 4}, {"Authors", 2}};
    for (const NewRow& made : newRows) {
        SCOPED_TRACE(made.list);
        const CRect row = rowRect(made.list, made.row);
        EXPECT_EQ(coloursIn(before, row), std::set<std::uint32_t>{panel}) << "the row is empty before in " << edited;
        // The name and the count ("0") in the record of a tag without matches.
        const CRect name = Look::nameRect(title, row), count = Look::countRect(title, row);
        EXPECT_GT(ink(after, name, dim, 48), 0) << created;
        EXPECT_GT(ink(after, count, dim, 48), 0) << created;
        for (std::uint32_t other : {muted, text, selected}) {
            EXPECT_EQ(ink(after, name, other, 24), 0) << std::hex << other;
            EXPECT_EQ(ink(after, count, other, 24), 0) << std::hex << other;
        }
    }
    // After No the synth is still the first row, after Yes the next synth
    // takes its place; neither double click left a filter on it.
    const int shownRows = static_cast<int>(skinRect(*skin, "ContextSearchResultList.Plugins").getHeight() /
                                           box.getHeight());
    ASSERT_GE(shownRows, 2);
    for (int index = 0; index < shownRows; ++index) {
        SCOPED_TRACE(index);
        const CRect row = rowRect("Plugins", index);
        for (const PngPicture* shot : {&keptShot, &deletedShot}) {
            EXPECT_EQ(ink(*shot, row, selected, 24), 0) << kept << " " << deleted;
            EXPECT_GT(ink(*shot, row, muted, 48), 0) << kept << " " << deleted;
        }
    }
    const CRect first = rowRect("Plugins", 0), second = rowRect("Plugins", 1);
    EXPECT_GT(keptShot.differences(deletedShot, static_cast<int>(first.left), static_cast<int>(first.top),
                                   static_cast<int>(first.right), static_cast<int>(first.bottom)),
              0)
        << kept << " " << deleted;
    // The row after Acme Home before is the first after it is gone.
    int moved = 0;
    for (int y = 0; y < static_cast<int>(first.getHeight()); ++y)
        for (int x = static_cast<int>(first.left); x < static_cast<int>(first.right); ++x)
            moved += keptShot.at(x, static_cast<int>(second.top) + y) != deletedShot.at(x, static_cast<int>(first.top) + y);
    EXPECT_EQ(moved, 0) << kept << " " << deleted;
}

// Tags the query requires or excludes stay in their collapsed lists, drawn
// in their state, and are released where they were set; a tag made with a
// new-tag button goes on the current preset at a Ctrl-click; a double click
// on a user tag opens its name and leaves the results as they were. The tag
// lists are in the order of their names, so that a row stays where it is.
TEST(KelPlayTags, MarkedTagsStayListedAndNewTagsGoOnTheCurrentPreset)
{
    XvfbServer server(1280, 800);
    EditorHome home({"presetDatabase.autoSort: false", "kel.attributesList.Timbre.expanded: true"});
    const std::string mapRowsBefore = home.db().scalar("select count(*) from ATTRIBUTES_MAP");
    const std::string skinFolder = home.skinFolder();
    const SkinProperties skin = skinProperties(skinFolder);
    const CRect title = skinRect(*skin, "ContextSearchResultBox.title");
    const auto rowRect = [&](const std::string& list, int row) { return tagRow(*skin, list, row); };
    const auto at = [&](const std::string& list, int row) { return rowPoint(*skin, list, row, 2); };
    // The collapsed synth list by name: Alias, Kars, Nekobi, ...; the
    // expanded timbres: Bright, Warm; the instruments: Bass, Lead, Pad, Acid
    // Bass, then a new tag; my tags with matches: Cart, Drafts, ...
    constexpr int karsRow = 1, nekobiRow = 2, brightRow = 0, newInstrumentRow = 4, draftsRow = 1;

    struct Step {
        std::string name;
        std::string action;   // before the shot
    };
    const std::vector<Step> steps = {
        {"start", ""},
        {"nekobi-excluded", "click " + at("Plugins", nekobiRow) + " right"},
        // A click lets it in again (required: the only synth listed), the next releases it.
        {"nekobi-in", "click " + at("Plugins", nekobiRow)},
        {"nekobi-back", "click " + at("Plugins", 0)},
        {"kars-required", "click " + at("Plugins", karsRow)},
        // Bright is on the test synth's presets only: no result is left.
        {"kars-and-bright", "click " + at("Timbres", brightRow)},
        {"bright-alone", "click " + at("Plugins", 0)},
        {"released", "click " + at("Timbres", brightRow)},
        {"current", "click " + firstResultPoint(*skin)},
        {"mine-created", "click NewUserTagButton.Categories;type Mine;key Return"},
        {"mine-on-current", "click " + at("Categories", newInstrumentRow) + " ctrl"},
        {"rename-open", "click " + at("User-Defined", draftsRow) + " double"},
        {"rename-ended", "key Escape"},
    };
    std::map<std::string, std::string> shots;
    // Each action a pause after the one before it is done, beyond the
    // double-click time, so that no two clicks make one and a single click
    // on a row has acted before the next.
    std::string actions;
    std::string when = "1.0";
    for (const Step& step : steps) {
        shots[step.name] = shotPath("kel-play-tags-" + step.name);
        // A click on the bare panel after the step's own, so that no row is
        // hovered in the shot (not while a name field is to stay open).
        std::string rest = step.action;
        if (!rest.empty() && step.name != "rename-open")
            rest += ";click 2 690";
        while (!rest.empty()) {
            const std::size_t end = rest.find(';');
            actions += when + " " + rest.substr(0, end) + "\n";
            when = "+0.4";
            rest = end == std::string::npos ? "" : rest.substr(end + 1);
        }
        // The shot idles the editor first: what the action changed is drawn.
        actions += when + " shot " + shots[step.name] + " idles 3\n";
        when = "+0.5";
    }
    actions += "+0 end\n";
    const ProgramRun run = ProgramRun::start(
        PluginHome::playProgramPath(),
        {PluginHome::kelLibraryPath(), "--gui", "--skin", skinFolder, "-s", "240", "-o",
         home.home().root() + "/kel.wav", "--actions", actions},
        home.home().root(), {{"DISPLAY", server.display()}});
    ASSERT_EQ(run.code, 0) << run.errors << run.output;
    EXPECT_EQ(run.output.find("still running"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("skipped"), std::string::npos) << run.output;

    // The database: Mine is an instrument tag of the user's, on the current
    // preset (the first result, "Abend Lead") and on nothing else; no filter
    // ever put a tag on a preset.
    DbHome& db = home.db();
    const std::string mine = db.scalar("select ATTRIBUTE_ID from ATTRIBUTES where ATTRIBUTE_NAME = 'Mine'");
    ASSERT_FALSE(mine.empty());
    EXPECT_GE(std::stoul(mine), 30000u);
    EXPECT_EQ(db.scalar("select ATTRIBUTE_TYPE_ID from ATTRIBUTES where ATTRIBUTE_ID = " + mine), "1");
    EXPECT_EQ(db.query("select ITEM_ID from ATTRIBUTES_MAP where ATTRIBUTE_ID = " + mine),
              (std::vector<std::vector<std::string>>{{std::to_string(EditorHome::firstSoft + 4)}}));
    EXPECT_EQ(std::stoi(db.scalar("select count(*) from ATTRIBUTES_MAP")), std::stoi(mapRowsBefore) + 1);
    // The settings the lists were shown with are kept.
    std::ifstream file(db.temp().settingsFile());
    const std::string settings((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (const char* kept : {"presetDatabase.autoSort: false", "kel.attributesList.Timbre.expanded: true"})
        EXPECT_NE(settings.find(kept), std::string::npos) << settings;

    std::map<std::string, PngPicture> pictures;
    for (const auto& shot : shots) {
        pictures.emplace(shot.first, PngPicture(shot.second));
        ASSERT_FALSE(pictures.at(shot.first).pixels.empty()) << shot.second;
    }
    std::uint32_t dim = 0, text = 0, selected = 0, negated = 0;
    unsigned alpha = 0;
    skinColour(skinFolder, "ContextSearchResultBox.foregroundColor.disabled.noMatches", dim, alpha);
    skinColour(skinFolder, "ContextSearchResultBox.foregroundColor", text, alpha);
    skinColour(skinFolder, "ContextSearchResultBox.foregroundColor.selected", selected, alpha);
    skinColour(skinFolder, "ContextSearchResultBox.foregroundColor.negated", negated, alpha);
    const auto shot = [&](const std::string& name) -> const PngPicture& { return pictures.at(name); };
    const auto same = [&](const std::string& a, const std::string& b, const CRect& rect) {
        return shot(a).differences(shot(b), static_cast<int>(rect.left), static_cast<int>(rect.top),
                                   static_cast<int>(rect.right), static_cast<int>(rect.bottom)) == 0;
    };
    const CRect synths = skinRect(*skin, "ContextSearchResultList.Plugins");
    const CRect timbres = skinRect(*skin, "ContextSearchResultList.Timbres");
    const CRect results = skinRect(*skin, "PresetSearchResultList");
    const CRect counter = skinRect(*skin, "SearchTotalBox");

    // Nekobi excluded keeps its row, in the excluded colour; a click lets it in again.
    EXPECT_GT(ink(shot("nekobi-excluded"), rowRect("Plugins", nekobiRow), negated, 24), 0) << shots["nekobi-excluded"];
    EXPECT_GT(ink(shot("nekobi-in"), rowRect("Plugins", 0), selected, 24), 0) << shots["nekobi-in"];
    EXPECT_TRUE(same("start", "nekobi-back", synths)) << shots["nekobi-back"];
    EXPECT_TRUE(same("start", "nekobi-back", counter)) << shots["nekobi-back"];
    // Kars and Bright required: both stay, in the selected colour, at no match.
    const CRect karsShown = rowRect("Plugins", 0), brightShown = rowRect("Timbres", brightRow);
    EXPECT_GT(ink(shot("kars-required"), karsShown, selected, 24), 0) << shots["kars-required"];
    EXPECT_GT(ink(shot("kars-and-bright"), karsShown, selected, 24), 0) << shots["kars-and-bright"];
    EXPECT_GT(ink(shot("kars-and-bright"), brightShown, selected, 24), 0) << shots["kars-and-bright"];
    EXPECT_FALSE(same("kars-required", "kars-and-bright", results)) << "no result is left";
    // Released one after the other where they are shown.
    EXPECT_EQ(ink(shot("bright-alone"), synths, selected, 24), 0) << shots["bright-alone"];
    EXPECT_GT(ink(shot("bright-alone"), brightShown, selected, 24), 0) << shots["bright-alone"];
    EXPECT_TRUE(same("start", "released", synths)) << shots["released"];
    EXPECT_TRUE(same("start", "released", timbres)) << shots["released"];
    EXPECT_TRUE(same("start", "released", counter)) << shots["released"];

    // Mine: at the instruments' end with no match, then with one ("1") in
    // the colours of a tag with matches.
    const CRect mineRow = rowRect("Categories", newInstrumentRow);
    const CRect mineName = Look::nameRect(title, mineRow), mineCount = Look::countRect(title, mineRow);
    EXPECT_GT(ink(shot("mine-created"), mineCount, dim, 48), 0) << shots["mine-created"];
    for (const CRect& part : {mineName, mineCount}) {
        EXPECT_EQ(ink(shot("mine-created"), part, text, 24), 0) << shots["mine-created"];
        EXPECT_GT(ink(shot("mine-on-current"), part, text, 24), 0) << shots["mine-on-current"];
    }
    EXPECT_FALSE(same("mine-created", "mine-on-current", mineCount)) << shots["mine-on-current"];

    // The double click: the field open over Drafts, the results and the counter
    // as before its first press; Escape closes the field and leaves them so.
    EXPECT_FALSE(same("mine-on-current", "rename-open", rowRect("User-Defined", draftsRow))) << shots["rename-open"];
    for (const char* after : {"rename-open", "rename-ended"}) {
        EXPECT_TRUE(same("mine-on-current", after, results)) << shots[after];
        EXPECT_TRUE(same("mine-on-current", after, counter)) << shots[after];
    }
    EXPECT_TRUE(same("mine-on-current", "rename-ended", rowRect("User-Defined", draftsRow))) << shots["rename-ended"];
}
