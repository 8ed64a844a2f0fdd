// The editor's six tag lists over EditorHome: presses on the rows change the
// browse context's query (include, exclude, single-select synths), Ctrl-click
// tags the current and the marked presets, rows draw the text record of their
// state, the lists collapse and expand (and keep that across windows and
// instances), user tags are renamed, deleted and created in place, and only
// the synth list takes dropped plug-in files.
#include "TagEditorFixture.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "core/KelDBContext.h"
#include "core/KelEventHub.h"
#include "editor/ContextSearchResultBox.h"
#include "editor/NewUserTagButton.h"
#include "editor/TagIcons.h"
#include "kel-preset-service/KelPresetService.h"
#include "platform/gui/CDragContainer.h"
#include "platform/gui/CFontDesc.h"
#include "platform/gui/COffscreenContext.h"
#include "platform/gui/GuiQueue.h"
#include "support/EventRecorder.h"
#include "toolkit/GuiProperties.h"
#include "toolkit/MyTextEdit.h"

#include <Poco/Delegate.h>
#include <Poco/File.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

using namespace VSTGUI;

namespace {

constexpr Poco::UInt32 instrument = 1, synth = 2, author = 3, timbre = 5, user = 10000;

// The default skin's text colours ("colors.properties"), by record.
CColor skinColour(const char* key)
{
    return Vantor::GuiProperties::instance()->readColor(key);
}

// Answers selectedPresetsQuery as the result list does for marked rows.
struct MarkedRows {
    explicit MarkedRows(PresetBrowserEvents& events, std::vector<unsigned> marked) : events(events), marked(marked)
    {
        events.selectedPresetsQuery += Poco::delegate(this, &MarkedRows::onQuery);
    }
    ~MarkedRows() { events.selectedPresetsQuery -= Poco::delegate(this, &MarkedRows::onQuery); }
    void onQuery(const void*, std::vector<unsigned>& ids) { ids.insert(ids.end(), marked.begin(), marked.end()); }
    PresetBrowserEvents& events;
    std::vector<unsigned> marked;
};

class TagListsTest : public TagEditorTest {
protected:
    static constexpr Poco::UInt32 houseTag = 812;    // a system author tag on 700
    static constexpr Poco::UInt32 homebrew = 30010;  // a synth of the user's own, no preset

    void prepareHome(EditorHome& made) override
    {
        made.db().exec("insert into ATTRIBUTES (ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME, ATTRIBUTE_LEVEL, "
                       "SYSTEM, ENABLED) values (812, 3, 'House', 0, 1, 4294967295), "
                       "(30010, 2, 'Homebrew', 0, 0, 4294967295)");
        made.db().exec("insert into ATTRIBUTES_MAP (ITEM_ID, ATTRIBUTE_ID) values (700, 812)");
    }
    void SetUp() override
    {
        TagEditorTest::SetUp();
        ASSERT_TRUE(openEditor());
        idle();
    }
    Vantor::MyTextEdit* field() const { return dynamic_cast<Vantor::MyTextEdit*>(frame()->getFocusView()); }
    // Replaces the open field's text and ends it with Return.
    void commit(const std::string& text)
    {
        ASSERT_NE(field(), nullptr);
        field()->setText(text.c_str());
        VstKeyCode key;
        key.virt = VKEY_RETURN;
        frame()->onKeyDown(key);
        EXPECT_EQ(field(), nullptr);
    }
    // Opens the name field of a user tag's row with a double click: both
    // presses where the row was at the first, whatever the first press made
    // the list show there.
    void editName(Poco::UInt32 typeId, Poco::UInt32 tag)
    {
        ASSERT_NE(box(typeId, tag), nullptr);
        const CPoint where = shownAt(box(typeId, tag));
        pressAt(where, kLButton);
        pressAt(where, kLButton | kDoubleClick);
        ASSERT_NE(field(), nullptr);
        EXPECT_EQ(KelDB::instance()->attributeInfo(tag).name, field()->getText());
    }
    // The new-tag button beside the list of the skin's key "NewUserTagButton.<list>".
    NewUserTagButton* newTagButton(const std::string& list)
    {
        for (NewUserTagButton* button : views<NewUserTagButton>())
            if (inFrame(button) == Vantor::GuiProperties::getRect("NewUserTagButton." + list, CRect()))
                return button;
        return nullptr;
    }
    Poco::UInt32 total() const
    {
        Poco::Mutex::ScopedLock guard(kel->context->lock);
        return kel->context->searchResults.total;
    }
    bool everyResultCarries(std::initializer_list<Poco::UInt32> wanted)
    {
        for (const auto& result : kel->context->searchResults.results) {
            std::vector<Poco::UInt32> carried;
            KelDB::instance()->getPresetTags(result.itemId, carried);
            for (Poco::UInt32 tag : wanted)
                if (std::find(carried.begin(), carried.end(), tag) == carried.end())
                    return false;
        }
        return true;
    }
};

} // namespace

