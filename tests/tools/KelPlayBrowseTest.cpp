// Browsing Kel.so in kel-play --gui over the editor tests' home, driven
// through the X server and checked in shots of the window and in the home's
// database after the run: the search box shows the text that filters the
// results at every opening of the window and after a restored state; a tag
// put on the marked results goes on the presets the user marked, never on
// others that came to their rows; a double click on a user tag of a scrolled
// list opens its name and leaves the results as they were before its first
// press, even when that press shrank the list from under the pointer.
#include "KelPlayActions.h"
#include "KelPlaySkin.h"
#include "X11Fixtures.h"

#include "core/KelDBContext.h"
#include "plugin/PresetBrowserVsti.h"
#include "support/EditorHome.h"
#include "support/PluginHome.h"
#include "support/ProgramRun.h"
#include "support/ShotPath.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// The rectangle of a skin key: at "KEY.position" (none: at 0, 0), of "KEY.size".
Rect skinRect(const Poco::Util::AbstractConfiguration& skin, const std::string& key)
{
    int left = 0, top = 0, width = 0, height = 0;
    if (skin.hasProperty(key + ".position"))
        skinPair(skin, key + ".position", left, top);
    skinPair(skin, key + ".size", width, height);
    return Rect{left, top, left + width, top + height};
}

std::string centre(const Rect& rect)
{
    return std::to_string((rect.left + rect.right) / 2) + " " + std::to_string((rect.top + rect.bottom) / 2);
}

// The box of result index on the page shown from the top, in window pixels.
Rect resultRect(const Poco::Util::AbstractConfiguration& skin, int index)
{
    const Rect list = skinRect(skin, "PresetSearchResultList"), box = skinRect(skin, "PresetSearchResultBox");
    const int columns = skin.getInt("PresetSearchResultList.colums", 1);
    const int left = list.left + (index % columns) * box.right, top = list.top + (index / columns) * box.bottom;
    return Rect{left, top, left + box.right, top + box.bottom};
}

// Row row of the shown part of the tag list "ContextSearchResultList.<list>".
Rect tagRow(const Poco::Util::AbstractConfiguration& skin, const std::string& list, int row)
{
    const Rect shown = skinRect(skin, "ContextSearchResultList." + list), box = skinRect(skin, "ContextSearchResultBox");
    const int top = shown.top + row * box.bottom;
    return Rect{shown.left, top, shown.left + box.right, top + box.bottom};
}

// The shots of one kel-play run, a step each: the step's actions, a click on
// the bare panel (so that nothing is hovered) unless the step keeps a field
// open, then the shot after three idles.
class BrowseRun {
public:
    struct Step {
        std::string name;
        std::vector<std::string> actions;
        bool unhover = true;
    };

    BrowseRun(XvfbServer& server, EditorHome& home, const std::string& test, const std::vector<Step>& steps,
              const std::vector<std::string>& options)
    {
        // Each action a pause after the one before it is done, beyond the
        // double-click time, so that no two clicks make one and a single
        // click has acted before the next.
        std::string script;
        std::string when = "1.0";
        for (const Step& step : steps) {
            shots[step.name] = shotPath("kel-play-browse-" + test + "-" + step.name);
            std::vector<std::string> actions = step.actions;
            if (step.unhover)
                actions.push_back("click 2 690");
            for (const std::string& action : actions) {
                script += when + " " + action + "\n";
                when = "+0.4";
            }
            script += when + " shot " + shots[step.name] + " idles 3\n";
            when = "+0.5";
        }
        script += "+0 end\n";
        std::vector<std::string> arguments = {PluginHome::kelLibraryPath(), "--gui", "--skin", home.skinFolder(),
                                              "-s", "240", "-o", home.home().root() + "/kel.wav", "--actions",
                                              script};
        arguments.insert(arguments.end(), options.begin(), options.end());
        run = ProgramRun::start(PluginHome::playProgramPath(), arguments, home.home().root(),
                                {{"DISPLAY", server.display()}});
    }

    testing::AssertionResult ended()
    {
        if (run.code != 0 || run.output.find("still running") != std::string::npos ||
            run.output.find("skipped") != std::string::npos || run.output.find("not done") != std::string::npos)
            return testing::AssertionFailure() << run.code << "\n" << run.errors << run.output;
        for (const auto& shot : shots) {
            pictures.emplace(shot.first, PngPicture(shot.second));
            if (pictures.at(shot.first).pixels.empty())
                return testing::AssertionFailure() << "no shot " << shot.second;
        }
        return testing::AssertionSuccess();
    }
    const PngPicture& shot(const std::string& name) const { return pictures.at(name); }
    const std::string& path(const std::string& name) { return shots[name]; }

