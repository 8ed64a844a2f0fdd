// PresetSearchResultsDataSource: the result list's source, the rows of the
// browse context's current page. The boxes read their rows from the context
// by index themselves (a copy under the context's lock), so getItem leaves
// its out value as it is.
//
// It also keeps the multi-selection: the presets the user marked, by id, so
// that a mark stays with its preset wherever a reload moves it on the page.
// A preset no longer among the results loses its mark at the next results
// change, and the marked presets handed out are only those still listed.
//
// Threads: marks is guarded by marksLock, never held while the context's
// lock is taken; the list answers selectedPresetsQuery on the asking thread.
#pragma once

#include "editor/IAbstractDataSourceDB.h"

#include <Poco/Mutex.h>
#include <Poco/Types.h>

#include <set>
#include <vector>

class PresetSearchResultsDataSource : public IAbstractDataSourceDB {
public:
    struct Item {};

    using IAbstractDataSourceDB::IAbstractDataSourceDB;

    // The rows of the current page (0 before the first search), under the context's lock.
    int32_t getCount() override;
    void getItem(int32_t index, Item& item);
    // Drops the marks of presets no longer listed, then fires countChanged.
    void onResultsChanged() override;

    // The preset ids of the current page, in row order.
    std::vector<Poco::UInt32> pageIds();
    bool isMarked(Poco::UInt32 presetId);
    void setMarked(Poco::UInt32 presetId, bool on);
    void clearMarks();
    // Appends the marked presets of the page, in row order, but exceptId.
    void appendMarked(std::vector<unsigned int>& ids, Poco::UInt32 exceptId);

private:
    Poco::FastMutex marksLock;
    std::set<Poco::UInt32> marks;
};
