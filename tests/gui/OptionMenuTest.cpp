// Option menus: entry flags, the current entry, columns, submenus, what a
// presenter's choice or dismissal gives, and the popup window under Xvfb.
#include "GuiFixtures.h"
#include "X11Fixtures.h"

#include "platform/gui/COptionMenu.h"

#include <thread>

using namespace VSTGUI;
using Vantor::gui::MenuChoice;
using Vantor::gui::MenuPresenter;

namespace {

// Answers every popup with what choose returns, and notes where it was asked.
class StubPresenter : public MenuPresenter {
public:
    MenuChoice present(COptionMenu& menu, CFrame*, const CPoint& where) override
    {
        shown.push_back(&menu);
        at = where;
        // With no choose function the default MenuChoice is returned, which popup treats as a
        // dismissal.
        return choose ? choose(menu) : MenuChoice();
    }
    std::function<MenuChoice(COptionMenu&)> choose;
    std::vector<COptionMenu*> shown;
    CPoint at;
};

// Keeps a presenter installed for the life of a scope. The destructor puts the previous one back
// even when a failed ASSERT leaves the test early, so later tests don't meet the stub.
class PresenterScope {
public:
    explicit PresenterScope(std::shared_ptr<MenuPresenter> presenter)
        : previous(Vantor::gui::installMenuPresenter(std::move(presenter)))
    {
    }
    ~PresenterScope() { Vantor::gui::installMenuPresenter(previous); }

private:
    std::shared_ptr<MenuPresenter> previous;
};

// The caller owns the reference that new gives and ends it with forget(). A perColumn of -1 sets
// no limit on the entries in a column.
COptionMenu* newMenu(int32_t perColumn = -1)
{
    auto menu = new COptionMenu(CRect(), nullptr, 0, nullptr, nullptr, COptionMenu::kNoDrawStyle);
    menu->setNbItemsPerColumn(perColumn);
    return menu;
}

const char* const kSortLabels[] = {"Sort by name", "Sort by date", "Sort by ratings, then by name",
                                   "Sort by ratings, then by date"};

} // namespace

TEST(OptionMenu, EntriesCarryTheirFlags)
{
    COptionMenu* menu = newMenu();
    struct Case {
        const char* title;
        int32_t flags;
        bool enabled, checked, separator;
    };
    // Each row gives a title and flags, then the enabled, checked and separator states expected of
    // the entry.
    const Case cases[] = {
        {"Plain", CMenuItem::kNoFlags, true, false, false},
        {"Locked", CMenuItem::kDisabled, false, false, false},
        {"Name", CMenuItem::kChecked | CMenuItem::kDisabled, false, true, false},
        {"-", CMenuItem::kNoFlags, true, false, true},   // the title "-" alone is a separator
        {"", CMenuItem::kSeparator, true, false, true},
        {"", CMenuItem::kChecked, true, true, false},
    };
    // The index -1 appends, so entry i comes from cases[i], which the loop below relies on.
    for (const Case& c : cases)
        menu->addEntry(c.title, -1, c.flags);
    ASSERT_EQ(menu->getNbEntries(), 6);
    for (int32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        CMenuItem* item = menu->getEntry(i);
        EXPECT_EQ(item->isEnabled(), cases[i].enabled);
        EXPECT_EQ(item->isChecked(), cases[i].checked);
        EXPECT_EQ(item->isSeparator(), cases[i].separator);
    }
    // The "-" only marks the separator; it isn't kept as a title.
    EXPECT_EQ(menu->getEntry(3)->getTitle(), "");

    // The current entry by an index that does not count separators.
    EXPECT_TRUE(menu->setCurrent(3, false));
    // Entries 3 and 4 are separators, so the ones that count are 0, 1, 2 and 5, and index 3 among
    // them is entry 5.
    EXPECT_EQ(menu->getCurrentIndex(true), 5);
    EXPECT_EQ(menu->getCurrentIndex(false), 3);
    // Only four entries are not separators, so 3 is the highest index in this count.
    EXPECT_FALSE(menu->setCurrent(4, false));
    EXPECT_FALSE(menu->setCurrent(6));
    EXPECT_EQ(menu->getCurrentIndex(true), 5) << "a refused index changes nothing";

    EXPECT_TRUE(menu->removeEntry(0));
    EXPECT_EQ(menu->getCurrentIndex(true), 4) << "the current entry follows a removal before it";
    // After the removal the separators stand at 2 and 3, so index 2 is the former "-" entry.
    EXPECT_FALSE(menu->checkEntry(2, true)) << "a separator cannot be checked";
    menu->forget();
}

