// The result boxes' mouse: each press with its buttons and modifiers becomes
// the request the core answers (load, open the instrument's window, mark,
// range, delete a local preset after a Yes, recall in designer mode), the
// multi-selection and its query, a drag onto another view, files dropped on
// the list, and the list's scroll position at new results.
#include "ResultListFixture.h"

#include "EditorFixture.h"

#include "core/KelConfiguration.h"
#include "core/KelDBContext.h"
#include "core/KelEventHub.h"
#include "editor/PresetBank.h"
#include "editor/PresetBrowserVstiEditor.h"
#include "platform/gui/CDragContainer.h"
#include "platform/gui/CFrame.h"
#include "support/SwitchHome.h"
#include "toolkit/DragBox.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

using namespace VSTGUI;
using Vantor::os::DialogAnswer;

namespace {

// Records the drops it receives: each item's type and data.
class DropRecorder : public CView {
public:
    // A drop target that accepts whatever it is given and keeps a readable line for each item, in
    // the order the container hands them out.
    explicit DropRecorder(const CRect& size) : CView(size) {}
    bool onDrop(CDragContainer* drag, const CPoint&) override
    {
        int32_t size = 0;
        int32_t type = 0;
        // A null item ends the walk. A preset's id travels as the pointer value itself, so it is
        // cast to a number and never dereferenced: id 7 is recorded as "preset 7". The type must
        // be tested first, because other items are not ids.
        for (void* item = drag->first(size, type); item; item = drag->next(size, type))
            drops.push_back(type == Vantor::PRESET_DRAG_TYPE
                                ? "preset " + std::to_string(reinterpret_cast<uintptr_t>(item))
                                : "other");
        return true;
    }
    std::vector<std::string> drops;
};

// Whether the frame shows a drag box.
bool dragBoxShown(CFrame* frame)
{
    for (int32_t i = 0; i < frame->getNbViews(); ++i)
        if (frame->getView(i)->isTypeOf("DragBox"))
            return true;
    return false;
}

} // namespace

