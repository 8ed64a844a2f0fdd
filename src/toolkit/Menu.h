// One run of a context menu: builds option menus from a TreeStructure (with
// submenus for items that carry a path), shows them at a point of the frame
// and answers the index of the chosen item, or -1.
//
// The answer is always an item index of the tree: entries are mapped back to
// their items, so that empty labels (which add no entry), separators and
// submenus never shift the result. The menus exist only during popup. GUI
// thread only; popup blocks it while the menu is open.
#pragma once

#include "platform/gui/COptionMenu.h"
#include "toolkit/TreeStructure.h"

#include <map>
#include <string>
#include <utility>

namespace Vantor {

class Menu {
public:
    // The option menu of a popup: it never draws or opens itself, only popup
    // does.
    class CrossPlatformMenu : public VSTGUI::COptionMenu {
    public:
        static constexpr int32_t kStyle = 1024;
        explicit CrossPlatformMenu(int32_t itemsPerColumn);
        void draw(VSTGUI::CDrawContext* context) override;
        VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
        int32_t onKeyDown(VSTGUI::VstKeyCode& keyCode) override { return -1; }
    };

    explicit Menu(int32_t itemsPerColumn = 16) : itemsPerColumn(itemsPerColumn) {}
    ~Menu();
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    // Shows tree at where (frame coordinates) with the item current checked;
    // the chosen item's index, or -1 when dismissed or without a frame. The
    // frame's focus view is given back afterwards.
    int32_t popup(VSTGUI::CFrame* frame, const VSTGUI::CPoint& where, const TreeStructure& tree, int32_t current);

    // Titles are UTF-8, cut to at most this many bytes on a character boundary.
    static constexpr size_t kMaxTitleBytes = 255;
    static std::string menuTitle(const std::wstring& title);

    CrossPlatformMenu* root = nullptr;
    std::map<std::wstring, CrossPlatformMenu*> submenus;
    int32_t itemsPerColumn;

private:
    void build(const TreeStructure& tree, int32_t current);
    void release();
    // (menu, entry position, separators counted) -> item index.
    std::map<std::pair<const VSTGUI::COptionMenu*, int32_t>, int32_t> itemOfEntry;
};

} // namespace Vantor