TEST_F(TagListsTest, PressesOnRowsChangeTheQuery)
{
    const Poco::UInt32 trash = EditorHome::trash;
    const Poco::UInt32 testSynth = SwitchHome::testSynth, chunkSynth = SwitchHome::chunkSynth;
    struct Step {
        Poco::UInt32 typeId, tag;
        int32_t buttons;
        std::vector<Poco::UInt32> required, excluded;
    } steps[] = {
        // The synth list selects one synth at most.
        {synth, testSynth, kLButton, {testSynth}, {trash}},
        {synth, chunkSynth, kLButton, {chunkSynth}, {trash}},
        {synth, chunkSynth, kLButton, {}, {trash}},
        // The instrument list requires every tag chosen.
        {instrument, EditorHome::bass, kLButton, {EditorHome::bass}, {trash}},
        {instrument, EditorHome::acidBass, kLButton, {EditorHome::bass, EditorHome::acidBass}, {trash}},
        {instrument, EditorHome::bass, kLButton, {EditorHome::acidBass}, {trash}},
        {instrument, EditorHome::acidBass, kLButton, {}, {trash}},
        // Right excludes and releases; Shift with right, and the middle button, do nothing.
        {timbre, EditorHome::warm, kRButton, {}, {trash, EditorHome::warm}},
        {timbre, EditorHome::warm, kRButton | kShift, {}, {trash, EditorHome::warm}},
        {timbre, EditorHome::warm, kMButton, {}, {trash, EditorHome::warm}},
        {timbre, EditorHome::warm, kRButton | kControl, {}, {trash, EditorHome::warm}},
        {timbre, EditorHome::warm, kRButton, {}, {trash}},
        // Left on an excluded tag requires it at once; Shift-left excludes a required one.
        {timbre, EditorHome::warm, kRButton, {}, {trash, EditorHome::warm}},
        {timbre, EditorHome::warm, kLButton, {EditorHome::warm}, {trash}},
        {timbre, EditorHome::warm, kLButton | kShift, {}, {trash, EditorHome::warm}},
        {timbre, EditorHome::warm, kLButton | kShift, {}, {trash}},
    };
    // Expanded, the synth list keeps the synths without matches in view.
    press(list(synth)->getExpandButton(), kLButton);
    int number = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(number++);
        press(box(step.typeId, step.tag), step.buttons);
        EXPECT_EQ(step.required, requiredTags());
        EXPECT_EQ(step.excluded, excludedTags());
        // The search ran again and every list shows its outcome without a timer tick.
        const int shown = row(step.typeId, step.tag);
        ASSERT_GE(shown, 0);
        const auto state = item(step.typeId, shown);
        EXPECT_EQ(!step.required.empty() && step.required.back() == step.tag, state.required);
        EXPECT_EQ(step.excluded.back() == step.tag, state.excluded);
        EXPECT_EQ(static_cast<int>(list(step.typeId)->getBoxCount()), source(step.typeId)->getCount());
        if (step.typeId == synth && !step.required.empty())
            for (const auto& result : kel->context->searchResults.results) {
                EXPECT_EQ(step.tag, result.synthId);
            }
        if (step.required.size() == 2) {
            EXPECT_GT(kel->context->searchResults.total, 0u);
            EXPECT_TRUE(everyResultCarries({EditorHome::bass, EditorHome::acidBass}));
        }
    }
    EXPECT_TRUE(dialogs->calls().empty());
}

TEST_F(TagListsTest, RowsDrawTheRecordOfTheirState)
{
    // 700 carries Bright; with the chunk synth required no result does.
    makeCurrent(EditorHome::firstTone);
    press(box(synth, SwitchHome::chunkSynth), kLButton);
    press(box(instrument, EditorHome::pad), kRButton);
    press(list(timbre)->getExpandButton(), kLButton);   // collapsed: matches or on the current preset
    ASSERT_EQ((std::vector<Poco::UInt32>{EditorHome::warm, EditorHome::bright}), tags(timbre));
    const auto bright = item(timbre, 1);
    EXPECT_EQ(0, bright.count);
    EXPECT_TRUE(bright.onCurrentPreset);
    render("tag-lists-states");

    using Look = Vantor::ContextSearchResultLook;
    const auto* global = Look::GlobalProperties::get();
    struct Case {
        Poco::UInt32 typeId, tag;
        const char* colourKey;   // the record's foreground colour, for the name and the count
    } cases[] = {
        {synth, SwitchHome::chunkSynth, "ContextSearchResultBox.foregroundColor.selected"},
        {instrument, EditorHome::pad, "ContextSearchResultBox.foregroundColor.negated"},
        {timbre, EditorHome::bright, "ContextSearchResultBox.foregroundColor.disabled.noMatches"},
        {instrument, EditorHome::lead, "ContextSearchResultBox.foregroundColor.disabled"},
        {instrument, EditorHome::bass, "ContextSearchResultBox.foregroundColor"},   // on 700, with matches
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colourKey);
        CView* shown = box(c.typeId, c.tag);
        ASSERT_NE(shown, nullptr);
        list(c.typeId)->makeRectVisible(shown->getViewSize());
        idle(2);
        const CRect rect = inFrame(shown);
        const CRect name = Look::nameRect(global->title, rect);
        const CColor colour = skinColour(c.colourKey);
        // Antialiased glyphs reach their colour at a few pixels only.
        EXPECT_GT(ink(name, colour, 48), 0);
        EXPECT_GT(ink(Look::countRect(global->title, rect), colour, 48), 0);
        // No other record's colour is drawn there.
        for (const char* other : {".selected", ".negated", ".disabled.noMatches", ""}) {
            const CColor otherColour = skinColour((std::string("ContextSearchResultBox.foregroundColor") + other).c_str());
            if (otherColour != colour) {
                EXPECT_EQ(0, ink(name, otherColour, 0)) << other;
            }
        }
    }
    // A level-1 tag is drawn as a sub-tag.
    const int acid = row(instrument, EditorHome::acidBass);
    ASSERT_GE(acid, 0);
    EXPECT_EQ(1, item(instrument, acid).level);
}

TEST_F(TagListsTest, ExpandButtonsShowAllTagsOrThoseThatMatter)
{
    EventRecorder recorder(&kel->events);
    // Bright is on the test synth's presets only.
    press(box(timbre, EditorHome::bright), kLButton);
    recorder.clear();
    ContextListExpandButton* button = list(synth)->getExpandButton();
    EXPECT_EQ(0.f, button->getValue());
    EXPECT_EQ((std::vector<Poco::UInt32>{SwitchHome::testSynth}), tags(synth));

    CPoint where(0, 0);
    button->onMouseEntered(where, CButtonState());
    press(button, kLButton);
    EXPECT_EQ(1.f, button->getValue());
    EXPECT_TRUE(source(synth)->expanded);
    const std::vector<Poco::UInt32> all = tags(synth);
    EXPECT_GT(all.size(), 3u);
    EXPECT_NE(std::find(all.begin(), all.end(), homebrew), all.end());
    EXPECT_EQ(static_cast<int32_t>(all.size()), list(synth)->getBoxCount());
    button->onMouseExited(where, CButtonState());
    button->onMouseEntered(where, CButtonState());
    press(button, kLButton);
    EXPECT_EQ((std::vector<Poco::UInt32>{SwitchHome::testSynth}), tags(synth));
    EXPECT_EQ(1, list(synth)->getBoxCount());
    EXPECT_EQ((std::vector<std::string>{"Click to expand and show all tags", "(null)",
                                        "Click to hide tags with no results", "(null)"}),
              recorder.payloads("helpTextChanged"));
    render("tag-lists-collapsed");
}

