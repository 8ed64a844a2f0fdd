// The editor tests' home as a real instance sees it: its browse context
// finds the home's presets and none of the trash, the tag counts match the
// rows the home wrote, and the default skin is in place.
#include "support/EditorHome.h"

#include "plugin/PresetBrowserVsti.h"

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// Each test gets a real plug-in instance opened on its own prepared home, and asks it questions
// through the instance's own context. search() sets the query, refreshes and collects the ids
// found, while matches() reads a tag's count, so that both can be held against the lists
// EditorHome gives.
class EditorHomeTest : public testing::Test {
protected:
    void SetUp() override
    {
        effect = home.home().createInstance(host);
        // A failed assertion here skips the test body, but TearDown still runs, which is why it
        // checks effect for null.
        ASSERT_NE(effect, nullptr);
        kel = PluginHome::instance(effect);
        ASSERT_NE(kel->context, nullptr);
    }
    void TearDown() override
    {
        if (effect)
            PluginHome::close(effect);
    }
    // Runs the instance's query over every page with the tags given, and
    // answers the ids found.
    std::set<Poco::UInt32> search(const std::vector<Poco::UInt32>& included, const std::vector<Poco::UInt32>& excluded)
    {
        KelDBContextBase& context = *kel->context;
        {
            // The inner block ends this lock before refresh() is called; it is taken again below
            // to read the results.
            Poco::Mutex::ScopedLock guard(context.lock);
            context.query->pageSize = 0;
            context.query->includedTags = included;
            context.query->excludedTags = excluded;
        }
        context.refresh(true);
        Poco::Mutex::ScopedLock guard(context.lock);
        std::set<Poco::UInt32> ids;
        for (const auto& row : context.searchResults.results)
            ids.insert(row.itemId);
        // The set folds repeated ids together, so this fails on a duplicate row as well as on a
        // short page: with a total of 8, one repeat leaves 7 ids.
        EXPECT_EQ(ids.size(), context.searchResults.total);
        return ids;
    }
    Poco::Int32 matches(Poco::UInt32 typeId, Poco::UInt32 attributeId)
    {
        KelDBContextBase::TagCount count;
        // -1 keeps a failed lookup apart from a count of zero.
        if (!kel->context->getTagCount(count, typeId, attributeId))
            return -1;
        return count.matches;
    }

    EditorHome home;
    RecordingHost host;
    AEffect* effect = nullptr;
    PresetBrowserVsti* kel = nullptr;
};

TEST_F(EditorHomeTest, TheInstanceFindsTheHomesPresetsAndItsTagsAndStoreRows)
{
    const std::set<Poco::UInt32> found = search({}, {EditorHome::trash});
    for (Poco::UInt32 id : EditorHome::presets())
        EXPECT_EQ(found.count(id), 1u) << "preset " << id;
    for (Poco::UInt32 id : EditorHome::trashedPresets())
        EXPECT_EQ(found.count(id), 0u) << "trashed preset " << id;
    EXPECT_EQ(matches(10000, EditorHome::favourites), static_cast<Poco::Int32>(EditorHome::favouritePresets().size()));

    const std::vector<Poco::UInt32> trashed = EditorHome::trashedPresets();
    // Trash is included here and nothing excluded; comparing sets leaves the row order out of it.
    EXPECT_EQ(search({EditorHome::trash}, {}), std::set<Poco::UInt32>(trashed.begin(), trashed.end()));

    struct TagCase {
        Poco::UInt32 tag;
        std::set<Poco::UInt32> carriers;
    };
    // Carriers may overlap: 718 has both setBank and acidBass.
    const TagCase cases[] = {
        {EditorHome::setBank, {716, 717, 718, 719}},
        {EditorHome::acidBass, {700, 706, 712, 718, 724, 730, 736, EditorHome::local}},
        {EditorHome::liveTag, {701, 702}},
        {EditorHome::cart, {EditorHome::inCart}},
    };
    for (const TagCase& c : cases)
        EXPECT_EQ(search({c.tag}, {EditorHome::trash}), c.carriers) << "tag " << c.tag;
    // 2147483648 is 2^31, so only ids too large for a signed 32-bit integer are counted.
    EXPECT_EQ(home.db().scalar("select count(*) from ITEMS where ITEM_ID >= 2147483648 and MINE = 1 and ITEM_ID in "
                               "(select ITEM_ID from ATTRIBUTES_MAP where ATTRIBUTE_ID = 20004)"),
              "3");
    EXPECT_TRUE(Poco::File(home.skinFolder() + "skin.properties").exists());
    EXPECT_TRUE(Poco::File(home.skinFolder() + "colors.properties").exists());
}

} // namespace