// Offers three views of the same press: requests gives what was asked of the core, selected what
// the selection query answers, and marked what the boxes show. Tests compare them because the last
// two may differ, as they do for a marked current preset.
class ResultListMouse : public ResultListTest {
protected:
    // The requests a press made, as the recorder prints them.
    std::vector<std::string> requests()
    {
        std::vector<std::string> lines;
        // Keeps the recorded order and the payload, so a double click can be checked as a select
        // followed by a toggle. The match is on the start of the line, and no name here begins
        // another, so a line is taken at most once.
        for (const std::string& line : recorder->lines())
            for (const char* name : {"presetSelectRequested", "pluginEditorToggleRequested",
                                     "resultRangeSelectRequested", "presetRemoveRequested", "presetRecallRequested",
                                     "presetRatingRequested"})
                if (line.compare(0, std::strlen(name), name) == 0)
                    lines.push_back(line);
        return lines;
    }
    // The page's ids that selectedPresetsQuery gives, after the caller's own.
    std::vector<unsigned int> selected()
    {
        std::vector<unsigned int> ids;
        // The query's listeners fill the vector passed in. It is sorted afterwards so that tests
        // compare sets of ids, not the order of the answer.
        kel->events.selectedPresetsQuery.notify(this, ids);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    std::vector<unsigned int> marked()
    {
        // The ids come in row order, not sorted by value, so callers that compare with selected
        // sort them first.
        std::vector<unsigned int> ids;
        for (Poco::UInt32 id : pageIds())
            if (boxOf(id)->isMarked())
                ids.push_back(id);
        return ids;
    }
};

// Runs a table of presses against one open editor. State carries over from case to case, so the
// order of the table is part of the test.
TEST_F(ResultListMouse, EachPressBecomesItsRequest)
{
    ASSERT_TRUE(openEditor());
    // The local presets on the page, with the current preset and a service one.
    kel->context->setSearchText("Kars");
    idle(2);
    const std::vector<Poco::UInt32> page = pageIds();
    ASSERT_NE(std::find(page.begin(), page.end(), EditorHome::local), page.end());
    const Poco::UInt32 local = EditorHome::local;
    const Poco::UInt32 current = EditorHome::firstKars;
    const Poco::UInt32 service = EditorHome::firstKars + 1;
    const Poco::UInt32 downloading = EditorHome::firstKars + 6;   // a Kars preset by name too
    const Poco::UInt32 recalled = EditorHome::firstKars + 3;
    makeCurrent(current);
    // The row is changed in place in the context, without a reload, so that the first case finds a
    // result it cannot load or drag.
    editRow(downloading, [](KelDBBase::PresetResult& row) { row.status = 3; });
    const std::string currentText = std::to_string(current), serviceText = std::to_string(service);
    const std::string localText = std::to_string(local), recalledText = std::to_string(recalled);
    // Called while the table is being built, so the row number is the one before the first case
    // runs. The range case comes before the case that removes the local preset, so no row has
    // moved by then.
    const auto rowOf = [this](Poco::UInt32 id) { return std::to_string(list()->findRow(id)); };

    // An empty requests list means the press must ask nothing of the core, and questions is the
    // number of dialogs this press alone may open.
    struct Case {
        const char* what;
        Poco::UInt32 preset;
        int32_t buttons;
        std::vector<DialogAnswer> answers;   // scripted Yes/No
        std::string designerKey;
        std::vector<std::string> requests;
        int questions;
    };
    // The No case has to precede the Yes case, which removes the local preset for good. The plain
    // click makes the service preset current, and only because of that does the last double click
    // meet a preset that is not current and have to select it before the toggle.
    const Case cases[] = {
        {"a result not available", downloading, kLButton, {}, "", {}, 0},
        {"Ctrl marks", service, kLButton | kControl, {}, "", {}, 0},
        {"Shift+left asks for the range", service, kLButton | kShift, {}, "",
         {"resultRangeSelectRequested " + rowOf(service)}, 0},
        {"Shift+right on a local preset, No", local, kRButton | kShift, {DialogAnswer::No}, "", {}, 1},
        {"Shift+right on a local preset, Yes", local, kRButton | kShift, {DialogAnswer::Yes}, "",
         {"presetRemoveRequested " + localText}, 1},
        {"Shift+right on a service preset", service, kRButton | kShift, {}, "", {}, 0},
        {"Shift+right on a service preset in designer mode", recalled, kRButton | kShift, {}, "designer",
         {"presetRecallRequested " + recalledText}, 0},
        {"double click on the current preset", current, kLButton | kDoubleClick, {}, "",
         {"pluginEditorToggleRequested " + currentText}, 0},
        {"plain click", service, kLButton, {}, "", {"presetSelectRequested " + serviceText}, 0},
        {"double click on another preset selects it first", current, kLButton | kDoubleClick, {}, "",
         {"presetSelectRequested " + currentText, "pluginEditorToggleRequested " + currentText}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Scrolling comes before centreOf below, since a box's frame coordinates change with the
        // scroll position.
        show(c.preset);
        dialogs->script(c.answers);
        // The dialog log grows over the whole table, so a case is judged by the difference. With
        // one call before and two after, the press asked one question.
        const size_t questionsBefore = dialogs->calls().size();
        // Set in each case, so the empty key of the next case takes the list out of designer mode
        // again.
        KelConfiguration::instance()->server.setDesignerKey(c.designerKey);
        const bool wasMarked = boxOf(c.preset)->isMarked();
        // Cleared last, after the scrolling and its idle, so that the lines compared below come
        // from this press only.
        recorder->clear();
        // A press held and moved far: only an available result starts a drag.
        const CPoint where = centreOf(c.preset);
        CPoint point(where);
        frame()->onMouseDown(point, CButtonState(c.buttons));
        point = CPoint(where.x + 30, where.y + 4);
        frame()->onMouseMoved(point, CButtonState(c.buttons));
        // Read while the button is still down, because the box is gone after the release, as the
        // end of the loop checks.
        const bool dragged = dragBoxShown(frame());
        frame()->onMouseUp(point, CButtonState(c.buttons));
        idle(2);

        EXPECT_EQ(requests(), c.requests);
        EXPECT_EQ(static_cast<int>(dialogs->calls().size() - questionsBefore), c.questions);
        if (c.questions) {
            const auto question = dialogs->calls().back();
            EXPECT_EQ(question.buttons, Vantor::os::DialogButtons::YesNo);
            EXPECT_EQ(question.title, "Removing preset");
        }
        if (c.preset == downloading) {
            EXPECT_FALSE(dragged) << "a result not available starts no drag";
        }
        // Compared with the whole mask, so only the Ctrl case gets here. The press must turn the
        // mark over, whatever it was before.
        if (c.buttons == (kLButton | kControl)) {
            EXPECT_NE(boxOf(c.preset)->isMarked(), wasMarked);
        }
        EXPECT_FALSE(dragBoxShown(frame()));
    }
    // The configuration is one shared instance that outlives this fixture, so the key is put back
    // for the tests that follow.
    KelConfiguration::instance()->server.setDesignerKey("");
    EXPECT_EQ(home.db().scalar("select count(*) from ITEMS where ITEM_ID=" + localText), "0")
        << "removed after the Yes";
}

TEST_F(ResultListMouse, MarksRangesAndTheSelectionQuery)
{
    ASSERT_TRUE(openEditor());
    const std::vector<Poco::UInt32> page = pageIds();
    ASSERT_GE(page.size(), 12u);
    // The current preset is where a range starts, so it has to be set before the Shift+click
    // further down.
    makeCurrent(page[2]);
    for (size_t row : {0u, 5u, 11u})
        press(centreOf(page[row]), kLButton | kControl);
    // No sorting is needed here: both sides are in row order.
    EXPECT_EQ(marked(), (std::vector<unsigned int>{page[0], page[5], page[11]}));

    // Shift+click on row 8: rows 2 (current, never marked) to 8 join the marks.
    press(centreOf(page[8]), kLButton | kShift);
    // The range adds rows 3, 4, 6, 7 and 8. Row 5 was marked already, and rows 0 and 11 lie
    // outside the range and keep their marks, which makes eight ids. They are sorted because ids
    // need not rise with the rows.
    std::vector<unsigned int> expected{page[0], page[3], page[4], page[5], page[6], page[7], page[8], page[11]};
    std::sort(expected.begin(), expected.end());
    std::vector<unsigned int> now = marked();
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, expected);
    render("result-marked");
    // The query answers the marks; the caller adds the current preset itself.
    EXPECT_EQ(selected(), expected);

    // A Ctrl-click on the current row marks it; the query still leaves it out.
    press(centreOf(page[2]), kLButton | kControl);
    // The boxes now show nine marks while the query still answers eight ids.
    EXPECT_TRUE(boxOf(page[2])->isMarked());
    EXPECT_EQ(selected(), expected);

    // A new current preset empties the selection.
    press(centreOf(page[9]), kLButton);
    // The click is only a request; the idles let the new current preset arrive and the marks be
    // dropped before both are checked.
    idle(2);
    EXPECT_EQ(kel->context->currentPresetId.load(), page[9]);
    EXPECT_TRUE(marked().empty());
    EXPECT_TRUE(selected().empty());
}

// A mark belongs to the preset marked: presets leaving the page above it
// move it along with its preset, a marked preset leaving the page loses its
// mark (also when it comes back), and the rows that take their places are
// never marked.
TEST_F(ResultListMouse, MarksStayWithTheirPresetsThroughReloads)
{
    ASSERT_TRUE(openEditor());
    const std::vector<Poco::UInt32> page = pageIds();
    ASSERT_GE(page.size(), 12u);
    for (size_t row : {2u, 5u, 11u})
        press(centreOf(page[row]), kLButton | kControl);
    // Tagging a preset as trash takes it off the page and untagging brings it back. The tag alone
    // does not update the list here: the refresh reloads the rows and the idles let the boxes
    // follow.
    const auto trash = [this](Poco::UInt32 id, bool on) {
        const KelEventHub::TagOnPresets request(KelEventHub::PresetIdList{id}, EditorHome::trash);
        (on ? KelEventHub::addTagToPresetsRequested : KelEventHub::removeTagFromPresetsRequested)
            .notify(kel->context, request);
        kel->context->refresh(true);
        idle(2);
    };
    // The steps build on each other, and page holds the ids from before the first one, so they
    // name presets and not rows. With page[0] and then page[2] gone, page[5] stands on row 3 and
    // must still carry its mark there. The last step returns page[2] while page[0] stays away.
    const struct {
        const char* what;
        Poco::UInt32 trashed;
        bool on;
        std::vector<unsigned int> marked;
    } steps[] = {
        {"a row above the marks leaves", page[0], true, {page[2], page[5], page[11]}},
        {"a marked row leaves", page[2], true, {page[5], page[11]}},
        {"it comes back unmarked", page[2], false, {page[5], page[11]}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        trash(step.trashed, step.on);
        std::vector<unsigned int> expected = step.marked;
        std::sort(expected.begin(), expected.end());
        std::vector<unsigned int> now = marked();
        std::sort(now.begin(), now.end());
        EXPECT_EQ(now, expected);
        EXPECT_EQ(selected(), expected);
    }
    render("result-marks-moved");
}

TEST_F(ResultListMouse, ARangeNeedsTheCurrentPresetOnThePage)
{
    ASSERT_TRUE(openEditor());
    const std::vector<Poco::UInt32> page = pageIds();
    // Nothing is current yet.
    press(centreOf(page[4]), kLButton | kShift);
    // A range runs from the current preset's row to the clicked one. Without a starting row
    // nothing may be marked, not even the clicked row.
    EXPECT_TRUE(marked().empty());
}

TEST_F(ResultListMouse, ADragCarriesThePresetToTheViewUnderThePointer)
{
    ASSERT_TRUE(openEditor());
    const Poco::UInt32 dragged = pageIds()[1];
    // The frame takes the view over, as VSTGUI containers do, so the test does not delete it. The
    // raw pointer stays good for reading the drops while the frame holds the view.
    auto* target = new DropRecorder(CRect(20, 600, 220, 680));
    frame()->addView(target);
    const CPoint from = centreOf(dragged);
    CPoint point(from);
    frame()->onMouseDown(point, CButtonState(kLButton));
    // The first step moves far enough from the press to start the drag. The next two lie inside
    // the target, whose centre is (120, 640), so the release falls on it.
    for (const CPoint& step : {CPoint(from.x + 10, from.y + 10), CPoint(120, 640), CPoint(121, 641)}) {
        point = step;
        frame()->onMouseMoved(point, CButtonState(kLButton));
    }
    EXPECT_TRUE(dragBoxShown(frame()));
    render("result-drag");
    frame()->onMouseUp(point, CButtonState(kLButton));
    // Exactly one drop, with the dragged id: passing over the target must not count as one.
    EXPECT_EQ(target->drops, (std::vector<std::string>{"preset " + std::to_string(dragged)}));
    EXPECT_FALSE(dragBoxShown(frame()));
}

TEST_F(ResultListMouse, ANameDraggedOntoTheBankIsShownWholeInsideTheWindowByThePointer)
{
    ASSERT_TRUE(openEditor());
    PresetBank* bank = nullptr;
    for (int32_t i = 0; i < frame()->getNbViews() && !bank; ++i)
        bank = dynamic_cast<PresetBank*>(frame()->getView(i));
    ASSERT_NE(bank, nullptr);
    // The frame's own size, starting at zero. The bank is a direct child of the frame, so its
    // rectangle uses the same coordinates and needs no conversion.
    const CRect window(0, 0, frame()->getWidth(), frame()->getHeight());
    const CRect onBank = bank->getViewSize();
    const Poco::UInt32 dragged = pageIds()[1];
    const CPoint from = centreOf(dragged);
    // Two pointers lie on the bank, 12 pixels from its top and bottom. The other two lie 2 or 3
    // pixels from the window's edges, where the box has no room on one side and must be placed
    // elsewhere to stay whole.
    struct Case {
        const char* name;
        CPoint pointer;
    } cases[] = {
        {"bank-top", CPoint((onBank.left + onBank.right) / 2, onBank.top + 12)},
        {"bank-bottom", CPoint((onBank.left + onBank.right) / 2, onBank.bottom - 12)},
        {"window-corner", CPoint(window.right - 2, window.bottom - 2)},
        {"window-left", CPoint(3, 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPoint point(from);
        frame()->onMouseDown(point, CButtonState(kLButton));
        for (const CPoint& step : {CPoint(from.x + 10, from.y + 10), c.pointer}) {
            point = step;
            frame()->onMouseMoved(point, CButtonState(kLButton));
        }
        // Looked up anew for each case, since the release at the end of the loop takes the box
        // away. The cast relies on the type name checked just before it.
        Vantor::DragBox* box = nullptr;
        for (int32_t i = 0; i < frame()->getNbViews(); ++i)
            if (frame()->getView(i)->isTypeOf("DragBox"))
                box = static_cast<Vantor::DragBox*>(frame()->getView(i));
        ASSERT_NE(box, nullptr);
        // Drawing has to happen before the pixels are read below, because they come from the
        // frame's back buffer.
        render(std::string("result-drag-") + c.name);
        // Inside the window, a corner at the pointer, and wide enough for the whole name.
        const CRect shown = box->getViewSize();
        EXPECT_TRUE(shown.left >= window.left && shown.top >= window.top && shown.right <= window.right &&
                    shown.bottom <= window.bottom)
            << pointText(shown.getTopLeft()) << " " << pointText(shown.getBottomRight());
        // Sideways, one edge of the box lies at the pointer, unless the box rests against the left
        // or right edge of the window. The next check asks the same up and down.
        EXPECT_TRUE(c.pointer.x == shown.left || c.pointer.x == shown.right || shown.left == window.left ||
                    shown.right == window.right)
            << pointText(shown.getTopLeft()) << " " << pointText(shown.getBottomRight());
        EXPECT_TRUE(c.pointer.y == shown.top || c.pointer.y == shown.bottom || shown.top == window.top ||
                    shown.bottom == window.bottom)
            << pointText(shown.getTopLeft()) << " " << pointText(shown.getBottomRight());
        EXPECT_EQ(box->fittingWidth(1000), shown.getWidth());
        // The name is drawn there.
        const CColor text = box->getCurrentProperties()->foregroundColor;
        int ink = 0;
        for (int y = int(shown.top); y < int(shown.bottom); ++y)
            for (int x = int(shown.left); x < int(shown.right); ++x) {
                const CColor pixel = frame()->getBackBuffer()->getPixel(x, y);
                // Adds one for a pixel whose three channel differences sum to 48 or less, which
                // lets in softened letter edges. For a text colour of (200, 200, 200), a pixel of
                // (190, 185, 180) differs by 45 and counts; (180, 180, 180) differs by 60 and does
                // not.
                ink += std::abs(pixel.red - text.red) + std::abs(pixel.green - text.green) +
                           std::abs(pixel.blue - text.blue) <= 48;
            }
        EXPECT_GT(ink, 40);
        frame()->onMouseUp(point, CButtonState(kLButton));
        EXPECT_FALSE(dragBoxShown(frame()));
    }
    // The first drop reached the bank's top slot.
    idle();
    // Checked after all four drags, so it also shows that the later drops left the top slot alone.
    EXPECT_EQ(dragged, bank->slot(0)->presetId);
}

TEST_F(ResultListMouse, DroppedPresetFilesAreImportedInOrder)
{
    ASSERT_TRUE(openEditor());
    const std::string folder = home.db().folder();
    std::vector<std::string> paths;
    // The first file gets 0.2 and the second about 0.6, so the two presets differ in a parameter
    // as well as in name.
    float release = 0.2f;
    for (const char* name : {"Dropped Alpha", "Dropped Beta"}) {
        std::string image = SwitchHome::parameterImage("KTs1", {release, 0.7f});
        release += 0.4f;
        // The program's name in the header.
        std::memset(&image[28], 0, 28);
        std::memcpy(&image[28], name, std::strlen(name));
        paths.push_back(folder + name + ".fxp");
        // The unnamed stream is destroyed at the end of this statement, which closes the file, so
        // its bytes are written before the drop reads it.
        std::ofstream(paths.back(), std::ios::binary) << image;
    }
    // A mixed drag, with a text and a preset between the two files. Only the files may lead to
    // import requests, in the order they were added.
    Vantor::gui::ItemDragContainer drag;
    drag.addFile(paths[0]);
    drag.addText("just a text");
    drag.addPreset(EditorHome::firstTone);
    drag.addFile(paths[1]);
    const CRect area = list()->getViewSize();
    EXPECT_TRUE(frame()->onDrop(&drag, CPoint(area.left + 20, area.top + 20)));
    idle(2);
    EXPECT_EQ(recorder->payloads("importFileRequested"), paths);
    // No message box is expected, so each one that did open is reported with its title and text.
    for (const auto& call : dialogs->calls())
        ADD_FAILURE() << call.title << ": " << call.text;

    kel->context->setSearchText("Dropped");
    idle(2);
    std::vector<std::string> names;
    {
        Poco::Mutex::ScopedLock guard(kel->context->lock);
        for (const KelDBBase::PresetResult& row : kel->context->searchResults.results)
            names.push_back(row.name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Dropped Alpha", "Dropped Beta"}));
    EXPECT_EQ(list()->getBoxCount(), 2);
    render("result-dropped");
}

class ResultListScroll : public ResultListTest, public testing::WithParamInterface<bool> {
protected:
    // The setting must be in the home before SetUp opens the instance, so it goes in through the
    // base constructor. GetParam can be used this early because it is static and GoogleTest sets
    // the parameter before it builds the fixture.
    ResultListScroll()
        : ResultListTest({std::string("kel.automaticallyScrollResultsListToTop: ") + (GetParam() ? "true" : "false")})
    {
    }
};

TEST_P(ResultListScroll, NewResultsScrollToTheTopOnlyWhenAsked)
{
    ASSERT_TRUE(openEditor());
    const std::vector<Poco::UInt32> page = pageIds();
    show(page.back());
    const CPoint scrolled = list()->getScrollOffset();
    // Without a real scroll offset, both values of the setting would give 0 and the last check
    // would prove nothing.
    ASSERT_NE(scrolled.y, 0) << "the last row lies below the fold";
    kel->context->refresh(false);
    idle(2);
    // The same search is loaded again: with the setting on the list returns to 0, with it off the
    // offset stays as it was.
    EXPECT_EQ(list()->getScrollOffset().y, GetParam() ? 0 : scrolled.y);
}

INSTANTIATE_TEST_SUITE_P(Setting, ResultListScroll, testing::Bool());

// Uses the plain editor fixture instead of the one with presets, so the list is searched for here
// among the frame's views.
TEST_F(EditorTest, AnEmptyDatabaseListsNoResults)
{
    ASSERT_TRUE(openEditor());
    editor->closeModalPanel();
    PresetBrowserSearchResultsListDisplayer* list = nullptr;
    for (int32_t i = 0; i < frame()->getNbViews() && !list; ++i)
        list = dynamic_cast<PresetBrowserSearchResultsListDisplayer*>(frame()->getView(i));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getBoxCount(), 0);
    render("result-list-empty");
}

TEST_F(ResultListMouse, HoverShowsTheHelpAndLeavingClearsIt)
{
    ASSERT_TRUE(openEditor());
    const std::vector<Poco::UInt32> page = pageIds();
    // Drops what opening the editor recorded, so that the four expected texts come from the three
    // moves alone.
    recorder->clear();
    move(centreOf(page[0]));
    move(centreOf(page[1]));
    move(CPoint(5, 695));
    // Entering the first box gives the help. Moving to the second clears it and then gives it
    // again, in that order, and the last move, which ends on no result box, clears it.
    EXPECT_EQ(recorder->payloads("helpTextChanged"),
              (std::vector<std::string>{PresetSearchResultBox::helpText, "(null)", PresetSearchResultBox::helpText,
                                        "(null)"}));
}

// A local preset renamed to 500 characters and the preset named in Japanese
// are found by a word of their names and become current at a click on their
// box.
TEST_F(ResultListMouse, LongAndJapaneseNamesAreFoundAndPlayedAtAClick)
{
    ASSERT_TRUE(openEditor());
    // "Nachtmusik " has 11 characters, and 489 more make 500.
    const std::string longName = "Nachtmusik " + std::string(489, 'W');
    KelEventHub::presetRenameRequested.notify(nullptr, KelEventHub::IdAndName(EditorHome::local, longName));
    const struct {
        const char* word;
        Poco::UInt32 preset;
        const char* shot;
    } cases[] = {{"Nachtmusik", EditorHome::local, "result-clicked-long-name"},
                 {"\xE5\xA4\x95\xE7\x84\xBC\xE3\x81\x91", EditorHome::japanese, "result-clicked-japanese-name"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        kel->context->setSearchText(c.word);
        idle(2);
        // The word must find this preset alone. Otherwise the click could be right by luck, so the
        // test stops here if it does not.
        ASSERT_EQ(pageIds(), std::vector<Poco::UInt32>{c.preset});
        show(c.preset);
        press(centreOf(c.preset), kLButton);
        idle(2);
        EXPECT_EQ(kel->currentPresetCopy().itemId, c.preset);
        KelDBBase::PresetResult row;
        Poco::UInt32 current = 0;
        // readRow fills both arguments: the row the box shows and the id it takes as current.
        // Equal ids mean the box itself knows about the change, not only the plugin.
        ASSERT_TRUE(boxOf(c.preset)->readRow(row, current));
        EXPECT_EQ(current, c.preset) << "the box is drawn as the current preset";
        render(c.shot);
    }
}
