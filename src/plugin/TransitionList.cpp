#include "plugin/TransitionList.h"

#include "plugin/PluginLoader.h"

#include <cstring>
#include <cstddef>

bool TransitionEntry::queue(const VstMidiEvent& event)
{
    if (queuedCount >= queueCapacity) {
        ++droppedEvents;
        return false;
    }
    queuedEvents[queuedCount++] = event;
    return true;
}

VstEvents* TransitionEntry::eventBlock()
{
    if (queuedCount == 0 || !blockStorage)
        return nullptr;
    VstEvents* block = reinterpret_cast<VstEvents*>(blockStorage.get());
    block->numEvents = queuedCount;
    block->reserved = 0;
    for (int i = 0; i < queuedCount; ++i) {
        queuedEvents[i].deltaFrames = 0;
        block->events[i] = reinterpret_cast<VstEvent*>(&queuedEvents[i]);
    }
    return block;
}

TransitionList::~TransitionList()
{
    std::vector<PluginLoader*> left;
    takeAll(left);
    for (PluginLoader* loader : left)
        delete loader;
}

void TransitionList::reserve(int capacity)
{
    if (capacity < 0)
        capacity = 0;
    static_assert(offsetof(VstEvents, events) == 2 * sizeof(VstIntPtr), "the event block starts with two words");
    const std::size_t blockWords = 2 + static_cast<std::size_t>(TransitionEntry::queueCapacity);
    slots.clear();
    for (int i = 0; i < capacity; ++i) {
        auto entry = std::make_unique<TransitionEntry>();
        entry->blockStorage.reset(new VstIntPtr[blockWords]());
        slots.push_back(std::move(entry));
    }
    ringing.assign(static_cast<std::size_t>(capacity), nullptr);
    retired.assign(static_cast<std::size_t>(capacity), nullptr);
    count = 0;
    retiredCount = 0;
}

bool TransitionList::append(PluginLoader* instance)
{
    if (!instance || count >= capacity())
        return false;
    // A free slot: one that no ringing entry uses.
    for (auto& slot : slots) {
        bool used = false;
        for (int i = 0; i < count && !used; ++i)
            used = ringing[static_cast<std::size_t>(i)] == slot.get();
        if (!used) {
            slot->instance = instance;
            slot->queuedCount = 0;
            slot->droppedEvents = 0;
            ringing[static_cast<std::size_t>(count.load())] = slot.get();
            ++count;
            return true;
        }
    }
    return false;
}

bool TransitionList::retire(int index)
{
    if (index < 0 || index >= count || retiredCount >= capacity())
        return false;
    TransitionEntry* entry = ringing[static_cast<std::size_t>(index)];
    retired[static_cast<std::size_t>(retiredCount++)] = entry->instance;
    entry->instance = nullptr;
    entry->queuedCount = 0;
    for (int i = index; i + 1 < count; ++i)
        ringing[static_cast<std::size_t>(i)] = ringing[static_cast<std::size_t>(i + 1)];
    --count;
    ringing[static_cast<std::size_t>(count.load())] = nullptr;
    return true;
}

void TransitionList::collectRetired(std::vector<PluginLoader*>& out)
{
    for (int i = 0; i < retiredCount; ++i) {
        out.push_back(retired[static_cast<std::size_t>(i)]);
        retired[static_cast<std::size_t>(i)] = nullptr;
    }
    retiredCount = 0;
}

void TransitionList::takeAll(std::vector<PluginLoader*>& out)
{
    for (int i = 0; i < count; ++i) {
        TransitionEntry* entry = ringing[static_cast<std::size_t>(i)];
        out.push_back(entry->instance);
        entry->instance = nullptr;
        entry->queuedCount = 0;
        ringing[static_cast<std::size_t>(i)] = nullptr;
    }
    count = 0;
    collectRetired(out);
}
