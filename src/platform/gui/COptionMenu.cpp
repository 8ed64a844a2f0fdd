// Option menus, their layout and drawing, and the default presenter: a popup
// window of the toolkit over the editor.
#include "COptionMenu.h"

#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "DrawableText.h"
#include "GuiErrors.h"
#include "PlatformFont.h"
#include "PlatformFrame.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

namespace VSTGUI {

// Keeps a menu's entries as reference-counted pointers and turns a popup request into a choice.
// popup() asks the installed presenter, blocks until it answers, then stores the result and, for
// an entry of the menu itself, makes it current. The default presenter opens a window and runs a
// small event loop; a press on a submenu entry starts the same loop again inside the handler, and
// a choice made there travels back out level by level. Layout, drawing and hit testing rely on one
// rectangle per entry, in entry order. A mutex guards the presenter slot.
CMenuItem::CMenuItem(UTF8StringPtr title, COptionMenu* submenu, int32_t flags)
    : submenu(submenu), flags(flags)
{
    setTitle(title);
    if (submenu)
        submenu->remember();
}

CMenuItem::~CMenuItem()
{
    if (submenu)
        submenu->forget();
}

void CMenuItem::setTitle(UTF8StringPtr text)
{
    // A null text becomes an empty title; strlen must not see the null.
    title = text ? Vantor::gui::drawableText(text, std::strlen(text)) : std::string();
}

bool CMenuItem::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "CMenuItem") == 0) || CBaseObject::isTypeOf(className);
}

COptionMenu::COptionMenu(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background,
                         CBitmap*, int32_t style)
    : CControl(size, listener, tag, background), style(style)
{
}

COptionMenu::~COptionMenu()
{
    removeAllEntry();
}

CMenuItem* COptionMenu::addEntry(CMenuItem* item, int32_t index)
{
    if (!item)
        return nullptr;
    // An index outside the list, not just -1, appends instead of failing.
    if (index < 0 || index >= getNbEntries())
        entries.push_back(item);
    else
        entries.insert(entries.begin() + index, item);
    return item;
}

CMenuItem* COptionMenu::addEntry(COptionMenu* submenu, UTF8StringPtr title)
{
    return addEntry(new CMenuItem(title, submenu));
}

CMenuItem* COptionMenu::addEntry(UTF8StringPtr title, int32_t index, int32_t itemFlags)
{
    // itemFlags are dropped for this title: the separator carries kSeparator alone.
    if (title && std::strcmp(title, "-") == 0)
        return addSeparator(index);
    return addEntry(new CMenuItem(title, nullptr, itemFlags), index);
}

CMenuItem* COptionMenu::addSeparator(int32_t index)
{
    return addEntry(new CMenuItem("", nullptr, CMenuItem::kSeparator), index);
}

bool COptionMenu::removeEntry(int32_t index)
{
    if (index < 0 || index >= getNbEntries())
        return false;
    entries[static_cast<size_t>(index)]->forget();
    entries.erase(entries.begin() + index);
    // Keeps current on the same entry: with current 3, removing entry 1 makes it 2. Removing the
    // current entry itself leaves none current.
    if (current == index)
        current = -1;
    else if (current > index)
        --current;
    return true;
}

bool COptionMenu::removeAllEntry()
{
    for (CMenuItem* item : entries)
        item->forget();
    entries.clear();
    current = -1;
    return true;
}

CMenuItem* COptionMenu::getEntry(int32_t index) const
{
    if (index < 0 || index >= getNbEntries())
        return nullptr;
    return entries[static_cast<size_t>(index)];
}

bool COptionMenu::checkEntry(int32_t index, bool state)
{
    CMenuItem* item = getEntry(index);
    if (!item || item->isSeparator())
        return false;
    item->setChecked(state);
    return true;
}

