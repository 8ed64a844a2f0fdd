// The search box, the result counter and the page buttons of Kel's editor
// over EditorHome: what the box sends as the search text and shows, the
// counter's text and the buttons' looks (by pixels) page by page, presses
// on a button without a page, the help line, texts that are no query
// syntax, and an empty database.
#include "EditorFixture.h"
#include "HomeEditorFixture.h"

#include "core/KelDBContext.h"
#include "core/KelEventHub.h"
#include "editor/PresetBrowserSearchPageButton.h"
#include "editor/PresetBrowserSearchTotalDisplayer.h"
#include "editor/PresetBrowserTextSearchBox.h"
#include "skin/Variants.h"
#include "support/DbHome.h"
#include "support/EventRecorder.h"
#include "toolkit/GuiProperties.h"
#include "toolkit/MyTextEdit.h"

#include <Poco/Delegate.h>

#include <algorithm>
#include <cstring>

using namespace VSTGUI;

namespace {

using SearchBox = PresetBrowserTextSearchBox;
using Counter = PresetBrowserSearchTotalDisplayer;
using Previous = PresetBrowserSearchPreviousPageButton;
using Next = PresetBrowserSearchNextPageButton;

// The look a page button shows, told by the fill colour beside its label.
std::string lookOf(const CFrame& frame, const CView* button)
{
    const CRect size = button->getViewSize();
    const CColor shown = frame.getBackBuffer()->getPixel(static_cast<int>(size.left) + 6,
                                                        static_cast<int>((size.top + size.bottom) / 2));
    Vantor::GuiProperties* skin = Vantor::GuiProperties::instance();
    const struct {
        const char* key;
        const char* look;
    } looks[] = {{"PageButton.backgroundColor", "default"},
                 {"PageButton.backgroundColor.hover", "hover"},
                 {"PageButton.backgroundColor.selected", "selected"},
                 {"PageButton.backgroundColor.disabled", "disabled"}};
    for (const auto& look : looks)
        if (skin->readColor(look.key) == shown)
            return look.look;
    return "unknown";
}

class SearchWidgetsTest : public HomeEditorTest {
protected:
    void SetUp() override
    {
        HomeEditorTest::SetUp();
        ASSERT_TRUE(openEditor());
        idle(2);
        box = find<SearchBox>(frame(), "PresetBrowserTextSearchBox");
        counter = find<Counter>(frame(), "PresetBrowserSearchTotalDisplayer");
        previous = find<Previous>(frame(), "PresetBrowserSearchPreviousPageButton");
        next = find<Next>(frame(), "PresetBrowserSearchNextPageButton");
        ASSERT_TRUE(box && counter && previous && next);
        // The home's 45 presets and the switching presets beside them.
        everything = total();
    }
    Poco::Int64 total()
    {
        Poco::Mutex::ScopedLock guard(kel->context->lock);
        return kel->context->searchResults.total;
    }
    Poco::UInt32 offset()
    {
        Poco::Mutex::ScopedLock guard(kel->context->lock);
        return kel->context->query->offset;
    }
    // Moves the presets to the trash (through the request the trash icon
    // makes) and runs the search again.
    void trash(const std::vector<Poco::UInt32>& presets)
    {
        const KelEventHub::TagOnPresets request{KelEventHub::PresetIdList(presets.begin(), presets.end()),
                                                EditorHome::trash};
        KelEventHub::addTagToPresetsRequested.notify(nullptr, request);
        kel->context->refresh(true);
    }

    Poco::Int64 everything = 0;
    SearchBox* box = nullptr;
    Counter* counter = nullptr;
    Previous* previous = nullptr;
    Next* next = nullptr;
};

} // namespace

