// The current preset's name and price over a real instance: names cut to 32
// characters on character boundaries, the wheel stepping through the
// results, the double click, in-place renames and deletes of local presets
// (only committed edits, always of the preset being edited, deletes only
// after Yes), the price texts
// of each kind of preset and the prices a designer types.
#include "ControlsFixture.h"

#include "core/KelConfiguration.h"
#include "core/KelDBContext.h"
#include "editor/CurrentPresetNameDisplayer.h"
#include "editor/CurrentPresetPriceDisplayer.h"
#include "platform/gui/Utf8.h"
#include "toolkit/DragBox.h"
#include "toolkit/MyTextEdit.h"

#include <functional>
#include <thread>

using namespace VSTGUI;

namespace {

// The tests mostly set the shown preset with announce(), which fires currentPresetChanged with
// hand-made data, so a case can combine an id, price and policy freely. Edits are then driven
// through the frame and checked by the requests they fire.
class CurrentPresetTest : public ControlsTest {
protected:
    void TearDown() override
    {
        // The configuration is a singleton that outlives the test, so a designer key set by a
        // price test would carry over into the next one. TearDown also runs after a failed
        // assertion, which a reset at the end of a test body would not.
        KelConfiguration::instance()->server.setDesignerKey("");
        ControlsTest::TearDown();
    }
    CurrentPresetNameDisplayer* name() const { return one<CurrentPresetNameDisplayer>(); }
    CurrentPresetPriceDisplayer* price() const { return one<CurrentPresetPriceDisplayer>(); }
    // The open edit is found as the view with the keyboard focus. The result is null when nothing
    // has the focus or a view of another type has it, and the tests read that as "no edit is
    // open".
    Vantor::MyTextEdit* edit() const { return dynamic_cast<Vantor::MyTextEdit*>(frame()->getFocusView()); }
    // Notifies on the calling thread. From the test's own thread the displayers follow at once,
    // with no idle; the last test calls it from a second thread.
    void announce(const Kel::PresetData& preset) { kel->events.currentPresetChanged.notify(nullptr, preset); }
    // Sets only the id and the name. The price tests fill in price, payment key and policy
    // themselves before announcing.
    static Kel::PresetData preset(Poco::UInt32 id, const std::string& presetName)
    {
        Kel::PresetData data;
        data.itemId = id;
        data.name = presetName;
        return data;
    }
    void key(unsigned char virtualKey)
    {
        VstKeyCode code;
        code.virt = virtualKey;
        frame()->onKeyDown(code);
    }
    // Replaces the open edit's text and ends the edit with end.
    void typeAndEnd(const std::string& text, const std::function<void()>& end)
    {
        // A failed ASSERT_NE returns from this helper only: the null edit is not touched and end()
        // is not run, but the calling test goes on to its own checks.
        ASSERT_NE(edit(), nullptr);
        edit()->setText(text.c_str());
        end();
        idle();
    }
};

} // namespace

