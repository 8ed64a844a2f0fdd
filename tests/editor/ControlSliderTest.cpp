// The eight user-control sliders and the synth indicator over a real
// instance: the control a slider stands for in each bank, its menu (learn,
// the bank for all eight with its check mark, dismissed) through a presenter
// that picks by title, Ctrl+click and the double click, labels, the bank
// forgotten by a new window, values handed over from other threads, a drag
// that reaches the hosted instrument and the host's automation; and the
// indicator's marks by pixels, its right click and its counts after a reopen.
#include "ControlsFixture.h"

#include "editor/ControlSlider.h"
#include "editor/RealtimeSynthInfo.h"
#include "platform/gui/COptionMenu.h"
#include "platform/gui/GuiQueue.h"
#include "platform/gui/Utf8.h"

#include <Poco/Delegate.h>

#include <cstring>
#include <set>
#include <thread>

using namespace VSTGUI;

namespace {

// Describes the menu it is shown ("Learn, *Bank 2, ...") and picks the entry
// titled pick; an empty pick dismisses it.
class PickingPresenter : public Vantor::gui::MenuPresenter {
public:
    // Writes each title in menu order, with a star before the checked entry, so one string
    // comparison covers order, titles and check mark. A pick that matches no title returns the
    // default-built choice, just as an empty pick does.
    Vantor::gui::MenuChoice present(COptionMenu& menu, CFrame*, const CPoint&) override
    {
        shown.clear();
        Vantor::gui::MenuChoice choice;
        for (int32_t i = 0; i < menu.getNbEntries(); ++i) {
            CMenuItem* item = menu.getEntry(i);
            shown += std::string(i ? ", " : "") + (item->isChecked() ? "*" : "") + item->getTitle();
            if (!pick.empty() && pick == item->getTitle())
                choice = {&menu, i};
        }
        // Counts on through the whole test, since only shown is cleared per menu; a test that
        // expects 0 relies on SetUp having made a fresh presenter.
        ++shownCount;
        return choice;
    }
    std::string pick;
    std::string shown;
    int shownCount = 0;
};

// Puts a PickingPresenter in place of the installed menu presenter for the length of each test, so
// a right click on a slider is answered at once by title.
class SliderTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        presenter = std::make_shared<PickingPresenter>();
        // The presenter it replaces is kept so that TearDown can put it back.
        previous = Vantor::gui::installMenuPresenter(presenter);
    }
    void TearDown() override
    {
        // Restored before the editor closes, so the next test starts from the presenter that was
        // installed before this one.
        Vantor::gui::installMenuPresenter(previous);
        ControlsTest::TearDown();
    }
    // Searches the frame on each call, so the pointers are current even after the editor has been
    // closed and reopened. The index in the vector is the slider's position from 0 to 7.
    std::vector<ControlSlider*> sliders() const { return all<ControlSlider>(); }
    // Opens position's menu and picks title there.
    void menu(int position, const std::string& title)
    {
        // Must be set before the click, because the presenter reads it while the menu is being
        // shown.
        presenter->pick = title;
        click(at(sliders()[static_cast<size_t>(position)]), kRButton);
        idle();
    }

    // What a menu choice fires: learn's help text (the hover texts left
    // out), learn requests, banks and value changes.
    std::vector<std::string> menuEvents() const
    {
        // Lines come back as "name payload" in firing order. Moving the mouse over a slider fires
        // help texts too, so the hover text and the null text are dropped; otherwise a dismissed
        // menu could not be checked as an empty list.
        std::vector<std::string> lines;
        for (const std::string& line : fired({"helpTextChanged", "midiLearnRequested", "userControlBankSelected",
                                              "userControlChangeRequested"}))
            if (line != std::string("helpTextChanged ") + ControlSlider::hoverHelp && line != "helpTextChanged (null)")
                lines.push_back(line);
        return lines;
    }

    // Shared with the installed presenter: tests set pick and read shown and shownCount through
    // this pointer.
    std::shared_ptr<PickingPresenter> presenter;
    std::shared_ptr<Vantor::gui::MenuPresenter> previous;
};

} // namespace

