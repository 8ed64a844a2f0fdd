/*
 * Keeps replaced instruments in two arrays of fixed length: ringing, which points into
 * preallocated slots, and retired, which holds bare instrument pointers. An instrument enters
 * through append, or through handOver without ringing, moves from the first array to the second in
 * retire, and leaves through collectRetired or takeAll, whose caller then owns it. reserve has to
 * run first: with no slots and no hand-over places, append and handOver refuse everything.
 */
#include "plugin/TransitionList.h"

#include "plugin/PluginLoader.h"

#include <cstring>
#include <cstddef>

TransitionList::~TransitionList()
{
    std::vector<PluginLoader*> left(static_cast<std::size_t>(holding()));
    const int count = takeAll(left.data());
    for (int i = 0; i < count; ++i)
        delete left[static_cast<std::size_t>(i)];
}

void TransitionList::reserve(int capacity)
{
    if (capacity < 0)
        capacity = 0;
    // Clearing frees the entries but not the instruments they point at, which is why the list must
    // be empty here.
    slots.clear();
    for (int i = 0; i < capacity; ++i) {
        auto entry = std::make_unique<TransitionEntry>();
        entry->events.reserve(TransitionEntry::queueCapacity);
        slots.push_back(std::move(entry));
    }
    // With a capacity of 4 there are 4 ringing places and 4 + 8 = 12 hand-over places, so
    // holding() is 16.
    ringing.assign(static_cast<std::size_t>(capacity), nullptr);
    // Instruments replaced on the audio thread while the list is full wait
    // here too, besides the silent ones.
    retired.assign(static_cast<std::size_t>(capacity + handOverExtra), nullptr);
    count = 0;
    retiredCount = 0;
}

bool TransitionList::append(PluginLoader* instance)
{
    if (!instance || count >= capacity())
        return false;
    // A free slot: one that no ringing entry uses.
    for (auto& slot : slots) {
        // Slot order and ringing order drift apart once an entry is retired, so use is found by
        // comparing addresses.
        bool used = false;
        for (int i = 0; i < count && !used; ++i)
            used = ringing[static_cast<std::size_t>(i)] == slot.get();
        if (!used) {
            slot->instance = instance;
            slot->events.clear();
            ringing[static_cast<std::size_t>(count.load())] = slot.get();
            ++count;
            return true;
        }
    }
    return false;
}

bool TransitionList::retire(int index)
{
    if (index < 0 || index >= count || retiredCount >= static_cast<int>(retired.size()))
        return false;
    TransitionEntry* entry = ringing[static_cast<std::size_t>(index)];
    retired[static_cast<std::size_t>(retiredCount++)] = entry->instance;
    entry->instance = nullptr;
    entry->events.clear();
    // Closing the gap keeps the oldest first. Retiring index 1 of A, B, C leaves A, C, and index 1
    // now names C, so a loop going upwards must not advance after a success.
    for (int i = index; i + 1 < count; ++i)
        ringing[static_cast<std::size_t>(i)] = ringing[static_cast<std::size_t>(i + 1)];
    --count;
    ringing[static_cast<std::size_t>(count.load())] = nullptr;
    return true;
}

bool TransitionList::handOver(PluginLoader* instance)
{
    if (!instance || retiredCount >= static_cast<int>(retired.size()))
        return false;
    retired[static_cast<std::size_t>(retiredCount++)] = instance;
    return true;
}

int TransitionList::collectRetired(PluginLoader** out)
{
    const int taken = retiredCount;
    for (int i = 0; i < retiredCount; ++i) {
        out[i] = retired[static_cast<std::size_t>(i)];
        retired[static_cast<std::size_t>(i)] = nullptr;
    }
    retiredCount = 0;
    return taken;
}

int TransitionList::takeAll(PluginLoader** out)
{
    int taken = 0;
    for (int i = 0; i < count; ++i) {
        TransitionEntry* entry = ringing[static_cast<std::size_t>(i)];
        out[taken++] = entry->instance;
        entry->instance = nullptr;
        entry->events.clear();
        ringing[static_cast<std::size_t>(i)] = nullptr;
    }
    count = 0;
    return taken + collectRetired(out + taken);
}

int TransitionList::instruments(PluginLoader** out) const
{
    int listed = 0;
    for (int i = 0; i < count; ++i)
        out[listed++] = ringing[static_cast<std::size_t>(i)]->instance;
    for (int i = 0; i < retiredCount; ++i)
        out[listed++] = retired[static_cast<std::size_t>(i)];
    return listed;
}