TEST_F(CurrentPresetTest, NamesShowTheirFirst32CharactersWhole)
{
    // Each of these characters takes three bytes in UTF-8, so a cut after 32 bytes would split the
    // eleventh: ten characters fill 30 bytes.
    const std::string japanese = "夜明けのシンセパッド・やわらかい音色と長い余韻を持つ温かいストリングス";   // 36 characters
    // The 32nd character is the first one of several bytes: 31 bytes of 'a' and three for the next
    // character make 34 bytes shown, so counting bytes would cut it apart.
    const std::string mixed = std::string(31, 'a') + "音色";
    struct Case {
        std::string name, shown;
    } cases[] = {
        {std::string(500, 'x'), std::string(32, 'x')},
        {japanese, Vantor::gui::firstCharacters(japanese, 32)},
        {mixed, std::string(31, 'a') + "音"},
        {"Warm Pad", "Warm Pad"},
        {"", ""},
    };
    // The expected Japanese text comes from firstCharacters() itself, so it is checked apart
    // first: 32 code points, and the first nine bytes are the first three characters.
    ASSERT_EQ(Vantor::gui::codePointsOf(cases[1].shown).size(), 32u);
    ASSERT_EQ(cases[1].shown.substr(0, 9), "夜明け");
    for (const Case& c : cases) {
        announce(preset(EditorHome::firstTone, c.name));
        EXPECT_EQ(name()->text, c.shown);
    }
    // The last case left the name empty, so the long name is announced again for the picture and
    // the pixel count.
    announce(preset(EditorHome::firstTone, japanese));
    render("name-japanese");
    // Glyphs drawn inside the box, in its text colour.
    const CRect box = name()->getViewSize();
    const CColor textColour = name()->getProperties(Vantor::VARIANT_NONE)->foregroundColor;
    int glyphPixels = 0;
    // Two pixels on each side are left out, so that the box's edge is not counted as text. Only
    // exact matches of the text colour count, not pixels blended with the background.
    for (double y = box.top + 2; y < box.bottom - 2; ++y)
        for (double x = box.left + 2; x < box.right - 2; ++x)
            glyphPixels += pixel(CPoint(x, y)) == textColour ? 1 : 0;
    EXPECT_GT(glyphPixels, 100);
}

TEST_F(CurrentPresetTest, TheWheelStepsThroughTheResults)
{
    kel->context->refresh(true);
    std::vector<Poco::UInt32> page;
    for (const auto& row : kel->context->searchResults.results)
        page.push_back(row.itemId);
    // The steps start on the second row, go to the third and come back, so three rows are needed.
    ASSERT_GE(page.size(), 3u);
    select(page[1]);
    ASSERT_EQ(name()->currentPresetId(), page[1]);
    events->clear();
    // The steps build on each other. A negative distance goes to the next row, a positive one to
    // the previous, and the size does not matter: 2 goes back one row, from page[2] to page[1].
    struct Step {
        float distance;
        std::vector<std::string> fired;
        Poco::UInt32 current;
    } steps[] = {
        {-1.f, {"nextPresetRequested"}, page[2]},
        {2.f, {"previousPresetRequested"}, page[1]},
        {0.f, {}, page[1]},
    };
    for (const Step& s : steps) {
        events->clear();
        // The wheel event is taken even at distance 0, where no request follows and the preset
        // stays.
        EXPECT_TRUE(frame()->onWheel(at(name()), s.distance, CButtonState()));
        idle();
        EXPECT_EQ(fired({"nextPresetRequested", "previousPresetRequested"}), s.fired) << s.distance;
        EXPECT_EQ(name()->currentPresetId(), s.current) << s.distance;
        EXPECT_EQ(kel->context->currentPresetId.load(), s.current) << s.distance;
    }
}

TEST_F(CurrentPresetTest, ADoubleClickTogglesTheInstrumentsEditorOnlyWithAPreset)
{
    // No preset has been announced yet, so this double click must ask for nothing.
    press(at(name()), kLButton | kDoubleClick);
    release(at(name()));
    EXPECT_TRUE(fired({"pluginEditorToggleRequested"}).empty());
    announce(preset(EditorHome::firstTone, "Tone"));
    const CPoint where = at(name());
    press(where, kLButton | kDoubleClick);
    // Moves 20 pixels with the button still held, which must not turn the double click into a
    // drag.
    move(CPoint(where.x + 20, where.y), kLButton | kDoubleClick);
    EXPECT_TRUE(all<Vantor::DragBox>().empty()) << "a double click starts no drag";
    release(where);
    EXPECT_EQ(fired({"pluginEditorToggleRequested"}), (std::vector<std::string>{"pluginEditorToggleRequested 700"}));
}