bool COptionMenu::setCurrent(int32_t index, bool countSeparator)
{
    if (!countSeparator) {
        // The index counts entries that are not separators.
        int32_t seen = -1;
        int32_t found = -1;
        for (int32_t i = 0; i < getNbEntries() && found < 0; ++i)
            if (!entries[static_cast<size_t>(i)]->isSeparator() && ++seen == index)
                found = i;
        if (found < 0)
            return false;
        index = found;
    }
    if (!getEntry(index))
        return false;
    current = index;
    setDirty();
    return true;
}

int32_t COptionMenu::getCurrentIndex(bool countSeparator) const
{
    if (current < 0 || countSeparator)
        return current;
    // The reverse of the search in setCurrent(): with A, separator, B and current 2, only A is
    // counted and the result is 1.
    int32_t index = 0;
    for (int32_t i = 0; i < current; ++i)
        if (!entries[static_cast<size_t>(i)]->isSeparator())
            ++index;
    return index;
}

COptionMenu* COptionMenu::getLastItemMenu(int32_t& indexInMenu) const
{
    indexInMenu = lastMenu ? lastResult : -1;
    return lastMenu;
}

bool COptionMenu::popup()
{
    CFrame* frame = getFrame();
    if (!frame)
        return false;
    CPoint where(size.left, size.top);
    localToFrame(where);
    return popup(frame, where);
}

namespace {

// Guards the slot behind currentPresenter(). That function is only declared here, since its
// default value needs a class defined further down.
std::mutex presenterLock;
std::shared_ptr<Vantor::gui::MenuPresenter>& currentPresenter();

} // namespace

bool COptionMenu::popup(CFrame* frame, const CPoint& frameLocation)
{
    // Cleared before the menu is shown, so that a dismissed popup does not leave the previous
    // choice readable.
    lastResult = -1;
    lastMenu = nullptr;
    std::shared_ptr<Vantor::gui::MenuPresenter> presenter;
    {
        // Only the shared pointer is copied under the lock. present() may block for as long as the
        // user takes, and holding the lock would stall installMenuPresenter(); the copy keeps the
        // presenter alive if it is replaced meanwhile.
        std::lock_guard<std::mutex> guard(presenterLock);
        presenter = currentPresenter();
    }
    // The members are written after present() returns, so the menu has to outlive the wait.
    SharedPointerScope hold(this);
    Vantor::gui::MenuChoice choice = presenter->present(*this, frame, frameLocation);
    // An index that names no entry of the chosen menu counts as a dismissal.
    if (!choice.menu || !choice.menu->getEntry(choice.index))
        return false;
    lastMenu = choice.menu;
    lastResult = choice.index;
    // A choice in a submenu changes neither this menu's current entry nor starts an edit here. The
    // caller still gets true and finds the entry through getLastItemMenu().
    if (choice.menu == this) {
        setCurrent(choice.index);
        if (listener) {
            beginEdit();
            valueChanged();
            endEdit();
        }
    }
    return true;
}

void COptionMenu::draw(CDrawContext* context)
{
    if (!(style & kNoDrawStyle)) {
        CMenuItem* item = getCurrent();
        context->setFontColor(kBlackCColor);
        if (item)
            context->drawString(item->getTitle().c_str(), size, kLeftText, true);
    }
    setDirty(false);
}

CMouseEventResult COptionMenu::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    if (!buttons.isLeftButton())
        return kMouseEventNotHandled;
    // Returns once the menu is gone, so this view has no use for the move and up events of the
    // press.
    popup();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

bool COptionMenu::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "COptionMenu") == 0) || CControl::isTypeOf(className);
}

} // namespace VSTGUI

