// The common browse context: running its query, the current preset's marks,
// upload requests, and the handlers that keep the page and the tag counts in
// step with the database. Most database events only mark the context dirty,
// so that a burst of synchronisation changes costs one re-run at the owner's
// next timer tick; edits of the user's own page are patched in place.
#include "core/KelDBContextBase.h"

#include "core/KelDB.h"

#include <Poco/Delegate.h>
#include <Poco/PriorityDelegate.h>

#include <algorithm>
#include <utility>

namespace {

// Returns end() when the preset is not on the page. Callers hold the lock for as long as they use
// the iterator, since a search or an erase can invalidate it.
template <class Rows>
auto findRow(Rows& rows, Poco::UInt32 presetId)
{
    return std::find_if(rows.begin(), rows.end(), [presetId](const auto& row) { return row.itemId == presetId; });
}

// The pointer leads into the vector itself, so a caller can edit the entry in place, but it must
// not be kept across an insertion, an erase or a new search. Null when the tag has no entry.
KelDBContextBase::TagCount* findCount(std::vector<KelDBContextBase::TagCount>& counts, Poco::UInt32 attributeId)
{
    for (auto& count : counts)
        if (count.attributeId == attributeId)
            return &count;
    return nullptr;
}

} // namespace

// The query must exist before subscribe, because handlers dereference it and an event may arrive
// as soon as they are registered. The closing refresh loads the first page and its tag counts.
KelDBContextBase::KelDBContextBase() : database(*KelDB::instance())
{
    query = database.createSearchQuery();
    subscribe();
    refresh(true);
}

// Unsubscribing comes first so that no later event reaches a handler whose query is gone. The
// query goes back to the database that created it.
KelDBContextBase::~KelDBContextBase()
{
    unsubscribe();
    Poco::Mutex::ScopedLock guard(lock);
    database.destroySearchQuery(query);
    query = nullptr;
}

// The hub's events are shared by the whole process and hold plain pointers to this object, so each
// registration here needs its counterpart in unsubscribe. Poco calls delegates with lower priority
// numbers first, so those registered with 10 run after those with 0 on the same event.
void KelDBContextBase::subscribe()
{
    KelEventHub::addTagToPresetsRequested +=
        Poco::priorityDelegate(this, &KelDBContextBase::onAddTagToPresetsRequested, 0);
    KelEventHub::removeTagFromPresetsRequested +=
        Poco::priorityDelegate(this, &KelDBContextBase::onRemoveTagFromPresetsRequested, 0);
    KelEventHub::presetRecallRequested += Poco::priorityDelegate(this, &KelDBContextBase::onPresetRecallRequested, 0);
    KelEventHub::presetDownloading += Poco::delegate(this, &KelDBContextBase::onPresetDownloading);
    KelEventHub::presetIdChanged += Poco::delegate(this, &KelDBContextBase::onPresetIdChanged);
    KelEventHub::presetRemoved += Poco::delegate(this, &KelDBContextBase::onPresetRemoved);
    KelEventHub::attributeAdded += Poco::priorityDelegate(this, &KelDBContextBase::onAttributeAdded, 0);
    KelEventHub::attributeRemoved += Poco::delegate(this, &KelDBContextBase::onAttributeRemoved);
    KelEventHub::attributeIdChanged += Poco::delegate(this, &KelDBContextBase::onAttributeIdChanged);
    KelEventHub::synthEnabled += Poco::delegate(this, &KelDBContextBase::onSynthEnabled);
    KelEventHub::synthDisabled += Poco::delegate(this, &KelDBContextBase::onSynthDisabled);
    KelEventHub::presetAdded += Poco::delegate(this, &KelDBContextBase::onPresetAdded);
    KelEventHub::presetDataUpdated += Poco::delegate(this, &KelDBContextBase::onPresetDataUpdated);
    KelEventHub::globalTerminationRequested +=
        Poco::priorityDelegate(this, &KelDBContextBase::onGlobalTerminationRequested, 10);
    KelEventHub::presetRatingRequested +=
        Poco::priorityDelegate(this, &KelDBContextBase::onPresetRatingRequested, 10);
    KelEventHub::presetRenameRequested += Poco::delegate(this, &KelDBContextBase::onPresetRenameRequested);
}