    ProgramRun run;

private:
    std::map<std::string, std::string> shots;
    std::map<std::string, PngPicture> pictures;
};

// The pixels that differ between two shots in rect.
int differences(const PngPicture& one, const PngPicture& other, const Rect& rect)
{
    return one.differences(other, rect.left, rect.top, rect.right, rect.bottom);
}

std::set<std::string> presetsTagged(DbHome& db, Poco::UInt32 tag)
{
    std::set<std::string> ids;
    for (const auto& row : db.query("select ITEM_ID from ATTRIBUTES_MAP where ATTRIBUTE_ID = " + std::to_string(tag)))
        ids.insert(row.at(0));
    return ids;
}

} // namespace

// A word searched, the window closed and opened again: the box shows the
// word and the list, the counter and the tag lists its results. A state
// saved with that search and restored in a new run shows the same.
TEST(KelPlayBrowse, TheSearchBoxShowsTheSearchAtEveryOpeningAndAfterARestoredState)
{
    XvfbServer server(1280, 800);
    EditorHome home;
    const SkinProperties skin = skinProperties(home.skinFolder());
    const std::string chunk = home.home().root() + "/search.chunk";
    BrowseRun searched(server, home, "search",
                       {{"start", {}},
                        {"typed", {"click TextSearchBox", "type lead", "key Return"}},
                        {"reopened", {"close", "open"}}},
                       {"--save-chunk", chunk});
    ASSERT_TRUE(searched.ended());
    PresetBrowserStateChunk::Contents saved;
    ASSERT_TRUE(readSavedState(chunk, saved));
    EXPECT_EQ(saved.search.searchText(), "lead");

    BrowseRun restored(server, home, "restored", {{"restored", {}}}, {"-c", chunk});
    ASSERT_TRUE(restored.ended());

    const Rect box = skinRect(*skin, "TextSearchBox");
    EXPECT_GT(differences(searched.shot("start"), searched.shot("typed"), box), 0) << searched.path("typed");
    EXPECT_GT(differences(searched.shot("start"), searched.shot("typed"), skinRect(*skin, "SearchTotalBox")), 0)
        << searched.path("typed");
    for (const char* key : {"TextSearchBox", "SearchTotalBox", "PresetSearchResultList",
                            "ContextSearchResultList.Plugins", "ContextSearchResultList.Categories"}) {
        SCOPED_TRACE(key);
        const Rect area = skinRect(*skin, key);
        EXPECT_EQ(differences(searched.shot("typed"), searched.shot("reopened"), area), 0)
            << searched.path("reopened");
        EXPECT_EQ(differences(searched.shot("typed"), restored.shot("restored"), area), 0)
            << restored.path("restored");
    }
}

// The first result made current, the next two marked with Ctrl-clicks, the
// three put in the trash with a Ctrl-click on the trash icon: they leave the
// list and the presets after them move up into the marked rows. A
// Ctrl-click on the favourites icon then makes only the current preset a
// favourite.
TEST(KelPlayBrowse, ATagGoesOnlyOnThePresetsMarkedWhateverCameToTheirRows)
{
    XvfbServer server(1280, 800);
    EditorHome home;
    const SkinProperties skin = skinProperties(home.skinFolder());
    const std::vector<Poco::UInt32> page = allResults(home);
    ASSERT_GE(page.size(), 6u);
    DbHome& db = home.db();
    const std::set<std::string> favouritesBefore = presetsTagged(db, EditorHome::favourites);
    const std::set<std::string> trashBefore = presetsTagged(db, EditorHome::trash);
    for (std::size_t row = 0; row < 6; ++row) {
        ASSERT_EQ(favouritesBefore.count(std::to_string(page[row])), 0u) << row;
        ASSERT_EQ(trashBefore.count(std::to_string(page[row])), 0u) << row;
    }

    const auto at = [&](int index) { return centre(resultRect(*skin, index)); };
    BrowseRun run(server, home, "marks",
                  {{"current", {"click " + at(0)}},
                   {"marked", {"click " + at(1) + " ctrl", "click " + at(2) + " ctrl"}},
                   {"trashed", {"click TrashIcon ctrl"}},
                   {"favoured", {"click FavoritesIcon ctrl"}}},
                  {});
    ASSERT_TRUE(run.ended());

    std::set<std::string> trashed = trashBefore, favoured = favouritesBefore;
    for (std::size_t row = 0; row < 3; ++row)
        trashed.insert(std::to_string(page[row]));
    favoured.insert(std::to_string(page[0]));
    EXPECT_EQ(presetsTagged(db, EditorHome::trash), trashed);
    EXPECT_EQ(presetsTagged(db, EditorHome::favourites), favoured);

    // The marked rows look marked; the trashed presets left the list, and
    // the rows that took their places are not marked.
    for (int row : {1, 2}) {
        EXPECT_GT(differences(run.shot("current"), run.shot("marked"), resultRect(*skin, row)), 0)
            << run.path("marked");
        EXPECT_GT(differences(run.shot("marked"), run.shot("trashed"), resultRect(*skin, row)), 0)
            << run.path("trashed");
    }
    EXPECT_EQ(differences(run.shot("trashed"), run.shot("favoured"), skinRect(*skin, "PresetSearchResultList")), 0)
        << run.path("favoured");
}

