// The editor's bank of 128 program slots over a real instance: numbered
// slots in one column, clicks that ask only for another filled slot, presets
// dropped (from the name display's drag or a drag container) stored by the
// core and kept in the state chunk and across openings, the highlight
// following program changes, and the look of each slot state by pixels.
#include "ControlsFixture.h"

#include "editor/CurrentPresetNameDisplayer.h"
#include "editor/PresetBank.h"
#include "platform/gui/CDragContainer.h"
#include "platform/gui/GuiQueue.h"
#include "plugin/PresetBrowserStateChunk.h"
#include "support/SwitchKel.h"

#include <cstring>
#include <thread>

using namespace VSTGUI;

namespace {

// Drives the bank by two routes: assign() fires the hub's assign request as a control would, while
// show() with a click, press or drop goes through the frame as the pointer does. Results are read
// back from the slots, from the bank's selection and from the event recorder. idle() lets pending
// GUI work run, so a test calls it between causing a change and checking its outcome.
class BankTest : public ControlsTest {
protected:
    // Looked up afresh on every call, so bank() and slot() still work after the editor has been
    // closed and reopened; a pointer kept from before would not.
    PresetBank* bank() const { return one<PresetBank>(); }
    PresetBankSlot* slot(int index) const { return bank()->slot(index); }
    // Scrolls slot index into view; the frame point of its centre.
    CPoint show(int index)
    {
        // Scrolling comes first because at() gives the slot's place as it is now. A point taken
        // earlier for another bank slot may be stale after this call.
        bank()->makeRectVisible(slot(index)->getViewSize());
        return at(slot(index));
    }
    void assign(unsigned slotIndex, Poco::UInt32 presetId)
    {
        // Only the address matters: it gives the event a non-null sender, and being static it
        // stays valid after the call.
        static const int sender = 0;
        const PresetBrowserEvents::SlotAssignment assignment{slotIndex, presetId};
        kel->events.bankSlotAssignRequested.notify(&sender, assignment);
        idle();
    }
    // The bank's events, as "name payload", and whether each had a sender.
    // The recorder hears last, so an event fired inside another one's
    // handler (the core's bankSlotAssigned) comes before it.
    std::vector<std::string> bankEvents() const
    {
        std::vector<std::string> lines;
        // With a start position of 0, rfind can match only at the beginning, so this is a prefix
        // test that drops events such as helpTextChanged.
        for (const EventRecorder::Event& e : events->all())
            if (e.name.rfind("bank", 0) == 0)
                lines.push_back(e.name + " " + e.payload + (e.sender ? "" : " (no sender)"));
        return lines;
    }
    Poco::UInt32 currentPreset() const { return kel->context->currentPresetId; }
};

} // namespace

TEST_F(BankTest, OneColumnOf128NumberedSlotsEmptyAndUnselectedAtFirst)
{
    ASSERT_NE(bank(), nullptr);
    ASSERT_EQ(bank()->getBoxCount(), PresetBank::slotCount);
    const CRect first = slot(0)->getViewSize();
    for (int i = 0; i < PresetBank::slotCount; ++i) {
        PresetBankSlot* s = slot(i);
        // Labels count from 1 and indices from 0: slot 0 reads "1" and slot 127 reads "128".
        EXPECT_EQ(s->text, std::to_string(i + 1));
        EXPECT_EQ(s->index(), i);
        EXPECT_EQ(s->getViewSize().left, first.left) << i;
        // A lower bound, so gaps between slots are allowed but overlaps are not: with slots 20
        // high, slot 3 must start at least 60 below the first.
        EXPECT_GE(s->getViewSize().top, first.top + i * first.getHeight()) << i;
        EXPECT_EQ(s->presetId, 0u) << i;
        EXPECT_EQ(s->getVariantName(), Vantor::VARIANT_DISABLED) << i;
    }
    EXPECT_EQ(bank()->selectedSlot(), -1);
    render("bank-empty");
}

