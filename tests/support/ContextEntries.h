// Tag list entries for tests of the lists' looks. Header only: the entry is
// the skin library's, which only the GUI test programs link.
#pragma once

#include "skin/ContextSearchResultLook.h"

#include <string>

// An entry with data, named name, in the given state.
inline Vantor::ContextEntry contextEntry(const std::string& name, uint32_t id, bool required, bool excluded,
                                         bool onCurrentPreset, int32_t count)
{
    Vantor::ContextEntry entry;
    entry.name = name;
    entry.id = id;
    entry.required = required;
    entry.excluded = excluded;
    entry.onCurrentPreset = onCurrentPreset;
    entry.count = count;
    entry.hasData = true;
    return entry;
}