// More user tags than the list shows, and a new one, Zither, at its end:
// the list scrolled to its end, a double click on Zither. Its first press
// filters on Zither, which no preset carries: the list shrinks to that one
// row at its top, away from the pointer. The double click still opens
// Zither's name with the results as before it, also once Escape closed the
// field; a second double click renames it.
TEST(KelPlayBrowse, ADoubleClickOnAScrolledUserTagOpensItsNameAndKeepsTheResults)
{
    XvfbServer server(1280, 800);
    EditorHome home({"presetDatabase.autoSort: false"});
    const SkinProperties skin = skinProperties(home.skinFolder());
    const Rect list = skinRect(*skin, "ContextSearchResultList.User-Defined");
    const int shownRows = (list.bottom - list.top) / skinRect(*skin, "ContextSearchResultBox").bottom;
    ASSERT_GE(shownRows, 2);
    int listed = 0;
    {
        RecordingHost host;
        AEffect* effect = home.home().createInstance(host);
        ASSERT_NE(effect, nullptr);
        std::vector<KelDBContextBase::TagCount> counts;
        PluginHome::instance(effect)->context->getTagCounts(counts, 10000, false);
        listed = static_cast<int>(counts.size());
        PluginHome::close(effect);
    }
    // Zither is the last of listed + 1 rows, which the list scrolled to its end shows in its last row.
    ASSERT_GT(listed + 1, shownRows);
    const std::string zither = centre(tagRow(*skin, "User-Defined", shownRows - 1));
    const std::string scrolled = "wheel " + centre(list) + " " + std::to_string(listed + 1 - shownRows);
    const std::string back = "wheel " + centre(list) + " -20";
    BrowseRun run(server, home, "rename",
                  {{"created", {"click NewUserTagButton.User-Defined", "type Zither", "key Return"}},
                   {"scrolled", {scrolled}},
                   {"open", {"click " + zither + " double"}, false},
                   {"escaped", {"key Escape"}},
                   {"renamed", {back, scrolled, "click " + zither + " double", "type Keeper", "key Return"}}},
                  {});
    ASSERT_TRUE(run.ended());

    DbHome& db = home.db();
    EXPECT_EQ(db.scalar("select count(*) from ATTRIBUTES where ATTRIBUTE_NAME = 'Zither'"), "0");
    EXPECT_EQ(db.scalar("select ATTRIBUTE_TYPE_ID from ATTRIBUTES where ATTRIBUTE_NAME = 'Keeper'"), "10000");
    EXPECT_EQ(db.scalar("select count(*) from ATTRIBUTES_MAP A join ATTRIBUTES T using (ATTRIBUTE_ID) "
                        "where T.ATTRIBUTE_NAME = 'Keeper'"),
              "0");

    // The scroll moved the list; the field covers Zither's row; the results
    // and the counter stay those before the double click.
    EXPECT_GT(differences(run.shot("created"), run.shot("scrolled"), list), 0) << run.path("scrolled");
    EXPECT_GT(differences(run.shot("scrolled"), run.shot("open"), tagRow(*skin, "User-Defined", shownRows - 1)), 0)
        << run.path("open");
    for (const char* after : {"open", "escaped", "renamed"}) {
        SCOPED_TRACE(after);
        for (const char* key : {"PresetSearchResultList", "SearchTotalBox"})
            EXPECT_EQ(differences(run.shot("scrolled"), run.shot(after), skinRect(*skin, key)), 0)
                << key << " " << run.path(after);
    }
    EXPECT_EQ(differences(run.shot("scrolled"), run.shot("escaped"), list), 0) << run.path("escaped");
}
