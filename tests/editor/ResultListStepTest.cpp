// Next and previous as a user reaches them: the current preset played from a
// bank slot while another page of the results shows. The buttons step from
// its place in the whole result list, showing the page of the preset they
// make current, and do nothing past either end or when the current preset
// is not among the results. The pictures are left in
// <build>/gui-shots/result-step-*.png.
#include "ResultListFixture.h"

#include "core/KelDBContext.h"
#include "editor/PresetBank.h"
#include "editor/PresetStepButtons.h"
#include "editor/PresetBrowserVstiEditor.h"
#include "platform/gui/CFrame.h"

#include <string>

using namespace VSTGUI;

namespace {

class ResultListStep : public ResultListTest {
protected:
    template <class T>
    T* widget() const
    {
        for (int32_t i = 0; i < frame()->getNbViews(); ++i)
            if (auto* found = dynamic_cast<T*>(frame()->getView(i)))
                return found;
        ADD_FAILURE() << "no such widget in the editor";
        return nullptr;
    }
    // A press and release at the middle of view.
    void pressMiddle(CView* view)
    {
        CPoint middle((view->getViewSize().left + view->getViewSize().right) / 2,
                      (view->getViewSize().top + view->getViewSize().bottom) / 2);
        view->getParentView()->localToFrame(middle);
        press(middle, kLButton);
    }
    // The page starting at offset shown, as the page buttons show it.
    void showPage(Poco::UInt32 offset)
    {
        {
            Poco::Mutex::ScopedLock guard(kel->context->lock);
            kel->context->query->offset = offset;
        }
        kel->context->refresh(false);
        idle(2);
    }
    Poco::UInt32 shownOffset() const
    {
        Poco::Mutex::ScopedLock guard(kel->context->lock);
        return kel->context->query->offset;
    }
    // Every result of the search, page by page; page 1 shows again after.
    std::vector<Poco::UInt32> allResults()
    {
        std::vector<Poco::UInt32> all;
        for (Poco::UInt32 offset = 0;; offset += 20) {
            showPage(offset);
            const std::vector<Poco::UInt32> page = pageIds();
            all.insert(all.end(), page.begin(), page.end());
            if (page.size() < 20)
                break;
        }
        showPage(0);
        return all;
    }
    // The preset put on slot and played by a click on the slot.
    void playFromSlot(unsigned slot, Poco::UInt32 presetId)
    {
        static const int sender = 0;
        kel->events.bankSlotAssignRequested.notify(&sender, PresetBrowserEvents::SlotAssignment(slot, presetId));
        idle();
        PresetBank* bank = widget<PresetBank>();
        ASSERT_NE(bank, nullptr);
        PresetBankSlot* box = bank->slot(static_cast<int32_t>(slot));
        bank->makeRectVisible(box->getViewSize());
        pressMiddle(box);
        idle(2);
        ASSERT_EQ(kel->context->currentPresetId.load(), presetId) << "played from slot " << slot;
    }
    // A click on a step button: it acts 300 ms after its release.
    void step(bool next)
    {
        CView* button = next ? static_cast<CView*>(widget<NextPresetButton>())
                             : static_cast<CView*>(widget<PreviousPresetButton>());
        ASSERT_NE(button, nullptr);
        pressMiddle(button);
        clock->advance(300);
        idle(2);
    }
};

} // namespace

TEST_F(ResultListStep, NextAndPreviousStepFromTheCurrentPresetsPlaceInAllResults)
{
    ASSERT_TRUE(openEditor());
    const std::vector<Poco::UInt32> all = allResults();
    ASSERT_GT(all.size(), 40u) << "three pages";
    const size_t last = all.size() - 1;
    struct Case {
        const char* what;
        size_t current;           // the place of the slot's preset in all results
        Poco::UInt32 shown;       // the offset of the page shown before the step
        bool next;
        size_t expected;          // the place of the preset current after it
        Poco::UInt32 expectedPage;
    };
    const Case cases[] = {
        {"next, the first of page 2 current while page 1 shows", 20, 0, true, 21, 20},
        {"previous from there: the last of page 1", 20, 0, false, 19, 0},
        {"next from the last of page 2: the first of page 3", 39, 0, true, 40, 40},
        {"previous from page 1 while page 3 shows", 5, 40, false, 4, 0},
        {"next from the last result: nothing", last, 0, true, last, 0},
        {"previous from the first result: nothing", 0, 40, false, 0, 40},
    };
    unsigned slot = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        showPage(c.shown);
        playFromSlot(slot++, all[c.current]);
        ASSERT_EQ(shownOffset(), c.shown) << "a slot's preset leaves the page as it is";
        step(c.next);
        const Poco::UInt32 expected = all[c.expected];
        EXPECT_EQ(kel->context->currentPresetId.load(), expected);
        EXPECT_EQ(shownOffset(), c.expectedPage);
        // The new current preset's box shows in the list, drawn as the current one.
        const int32_t row = list()->findRow(expected);
        if (c.expectedPage == c.shown && c.expected == c.current)
            continue;
        ASSERT_GE(row, 0) << "its page shows";
        PresetSearchResultBox* box = list()->getResultBox(row);
        ASSERT_NE(box, nullptr);
        render(std::string("result-step-") + (c.next ? "next-" : "previous-") + std::to_string(c.current));
        EXPECT_EQ(box->getValue(), 1.f);
        CRect shown = box->getViewSize();
        shown.offset(list()->getViewSize().left, list()->getViewSize().top);
        CRect visible = list()->getVisibleArea();
        EXPECT_TRUE(CRect(shown).bound(visible) == shown) << "the box is scrolled into view";
    }
}

TEST_F(ResultListStep, NothingHappensWhenTheCurrentPresetIsNotAmongTheResults)
{
    ASSERT_TRUE(openEditor());
    playFromSlot(2, EditorHome::firstKars);
    kel->context->setSearchText("abyss");
    idle(2);
    ASSERT_EQ(pageIds(), std::vector<Poco::UInt32>{EditorHome::abyss});
    for (const bool next : {true, false}) {
        step(next);
        EXPECT_EQ(kel->context->currentPresetId.load(), EditorHome::firstKars) << (next ? "next" : "previous");
        EXPECT_EQ(pageIds(), std::vector<Poco::UInt32>{EditorHome::abyss});
    }
}