TEST_F(TagListsTest, HoverTextsOfTheRows)
{
    EventRecorder recorder(&kel->events);
    // The texts a row sends as the pointer enters and leaves it.
    const auto hover = [&](Poco::UInt32 typeId, Poco::UInt32 tag) {
        auto* shown = dynamic_cast<ContextSearchResultBox*>(box(typeId, tag));
        EXPECT_NE(shown, nullptr);
        if (!shown)
            return std::vector<std::string>();
        recorder.clear();
        CPoint where(0, 0);
        shown->onMouseEntered(where, CButtonState());
        shown->onMouseExited(where, CButtonState());
        return recorder.payloads("helpTextChanged");
    };
    using Texts = std::vector<std::string>;
    const std::string ctrl = "Ctrl-click to add/remove the tag to the current preset.";
    EXPECT_EQ((Texts{"Click/Shift-Click to filter presets with/without this tag. " + ctrl, ""}),
              hover(timbre, EditorHome::warm));
    press(box(timbre, EditorHome::warm), kLButton);
    EXPECT_EQ((Texts{"Click to remove this tag's filter. " + ctrl, ""}), hover(timbre, EditorHome::warm));
    press(box(timbre, EditorHome::warm), kLButton);
    makeCurrent(EditorHome::firstTone);
    EXPECT_EQ((Texts{"Click/Shift-Click to filter presets with/without this tag. ", ""}), hover(author, houseTag));
    EXPECT_EQ((Texts{"Double-click to edit this user tag. Change tag name to blank to delete", ""}),
              hover(user, EditorHome::liveTag));
}

TEST_F(TagListsTest, CtrlClickTagsTheCurrentAndTheMarkedPresets)
{
    const Poco::UInt32 live = EditorHome::liveTag;
    makeCurrent(EditorHome::firstTone);   // 700 is not tagged Live (701 and 702 are)
    EventRecorder recorder(&kel->events, kel->context);
    {
        MarkedRows marked(kel->events, {720, 721});
        const int before = item(user, row(user, live)).count;
        press(box(user, live), kLButton | kControl);
        const auto added = recorder.of("addTagToPresetsRequested");
        ASSERT_EQ(1u, added.size());
        EXPECT_EQ("700,720,721,30000", added[0].payload);
        EXPECT_EQ(static_cast<const void*>(static_cast<KelDBContextBase*>(kel->context)), added[0].sender);
        // No timer tick: the context counted again at once.
        const auto now = item(user, row(user, live));
        EXPECT_EQ(before + 3, now.count);
        EXPECT_TRUE(now.onCurrentPreset);
        EXPECT_TRUE(requiredTags().empty());

        // The current preset carries it now: the same press takes it off all three.
        press(box(user, live), kLButton | kControl);
        EXPECT_EQ((std::vector<std::string>{"700,720,721,30000"}), recorder.payloads("removeTagFromPresetsRequested"));
        EXPECT_EQ(before, item(user, row(user, live)).count);
        EXPECT_FALSE(item(user, row(user, live)).onCurrentPreset);

        // A system tag is never put on presets.
        recorder.clear();
        press(box(author, houseTag), kLButton | kControl);
        EXPECT_TRUE(recorder.of("addTagToPresetsRequested").empty());
        EXPECT_TRUE(recorder.of("removeTagFromPresetsRequested").empty());
    }
    // No current preset and nothing marked: nothing to tag.
    makeCurrent(0);
    recorder.clear();
    press(box(user, live), kLButton | kControl);
    EXPECT_EQ(1u, recorder.of("selectedPresetsQuery").size());
    EXPECT_TRUE(recorder.of("addTagToPresetsRequested").empty());
    EXPECT_TRUE(requiredTags().empty());
}

TEST_F(TagListsTest, UserTagsAreRenamedAndDeletedInPlace)
{
    EventRecorder recorder(&kel->events);
    editName(user, EditorHome::liveTag);
    commit("  Stage \t");
    EXPECT_EQ((std::vector<std::string>{"30000,Stage"}), recorder.payloads("tagRenameRequested"));
    EXPECT_EQ("Stage", item(user, row(user, EditorHome::liveTag)).name);

    // A field ended without Return asks for nothing.
    editName(user, EditorHome::liveTag);
    field()->setText("Other");
    VstKeyCode escape;
    escape.virt = VKEY_ESCAPE;
    frame()->onKeyDown(escape);
    EXPECT_EQ(field(), nullptr);
    EXPECT_EQ(1u, recorder.of("tagRenameRequested").size());

    // Blanks delete the tag, and the filter on it goes too.
    press(box(user, EditorHome::liveTag), kLButton);
    ASSERT_EQ((std::vector<Poco::UInt32>{EditorHome::liveTag}), requiredTags());
    editName(user, EditorHome::liveTag);
    commit(" \t ");
    EXPECT_EQ((std::vector<std::string>{"30000"}), recorder.payloads("presetRemoveUserTagRequested"));
    EXPECT_EQ(-1, row(user, EditorHome::liveTag));
    EXPECT_TRUE(requiredTags().empty());
    EXPECT_TRUE(dialogs->calls().empty());

    // A synth goes only after Yes.
    press(list(synth)->getExpandButton(), kLButton);
    dialogs->script({Vantor::os::DialogAnswer::No, Vantor::os::DialogAnswer::Yes});
    for (int answer = 0; answer < 2; ++answer) {
        editName(synth, homebrew);
        commit("");
        ASSERT_EQ(static_cast<std::size_t>(answer + 1), dialogs->calls().size());
        const auto asked = dialogs->calls().back();
        EXPECT_EQ("Do you really want to delete this synth, and all associated presets ?", asked.text);
        EXPECT_EQ("Removing plugin", asked.title);
        EXPECT_EQ(Vantor::os::DialogButtons::YesNo, asked.buttons);
        EXPECT_EQ(Vantor::os::DialogIcon::Question, asked.icon);
        if (answer == 0)
            EXPECT_GE(row(synth, homebrew), 0) << "No keeps the synth";
        else
            EXPECT_EQ(-1, row(synth, homebrew)) << "Yes deletes it";
    }
    EXPECT_EQ((std::vector<std::string>{"30000", "30010"}), recorder.payloads("presetRemoveUserTagRequested"));
    render("tag-lists-after-edits");
}

