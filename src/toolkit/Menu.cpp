// Building, showing and answering a context menu.
#include "toolkit/Menu.h"

#include "platform/gui/CFrame.h"

using namespace VSTGUI;

namespace Vantor {

// Turns a flat list of items into a tree of option menus, shows it at a point and translates the
// chosen entry back to its index in the list. popup drives this: release clears the last tree,
// build fills submenus and itemOfEntry, the frame hosts root while the menu is open, and release
// runs again. itemOfEntry is keyed by menu and entry position, so each position recorded in build
// must be the one its entry receives.
Menu::CrossPlatformMenu::CrossPlatformMenu(int32_t itemsPerColumn)
    : COptionMenu(CRect(0, 0, 0, 0), nullptr, 0, nullptr, nullptr, kStyle)
{
    setNbItemsPerColumn(itemsPerColumn);
}

void Menu::CrossPlatformMenu::draw(CDrawContext*)
{
    setDirty(false);
}

// Takes the press without the base class's opening of the menu; Menu::popup opens it instead.
CMouseEventResult Menu::CrossPlatformMenu::onMouseDown(CPoint&, const CButtonState&)
{
    return kMouseEventHandled;
}

Menu::~Menu()
{
    release();
}

std::string Menu::menuTitle(const std::wstring& title)
{
    std::string text;
    for (wchar_t c : title) {
        char32_t u = static_cast<char32_t>(c);
        // Surrogates and values above the Unicode range have no UTF-8 form, so each becomes a
        // question mark.
        if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
            u = U'?';
        char bytes[4];
        size_t n;
        if (u < 0x80) {
            bytes[0] = static_cast<char>(u);
            n = 1;
        } else if (u < 0x800) {
            // U+00E9, for example, gives the bytes C3 A9: the top bits 3 go in the lead byte, the
            // low six bits 29 in the next.
            bytes[0] = static_cast<char>(0xC0 | (u >> 6));
            bytes[1] = static_cast<char>(0x80 | (u & 0x3F));
            n = 2;
        } else if (u < 0x10000) {
            bytes[0] = static_cast<char>(0xE0 | (u >> 12));
            bytes[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (u & 0x3F));
            n = 3;
        } else {
            bytes[0] = static_cast<char>(0xF0 | (u >> 18));
            bytes[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            bytes[3] = static_cast<char>(0x80 | (u & 0x3F));
            n = 4;
        }
        // Tested before appending, so the limit never splits a character; the first one that does
        // not fit ends the title.
        if (text.size() + n > kMaxTitleBytes)
            break;
        text.append(bytes, n);
    }
    return text;
}

void Menu::build(const TreeStructure& tree, int32_t current)
{
    root = new CrossPlatformMenu(itemsPerColumn);
    // The conditional makes a temporary string, which the reference keeps alive to the end of the
    // function.
    const std::wstring& separators = tree.separators ? *tree.separators : std::wstring();
    for (size_t i = 0; i < tree.items.size(); ++i) {
        CrossPlatformMenu* menu = root;
        std::wstring label = tree.items[i];
        if (!separators.empty()) {
            std::vector<std::wstring> parts = TreeStructure::splitPath(label, separators);
            label = parts.back();
            // The key grows with the path, so submenus of the same name under different parents
            // stay separate: parts A, X and B, X give AX and BX.
            std::wstring prefix;
            for (size_t p = 0; p + 1 < parts.size(); ++p) {
                prefix += parts[p];
                auto found = submenus.find(prefix);
                if (found == submenus.end()) {
                    // The map keeps the reference from new until release gives it back.
                    auto* submenu = new CrossPlatformMenu(itemsPerColumn);
                    menu->addEntry(submenu, menuTitle(parts[p]).c_str());
                    found = submenus.emplace(prefix, submenu).first;
                }
                menu = found->second;
            }
        }
        // Such an item gets no entry and no record, but submenus already made for its path remain.
        if (label.empty())
            continue;
        MenuLabel parsed = MenuLabel::parse(label);
        // The count before adding is the index the new entry will get. Separators are recorded too
        // and take up a position.
        int32_t position = menu->getNbEntries();
        itemOfEntry[{menu, position}] = static_cast<int32_t>(i);
        if (parsed.separator) {
            menu->addSeparator();
            continue;
        }
        bool checked = parsed.checked || static_cast<int32_t>(i) == current;
        int32_t flags = (parsed.disabled ? CMenuItem::kDisabled : 0) | (checked ? CMenuItem::kChecked : 0);
        menu->addEntry(menuTitle(parsed.title).c_str(), -1, flags);
        // The entry's own position, so that skipped labels and submenus cannot
        // put the mark on another entry.
        if (checked)
            menu->setCurrent(position, true);
    }
}

int32_t Menu::popup(CFrame* frame, const CPoint& where, const TreeStructure& tree, int32_t current)
{
    release();
    if (!frame)
        return -1;
    build(tree, current);
    int32_t result = -1;
    if (!root->getParentView()) {
        CView* focus = frame->getFocusView();
        // Holds the focus view while the menu is open, so that it can be given the focus again
        // afterwards.
        SharedPointerScope keepFocus(focus);
        root->setViewSize(CRect(where.x, where.y, where.x, where.y), false);
        root->setMouseableArea(root->getViewSize());
        root->remember();   // the frame's reference goes with removeView below
        frame->addView(root);
        bool chosen = root->popup();
        frame->removeView(root, true);
        frame->setFocusView(focus);
        if (chosen) {
            int32_t index = -1;
            // The choice may lie in a submenu, so both the menu and the index within it are needed
            // for the lookup. It must come before release, which clears the map; without a match
            // the result stays -1.
            if (const COptionMenu* menu = root->getLastItemMenu(index)) {
                auto found = itemOfEntry.find({menu, index});
                if (found != itemOfEntry.end())
                    result = found->second;
            }
        }
    }
    release();
    return result;
}

void Menu::release()
{
    // Leaves an empty map and a null root, so a repeated call, as from the destructor after popup,
    // does nothing.
    for (auto& entry : submenus)
        entry.second->forget();
    submenus.clear();
    if (root)
        root->forget();
    root = nullptr;
    itemOfEntry.clear();
}

} // namespace Vantor
