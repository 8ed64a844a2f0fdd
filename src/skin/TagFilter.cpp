// The query edits and the tagging requests of the tag clicks.
#include "skin/TagFilter.h"

#include "core/KelDBContextBase.h"
#include "core/KelEventHub.h"
#include "plugin/PresetBrowserEvents.h"

// Edits the required and excluded tags of a context's query on tag clicks, and sends tagging
// requests for presets. Each edit holds the context's lock for its whole body and takes a tag off
// one list before putting it on the other. None of them runs the query. Tagging takes two steps:
// presetsToTag collects the ids, and tagPresets sends them as one request through the event hub.
void TagFilter::toggleExclusion(KelDBContextBase& context, Poco::UInt32 tag)
{
    Poco::Mutex::ScopedLock guard(context.lock);
    KelDBBase::SearchQuery& query = *context.query;
    if (query.hasIncludedTag(tag))
        query.removeIncludedTag(tag);
    if (query.hasExcludedTag(tag))
        query.removeExcludedTag(tag);
    else
        query.excludedTags.push_back(tag);
}

void TagFilter::toggleInclusion(KelDBContextBase& context, Poco::UInt32 tag, Poco::UInt32 singleSelectType)
{
    Poco::Mutex::ScopedLock guard(context.lock);
    KelDBBase::SearchQuery& query = *context.query;
    if (query.hasExcludedTag(tag))
        query.removeExcludedTag(tag);
    // Read before the type is cleared: with tag 7 required and its type passed in, a later test
    // would find 7 already gone and add it again, so a second click could not clear it.
    const bool required = query.hasIncludedTag(tag);
    if (singleSelectType != 0)
        query.removeIncludedTagsOfType(singleSelectType);
    if (required)
        query.removeIncludedTag(tag);
    else
        query.includedTags.push_back(tag);
}

void TagFilter::release(KelDBContextBase& context, Poco::UInt32 tag)
{
    Poco::Mutex::ScopedLock guard(context.lock);
    context.query->removeIncludedTag(tag);
    context.query->removeExcludedTag(tag);
}

std::vector<Poco::UInt32> TagFilter::presetsToTag(KelDBContextBase& context, PresetBrowserEvents* events,
                                                  const void* sender)
{
    std::vector<Poco::UInt32> presetIds;
    // An id of 0 means no current preset and is not added.
    if (const Poco::UInt32 current = context.currentPresetId.load())
        presetIds.push_back(current);
    if (events)
        events->selectedPresetsQuery.notify(sender, presetIds);
    return presetIds;
}

void TagFilter::tagPresets(KelDBContextBase* context, const std::vector<Poco::UInt32>& presetIds, Poco::UInt32 tag,
                           bool remove)
{
    if (presetIds.empty())
        return;
    const KelEventHub::TagOnPresets request(KelEventHub::PresetIdList(presetIds.begin(), presetIds.end()), tag);
    // The context sends: it then updates its counts itself, not at the next tick.
    const void* sender = context;
    if (remove)
        KelEventHub::removeTagFromPresetsRequested.notify(sender, request);
    else
        KelEventHub::addTagToPresetsRequested.notify(sender, request);
}