TEST_F(TagListsTest, AnOpenFieldKeepsItsTagWhileTheListChangesThreads)
{
    EventRecorder recorder(&kel->events);
    const Poco::UInt32 drafts = EditorHome::draftTag;
    const int before = row(user, drafts);
    ASSERT_GT(before, 0);
    editName(user, drafts);
    // A task thread tags more presets with Drafts and runs the search: it
    // becomes the user list's first row while the field is open.
    std::thread task([this, drafts] {
        KelEventHub::TagOnPresets request(KelEventHub::PresetIdList{702, 703, 704, 705, 706, 707, 708}, drafts);
        KelEventHub::addTagToPresetsRequested.notify(this, request);
        kel->context->refresh(true);
    });
    task.join();
    Vantor::gui::GuiQueue::instance().drain();
    ASSERT_EQ(0, row(user, drafts));
    ASSERT_NE(field(), nullptr);
    commit("Sketches");
    EXPECT_EQ((std::vector<std::string>{"30001,Sketches"}), recorder.payloads("tagRenameRequested"));
    EXPECT_EQ("Sketches", KelDB::instance()->attributeInfo(drafts).name);

    // A list that loses rows closes an open field without renaming.
    source(user)->expanded = true;
    source(user)->onTagCountsChanged();
    editName(user, EditorHome::liveTag);
    source(user)->expanded = false;
    source(user)->onTagCountsChanged();
    EXPECT_EQ(field(), nullptr);
    EXPECT_EQ(1u, recorder.of("tagRenameRequested").size());
}

TEST_F(TagListsTest, NewTagButtonsCreateTagsAtTheListsEnd)
{
    ASSERT_EQ(5u, views<NewUserTagButton>().size());
    NewUserTagButton* userButton = newTagButton("User-Defined");
    ASSERT_NE(userButton, nullptr);
    EXPECT_FALSE(source(user)->expanded);
    EventRecorder recorder(nullptr);
    struct Case {
        const char* typed;   // null: the field's own text
        const char* created; // null: nothing
        int level;
    } cases[] = {
        {"-Sub", "Sub", 1},
        {nullptr, "<new tag>", 0},
        {"  ", nullptr, 0},
        {"-- ", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : "untouched");
        const std::vector<Poco::UInt32> before = tags(user);
        press(userButton, kLButton);
        ASSERT_NE(field(), nullptr);
        EXPECT_STREQ("<new tag>", field()->getText());
        commit(c.typed ? c.typed : field()->getText());
        const std::vector<Poco::UInt32> after = tags(user);
        if (!c.created) {
            EXPECT_EQ(before, after);
            continue;
        }
        ASSERT_EQ(before.size() + 1, after.size());
        const auto made = item(user, static_cast<int>(after.size()) - 1);
        EXPECT_EQ(c.created, made.name);
        EXPECT_EQ(c.level, made.level);
        EXPECT_EQ(0, made.count);
        EXPECT_GE(made.id, 30000u);
    }
    EXPECT_EQ((std::vector<std::string>{"10000,-Sub,30011", "10000,<new tag>,30012", "10000,--,0"}),
              recorder.payloads("presetNewUserTagRequested"));
}

TEST_F(TagListsTest, ANewTagIsPutOnTheCurrentPresetByCtrlClick)
{
    makeCurrent(EditorHome::firstTone);
    press(newTagButton("User-Defined"), kLButton);
    commit("Mine");
    const std::vector<Poco::UInt32> shown = tags(user);
    ASSERT_FALSE(shown.empty());
    const Poco::UInt32 mine = shown.back();
    const auto made = item(user, row(user, mine));
    EXPECT_EQ("Mine", made.name);
    EXPECT_EQ(0, made.count);
    EXPECT_FALSE(made.onCurrentPreset) << "no preset carries the tag yet";

    EventRecorder recorder(&kel->events, kel->context);
    press(box(user, mine), kLButton | kControl);
    EXPECT_EQ((std::vector<std::string>{"700," + std::to_string(mine)}), recorder.payloads("addTagToPresetsRequested"));
    EXPECT_TRUE(recorder.of("removeTagFromPresetsRequested").empty());
    std::vector<Poco::UInt32> carried;
    KelDB::instance()->getPresetTags(EditorHome::firstTone, carried);
    EXPECT_NE(std::find(carried.begin(), carried.end(), mine), carried.end());
    const auto now = item(user, row(user, mine));
    EXPECT_EQ(1, now.count);
    EXPECT_TRUE(now.onCurrentPreset);
    // The search run again counts it the same.
    kel->context->refresh(true);
    ASSERT_GE(row(user, mine), 0);
    EXPECT_EQ(1, item(user, row(user, mine)).count);
}

