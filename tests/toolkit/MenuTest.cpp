// Context menus: the tree of items with their inline flags and paths, the
// option menus built from it, and the chosen entry mapped back to its item,
// with a presenter that describes what it was shown and picks by title.
#include "toolkit/Menu.h"

#include "GuiFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace VSTGUI;
using namespace Vantor;

namespace {

// Describes every menu it is shown ("A>[x, *y] | -" ...) and answers with the
// entry whose title path is pick ("A/y"); an empty pick dismisses.
class DescribingPresenter : public gui::MenuPresenter {
public:
    // Records the place, the description and the column count before it looks for the pick, so a
    // test can check what was shown even when the menu is dismissed. If find matches nothing, the
    // choice goes back as it was default-made, which stands for a dismissal.
    gui::MenuChoice present(COptionMenu& menu, CFrame*, const CPoint& where) override
    {
        at = where;
        shown = describe(menu);
        columns = gui::layoutMenu(menu).columns;
        gui::MenuChoice choice;
        find(menu, "", choice);
        return choice;
    }

    // Writes the marks in a fixed order before the title: @ for the current entry, * for checked,
    // ! for disabled. A submenu follows in brackets, described by the same function, so the
    // expected texts show the whole tree.
    static std::string describe(const COptionMenu& menu)
    {
        std::string text;
        for (int32_t i = 0; i < menu.getNbEntries(); ++i) {
            CMenuItem* item = menu.getEntry(i);
            if (i)
                text += ", ";
            if (item->isSeparator()) {
                text += "-";
                continue;
            }
            // The loop index counts separators too, so the current index must be asked for with
            // true. In "a, -, b" with b current, the index is then 2; without separators it would
            // be 1 and would mark the wrong entry.
            if (i == menu.getCurrentIndex(true))
                text += "@";
            if (item->isChecked())
                text += "*";
            if (!item->isEnabled())
                text += "!";
            text += item->getTitle();
            if (item->getSubmenu())
                text += ">[" + describe(*item->getSubmenu()) + "]";
        }
        return text;
    }

    // pick is set before a menu is opened; the fields after it are overwritten by each call of
    // present.
    std::string pick;
    std::string shown;
    int32_t columns = 0;
    CPoint at;

private:
    // Walks the tree and joins titles with "/", so y in submenu A has the path "A/y". An entry
    // with a submenu is passed through and cannot be chosen itself. The walk goes on after a
    // match, so of two equal paths the last one wins.
    void find(COptionMenu& menu, const std::string& prefix, gui::MenuChoice& choice)
    {
        for (int32_t i = 0; i < menu.getNbEntries(); ++i) {
            CMenuItem* item = menu.getEntry(i);
            std::string path = prefix + item->getTitle();
            if (item->getSubmenu())
                find(*item->getSubmenu(), path + "/", choice);
            else if (!pick.empty() && path == pick && !item->isSeparator())
                choice = {&menu, i};
        }
    }
};

class MenuTest : public OffscreenFrameTest {
protected:
    void SetUp() override
    {
        OffscreenFrameTest::SetUp();
        presenter = std::make_shared<DescribingPresenter>();
        // The presenter installed before is kept and put back in TearDown, so that other tests do
        // not meet this one.
        previous = gui::installMenuPresenter(presenter);
    }
    void TearDown() override
    {
        gui::installMenuPresenter(previous);
        OffscreenFrameTest::TearDown();
    }
    // Opens one menu with a fresh tree and returns the index of the chosen item, or -1 when
    // dismissed.
    int32_t run(const std::vector<std::wstring>& items, int32_t current, const std::string& pick,
                const std::wstring& separators = L"")
    {
        TreeStructure tree;
        tree.items = items;
        // The tree holds a pointer to the caller's string. The default argument is a temporary
        // that lives until the call of run is complete, which is long enough because the tree ends
        // with this function.
        tree.separators = &separators;
        presenter->pick = pick;
        // Cleared so that a menu that is not shown cannot pass with the text of the run before.
        presenter->shown.clear();
        Menu menu(16);
        int32_t result = menu.popup(frame, CPoint(30, 40), tree, current);
        // Checked after each run, chosen or dismissed: popup must leave no menus behind in the
        // Menu object.
        EXPECT_EQ(nullptr, menu.root);
        EXPECT_TRUE(menu.submenus.empty());
        return result;
    }

