// Menu items, their paths and their inline flags.
#include "toolkit/TreeStructure.h"

namespace Vantor {

const std::wstring TreeStructure::noSeparators;

const wchar_t* const kSortModeLabels[] = {
    L"Sort by name",
    L"Sort by date",
    L"Sort by ratings, then by name",
    L"Sort by ratings, then by date",
    nullptr,
};

void TreeStructure::addItems(const wchar_t* const* labels)
{
    // A null table adds nothing, yet itemsComplete still runs.
    for (; labels && *labels; ++labels) {
        items.emplace_back(*labels);
        itemAdded(items.size() - 1);
    }
    itemsComplete();
}

std::vector<std::wstring> TreeStructure::splitPath(const std::wstring& item, const std::wstring& separators)
{
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (;;) {
        size_t at = separators.empty() ? std::wstring::npos : item.find_first_of(separators, start);
        if (at == std::wstring::npos) {
            // The rest after the last separator is a part even when empty: with "/", "Pads/" gives
            // "Pads" and "", and an empty item gives one empty part.
            parts.push_back(item.substr(start));
            return parts;
        }
        parts.push_back(item.substr(start, at - start));
        start = at + 1;
    }
}

MenuLabel MenuLabel::parse(const std::wstring& text)
{
    MenuLabel label;
    if (text.empty() || text[0] != L'\x01') {
        label.title = text;
        return label;
    }
    size_t blank = text.find(L' ', 1);
    // The count leaves out both the marker and the blank: in U+0001 followed by "!* Mono" the
    // blank is at 3, so two characters from 1 give "!*" and the title is "Mono". Without a blank
    // everything after the marker is flags and the title stays empty.
    std::wstring flags = text.substr(1, blank == std::wstring::npos ? std::wstring::npos : blank - 1);
    for (wchar_t flag : flags) {
        label.disabled |= flag == L'!';
        label.checked |= flag == L'*';
        label.separator |= flag == L'-';
    }
    if (blank != std::wstring::npos)
        label.title = text.substr(blank + 1);
    return label;
}

} // namespace Vantor
