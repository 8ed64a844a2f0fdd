// ContextResultsDataSource: the source of one tag list, the browse context's
// tag counts of one attribute type in the context's order: all of them while
// expanded, else only those with matches, on the current preset, just
// created, or required or excluded by the query.
//
// An item is read anew at every drawing, hover and click of its box: the
// tag's count from the copied list, its name, level and system flag from the
// database (a copy taken under the database's lock) and whether the query
// requires or excludes it. The last item handed out is remembered, so the
// drawing, hover and click of one box look the row up once; every change of
// the list forgets it.
//
// Threads: the list is copied in onTagCountsChanged, which the base runs on
// the GUI thread; getItem and the memo belong to the GUI thread too. tags is
// guarded by lock, released before the database and the query are read.
// Lock order: the context's lock, then this lock, never the reverse.
#pragma once

#include "core/KelDBContextBase.h"
#include "editor/IAbstractDataSourceDB.h"
#include "skin/ContextSearchResultLook.h"

#include <Poco/Mutex.h>

#include <vector>

class ContextResultsDataSource : public IAbstractDataSourceDB {
public:
    // ContextEntry's name, id, count (matches), level, required (included),
    // excluded, onCurrentPreset and hasData (valid), plus the system flag.
    struct Item : Vantor::ContextEntry {
        bool system = false;
    };

    ContextResultsDataSource(KelDBContext* context, PresetBrowserEvents* events, Poco::UInt32 typeId,
                             bool multiSelect, bool expanded);

    int32_t getCount() override;
    // The item of row index; one without data for a row beyond the list.
    void getItem(int32_t index, Item& item);
    // Copies the context's tags of the type anew, then fires countChanged.
    void onTagCountsChanged() override;
    // Forgets the remembered item (after a change the list does not see, a rename).
    void forgetItem() { memoIndex = -1; }

    // The row of the tag, or -1 when it is not listed.
    int32_t findRow(Poco::UInt32 tag);

    Poco::UInt32 getTypeId() const { return typeId; }
    bool isMultiSelect() const { return multiSelect; }

    // Show every tag of the type; takes effect at the next onTagCountsChanged.
    bool expanded;

    // The list's last press, when a plain one on a user tag: the tag and the
    // query's lists before it. The list keeps it, not the box pressed: the
    // press filters, the list changes and scrolls, and the double click's
    // second press may come to another box (GUI thread).
    struct FirstClick {
        Poco::UInt32 tag = 0;
        std::vector<Poco::UInt32> included, excluded;
    };
    FirstClick firstClick;

private:
    const Poco::UInt32 typeId;
    const bool multiSelect;
    Poco::FastMutex lock;   // tags
    std::vector<KelDBContextBase::TagCount> tags;
    Item memo;
    int32_t memoIndex = -1;
};