    std::shared_ptr<DescribingPresenter> presenter;
    std::shared_ptr<gui::MenuPresenter> previous;
};

} // namespace

TEST(TreeStructureTest, PathsLabelsAndTables)
{
    // Each character of separators splits on its own, so "/|" cuts at both signs. Empty parts are
    // kept: "/x/" gives three parts, the first and last empty. With no separators the item stays
    // whole.
    struct Split {
        std::wstring item, separators;
        std::vector<std::wstring> parts;
    } splits[] = {
        {L"A/x", L"/", {L"A", L"x"}},
        {L"A//x", L"/", {L"A", L"", L"x"}},
        {L"/x/", L"/", {L"", L"x", L""}},
        {L"A/x", L"", {L"A/x"}},
        {L"A|b/c", L"/|", {L"A", L"b", L"c"}},
    };
    for (const Split& s : splits) {
        EXPECT_EQ(s.parts, TreeStructure::splitPath(s.item, s.separators));
    }

    // A label has flags only if it starts with \x01; they run up to the first space, and the title
    // follows. "\x01*! Name" is thus checked and disabled with the title "Name", while "\x01?x
    // Odd" has two unknown flags that are ignored. Later spaces belong to the title.
    struct Label {
        std::wstring text;
        std::wstring title;
        bool disabled, checked, separator;
    } labels[] = {
        {L"Name", L"Name", false, false, false},
        {L"\x01*! Name", L"Name", true, true, false},
        {L"\x01! Locked", L"Locked", true, false, false},
        {L"\x01-", L"", false, false, true},
        {L"\x01*", L"", false, true, false},
        {L"\x01?x Odd", L"Odd", false, false, false},
        {L"\x01 Two words", L"Two words", false, false, false},
    };
    for (const Label& l : labels) {
        MenuLabel parsed = MenuLabel::parse(l.text);
        EXPECT_EQ(l.title, parsed.title);
        EXPECT_EQ(l.disabled, parsed.disabled);
        EXPECT_EQ(l.checked, parsed.checked);
        EXPECT_EQ(l.separator, parsed.separator);
    }

    // Records the order of the calls: one itemAdded for each label, with its index, and
    // itemsComplete once after the last.
    struct Counting : TreeStructure {
        void itemAdded(size_t index) override { calls.push_back(std::to_string(index)); }
        void itemsComplete() override { calls.push_back("done"); }
        std::vector<std::string> calls;
    } tree;
    tree.addItems(kSortModeLabels);
    EXPECT_EQ((std::vector<std::string>{"0", "1", "2", "3", "done"}), tree.calls);
    EXPECT_EQ(L"Sort by ratings, then by name", tree.items[2]);

    // Titles are UTF-8 and cut on a character boundary.
    EXPECT_EQ("Caf\xC3\xA9", Menu::menuTitle(L"Caf\u00E9"));
    // Each of these letters takes two bytes, so 128 of them are 256, one over the limit of 255.
    // Cutting at 255 would halve the last letter, so 127 whole ones remain, 254 bytes.
    EXPECT_EQ(254u, Menu::menuTitle(std::wstring(128, L'\u00E9')).size());
    EXPECT_EQ(255u, Menu::menuTitle(std::wstring(300, L'a')).size());
}