TEST_F(BankTest, AClickAsksOnlyForAnotherFilledSlot)
{
    // Two different presets, so that the playing id tells which slot was loaded.
    assign(3, EditorHome::firstTone);
    assign(5, EditorHome::firstTone + 1);
    click(show(5));
    ASSERT_EQ(bank()->selectedSlot(), 5);
    ASSERT_EQ(currentPreset(), EditorHome::firstTone + 1);
    struct Case {
        int slot;
        std::vector<std::string> fired;
        int selected;
        Poco::UInt32 playing;
    } cases[] = {
        {7, {}, 5, EditorHome::firstTone + 1},                                   // empty
        {5, {}, 5, EditorHome::firstTone + 1},                                   // already selected
        {3, {"bankSlotSelectRequested 3"}, 3, EditorHome::firstTone},             // another filled slot
    };
    // The cases share one bank and run in order. The first two expect slot 5 to stay selected, so
    // the click that moves the selection to 3 has to come last.
    for (const Case& c : cases) {
        events->clear();
        const CPoint where = show(c.slot);
        click(where);
        idle();
        EXPECT_EQ(bankEvents(), c.fired) << "slot " << c.slot;
        // Passes without checking anything when no request was fired; the comparison of
        // bankEvents() above covers that case.
        for (const EventRecorder::Event& e : events->of("bankSlotSelectRequested"))
            EXPECT_EQ(e.sender, static_cast<const void*>(slot(c.slot)));
        EXPECT_EQ(bank()->selectedSlot(), c.selected) << "slot " << c.slot;
        EXPECT_EQ(currentPreset(), c.playing) << "slot " << c.slot;
    }
}

TEST_F(BankTest, ADropAssignsAndHighlightsWhileThePlayingPresetStays)
{
    select(EditorHome::firstTone);
    ASSERT_EQ(currentPreset(), EditorHome::firstTone);
    events->clear();

    // A file and a text are skipped; each preset item is assigned.
    Vantor::gui::ItemDragContainer drag;
    drag.addFile(home.db().folder() + "some.fxp");
    drag.addText("Pad");
    drag.addPreset(EditorHome::firstSoft);
    EXPECT_TRUE(frame()->onDrop(&drag, show(9)));
    idle();
    // Payloads are slot and preset id, 715 being firstSoft. The select request carries no sender
    // here, whereas a click sends its slot: this one moves the highlight but leaves the playing
    // preset alone.
    EXPECT_EQ(bankEvents(), (std::vector<std::string>{"bankSlotAssigned 9,715", "bankSlotAssignRequested 9,715",
                                                      "bankSlotSelectRequested 9 (no sender)"}));
    EXPECT_EQ(slot(9)->presetId, EditorHome::firstSoft);
    EXPECT_EQ(bank()->selectedSlot(), 9);
    EXPECT_EQ(currentPreset(), EditorHome::firstTone);

    // Files alone fire nothing and are still taken.
    events->clear();
    Vantor::gui::ItemDragContainer files;
    files.addFile(home.db().folder() + "other.fxp");
    EXPECT_TRUE(frame()->onDrop(&files, show(10)));
    idle();
    EXPECT_TRUE(bankEvents().empty());
    EXPECT_EQ(slot(10)->presetId, 0u);

    // The host's bank chunk holds it, and a reopened window shows it.
    void* data = nullptr;
    // In VST 2 an index of 0 asks for the whole bank rather than one program. The plug-in sets
    // data to its own buffer and returns the size in bytes.
    const VstIntPtr size = dispatch(effGetChunk, 0, 0, &data);
    const std::size_t at9 = PresetBrowserStateChunk::bankSlotsOffset + 9 * PresetBrowserStateChunk::slotSize;
    // Must stop the test before the copy below, which would otherwise read past the end of a short
    // chunk.
    ASSERT_GE(static_cast<std::size_t>(size), at9 + 4);
    Poco::UInt32 stored = 0;
    // Copied rather than read through a cast pointer, since the slot's offset need not be aligned
    // for a 32-bit integer.
    std::memcpy(&stored, static_cast<const char*>(data) + at9, 4);
    EXPECT_EQ(stored, EditorHome::firstSoft);
    closeEditor();
    ASSERT_TRUE(openEditor());
    idle();
    EXPECT_EQ(slot(9)->presetId, EditorHome::firstSoft);
    render("bank-dropped");
}

