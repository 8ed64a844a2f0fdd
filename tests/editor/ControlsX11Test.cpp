// The bank and the sliders driven through an X server of the test's own, as
// a person's pointer reaches Kel's editor in a host's window: the current
// preset's name dragged onto an empty slot, and slider 1 dragged to move the
// hosted parameter it is mapped to, which the host records as automation.
#include "ControlsFixture.h"

#include "X11Fixtures.h"
#include "editor/ControlSlider.h"
#include "editor/CurrentPresetNameDisplayer.h"
#include "editor/PresetBank.h"

using namespace VSTGUI;

namespace {

class ControlsX11Test : public ControlsTest, protected HostDisplay {
protected:
    void SetUp() override
    {
        ASSERT_NE(display, nullptr);
        ControlsTest::SetUp();
    }
    // Reopens the editor in the parent window.
    void openInWindow()
    {
        closeEditor();
        editor->platformType = kX11EmbedWindowID;
        ASSERT_EQ(dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(parent))), 1);
        idle(2);
        XSync(display, False);
        window = frame()->getSystemWindow();
        ASSERT_NE(window, 0u);
    }
    // The pointer at a frame point, then what the server delivered.
    void pointerTo(const CPoint& where)
    {
        movePointer(display, window, static_cast<int>(where.x), static_cast<int>(where.y));
        XSync(display, False);
        idle();
    }
    void button(bool down)
    {
        pressButton(display, 1, down);
        XSync(display, False);
        idle();
    }

    Window window = 0;
};

} // namespace

TEST_F(ControlsX11Test, DragsThroughTheServerFillASlotAndMoveSliderOne)
{
    select(EditorHome::firstTone);
    ASSERT_NE(kel->playing.load(), nullptr);
    openInWindow();
    auto* name = one<CurrentPresetNameDisplayer>();
    auto* bank = one<PresetBank>();
    ASSERT_NE(name, nullptr);
    ASSERT_NE(bank, nullptr);
    events->clear();

    const CPoint from = at(name);
    const CPoint to = at(bank->slot(4));
    pointerTo(from);
    button(true);
    pointerTo(CPoint(from.x + 12, from.y + 8));
    pointerTo(to);
    pointerTo(CPoint(to.x + 1, to.y));
    button(false);
    idle();
    EXPECT_EQ(fired({"bankSlotAssignRequested", "bankSlotSelectRequested"}),
              (std::vector<std::string>{"bankSlotAssignRequested 4,700", "bankSlotSelectRequested 4"}));
    ASSERT_FALSE(events->of("bankSlotSelectRequested").empty());
    EXPECT_EQ(events->of("bankSlotSelectRequested").front().sender, nullptr);
    EXPECT_EQ(bank->slot(4)->presetId, EditorHome::firstTone);
    EXPECT_EQ(bank->selectedSlot(), 4);
    EXPECT_EQ(kel->bankSlotPresetId(4), EditorHome::firstTone);

    ControlSlider* slider = all<ControlSlider>().front();
    const double width = slider->getViewSize().getWidth();
    pointerTo(at(slider, width * 0.2, 5));
    button(true);
    pointerTo(at(slider, width * 0.5, 5));
    pointerTo(at(slider, width * 0.75, 5));
    button(false);
    EXPECT_GT(slider->getValue(), 0.6f);
    expectAutomated(0, slider->getValue());
    closeEditor();
}
