// The bank's column of program slots.
#include "editor/PresetBank.h"

#include "platform/gui/CDragContainer.h"
#include "platform/gui/GuiQueue.h"
#include "toolkit/GuiProperties.h"

#include <Poco/Delegate.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace VSTGUI;

namespace {

// The selection's key in the GUI queue; a slot's assignment goes under
// firstSlotKey + slot.
constexpr std::uintptr_t selectionKey = 1;
// Slot 0 gets key 2 and slot 127 key 129, so no assignment can displace a waiting selection under
// key 1.
constexpr std::uintptr_t firstSlotKey = 2;

} // namespace

PresetBankSlot::PresetBankSlot(const CRect& size, PresetBrowserEvents& events, int32_t index)
    : TextVectorBox(size), events(&events)
{
    setTag(index);
    setText(std::to_string(index + 1));
}

// A null name skips strcmp, which must not be given one, and goes on to the base class, so a slot
// also answers to the base's own names.
bool PresetBankSlot::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "PresetBankSlot") == 0) || TextVectorBox::isTypeOf(className);
}

CBaseObject* PresetBankSlot::newCopy() const
{
    return new PresetBankSlot(*this);
}

CMouseEventResult PresetBankSlot::onMouseDown(CPoint&, const CButtonState&)
{
    // A value of 0 means not selected. The slot leaves its own value alone: it changes when the
    // bank handles the request in select(), after which further presses here ask for nothing.
    if (value == 0.0f && presetId != 0) {
        const unsigned int slot = static_cast<unsigned int>(index());
        events->bankSlotSelectRequested.notify(this, slot);
    }
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

bool PresetBankSlot::onDrop(CDragContainer* drag, const CPoint&)
{
    const unsigned int slot = static_cast<unsigned int>(index());
    int32_t size = 0;
    int32_t type = 0;
    // first() starts the walk and next() continues it, both refilling size and type, so the type
    // check below sees the current item's type.
    for (void* item = drag->first(size, type); item; item = drag->next(size, type)) {
        if (type != Vantor::PRESET_DRAG_TYPE)
            continue;
        // The pointer's own value is the preset id, so it is converted and not dereferenced: a
        // pointer value of 0x2A means preset 42. An id of 0 could not travel this way, as the loop
        // takes null for the end of the drag.
        const PresetBrowserEvents::SlotAssignment assignment{
            slot, static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(item))};
        // presetId is not touched here; it changes when bankSlotAssigned comes back to the bank.
        // Several preset items in one drag all name this same slot, in drag order.
        events->bankSlotAssignRequested.notify(this, assignment);
        events->bankSlotSelectRequested.notify(nullptr, slot);
    }
    return true;
}

void PresetBankSlot::onDragEnter(CDragContainer*, const CPoint&)
{
    pointerEntered();
}

void PresetBankSlot::onDragLeave(CDragContainer*, const CPoint&)
{
    pointerLeft();
}

const char* PresetBankSlot::getVariantName()
{
    return Vantor::PresetBankSlotLook::variantOf(presetId != 0, value, hovered);
}

const Vantor::VectorBoxProperties* PresetBankSlot::getProperties(const char* variant)
{
    return Vantor::PresetBankSlotLook::properties(variant);
}

CFontDesc* PresetBankSlot::getFont(const char* variant)
{
    return Vantor::PresetBankSlotLook::font(variant);
}

void PresetBankSlot::onHoverChanged()
{
    // The hover state is one of the inputs of getVariantName, so a change of it needs a redraw.
    invalid();
    const char* text = nullptr;
    if (hovered)
        text = presetId != 0 ? filledHelp : emptyHelp;
    // Leaving the slot notifies as well, with a null text, so listeners learn that this slot's
    // help no longer applies.
    events->helpTextChanged.notify(this, text);
}

namespace {

// The bank's scrollbar where the skin gives no width of its own.
constexpr int32_t defaultScrollbarWidth = 6;

} // namespace

PresetBank::PresetBank(const CRect& size, CFrame* frame, PresetBrowserEvents& events)
    : IScrollingBoxesListDisplayer(
          size, frame, 1,
          Vantor::GuiProperties::instance()->getInt("PresetsBank.scrollbarWidth", defaultScrollbarWidth), nullptr),
      events(events)
{
    Vantor::GuiProperties* skin = Vantor::GuiProperties::instance();
    setBackgroundColor(skin->readColor("PresetsBank.backgroundColor"));
    hspacing = skin->getInt("PresetsBank.horizontalSpace", 0);
    vspacing = skin->getInt("PresetsBank.verticalSpace", 0);
    // This runs in the body because virtual calls reach this class's getControlSize and
    // createControl only once the base is constructed; createControl also needs the events member,
    // which is initialised after the base.
    addControls(slotCount);
    // Subscribing comes last: an assignment handler indexes boxes directly up to slot 127, so all
    // the slots must be there before the first event.
    wire(true);
}

