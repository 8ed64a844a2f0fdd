// AudioRequests: what the audio thread asks of the rest of one plug-in
// instance. A program change, a next- or previous-preset controller and a
// user control moved by MIDI or by the host's automation all lead to work
// that loads libraries, reads files, fires events whose subscribers allocate
// and may ask the user: none of it may run on the audio thread. That thread
// only posts here, without allocating or waiting, and the instance's request
// thread does the work.
//
// Requests keep their order in a fixed ring (one producer: the thread that
// delivers MIDI). User-control announcements are coalesced per control, the
// latest value winning, and may be posted from any thread.
//
// Threads: post and announceUserControl from the audio thread (or any, for
// announcements); take, takeUserControls and wait from one consumer at a
// time (the owner serialises them).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class AudioRequests {
public:
    enum class Kind : int { bankSlot, nextPreset, previousPreset };
    struct Request {
        Kind kind;
        int value;   // the slot of a bankSlot request
    };
    static constexpr int capacity = 256;   // a power of two
    static constexpr int userControlCount = 32;

    AudioRequests();
    ~AudioRequests();
    AudioRequests(const AudioRequests&) = delete;
    AudioRequests& operator=(const AudioRequests&) = delete;

    // Queues a request and wakes the consumer. False when the ring is full:
    // the request is dropped and counted.
    bool post(Kind kind, int value = 0);
    // Remembers that user control index now has value and wakes the consumer.
    void announceUserControl(int index, float value);

    // The oldest request; false when none waits.
    bool take(Request& out);
    // The controls announced since the last call as a bit mask, their latest
    // values written into values (32 entries).
    std::uint32_t takeUserControls(float* values);
    // Requests dropped because the ring was full, since the last call.
    int takeDropped() { return dropped.exchange(0); }

    // Blocks until woken by a post, an announcement or wake.
    void wait();
    void wake();

private:
    Request ring[capacity];
    std::atomic<unsigned> head{0};   // next slot the producer writes
    std::atomic<unsigned> tail{0};   // next slot the consumer reads
    std::atomic<int> dropped{0};
    std::atomic<std::uint32_t> announced{0};
    std::atomic<float> values[userControlCount];
    // A counting semaphore: posting to it neither allocates nor waits.
    struct Wakeup;
    std::unique_ptr<Wakeup> wakeup;
};
