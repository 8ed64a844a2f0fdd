// What the editor answers itself: the slider labels (parameter names, or in
// number mode the hosted parameter numbers), the buy-credits page and the
// outside host's I/O settings.
#include "EditorFixture.h"

#include "core/KelConfiguration.h"
#include "support/SwitchKel.h"

#include <cstring>
#include <string>

namespace {

std::string labelOf(PresetBrowserVsti& kel, int index)
{
    char text[PresetBrowserVstiEditor::labelSize];
    std::memset(text, 'x', sizeof(text));
    const PresetBrowserEvents::UserControlLabel query{index, text};
    kel.events.userControlLabelQuery.notify(nullptr, query);
    return std::string(text, strnlen(text, sizeof(text)));
}

std::string hostedName(AEffect* instrument, int parameter)
{
    char name[kVstMaxParamStrLen + 1] = {};
    instrument->dispatcher(instrument, effGetParamName, parameter, 0, name, 0);
    return name;
}

void* settingsHandle = nullptr;
int settingsCalls = 0;
void recordSettings(void* handle)
{
    settingsHandle = handle;
    ++settingsCalls;
}

} // namespace

// The test instrument maps user control 0 to its parameter 1 and control 1
// to its parameter 0; control 2 is not mapped.
TEST(EditorLabels, SliderLabelsNameOrNumberTheMappedHostedParameters)
{
    SwitchKel k;
    layDefaultSkin(k.home.db().folder());
    k.select(SwitchKel::testOne);
    AEffect* instrument = k.playing();
    ASSERT_NE(instrument, nullptr);
    auto* editor = dynamic_cast<PresetBrowserVstiEditor*>(k.kel->getEditor());
    ASSERT_NE(editor, nullptr);
    // The sliders that ask are in an open window.
    editor->platformType = VSTGUI::kOffscreen;
    int parent = 0;
    ASSERT_EQ(k.effect->dispatcher(k.effect, effEditOpen, 0, 0, &parent, 0), 1);
    struct Case {
        int index;
        std::string name;     // label mode names
        std::string number;   // label mode numbers
    };
    const Case cases[] = {{0, hostedName(instrument, 1), "1"},
                          {1, hostedName(instrument, 0), "0"},
                          {2, "", "-"},
                          {31, "", "-"},
                          {32, "", "-"},
                          {-1, "", "-"}};
    ASSERT_FALSE(cases[0].name.empty());
    for (const Case& c : cases)
        EXPECT_EQ(labelOf(*k.kel, c.index), c.name) << "index " << c.index;
    const Poco::UInt64 zero = 0;
    k.kel->events.userControlLabelModeToggled.notify(nullptr, zero);
    ASSERT_TRUE(editor->showsControlNumbers());
    for (const Case& c : cases)
        EXPECT_EQ(labelOf(*k.kel, c.index), c.number) << "index " << c.index;
    k.kel->events.userControlLabelModeToggled.notify(nullptr, zero);
    EXPECT_EQ(labelOf(*k.kel, 0), cases[0].name);
    k.effect->dispatcher(k.effect, effEditClose, 0, 0, nullptr, 0);
}

TEST_F(EditorTest, WithoutAnInstrumentEveryNumberLabelIsADash)
{
    ASSERT_TRUE(openEditor());
    const Poco::UInt64 zero = 0;
    kel->events.userControlLabelModeToggled.notify(nullptr, zero);
    for (int index : {0, 7, 31})
        EXPECT_EQ(labelOf(*kel, index), "-") << index;
    // The mode stays with the editor across openings of the window.
    closeEditor();
    ASSERT_TRUE(openEditor());
    EXPECT_EQ(labelOf(*kel, 0), "-");
}

TEST_F(EditorTest, TheBuyCreditsPageAndTheOutsideHostsSettings)
{
    // Both are asked for by widgets of the open window.
    ASSERT_TRUE(openEditor());
    const Poco::UInt64 zero = 0;
    kel->events.buyCreditsPageRequested.notify(nullptr, zero);
    EXPECT_EQ(pages->opened(), (std::vector<std::string>{makerWebAddress + "/kel/buy-credits"}));

    settingsCalls = 0;
    kel->events.openHostIORequested.notify(nullptr, zero);
    EXPECT_EQ(settingsCalls, 0) << "no outside host registered";
    int handle = 0;
    kel->tindraHandle = &handle;
    kel->tindraSettingsCallback = &recordSettings;
    kel->events.openHostIORequested.notify(nullptr, zero);
    EXPECT_EQ(settingsCalls, 1);
    EXPECT_EQ(settingsHandle, &handle);
    kel->tindraHandle = nullptr;
    kel->tindraSettingsCallback = nullptr;
}