PresetBank::~PresetBank()
{
    // With the subscriptions gone first, no handler can queue another task behind the discard
    // below and leave it pointing at a destroyed bank.
    wire(false);
    Vantor::gui::GuiQueue::instance().discard(this);
}

void PresetBank::wire(bool on)
{
    // One list of links serves both directions, so whatever is subscribed is also unsubscribed.
    // Poco finds the delegate to remove by comparing object and method, so a freshly built one
    // matches the one added earlier.
    const auto link = [on](auto& event, auto&& delegate) {
        if (on)
            event += delegate;
        else
            event -= delegate;
    };
    link(events.bankSlotSelectRequested, Poco::delegate(this, &PresetBank::onSlotSelectRequested));
    link(events.bankSlotAssigned, Poco::delegate(this, &PresetBank::onSlotAssigned));
    link(events.bankSelectionCleared, Poco::delegate(this, &PresetBank::onSelectionCleared));
}

bool PresetBank::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "PresetBank") == 0) || CViewContainer::isTypeOf(className);
}

void PresetBank::getControlSize(CRect& size)
{
    // A slot as wide as the skin says, as far as the scrollbar leaves room.
    const CPoint slot = Vantor::GuiProperties::instance()->getSize("PresetsBank.Slot.size");
    // With a skin width of 120 and 100 left beside the scrollbar the slot becomes 100 wide; with
    // 150 left it stays at 120. The height is taken as given.
    size = CRect(0, 0, std::min<CCoord>(slot.x, getVisibleArea().getWidth()), slot.y);
}

CView* PresetBank::createControl(const CRect& rect, CControlListener*, int32_t, Vantor::IAbstractDataSource*,
                                 int32_t index)
{
    // The slot reports through events and has no data source, so the listener, tag and source are
    // ignored; index becomes its tag and its label.
    return new PresetBankSlot(rect, events, index);
}

void PresetBank::onDragEnter(CDragContainer* drag, const CPoint& where)
{
    onDragMove(drag, where);
}

PresetBankSlot* PresetBank::slot(int32_t index)
{
    // The unchecked cast relies on createControl, which builds nothing but PresetBankSlots.
    return static_cast<PresetBankSlot*>(getBox(index));
}

int32_t PresetBank::selectedSlot()
{
    // Comparing with exactly 1.0f works because select() writes only 1.0f and 0.0f.
    Poco::FastMutex::ScopedLock guard(lock);
    for (size_t i = 0; i < boxes.size(); ++i)
        if (static_cast<PresetBankSlot*>(boxes[i])->getValue() == 1.0f)
            return static_cast<int32_t>(i);
    return -1;
}

void PresetBank::select(int32_t s)
{
    {
        // All values change under one hold of the lock, so selectedSlot() cannot see the old slot
        // cleared and the new one not yet set. The lock is released before the views are marked
        // dirty.
        Poco::FastMutex::ScopedLock guard(lock);
        for (size_t i = 0; i < boxes.size(); ++i)
            static_cast<PresetBankSlot*>(boxes[i])->setValue(static_cast<int32_t>(i) == s ? 1.0f : 0.0f);
    }
    setDirty(true);
    if (CView* parent = getParentView())
        parent->setDirty(true);
}

void PresetBank::onSlotSelectRequested(const void*, const unsigned int& slot)
{
    // The index is unsigned, so one upper bound is enough: 127 passes, 128 is dropped, and a
    // negative number converted by a sender arrives as a huge one and is dropped too.
    if (slot >= static_cast<unsigned int>(slotCount))
        return;
    const int32_t s = static_cast<int32_t>(slot);
    Vantor::gui::GuiQueue::instance().runOrPost([this, s] { select(s); }, this, selectionKey);
}

void PresetBank::onSelectionCleared(const void*, const Poco::UInt64&)
{
    // No index equals -1, so select() sets every slot to 0. Sharing the selection's key lets a
    // later clear replace a selection still waiting, and the reverse.
    Vantor::gui::GuiQueue::instance().runOrPost([this] { select(-1); }, this, selectionKey);
}

void PresetBank::onSlotAssigned(const void*, const PresetBrowserEvents::SlotAssignment& assignment)
{
    const unsigned int s = std::get<0>(assignment);
    const Poco::UInt32 presetId = std::get<1>(assignment);
    // Checked before queueing, since the task indexes boxes without a check of its own.
    if (s >= static_cast<unsigned int>(slotCount))
        return;
    // The slot and preset id are captured by value because the task may run after the
    // notification, and the assignment it refers to, are gone.
    Vantor::gui::GuiQueue::instance().runOrPost(
        [this, s, presetId] {
            Poco::FastMutex::ScopedLock guard(lock);
            auto* box = static_cast<PresetBankSlot*>(boxes[s]);
            // An id of 0 empties the slot, which then ignores presses. Its value is left as it is,
            // so an assignment by itself does not move the selection.
            box->presetId = presetId;
            box->setDirty(true);
        },
        this, firstSlotKey + s);
}