// Mirrors subscribe line by line. Poco finds a priority delegate by object, method and priority,
// so a priority changed in only one of the two places would leave the handler registered.
void KelDBContextBase::unsubscribe()
{
    KelEventHub::addTagToPresetsRequested -=
        Poco::priorityDelegate(this, &KelDBContextBase::onAddTagToPresetsRequested, 0);
    KelEventHub::removeTagFromPresetsRequested -=
        Poco::priorityDelegate(this, &KelDBContextBase::onRemoveTagFromPresetsRequested, 0);
    KelEventHub::presetRecallRequested -= Poco::priorityDelegate(this, &KelDBContextBase::onPresetRecallRequested, 0);
    KelEventHub::presetDownloading -= Poco::delegate(this, &KelDBContextBase::onPresetDownloading);
    KelEventHub::presetIdChanged -= Poco::delegate(this, &KelDBContextBase::onPresetIdChanged);
    KelEventHub::presetRemoved -= Poco::delegate(this, &KelDBContextBase::onPresetRemoved);
    KelEventHub::attributeAdded -= Poco::priorityDelegate(this, &KelDBContextBase::onAttributeAdded, 0);
    KelEventHub::attributeRemoved -= Poco::delegate(this, &KelDBContextBase::onAttributeRemoved);
    KelEventHub::attributeIdChanged -= Poco::delegate(this, &KelDBContextBase::onAttributeIdChanged);
    KelEventHub::synthEnabled -= Poco::delegate(this, &KelDBContextBase::onSynthEnabled);
    KelEventHub::synthDisabled -= Poco::delegate(this, &KelDBContextBase::onSynthDisabled);
    KelEventHub::presetAdded -= Poco::delegate(this, &KelDBContextBase::onPresetAdded);
    KelEventHub::presetDataUpdated -= Poco::delegate(this, &KelDBContextBase::onPresetDataUpdated);
    KelEventHub::globalTerminationRequested -=
        Poco::priorityDelegate(this, &KelDBContextBase::onGlobalTerminationRequested, 10);
    KelEventHub::presetRatingRequested -=
        Poco::priorityDelegate(this, &KelDBContextBase::onPresetRatingRequested, 10);
    KelEventHub::presetRenameRequested -= Poco::delegate(this, &KelDBContextBase::onPresetRenameRequested);
}

// ---------------------------------------------------------------------------
// Operations

void KelDBContextBase::setSearchText(const std::string& text)
{
    {
        // The lock covers only the change of the query; refresh takes it again for the search and
        // sends its events without it.
        Poco::Mutex::ScopedLock guard(lock);
        query->text = text;
    }
    refresh(true);
}