TEST_F(BankTest, TheNameDisplayDragsTheCurrentPresetOntoASlot)
{
    select(EditorHome::firstKars);
    auto* name = one<CurrentPresetNameDisplayer>();
    ASSERT_NE(name, nullptr);
    const CPoint from = at(name);
    const CPoint to = show(12);
    press(from);
    // A short move with the button held, then the long one: the drag is under way before release,
    // as the hover look on slot 12 shows.
    move(CPoint(from.x + 10, from.y + 10));
    move(to);
    EXPECT_TRUE(slot(12)->hovered) << "a passing drag shows the hover look";
    EXPECT_EQ(slot(12)->getVariantName(), Vantor::VARIANT_HOVER);
    render("bank-drag-over");
    // Cleared between hovering and release, so the list below holds only what the drop itself
    // fires.
    events->clear();
    release(to);
    idle();
    EXPECT_EQ(bankEvents(), (std::vector<std::string>{"bankSlotAssigned 12,730", "bankSlotAssignRequested 12,730",
                                                      "bankSlotSelectRequested 12 (no sender)"}));
    EXPECT_EQ(slot(12)->presetId, EditorHome::firstKars);
    EXPECT_EQ(currentPreset(), EditorHome::firstKars);
}

TEST_F(BankTest, ADragAcrossTheBankHoversOnlyTheSlotUnderThePointer)
{
    Vantor::gui::ItemDragContainer drag;
    drag.addPreset(EditorHome::firstTone);
    // The editor's own drags tell the bank it was entered at every move.
    bank()->onDragEnter(&drag, show(0));
    EXPECT_TRUE(slot(0)->hovered);
    // No leave is sent for slot 0, so the bank itself has to end the old hover when the pointer
    // enters another slot.
    bank()->onDragEnter(&drag, at(slot(1)));
    EXPECT_FALSE(slot(0)->hovered);
    EXPECT_TRUE(slot(1)->hovered);
    bank()->onDragLeave(&drag, at(slot(1)));
    EXPECT_FALSE(slot(1)->hovered);
    // Slot 0's help is withdrawn before slot 1's is set. The other way round, the "(null)" would
    // wipe the new slot's text.
    EXPECT_EQ(events->payloads("helpTextChanged"),
              (std::vector<std::string>{PresetBankSlot::emptyHelp, "(null)", PresetBankSlot::emptyHelp, "(null)"}));
}

TEST_F(BankTest, EachStateDrawsItsVariant)
{
    assign(0, EditorHome::firstTone);
    assign(1, EditorHome::firstTone + 1);
    assign(2, EditorHome::firstTone + 2);
    kel->events.bankSlotSelectRequested.notify(nullptr, 1u);
    idle();
    // Slot 3 empty and selected, 4 empty under the pointer, 5 empty.
    struct Case {
        int slot;
        bool selected;
        bool hovered;
        const char* variant;
    } cases[] = {
        {0, false, false, Vantor::VARIANT_NONE},      {1, true, false, Vantor::VARIANT_SELECTED},
        {2, false, true, Vantor::VARIANT_HOVER},      {3, true, false, Vantor::VARIANT_DISABLED},
        {4, false, true, Vantor::VARIANT_HOVER},      {5, false, false, Vantor::VARIANT_DISABLED},
        {1, true, true, Vantor::VARIANT_SELECTED},
    };
    // The table fixes which state wins: a filled selected slot looks selected even under the
    // pointer, hover beats empty, and empty beats selected, as slot 3 shows.
    for (const Case& c : cases) {
        PresetBankSlot* s = slot(c.slot);
        bank()->makeRectVisible(s->getViewSize());
        s->setValue(c.selected ? 1.f : 0.f);
        if (c.hovered)
            s->pointerEntered();
        render("bank-variant-" + std::to_string(c.slot));
        EXPECT_EQ(s->getVariantName(), c.variant) << c.slot;
        // Inside the border, clear of the centred number.
        EXPECT_EQ(pixel(at(s, 4, s->getViewSize().getHeight() / 2)),
                  Vantor::PresetBankSlotLook::properties(c.variant)->backgroundColor)
            << "slot " << c.slot << " as " << (c.variant ? c.variant : "default");
        // Puts the slot back as the bank has it, with only slot 1 selected, because slot 1 is
        // drawn again in the last case.
        s->pointerLeft();
        s->setValue(c.slot == 1 ? 1.f : 0.f);
    }
}

