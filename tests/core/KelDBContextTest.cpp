// Browse contexts on the dozen-preset fixture: what each database event does
// to a context (patch in place, re-run at once, or only mark dirty), tag
// edits seen by the sending context and by another one, the renumbering of a
// required tag, which tags may be assigned, and a writer thread firing
// events while another thread refreshes.
#include "core/KelDB.h"
#include "core/KelDBContext.h"
#include "support/DbEvents.h"
#include "support/SearchHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using Ids = std::vector<Poco::UInt32>;
using Results = KelDBContextBase::SearchResults;
// This is 2147483648 + 5, inside the range of local ids, so the context treats the preset as the
// user's own import and not as one of the service.
constexpr Poco::UInt32 localId = 2147483653u;

// The order in which a context fired its two events: "T" tag counts, "R" results.
class Firings {
public:
    // The delegates keep the address of this object, and the object keeps a reference to the
    // context. Declare it after the context, so that it is destroyed, and unsubscribed, first.
    // Firings from before its construction, such as those of a setup step, are not recorded.
    explicit Firings(KelDBContextBase& observed) : context(observed)
    {
        context.resultsChanged += Poco::delegate(this, &Firings::onResults);
        context.tagCountsChanged += Poco::delegate(this, &Firings::onTagCounts);
    }
    ~Firings()
    {
        context.resultsChanged -= Poco::delegate(this, &Firings::onResults);
        context.tagCountsChanged -= Poco::delegate(this, &Firings::onTagCounts);
    }
    // Returns the text and empties it in one step under the lock, so each check sees only what was
    // fired since the last call.
    std::string take()
    {
        std::lock_guard<std::mutex> guard(mutex);
        std::string fired;
        fired.swap(text);
        return fired;
    }

private:
    void onResults(const void* sender, const Poco::UInt64&) { record(sender, "R"); }
    void onTagCounts(const void* sender, const Poco::UInt64&) { record(sender, "T"); }
    void record(const void* sender, const char* what)
    {
        std::lock_guard<std::mutex> guard(mutex);
        // A sender other than the observed context is written as "?", which matches no expected
        // text and so fails the test.
        text += sender == &context ? what : "?";
    }
    KelDBContextBase& context;
    std::mutex mutex;
    std::string text;
};

// Null means that the preset is not on the current page, though it may still be in the database.
// The pointer leads into the given results and must not be kept over a re-run.
const KelDBBase::PresetResult* row(const Results& results, Poco::UInt32 id)
{
    for (const auto& result : results.results)
        if (result.itemId == id)
            return &result;
    return nullptr;
}

// Null covers two cases: the type has no list at all, or its list lacks the tag.
const KelDBBase::TagCount* tagEntry(const Results& results, Poco::UInt32 type, Poco::UInt32 tag)
{
    const auto list = results.tagCounts.find(type);
    if (list == results.tagCounts.end())
        return nullptr;
    for (const auto& entry : list->second)
        if (entry.attributeId == tag)
            return &entry;
    return nullptr;
}

// The database reference comes from the home, so the home has to be declared before it. Contexts
// are locals of the tests and are gone before the events they were built with are destroyed.
struct ContextDb : ::testing::Test {
    SearchHome home;
    KelDB& db = home.openSingletons();
    PresetBrowserEvents events;

    std::unique_ptr<KelDBContext> makeContext() { return std::make_unique<KelDBContext>(events); }
    void addUserTag(Poco::UInt32 id, Poco::UInt32 type)
    {
        KelDBBase::AttributeRecord record;
        record.attributeId = id;
        record.name = "tag" + std::to_string(id);
        record.typeId = type;
        // A failed ASSERT in a helper leaves only the helper; the calling test goes on with the
        // failure recorded.
        ASSERT_TRUE(db.addAttribute(record, false));
    }
    // Writes the rows with plain SQL, so a test can choose when to fire the matching event itself.
    // The synth 500 is entered twice, as the item's synth and as a tag of the item, since the
    // queries filter by synth through the same lists as by tag.
    void addLocalPreset()
    {
        home.db().exec("insert into ITEMS (ITEM_ID, ITEM_NAME, STATUS, ENABLED, SYNTH_ID) values (" +
                       std::to_string(localId) + ", 'Imported', 1, 1, 500);"
                       "insert into ATTRIBUTES_MAP values (" + std::to_string(localId) + ", 500)");
    }
};

// The payload is taken by value so that it has a name here: events with a non-const argument
// cannot bind a temporary. Its type must fit the event's argument, hence the explicit Poco::UInt32
// in the cases. The default null sender stands for a change that no context asked for.
template <class Event, class Payload>
void fire(Event& event, Payload payload, const void* sender = nullptr)
{
    event.notify(sender, payload);
}

} // namespace

