/*
 * Serves the current page of search results from the shared browse context and keeps a set of
 * marked preset ids beside it. The page is read under the context's lock and the marks under
 * marksLock. Where both are needed, pageIds copies the ids out and releases the first lock before
 * the second is taken, so the two never nest. A results change prunes the marks against such a
 * copy before the base class handles the change.
 */
#include "editor/PresetSearchResultsDataSource.h"

#include "core/KelDBContext.h"

#include <algorithm>

int32_t PresetSearchResultsDataSource::getCount()
{
    Poco::Mutex::ScopedLock guard(context->lock);
    return static_cast<int32_t>(context->searchResults.results.size());
}

void PresetSearchResultsDataSource::getItem(int32_t, Item&) {}

void PresetSearchResultsDataSource::onResultsChanged()
{
    std::vector<Poco::UInt32> listed = pageIds();
    // The page comes in row order, but binary_search below needs ascending ids.
    std::sort(listed.begin(), listed.end());
    {
        Poco::FastMutex::ScopedLock guard(marksLock);
        // No increment in the header: erase already returns the following element. Marks 3, 7, 9
        // against a page of 9, 3 leave 3 and 9.
        for (auto mark = marks.begin(); mark != marks.end();)
            mark = std::binary_search(listed.begin(), listed.end(), *mark) ? std::next(mark) : marks.erase(mark);
    }
    IAbstractDataSourceDB::onResultsChanged();
}

std::vector<Poco::UInt32> PresetSearchResultsDataSource::pageIds()
{
    std::vector<Poco::UInt32> ids;
    Poco::Mutex::ScopedLock guard(context->lock);
    for (const auto& row : context->searchResults.results)
        ids.push_back(row.itemId);
    return ids;
}

bool PresetSearchResultsDataSource::isMarked(Poco::UInt32 presetId)
{
    Poco::FastMutex::ScopedLock guard(marksLock);
    return marks.count(presetId) != 0;
}

void PresetSearchResultsDataSource::setMarked(Poco::UInt32 presetId, bool on)
{
    Poco::FastMutex::ScopedLock guard(marksLock);
    if (on)
        marks.insert(presetId);
    else
        marks.erase(presetId);
}

void PresetSearchResultsDataSource::clearMarks()
{
    Poco::FastMutex::ScopedLock guard(marksLock);
    marks.clear();
}

void PresetSearchResultsDataSource::appendMarked(std::vector<unsigned int>& ids, Poco::UInt32 exceptId)
{
    const std::vector<Poco::UInt32> page = pageIds();
    Poco::FastMutex::ScopedLock guard(marksLock);
    // The find skips ids the caller had already put in the list, so nothing is appended twice.
    for (const Poco::UInt32 id : page)
        if (id != exceptId && marks.count(id) != 0 && std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
}