namespace Vantor {
namespace gui {

using namespace VSTGUI;

namespace {

constexpr CCoord kRowHeight = 20;
constexpr CCoord kCheckWidth = 18;   // room for the check mark left of the title
constexpr CCoord kArrowWidth = 16;   // room for the submenu arrow
constexpr CCoord kMinColumnWidth = 80;
const CColor kMenuBack(245, 245, 245);
const CColor kMenuText(20, 20, 20);
const CColor kMenuDisabled(150, 150, 150);
const CColor kMenuHighlight(60, 110, 200);
const CColor kMenuBorder(90, 90, 90);

CFontDesc* menuFont()
{
    // Lives as long as the process: draw contexts keep a reference on it.
    static CFontDesc* font = new CFontDesc("DejaVu Sans", 13);
    return font;
}

// index must name an existing entry, as the item is used without a null check. The current entry
// is compared with separators counted, because index counts them too.
bool showsCheck(const COptionMenu& menu, int32_t index)
{
    CMenuItem* item = menu.getEntry(index);
    return item->isChecked() || ((menu.getStyle() & COptionMenu::kCheckStyle) && index == menu.getCurrentIndex(true));
}

} // namespace

MenuLayout layoutMenu(const COptionMenu& menu)
{
    MenuLayout layout;
    int32_t count = menu.getNbEntries();
    // Without a positive limit all entries share one column; the minimum of 1 keeps the divisions
    // below valid for an empty menu.
    int32_t perColumn = menu.getNbItemsPerColumn() > 0 ? menu.getNbItemsPerColumn() : std::max(count, 1);
    // Rounds up: 7 entries at 3 per column give (7 + 2) / 3 = 3 columns.
    layout.columns = std::max(1, (count + perColumn - 1) / perColumn);
    std::vector<CCoord> widths(static_cast<size_t>(layout.columns), kMinColumnWidth);
    PlatformFont* font = menuFont()->getPlatformFont();
    for (int32_t i = 0; i < count; ++i) {
        CCoord text = std::ceil(font->getStringWidth(menu.getEntry(i)->getTitle().c_str()));
        CCoord& width = widths[static_cast<size_t>(i / perColumn)];
        // The widest entry sets its column's width: a text of 100 gives 18 + 100 + 16 = 134, while
        // a text of 40 gives 74 and stays at the minimum of 80.
        width = std::max(width, kCheckWidth + text + kArrowWidth);
    }
    CCoord left = 0;
    for (int32_t column = 0; column < layout.columns; ++column) {
        for (int32_t row = 0; row < perColumn; ++row) {
            int32_t i = column * perColumn + row;
            if (i >= count)
                break;
            // Going down each column in turn adds the rectangles in entry order, so entries[i]
            // belongs to menu entry i. Drawing and hit testing index by this.
            layout.entries.push_back(
                CRect(left, row * kRowHeight, left + widths[static_cast<size_t>(column)], (row + 1) * kRowHeight));
        }
        left += widths[static_cast<size_t>(column)];
    }
    // The first column is the tallest: 7 entries at 3 per column make 3 rows, a height of 60.
    layout.bounds = CRect(0, 0, left, std::min(count, perColumn) * kRowHeight);
    // An empty menu still gets one row of height, so that its window is not empty.
    if (count == 0)
        layout.bounds.bottom = kRowHeight;
    return layout;
}

void drawMenu(const COptionMenu& menu, CDrawContext& context, const CPoint& origin, int32_t highlighted)
{
    // Worked out afresh at each drawing, while a shown popup tests hits against the layout taken
    // when it opened. The entries and titles must therefore stay unchanged while the menu is
    // shown.
    MenuLayout layout = layoutMenu(menu);
    CRect bounds(layout.bounds);
    bounds.offset(origin);
    context.setFillColor(kMenuBack);
    context.drawRect(bounds, kDrawFilled);
    context.setFont(menuFont());
    for (int32_t i = 0; i < menu.getNbEntries(); ++i) {
        CMenuItem* item = menu.getEntry(i);
        CRect r(layout.entries[static_cast<size_t>(i)]);
        r.offset(origin);
        if (item->isSeparator()) {
            CCoord y = std::floor((r.top + r.bottom) / 2);
            context.setFrameColor(kMenuDisabled);
            context.setLineWidth(1);
            context.drawLine(CPoint(r.left + 4, y), CPoint(r.right - 5, y));
            continue;
        }
        // The pointer may rest on an entry that cannot be chosen; such an entry is not lit, in
        // line with the presses that MenuPopupFrame ignores.
        bool lit = i == highlighted && item->isEnabled() && !item->isTitle();
        if (lit) {
            context.setFillColor(kMenuHighlight);
            context.drawRect(r, kDrawFilled);
        }
        CColor ink = lit ? kWhiteCColor : item->isEnabled() ? kMenuText : kMenuDisabled;
        context.setFontColor(ink);
        context.setFrameColor(ink);
        if (showsCheck(menu, i)) {
            // A check mark: two strokes in the left margin.
            context.setLineWidth(2);
            // The strokes are diagonal and need smooth edges; kAliasing is set again afterwards
            // for the straight lines and fills of later rows.
            context.setDrawMode(kAntiAliasing);
            CCoord mid = (r.top + r.bottom) / 2;
            context.drawLine(CPoint(r.left + 4, mid), CPoint(r.left + 8, mid + 4));
            context.drawLine(CPoint(r.left + 8, mid + 4), CPoint(r.left + 14, mid - 5));
            context.setDrawMode(kAliasing);
        }
        // Leaves out the same two margins that layoutMenu() added to the text width.
        CRect text(r.left + kCheckWidth, r.top, r.right - kArrowWidth, r.bottom);
        context.drawString(item->getTitle().c_str(), text, kLeftText, true);
        if (item->getSubmenu()) {
            CCoord mid = (r.top + r.bottom) / 2;
            context.setFillColor(ink);
            context.drawPolygon({CPoint(r.right - 11, mid - 4), CPoint(r.right - 6, mid), CPoint(r.right - 11, mid + 4)},
                                kDrawFilled);
        }
    }
    // The border comes last, because a lit row's fill reaches the menu's edge and would cover it.
    context.setFrameColor(kMenuBorder);
    context.setLineWidth(1);
    context.drawRect(bounds, kDrawStroked);
}

namespace {

// The popup's one view: the menu, lit under the pointer.
class MenuPopupView : public CView {
public:
    MenuPopupView(COptionMenu& menu, const MenuLayout& layout)
        : CView(layout.bounds), menu(menu), layout(layout)
    {
    }
    void draw(CDrawContext* context) override
    {
        drawMenu(menu, *context, CPoint(0, 0), highlighted);
        setDirty(false);
    }
    // Gives -1 for blank space inside the menu as well, such as below the last entry of a short
    // final column.
    int32_t entryAt(const CPoint& where) const
    {
        for (size_t i = 0; i < layout.entries.size(); ++i)
            if (layout.entries[i].pointInside(where))
                return static_cast<int32_t>(i);
        return -1;
    }
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState&) override
    {
        int32_t at = entryAt(where);
        // Redraws only when the pointer changes entry, not on every movement within a row.
        if (at != highlighted) {
            highlighted = at;
            invalid();
        }
        return kMouseEventHandled;
    }
    COptionMenu& menu;
    MenuLayout layout;
    int32_t highlighted = -1;
};

class MenuPopupFrame;
// Declared ahead because the frame's press handler calls it for submenus, while its body needs the
// complete frame class.
MenuChoice runPopup(COptionMenu& menu, unsigned long owner, const CPoint& where);

// The popup window: presses outside the menu dismiss it, Escape too.
class MenuPopupFrame : public CFrame {
public:
    MenuPopupFrame(COptionMenu& menu, const MenuLayout& layout)
        : CFrame(layout.bounds), view(new MenuPopupView(menu, layout))
    {
        addView(view);
    }
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override
    {
        // The view fills the frame from (0, 0), so the frame's coordinates serve for the view
        // unchanged.
        int32_t at = view->entryAt(where);
        // Any press that hits no entry ends the popup without a choice, blank space within the
        // menu included.
        if (at < 0) {
            done = true;
            return kMouseEventHandled;
        }
        CMenuItem* item = view->menu.getEntry(at);
        if (!item->isEnabled() || item->isSeparator() || item->isTitle())
            return kMouseEventHandled;
        if (COptionMenu* submenu = item->getSubmenu()) {
            const CRect& r = view->layout.entries[static_cast<size_t>(at)];
            // Blocks in this handler until the submenu closes. The position is the entry's
            // top-right corner in this window's coordinates, and this window is the owner.
            MenuChoice inner = runPopup(*submenu, getSystemWindow(), CPoint(r.right, r.top));
            // A choice in the submenu also closes this level, and so on up to the first menu.
            // Dismissing the submenu leaves this one open.
            if (inner.menu) {
                choice = inner;
                done = true;
            }
            return kMouseEventHandled;
        }
        choice.menu = &view->menu;
        choice.index = at;
        done = true;
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override
    {
        return view->onMouseMoved(where, buttons);
    }
    int32_t onKeyDown(VstKeyCode& key) override
    {
        // Ends this popup alone, with choice still null; a parent menu stays open. The return
        // value is the same for every key.
        if (key.virt == VKEY_ESCAPE)
            done = true;
        return 1;
    }
    MenuPopupView* view;
    MenuChoice choice;
    bool done = false;
};

// The popups shown now (a submenu's lies over its parent's).
std::atomic<int> shownPopups{0};

MenuChoice runPopup(COptionMenu& menu, unsigned long owner, const CPoint& where)
{
    MenuLayout layout = layoutMenu(menu);
    auto* popup = new MenuPopupFrame(menu, layout);
    X11WindowOptions options;
    options.popup = true;
    options.owner = owner;
    options.x = static_cast<int>(where.x);
    options.y = static_cast<int>(where.y);
    options.title = "Kel menu";
    MenuChoice choice;
    // If the window cannot be opened, choice stays null and the caller sees a dismissal.
    if (popup->openWindow(options)) {
        ++shownPopups;
        // The popup's own window alone: see COptionMenu.h.
        while (!popup->done && popup->isOpen()) {
            popup->idleWindow();
            // The loop polls; the pause keeps it from taking a whole processor core while the user
            // decides.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        --shownPopups;
        // Copied out before close(), after which popup is not used again.
        choice = popup->choice;
    }
    popup->close();
    return choice;
}

class WindowMenuPresenter : public MenuPresenter {
public:
    MenuChoice present(COptionMenu& menu, CFrame* frame, const CPoint& where) override
    {
        // Without a frame or a system window there is nothing to open over, so the call reports an
        // error and answers as if dismissed.
        unsigned long window = frame ? frame->getSystemWindow() : 0;
        if (!window) {
            reportError("COptionMenu::popup", "no window to show the menu over");
            return MenuChoice();
        }
        return runPopup(menu, window, where);
    }
};

} // namespace

bool popupShown()
{
    return shownPopups.load() > 0;
}

std::shared_ptr<MenuPresenter> installMenuPresenter(std::shared_ptr<MenuPresenter> presenter)
{
    std::lock_guard<std::mutex> guard(VSTGUI::presenterLock);
    // Copied before the slot is overwritten, so the caller can put it back later. A popup already
    // waiting goes on with the presenter it took.
    auto previous = VSTGUI::currentPresenter();
    VSTGUI::currentPresenter() = presenter ? std::move(presenter) : std::make_shared<WindowMenuPresenter>();
    return previous;
}

} // namespace gui
} // namespace Vantor

namespace VSTGUI {
namespace {

std::shared_ptr<Vantor::gui::MenuPresenter>& currentPresenter()
{
    // Created on first use, so no order of static initialisation matters. Callers hold
    // presenterLock while they use the returned reference, since it is the slot itself and not a
    // copy.
    static std::shared_ptr<Vantor::gui::MenuPresenter> presenter =
        std::make_shared<Vantor::gui::WindowMenuPresenter>();
    return presenter;
}

} // namespace
} // namespace VSTGUI
