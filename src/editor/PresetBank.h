// PresetBank: the editor's column of the instance's 128 program slots. A slot
// shows its number, whether it holds a preset and whether it is the selected
// one; a click on a filled slot asks the core to play it, and a preset dropped
// on a slot asks the core to store it there. The bank keeps no contents of
// its own: assignments and the selection come back from the core as events.
//
// Threads: built, drawn, clicked and dropped on on the GUI thread. The core
// fires the selection and assignment events also on host threads and on the
// instance's request thread; the handlers hand them to the GUI queue with the
// bank as owner (the selection under one key, each slot's assignment under
// its own, so the last of a burst wins) and the bank's destructor discards
// what has not run after unsubscribing. The slots are touched under the
// displayer's lock.
#pragma once

#include "plugin/PresetBrowserEvents.h"
#include "skin/PresetBankSlotLook.h"
#include "toolkit/IScrollingBoxesListDisplayer.h"

#include <Poco/Types.h>

class PresetBankSlot : public Vantor::PresetBankSlotLook::Box {
public:
    static constexpr const char* filledHelp =
        "Click to select the preset in this bank slot. Drag a preset from the search list to assign to this slot.";
    static constexpr const char* emptyHelp =
        "Drag a preset from the search list to assign to this slot. Use the mouse wheel to see more presets slots.";

    // Slot index (0..127) as the tag, its number index + 1 as the text.
    PresetBankSlot(const VSTGUI::CRect& size, PresetBrowserEvents& events, int32_t index);
    PresetBankSlot(const PresetBankSlot& other) = default;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    VSTGUI::CBaseObject* newCopy() const override;
    // A press on a filled slot that is not selected asks for it (with the
    // slot as sender); any press is handled.
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    // Each preset item asks for the slot's assignment, then moves the
    // selection there (no sender: the playing preset stays); other items are
    // skipped. Always accepted.
    bool onDrop(VSTGUI::CDragContainer* drag, const VSTGUI::CPoint& where) override;
    void onDragEnter(VSTGUI::CDragContainer* drag, const VSTGUI::CPoint& where) override;
    void onDragLeave(VSTGUI::CDragContainer* drag, const VSTGUI::CPoint& where) override;

    // Disabled (empty, not hovered), selected, hover or default.
    const char* getVariantName() override;
    const Vantor::VectorBoxProperties* getProperties(const char* variant) override;
    VSTGUI::CFontDesc* getFont(const char* variant) override;
    void onHoverChanged() override;

    int32_t index() const { return getTag(); }

    Poco::UInt32 presetId = 0;   // 0: empty

private:
    PresetBrowserEvents* events;
};

class PresetBank : public Vantor::IScrollingBoxesListDisplayer {
public:
    static constexpr int32_t slotCount = 128;

    // Throws the skin store's error for a missing "PresetsBank.backgroundColor"
    // or "PresetsBank.Slot.size", or spacing that is not a number. The
    // scrollbar is "PresetsBank.scrollbarWidth" wide (6 when not given); the
    // slots show whole, as many as fit, and the wheel or the scrollbar
    // scrolls them a slot at a time.
    PresetBank(const VSTGUI::CRect& size, VSTGUI::CFrame* frame, PresetBrowserEvents& events);
    ~PresetBank() override;
    PresetBank(const PresetBank&) = delete;
    PresetBank& operator=(const PresetBank&) = delete;

    bool isTypeOf(VSTGUI::IdStringPtr className) const override;
    // The skin's slot size, no wider than the part the scrollbar leaves.
    void getControlSize(VSTGUI::CRect& size) override;
    VSTGUI::CView* createControl(const VSTGUI::CRect& rect, VSTGUI::CControlListener* listener, int32_t tag,
                                 Vantor::IAbstractDataSource* source, int32_t index) override;
    // A preset dragged inside the window tells the bank it entered at every
    // move: the slot under the pointer changes as over a container.
    void onDragEnter(VSTGUI::CDragContainer* drag, const VSTGUI::CPoint& where) override;

    PresetBankSlot* slot(int32_t index);
    // The selected slot's index, or -1.
    int32_t selectedSlot();

private:
    void wire(bool on);
    void onSlotSelectRequested(const void* sender, const unsigned int& slot);
    void onSlotAssigned(const void* sender, const PresetBrowserEvents::SlotAssignment& assignment);
    void onSelectionCleared(const void* sender, const Poco::UInt64& unused);
    // Slot s selected, every other one not (s = -1: none). GUI thread.
    void select(int32_t s);

    PresetBrowserEvents& events;
};