// Walks one window through banks 0, 2 and 3. A slider's control is bank * 8 + position, so a bank
// picked on one slider has to show on all eight.
TEST_F(SliderTest, TheMenuLearnsTheControlAndPicksTheBankOfAllEight)
{
    ASSERT_EQ(sliders().size(), 8u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(sliders()[static_cast<size_t>(i)]->userControl(), i);

    menu(0, "Bank 2");
    // The star is still on Bank 0, since the text was put together before the choice of Bank 2 was
    // returned.
    EXPECT_EQ(presenter->shown, "Learn, *Bank 0, Bank 1, Bank 2, Bank 3");
    events->clear();
    click(at(sliders()[3], 40, 5));
    const std::vector<std::string> changes = fired({"userControlChangeRequested"});
    ASSERT_EQ(changes.size(), 1u);
    // A prefix test: position 3 in bank 2 is control 2 * 8 + 3 = 19. The value after the comma
    // depends on where in the slider the click landed, so it is left open.
    EXPECT_EQ(changes[0].rfind("userControlChangeRequested 19,", 0), 0u) << changes[0];

    events->clear();
    menu(5, "Bank 3");
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(sliders()[static_cast<size_t>(i)]->userControl(), 24 + i);
    // Drawing makes the sliders ask for their labels, which is what the queries collected below
    // come from.
    render("sliders-bank-3");
    std::set<std::string> asked;
    // The control number is the part of the payload before the comma. The set folds repeated
    // queries from several draws into one entry per control.
    for (const std::string& payload : events->payloads("userControlLabelQuery"))
        asked.insert(payload.substr(0, payload.find(',')));
    EXPECT_EQ(asked, (std::set<std::string>{"24", "25", "26", "27", "28", "29", "30", "31"}));

    events->clear();
    menu(3, "Learn");
    EXPECT_EQ(presenter->shown, "Learn, Bank 0, Bank 1, Bank 2, *Bank 3");
    // Position 3 in bank 3 is control 24 + 3 = 27; the help text has to come before the learn
    // request.
    EXPECT_EQ(menuEvents(), (std::vector<std::string>{std::string("helpTextChanged ") + ControlSlider::learnHelp,
                                                      "midiLearnRequested 27"}));

    events->clear();
    menu(1, "");
    EXPECT_EQ(presenter->shown, "Learn, Bank 0, Bank 1, Bank 2, *Bank 3");
    EXPECT_TRUE(menuEvents().empty());
    EXPECT_EQ(sliders()[1]->userControl(), 25);
}

// Checks that a reset fires a single change to 0, and that a double click with either button
// changes the label mode and nothing else.
TEST_F(SliderTest, CtrlClickResetsAndADoubleClickOnlyTogglesTheLabels)
{
    ControlSlider* slider = sliders()[1];
    click(at(slider, slider->getViewSize().getWidth() * 0.6, 5));
    // The slider must be away from 0 first, or the reset below would prove nothing.
    ASSERT_GT(slider->getValue(), 0.4f);
    events->clear();
    click(at(slider, 20, 5), kLButton | kControl);
    EXPECT_EQ(fired({"userControlChangeRequested"}), (std::vector<std::string>{"userControlChangeRequested 1,0"}));
    EXPECT_EQ(slider->getValue(), 0.f);

    for (int32_t button : {kLButton, kRButton}) {
        events->clear();
        const bool before = editor->showsControlNumbers();
        // At 0.8 of the width a plain click would give a clearly non-zero value, so the 0 checked
        // below shows that the position was ignored. For the right button, shownCount staying 0
        // shows that no menu opened either.
        click(at(slider, slider->getViewSize().getWidth() * 0.8, 5), button | kDoubleClick);
        EXPECT_EQ(fired({"userControlLabelModeToggled", "userControlChangeRequested"}),
                  std::vector<std::string>{"userControlLabelModeToggled"});
        EXPECT_NE(editor->showsControlNumbers(), before);
        EXPECT_EQ(slider->getValue(), 0.f);
        EXPECT_EQ(presenter->shownCount, 0);
    }
}

// A person's double click: a single press and release, then the press that
// carries the double-click flag. Its first press set the value at the
// pointer; the double click takes it back, for the host too.
TEST_F(SliderTest, ADoubleClickAwayFromTheHandleLeavesTheValue)
{
    select(EditorHome::firstTone);
    ASSERT_NE(kel->playing.load(), nullptr);
    ControlSlider* slider = sliders()[0];
    const double width = slider->getViewSize().getWidth();
    press(at(slider, width / 2, 5));
    // Ends 40 past the right edge, so the value has to stop at the top of its range, exactly 1.
    move(at(slider, width + 40, 5));
    release(at(slider, width + 40, 5));
    const float value = slider->getValue();
    ASSERT_EQ(value, 1.f);
    const bool numbers = editor->showsControlNumbers();
    // Half the width is far from the handle at 1, so this first click does move the value and the
    // double click has something to take back.
    click(at(slider, width / 2, 5));
    click(at(slider, width / 2, 5), kLButton | kDoubleClick);
    EXPECT_NE(editor->showsControlNumbers(), numbers);
    EXPECT_EQ(slider->getValue(), value);
    // The host's last automation must carry the restored 1, not the value of the first click.
    expectAutomated(0, value);
}

TEST_F(SliderTest, LabelsNameOrNumberTheMappedParameterOfTheInstrument)
{
    // Without an instrument: empty names, "-" numbers.
    struct Mode {
        bool numbers;
        std::vector<std::string> loaded;     // controls 0, 1, 2
        std::vector<std::string> unloaded;
    };
    select(EditorHome::firstTone);
    ASSERT_NE(kel->playing.load(), nullptr);
    char name0[PresetBrowserVstiEditor::labelSize] = {}, name1[PresetBrowserVstiEditor::labelSize] = {};
    kel->getUserControlName(0, name0);
    kel->getUserControlName(1, name1);
    // With an empty first name, a slider that wrote no label at all would pass the name check.
    ASSERT_STRNE(name0, "");
    // In number mode control 0 reads "1" and control 1 reads "0", so a slider that printed its own
    // control number would fail. Control 2 has an empty name and the number "-".
    const Mode modes[] = {{false, {name0, name1, ""}, {}}, {true, {"1", "0", "-"}, {}}};
    for (const Mode& m : modes) {
        // Toggles only when the mode differs, so the loop works from whichever mode the editor is
        // in.
        if (editor->showsControlNumbers() != m.numbers)
            click(at(sliders()[0]), kLButton | kDoubleClick);
        ASSERT_EQ(editor->showsControlNumbers(), m.numbers);
        for (int i = 0; i < 3; ++i) {
            char label[ControlSlider::valueTextSize];
            EXPECT_TRUE(sliders()[static_cast<size_t>(i)]->getValueText(label));
            EXPECT_EQ(std::string(label), m.loaded[static_cast<size_t>(i)]) << i << (m.numbers ? " numbers" : " names");
        }
        render(std::string("slider-labels-") + (m.numbers ? "numbers" : "names"));
    }
}

TEST_F(SliderTest, ALongLabelIsCutOnACharacterAndTerminated)
{
    // A label writer that fills the whole buffer, unterminated: "a" and 21
    // three-byte characters.
    struct Writer {
        void onQuery(const void*, const PresetBrowserEvents::UserControlLabel& query)
        {
            std::string text = "a";
            for (int i = 0; i < 21; ++i)
                text += "音";
            // 1 + 21 * 3 = 64 bytes, copied without a terminator.
            std::memcpy(std::get<1>(query), text.data(), ControlSlider::valueTextSize);
        }
    } writer;
    kel->events.userControlLabelQuery += Poco::delegate(&writer, &Writer::onQuery);
    char label[ControlSlider::valueTextSize];
    sliders()[0]->getValueText(label);
    // The delegate holds a plain pointer to writer, so it has to be removed before the local goes
    // away.
    kel->events.userControlLabelQuery -= Poco::delegate(&writer, &Writer::onQuery);
    std::string expected = "a";
    // Twenty characters end at byte 61. The terminator needs one of the 64 bytes, which would
    // split the 21st character, so that one is dropped whole.
    for (int i = 0; i < 20; ++i)
        expected += "音";
    EXPECT_EQ(std::string(label), expected);
}

TEST_F(SliderTest, ANewWindowShowsBankZero)
{
    menu(2, "Bank 3");
    // Bank 3 is in force before the close: 3 * 8 + 2 = 26.
    ASSERT_EQ(sliders()[2]->userControl(), 26);
    closeEditor();
    ASSERT_TRUE(openEditor());
    idle();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(sliders()[static_cast<size_t>(i)]->userControl(), i);
    const PresetBrowserEvents::UserControlValue change{2, 0.75f};
    // Control 2 reaches the slider at position 2 only if the new window is in bank 0. Sent from
    // the test's own thread, the value is expected at once, with no idle between.
    kel->events.userControlChanged.notify(nullptr, change);
    EXPECT_EQ(sliders()[2]->getValue(), 0.75f);
}

TEST_F(SliderTest, ValuesFromAnotherThreadLeaveEachSliderAtItsLastValue)
{
    menu(0, "Bank 1");
    // Empties the queue so that the count below covers only what the thread posts.
    Vantor::gui::GuiQueue::instance().drain();
    std::thread audioReport([&] {
        for (int round = 1; round <= 40; ++round)
            for (int control = 0; control < 32; ++control) {
                const PresetBrowserEvents::UserControlValue change{control, round / 40.0f - control / 100.0f};
                kel->events.userControlChanged.notify(nullptr, change);
            }
    });
    // Joined before draining, so all 40 * 32 = 1280 changes are in and the number of closures does
    // not depend on timing.
    audioReport.join();
    EXPECT_EQ(Vantor::gui::GuiQueue::instance().drain(), 32u) << "one closure per control";
    // The last round gives 1 - control / 100, and bank 1 starts at control 8, so position 0 ends
    // at 0.92 and position 7 at 0.85.
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(sliders()[static_cast<size_t>(i)]->getValue(), 1.0f - (8 + i) / 100.0f) << i;
}

TEST_F(SliderTest, AutomationFromTheHostsAudioThreadLeavesEachSliderAtItsLastValue)
{
    select(EditorHome::firstTone);
    ASSERT_NE(kel->playing.load(), nullptr);
    Vantor::gui::GuiQueue::instance().drain();
    std::thread audio([&] {
        std::vector<float> left(64), right(64);
        float* outputs[2] = {left.data(), right.data()};
        for (int round = 1; round <= 40; ++round) {
            for (int control = 0; control < 8; ++control)
                effect->setParameter(effect, control, round / 40.0f - control / 100.0f);
            // Each round of parameters is followed by a block of 64 frames, as a host would do on
            // its audio thread.
            effect->processReplacing(effect, nullptr, outputs, 64);
        }
    });
    audio.join();
    // Called once the audio thread has ended and before the drain, so that what it hands to the
    // queue is delivered too. Position 3 then ends at 1 - 0.03 = 0.97.
    kel->deliverAudioRequests();
    Vantor::gui::GuiQueue::instance().drain();
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(sliders()[static_cast<size_t>(i)]->getValue(), 1.0f - i / 100.0f) << i;
}

TEST_F(SliderTest, DraggingSliderOneMovesTheHostedParameterAndIsAutomated)
{
    select(EditorHome::firstTone);
    ASSERT_NE(kel->playing.load(), nullptr);
    ControlSlider* slider = sliders()[0];
    const double width = slider->getViewSize().getWidth();
    press(at(slider, width * 0.2, 5));
    move(at(slider, width * 0.5, 5));
    move(at(slider, width * 0.7, 5));
    release(at(slider, width * 0.7, 5));
    // Only a lower bound for a pointer released at 0.7 of the width; the exact value is then
    // compared between slider, hosted parameter and host.
    EXPECT_GT(slider->getValue(), 0.6f);
    expectAutomated(0, slider->getValue());
}

namespace {

class SynthInfoTest : public ControlsTest {
protected:
    // Null unless the frame holds exactly one indicator, and looked up again on each call, so it
    // follows a reopened window.
    RealtimeSynthInfo* info() const { return one<RealtimeSynthInfo>(); }
    void counts(int sounding, int cached)
    {
        const PresetBrowserEvents::RealtimeSynthInfo reported{sounding, cached};
        kel->events.realtimeSynthInfoChanged.notify(nullptr, reported);
    }
};

} // namespace

TEST_F(SynthInfoTest, MarksFillTheBoxFromTheBottomRightCachedFirst)
{
    ASSERT_NE(info(), nullptr);
    const CRect box = info()->getViewSize();
    ASSERT_LT(box.getWidth(), 25) << "the default skin's box wraps at five marks";
    const CColor fill = info()->getProperties(Vantor::VARIANT_NONE)->backgroundColor;
    render("synth-info-none");
    // Sampled with no marks drawn, at the spot where mark 0 will have its centre. It must differ
    // from the fill colour for the pixel checks to tell marks apart.
    const CColor empty = pixel(CPoint(box.right - 2, box.bottom - 2));
    ASSERT_NE(empty, fill);
    // The centre of mark k counted from the bottom-right corner, wrapping.
    const int perRow = static_cast<int>((box.getWidth() + 1) / 5);
    auto centre = [&](int k) {
        // With five per row, mark 6 is one step left and one row up, at (right - 7, bottom - 7).
        return CPoint(box.right - 2 - 5 * (k % perRow), box.bottom - 2 - 5 * (k / perRow));
    };
    struct Case {
        int sounding, cached;
    } cases[] = {{1, 0}, {2, 3}, {0, 2}, {3, 4}};
    for (const Case& c : cases) {
        counts(c.sounding, c.cached);
        render("synth-info-" + std::to_string(c.sounding) + "-" + std::to_string(c.cached));
        // Runs two places past the last mark to catch extra ones. For 3 sounding and 4 cached,
        // marks 0 to 3 are not filled, 4 to 6 are, across the wrap, and 7 and 8 must be blank.
        for (int k = 0; k < c.cached + c.sounding + 2; ++k) {
            const bool filled = k >= c.cached && k < c.cached + c.sounding;
            EXPECT_EQ(pixel(centre(k)) == fill, filled) << c.sounding << "," << c.cached << " mark " << k;
        }
    }
}

TEST_F(SynthInfoTest, ARightClickEmptiesTheCacheAndReopenedWindowsShowTheCounts)
{
    select(EditorHome::firstTone);
    select(EditorHome::firstKars);
    // Three presets selected in turn leave at least one instrument cached, which the assertion
    // below requires before clearing can be tested.
    select(EditorHome::firstSoft);
    kel->deliverAudioRequests();
    idle();
    ASSERT_GT(info()->cachedCount(), 0);
    const int sounding = info()->soundingCount();

    events->clear();
    // A left click must not ask for the clearing; the right click after it must ask exactly once.
    click(at(info()));
    EXPECT_TRUE(events->of("pluginCacheClearRequested").empty());
    click(at(info()), kRButton);
    EXPECT_EQ(events->of("pluginCacheClearRequested").size(), 1u);
    idle();
    EXPECT_EQ(info()->cachedCount(), 0);
    EXPECT_EQ(events->payloads("realtimeSynthInfoChanged").back(), std::to_string(sounding) + ",0");

    closeEditor();
    ASSERT_TRUE(openEditor());
    // Read before idle: the new window starts at 0 and takes up the real count only once idle has
    // run.
    EXPECT_EQ(info()->soundingCount(), 0);
    idle();
    EXPECT_EQ(info()->soundingCount(), sounding);
}
