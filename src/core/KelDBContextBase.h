// KelDBContextBase: one user's view of the preset database: a search query,
// the current page of results, the tag counts per attribute type and the
// current preset. It follows the database's events, patching its page and
// counts in place where it can, re-running the query at once where the query
// itself changed, and otherwise only marking itself dirty for its owner to
// re-run the query later (the editor's frame timer).
//
// Threads: any. Handlers run on the thread that fires the event. Lock order:
// lock (recursive) first, the database's lock second; events are fired after
// lock is released, so their subscribers may read the context at once.
// dirty, resetOffsetPending, terminating and currentPresetId are atomic and
// read without lock. Owners hold lock while they edit the query.
//
// Lifetime: owned by its plug-in instance; the database singleton must
// outlive it. The destructor unsubscribes; a handler already running on
// another thread must have returned before the context is destroyed.
#pragma once

#include "core/KelDBBase.h"
#include "core/KelEventHub.h"

#include <Poco/Mutex.h>
#include <Poco/Types.h>

#include <atomic>
#include <string>
#include <vector>

class KelDBContextBase {
public:
    using TagCount = KelDBBase::TagCount;
    using SearchResults = KelDBBase::SearchResults;

    // Creates the query on the database singleton, subscribes, then runs the
    // default query (first page, trash excluded).
    KelDBContextBase();
    virtual ~KelDBContextBase();
    KelDBContextBase(const KelDBContextBase&) = delete;
    KelDBContextBase& operator=(const KelDBContextBase&) = delete;

    // Whether the user may put the tag on (or take it off) the preset: not
    // for a system attribute.
    virtual bool canAssignTag(Poco::UInt32 presetId, Poco::UInt32 attributeId);

    // Sets the query's text and runs it from the first page.
    void setSearchText(const std::string& text);
    // Runs the query (tag counts only from the first page), then fires
    // tagCountsChanged and resultsChanged.
    void refresh(bool resetOffset);
    // Marks the tags of currentPresetId in the tag counts; nothing for 0.
    void markCurrentPresetTags();
    // Asks for the upload of every local preset on the page.
    void uploadLocalPresets();
    // Asks for the upload of one local preset when it is on the page.
    void uploadPreset(Poco::UInt32 presetId);
    // The type's tags (all, or those with matches, on the current preset,
    // just created, required or excluded); empty when the type has no list.
    void getTagCounts(std::vector<TagCount>& counts, Poco::UInt32 typeId, bool all);
    // False when the type or the tag is not listed.
    bool getTagCount(TagCount& count, Poco::UInt32 typeId, Poco::UInt32 attributeId);
    // Whether the query cannot show presets of the synth: it excludes it, or
    // its first required synth is another one.
    bool isSynthFilteredOut(Poco::UInt32 synthId);

    // ---- Handlers of KelEventHub ----------------------------------------------
    void onAddTagToPresetsRequested(const void* sender, const KelEventHub::TagOnPresets& request);
    void onRemoveTagFromPresetsRequested(const void* sender, const KelEventHub::TagOnPresets& request);
    void onPresetRecallRequested(const void* sender, const Poco::UInt32& presetId);
    void onPresetDownloading(const void* sender, const Poco::UInt32& presetId);
    void onPresetIdChanged(const void* sender, const KelEventHub::PresetIdChange& change);
    void onPresetRemoved(const void* sender, const Poco::UInt32& presetId);
    void onAttributeAdded(const void* sender, const Poco::UInt32& attributeId);
    void onAttributeRemoved(const void* sender, const Poco::UInt32& attributeId);
    void onAttributeIdChanged(const void* sender, const KelEventHub::IdChange& change);
    void onSynthEnabled(const void* sender, const Poco::UInt32& synthId);
    void onSynthDisabled(const void* sender, const Poco::UInt32& synthId);
    void onPresetAdded(const void* sender, const Kel::PresetData& preset);
    void onPresetDataUpdated(const void* sender, const Kel::PresetData& preset);
    void onGlobalTerminationRequested(const void* sender, const Poco::UInt64& unused);
    void onPresetRatingRequested(const void* sender, KelEventHub::RatingRequest& rating);
    void onPresetRenameRequested(const void* sender, const KelEventHub::IdAndName& rename);

    // Fired with the context as sender and 0.
    KelEvent<const Poco::UInt64> resultsChanged;
    KelEvent<const Poco::UInt64> tagCountsChanged;

    Poco::Mutex lock;                               // the query and searchResults
    std::atomic<Poco::UInt32> currentPresetId{0};   // written by the owner
    KelDBBase::SearchQuery* query = nullptr;
    SearchResults searchResults;
    std::atomic<bool> dirty{false};                 // the owner should re-run the query
    std::atomic<bool> resetOffsetPending{false};    // what the owner passes to refresh then
    std::atomic<bool> terminating{false};           // the owner stops re-running

protected:
    KelDBBase& database;

private:
    void subscribe();
    void unsubscribe();
    // Erases the first row of the preset, marks dirty and fires resultsChanged.
    void dropRow(Poco::UInt32 presetId);
};
