// A tag list, its boxes, its drops and its expand button.
#include "editor/PresetBrowserContextListDisplayer.h"

#include "core/KelDB.h"
#include "core/KelDBContext.h"
#include "editor/ContextResultsDataSource.h"
#include "editor/ContextSearchResultBox.h"
#include "platform/gui/CDragContainer.h"
#include "platform/gui/CFrame.h"
#include "plugin/PresetBrowserEvents.h"
#include "toolkit/GuiProperties.h"

#include <cstring>
#include <utility>

using namespace VSTGUI;

namespace {

// As the name is built at run time for the button, a key absent from the skin gets the one-by-one
// fallback rectangle.
CRect skinRect(const std::string& name)
{
    return Vantor::GuiProperties::getRect(name, CRect(0, 0, 1, 1));
}

} // namespace

ContextListExpandButton::ContextListExpandButton(const CRect& size, ContextResultsDataSource* source)
    : Box(size), source(source)
{
    // The source is read at once, so it must not be null. Taking its state here keeps the picture
    // right when the list starts out expanded.
    value = source->expanded ? 1.f : 0.f;
}

bool ContextListExpandButton::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "ContextListExpandButton") == 0) || Box::isTypeOf(className);
}

CMouseEventResult ContextListExpandButton::onMouseDown(CPoint&, const CButtonState&)
{
    // 1 - value flips between the two states: 0 gives 1 and 1 gives 0.
    setValue(1.f - value);
    source->expanded = value != 0.f;
    // The flag must be stored before this call, which rebuilds the tag list according to it.
    source->onTagCountsChanged();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void ContextListExpandButton::onHoverChanged()
{
    invalid();
    // A source without events has nobody to show the help text; the redraw above is still wanted.
    if (!source->getEvents())
        return;
    const char* text = nullptr;
    if (hovered)
        text = value != 0.f ? "Click to hide tags with no results" : "Click to expand and show all tags";
    source->getEvents()->helpTextChanged.notify(this, text);
}

PresetBrowserContextListDisplayer::PresetBrowserContextListDisplayer(const std::string& listName, CFrame* frame,
                                                                     int32_t, int32_t scrollbarWidth,
                                                                     ContextResultsDataSource* source)
    : IScrollingBoxesListDisplayer(skinRect(listName), frame, 1, scrollbarWidth, source),
      tagSource(source),
      expandButton(nullptr)
{
    setBackgroundColor(Vantor::GuiProperties::instance()->readColor("ContextSearchResultList.backgroundColor"));
    // The box size is required: a skin without it fails the opening here.
    CRect box;
    getControlSize(box);
    // The button is created after the steps that can throw. A constructor that fails does not run
    // the destructor, so a button made earlier would never be released.
    expandButton = new ContextListExpandButton(skinRect(listName + ".expandButton"), source);
}

PresetBrowserContextListDisplayer::~PresetBrowserContextListDisplayer()
{
    // Until the button is added to a parent, this list holds its only reference. Afterwards the
    // parent holds it, and releasing it here too would free it twice.
    if (!buttonAdded)
        expandButton->forget();
}

bool PresetBrowserContextListDisplayer::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "PresetBrowserContextListDisplayer") == 0) ||
           IScrollingBoxesListDisplayer::isTypeOf(className);
}

bool PresetBrowserContextListDisplayer::attached(CView* parent)
{
    // A view can be attached more than once, and the flag keeps the button from being added again.
    // If the parent is no container, the flag stays false and the destructor releases the button.
    if (!buttonAdded) {
        if (auto* container = dynamic_cast<CViewContainer*>(parent)) {
            buttonAdded = true;
            container->addView(expandButton);
        }
    }
    return IScrollingBoxesListDisplayer::attached(parent);
}

