// The wheel over every scrolling list of the editor and its options window
// (the results, a tag list, the bank and the known synths): one notch moves
// one row, the rows stop whole (a box is either all in the list's visible
// part or all out of it), the wheel comes back the same way, and the bank
// reaches its last slot. The pictures are left in <build>/gui-shots/wheel-*.png.
#include "OptionsFixture.h"

#include "editor/AvailableSynthsListDisplayer.h"
#include "editor/PresetBank.h"
#include "editor/PresetBrowserContextListDisplayer.h"
#include "editor/PresetBrowserSearchResultsListDisplayer.h"
#include "platform/gui/CFrame.h"

#include <functional>
#include <string>

using namespace VSTGUI;
using Vantor::IScrollingBoxesListDisplayer;

namespace {

class ListWheel : public OptionsTest {
protected:
    // More synths than the options window's list shows at once.
    void prepareHome() override
    {
        for (Poco::UInt32 k = 0; k < 12; ++k)
            addSynth(660 + k, "Wheel Synth " + std::to_string(10 + k), k % 2 == 0);
    }

    template <class T>
    T* first(const std::function<bool(T*)>& wanted = [](T*) { return true; }) const
    {
        for (int32_t i = 0; i < frame()->getNbViews(); ++i)
            if (auto* found = dynamic_cast<T*>(frame()->getView(i)))
                if (wanted(found))
                    return found;
        return nullptr;
    }
    // The middle of the list's visible part, in frame coordinates.
    static CPoint middleOf(IScrollingBoxesListDisplayer* list)
    {
        const CRect visible = list->getVisibleArea();
        CPoint middle((visible.left + visible.right) / 2, (visible.top + visible.bottom) / 2);
        return list->getParentView()->localToFrame(middle);
    }
    // The list's boxes that show cut: partly inside its visible part.
    static std::vector<int32_t> cutBoxes(IScrollingBoxesListDisplayer* list)
    {
        CRect visible = list->getVisibleArea();
        visible.offset(-list->getViewSize().left, -list->getViewSize().top);
        std::vector<int32_t> cut;
        for (int32_t i = 0; i < list->getBoxCount(); ++i) {
            const CRect box = list->getBox(i)->getViewSize();
            CRect inside(box);
            inside.bound(visible);
            if (!inside.isEmpty() && inside != box)
                cut.push_back(i);
        }
        return cut;
    }
};

} // namespace

TEST_F(ListWheel, OneNotchMovesOneRowAndRowsStopWhole)
{
    struct Case {
        const char* what;
        std::function<IScrollingBoxesListDisplayer*()> list;
    };
    const Case cases[] = {
        {"results", [this] { return first<PresetBrowserSearchResultsListDisplayer>(); }},
        {"tag list",
         [this] {
             // The first tag list with more rows than it shows.
             return first<PresetBrowserContextListDisplayer>([](PresetBrowserContextListDisplayer* list) {
                 return list->getContainerSize().getHeight() > list->getVisibleArea().getHeight();
             });
         }},
        {"bank", [this] { return first<PresetBank>(); }},
        {"known synths", [this] { return showOptions() ? shownWindow()->synthsList : nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IScrollingBoxesListDisplayer* list = c.list();
        ASSERT_NE(list, nullptr);
        ASSERT_GT(list->getBoxCount(), list->columns);
        const CCoord row = list->getBox(list->columns)->getViewSize().top - list->getBox(0)->getViewSize().top;
        const CCoord end = list->getContainerSize().getHeight() - list->getVisibleArea().getHeight();
        ASSERT_GT(end, 0) << "more rows than the list shows";
        list->resetScrollOffset();
        const CPoint middle = middleOf(list);
        EXPECT_TRUE(cutBoxes(list).empty());
        // Down notch by notch to the end, then one back up.
        CCoord expected = 0;
        for (int notch = 1; expected < end; ++notch) {
            EXPECT_TRUE(frame()->onWheel(middle, -1, CButtonState()));
            expected = std::min(end, expected + row);
            EXPECT_NEAR(list->getScrollOffset().y, expected, 2) << "notch " << notch;
            EXPECT_EQ(cutBoxes(list), std::vector<int32_t>{}) << "notch " << notch;
        }
        render(std::string("wheel-") + c.what + "-end");
        EXPECT_TRUE(frame()->onWheel(middle, 1, CButtonState()));
        EXPECT_NEAR(list->getScrollOffset().y, end - row, 2);
        EXPECT_EQ(cutBoxes(list), std::vector<int32_t>{});
    }
}

TEST_F(ListWheel, The127thNotchDownShowsTheBanksLastSlotWholeBesideAScrollbar)
{
    PresetBank* bank = first<PresetBank>();
    ASSERT_NE(bank, nullptr);
    const CPoint middle = middleOf(bank);
    for (int notch = 0; notch < 127; ++notch)
        frame()->onWheel(middle, -1, CButtonState());
    render("wheel-bank-slot-128");
    CRect last = bank->slot(PresetBank::slotCount - 1)->getViewSize();
    last.offset(bank->getViewSize().left, bank->getViewSize().top);
    EXPECT_TRUE(CRect(last).bound(bank->getVisibleArea()) == last) << "slot 128 shows whole";
    EXPECT_EQ(cutBoxes(bank), std::vector<int32_t>{});
    // The scrollbar beside the slots, its scroller at the bottom of its track.
    CScrollbar* bar = bank->getVerticalScrollbar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GT(bar->getWidth(), 0);
    EXPECT_GE(bar->getViewSize().left, last.right);
    EXPECT_FLOAT_EQ(bar->getValue(), 1.f);
}