TEST_F(TagListsTest, RequiredAndExcludedTagsStayListedUntilReleasedThere)
{
    const Poco::UInt32 trash = EditorHome::trash;
    const Poco::UInt32 nekobi = SwitchHome::nekobi, chunkSynth = SwitchHome::chunkSynth;
    const Poco::UInt32 bright = EditorHome::bright;
    ASSERT_FALSE(source(synth)->expanded);
    // Each step presses a row found in its list, then reads both lists' states.
    struct Step {
        Poco::UInt32 typeId, tag;
        int32_t buttons;
        std::vector<Poco::UInt32> required, excluded;
    } steps[] = {
        // An excluded synth stays with its mark; a click on it lets it in
        // again (required), the next one releases it.
        {synth, nekobi, kRButton, {}, {trash, nekobi}},
        {synth, nekobi, kLButton, {nekobi}, {trash}},
        {synth, nekobi, kLButton, {}, {trash}},
        {synth, chunkSynth, kLButton | kShift, {}, {trash, chunkSynth}},
        {synth, chunkSynth, kRButton, {}, {trash}},
        // Two tags no preset carries together (Bright is on the test synth's
        // presets only, shown by its expanded list): both stay, at 0 matches.
        // Released in either order.
        {synth, chunkSynth, kLButton, {chunkSynth}, {trash}},
        {timbre, bright, kLButton, {chunkSynth, bright}, {trash}},
        {synth, chunkSynth, kLButton, {bright}, {trash}},
        {timbre, bright, kLButton, {}, {trash}},
        {synth, chunkSynth, kLButton, {chunkSynth}, {trash}},
        {timbre, bright, kLButton, {chunkSynth, bright}, {trash}},
        {timbre, bright, kLButton, {chunkSynth}, {trash}},
        {synth, chunkSynth, kLButton, {}, {trash}},
    };
    source(timbre)->expanded = true;
    source(timbre)->onTagCountsChanged();
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.tag) + " with buttons " + std::to_string(step.buttons));
        ASSERT_NE(box(step.typeId, step.tag), nullptr) << "the row to press is listed";
        press(box(step.typeId, step.tag), step.buttons);
        EXPECT_EQ(step.required, requiredTags());
        EXPECT_EQ(step.excluded, excludedTags());
        for (const Poco::UInt32 tag : {nekobi, chunkSynth}) {
            const bool marked = std::find(step.required.begin(), step.required.end(), tag) != step.required.end() ||
                                std::find(step.excluded.begin(), step.excluded.end(), tag) != step.excluded.end();
            if (!marked)
                continue;
            const int at = row(synth, tag);
            ASSERT_GE(at, 0) << tag << " is marked, and listed";
            EXPECT_LT(at, list(synth)->getBoxCount());
            const auto shown = item(synth, at);
            EXPECT_EQ(shown.required, step.required.end() != std::find(step.required.begin(), step.required.end(), tag));
            EXPECT_EQ(shown.excluded, step.excluded.end() != std::find(step.excluded.begin(), step.excluded.end(), tag));
        }
        if (step.required.size() == 2) {
            EXPECT_EQ(0u, total());
            EXPECT_EQ(0, item(synth, row(synth, chunkSynth)).count);
        }
    }
    render("tag-lists-marks-kept");
}

TEST_F(TagListsTest, ADoubleClickOpensTheNameAndLeavesTheFilterAsItWas)
{
    const Poco::UInt32 live = EditorHome::liveTag, drafts = EditorHome::draftTag;
    // The filters before the double click: none, the tag itself, another tag.
    const std::vector<std::vector<Poco::UInt32>> filters = {{}, {live}, {SwitchHome::testSynth}};
    for (const auto& filter : filters) {
        SCOPED_TRACE(testing::PrintToString(filter));
        for (const Poco::UInt32 tag : filter)
            press(box(tag == live ? user : synth, tag), kLButton);
        ASSERT_EQ(filter, requiredTags());
        const Poco::UInt32 before = total();
        const std::vector<Poco::UInt32> userRows = tags(user);
        editName(user, live);
        EXPECT_EQ(filter, requiredTags());
        EXPECT_EQ(before, total());
        EXPECT_EQ(userRows, tags(user));
        // Return renames the tag pressed.
        commit("Stage");
        EXPECT_EQ("Stage", KelDB::instance()->attributeInfo(live).name);
        EXPECT_EQ(filter, requiredTags());
        KelEventHub::IdAndName back(live, "Live");
        KelEventHub::tagRenameRequested.notify(this, back);
        for (const Poco::UInt32 tag : filter)
            press(box(tag == live ? user : synth, tag), kLButton);
        ASSERT_TRUE(requiredTags().empty());
    }
    // Another press between the two leaves nothing to take back: a double
    // click after a Ctrl-click changes no filter either.
    makeCurrent(EditorHome::firstTone);
    press(box(user, drafts), kLButton | kControl);
    press(box(user, drafts), kLButton | kControl | kDoubleClick);
    EXPECT_NE(field(), nullptr);
    EXPECT_TRUE(requiredTags().empty());
}

TEST_F(TagListsTest, TheSortSettingOrdersTheNextSearch)
{
    KelConfiguration& settings = *KelConfiguration::instance();
    const bool was = settings.database.autoSort;
    std::vector<Poco::UInt32> byCount, byName;
    for (const bool sorted : {true, false, true}) {
        SCOPED_TRACE(sorted);
        settings.database.autoSort = sorted;
        kel->context->refresh(true);
        EXPECT_TRUE(inSortOrder(*source(synth), sorted));
        (sorted ? byCount : byName) = tags(synth);
    }
    EXPECT_NE(byCount, byName);
    settings.database.autoSort = was;
}

