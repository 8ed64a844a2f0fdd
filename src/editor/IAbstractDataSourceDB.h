// IAbstractDataSourceDB: a list's data source over the browse context (the
// result list's, the tag lists'; each adds its own typed getItem). It
// follows the context's resultsChanged and tagCountsChanged and calls one
// virtual for each; both fire countChanged with getCount by default.
//
// Threads: the context fires on the thread that refreshed it (the GUI thread
// for the editor's own refreshes, a task thread for the database's events).
// The lists create and remove views in their countChanged handlers, so the
// virtuals run on the GUI thread: reached elsewhere, the call is posted to the
// GUI queue under this source and the event's key, so a burst of refreshes
// runs once. The destructor drops what has not run.
//
// Lifetime: the context and the events block outlive the source.
#pragma once

#include "toolkit/IAbstractDataSource.h"

#include <Poco/Types.h>

class KelDBContext;
class PresetBrowserEvents;

class IAbstractDataSourceDB : public Vantor::IAbstractDataSource {
public:
    IAbstractDataSourceDB(KelDBContext* context, PresetBrowserEvents* events);
    virtual ~IAbstractDataSourceDB();
    IAbstractDataSourceDB(const IAbstractDataSourceDB&) = delete;
    IAbstractDataSourceDB& operator=(const IAbstractDataSourceDB&) = delete;

    KelDBContext* getContext() const { return context; }
    PresetBrowserEvents* getEvents() const { return events; }

    // GUI thread. Fire countChanged with getCount.
    virtual void onResultsChanged();
    virtual void onTagCountsChanged();

protected:
    KelDBContext* const context;
    PresetBrowserEvents* const events;

private:
    void resultsChanged(const void* sender, const Poco::UInt64& unused);
    void tagCountsChanged(const void* sender, const Poco::UInt64& unused);
};
