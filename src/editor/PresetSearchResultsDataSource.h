// PresetSearchResultsDataSource: the result list's source, the rows of the
// browse context's current page. The boxes read their rows from the context
// by index themselves (a copy under the context's lock), so getItem leaves
// its out value as it is.
#pragma once

#include "editor/IAbstractDataSourceDB.h"

class PresetSearchResultsDataSource : public IAbstractDataSourceDB {
public:
    struct Item {};

    using IAbstractDataSourceDB::IAbstractDataSourceDB;

    // The rows of the current page (0 before the first search), under the context's lock.
    int32_t getCount() override;
    void getItem(int32_t index, Item& item);
};
