#include "editor/PresetSearchResultsDataSource.h"

#include "core/KelDBContext.h"

int32_t PresetSearchResultsDataSource::getCount()
{
    Poco::Mutex::ScopedLock guard(context->lock);
    return static_cast<int32_t>(context->searchResults.results.size());
}

void PresetSearchResultsDataSource::getItem(int32_t, Item&) {}