// Runs the query and replaces the page. With resetOffset the search starts at the first page, as
// it must when the criteria change; without it the present page is read again.
void KelDBContextBase::refresh(bool resetOffset)
{
    // Cleared before the search, not after it: a change reported while the search runs sets dirty
    // again and so still gets its own re-run.
    dirty = false;
    resetOffsetPending = false;
    {
        Poco::Mutex::ScopedLock guard(lock);
        // The reset precedes the test of the offset below, so a reset run always asks for counts.
        // With an offset of 20 and no reset, the counts flag is cleared instead.
        if (resetOffset)
            query->offset = 0;
        // Later pages keep the first page's counts and marks.
        if (query->offset == 0)
            query->flags |= KelDBBase::SearchQuery::tagCounts;
        else
            query->flags &= ~KelDBBase::SearchQuery::tagCounts;
        // The database knows nothing of the tags just created: they stay
        // listed, at the end of their type's list when they have no match.
        std::vector<std::pair<Poco::UInt32, Poco::UInt32>> created;   // type, tag
        // Collected before the search, which writes into the same searchResults. Only ids are
        // kept, as pointers to the entries might not survive it.
        for (const auto& type : searchResults.tagCounts)
            for (const auto& count : type.second)
                if (count.created)
                    created.emplace_back(type.first, count.attributeId);
        database.search(*query, searchResults);
        // If the search returned an entry for the tag, that entry keeps its new count and only
        // gets the created mark back. Otherwise an entry is added, and indexing by type also
        // creates a list the result lacks.
        for (const auto& tag : created) {
            auto& counts = searchResults.tagCounts[tag.first];
            TagCount* count = findCount(counts, tag.second);
            if (!count) {
                counts.emplace_back();
                // The address is taken after the insertion, because growing the vector may move
                // its entries.
                count = &counts.back();
                count->attributeId = tag.second;
            }
            count->created = true;
        }
    }
    const Poco::UInt64 unused = 0;
    // markCurrentPresetTags ends with tagCountsChanged itself, so sending it here as well would
    // make listeners update twice. All events go out after the lock is released.
    if (currentPresetId != 0)
        markCurrentPresetTags();
    else
        tagCountsChanged.notify(this, unused);
    resultsChanged.notify(this, unused);
}

// Brings the onCurrentPreset marks in line with the tags stored for the current preset. The
// database is asked first and the lock taken only to set the marks.
void KelDBContextBase::markCurrentPresetTags()
{
    // Read once, so that the test and the tag query work on the same preset even if the current
    // one changes meanwhile.
    const Poco::UInt32 presetId = currentPresetId;
    if (presetId == 0)
        return;
    std::vector<Poco::UInt32> tags;
    database.getPresetTags(presetId, tags);
    std::vector<std::pair<Poco::UInt32, Poco::UInt32>> typedTags;   // type, tag
    // Counts are grouped by type, so each tag is paired with its type here, before the lock is
    // taken.
    for (const Poco::UInt32 tag : tags)
        typedTags.emplace_back(database.attributeInfo(tag).typeId, tag);
    {
        Poco::Mutex::ScopedLock guard(lock);
        // Every mark is cleared first; otherwise the tags of the preset that was current before
        // would stay marked.
        for (auto& type : searchResults.tagCounts)
            for (auto& count : type.second)
                count.onCurrentPreset = false;
        // A tag without an entry in the counts is passed over: nothing is added to the list for
        // it.
        for (const auto& typed : typedTags)
            if (TagCount* count = findCount(searchResults.tagCounts[typed.first], typed.second))
                count->onCurrentPreset = true;
    }
    const Poco::UInt64 unused = 0;
    tagCountsChanged.notify(this, unused);
}

// Asks for the upload of each local preset on the loaded page, not of the whole search result.
// Requests are gathered under the lock and sent after it, so a handler that changes the page
// cannot disturb the loop over the rows.
void KelDBContextBase::uploadLocalPresets()
{
    std::vector<KelEventHub::PresetAndSynth> requests;
    {
        Poco::Mutex::ScopedLock guard(lock);
        for (auto& row : searchResults.results) {
            if (row.itemId >= KelDBBase::firstLocalId) {
                // Set before the request goes out, so a value that a handler writes during the
                // notification is not overwritten.
                row.uploadingId = -1;
                requests.emplace_back(row.itemId, row.synthId);
            }
        }
    }
    for (const auto& request : requests)
        KelEventHub::presetUploadRequested.notify(this, request);
}

// Does the same for a single preset. An id below firstLocalId, or a preset that is not on the
// loaded page, is ignored without an event.
void KelDBContextBase::uploadPreset(Poco::UInt32 presetId)
{
    if (presetId < KelDBBase::firstLocalId)
        return;
    Poco::UInt32 synthId = 0;
    {
        Poco::Mutex::ScopedLock guard(lock);
        const auto row = findRow(searchResults.results, presetId);
        if (row == searchResults.results.end())
            return;
        row->uploadingId = -1;
        // Copied out because the row iterator may not be used once the lock is released.
        synthId = row->synthId;
    }
    if (synthId != 0)
        KelEventHub::presetUploadRequested.notify(this, KelEventHub::PresetAndSynth(presetId, synthId));
}

