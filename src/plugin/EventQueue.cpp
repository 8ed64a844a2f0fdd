#include "plugin/EventQueue.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

void EventQueue::reserve(int capacity)
{
    static_assert(offsetof(VstEvents, events) == 2 * sizeof(VstIntPtr), "the event block starts with two words");
    static_assert(sizeof(VstMidiEvent) <= cellSize, "a MIDI event fits a cell");
    room = std::max(capacity, 0);
    cells.reset(new unsigned char[static_cast<std::size_t>(room) * cellSize]());
    frames.reset(new VstInt32[static_cast<std::size_t>(room)]());
    block.reset(new VstIntPtr[2 + static_cast<std::size_t>(room)]());
    count = 0;
}

namespace {

constexpr std::size_t sysExEventSize = 5 * sizeof(VstInt32) + 4 + 3 * sizeof(VstIntPtr);
static_assert(sysExEventSize <= EventQueue::cellSize, "a system-exclusive event fits a cell");

} // namespace

bool EventQueue::push(const VstEvent& event)
{
    if (count >= room)
        return false;
    // Hosts fill byteSize in different ways, so the record's length comes
    // from its type: a MIDI event, a system-exclusive one (a header, the dump
    // length, three pointer-sized words), or the common header for others.
    const std::size_t length = event.type == kVstSysExType ? sysExEventSize : sizeof(VstEvent);
    VstEvent* copy = cell(count);
    std::memcpy(copy, &event, length);
    frames[count] = std::max(event.deltaFrames, 0);
    ++count;
    return true;
}

void EventQueue::takeFrom(EventQueue& other)
{
    for (int i = 0; i < other.count; ++i) {
        if (count >= room)
            break;
        std::memcpy(cell(count), other.cell(i), cellSize);
        frames[count] = other.frames[i];
        ++count;
    }
    other.clear();
}

void EventQueue::clear()
{
    count = 0;
}

VstEvents* EventQueue::piece(VstInt32 offset, VstInt32 length, bool last)
{
    if (count == 0 || !block)
        return nullptr;
    VstEvents* out = reinterpret_cast<VstEvents*>(block.get());
    int taken = 0;
    for (int i = 0; i < count; ++i) {
        const VstInt32 frame = frames[i];
        if (frame < offset || (!last && frame >= offset + length))
            continue;
        VstEvent* event = cell(i);
        // An event booked beyond the block plays at the last frame there is.
        event->deltaFrames = std::min(frame - offset, std::max(length - 1, 0));
        out->events[taken++] = event;
    }
    if (taken == 0)
        return nullptr;
    out->numEvents = taken;
    out->reserved = 0;
    return out;
}