// Runs popup against a scripted presenter and checks the three ways its outcome is told: the
// return value, getLastResult and getLastItemMenu. One root menu serves all cases, so a dismissal
// coming after a choice also shows that the earlier result is cleared.
TEST(OptionMenu, PopupGivesThePresentersChoice)
{
    // The test keeps its own pointer to the stub so that it can swap choose for each case while
    // the stub stays installed.
    auto presenter = std::make_shared<StubPresenter>();
    PresenterScope scope(presenter);
    COptionMenu* root = newMenu(16);
    COptionMenu* a = newMenu(16);
    COptionMenu* b = newMenu(16);
    root->addEntry(a, "A");
    root->addEntry(b, "B");
    root->addEntry("C");
    a->addEntry("x");
    a->addEntry("y");
    b->addEntry("z");
    a->forget();   // the entries hold their submenus
    b->forget();

    struct Case {
        const char* name;
        std::function<MenuChoice(COptionMenu&)> choose;
        bool chosen;
        std::string menuTitle;   // of the entry in root that leads to the menu; "" for root
        int32_t result;
    };
    // Builds a chooser that looks up the submenu in the menu it is handed. sub(0, 1) picks index 1
    // in the submenu of entry 0, which is "y" under "A".
    auto sub = [](int32_t entry, int32_t index) {
        return [entry, index](COptionMenu& menu) {
            return MenuChoice{menu.getEntry(entry)->getSubmenu(), index};
        };
    };
    // The root has three entries, so index 9 names none of them and has to count as a dismissal,
    // though the presenter did return a menu.
    const Case cases[] = {
        {"an entry of the top menu", [](COptionMenu& menu) { return MenuChoice{&menu, 2}; }, true, "", 2},
        {"an entry of a submenu", sub(0, 1), true, "A", 1},
        {"the other submenu", sub(1, 0), true, "B", 0},
        {"dismissed", nullptr, false, "", -1},
        {"an index beyond the entries", [](COptionMenu& menu) { return MenuChoice{&menu, 9}; }, false, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter->choose = c.choose;
        EXPECT_EQ(root->popup(nullptr, CPoint(30, 40)), c.chosen);
        EXPECT_EQ(root->getLastResult(), c.result);
        // No case expects 7, so a match below proves that getLastItemMenu wrote the index, also
        // when it is -1.
        int32_t index = 7;
        COptionMenu* menu = root->getLastItemMenu(index);
        EXPECT_EQ(index, c.result);
        if (!c.chosen)
            EXPECT_EQ(menu, nullptr);
        else if (c.menuTitle.empty())
            EXPECT_EQ(menu, root);
        else
            EXPECT_EQ(menu, root->getEntry(c.menuTitle == "A" ? 0 : 1)->getSubmenu());
    }
    EXPECT_EQ(presenter->at, CPoint(30, 40));
    root->forget();
}

// No stub is installed here. With an off-screen frame, or no frame at all, popup has to return
// false by itself rather than wait for a click that cannot come.
TEST(OptionMenu, WithoutAWindowTheDefaultPresenterDismisses)
{
    COptionMenu* menu = newMenu();
    menu->addEntry("only");
    auto frame = new CFrame(CRect(0, 0, 50, 50));
    ASSERT_TRUE(frame->open(nullptr, kOffscreen));
    EXPECT_FALSE(menu->popup(frame, CPoint(5, 5)));
    EXPECT_EQ(menu->getLastResult(), -1);
    EXPECT_FALSE(menu->popup(nullptr, CPoint(5, 5)));
    frame->close();
    menu->forget();
}

TEST(OptionMenu, TwentyEntriesOfSixteenPerColumnMakeTwoColumns)
{
    COptionMenu* menu = newMenu(16);
    for (int i = 0; i < 20; ++i)
        menu->addEntry(("Entry " + std::to_string(i)).c_str());
    Vantor::gui::MenuLayout layout = Vantor::gui::layoutMenu(*menu);
    EXPECT_EQ(layout.columns, 2);
    ASSERT_EQ(layout.entries.size(), 20u);
    // Entries 14 and 15 are the last two of the first column, stacked without a gap.
    EXPECT_EQ(layout.entries[15].top, layout.entries[14].bottom);
    EXPECT_EQ(layout.entries[16].top, 0) << "the 17th entry starts the second column";
    EXPECT_EQ(layout.entries[16].left, layout.entries[0].right);
    // The full first column sets the height; the second holds only entries 16 to 19.
    EXPECT_EQ(layout.bounds.bottom, layout.entries[15].bottom);
    EXPECT_EQ(layout.bounds.right, layout.entries[19].right);

    menu->setNbItemsPerColumn(-1);
    EXPECT_EQ(Vantor::gui::layoutMenu(*menu).columns, 1) << "no limit: one column";
    menu->forget();
}

TEST(OptionMenu, DrawsACheckMarkOnTheCheckedEntryAndGreysDisabledOnes)
{
    COptionMenu* menu = newMenu(16);
    for (int i = 0; i < 4; ++i)
        menu->addEntry(kSortLabels[i], -1, i == 2 ? CMenuItem::kChecked : CMenuItem::kNoFlags);
    menu->addSeparator();
    menu->addEntry("Locked", -1, CMenuItem::kDisabled);
    Vantor::gui::MenuLayout layout = Vantor::gui::layoutMenu(*menu);
    // The image is as large as the layout and the menu is drawn at (0, 0), so the layout's
    // rectangles serve directly as pixel coordinates below.
    COffscreenContext image(static_cast<int>(layout.bounds.right), static_cast<int>(layout.bounds.bottom));
    // The last argument is the entry drawn as being under the pointer.
    Vantor::gui::drawMenu(*menu, image, CPoint(0, 0), 1);
    image.savePNG(shotPath("option-menu"));

    // Dark pixels in the check-mark margin of each entry, and the colours of the titles.
    auto darkInMargin = [&](int32_t entry) {
        // Counts the dark pixels from 2 to 15 to the right of the entry's left edge, leaving out
        // its first and last pixel rows.
        const CRect& r = layout.entries[static_cast<size_t>(entry)];
        int dark = 0;
        for (int y = static_cast<int>(r.top) + 1; y < r.bottom - 1; ++y)
            for (int x = static_cast<int>(r.left) + 2; x < r.left + 16; ++x)
                dark += image.getPixel(x, y).red < 128;
        return dark;
    };
    auto inkOf = [&](int32_t entry) {
        // Finds the pixel with the least green in the title's area. The scan starts at 18, past
        // the check-mark margin, and stops 16 short of the right edge.
        const CRect& r = layout.entries[static_cast<size_t>(entry)];
        CColor darkest = kWhiteCColor;
        for (int y = static_cast<int>(r.top) + 1; y < r.bottom - 1; ++y)
            for (int x = static_cast<int>(r.left) + 18; x < r.right - 16; ++x) {
                CColor p = image.getPixel(x, y);
                if (p.green < darkest.green)
                    darkest = p;
            }
        return darkest;
    };
    EXPECT_GT(darkInMargin(2), 5);
    // Entry 1 is left out because it is lit: its background has a red of 60, below the limit of
    // 128, so its margin would count as dark without any mark. Entry 4 is the separator.
    for (int32_t entry : {0, 3, 5})
        EXPECT_EQ(darkInMargin(entry), 0) << entry;
    EXPECT_LT(inkOf(0).green, 60) << "enabled titles are dark";
    EXPECT_GT(inkOf(5).green, 120) << "disabled titles are grey";
    const CRect& lit = layout.entries[1];
    // Taken near the top right corner, away from the title, so that it reads the background.
    EXPECT_EQ(image.getPixel(static_cast<int>(lit.right) - 3, static_cast<int>(lit.top) + 2), CColor(60, 110, 200))
        << "the entry under the pointer is lit";
    menu->forget();
}

// popup returns only once the menu is answered, so a second thread plays the user: it waits for
// the popup window over its own connection and clicks in it.
TEST_F(X11Frame, PopupWindowReturnsTheClickedEntryOrADismiss)
{
    auto frame = new CFrame(CRect(0, 0, 200, 100));
    ASSERT_TRUE(frame->open(reinterpret_cast<void*>(host)));
    COptionMenu* menu = newMenu(16);
    for (const char* label : kSortLabels)
        menu->addEntry(label);
    // The same layout the popup is expected to use gives the click positions, relative to the
    // popup window's corner.
    Vantor::gui::MenuLayout layout = Vantor::gui::layoutMenu(*menu);

    struct Case {
        const char* name;
        CPoint click;   // in the popup window
        bool chosen;
        int32_t result;
    };
    // The first click falls 30 right of and 10 below the third entry's corner, hence result 2. The
    // second lies 40 beyond the menu's right edge and must dismiss it.
    const CRect& third = layout.entries[2];
    const Case cases[] = {
        {"a click on the third entry", CPoint(third.left + 30, third.top + 10), true, 2},
        {"a click outside the menu", CPoint(layout.bounds.right + 40, 5), false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::thread user([&] {
            XClient client(server.display());
            Window popup = client.waitForWindow("Kel menu");
            ASSERT_NE(popup, 0u);
            client.click(popup, static_cast<int>(c.click.x), static_cast<int>(c.click.y));
        });
        bool chosen = menu->popup(frame, CPoint(20, 10));
        // The thread refers to this round's c, so it has to end before the next round; destroying
        // a std::thread that was not joined would also end the process.
        user.join();
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(menu->getLastResult(), c.result);
    }
    menu->forget();
    frame->close();
}