// Copies the entries of one type for display, so the caller can use them without the lock. The
// output is emptied first, and an unknown type leaves it empty.
void KelDBContextBase::getTagCounts(std::vector<TagCount>& counts, Poco::UInt32 typeId, bool all)
{
    Poco::Mutex::ScopedLock guard(lock);
    counts.clear();
    const auto type = searchResults.tagCounts.find(typeId);
    if (type == searchResults.tagCounts.end())
        return;
    // A tag the query requires or excludes stays in sight with its state,
    // whatever its count: the user releases it where he set it.
    for (const auto& count : type->second)
        if (all || count.matches != 0 || count.onCurrentPreset || count.created ||
            query->hasIncludedTag(count.attributeId) || query->hasExcludedTag(count.attributeId))
            counts.push_back(count);
}

// Leaves the caller's count untouched when it returns false. It uses find rather than indexing, so
// asking for an unknown type does not add an empty list.
bool KelDBContextBase::getTagCount(TagCount& count, Poco::UInt32 typeId, Poco::UInt32 attributeId)
{
    Poco::Mutex::ScopedLock guard(lock);
    const auto type = searchResults.tagCounts.find(typeId);
    if (type == searchResults.tagCounts.end())
        return false;
    const TagCount* found = findCount(type->second, attributeId);
    if (!found)
        return false;
    count = *found;
    return true;
}

// The common rule refuses system attributes on any preset. The tag handlers reach it through a
// virtual call, so a derived context's stricter rule governs their database writes too.
bool KelDBContextBase::canAssignTag(Poco::UInt32, Poco::UInt32 attributeId)
{
    return !database.attributeInfo(attributeId).system;
}

// Lets the preset handlers ignore changes that cannot show in this context. Synths are attributes,
// so a synth id can be looked up among the query's tags. With synth 5 required, 5 gives false and
// 7 gives true; with no synth required, only an excluded one gives true.
bool KelDBContextBase::isSynthFilteredOut(Poco::UInt32 synthId)
{
    Poco::Mutex::ScopedLock guard(lock);
    if (query->hasExcludedTag(synthId))
        return true;
    std::vector<Poco::UInt32> synths;
    query->getIncludedSynths(synths);
    return !synths.empty() && synths.front() != synthId;
}

// ---------------------------------------------------------------------------
// Tag edits

