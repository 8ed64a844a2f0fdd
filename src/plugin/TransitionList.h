// TransitionList: the previous hosted instruments of one plug-in instance that
// are still ringing out after a preset change, oldest first, each with the
// events queued for it that it has not received yet: those of the host's
// block that came before the program change that replaced it, then the ends
// of the notes it holds (note-offs, pedal releases, all-notes-off), each at
// its own frame.
//
// Every slot, event queue and event-pointer block is allocated when the list
// is sized, on the GUI thread, so that the audio thread can render, queue
// events and retire silent instruments without allocating or freeing. A
// retired instrument waits in the list's hand-over until a thread that may
// block (the preset switch, the editor's idle call, effClose) collects it
// and puts it into the cache, where suspending it or evicting an older one
// may take long and free memory.
//
// Threads: every call is made under the plug-in's transitionLock, which no
// thread holds for longer than it takes to move a few pointers, and never
// while it allocates or frees.
#pragma once

#include "plugin/EventQueue.h"
#include "platform/vst/VstAbi.h"

#include <atomic>
#include <memory>
#include <vector>

class PluginLoader;

struct TransitionEntry {
    // At most this many events wait for one instrument in one block; a
    // ring-out instrument receives no new notes, only their ends, and the
    // events of the block in which it was replaced.
    static constexpr int queueCapacity = 512;

    PluginLoader* instance = nullptr;   // owned by the entry
    EventQueue events;

    // Appends a copy of event at its frame; false when the queue is full.
    bool queue(const VstMidiEvent& event) { return events.push(reinterpret_cast<const VstEvent&>(event)); }
};

class TransitionList {
public:
    TransitionList() = default;
    // Deletes the instruments still held (ringing or handed over).
    ~TransitionList();
    TransitionList(const TransitionList&) = delete;
    TransitionList& operator=(const TransitionList&) = delete;

    // Allocates room for capacity ringing instruments and as many handed
    // over; only while the list is empty (construction).
    void reserve(int capacity);
    int capacity() const { return static_cast<int>(slots.size()); }

    // Ringing instruments. The count may also be read without the lock, as
    // a hint that there is nothing to render.
    int size() const { return count.load(std::memory_order_relaxed); }
    bool empty() const { return size() == 0; }
    TransitionEntry& operator[](int index) { return *ringing[static_cast<std::size_t>(index)]; }

    // Appends instance as the newest ringing entry with no queued events;
    // false (instance not taken) when the list is full.
    bool append(PluginLoader* instance);

    // Moves entry index's instrument to the hand-over and removes the entry
    // (its queued events with it). False, and nothing changed, when the
    // hand-over is full. Audio thread; allocates nothing.
    bool retire(int index);

    // Puts instance straight into the hand-over, as one that stopped
    // sounding; false when the hand-over is full. Audio thread.
    bool handOver(PluginLoader* instance);

    // The most instruments the list holds at once, ringing and handed over:
    // the room out needs below.
    int holding() const { return static_cast<int>(slots.size() + retired.size()); }
    static constexpr int handOverExtra = 8;
    // Moves every handed-over instrument into out (room for holding()
    // pointers) and returns how many; the caller puts them into the cache
    // outside the lock.
    int collectRetired(PluginLoader** out);
    // Moves every instrument, ringing and handed over, into out (room for
    // holding() pointers), empties the list and returns how many.
    int takeAll(PluginLoader** out);
    // Copies every instrument, ringing and handed over, into out (room for
    // holding() pointers) and returns how many; the list stays as it is.
    int instruments(PluginLoader** out) const;

private:
    std::vector<std::unique_ptr<TransitionEntry>> slots;
    std::vector<TransitionEntry*> ringing;   // capacity entries; the first count used, oldest first
    std::atomic<int> count{0};
    std::vector<PluginLoader*> retired;      // capacity entries; the first retiredCount used
    int retiredCount = 0;
};