TEST_F(TagListsTest, OnlyTheSynthListTakesDroppedPluginFiles)
{
    EventRecorder recorder(&kel->events);
    const std::vector<Poco::UInt32> synthsBefore = tags(synth);
    Vantor::gui::ItemDragContainer twoFiles;
    twoFiles.addFile(home->db().folder() + "notes.txt");
    twoFiles.addFile("/usr/lib/vst/Nekobi-vst.so");
    std::ofstream(home->db().folder() + "notes.txt") << "not a plug-in\n";
    const CRect plugins = inFrame(list(synth));
    EXPECT_TRUE(frame()->onDrop(&twoFiles, centre(plugins)));
    EXPECT_EQ((std::vector<std::string>{home->db().folder() + "notes.txt"}), recorder.payloads("pluginFileDropped"));
    // The core refuses what is no plug-in.
    ASSERT_FALSE(dialogs->calls().empty());
    EXPECT_EQ("This file is not a VST plugin", dialogs->calls().back().text);
    EXPECT_EQ(synthsBefore, tags(synth));

    Vantor::gui::ItemDragContainer text;
    text.addText("words");
    EXPECT_FALSE(list(synth)->onDrop(&text, CPoint()));
    Vantor::gui::ItemDragContainer file;
    file.addFile("/usr/lib/vst/Nekobi-vst.so");
    EXPECT_FALSE(frame()->onDrop(&file, centre(inFrame(list(instrument)))));
    EXPECT_FALSE(list(author)->onDrop(&file, CPoint()));
    EXPECT_EQ(1u, recorder.of("pluginFileDropped").size());
}

TEST_F(TagListsTest, ExpandedFlagsSurviveTheWindowAndTheInstance)
{
    // Defaults: instruments and timbres expanded, the others collapsed.
    const Poco::UInt32 types[] = {instrument, synth, author, 4, user, timbre};
    const bool defaults[] = {true, false, false, false, false, true};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(defaults[i], list(types[i])->getExpandButton()->getValue() != 0.f) << types[i];
    press(list(author)->getExpandButton(), kLButton);
    press(list(timbre)->getExpandButton(), kLButton);
    closeEditor();
    ASSERT_TRUE(openEditor());
    idle();
    EXPECT_EQ(1.f, list(author)->getExpandButton()->getValue());
    EXPECT_EQ(0.f, list(timbre)->getExpandButton()->getValue());
    EXPECT_TRUE(source(author)->expanded);

    // The last instance goes, and with it the settings, saved; a new one reads them back.
    closeEditor();
    PluginHome::close(effect);
    effect = nullptr;
    std::ifstream file(home->db().folder() + "kel.properties");
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("kel.attributesList.Author.expanded: true"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("kel.attributesList.Timbre.expanded: false"), std::string::npos);
    newInstance();
    ASSERT_TRUE(openEditor());
    idle();
    EXPECT_EQ(1.f, list(author)->getExpandButton()->getValue());
    EXPECT_EQ(0.f, list(timbre)->getExpandButton()->getValue());
}

TEST_F(TagListsTest, LongAndJapaneseNamesStayInTheNameArea)
{
    using Look = Vantor::ContextSearchResultLook;
    const std::string names[] = {std::string(500, 'W'), "\xe6\x9a\x96\xe3\x81\x8b\xe3\x81\x84\xe9\x9f\xb3\xe8\x89\xb2"
                                                        "\xe3\x81\xae\xe3\x83\x91\xe3\x83\x83\xe3\x83\x89"};
    for (const std::string& name : names) {
        KelEventHub::tagRenameRequested.notify(this, KelEventHub::IdAndName(EditorHome::liveTag, name));
        source(user)->forgetItem();
        CView* shown = box(user, EditorHome::liveTag);
        ASSERT_NE(shown, nullptr);
        list(user)->makeRectVisible(shown->getViewSize());
        shown->invalid();
        render(name.size() == 500 ? "tag-lists-long-name" : "tag-lists-japanese-name");
        const auto entry = item(user, row(user, EditorHome::liveTag));
        EXPECT_EQ(name, entry.name);
        const CColor colour = Look::textLook(entry).foregroundColor;
        const CRect rect = inFrame(shown);
        const auto* global = Look::GlobalProperties::get();
        const CRect nameArea = Look::nameRect(global->title, rect);
        const CRect countArea = Look::countRect(global->title, rect);
        EXPECT_GT(ink(nameArea, colour, 48), 10);
        // The count ("2") keeps the right of its area to itself; the name stops before it.
        EXPECT_GT(ink(countArea, colour, 48), 0);
        EXPECT_EQ(0, ink(CRect(countArea.left, countArea.top, countArea.left + 12, countArea.bottom), colour, 96));
    }
}

TEST_F(TagListsTest, TagsArrivingFromATaskThreadWhileTheListsAreClickedThreads)
{
    // What a sync does to the database on its task thread: new tags, tags
    // put on presets, the context's search run again there.
    std::atomic<bool> done{false};
    std::thread task([this, &done] {
        for (int round = 0; round < 12; ++round) {
            KelEventHub::NewUserTagRequest created(user, "Synced " + std::to_string(round), 0);
            KelEventHub::presetNewUserTagRequested.notify(this, created);
            const Poco::UInt32 preset = EditorHome::firstTone + 3 + round;
            KelEventHub::TagOnPresets favourite(KelEventHub::PresetIdList{preset}, EditorHome::favourites);
            KelEventHub::addTagToPresetsRequested.notify(this, favourite);
            KelEventHub::TagOnPresets synced(KelEventHub::PresetIdList{preset, preset + 15}, std::get<2>(created));
            KelEventHub::addTagToPresetsRequested.notify(this, synced);
            kel->context->refresh(true);
        }
        done = true;
    });
    auto* favourites = view<FavoritesIcon>();
    ASSERT_NE(favourites, nullptr);
    for (int step = 0; !done || step < 12; ++step) {
        if (CView* warm = box(timbre, EditorHome::warm))
            press(warm, step % 3 == 2 ? kRButton : kLButton);
        press(favourites, step % 2 ? kLButton : kRButton);
        press(list(user)->getExpandButton(), kLButton);
        idle();
        Vantor::gui::GuiQueue::instance().drain();
    }
    task.join();
    Vantor::gui::GuiQueue::instance().drain();
    idle(2);
    // Expanded, the user list shows the twelve new tags, one box each.
    if (!source(user)->expanded)
        press(list(user)->getExpandButton(), kLButton);
    std::vector<std::string> names;
    for (int at = 0; at < source(user)->getCount(); ++at)
        names.push_back(item(user, at).name);
    for (int round = 0; round < 12; ++round)
        EXPECT_NE(std::find(names.begin(), names.end(), "Synced " + std::to_string(round)), names.end()) << round;
    EXPECT_EQ(source(user)->getCount(), list(user)->getBoxCount());
    render("tag-lists-after-sync");
}