void KelDBContextBase::onAddTagToPresetsRequested(const void* sender, const KelEventHub::TagOnPresets& request)
{
    // The database is written first, for whichever sender. After that a context that did not send
    // the request only marks itself dirty, while the sender updates its view at once, by a patch
    // or by a full re-run.
    const auto& presets = std::get<0>(request);
    const Poco::UInt32 tag = std::get<1>(request);
    const Poco::UInt32 typeId = database.attributeInfo(tag).typeId;
    // True for tags below the user id range that are not of the user tag type. It is worked out
    // once, as it depends on the tag alone.
    const bool serviceTag = tag < KelDBBase::firstUserAttributeId && typeId != KelDBBase::userTagType;

    // Every context of the process writes the same rows; the tag operations
    // treat a pair that is present already as success.
    bool assigned = true;
    for (const Poco::UInt32 presetId : presets) {
        // A refused preset is skipped without stopping the loop, so the others in the request
        // still get the tag.
        assigned = canAssignTag(presetId, tag);
        if (!assigned)
            continue;
        // The last argument is true only for a service tag on a preset below firstLocalId; a user
        // tag, or a local preset, gives false.
        database.addPresetTag(presetId, tag, false, serviceTag && presetId < KelDBBase::firstLocalId);
        database.updateUntagged(presetId);
    }

    if (sender != this) {
        dirty = true;
        return;
    }
    // Copied under the lock and acted on after it, because refresh sends events.
    bool excluded = false;
    {
        Poco::Mutex::ScopedLock guard(lock);
        excluded = query->hasExcludedTag(tag);
    }
    // A preset that receives an excluded tag no longer fits the query, so patching its count would
    // leave a wrong row on the page. Several presets at once are also left to the search, which
    // stays at the present offset.
    if (excluded || presets.size() > 1) {
        refresh(false);
        return;
    }
    // An empty request leaves assigned true, so the size is tested as well: front() below needs
    // exactly one preset.
    if (!assigned || presets.size() != 1)
        return;
    {
        Poco::Mutex::ScopedLock guard(lock);
        // Patches the one count that changed instead of searching again: 4 matches become 5. A tag
        // without an entry is left out.
        if (TagCount* count = findCount(searchResults.tagCounts[typeId], tag)) {
            // The one preset tagged is not always the current one (a drop on a tag icon).
            if (presets.front() == currentPresetId)
                count->onCurrentPreset = true;
            ++count->matches;
        }
        // Only instrument tags bear on the untagged mark. The row is changed here because no
        // search follows that would read the value updateUntagged stored.
        if (typeId == KelDBBase::instrumentType) {
            const auto row = findRow(searchResults.results, presets.front());
            if (row != searchResults.results.end())
                row->untagged = false;
        }
    }
    const Poco::UInt64 unused = 0;
    tagCountsChanged.notify(this, unused);
}

void KelDBContextBase::onRemoveTagFromPresetsRequested(const void* sender, const KelEventHub::TagOnPresets& request)
{
    // The counterpart of adding a tag, with the same order: database first, then dirty for other
    // contexts and an immediate update for the sender.
    const auto& presets = std::get<0>(request);
    const Poco::UInt32 tag = std::get<1>(request);
    const Poco::UInt32 typeId = database.attributeInfo(tag).typeId;
    const bool serviceTag = tag < KelDBBase::firstUserAttributeId && typeId != KelDBBase::userTagType;

    bool assigned = true;
    for (const Poco::UInt32 presetId : presets) {
        // Removal obeys the same rule as assignment, so a tag that may not be put on a preset may
        // not be taken off it either.
        assigned = canAssignTag(presetId, tag);
        if (!assigned)
            continue;
        database.removePresetTag(presetId, tag, serviceTag && presetId < KelDBBase::firstLocalId);
        // Taking away the last instrument tag leaves the preset untagged.
        database.updateUntagged(presetId);
    }

    if (sender != this) {
        dirty = true;
        return;
    }
    // Here the included tags matter, not the excluded ones: a preset that loses a required tag
    // drops out of the result, which takes a new search to show.
    bool required = false;
    {
        Poco::Mutex::ScopedLock guard(lock);
        required = query->hasIncludedTag(tag);
    }
    if (required || presets.size() > 1) {
        refresh(false);
        return;
    }
    if (!assigned)
        return;
    {
        Poco::Mutex::ScopedLock guard(lock);
        if (TagCount* count = findCount(searchResults.tagCounts[typeId], tag)) {
            // The mark belongs to the current preset alone; removing the tag from another one
            // changes just the number.
            if (presets.front() == currentPresetId)
                count->onCurrentPreset = false;
            // Guards the lower end: a count already at 0 stays there.
            if (count->matches > 0)
                --count->matches;
        }
    }
    const Poco::UInt64 unused = 0;
    tagCountsChanged.notify(this, unused);
}

// ---------------------------------------------------------------------------
// Preset changes

void KelDBContextBase::dropRow(Poco::UInt32 presetId)
{
    {
        // The row goes at once, so the list does not offer a vanished preset until the next
        // search. If it was not on this page, the context still becomes dirty, since the total or
        // the later pages may have changed.
        Poco::Mutex::ScopedLock guard(lock);
        const auto row = findRow(searchResults.results, presetId);
        if (row != searchResults.results.end())
            searchResults.results.erase(row);
    }
    // The page is refilled at the next tick; total stays until then.
    dirty = true;
    const Poco::UInt64 unused = 0;
    resultsChanged.notify(this, unused);
}

