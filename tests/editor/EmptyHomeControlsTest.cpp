// The bank, the current preset's name and price, the sliders and the synth
// indicator over the base database, with no preset and no instrument.
#include "EditorFixture.h"

#include "editor/ControlSlider.h"
#include "editor/CurrentPresetNameDisplayer.h"
#include "editor/CurrentPresetPriceDisplayer.h"
#include "editor/PresetBank.h"
#include "editor/RealtimeSynthInfo.h"

using namespace VSTGUI;

TEST_F(EditorTest, AnEmptyDatabaseShowsEmptySlotsNamePriceLabelsAndNoMarks)
{
    ASSERT_TRUE(openEditor());
    editor->closeModalPanel();
    render("controls-empty-home");
    int slots = 0, names = 0, prices = 0, sliders = 0, indicators = 0;
    // Only the frame's direct children are visited, and views of other types are passed over. The
    // totals at the end make a missing or doubled control fail, which the checks inside the loop
    // would not notice.
    for (int32_t i = 0; i < frame()->getNbViews(); ++i) {
        CView* view = frame()->getView(i);
        if (auto* bank = dynamic_cast<PresetBank*>(view)) {
            // slots advances with s, so it equals slotCount only if exactly one bank was found;
            // two banks would give twice that.
            for (int32_t s = 0; s < PresetBank::slotCount; ++s, ++slots)
                EXPECT_EQ(bank->slot(s)->getVariantName(), Vantor::VARIANT_DISABLED) << s;
            // -1 stands for no slot selected.
            EXPECT_EQ(bank->selectedSlot(), -1);
        } else if (auto* name = dynamic_cast<CurrentPresetNameDisplayer*>(view)) {
            ++names;
            EXPECT_EQ(name->text, "");
            EXPECT_EQ(name->currentPresetId(), 0u);
        } else if (auto* price = dynamic_cast<CurrentPresetPriceDisplayer*>(view)) {
            ++prices;
            EXPECT_EQ(price->text, "");
        } else if (auto* slider = dynamic_cast<ControlSlider*>(view)) {
            // The buffer starts uninitialised, so getValueText has to write the terminator itself
            // even when the label is empty, and must still return true.
            char label[ControlSlider::valueTextSize];
            EXPECT_TRUE(slider->getValueText(label));
            EXPECT_STREQ(label, "") << slider->getTag();
            ++sliders;
        } else if (auto* info = dynamic_cast<RealtimeSynthInfo*>(view)) {
            ++indicators;
            EXPECT_EQ(info->soundingCount() + info->cachedCount(), 0);
        }
    }
    EXPECT_EQ(slots, PresetBank::slotCount);
    EXPECT_EQ(names, 1);
    EXPECT_EQ(prices, 1);
    EXPECT_EQ(sliders, 8);
    EXPECT_EQ(indicators, 1);
}