TEST_F(ContextDb, NewContextHoldsTheFirstPageAndFiresTagCountsFirst)
{
    auto context = makeContext();
    // The expected order is that of the query, not of the ids.
    EXPECT_EQ(SearchHome::ids(context->searchResults.results), (Ids{1, 2, 121, 4, 12, 3, 5, 120}));
    EXPECT_EQ(context->searchResults.total, 8u);
    EXPECT_FALSE(context->dirty);

    // Attached after the construction, so the first run of the query is not part of the recorded
    // text.
    Firings fired(*context);
    context->setSearchText("lead");
    EXPECT_EQ(fired.take(), "TR");
    EXPECT_EQ(SearchHome::ids(context->searchResults.results), (Ids{4, 3}));

    // A later page keeps the first page's counts; the text returns to page one.
    context->setSearchText("");
    context->query->pageSize = 3;
    context->query->offset = 3;
    // 77 is a planted marker that no count would produce. It survives the refresh at offset 3,
    // which keeps the old counts, and disappears once the text change goes back to offset 0 and
    // counts again.
    context->searchResults.tagCounts[1].front().matches = 77;
    context->refresh(false);
    // Positions 4 to 6 of the full list 1, 2, 121, 4, 12, 3, 5, 120.
    EXPECT_EQ(SearchHome::ids(context->searchResults.results), (Ids{4, 12, 3}));
    EXPECT_EQ(context->searchResults.tagCounts[1].front().matches, 77);
    context->setSearchText("");
    EXPECT_EQ(context->query->offset, 0u);
    EXPECT_NE(context->searchResults.tagCounts[1].front().matches, 77);

    events.searchClearRequested.notify(this, 0);
    // Clearing the search leaves the page size chosen above.
    EXPECT_EQ(context->query->pageSize, 3u);
}