// The lists over a real sync: the stand-in service's catalogue holds four new
// Kars presets carrying two tags the home does not know yet (a timbre and an
// instrument) and the known Warm; the instance goes online and the sync's task
// threads write presets, tags and their links while the lists are clicked.
class TagListsSyncTest : public TagListsTest {
protected:
    static constexpr Poco::UInt32 glassy = 840; // new timbre, on all four
    static constexpr Poco::UInt32 choir = 850;  // new instrument, on the first two
    static constexpr Poco::UInt32 firstSynced = 5001;

    void prepareHome(EditorHome& made) override
    {
        TagListsTest::prepareHome(made);
        service = std::make_unique<KelPresetService>(made.home().root() + "/service/");
        service->start(0);
        std::string sql = "INSERT INTO users (id, user_key, credits) VALUES (1, 'user-key', 5);"
                          "INSERT INTO synths (id, name, unique_id) VALUES (602, 'Kars', 1145795187);"
                          "INSERT INTO tag_types (id, name) VALUES (1, 'instrument'), (2, 'synth'), (5, 'timbre');"
                          "INSERT INTO tags (id, name, type, timestamp) VALUES (830, 'Warm', 5, 0), "
                          "(840, 'Glassy', 5, 2000000000), (850, 'Choir', 1, 2000000000);";
        for (Poco::UInt32 at = 0; at < 4; ++at) {
            const std::string id = std::to_string(firstSynced + at);
            sql += "INSERT INTO presets (id, synth, name, pricing, price, crc, image, data_timestamp, tag_timestamp) "
                   "VALUES (" + id + ", 602, 'Synced " + id + "', 0, 0, " + id + ", X'4650780" +
                   std::to_string(at) + "', " + std::to_string(2000000001 + at) + ", 2000000001);"
                   "INSERT INTO preset_tags (preset, tag) VALUES (" + id + ", 840)" +
                   (at < 2 ? ", (" + id + ", 850)" : "") + (at == 2 ? ", (" + id + ", 830)" : "") + ";";
        }
        ASSERT_TRUE(service->catalogue().exec(sql)) << sql;
        Poco::File(service->publicKeyPath()).copyTo(made.db().folder() + "server.pem");
        const TempHome& settings = made.db().temp();
        settings.addSetting("server.listenerURL", service->listenerURL());
        settings.addSetting("server.userKey", "user-key");
        settings.addSetting("server.offlineMode", "true");
        settings.addSetting("server.httpRequestPause", "5");
        for (const char* pause : {"server.newPresetPollerPause", "server.presetDownloadPause",
                                  "server.tagUpdatePollerPause"})
            settings.addSetting(pause, "1");
    }
    void TearDown() override
    {
        TagListsTest::TearDown();
        service->stop();
    }
    // The four presets stored with their files' data, and every link of the
    // new tags written.
    bool synced() const
    {
        const std::string ids = "(5001, 5002, 5003, 5004)";
        return home->db().scalar("select count(*) from ITEMS where STATUS = 1 and ITEM_ID in " + ids) == "4" &&
               home->db().scalar("select count(*) from ATTRIBUTES where ATTRIBUTE_ID in (840, 850)") == "2" &&
               home->db().scalar("select count(*) from ATTRIBUTES_MAP where ATTRIBUTE_ID in (830, 840, 850) and "
                                 "ITEM_ID in " + ids) == "7";
    }
    int count(Poco::UInt32 typeId, Poco::UInt32 tag) const
    {
        const int at = row(typeId, tag);
        return at < 0 ? -1 : item(typeId, at).count;
    }

    std::unique_ptr<KelPresetService> service;
};