TEST_F(CurrentPresetTest, RenamesAndDeletesActOnCommittedEditsOfLocalPresets)
{
    const Poco::UInt32 local = EditorHome::local;
    const std::string id = std::to_string(local);
    const std::vector<std::string> watched{"presetRenameRequested", "presetRemoveRequested"};
    using Answer = Vantor::os::DialogAnswer;
    // Each case ends an edit opened with the right button. Blanks around a name go and inner ones
    // stay: " \tNew Name \r\n" is requested as "New Name", while " \t " leaves nothing and so
    // counts as a deletion.
    struct Case {
        const char* what;
        std::string typed;
        std::function<void()> end;
        std::vector<Answer> answers;   // to the deletion's question, asked once each
        std::vector<std::string> fired;
    } cases[] = {
        {"trimmed name", " \tNew Name \r\n", [&] { key(VKEY_RETURN); }, {}, {"presetRenameRequested " + id + ",New Name"}},
        // A blank name deletes only after the question a result's deletion asks.
        {"blank name, No", " \t ", [&] { key(VKEY_RETURN); }, {Answer::No}, {}},
        {"blank name, Yes", " \t ", [&] { key(VKEY_RETURN); }, {Answer::Yes}, {"presetRemoveRequested " + id}},
        {"escape", "Other", [&] { key(VKEY_ESCAPE); }, {}, {}},
        {"click elsewhere", "Other", [&] { click(CPoint(2, 690)); }, {}, {}},
    };
    for (const Case& c : cases) {
        // Announced anew in each round, so that a name typed in an earlier case does not reach the
        // next one.
        announce(preset(local, "Local Kars"));
        events->clear();
        dialogs->script(c.answers);
        // The recorded calls pile up over the rounds, so only the difference belongs to this case.
        const std::size_t askedBefore = dialogs->calls().size();
        press(at(name()), kRButton);
        release(at(name()), kRButton);
        typeAndEnd(c.typed, c.end);
        EXPECT_EQ(fired(watched), c.fired) << c.what;
        EXPECT_EQ(edit(), nullptr) << c.what;
        const auto asked = dialogs->calls();
        // With no scripted answers this also proves that no question was asked. It has to hold
        // before asked.back() is read below.
        ASSERT_EQ(asked.size() - askedBefore, c.answers.size()) << c.what;
        if (!c.answers.empty()) {
            EXPECT_EQ(asked.back().text, "Do you really want to delete this preset ?");
            EXPECT_EQ(asked.back().title, "Removing preset");
            EXPECT_EQ(asked.back().buttons, Vantor::os::DialogButtons::YesNo);
        }
        // When nothing was requested, the old name must be back in place of the typed text.
        if (c.fired.empty())
            EXPECT_EQ(name()->text, "Local Kars") << c.what;
    }

    // The edit keeps to the preset it began on.
    announce(preset(local + 1, "Local Two"));
    press(at(name()), kRButton);
    release(at(name()), kRButton);
    // Another preset becomes current while the edit is open. The rename must still carry the id
    // local + 1, and the display must show the new preset's name, not the typed one.
    announce(preset(EditorHome::firstTone, "Tone"));
    events->clear();
    typeAndEnd("Renamed", [&] { key(VKEY_RETURN); });
    EXPECT_EQ(fired(watched), (std::vector<std::string>{"presetRenameRequested " + std::to_string(local + 1) + ",Renamed"}));
    EXPECT_EQ(name()->text, "Tone");

    // A preset of the service offers no edit.
    events->clear();
    press(at(name()), kRButton);
    release(at(name()), kRButton);
    EXPECT_EQ(edit(), nullptr);
    EXPECT_TRUE(events->all().empty());
}

