// The result list: its boxes, the multi-selection, state redraws and drops.
#include "editor/PresetBrowserSearchResultsListDisplayer.h"

#include "core/KelConfiguration.h"
#include "core/KelDBContext.h"
#include "editor/PresetSearchResultBox.h"
#include "editor/PresetSearchResultsDataSource.h"
#include "platform/gui/CDragContainer.h"
#include "platform/gui/GuiQueue.h"
#include "plugin/PresetBrowserEvents.h"
#include "toolkit/GuiProperties.h"

#include <Poco/Delegate.h>
#include <Poco/PriorityDelegate.h>

#include <algorithm>
#include <cstring>

using namespace VSTGUI;

namespace {

// The key of the pending current-preset change: only the last one matters.
constexpr std::uintptr_t currentPresetKey = 1;

} // namespace

// The colour is read before wire(true): if reading it throws, the destructor does not run, and
// subscriptions made earlier would be left pointing at a dead object.
PresetBrowserSearchResultsListDisplayer::PresetBrowserSearchResultsListDisplayer(
    const CRect& size, CFrame* frame, int32_t columns, int32_t scrollbarWidth, PresetSearchResultsDataSource* source)
    : IScrollingBoxesListDisplayer(size, frame, columns, scrollbarWidth, source), results(source)
{
    setBackgroundColor(Vantor::GuiProperties::instance()->readColor("PresetSearchResultList.backgroundColor"));
    wire(true);
    setDirty(true);
}

// Unsubscribing comes before the discard, so that no handler can queue new work for this list once
// its waiting work has been thrown away.
PresetBrowserSearchResultsListDisplayer::~PresetBrowserSearchResultsListDisplayer()
{
    wire(false);
    Vantor::gui::GuiQueue::instance().discard(this);
    // A window opened again starts with no marks.
    results->clearMarks();
}

// One table serves both directions, so what the constructor subscribes and the destructor removes
// cannot drift apart. Removal works with freshly built delegates because Poco finds the
// subscription by object and method, not by the delegate's address.
void PresetBrowserSearchResultsListDisplayer::wire(bool on)
{
    const auto link = [on](auto& event, auto&& delegate) {
        if (on)
            event += delegate;
        else
            event -= delegate;
    };
    using List = PresetBrowserSearchResultsListDisplayer;
    // Poco calls priority delegates in ascending order of their number, so subscribers with a
    // number below 999 have handled the upload request before this list does.
    link(KelEventHub::presetUploadRequested, Poco::priorityDelegate(this, &List::onPresetUploadRequested, 999));
    link(KelEventHub::presetIdChanged, Poco::delegate(this, &List::onPresetIdChanged));
    link(KelEventHub::presetDownloading, Poco::delegate(this, &List::onPresetDownloading));
    link(KelPluginEventHub::presetBought, Poco::delegate(this, &List::onPresetBought));
    PresetBrowserEvents* events = results->getEvents();
    link(events->currentPresetChanged, Poco::delegate(this, &List::onCurrentPresetChanged));
    link(events->resultRangeSelectRequested, Poco::delegate(this, &List::onResultRangeSelectRequested));
    link(events->selectedPresetsQuery, Poco::delegate(this, &List::onSelectedPresetsQuery));
}

bool PresetBrowserSearchResultsListDisplayer::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "PresetBrowserSearchResultsListDisplayer") == 0) ||
           IScrollingBoxesListDisplayer::isTypeOf(className);
}

void PresetBrowserSearchResultsListDisplayer::getControlSize(CRect& size)
{
    const CPoint extent = Vantor::GuiProperties::instance()->getSize("PresetSearchResultBox.size");
    size = CRect(0, 0, extent.x, extent.y);
}

CView* PresetBrowserSearchResultsListDisplayer::createControl(const CRect& rect, CControlListener*, int32_t,
                                                              Vantor::IAbstractDataSource*, int32_t index)
{
    // The box gets the typed results source held by the list instead of the abstract one passed
    // in, and no listener. Its index is its row on the page, the same number findRow returns.
    return new PresetSearchResultBox(rect, nullptr, results, index);
}

void PresetBrowserSearchResultsListDisplayer::onCountChanged(const void* sender, int& value)
{
    // The base class goes first, so the boxes already match the new count when the list scrolls to
    // the top.
    IScrollingBoxesListDisplayer::onCountChanged(sender, value);
    if (getFrame() && KelConfiguration::instance()->vsti.automaticallyScrollResultsListToTop)
        resetScrollOffset();
}

bool PresetBrowserSearchResultsListDisplayer::onDrop(CDragContainer* drag, const CPoint&)
{
    int32_t size = 0;
    int32_t type = 0;
    // Items of other kinds are skipped. Each file is announced before the next item is fetched,
    // and the drop counts as taken even if it held no file.
    for (void* item = drag->first(size, type); item; item = drag->next(size, type))
        if (type == CDragContainer::kFile) {
            const char* const path = static_cast<const char*>(item);
            results->getEvents()->importFileRequested.notify(this, path);
        }
    return true;
}