TEST_F(MenuTest, SortMenuChecksTheCurrentOrderAndAnswersTheIndex)
{
    std::vector<std::wstring> sort(kSortModeLabels, kSortModeLabels + 4);
    struct Case {
        std::string pick;
        int32_t result;
    } cases[] = {{"Sort by name", 0}, {"Sort by date", 1}, {"Sort by ratings, then by date", 3}, {"", -1}};
    // The description is the same for each pick, because the marks follow the current index 2 and
    // not the answer.
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, run(sort, 2, c.pick)) << c.pick;
        EXPECT_EQ("Sort by name, Sort by date, @*Sort by ratings, then by name, Sort by ratings, then by date",
                  presenter->shown);
        EXPECT_EQ(CPoint(30, 40), presenter->at);
    }
    // No frame: nothing is shown.
    TreeStructure tree;
    tree.items = sort;
    // The loop has left its last description here, and the check below needs an empty start.
    presenter->shown.clear();
    Menu menu;
    EXPECT_EQ(-1, menu.popup(nullptr, CPoint(0, 0), tree, 0));
    EXPECT_EQ("", presenter->shown);
}

TEST_F(MenuTest, ResultsAreItemIndexesWhateverTheEntriesBefore)
{
    // An empty label adds no entry, a separator adds one; the answer is
    // still the item's own index, and the current mark lands on its item's
    // entry (the last checked entry of a menu is its current one).
    std::vector<std::wstring> items = {L"First", L"", L"\x01-", L"\x01! Locked", L"Last", L"\x01*"};
    EXPECT_EQ(4, run({L"", L"a", L"", L"b", L"c"}, 3, "c"));
    EXPECT_EQ("a, @*b, c", presenter->shown);
    // The untitled item brings its own check mark and is the last checked entry, so it has the @
    // in each row. The item given as current gets just the star, and -1 adds no mark.
    struct Case {
        int32_t current;
        std::string pick;
        int32_t result;
        std::string shown;
    } cases[] = {
        {4, "Last", 4, "First, -, !Locked, *Last, @*"},
        {0, "First", 0, "*First, -, !Locked, Last, @*"},
        {-1, "", -1, "First, -, !Locked, Last, @*"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, run(items, c.current, c.pick));
        EXPECT_EQ(c.shown, presenter->shown);
    }
}

TEST_F(MenuTest, PathsMakeSubmenusOnceInOrderOfFirstAppearance)
{
    // A/y joins the submenu that A/x opened although B/z lies between them, and C takes its place
    // inside A after y. The answers are indexes into this list: y is the second entry of A but
    // item 2, and deep is item 4.
    std::vector<std::wstring> items = {L"A/x", L"B/z", L"A/y", L"top", L"A/C/deep"};
    struct Case {
        std::string pick;
        int32_t result;
    } cases[] = {{"A/y", 2}, {"B/z", 1}, {"top", 3}, {"A/C/deep", 4}, {"A/x", 0}};
    for (const Case& c : cases) {
        // The current item 1 is B/z, so the mark appears on z inside B and not on the entry of B
        // itself.
        EXPECT_EQ(c.result, run(items, 1, c.pick, L"/")) << c.pick;
        EXPECT_EQ("A>[x, y, C>[deep]], B>[@*z], top", presenter->shown);
    }
}

TEST_F(MenuTest, TwentyItemsMakeTwoColumnsAndTheFocusComesBack)
{
    std::vector<std::wstring> items;
    for (int i = 0; i < 20; ++i)
        items.push_back(L"Item " + std::to_wstring(i));
    auto* field = new RecordingView(CRect(0, 0, 10, 10), nullptr, "field");
    // Set before the focus is given, so that the view can take it. The menu must hand the focus
    // back to this view when it closes.
    field->setWantsFocus(true);
    frame->addView(field);
    frame->setFocusView(field);
    EXPECT_EQ(17, run(items, 0, "Item 17"));
    EXPECT_EQ(2, presenter->columns);
    EXPECT_EQ(field, frame->getFocusView());
    // The field is the single view left, so the menu has taken its own view out of the frame
    // again.
    EXPECT_EQ(1, frame->getNbViews());
}
