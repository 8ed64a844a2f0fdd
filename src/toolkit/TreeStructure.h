// The items of a context menu: a flat list of wide strings whose index is the
// item's position. With a non-empty separator string, the separator
// characters split an item into a submenu path ("Pads/Warm" lies in the
// submenu "Pads"); every menu of the editor is flat.
//
// An item's last part may carry flags: text that begins with U+0001 is
// followed by flag characters up to the first blank ("!" disabled, "*"
// checked, "-" separator, others ignored) and then the title.
#pragma once

#include <string>
#include <vector>

namespace Vantor {

class TreeStructure {
public:
    TreeStructure() = default;
    virtual ~TreeStructure() = default;

    // Appends each label of a null-terminated table, calling itemAdded with
    // its index after each, then itemsComplete.
    void addItems(const wchar_t* const* labels);
    // The parts of item between separator characters, in order; two
    // separators in a row give an empty part, none gives the whole item.
    static std::vector<std::wstring> splitPath(const std::wstring& item, const std::wstring& separators);

    virtual void itemAdded(size_t index) {}
    virtual void itemsComplete() {}

    std::vector<std::wstring> items;
    // Owned by the caller; empty makes a flat menu.
    const std::wstring* separators = &noSeparators;

private:
    static const std::wstring noSeparators;
};

// The flags and title of one label.
struct MenuLabel {
    std::wstring title;
    bool disabled = false;
    bool checked = false;
    bool separator = false;

    static MenuLabel parse(const std::wstring& text);
};

// The sort-mode menu's labels, in the order of the result orders.
extern const wchar_t* const kSortModeLabels[];

} // namespace Vantor