// A linear search under the context's lock. The row describes the page at that moment only, since
// the lock is released on return, so callers look it up afresh for each event instead of keeping
// it.
int32_t PresetBrowserSearchResultsListDisplayer::findRow(Poco::UInt32 presetId) const
{
    KelDBContext* context = results->getContext();
    Poco::Mutex::ScopedLock guard(context->lock);
    const auto& rows = context->searchResults.results;
    for (size_t index = 0; index < rows.size(); ++index)
        if (rows[index].itemId == presetId)
            return static_cast<int32_t>(index);
    return -1;
}

PresetSearchResultBox* PresetBrowserSearchResultsListDisplayer::getResultBox(int32_t row)
{
    // The cast gives null both when there is no box for the row and when the box is of another
    // type, so callers must test the result.
    return dynamic_cast<PresetSearchResultBox*>(getBox(row));
}

// ---- Handlers --------------------------------------------------------------------

void PresetBrowserSearchResultsListDisplayer::redrawPreset(Poco::UInt32 presetId)
{
    const int32_t row = findRow(presetId);
    // The hub reports on presets in general, so one that is not on the current page is normal and
    // needs no redraw.
    if (row < 0)
        return;
    invalidateControl(row);
    setDirty(true);
}

void PresetBrowserSearchResultsListDisplayer::onPresetUploadRequested(const void*,
                                                                      const KelEventHub::PresetAndSynth& preset)
{
    // The id is copied out because the event's argument is a reference that need not outlive the
    // notification, while the queued work may run later. The row is looked up only when that work
    // runs.
    const Poco::UInt32 id = std::get<0>(preset);
    Vantor::gui::GuiQueue::instance().runOrPost([this, id] { redrawPreset(id); }, this);
}

void PresetBrowserSearchResultsListDisplayer::onPresetIdChanged(const void*, const KelEventHub::PresetIdChange& change)
{
    // The former local id: the row still holds it until the context renumbers it.
    const Poco::UInt32 id = std::get<0>(change);
    Vantor::gui::GuiQueue::instance().runOrPost([this, id] { redrawPreset(id); }, this);
}

void PresetBrowserSearchResultsListDisplayer::onPresetDownloading(const void*, const Poco::UInt32& presetId)
{
    const Poco::UInt32 id = presetId;
    Vantor::gui::GuiQueue::instance().runOrPost([this, id] { redrawPreset(id); }, this);
}

void PresetBrowserSearchResultsListDisplayer::onPresetBought(const void*, const Poco::UInt32& presetId)
{
    const Poco::UInt32 id = presetId;
    Vantor::gui::GuiQueue::instance().runOrPost([this, id] { redrawPreset(id); }, this);
}

void PresetBrowserSearchResultsListDisplayer::onCurrentPresetChanged(const void*, const Kel::PresetData& preset)
{
    const Poco::UInt32 id = preset.itemId;
    Vantor::gui::GuiQueue::instance().runOrPost([this, id] { currentPresetChanged(id); }, this, currentPresetKey);
}

// The marks are cleared even when the new current preset is not on this page. All boxes are
// redrawn, since the former current row and any marked rows change their look too.
void PresetBrowserSearchResultsListDisplayer::currentPresetChanged(Poco::UInt32 presetId)
{
    const int32_t row = findRow(presetId);
    if (CView* box = getBox(row))
        makeRectVisible(box->getViewSize());
    results->clearMarks();
    redrawBoxes();
}

void PresetBrowserSearchResultsListDisplayer::redrawBoxes()
{
    {
        // A FastMutex is not recursive, so nothing called inside this block may take the list's
        // lock again. The list itself is marked dirty after the lock is released.
        Poco::FastMutex::ScopedLock guard(lock);
        for (CView* box : boxes)
            box->setDirty(true);
    }
    setDirty(true);
}

// Answered directly instead of through the GuiQueue: the asker reads ids as soon as the
// notification returns, so queued work would fill the vector too late.
void PresetBrowserSearchResultsListDisplayer::onSelectedPresetsQuery(const void*, std::vector<unsigned int>& ids)
{
    results->appendMarked(ids, results->getContext()->currentPresetId.load());
}

void PresetBrowserSearchResultsListDisplayer::onResultRangeSelectRequested(const void*, const long& row)
{
    const Poco::UInt32 currentId = results->getContext()->currentPresetId.load();
    const int32_t current = findRow(currentId);
    if (current < 0)
        return;
    // The page is read separately from findRow, so its size may differ by now; the limits below
    // keep every index inside this copy.
    const std::vector<Poco::UInt32> page = results->pageIds();
    // With the current row 5 and a click on row 2, first is 2 and last is 5, so rows 2, 3 and 4
    // are marked. On a page of 25, a request for row 40 stops at 24. An empty page makes last -1
    // and the loop does not run.
    const long first = std::max(std::min<long>(row, current), 0L);
    const long last = std::min(std::max<long>(row, current), static_cast<long>(page.size()) - 1);
    // Marks made earlier stay, so ranges add up. The current row is left out because the selection
    // query leaves the current preset to its caller.
    for (long index = first; index <= last; ++index)
        if (index != current)
            results->setMarked(page[static_cast<size_t>(index)], true);
    redrawBoxes();
}
