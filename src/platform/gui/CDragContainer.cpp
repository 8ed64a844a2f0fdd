// Drag containers.
#include "CDragContainer.h"

#include <cstdint>
#include <cstring>

namespace VSTGUI {

// The item container walks its list by index: first() and next() both go through itemAt, which
// returns the data and remembers where the walk goes on. The caller must read type before using
// the pointer, since a preset's is no address.
bool CDragContainer::isTypeOf(IdStringPtr className) const
{
    return (className && std::strcmp(className, "CDragContainer") == 0) || CBaseObject::isTypeOf(className);
}

} // namespace VSTGUI

namespace Vantor {
namespace gui {

void* ItemDragContainer::itemAt(size_t index, int32_t& size, int32_t& type)
{
    // Moves on even past the end. With two items, first() gives item 0, next() item 1, and the
    // following next() null with kError.
    position = index + 1;
    if (index >= items.size()) {
        size = 0;
        type = kError;
        return nullptr;
    }
    Item& item = items[index];
    type = item.type;
    if (item.type == PRESET_DRAG_TYPE) {
        size = 1;
        return reinterpret_cast<void*>(static_cast<uintptr_t>(item.presetId));
    }
    size = static_cast<int32_t>(item.data.size());
    // Points into the container's own string, so it must not be kept beyond the container or a
    // change to its items.
    return const_cast<char*>(item.data.c_str());
}

void* ItemDragContainer::first(int32_t& size, int32_t& type)
{
    return itemAt(0, size, type);
}

void* ItemDragContainer::next(int32_t& size, int32_t& type)
{
    return itemAt(position, size, type);
}

int32_t ItemDragContainer::getType(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= items.size())
        return kError;
    return items[static_cast<size_t>(index)].type;
}

} // namespace gui
} // namespace Vantor