bool PresetBrowserContextListDisplayer::onDrop(CDragContainer* drag, const CPoint&)
{
    if (tagSource->getTypeId() != KelDBBase::synthType || !drag)
        return false;
    int32_t size = 0;
    int32_t type = CDragContainer::kUnknown;
    void* item = drag->first(size, type);
    // For a file item the pointer is the path text. The type is checked before the cast because
    // other items, such as presets, carry something else in it.
    if (!item || type != CDragContainer::kFile)
        return false;
    const char* path = static_cast<const char*>(item);
    CFrame* frame = getFrame();
    // The notification below runs its handlers on this thread before it returns, so the wait
    // cursor covers their whole work. The frame is null while the list is not attached.
    if (frame)
        frame->setCursor(kCursorWait);
    if (PresetBrowserEvents* events = tagSource->getEvents())
        events->pluginFileDropped.notify(this, path);
    if (frame)
        frame->setCursor(kCursorDefault);
    return true;
}

void PresetBrowserContextListDisplayer::onCountChanged(const void* sender, int& value)
{
    // With 5 tags left and 8 boxes, rows are about to go, so open fields are closed before the
    // base class adjusts the boxes. The lock is a FastMutex, which a thread cannot take twice, so
    // its block ends before the base call.
    if (tagSource->getCount() < getBoxCount()) {
        Poco::FastMutex::ScopedLock guard(lock);
        for (CView* box : boxes)
            if (auto* editable = dynamic_cast<Vantor::EditableText*>(box))
                editable->cancelEditing();
    }
    IScrollingBoxesListDisplayer::onCountChanged(sender, value);
}

CMouseEventResult PresetBrowserContextListDisplayer::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    // The rows get the press first; what follows concerns only presses that none of them handled.
    const CMouseEventResult result = IScrollingBoxesListDisplayer::onMouseDown(where, buttons);
    if (result != kMouseEventNotHandled)
        return result;
    ContextResultsDataSource::FirstClick first;
    // The swap takes the remembered press and leaves a fresh record, so it can serve one double
    // click at most. For example, a first press filters ten rows down to three, and the second
    // lands in the empty space below them with the tag still remembered.
    std::swap(first, tagSource->firstClick);
    if (!buttons.isLeftButton() || !buttons.isDoubleClick() || first.tag == 0)
        return result;
    renameAfterFirstClick(first);
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void PresetBrowserContextListDisplayer::renameAfterFirstClick(const ContextResultsDataSource::FirstClick& first)
{
    KelDBContext* context = tagSource->getContext();
    {
        // Both tag sets are put back under one hold of the lock, so code that takes it cannot read
        // the old included tags with the new excluded ones. It is released before the refresh.
        Poco::Mutex::ScopedLock guard(context->lock);
        context->query->includedTags = first.included;
        context->query->excludedTags = first.excluded;
    }
    CFrame* frame = getFrame();
    if (frame)
        frame->setCursor(kCursorWait);
    context->refresh(true);
    if (frame)
        frame->setCursor(kCursorDefault);
    // The list followed the refresh at once, on this thread.
    auto* box = dynamic_cast<ContextSearchResultBox*>(getBox(tagSource->findRow(first.tag)));
    KelDB* database = KelDB::existing();
    // The tag may have no row after the refresh, which leaves box null; the query stays restored
    // and no field opens.
    if (!box || !database || !getFrame())
        return;
    // Scrolling comes first so that the name field opens over the row's final position.
    makeRectVisible(box->getViewSize());
    box->startRename(first.tag, database->attributeInfo(first.tag).name);
}

void PresetBrowserContextListDisplayer::getControlSize(CRect& size)
{
    // The constructor calls this once just to let a missing size throw, so the lookup must stay
    // one without a fallback.
    const CPoint extent = Vantor::GuiProperties::instance()->getSize("ContextSearchResultBox.size");
    size = CRect(0, 0, extent.x, extent.y);
}

CView* PresetBrowserContextListDisplayer::createControl(const CRect& rect, CControlListener* listener, int32_t,
                                                         Vantor::IAbstractDataSource*, int32_t index)
{
    // The box needs the concrete source type, so the member is passed in place of the abstract
    // source argument.
    return new ContextSearchResultBox(rect, listener, index, tagSource);
}