TEST_F(ContextDb, HandlersPatchRerunOrMarkDirty)
{
    // These rows are made once and shared by all cases; the loop at the end puts back what would
    // disturb the next case.
    addUserTag(30001, 10000);
    addUserTag(30002, 10000);
    addLocalPreset();

    // One event and its expected outcome. The dirty and fired fields say what the event alone must
    // cause, and check looks at the patched results, with the results before the event at hand for
    // comparison. A null setup or check is skipped.
    struct Case {
        const char* name;
        std::function<void(KelDBContext&)> setup;   // before the event, without firing anything recorded
        std::function<void(KelDBContext&)> fire;
        bool dirty;
        const char* fired;
        std::function<void(const KelDBContext&, const Results& before)> check;
    } cases[] = {
        {"removed preset leaves the page at once", nullptr,
         [](KelDBContext&) { fire(KelEventHub::presetRemoved, Poco::UInt32(3)); }, true, "R",
         [](const KelDBContext& c, const Results&) {
             EXPECT_EQ(row(c.searchResults, 3), nullptr);
             // The row is gone but the total still says 8. Correcting it takes a new run of the
             // query, which the dirty mark asks for.
             EXPECT_EQ(c.searchResults.total, 8u);
         }},
        {"removed preset not on the page", nullptr,
         [](KelDBContext&) { fire(KelEventHub::presetRemoved, Poco::UInt32(999)); }, true, "R",
         [](const KelDBContext& c, const Results&) { EXPECT_EQ(c.searchResults.results.size(), 8u); }},
        {"recalled preset", nullptr,
         [](KelDBContext&) { fire(KelEventHub::presetRecallRequested, Poco::UInt32(5)); }, true, "R",
         [](const KelDBContext& c, const Results&) { EXPECT_EQ(row(c.searchResults, 5), nullptr); }},
        {"downloading", nullptr, [](KelDBContext&) { fire(KelEventHub::presetDownloading, Poco::UInt32(1)); },
         false, "", [](const KelDBContext& c, const Results&) { EXPECT_EQ(row(c.searchResults, 1)->status, 3); }},
        {"download idle", nullptr, [](KelDBContext&) { fire(KelEventHub::presetDownloading, Poco::UInt32(0)); },
         false, "", nullptr},
        {"rename", nullptr,
         [](KelDBContext&) { fire(KelEventHub::presetRenameRequested, KelEventHub::IdAndName(4, "Renamed")); },
         false, "", [](const KelDBContext& c, const Results&) { EXPECT_EQ(row(c.searchResults, 4)->name, "Renamed"); }},
        {"rating", nullptr,
         [](KelDBContext&) { fire(KelEventHub::presetRatingRequested, KelEventHub::RatingRequest(1, 0, 4)); }, false,
         "R", [](const KelDBContext& c, const Results&) { EXPECT_FLOAT_EQ(row(c.searchResults, 1)->localRating, 4.0f); }},
        {"rating of a preset not on the page", nullptr,
         [](KelDBContext&) { fire(KelEventHub::presetRatingRequested, KelEventHub::RatingRequest(999, 0, 4)); },
         false, "", nullptr},
        {"downloaded service preset", nullptr,
         [](KelDBContext&) {
             // Id 50 is below the local range, so this preset only marks the context dirty; the
             // next case sends the same event with a local id and gets a re-run at once.
             Kel::PresetData preset;
             preset.itemId = 50;
             preset.synthId = 500;
             fire(KelEventHub::presetAdded, preset);
         },
         true, "", nullptr},
        {"imported local preset re-runs on the current page",
         [this](KelDBContext& c) {
             // The order matters: the page is loaded while the imported preset is still in the
             // trash, and only then is the trash tag taken off. The context therefore holds a
             // total of 8 until the event makes it run again and find 9.
             c.query->pageSize = 3;
             c.query->offset = 6;
             c.refresh(false);
             home.db().exec("delete from ATTRIBUTES_MAP where ITEM_ID=" + std::to_string(localId) +
                            " and ATTRIBUTE_ID=20005");
         },
         [](KelDBContext&) {
             Kel::PresetData preset;
             preset.itemId = localId;
             preset.synthId = 500;
             fire(KelEventHub::presetAdded, preset);
         },
         false, "TR",
         [](const KelDBContext& c, const Results& before) {
             // The user stays on the page at offset 6, unlike after a change of the text, which
             // goes back to the start.
             EXPECT_EQ(c.query->offset, 6u);
             EXPECT_EQ(c.searchResults.total, 9u);
             EXPECT_EQ(c.searchResults.tagCounts.size(), before.tagCounts.size());
         }},
        {"preset of a synth filtered out", [](KelDBContext& c) { c.query->includedTags = {501}; },
         [](KelDBContext&) {
             // Only synth 501 is required, so nothing about a preset of synth 500 can alter the
             // results. All three events must pass without a firing or a dirty mark.
             Kel::PresetData preset;
             preset.itemId = localId;
             preset.synthId = 500;
             fire(KelEventHub::presetAdded, preset);
             fire(KelEventHub::presetDataUpdated, preset);
             fire(KelEventHub::presetIdChanged, KelEventHub::PresetIdChange(localId, 60, 500));
         },
         false, "", nullptr},
        {"preset of an excluded synth", [](KelDBContext& c) { c.query->excludedTags.push_back(500); },
         [](KelDBContext&) { fire(KelEventHub::presetIdChanged, KelEventHub::PresetIdChange(localId, 60, 500)); },
         false, "", nullptr},
        {"updated preset data", nullptr,
         [](KelDBContext&) {
             Kel::PresetData preset;
             preset.itemId = 1;
             preset.synthId = 500;
             fire(KelEventHub::presetDataUpdated, preset);
         },
         true, "", nullptr},
        {"preset id changed", nullptr,
         [](KelDBContext&) { fire(KelEventHub::presetIdChanged, KelEventHub::PresetIdChange(localId, 60, 500)); },
         true, "", nullptr},
        {"synth enabled", nullptr, [](KelDBContext&) { fire(KelEventHub::synthEnabled, Poco::UInt32(500)); }, true,
         "", nullptr},
        {"synth disabled clears the pending offset reset",
         [](KelDBContext& c) { c.resetOffsetPending = true; },
         [](KelDBContext&) { fire(KelEventHub::synthDisabled, Poco::UInt32(500)); }, true, "",
         [](const KelDBContext& c, const Results&) { EXPECT_FALSE(c.resetOffsetPending); }},
        {"service attribute added", nullptr,
         [](KelDBContext&) { fire(KelEventHub::attributeAdded, Poco::UInt32(25)); }, true, "", nullptr},
        {"user tag added is listed as new, on no preset", nullptr,
         [](KelDBContext&) { fire(KelEventHub::attributeAdded, Poco::UInt32(30002)); }, false, "T",
         [](const KelDBContext& c, const Results&) {
             // The tag is appended to the list of its type without a query, so it has no matches
             // yet and carries the created flag.
             const auto& list = c.searchResults.tagCounts.at(10000);
             EXPECT_EQ(list.back().attributeId, 30002u);
             EXPECT_EQ(list.back().matches, 0);
             EXPECT_TRUE(list.back().created);
             EXPECT_FALSE(list.back().onCurrentPreset);
         }},
        {"required and excluded tag removed", [](KelDBContext& c) {
             // The tag is put in both lists to show that its removal clears each of them. The
             // refresh lets the page reflect the filter before the event arrives.
             c.query->includedTags = {SearchHome::lead};
             c.query->excludedTags.push_back(SearchHome::lead);
             c.refresh(true);
         },
         [](KelDBContext&) { fire(KelEventHub::attributeRemoved, Poco::UInt32(SearchHome::lead)); }, true, "",
         [](const KelDBContext& c, const Results&) {
             EXPECT_TRUE(c.query->includedTags.empty());
             // The trash tag is excluded from the start and must stay so; only the removed tag is
             // dropped.
             EXPECT_EQ(c.query->excludedTags, Ids{SearchHome::trash});
             EXPECT_EQ(tagEntry(c.searchResults, 1, SearchHome::lead), nullptr);
         }},
        {"user tag removed", nullptr,
         [](KelDBContext&) { fire(KelEventHub::attributeRemoved, Poco::UInt32(30001)); }, false, "T",
         [](const KelDBContext& c, const Results&) { EXPECT_EQ(tagEntry(c.searchResults, 10000, 30001), nullptr); }},
        {"attribute data changed", nullptr,
         [](KelDBContext&) { fire(KelEventHub::attributeIdChanged, KelEventHub::IdChange(12, 12)); }, true, "T",
         nullptr},
        {"termination", nullptr,
         [](KelDBContext&) { fire(KelEventHub::globalTerminationRequested, Poco::UInt64(0)); }, false, "",
         [](const KelDBContext& c, const Results&) { EXPECT_TRUE(c.terminating); }},
        {"tagging the current preset patches the count and the mark",
         [](KelDBContext& c) { c.currentPresetId = 1; },
         [](KelDBContext& c) {
             // The context passes itself as the sender, which is what makes it patch its own
             // results at once instead of turning dirty.
             fire(KelEventHub::addTagToPresetsRequested, KelEventHub::TagOnPresets({1}, SearchHome::dark), &c);
         },
         false, "T",
         [](const KelDBContext& c, const Results& before) {
             // Compared with the count before the event and not with a fixed number, because the
             // tag edits of earlier cases stay in the database.
             EXPECT_EQ(tagEntry(c.searchResults, 5, SearchHome::dark)->matches,
                       tagEntry(before, 5, SearchHome::dark)->matches + 1);
             EXPECT_TRUE(tagEntry(c.searchResults, 5, SearchHome::dark)->onCurrentPreset);
         }},
        {"tagging another preset patches the count only", nullptr,
         [](KelDBContext& c) {
             fire(KelEventHub::addTagToPresetsRequested, KelEventHub::TagOnPresets({1}, SearchHome::dark), &c);
         },
         false, "T",
         [](const KelDBContext& c, const Results& before) {
             EXPECT_EQ(tagEntry(c.searchResults, 5, SearchHome::dark)->matches,
                       tagEntry(before, 5, SearchHome::dark)->matches + 1);
             // No current preset was set in this case, so tagging preset 1 must not set the mark.
             EXPECT_FALSE(tagEntry(c.searchResults, 5, SearchHome::dark)->onCurrentPreset);
         }},
        {"an instrument tag clears untagged", nullptr,
         [](KelDBContext& c) {
             fire(KelEventHub::addTagToPresetsRequested, KelEventHub::TagOnPresets({5}, SearchHome::bass), &c);
         },
         false, "T", [](const KelDBContext& c, const Results&) { EXPECT_FALSE(row(c.searchResults, 5)->untagged); }},
        {"tagging with an excluded tag re-runs", nullptr,
         [](KelDBContext& c) {
             // The trash tag is excluded by the query, so preset 121 no longer belongs in the
             // results. Changing a count would not remove it, hence the full run.
             fire(KelEventHub::addTagToPresetsRequested, KelEventHub::TagOnPresets({121}, SearchHome::trash), &c);
         },
         false, "TR", [](const KelDBContext& c, const Results&) { EXPECT_EQ(row(c.searchResults, 121), nullptr); }},
        {"tagging several presets re-runs", nullptr,
         [](KelDBContext& c) {
             // With more than one preset the context does not patch but runs again, so the 2 is a
             // count read from the database.
             fire(KelEventHub::addTagToPresetsRequested, KelEventHub::TagOnPresets({3, 4}, 30002), &c);
         },
         false, "TR",
         [](const KelDBContext& c, const Results&) { EXPECT_EQ(tagEntry(c.searchResults, 10000, 30002)->matches, 2); }},
        {"a system tag is not assigned and nothing is patched", nullptr,
         [](KelDBContext& c) {
             // The refused tag must leave the counts alone too: a patch made before the check
             // would show a match that was never stored.
             fire(KelEventHub::addTagToPresetsRequested, KelEventHub::TagOnPresets({1}, SearchHome::factory), &c);
         },
         false, "", nullptr},
        {"untagging one preset patches the count", nullptr,
         [](KelDBContext& c) {
             fire(KelEventHub::removeTagFromPresetsRequested, KelEventHub::TagOnPresets({4}, SearchHome::lead), &c);
         },
         false, "T",
         [](const KelDBContext& c, const Results& before) {
             EXPECT_EQ(tagEntry(c.searchResults, 1, SearchHome::lead)->matches,
                       tagEntry(before, 1, SearchHome::lead)->matches - 1);
             EXPECT_FALSE(tagEntry(c.searchResults, 1, SearchHome::lead)->onCurrentPreset);
         }},
        {"untagging with a required tag re-runs", [](KelDBContext& c) {
             // The refresh puts preset 2 on the page under the required tag, so that its absence
             // afterwards is the work of the event.
             c.query->includedTags = {SearchHome::dark};
             c.refresh(true);
         },
         [](KelDBContext& c) {
             fire(KelEventHub::removeTagFromPresetsRequested, KelEventHub::TagOnPresets({2}, SearchHome::dark), &c);
         },
         false, "TR", [](const KelDBContext& c, const Results&) { EXPECT_EQ(row(c.searchResults, 2), nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The imported preset stays in the trash unless a case takes it out;
        // presets that a case recalled come back.
        home.db().exec("insert or ignore into ATTRIBUTES_MAP values (" + std::to_string(localId) +
                       ", 20005); update ITEMS set ENABLED=1 where ITEM_ID in (1, 2, 3, 4, 5)");
        // Built after the database was put right, since a new context runs its query during
        // construction.
        auto context = makeContext();
        if (c.setup)
            c.setup(*context);
        // The setup may have left its own traces. Clearing the mark, copying the results and
        // attaching the recorder, all after it, makes sure that only the event is measured.
        context->dirty = false;
        const Results before = context->searchResults;
        Firings fired(*context);
        c.fire(*context);
        EXPECT_EQ(context->dirty, c.dirty);
        EXPECT_EQ(fired.take(), c.fired);
        if (c.check)
            c.check(*context, before);
    }
}

TEST_F(ContextDb, TagEditsWriteTheDatabase)
{
    auto context = makeContext();
    KelEventHub::TagOnPresets tagLead({1, 5}, SearchHome::lead);
    KelEventHub::addTagToPresetsRequested.notify(context.get(), tagLead);
    // Both tagged presets lose their untagged mark, because the tag is one of the instrument tags.
    EXPECT_EQ(home.db().rows("select ITEM_ID, UNTAGGED from ITEMS where ITEM_ID in (1, 5) order by 1"), "1:0,5:0");
    // Service tags of service presets wait for upload.
    EXPECT_EQ(home.db().rows("select ITEM_ID, ATTRIBUTE_ID, REMOVE from ATTRIBUTES_UPLOAD_QUEUE order by 1"),
              "1:11:0,5:11:0");

    // Taking the only instrument tag away makes the preset untagged again.
    KelEventHub::TagOnPresets untag({5}, SearchHome::lead);
    KelEventHub::removeTagFromPresetsRequested.notify(context.get(), untag);
    // Preset 5 had no other instrument tag, so it is untagged again, while preset 1 was not part
    // of the request and keeps its 0.
    EXPECT_EQ(home.db().scalar("select UNTAGGED from ITEMS where ITEM_ID=5"), "1");
    EXPECT_EQ(home.db().scalar("select UNTAGGED from ITEMS where ITEM_ID=1"), "0");
    // The waiting entry of preset 5 turned from adding into removing. There is still one row for
    // the preset and tag, not an addition followed by a removal.
    EXPECT_EQ(home.db().rows("select ITEM_ID, ATTRIBUTE_ID, REMOVE from ATTRIBUTES_UPLOAD_QUEUE order by 1"),
              "1:11:0,5:11:1");

    // A user tag is never queued, nor is a local preset.
    addUserTag(30003, 10000);
    addLocalPreset();
    KelEventHub::TagOnPresets user({2}, 30003);
    KelEventHub::addTagToPresetsRequested.notify(context.get(), user);
    KelEventHub::TagOnPresets local({localId}, SearchHome::dark);
    KelEventHub::addTagToPresetsRequested.notify(context.get(), local);
    // Still the two entries from above: neither the user tag on preset 2 nor the service tag on
    // the local preset was queued.
    EXPECT_EQ(home.db().scalar("select count(*) from ATTRIBUTES_UPLOAD_QUEUE"), "2");
    // In SQL "and" binds tighter than "or", so this counts the rows of tag 30003 plus the local
    // preset's row of tag 12. One each makes 2, which shows that both edits were stored though not
    // queued.
    EXPECT_EQ(home.db().scalar("select count(*) from ATTRIBUTES_MAP where ATTRIBUTE_ID=30003 or ITEM_ID=" +
                               std::to_string(localId) + " and ATTRIBUTE_ID=12"),
              "2");
}

TEST_F(ContextDb, OnlyTheSenderPatchesAndTheOtherTurnsDirty)
{
    auto sender = makeContext();
    auto other = makeContext();
    Firings senderFired(*sender);
    Firings otherFired(*other);
    // Read before the edit; both contexts run the same query, so this one number serves for the
    // two of them.
    const Poco::Int32 darkBefore = tagEntry(other->searchResults, 5, SearchHome::dark)->matches;

    KelEventHub::TagOnPresets request({1}, SearchHome::dark);
    KelEventHub::addTagToPresetsRequested.notify(sender.get(), request);
    EXPECT_EQ(senderFired.take(), "T");
    EXPECT_FALSE(sender->dirty);
    EXPECT_EQ(tagEntry(sender->searchResults, 5, SearchHome::dark)->matches, darkBefore + 1);
    EXPECT_EQ(otherFired.take(), "");
    EXPECT_TRUE(other->dirty);
    // The other context shows its old count on purpose: it knows that it is out of date and waits
    // for its owner to run it again.
    EXPECT_EQ(tagEntry(other->searchResults, 5, SearchHome::dark)->matches, darkBefore);

    // The owner's timer re-run brings the other one up to date.
    other->refresh(other->resetOffsetPending);
    EXPECT_EQ(tagEntry(other->searchResults, 5, SearchHome::dark)->matches, darkBefore + 1);
    EXPECT_FALSE(other->dirty);
}

TEST_F(ContextDb, RenumberedRequiredTagIsRequiredUnderItsNewId)
{
    addUserTag(30005, 5);
    addUserTag(30006, 5);
    // Preset 3 is the only one to carry the new tag, so requiring that tag can match nothing else.
    ASSERT_TRUE(db.addPresetTag(3, 30005, false, false));
    auto context = makeContext();
    {
        // The query is changed under the context's lock, and the braces release the lock before
        // the refresh below.
        Poco::Mutex::ScopedLock guard(context->lock);
        context->query->includedTags = {30005, SearchHome::alphaSynth};
        context->query->excludedTags.push_back(30006);
        context->query->pageSize = 1;
        // With a single match and one preset per page, offset 1 lies behind the last result.
        // Preset 3 can only appear if the renumbering also returns to offset 0.
        context->query->offset = 1;
    }
    context->refresh(false);
    Firings fired(*context);
    ASSERT_TRUE(db.setAttributePublicID(30005, 26));
    EXPECT_EQ(fired.take(), "TR");
    // The old id is taken out and the new one put at the end, so 30005 in front becomes 26 behind
    // the synth.
    EXPECT_EQ(context->query->includedTags, (Ids{SearchHome::alphaSynth, 26}));
    EXPECT_EQ(context->query->offset, 0u);
    EXPECT_EQ(SearchHome::ids(context->searchResults.results), Ids{3});

    // An excluded tag keeps its old id.
    ASSERT_TRUE(db.setAttributePublicID(30006, 27));
    // No "R" here: the counts change, but the results are not run again for an excluded tag.
    EXPECT_EQ(fired.take(), "T");
    EXPECT_TRUE(context->query->hasExcludedTag(30006));
    EXPECT_FALSE(context->query->hasExcludedTag(27));
}

TEST_F(ContextDb, CurrentPresetTagsAreMarkedAndListed)
{
    auto context = makeContext();
    // Setting the id alone changes no entry; the marks are set by the call below, which reports
    // the changed counts without a new run of the query.
    context->currentPresetId = 4;
    Firings fired(*context);
    context->markCurrentPresetTags();
    EXPECT_EQ(fired.take(), "T");
    KelDBContextBase::TagCount found;
    // The entry is copied into found, and the return value says whether there was one.
    ASSERT_TRUE(context->getTagCount(found, 1, SearchHome::lead));
    EXPECT_TRUE(found.onCurrentPreset);
    EXPECT_EQ(found.matches, 3);
    ASSERT_TRUE(context->getTagCount(found, 1, SearchHome::bass));
    EXPECT_FALSE(found.onCurrentPreset);
    // The tag exists, but under type 5, so looking for it under type 1 finds nothing. The next
    // line does the same with a type that has no list.
    EXPECT_FALSE(context->getTagCount(found, 1, SearchHome::dark));
    EXPECT_FALSE(context->getTagCount(found, 4242, SearchHome::dark));

    // Not all: tags with matches or on the current preset, in list order.
    std::vector<KelDBContextBase::TagCount> counts;
    context->getTagCounts(counts, 5, false);
    Ids listed;
    for (const auto& entry : counts)
        listed.push_back(entry.attributeId);
    // Type 5 has three tags. The one missing here has neither a match nor a place on preset 4, and
    // it shows up when all are asked for below.
    EXPECT_EQ(listed, (Ids{SearchHome::dark, SearchHome::airy}));
    context->getTagCounts(counts, 5, true);
    EXPECT_EQ(counts.size(), 3u);
    context->getTagCounts(counts, 4242, true);
    // The vector still held three entries from the previous call, so an unknown type must empty it
    // and not just add nothing.
    EXPECT_TRUE(counts.empty());

    // A refresh with a current preset marks through markCurrentPresetTags.
    context->refresh(true);
    EXPECT_EQ(fired.take(), "TR");
    ASSERT_TRUE(context->getTagCount(found, 1, SearchHome::lead));
    // The re-run built new entries, so the mark had to be set again and was not simply left over.
    EXPECT_TRUE(found.onCurrentPreset);
}

// A tag the user just made stays listed, with no match, through every re-run
// of the query (a filter set and taken back, another text), until removed.
TEST_F(ContextDb, ANewTagStaysListedThroughReruns)
{
    auto context = makeContext();
    addUserTag(30002, 10000);
    fire(KelEventHub::attributeAdded, Poco::UInt32(30002));
    // Asks for the short list, which normally drops tags without a match. The new tag can be in it
    // only by being kept as created, and it must stand last.
    const auto listedLast = [&] {
        std::vector<KelDBContextBase::TagCount> counts;
        context->getTagCounts(counts, 10000, false);
        return !counts.empty() && counts.back().attributeId == 30002u && counts.back().created;
    };
    ASSERT_TRUE(listedLast());
    // The steps run in this order on one context, and each starts from the query the previous one
    // left: the third takes back the filter of the second.
    const std::vector<std::function<void()>> reruns = {
        [&] { context->refresh(true); },
        [&] {
            // No preset carries the new tag, so this query finds nothing and the tag must stay
            // listed even with an empty result.
            context->query->includedTags = {30002};
            context->refresh(true);
        },
        [&] {
            context->query->includedTags.clear();
            context->refresh(true);
        },
        [&] { context->setSearchText("lead"); },
    };
    for (std::size_t k = 0; k < reruns.size(); ++k) {
        SCOPED_TRACE(k);
        reruns[k]();
        EXPECT_TRUE(listedLast());
    }
    // Gone from the list with its count; the next run lists it only as the
    // database does, a tag without match.
    fire(KelEventHub::attributeRemoved, Poco::UInt32(30002));
    context->refresh(true);
    std::vector<KelDBContextBase::TagCount> counts;
    context->getTagCounts(counts, 10000, false);
    for (const auto& count : counts)
        EXPECT_NE(count.attributeId, 30002u);
}

TEST_F(ContextDb, UploadRequestsGoForLocalPresetsOnThePage)
{
    addLocalPreset();
    // The payload type is const here because the event hands out a const argument.
    DbEventRecord<const KelEventHub::PresetAndSynth> requested(KelEventHub::presetUploadRequested);
    auto context = makeContext();
    // Neither call may send a request: preset 3 is on the page but comes from the service, and
    // localId + 1 is in the local range but not on the page.
    context->uploadPreset(3);
    context->uploadPreset(localId + 1);
    EXPECT_TRUE(requested.payloads.empty());
    context->uploadPreset(localId);
    context->uploadLocalPresets();
    // The same pair twice: once from the direct call and once from the call for the whole page,
    // where it is the only local preset. A request already sent does not stop the second one.
    EXPECT_EQ(requested.payloads, (std::vector<KelEventHub::PresetAndSynth>{{localId, 500}, {localId, 500}}));
    // -1 marks the row as requested, while a row that was never asked for keeps 0.
    EXPECT_EQ(row(context->searchResults, localId)->uploadingId, -1);
    EXPECT_EQ(row(context->searchResults, 3)->uploadingId, 0);
}

TEST_F(ContextDb, PurchasesAndPricesPatchTheirRow)
{
    auto context = makeContext();
    Firings fired(*context);
    KelPluginEventHub::presetBought.notify(this, 4);
    // A price above 0 gives the row pricing policy 1 and a price of 0 gives policy 0, as the
    // checks on presets 3 and 1 show.
    KelPluginEventHub::PresetPrice price(3, 12), free(1, 0);
    KelPluginEventHub::presetPriceChanged.notify(this, price);
    KelPluginEventHub::presetPriceChanged.notify(this, free);
    EXPECT_EQ(row(context->searchResults, 4)->paymentKey, "aa");
    EXPECT_EQ(row(context->searchResults, 3)->price, 12);
    EXPECT_EQ(row(context->searchResults, 3)->pricingPolicy, 1);
    EXPECT_EQ(row(context->searchResults, 1)->pricingPolicy, 0);
    // The rows are changed silently: nothing is fired and no re-run is asked for, so a reader sees
    // the new values only when it next looks at the results.
    EXPECT_EQ(fired.take(), "");
    EXPECT_FALSE(context->dirty);
}

TEST_F(ContextDb, WhichTagsMayBeAssigned)
{
    auto context = makeContext();
    // A tag is refused only for a reason. The bank of the user's own set needs a preset that is
    // the user's and belongs to the set's synth, and a preset that cannot be read fails this test.
    // Banks of other sets and system tags are refused for every preset tried here. A bank without
    // a set, an ordinary tag and even an unknown tag pass.
    struct Case {
        const char* name;
        Poco::UInt32 preset;
        Poco::UInt32 tag;
        bool allowed;
    } cases[] = {
        {"bank of the user's own set, own preset of its synth", 3, SearchHome::ownBank, true},
        {"own set, preset not the user's", 1, SearchHome::ownBank, false},
        {"own set, own preset of another synth", 8, SearchHome::ownBank, false},
        {"own set, preset that cannot be read", 999, SearchHome::ownBank, false},
        {"set that is not the user's", 3, SearchHome::boughtBank, false},
        {"bank without a set", 1, SearchHome::looseBank, true},
        {"system tag", 3, SearchHome::factory, false},
        {"ordinary tag", 1, SearchHome::dark, true},
        {"unknown tag", 1, 31000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(context->canAssignTag(c.preset, c.tag), c.allowed);
    }
}

TEST_F(ContextDb, SynthFilter)
{
    auto context = makeContext();
    EXPECT_FALSE(context->isSynthFilteredOut(500));
    context->query->includedTags = {SearchHome::dark, 501, 500};
    // Two synths are required, yet only 501 passes: the first synth in the list decides, and the
    // ordinary tag before it is skipped.
    EXPECT_TRUE(context->isSynthFilteredOut(500));
    EXPECT_FALSE(context->isSynthFilteredOut(501));
    // With no synth required, only the list of excluded tags is left to filter synth 500 out.
    context->query->includedTags.clear();
    context->query->excludedTags.push_back(500);
    EXPECT_TRUE(context->isSynthFilteredOut(500));
}

// A writer thread fires database events and writes tags while the owner's
// thread keeps refreshing and reading; bounded in count and in time.
TEST_F(ContextDb, StressEventsWhileRefreshing)
{
    addUserTag(30010, 10000);
    auto context = makeContext();
    auto other = makeContext();
    // Both loops look at this limit, so a slow machine does fewer rounds instead of running on
    // without end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::atomic<bool> writerDone{false};

    std::thread writer([&] {
        for (int i = 0; i < 60 && std::chrono::steady_clock::now() < deadline; ++i) {
            // Even rounds use preset 4 and odd ones preset 1. Every third round adds the tag in
            // the name of the first context and the others remove it in the name of the second, so
            // both contexts get to be the sender while they are being read.
            const Poco::UInt32 preset = (i % 2) ? 1 : 4;
            KelEventHub::TagOnPresets tag({preset}, 30010);
            if (i % 3 == 0)
                KelEventHub::addTagToPresetsRequested.notify(context.get(), tag);
            else
                KelEventHub::removeTagFromPresetsRequested.notify(other.get(), tag);
            KelEventHub::RatingRequest rating(preset, 0, i % 5);
            KelEventHub::presetRatingRequested.notify(this, rating);
            fire(KelEventHub::presetDownloading, preset);
            fire(KelEventHub::presetRenameRequested, KelEventHub::IdAndName(preset, "name" + std::to_string(i)));
            fire(KelEventHub::attributeAdded, Poco::UInt32(30010));
            Kel::PresetData data;
            data.itemId = preset;
            data.synthId = 500;
            fire(KelEventHub::presetDataUpdated, data);
            // No page holds this id, so it makes the contexts handle a removal without taking a
            // row away from the final comparison.
            fire(KelEventHub::presetRemoved, Poco::UInt32(999));
        }
        // Set after the last event, so the loop below keeps refreshing for as long as events can
        // still arrive.
        writerDone = true;
    });

    int refreshes = 0;
    std::vector<KelDBContextBase::TagCount> counts;
    while (!writerDone && std::chrono::steady_clock::now() < deadline) {
        // Every fourth round starts over from the first page and the others keep the offset, so
        // both kinds of refresh meet the events.
        context->refresh(refreshes % 4 == 0);
        if (other->dirty)
            other->refresh(other->resetOffsetPending);
        context->getTagCounts(counts, 10000, false);
        context->setSearchText(refreshes % 2 ? "bass" : "");
        ++refreshes;
    }
    // From here on one thread is left, so the final checks read results that no longer change.
    // When the deadline ended the loop above, this also waits for the writer's last round.
    writer.join();
    // Without a single refresh nothing would have run side by side and the test would prove
    // nothing.
    EXPECT_GT(refreshes, 0);

    // Brings both contexts to the same query with an empty text and current data, so that any
    // difference left must come from a lost or doubled patch.
    context->setSearchText("");
    other->refresh(true);
    EXPECT_EQ(context->searchResults.total, other->searchResults.total);
    KelDBContextBase::TagCount mine, theirs;
    ASSERT_TRUE(context->getTagCount(mine, 10000, 30010));
    ASSERT_TRUE(other->getTagCount(theirs, 10000, 30010));
    // Compared with each other and not with a fixed number, because the deadline may have stopped
    // the writer in any round.
    EXPECT_EQ(mine.matches, theirs.matches);
}