TEST_F(BankTest, EventsFromOtherThreadsAndBadSlotsReachTheSlotsSafely)
{
    std::thread host([&] {
        // Five assignments to the same slot; the last, firstTone + 4, must win, so queued events
        // have to arrive in the order they were fired.
        for (Poco::UInt32 id = EditorHome::firstTone; id < EditorHome::firstTone + 5; ++id) {
            const PresetBrowserEvents::SlotAssignment assignment{7u, id};
            kel->events.bankSlotAssigned.notify(nullptr, assignment);
        }
        // Valid indices end at 127, so 128 is the first one outside.
        const PresetBrowserEvents::SlotAssignment outside{128u, EditorHome::firstTone};
        kel->events.bankSlotAssigned.notify(nullptr, outside);
        kel->events.bankSlotSelectRequested.notify(nullptr, 7u);
        // Fired after the request for slot 7, so the selection would show it if an index out of
        // range changed anything.
        kel->events.bankSlotSelectRequested.notify(nullptr, 500u);
    });
    // After the join the events have been fired, yet slot 7 is still empty: the change waits for
    // idle() on this thread.
    host.join();
    EXPECT_EQ(slot(7)->presetId, 0u) << "set on the host's thread";
    idle();
    EXPECT_EQ(slot(7)->presetId, EditorHome::firstTone + 4);
    EXPECT_EQ(bank()->selectedSlot(), 7);

    // Fired on the test's own thread, these take effect at once, with no idle() before the checks.
    kel->events.bankSelectionCleared.notify(nullptr, 0);
    EXPECT_EQ(bank()->selectedSlot(), -1);
    // Slot 2 is empty and is highlighted all the same: the rule that only filled slots are chosen
    // applies to clicks, not to this event.
    kel->events.bankSlotSelectRequested.notify(nullptr, 2u);
    EXPECT_EQ(bank()->selectedSlot(), 2);
}

TEST_F(BankTest, AProgramChangeMovesTheHighlight)
{
    assign(3, EditorHome::firstTone);
    assign(6, EditorHome::firstSoft);
    dispatch(effMainsChanged, 0, 1);
    // 0xC0 is a program change on the first MIDI channel. Its program number counts from 0, so 6
    // means slot(6), labelled "7".
    SwitchKel::sendMidi(effect, {{0, 0xC0, 6, 0}});
    std::vector<float> left(512), right(512);
    float* outputs[2] = {left.data(), right.data()};
    // The order matters: the audio call takes up the MIDI event, deliverAudioRequests() passes on
    // what it asked for, and idle() brings the result to the editor.
    effect->processReplacing(effect, nullptr, outputs, 512);
    kel->deliverAudioRequests();
    idle();
    EXPECT_EQ(bank()->selectedSlot(), 6);
    // Unlike a drop, a program change loads the slot's preset as well as moving the highlight.
    EXPECT_EQ(currentPreset(), EditorHome::firstSoft);
}
