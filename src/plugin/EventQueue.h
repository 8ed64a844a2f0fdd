// EventQueue: the events one hosted instrument is still to receive in the
// host's current block, copied in arrival order into cells allocated once,
// off the audio thread. The audio thread fills it while it books the host's
// events and empties it while it renders, piece by piece: every event goes
// to the instrument in the processReplacing call whose frames hold it, with
// its deltaFrames counted from that call's start. A host's events stay
// valid only during its own call; the copies stay valid until delivered.
//
// Threads: reserve off the audio thread while nothing renders; the rest on
// the audio thread (or under the lock its owner takes for the queue).
#pragma once

#include "platform/vst/VstAbi.h"

#include <memory>

class EventQueue {
public:
    // Room for one event record; larger records (a host's own kinds) are cut
    // to it, MIDI and system-exclusive records fit whole.
    static constexpr int cellSize = 64;

    EventQueue() = default;
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Allocates room for capacity events; empties the queue.
    void reserve(int capacity);

    // Appends a copy of event; false when the queue is full (the event is
    // dropped).
    bool push(const VstEvent& event);
    // Appends every event of other, in order, and empties other.
    void takeFrom(EventQueue& other);
    int size() const { return count; }
    bool empty() const { return count == 0; }
    void clear();

    // The events whose frame lies in [offset, offset + frames) of the host's
    // block (with last, every event from offset on, so that an event placed
    // beyond the block is not lost), as a block for effProcessEvents with
    // deltaFrames counted from offset; null when none falls there. Valid
    // until the next call. Events are delivered once: after the last piece
    // of a block, clear the queue.
    VstEvents* piece(VstInt32 offset, VstInt32 frames, bool last);


private:
    VstEvent* cell(int index) { return reinterpret_cast<VstEvent*>(cells.get() + index * cellSize); }

    std::unique_ptr<unsigned char[]> cells;
    // The frame each queued event was booked at, from the host block's start.
    std::unique_ptr<VstInt32[]> frames;
    // A VstEvents header (two words) and room pointers.
    std::unique_ptr<VstIntPtr[]> block;
    int room = 0;
    int count = 0;
};