// Removal and recall share dropRow. A second event for the same preset finds no row and does no
// more than mark and notify again.
void KelDBContextBase::onPresetRemoved(const void*, const Poco::UInt32& presetId)
{
    dropRow(presetId);
}

void KelDBContextBase::onPresetRecallRequested(const void*, const Poco::UInt32& presetId)
{
    dropRow(presetId);
}

void KelDBContextBase::onPresetDownloading(const void*, const Poco::UInt32& presetId)
{
    if (presetId == 0)
        return;
    // Only the status of a loaded row changes; the query is not run again for it.
    Poco::Mutex::ScopedLock guard(lock);
    const auto row = findRow(searchResults.results, presetId);
    if (row != searchResults.results.end())
        row->status = KelDBBase::statusDownloading;
}

// Patches the name in place, so the row keeps its position even when the page is sorted by name,
// until another search orders it.
void KelDBContextBase::onPresetRenameRequested(const void*, const KelEventHub::IdAndName& rename)
{
    Poco::Mutex::ScopedLock guard(lock);
    for (auto& row : searchResults.results)
        if (row.itemId == std::get<0>(rename))
            row.name = std::get<1>(rename);
}

// Shows the rating at once in the loaded row and does not touch the database here. The event is
// sent only if the row was found, and after the lock is released.
void KelDBContextBase::onPresetRatingRequested(const void*, KelEventHub::RatingRequest& rating)
{
    bool found = false;
    {
        Poco::Mutex::ScopedLock guard(lock);
        const auto row = findRow(searchResults.results, std::get<0>(rating));
        if (row != searchResults.results.end()) {
            row->localRating = static_cast<float>(std::get<2>(rating));
            found = true;
        }
    }
    if (found) {
        const Poco::UInt64 unused = 0;
        resultsChanged.notify(this, unused);
    }
}

// Does nothing if a re-run is already due, as that will pick up the preset, or if the query rules
// out its synth.
void KelDBContextBase::onPresetAdded(const void*, const Kel::PresetData& preset)
{
    if (dirty || isSynthFilteredOut(preset.synthId))
        return;
    // An imported local preset shows at once; downloads wait for the tick.
    if (preset.itemId >= KelDBBase::firstLocalId)
        refresh(false);
    else
        dirty = true;
}

// A change to a preset of a filtered-out synth cannot alter this page, so it causes no re-run. If
// dirty is already set, the filter test is skipped.
void KelDBContextBase::onPresetDataUpdated(const void*, const Kel::PresetData& preset)
{
    if (!dirty && !isSynthFilteredOut(preset.synthId))
        dirty = true;
}

// The third element of the change is the synth id, which goes through the same filter. The row
// keeps its old preset id until the re-run.
void KelDBContextBase::onPresetIdChanged(const void*, const KelEventHub::PresetIdChange& change)
{
    if (!dirty && !isSynthFilteredOut(std::get<2>(change)))
        dirty = true;
}

// ---------------------------------------------------------------------------
// Synths and attributes

void KelDBContextBase::onSynthEnabled(const void*, const Poco::UInt32&)
{
    // The synth's presets may enter the result anywhere, so the page is searched again rather than
    // patched.
    dirty = true;
}

void KelDBContextBase::onSynthDisabled(const void*, const Poco::UInt32&)
{
    dirty = true;
    resetOffsetPending = false;
}

