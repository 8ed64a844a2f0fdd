/*
 * Serves the rows of one tag list by joining three sources: a private copy of the context's
 * counts, the tag's attributes in the database, and the query's filter state. onTagCountsChanged
 * replaces the copy and then lets the base announce it, while getItem does the join for one row on
 * demand and keeps the last result. A row index is therefore valid only until the next change of
 * the list; findRow finds a tag's row again.
 */
#include "editor/ContextResultsDataSource.h"

#include "core/KelDB.h"
#include "core/KelDBContext.h"

ContextResultsDataSource::ContextResultsDataSource(KelDBContext* context, PresetBrowserEvents* events,
                                                   Poco::UInt32 typeId, bool multiSelect, bool expanded)
    : IAbstractDataSourceDB(context, events), expanded(expanded), typeId(typeId), multiSelect(multiSelect)
{
}

int32_t ContextResultsDataSource::getCount()
{
    Poco::FastMutex::ScopedLock guard(lock);
    return static_cast<int32_t>(tags.size());
}

int32_t ContextResultsDataSource::findRow(Poco::UInt32 tag)
{
    Poco::FastMutex::ScopedLock guard(lock);
    for (size_t row = 0; row < tags.size(); ++row)
        if (tags[row].attributeId == tag)
            return static_cast<int32_t>(row);
    return -1;
}

void ContextResultsDataSource::getItem(int32_t index, Item& item)
{
    // The test for index >= 0 matters because an empty memo is marked by -1: without it, a request
    // for row -1 would be answered with a stale item.
    if (index >= 0 && index == memoIndex) {
        item = memo;
        return;
    }
    item = Item();
    KelDBContextBase::TagCount tag;
    {
        Poco::FastMutex::ScopedLock guard(lock);
        if (index < 0 || index >= static_cast<int32_t>(tags.size()))
            return;
        tag = tags[static_cast<size_t>(index)];
    }
    if (KelDB* database = KelDB::existing()) {
        const KelDBBase::AttributeInfo info = database->attributeInfo(tag.attributeId);
        item.name = info.name;
        item.level = info.level;
        item.system = info.system;
    }
    {
        Poco::Mutex::ScopedLock guard(context->lock);
        item.required = context->query->hasIncludedTag(tag.attributeId);
        item.excluded = context->query->hasExcludedTag(tag.attributeId);
    }
    item.id = tag.attributeId;
    item.count = tag.matches;
    item.onCurrentPreset = tag.onCurrentPreset;
    item.hasData = true;
    memo = item;
    memoIndex = index;
}

void ContextResultsDataSource::onTagCountsChanged()
{
    memoIndex = -1;
    std::vector<KelDBContextBase::TagCount> copied;
    // Filled into a local vector with no lock of this class held, since the context's lock must be
    // taken before this one. The swap keeps the locked part short, and the old list is freed only
    // when the method ends.
    context->getTagCounts(copied, typeId, expanded);
    {
        Poco::FastMutex::ScopedLock guard(lock);
        tags.swap(copied);
    }
    // Comes last, so whoever reacts to the change already reads the new rows and no remembered
    // item.
    IAbstractDataSourceDB::onTagCountsChanged();
}