TEST_F(TagListsSyncTest, TagsOfPresetsSyncedWhileTheListsAreClickedThreads)
{
    const int warmBefore = count(timbre, EditorHome::warm);
    const int karsBefore = count(synth, SwitchHome::kars);
    ASSERT_GT(warmBefore, 0);
    ASSERT_GT(karsBefore, 0);
    ASSERT_EQ(-1, row(timbre, glassy));
    auto* favourites = view<FavoritesIcon>();
    ASSERT_NE(favourites, nullptr);
    // As the online button does, on the GUI thread.
    KelEventHub::onlineModeChanged.notify(this, true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool done = false;
    for (int step = 0; !done; ++step) {
        if (CView* warm = box(timbre, EditorHome::warm))
            press(warm, step % 3 == 2 ? kRButton : kLButton);
        if (CView* shown = box(timbre, glassy))
            press(shown, step % 2 ? kLButton : kRButton);
        press(favourites, step % 2 ? kLButton : kRButton);
        idle();
        Vantor::gui::GuiQueue::instance().drain();
        done = synced();
        ASSERT_TRUE(done || std::chrono::steady_clock::now() < deadline)
            << "not synced: " << home->db().scalar("select group_concat(ITEM_ID || ':' || STATUS) from ITEMS where "
                                                   "ITEM_ID between 5001 and 5004");
    }
    Vantor::gui::GuiQueue::instance().drain();
    // Back to the default search, as the clear button does.
    kel->events.searchClearRequested.notify(this, 0);
    Vantor::gui::GuiQueue::instance().drain();
    idle(2);
    struct Shown {
        Poco::UInt32 typeId, tag;
        const char* name;
        int count;
    } shown[] = {
        {timbre, glassy, "Glassy", 4},
        {instrument, choir, "Choir", 2},
        {timbre, EditorHome::warm, "Warm", warmBefore + 1},
        {synth, SwitchHome::kars, "Kars", karsBefore + 4},
    };
    for (const Shown& s : shown) {
        SCOPED_TRACE(s.name);
        const int at = row(s.typeId, s.tag);
        ASSERT_GE(at, 0);
        EXPECT_EQ(s.name, item(s.typeId, at).name);
        EXPECT_EQ(s.count, item(s.typeId, at).count);
        EXPECT_EQ(source(s.typeId)->getCount(), list(s.typeId)->getBoxCount());
    }
    render("tag-lists-after-real-sync");
}

// A catalogue of 100,000 presets more on the test synth, all of them
// favourites: one author tag on all of them, another on the first 1,000,
// both with names longer than a row.
class TagCountsTest : public TagEditorTest {
protected:
    static constexpr Poco::UInt32 everyone = 850, thousand = 851;
    static constexpr Poco::UInt32 firstMass = 1000000, massCount = 100000;

    void prepareHome(EditorHome& made) override
    {
        DbHome& db = made.db();
        DbHome::Batch batch(db);
        db.exec("insert into ATTRIBUTES (ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME, ATTRIBUTE_LEVEL, SYSTEM, "
                "ENABLED) values (850, 3, 'Studio of a Hundred Thousand Presets', 0, 1, 4294967295), "
                "(851, 3, 'Thousand Hands Sound Design Ensemble', 0, 1, 4294967295)");
        db.exec("with recursive n(i) as (select " + std::to_string(firstMass) + " union all select i + 1 from n where i < " +
                std::to_string(firstMass + massCount - 1) +
                ") insert into ITEMS (ITEM_ID, ITEM_NAME, STATUS, ENABLED, SYNTH_ID, CRC, ITEM_PRICE, PRICING_POLICY, "
                "ITEM_PAYMENT_KEY, MINE) select i, 'Mass ' || i, 1, 1, 600, 0, 0, 0, '', 0 from n");
        const std::string mass = " from ITEMS where ITEM_ID between " + std::to_string(firstMass) + " and " +
                                 std::to_string(firstMass + massCount - 1);
        db.exec("insert into ITEMS_FTS (docid, item_name, comments) select ITEM_ID, ITEM_NAME, NULL" + mass);
        db.exec("insert into ATTRIBUTES_MAP (ITEM_ID, ATTRIBUTE_ID) select ITEM_ID, 600" + mass);
        db.exec("insert into ATTRIBUTES_MAP (ITEM_ID, ATTRIBUTE_ID) select ITEM_ID, 850" + mass);
        db.exec("insert into ATTRIBUTES_MAP (ITEM_ID, ATTRIBUTE_ID) select ITEM_ID, " +
                std::to_string(EditorHome::favourites) + mass);
        db.exec("insert into ATTRIBUTES_MAP (ITEM_ID, ATTRIBUTE_ID) select ITEM_ID, 851" + mass + " and ITEM_ID < " +
                std::to_string(firstMass + 1000));
        batch.commit();
    }
};

TEST_F(TagCountsTest, CountsAreDrawnWholeAndLongNamesGiveWay)
{
    using Look = Vantor::ContextSearchResultLook;
    ASSERT_TRUE(openEditor());
    idle();
    struct Row {
        Poco::UInt32 typeId, tag;
        int count;       // 0: more than massCount
        bool longName;   // longer than the row
    } rows[] = {
        {author, everyone, int(massCount), true},
        {author, thousand, 1000, true},
        {synth, SwitchHome::testSynth, 0, false},
        {user, EditorHome::favourites, 0, false},
    };
    struct State {
        const char* name;
        std::function<void()> make;
    } states[] = {
        {"disabled", [] {}},   // no current preset: no row is active
        {"default", [&] { makeCurrent(firstMass); }},
        {"selected", [&] { press(box(author, everyone), kLButton); }},
    };
    for (const State& state : states) {
        state.make();
        idle();
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(state.name) + " " + std::to_string(r.tag));
            CView* shown = box(r.typeId, r.tag);
            ASSERT_NE(shown, nullptr);
            list(r.typeId)->makeRectVisible(shown->getViewSize());
            shown->invalid();
            render(std::string("tag-counts-") + state.name + "-" + std::to_string(r.tag));
            const auto entry = item(r.typeId, row(r.typeId, r.tag));
            if (r.count)
                ASSERT_EQ(r.count, entry.count);
            else
                ASSERT_GE(entry.count, int(massCount));
            const Look::TextLook& look = Look::textLook(entry);
            CRect title = Look::GlobalProperties::get()->title;
            const CRect rect = inFrame(shown);
            title.offset(rect.left, rect.top);
            // The columns of the title that hold text, right to left: the
            // count (its digits a pixel or two apart), a gap, then the name.
            auto inked = [&](int x) { return ink(CRect(x, title.top, x + 1, title.bottom), look.foregroundColor, 96) > 0; };
            int x = int(title.right) - 1;
            while (x > title.left && !inked(x))
                --x;
            const int countRight = x;
            for (int blank = 0; x > title.left && blank < 4; --x)
                blank = inked(x) ? 0 : blank + 1;
            const int countLeft = x + 5;
            const int nameRight = [&] {
                while (x > title.left && !inked(x))
                    --x;
                return x;
            }();
            // Every digit: the count's ink is as wide as the whole number.
            const CCoord countWidth = textWidth(std::to_string(entry.count), look.matchesFont);
            EXPECT_NEAR(countWidth, countRight - countLeft + 1, 3);
            EXPECT_LE(countRight, title.right - 10);
            // A long name, shortened, ends a few pixels before the count.
            EXPECT_LT(nameRight, countLeft - 3);
            if (r.longName) {
                EXPECT_LT(nameRight - title.left, textWidth(Look::displayName(entry, true), look.font));
                // Within the width of the ellipsis and a wide letter.
                EXPECT_GE(nameRight, countLeft - 24);
            }
        }
        // The star icon reads the count its row shows (its drawing whole:
        // TagIconsTest).
        EXPECT_EQ(item(user, row(user, EditorHome::favourites)).count, view<FavoritesIcon>()->count);
    }
}