TEST_F(SearchWidgetsTest, TheBoxSendsAndShowsTheTrimmedText)
{
    EXPECT_EQ(box->text, "<search here...>");
    const std::size_t most = PresetBrowserEvents::maxSearchCharacters;
    std::string words;   // some thousands of words, beyond what one full-text query takes
    while (words.size() < 40000)
        words += "pad ";
    std::string accents;  // two-byte characters, the cut falling on their boundaries
    for (std::size_t n = 0; n < most + 40; ++n)
        accents += "\xC3\xA9";
    const struct {
        std::string edited;
        std::string sent;
        Poco::Int64 total;
    } cases[] = {
        {"  pad  ", "pad", 15},
        {"\t\r\npad\n", "pad", 15},
        {"   pad", "pad", 15},
        {"pad \t", "pad", 15},
        {" air\t pad ", "air\t pad", 1},
        {"abyss  lead", "abyss  lead", 1},
        {" \t\n\r ", "", everything},
        {"", "", everything},
        // A long text searches its start.
        {words, words.substr(0, most - 1), 15},
        {accents, accents.substr(0, 2 * most), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.edited.substr(0, 20)));
        EventRecorder recorder(&kel->events);
        box->textEdited(c.edited, false);
        EXPECT_EQ(recorder.payloads("searchTextChanged"), std::vector<std::string>{c.sent});
        EXPECT_EQ(recorder.of("searchTextChanged").at(0).sender, static_cast<const void*>(box));
        EXPECT_EQ(box->searchedText(), c.sent);
        // An empty box shows the placeholder again.
        EXPECT_EQ(box->text, c.sent.empty() ? "<search here...>" : c.sent);
        // The search ran before the event returned, on the text sent.
        EXPECT_EQ(total(), c.total);
        Poco::Mutex::ScopedLock guard(kel->context->lock);
        EXPECT_EQ(kel->context->query->text, c.sent);
    }
    // A text handed in by another sender (a state restored) is cut as well,
    // and the box shows it.
    kel->events.searchTextChanged.notify(this, words);
    EXPECT_EQ(total(), 15);
    EXPECT_EQ(box->searchedText(), words.substr(0, most));
    EXPECT_EQ(box->text, words.substr(0, most));
    Poco::Mutex::ScopedLock guard(kel->context->lock);
    EXPECT_EQ(kel->context->query->text, words.substr(0, most));
}

TEST_F(SearchWidgetsTest, TypingSearchesAtEveryKeyAndReturnOnceMore)
{
    EventRecorder recorder(&kel->events);
    clickOn(box);
    auto* field = dynamic_cast<Vantor::MyTextEdit*>(frame()->getFocusView());
    ASSERT_NE(field, nullptr);
    // The placeholder is drawn, never edited nor searched.
    EXPECT_STREQ(field->getText(), "");
    render("search-field-open");
    press(VKEY_END);
    press(VKEY_BACK);
    press(VKEY_RETURN);
    EXPECT_EQ(recorder.payloads("searchTextChanged"), std::vector<std::string>{""});
    EXPECT_EQ(frame()->getFocusView(), nullptr);
    EXPECT_EQ(total(), everything);
    EXPECT_EQ(box->text, "<search here...>");

    // The first key replaces the selected text.
    recorder.clear();
    clickOn(box);

    const struct {
        const char* key;
        const char* counter;
    } keys[] = {{"a", "1..5 of 5"}, {"b", "1..2 of 2"}};
    std::vector<std::string> sent;
    for (const auto& key : keys) {
        type(key.key);
        sent.push_back(std::string(sent.empty() ? "" : sent.back()) + key.key);
        EXPECT_EQ(recorder.payloads("searchTextChanged"), sent);
        EXPECT_EQ(counter->getText(), std::string(key.counter));
        render(std::string("search-typed-") + sent.back());
    }
    press(VKEY_RETURN);
    EXPECT_EQ(recorder.payloads("searchTextChanged"), (std::vector<std::string>{"a", "ab", "ab"}));
    EXPECT_EQ(frame()->getFocusView(), nullptr);
    EXPECT_EQ(box->text, "ab");

    // The field opens on the text searched and takes no more characters
    // than are searched: a key beyond them changes nothing.
    clickOn(box);
    field = dynamic_cast<Vantor::MyTextEdit*>(frame()->getFocusView());
    ASSERT_NE(field, nullptr);
    EXPECT_STREQ(field->getText(), "ab");
    const std::string full(PresetBrowserEvents::maxSearchCharacters - 1, 'x');
    field->setText(full.c_str());
    type("yz");
    EXPECT_EQ(std::string(field->getText()), full + "y");
    press(VKEY_ESCAPE);
    recorder.clear();

    // The clear button's event brings the placeholder back and searches nothing through the box.
    recorder.clear();
    kel->events.searchClearRequested.notify(this, 0);
    EXPECT_EQ(box->text, "<search here...>");
    EXPECT_TRUE(recorder.payloads("searchTextChanged").empty());
    EXPECT_EQ(total(), everything);
}