void KelDBContextBase::onAttributeAdded(const void*, const Poco::UInt32& attributeId)
{
    // Attributes below the user range wait for the re-run, which brings their counts from the
    // database.
    if (attributeId < KelDBBase::firstUserAttributeId) {
        dirty = true;
        return;
    }
    // A tag the user just created: on no preset yet, but shown, so that he
    // can put it on some.
    const Poco::UInt32 typeId = database.attributeInfo(attributeId).typeId;
    {
        // The new entry starts without matches, and its created mark is what keeps getTagCounts
        // from hiding it. Indexing creates the list if this is the first tag of its type.
        Poco::Mutex::ScopedLock guard(lock);
        TagCount count;
        count.attributeId = attributeId;
        count.created = true;
        searchResults.tagCounts[typeId].push_back(count);
    }
    const Poco::UInt64 unused = 0;
    tagCountsChanged.notify(this, unused);
}

void KelDBContextBase::onAttributeRemoved(const void*, const Poco::UInt32& attributeId)
{
    {
        Poco::Mutex::ScopedLock guard(lock);
        // Each type's list is searched, so the removed attribute's type need not be asked of the
        // database. At most one entry per list is erased, which ends the use of that list's
        // iterator.
        for (auto& type : searchResults.tagCounts) {
            auto& counts = type.second;
            const auto found = std::find_if(counts.begin(), counts.end(),
                                            [&](const TagCount& count) { return count.attributeId == attributeId; });
            if (found != counts.end())
                counts.erase(found);
        }
        // The query has to let go of the tag too, or it would go on filtering by an attribute that
        // is gone. Releasing it changes the result, hence the re-run.
        if (query->hasIncludedTag(attributeId)) {
            query->removeIncludedTag(attributeId);
            dirty = true;
        }
        if (query->hasExcludedTag(attributeId)) {
            query->removeExcludedTag(attributeId);
            dirty = true;
        }
    }
    // A service attribute waits for the re-run to announce the new counts; for a user tag the
    // shortened list is announced now.
    if (attributeId < KelDBBase::firstUserAttributeId) {
        dirty = true;
    } else {
        const Poco::UInt64 unused = 0;
        tagCountsChanged.notify(this, unused);
    }
}

// Carries a changed attribute id through the loaded counts, rows and query, so they still match
// the database before the next search. If old and new id are equal there is nothing to replace,
// and only the event is sent.
void KelDBContextBase::onAttributeIdChanged(const void*, const KelEventHub::IdChange& change)
{
    const Poco::UInt32 oldId = std::get<0>(change);
    const Poco::UInt32 newId = std::get<1>(change);
    dirty = true;
    const Poco::UInt64 unused = 0;
    if (oldId == newId) {
        tagCountsChanged.notify(this, unused);
        return;
    }
    // Looked up by the new id, and before the lock is taken. The entry to change is then found in
    // that type's list under the old id.
    const Poco::UInt32 typeId = database.attributeInfo(newId).typeId;
    bool required = false;
    {
        Poco::Mutex::ScopedLock guard(lock);
        if (TagCount* count = findCount(searchResults.tagCounts[typeId], oldId))
            count->attributeId = newId;
        // Rows refer to their synth by its attribute id. If synth 900 becomes 120, each loaded row
        // with synthId 900 must follow, or comparisons with the new id would miss it.
        if (typeId == KelDBBase::synthType)
            for (auto& row : searchResults.results)
                if (row.synthId == oldId)
                    row.synthId = newId;
        // The excluded list keeps the old id.
        required = query->hasIncludedTag(oldId);
        // The replacement goes to the end of the list, so its place among the required tags may
        // change.
        if (required) {
            query->removeIncludedTag(oldId);
            query->includedTags.push_back(newId);
        }
    }
    // A changed requirement means a new search from the first page. That refresh also clears the
    // dirty flag set above and sends the tag event, so the other branch sends it only when no
    // refresh runs.
    if (required)
        refresh(true);
    else
        tagCountsChanged.notify(this, unused);
}

void KelDBContextBase::onGlobalTerminationRequested(const void*, const Poco::UInt64&)
{
    // Only records the request; the query and the subscriptions stay in place until the destructor
    // runs.
    terminating = true;
}
