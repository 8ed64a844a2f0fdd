/*
 * Passes a browse context's refreshes on to the lists as count changes. Each private handler wraps
 * one virtual call in a GUI queue task owned by the source, and the default virtuals read getCount
 * when that task runs, so the lists get the count of that moment and not that of the notification.
 */
#include "editor/IAbstractDataSourceDB.h"

#include "core/KelDBContext.h"
#include "platform/gui/GuiQueue.h"

#include <Poco/Delegate.h>

namespace {

// The queue keys of the two hand-offs.
constexpr std::uintptr_t resultsKey = 1;
// A key of its own, so that a waiting tag count update does not replace a waiting result update.
constexpr std::uintptr_t tagCountsKey = 2;

} // namespace

IAbstractDataSourceDB::IAbstractDataSourceDB(KelDBContext* context, PresetBrowserEvents* events)
    : context(context), events(events)
{
    context->resultsChanged += Poco::delegate(this, &IAbstractDataSourceDB::resultsChanged);
    context->tagCountsChanged += Poco::delegate(this, &IAbstractDataSourceDB::tagCountsChanged);
}

IAbstractDataSourceDB::~IAbstractDataSourceDB()
{
    // Both delegates go before the discard, so no further task can be queued for this source
    // afterwards.
    context->resultsChanged -= Poco::delegate(this, &IAbstractDataSourceDB::resultsChanged);
    context->tagCountsChanged -= Poco::delegate(this, &IAbstractDataSourceDB::tagCountsChanged);
    Vantor::gui::GuiQueue::instance().discard(this);
}

void IAbstractDataSourceDB::onResultsChanged()
{
    int count = getCount();
    countChanged.notify(this, count);
}

void IAbstractDataSourceDB::onTagCountsChanged()
{
    int count = getCount();
    countChanged.notify(this, count);
}

void IAbstractDataSourceDB::resultsChanged(const void*, const Poco::UInt64&)
{
    Vantor::gui::GuiQueue::instance().runOrPost([this] { onResultsChanged(); }, this, resultsKey);
}

void IAbstractDataSourceDB::tagCountsChanged(const void*, const Poco::UInt64&)
{
    Vantor::gui::GuiQueue::instance().runOrPost([this] { onTagCountsChanged(); }, this, tagCountsKey);
}
