// The user-control sliders.
#include "editor/ControlSlider.h"

#include "platform/gui/CFrame.h"
#include "platform/gui/GuiQueue.h"
#include "platform/gui/Utf8.h"
#include "toolkit/Menu.h"

#include <Poco/Delegate.h>

#include <cstring>

using namespace VSTGUI;

namespace {

// Tasks of one owner replace each other only under the same key. With a shared key, a redraw
// posted just after a bank choice would push the choice out of the queue.
constexpr std::uintptr_t redrawKey = 1;
constexpr std::uintptr_t bankKey = 2;

// The menu: "Learn", then one item per bank.
const wchar_t* const menuItems[] = {L"Learn", L"Bank 0", L"Bank 1", L"Bank 2", L"Bank 3", nullptr};

} // namespace

ControlSlider::ControlSlider(const CRect& size, int32_t position, PresetBrowserEvents& events)
    : Slider(size, nullptr, position), events(events)
{
    // The slider is its own listener, so its moves arrive in valueChanged below. The base is given
    // none at first and it is set here, once the base is complete.
    setListener(this);
    setValue(0.f);
    subscribe();
}

// The copy shows the same bank but needs its own listener and subscriptions: its moves must reach
// its own valueChanged, and events must reach it as well as the original. No press is carried
// over, as valueBeforePress starts at -1.
ControlSlider::ControlSlider(const ControlSlider& other) : Slider(other), events(other.events), bank(other.bank)
{
    setListener(this);
    subscribe();
}

void ControlSlider::subscribe()
{
    events.currentPresetChanged += Poco::delegate(this, &ControlSlider::onCurrentPresetChanged);
    events.userControlBankSelected += Poco::delegate(this, &ControlSlider::onBankSelected);
}

ControlSlider::~ControlSlider()
{
    events.currentPresetChanged -= Poco::delegate(this, &ControlSlider::onCurrentPresetChanged);
    events.userControlBankSelected -= Poco::delegate(this, &ControlSlider::onBankSelected);
    Vantor::gui::GuiQueue::instance().discard(this);
}

bool ControlSlider::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "ControlSlider") == 0) || Slider::isTypeOf(className);
}

CBaseObject* ControlSlider::newCopy() const
{
    return new ControlSlider(*this);
}

CMouseEventResult ControlSlider::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    if (buttons.isDoubleClick()) {
        // The first press of the pair set the value at the pointer: the
        // double click takes the value back to where it stood before.
        if (valueBeforePress >= 0.f && valueBeforePress != value) {
            // Example: at 0.3 a plain press at 0.7 stores 0.3 and moves the slider to 0.7; the
            // double click then changes it back to 0.3 as an edit of its own, between beginEdit
            // and endEdit.
            beginEdit();
            changeValue(valueBeforePress);
            endEdit();
        }
        // Used up, so a further double click without a new plain press has no value to return to.
        valueBeforePress = -1.f;
        const Poco::UInt64 zero = 0;
        events.userControlLabelModeToggled.notify(this, zero);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    // Only a plain press of the left button sets the value at the pointer.
    const bool plain = buttons.isLeftButton() && !(buttons & kControl);
    // Must be read before the base class handles the press, which moves the value. Any press that
    // is not plain stores -1, so an older value cannot be restored later.
    valueBeforePress = plain ? value : -1.f;
    if (!buttons.isRightButton())
        return Slider::onMouseDown(where, buttons);

    Vantor::TreeStructure tree;
    tree.addItems(menuItems);
    CPoint at(where);
    if (CView* parent = getParentView())
        parent->localToFrame(at);
    Vantor::Menu menu(16);
    // Item 0 is "Learn", so bank n is item n + 1: with bank 2 shown, 3 is passed, and choosing
    // item 3 gives selected = 2 below. A choice outside 0 to 4 does nothing.
    const int32_t choice = menu.popup(getFrame(), at, tree, bank + 1);
    if (choice == 0) {
        events.helpTextChanged.notify(this, learnHelp);
        const int control = userControl();
        events.midiLearnRequested.notify(this, control);
    } else if (choice >= 1 && choice <= bankCount) {
        const int selected = choice - 1;
        // The slider does not set its own bank here; like the other sliders it follows the event
        // in onBankSelected, which keeps all of them on the same bank.
        events.userControlBankSelected.notify(this, selected);
    }
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

bool ControlSlider::getValueText(char* buffer)
{
    // Emptied first, so that a query nobody answers yields an empty label and not leftover
    // characters.
    buffer[0] = 0;
    const PresetBrowserEvents::UserControlLabel query{userControl(), buffer};
    events.userControlLabelQuery.notify(this, query);
    // Whatever the answer wrote ends within the buffer, on a whole character.
    Vantor::gui::terminateOnCharacter(buffer, valueTextSize);
    return true;
}

void ControlSlider::onHoverChanged()
{
    Slider::onHoverChanged();
    events.helpTextChanged.notify(this, hovered ? hoverHelp : nullptr);
}

void ControlSlider::valueChanged(CControl*)
{
    // The control depends on the bank shown at this moment: position 5 in bank 2 sends 2 * 8 + 5 =
    // 21.
    const PresetBrowserEvents::UserControlValue change{userControl(), value};
    events.userControlChangeRequested.notify(this, change);
}

void ControlSlider::onCurrentPresetChanged(const void*, const Kel::PresetData&)
{
    // The preset itself is not needed: the label is not stored but asked for again by
    // getValueText, so a redraw is enough.
    Vantor::gui::GuiQueue::instance().runOrPost([this] { setDirty(true); }, this, redrawKey);
}

void ControlSlider::onBankSelected(const void*, const int& selected)
{
    // Keeps userControl within 0..31: bank 3 at position 7 gives 31, while a bank of 4 would
    // already start at 32.
    if (selected < 0 || selected >= bankCount)
        return;
    // bank is written inside the task, on the GUI thread, because drawing and mouse handling read
    // it there without a lock.
    Vantor::gui::GuiQueue::instance().runOrPost(
        [this, selected] {
            bank = selected;
            setDirty(true);
        },
        this, bankKey);
}