TEST_F(SearchWidgetsTest, CounterAndButtonsFollowThePages)
{
    struct Step {
        const char* press;   // "", "<<" or ">>"
        const char* counter;
        const char* previous;
        const char* next;
    };
    const struct {
        Poco::Int64 total;
        std::vector<Step> steps;
    } cases[] = {
        {45,
         {{"", "1..20 of 45", "disabled", "default"},
          {">>", "21..40 of 45", "default", "default"},
          {">>", "41..45 of 45", "default", "disabled"},
          {">>", "41..45 of 45", "default", "disabled"},
          {"<<", "21..40 of 45", "default", "default"},
          {"<<", "1..20 of 45", "disabled", "default"},
          {"<<", "1..20 of 45", "disabled", "default"}}},
        {21, {{"", "1..20 of 21", "disabled", "default"}, {">>", "21..21 of 21", "default", "disabled"}}},
        {20, {{"", "1..20 of 20", "disabled", "disabled"}, {">>", "1..20 of 20", "disabled", "disabled"}}},
        {0, {{"", "", "disabled", "disabled"}, {">>", "", "disabled", "disabled"}, {"<<", "", "disabled", "disabled"}}},
    };
    // What goes to the trash first: the switching presets, then the home's 45.
    const std::vector<Poco::UInt32> homePresets = EditorHome::presets();
    std::vector<Poco::UInt32> presets;
    for (const std::vector<std::string>& row :
         home->db().query("select ITEM_ID from ITEMS where ITEM_ID not in (select ITEM_ID from ATTRIBUTES_MAP where "
                         "ATTRIBUTE_ID = " + std::to_string(EditorHome::trash) + ") order by ITEM_ID")) {
        const auto id = static_cast<Poco::UInt32>(std::stoul(row[0]));
        if (std::find(homePresets.begin(), homePresets.end(), id) == homePresets.end())
            presets.push_back(id);
    }
    presets.insert(presets.end(), homePresets.begin(), homePresets.end());
    ASSERT_EQ(static_cast<Poco::Int64>(presets.size()), everything);
    std::size_t trashed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        if (c.total == 0) {
            box->textEdited("nothing-matches-this", false);
        } else {
            const auto kept = static_cast<std::size_t>(everything - c.total);
            trash(std::vector<Poco::UInt32>(presets.begin() + trashed, presets.begin() + kept));
            trashed = kept;
        }
        ASSERT_EQ(total(), c.total);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(std::string("after ") + step.press);
            EventRecorder recorder(&kel->events, kel->context);
            const Poco::UInt32 before = offset();
            if (*step.press)
                clickOn(std::string(step.press) == "<<" ? static_cast<CView*>(previous) : next);
            // The pointer stays off the buttons, so no hover look.
            moveTo(CPoint(2, 2));
            render("search-pages-" + std::to_string(c.total) + "-" + std::to_string(offset()));
            EXPECT_EQ(counter->getText(), std::string(step.counter));
            EXPECT_EQ(lookOf(*frame(), previous), step.previous);
            EXPECT_EQ(lookOf(*frame(), next), step.next);
            // A press without a page that way changes nothing and runs no search.
            if (*step.press && offset() == before) {
                EXPECT_TRUE(recorder.of("resultsChanged").empty());
            }
        }
    }
    // The empty counter draws its background alone.
    const CRect area = counter->getViewSize();
    int drawn = 0;
    for (int y = static_cast<int>(area.top) + 1; y < area.bottom - 1; ++y)
        for (int x = static_cast<int>(area.left) + 1; x < area.right - 1; ++x)
            drawn += frame()->getBackBuffer()->getPixel(x, y) != counter->getBackColor() ? 1 : 0;
    EXPECT_EQ(drawn, 0);
}

