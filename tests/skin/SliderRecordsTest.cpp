// Slider records: the keys of the default and hover records, the shared
// record of the handle, and skin errors met by drawing and value setting.
#include "skin/PanelNames.h"
#include "skin/Slider.h"

#include "GuiFixtures.h"
#include "platform/gui/CFontDesc.h"
#include "support/SkinFolder.h"

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include <functional>

using namespace VSTGUI;
using namespace Vantor;

namespace {

using Control = Slider<ControlSliderClassName>;
using Bandwidth = Slider<BandwidthSliderClassName>;

// Builds a skin with the full set of keys for one slider class. Each colour has a different
// number, so that a field filled from the wrong key shows up: the fill #030303 must print as
// 3,3,3,255.
std::string sliderKeys(const std::string& name)
{
    return name + ".borderColor = #010101\n" + name + ".backgroundColor = #020202\n" + name +
           ".fillColor = #030303\n" + name + ".handleBorderColor = #040404\n" + name +
           ".handleBackgroundColor = #050505\n" + name + ".font = Sans-11\n" + name + ".textColor = #060606\n" +
           name + ".handleSize = 8x16\n" + name + ".size = 208x20\n";
}

// Flattens a record to one line in a fixed order, which the expected texts below rely on. The
// font's style is left out, so a wrong style would not be noticed here.
std::string recordText(const SliderProperties* p)
{
    return colorText(p->borderColor) + " " + colorText(p->backgroundColor) + " " + colorText(p->fillColor) + " " +
           colorText(p->handleBorderColor) + " " + colorText(p->handleBackgroundColor) + " " +
           p->font->getName() + "-" + std::to_string(static_cast<int>(p->font->getSize())) + " " +
           colorText(p->textColor);
}

// A function template, so that one instantiation for each variant can be put straight into the
// table as a reader.
template <const char* V>
std::string controlRecord()
{
    return recordText(Control::Properties<V>::get());
}

// Removes the first occurrence of a line and works on its own copy of the skin. The line must
// match exactly, line break included: if it is not found the skin comes back unchanged, and a test
// for a missing key would then run with the key present.
std::string without(std::string skin, const std::string& line)
{
    size_t at = skin.find(line);
    return at == std::string::npos ? skin : skin.erase(at, line.size());
}

} // namespace

TEST(SliderRecordsTest, KeysOfEachRecord)
{
    const std::string plain = sliderKeys("ControlSlider");
    // The default record in the order used by recordText(); the rows for hover change single
    // fields of it.
    const char* defaults = "1,1,1,255 2,2,2,255 3,3,3,255 4,4,4,255 5,5,5,255 Sans-11 6,6,6,255";
    struct Case {
        std::string skin;
        std::function<std::string()> read;
        std::string expected;
    } cases[] = {
        {plain, controlRecord<VARIANT_NONE>, defaults},
        // Without hover keys the hover record equals the default one.
        {plain, controlRecord<VARIANT_HOVER>, defaults},
        {plain + "ControlSlider.fillColor.hover = #FF0000\nControlSlider.font.hover = Sans-20\n",
         controlRecord<VARIANT_HOVER>, "1,1,1,255 2,2,2,255 255,0,0,255 4,4,4,255 5,5,5,255 Sans-20 6,6,6,255"},
        // A hover key alone: the hover record builds, the default one fails.
        {without(plain, "ControlSlider.fillColor = #030303\n") + "ControlSlider.fillColor.hover = #FF0000\n",
         controlRecord<VARIANT_HOVER>, "1,1,1,255 2,2,2,255 255,0,0,255 4,4,4,255 5,5,5,255 Sans-11 6,6,6,255"},
        {without(plain, "ControlSlider.fillColor = #030303\n") + "ControlSlider.fillColor.hover = #FF0000\n",
         controlRecord<VARIANT_NONE>, "Not found: ControlSlider.fillColor"},
        {without(plain, "ControlSlider.textColor = #060606\n"), controlRecord<VARIANT_NONE>,
         "Not found: ControlSlider.textColor"},
        // The shared record: two required points.
        {plain, [] { return pointText(Control::GlobalProperties::get()->handleSize); }, "8,16"},
        {without(plain, "ControlSlider.handleSize = 8x16\n") + "ControlSlider.handleSize = (8, 12)\n",
         [] { return pointText(Control::GlobalProperties::get()->handleSize); }, "8,12"},
        {without(plain, "ControlSlider.handleSize = 8x16\n") + "ControlSlider.handleSize = 8 x 12\n",
         [] { return pointText(Control::GlobalProperties::get()->handleSize); },
         "Syntax error: ControlSlider.handleSize"},
        {without(plain, "ControlSlider.size = 208x20\n"),
         [] { return pointText(Control::GlobalProperties::get()->handleSize); }, "Not found: ControlSlider.size"},
        // Each class reads its own keys.
        {plain + sliderKeys("Options.BandwidthSlider") + "Options.BandwidthSlider.textColor = #FFFFFF\n",
         [] { return colorText(Control::Properties<VARIANT_NONE>::get()->textColor) + " " +
                     colorText(Bandwidth::Properties<VARIANT_NONE>::get()->textColor); },
         "6,6,6,255 255,255,255,255"},
    };
    for (const Case& c : cases) {
        // This skin is given no colour table, so the rows write their colours as hex values.
        SkinFolder skin(c.skin);
        EXPECT_EQ(c.expected, readOutcome(c.read)) << c.skin;
    }
}

TEST(SliderRecordsTest, SliderMeetsSkinErrorsWhereItUsesTheRecords)
{
    // The fill colour exists for hover only: the hover record can be built, the default one
    // cannot.
    SkinFolder skin(without(sliderKeys("ControlSlider"), "ControlSlider.fillColor = #030303\n") +
                    "ControlSlider.fillColor.hover = #FF0000\n");
    // Construction succeeds although the default record cannot be built, so the record is not
    // needed before drawing.
    auto* slider = new Control(CRect(0, 0, 208, 20));
    // The slider has no look for this selector and answers with null, without trying to build a
    // record.
    EXPECT_EQ(nullptr, slider->getProperties(VARIANT_SELECTED));
    EXPECT_TRUE(slider->isTypeOf("Slider"));
    EXPECT_FALSE(slider->isTypeOf("VectorBox"));
    slider->setValue(0.5f);
    // The 8 wide handle can travel 208 - 8 = 200, so 0.5 puts its left edge at 100 and its right
    // at 108. Vertically it is centred: (20 - 16) / 2 = 2, which gives 2 to 18.
    EXPECT_EQ(CRect(100, 2, 108, 18), slider->getHandleRect());
    COffscreenContext context(208, 20);
    EXPECT_THROW(slider->draw(&context), Poco::NotFoundException);
    // Hovering does not avoid the error, although the hover record alone could be built from these
    // keys: drawing still needs the default record.
    slider->hovered = true;
    EXPECT_THROW(slider->draw(&context), Poco::NotFoundException);
    slider->forget();

    // The throw below requires that the handle record built from the first skin is no longer in
    // use.
    SkinFolder noHandle(without(sliderKeys("ControlSlider"), "ControlSlider.handleSize = 8x16\n"));
    auto* other = new Control(CRect(0, 0, 208, 20));
    // The handle size is first needed when a value is set, so the error appears here and not in
    // the constructor.
    EXPECT_THROW(other->setValue(0.5f), Poco::NotFoundException);
    other->forget();
}