TEST_F(CurrentPresetTest, PriceTextsFollowTheKindOfPreset)
{
    // A local preset shows "Set price..." to a designer even when it has a price, and nothing to
    // others. For a service preset the designer key makes no difference, and a payment key turns
    // "DEMO (5 c)" into "Bought".
    struct Case {
        const char* what;
        Poco::UInt32 id;
        bool designer;
        Poco::UInt32 price;
        const char* paymentKey;
        const char* policy;
        const char* shown;
        bool editable;
    } cases[] = {
        {"local, designer", EditorHome::local, true, 0, "", "FREE", "Set price...", true},
        {"local with a price, designer", EditorHome::local, true, 7, "", "DEMO", "Set price...", true},
        {"local, not designer", EditorHome::local, false, 0, "", "FREE", "", false},
        {"service, designer", EditorHome::forSale, true, 5, "", "DEMO", "DEMO (5 c)", false},
        {"for sale", EditorHome::forSale, false, 5, "", "DEMO", "DEMO (5 c)", false},
        {"bought", EditorHome::bought, false, 5, "key-1", "DEMO", "Bought", false},
        {"free", EditorHome::firstTone, false, 0, "", "FREE", "", false},
    };
    for (const Case& c : cases) {
        // Set before the announcement, because the text and editable are checked right after it,
        // with no idle in between.
        KelConfiguration::instance()->server.setDesignerKey(c.designer ? "designer" : "");
        Kel::PresetData data = preset(c.id, "P");
        data.price = c.price;
        data.paymentKey = c.paymentKey;
        data.pricingPolicy = c.policy;
        announce(data);
        EXPECT_EQ(price()->text, c.shown) << c.what;
        EXPECT_EQ(price()->editable, c.editable) << c.what;
        // Clicked in the cases that are not editable too, to show that no edit opens there.
        click(at(price()));
        EXPECT_EQ(edit() != nullptr, c.editable) << c.what;
        if (edit()) {
            // The edit starts from the bare number, not from the text shown: the local preset with
            // price 7 shows "Set price..." but its edit holds "7".
            EXPECT_EQ(std::string(edit()->getText()), std::to_string(c.price)) << c.what;
            key(VKEY_ESCAPE);
        }
    }
    render("price-set");
}

TEST_F(CurrentPresetTest, OnlyAWholeNumberOfCentsIsSentAsThePrice)
{
    KelConfiguration::instance()->server.setDesignerKey("designer");
    Kel::PresetData data = preset(EditorHome::local, "Local Kars");
    data.price = 3;
    // Leading blanks and anything after the digits are dropped: "12abc" sends 12. 4294967295 is
    // the largest 32-bit unsigned value; one more must send nothing rather than wrap round to 0.
    struct Case {
        std::string typed;
        std::vector<std::string> fired;
    } cases[] = {
        {"12abc", {"presetPriceChangeRequested 12"}},
        {" 7", {"presetPriceChangeRequested 7"}},
        {"4294967295", {"presetPriceChangeRequested 4294967295"}},
        {"abc", {}},
        {"", {}},
        {"-5", {}},
        {"99999999999", {}},
        {"4294967296", {}},
    };
    for (const Case& c : cases) {
        // Puts the preset's own price back after the text typed in the previous round.
        announce(data);
        events->clear();
        click(at(price()));
        typeAndEnd(c.typed, [&] { key(VKEY_RETURN); });
        EXPECT_EQ(fired({"presetPriceChangeRequested"}), c.fired) << '"' << c.typed << '"';
        // The typed text stays on display whether or not a request was sent.
        EXPECT_EQ(price()->text, c.typed);
    }
}

TEST_F(CurrentPresetTest, ThePresetOfAnotherThreadShowsAtTheNextIdle)
{
    std::thread host([&] {
        announce(preset(EditorHome::firstTone, "First"));
        announce(preset(EditorHome::forSale, "Second"));
    });
    // Both announcements are over before the checks, so the empty name below shows that the
    // displayer waits for the idle, not that the thread was late.
    host.join();
    EXPECT_EQ(name()->text, "");
    idle();
    // One idle deals with both announcements, and the later one is what stays.
    EXPECT_EQ(name()->text, "Second");
    EXPECT_EQ(name()->currentPresetId(), EditorHome::forSale);
}