TEST_F(SearchWidgetsTest, HoverHelpOnlyForAButtonWithAPage)
{
    const std::string nextHelp = "Click to move to the next page of results.";
    EventRecorder recorder(&kel->events);
    moveTo(centre(next));
    render("search-next-hovered");
    EXPECT_EQ(lookOf(*frame(), next), "hover");
    moveTo(centre(previous));
    render("search-previous-hovered");
    // Without a page that way the disabled look wins over the hover look.
    EXPECT_EQ(lookOf(*frame(), previous), "disabled");
    moveTo(CPoint(2, 2));
    moveTo(centre(box));
    moveTo(CPoint(2, 2));
    EXPECT_EQ(recorder.payloads("helpTextChanged"),
              (std::vector<std::string>{nextHelp, "(null)", "(null)", "(null)",
                                        "Click to filter results using full-text search.", "(null)"}));

    // On the second page the previous button has its help.
    clickOn(next);
    recorder.clear();
    moveTo(centre(previous));
    EXPECT_EQ(recorder.payloads("helpTextChanged"),
              (std::vector<std::string>{"(null)", "Click to move to the previous page of results."}));
}

TEST_F(SearchWidgetsTest, TextsThatLookLikeQuerySyntaxAreOnlyWords)
{
    std::string longText;
    while (longText.size() < 500)
        longText += "pad ";
    const struct {
        std::string text;
        Poco::Int64 total;
    } cases[] = {
        {longText, 15},
        {std::string(500, 'x'), 0},
        {"\"", 0},
        {"\"pad", 15},
        {"pad\"\"", 15},
        {"*", 0},
        {"pad*", 15},
        {"(pad", 15},
        {"(pad OR lead)", 0},
        {"NEAR", 0},
        {"pad NEAR lead", 0},
        {"-", 0},
        {"-pad", 15},
        {"item_name:pad", 0},
        {"   ", everything},
    };
    DbLogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        box->textEdited(c.text, false);
        EXPECT_EQ(total(), c.total);
    }
    render("search-odd-texts");
    // No query failed; a slow one (a busy machine) is only information.
    for (const Poco::Message& message : log.messages())
        if (message.getPriority() <= Poco::Message::PRIO_WARNING)
            ADD_FAILURE() << message.getText();
}

TEST(PageCounterText, IsCutToItsBufferNeverOverrun)
{
    const struct {
        Poco::Int64 offset, pageSize, total;
        const char* text;
    } cases[] = {
        {0, 20, 0, ""},
        {0, 20, 45, "1..20 of 45"},
        {40, 20, 45, "41..45 of 45"},
        {20, 20, 21, "21..21 of 21"},
        {0, 0, 45, "1..45 of 45"},
        {99999980, 20, 99999999, "99999981..99999999 of 99999999"},
        // Nine digits: the text stops at the buffer's 31 characters.
        {999999980, 20, 999999999, "999999981..999999999 of 9999999"},
    };
    for (const auto& c : cases) {
        char text[Counter::textSize];
        std::memset(text, '#', sizeof(text));
        Counter::format(text, c.offset, c.pageSize, c.total);
        EXPECT_STREQ(text, c.text);
    }
}

// A database without presets: nothing to count, no page either way.
TEST_F(EditorTest, EmptyDatabaseShowsAnEmptyCounterAndNoPages)
{
    ASSERT_TRUE(openEditor());
    editor->closeModalPanel();
    render("search-empty-database");
    Counter* counter = nullptr;
    CView* buttons[2] = {};
    for (int32_t i = 0; i < frame()->getNbViews(); ++i) {
        CView* view = frame()->getView(i);
        if (auto* found = dynamic_cast<Counter*>(view))
            counter = found;
        if (dynamic_cast<Previous*>(view))
            buttons[0] = view;
        if (dynamic_cast<Next*>(view))
            buttons[1] = view;
    }
    ASSERT_TRUE(counter && buttons[0] && buttons[1]);
    EXPECT_STREQ(counter->getText(), "");
    for (CView* button : buttons)
        EXPECT_EQ(lookOf(*frame(), button), "disabled");
}
