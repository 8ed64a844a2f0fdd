// Popup menus: entries with flags (disabled, checked, separator, title),
// submenus, a current entry and a number of entries per column. popup()
// blocks until the user chose an entry or dismissed the menu, then
// getLastResult() and getLastItemMenu() tell what was chosen.
//
// A shown popup holds the pointer and the keyboard: while it waits it runs
// only its own window, not the GUI thread's timers and queue, whose work
// (an import that asks a question, say) would open a box no one could reach;
// that work runs once the popup is gone. Message boxes wait for it too
// (popupShown()).
//
// Who shows the menu is a replaceable presenter (Vantor::gui::MenuPresenter):
// at run time a window of its own over the editor, in tests a stub that
// answers at once.
#pragma once

#include "CControl.h"

#include <memory>
#include <string>
#include <vector>

namespace VSTGUI {

class COptionMenu;

class CMenuItem : public CBaseObject {
public:
    enum Flags { kNoFlags = 0, kDisabled = 1 << 0, kTitle = 1 << 1, kChecked = 1 << 2, kSeparator = 1 << 3 };

    // Holds a reference on submenu.
    explicit CMenuItem(UTF8StringPtr title, COptionMenu* submenu = nullptr, int32_t flags = kNoFlags);
    ~CMenuItem() override;
    CMenuItem(const CMenuItem&) = delete;
    CMenuItem& operator=(const CMenuItem&) = delete;

    const std::string& getTitle() const { return title; }
    // The title is kept in its drawable form (DrawableText.h).
    void setTitle(UTF8StringPtr text);
    int32_t getFlags() const { return flags; }
    bool isEnabled() const { return !(flags & kDisabled); }
    bool isChecked() const { return (flags & kChecked) != 0; }
    bool isSeparator() const { return (flags & kSeparator) != 0; }
    bool isTitle() const { return (flags & kTitle) != 0; }
    void setEnabled(bool state) { flags = state ? flags & ~kDisabled : flags | kDisabled; }
    void setChecked(bool state) { flags = state ? flags | kChecked : flags & ~kChecked; }
    COptionMenu* getSubmenu() const { return submenu; }

    bool isTypeOf(IdStringPtr className) const override;

private:
    std::string title;
    COptionMenu* submenu;
    int32_t flags;
};

class COptionMenu : public CControl {
public:
    enum Style { kCheckStyle = 1 << 9, kNoDrawStyle = 1 << 10 };

    COptionMenu(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background = nullptr,
                CBitmap* backgroundWhenClicked = nullptr, int32_t style = 0);
    ~COptionMenu() override;

    // Appends (index -1) or inserts an entry; the menu takes over the item's reference.
    CMenuItem* addEntry(CMenuItem* item, int32_t index = -1);
    // A submenu entry; the entry holds a reference on submenu (the caller keeps its own).
    CMenuItem* addEntry(COptionMenu* submenu, UTF8StringPtr title);
    // An entry with flags; the title "-" alone makes a separator.
    CMenuItem* addEntry(UTF8StringPtr title, int32_t index = -1, int32_t itemFlags = CMenuItem::kNoFlags);
    CMenuItem* addSeparator(int32_t index = -1);
    bool removeEntry(int32_t index);
    bool removeAllEntry();

    int32_t getNbEntries() const { return static_cast<int32_t>(entries.size()); }
    CMenuItem* getEntry(int32_t index) const;
    bool checkEntry(int32_t index, bool state);

    // The current entry; countSeparator says whether separators count in index.
    bool setCurrent(int32_t index, bool countSeparator = true);
    int32_t getCurrentIndex(bool countSeparator = false) const;
    CMenuItem* getCurrent() const { return getEntry(current); }

    void setNbItemsPerColumn(int32_t count) { itemsPerColumn = count; }
    int32_t getNbItemsPerColumn() const { return itemsPerColumn; }
    int32_t getStyle() const { return style; }

    // Shows the menu at the view's place in its frame and waits for the user.
    // True when an entry was chosen.
    bool popup();
    bool popup(CFrame* frame, const CPoint& frameLocation);
    // The index of the chosen entry within its menu, -1 when none was chosen.
    int32_t getLastResult() const { return lastResult; }
    // The menu that holds the chosen entry (this one or a submenu), or null.
    COptionMenu* getLastItemMenu(int32_t& indexInMenu) const;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;

    bool isTypeOf(IdStringPtr className) const override;
    CBaseObject* newCopy() const override { return nullptr; }

private:
    std::vector<CMenuItem*> entries;
    int32_t current = -1;   // separators counted
    int32_t itemsPerColumn = -1;
    int32_t style;
    int32_t lastResult = -1;
    COptionMenu* lastMenu = nullptr;
};

} // namespace VSTGUI

namespace Vantor {
namespace gui {

struct MenuChoice {
    VSTGUI::COptionMenu* menu = nullptr;   // null: dismissed
    int32_t index = -1;                    // within menu, separators counted
};

// Shows a menu and waits for the user's choice. GUI thread.
class MenuPresenter {
public:
    virtual ~MenuPresenter() = default;
    virtual MenuChoice present(VSTGUI::COptionMenu& menu, VSTGUI::CFrame* frame, const VSTGUI::CPoint& where) = 0;
};

// Whether a popup window of a menu is shown (and holds the pointer and the
// keyboard) in this process. Any thread.
bool popupShown();

// Installs a presenter and returns the previous one; null restores the
// default (a popup window when the frame is in an X11 window, else a dismiss).
std::shared_ptr<MenuPresenter> installMenuPresenter(std::shared_ptr<MenuPresenter> presenter);

// The entries' layout of a shown menu: rectangles in the menu's own system
// (its top-left corner is (0, 0)), column by column.
struct MenuLayout {
    std::vector<VSTGUI::CRect> entries;
    VSTGUI::CRect bounds;
    int32_t columns = 0;
};
MenuLayout layoutMenu(const VSTGUI::COptionMenu& menu);
// Draws menu as shown, with the entry at highlighted lit (-1: none), at
// origin in context's system.
void drawMenu(const VSTGUI::COptionMenu& menu, VSTGUI::CDrawContext& context, const VSTGUI::CPoint& origin,
              int32_t highlighted);

} // namespace gui
} // namespace Vantor
