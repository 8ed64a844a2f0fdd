// AudioRequests: what the audio thread asks of the rest of one plug-in
// instance. The announcements of a program change it carried out (by MIDI
// or by the host's effSetProgram), a next- or previous-preset controller, a user control moved by MIDI or by
// the host's automation, and what the hosted instrument reports while it
// renders (its parameter automation and MIDI learn, window sizes, display
// updates, a missing asset chunk) all lead to work that loads libraries,
// reads and writes files and the database, fires events whose subscribers
// allocate, or asks the user: none of it may run on the audio thread. That
// thread only posts here, without allocating or waiting, and the instance's
// request thread does the work.
//
// Requests keep their order in a fixed ring; several threads may post at
// once (a host may deliver a program change on one audio thread while
// another renders). User-control announcements are coalesced per control,
// the latest value winning; the hosted instrument's reports are coalesced
// per kind (the latest window size, one display update, one missing-asset
// notice, the last learned mapping).
//
// Threads: post, announceUserControl and the report calls from the audio
// thread (or any); the take calls and wait from one consumer at a time (the
// owner serialises them).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// A counting semaphore the audio thread may post to: posting neither
// allocates nor waits. One thread at a time waits on it.
class AudioWakeup {
public:
    AudioWakeup();
    ~AudioWakeup();
    AudioWakeup(const AudioWakeup&) = delete;
    AudioWakeup& operator=(const AudioWakeup&) = delete;
    void post();
    // Blocks until a post not yet waited for.
    void wait();

private:
    struct Semaphore;
    std::unique_ptr<Semaphore> semaphore;
};

class AudioRequests {
public:
    // swapped: the audio thread swapped a slot's instrument in, whose
    // announcements are due; prepareBank: the bank's instruments are to be
    // prepared again; slotFailed: a program change found its slot known not
    // to load; selectSlot: a host's program change to a slot (the value)
    // made from inside a hosted instrument's call to Kel, where it cannot
    // wait for the switch, is made on the request thread.
    enum class Kind : int { nextPreset, previousPreset, swapped, prepareBank, slotFailed, selectSlot };
    struct Request {
        Kind kind;
        int value;   // the slot of a swapped or slotFailed request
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

    // The hosted instrument's reports. A learned mapping: user control
    // (0..31) to hosted parameter (0..999) of synth synthId.
    void reportLearned(int userControl, int parameter, std::uint32_t synthId);
    void reportWindowSize(int width, int height);
    void reportDisplayUpdate();
    void reportMissingAsset();
    struct HostedReports {
        bool learned = false;
        int learnedControl = -1;
        int learnedParameter = -1;
        std::uint32_t learnedSynth = 0;
        int width = 0;   // 0: no size asked for
        int height = 0;
        bool displayUpdate = false;
        bool missingAsset = false;
    };
    // What was reported since the last call.
    HostedReports takeHostedReports();

    // Blocks until woken by a post, an announcement or wake.
    void wait();
    void wake();

private:
    // A bounded queue of several producers: a producer claims a cell by
    // moving head on; a cell's sequence tells whether it is free to write
    // (sequence == position) or ready to read (sequence == position + 1).
    struct Cell {
        std::atomic<unsigned> sequence{0};
        Request request{};
    };
    Cell ring[capacity];
    std::atomic<unsigned> head{0};   // next position a producer claims
    unsigned tail = 0;               // next position the consumer reads
    std::atomic<int> dropped{0};
    std::atomic<std::uint32_t> announced{0};
    std::atomic<float> values[userControlCount];
    // synth << 32 | control << 16 | parameter; noLearn for none.
    static constexpr std::uint64_t noLearn = ~std::uint64_t(0);
    std::atomic<std::uint64_t> learned{noLearn};
    std::atomic<std::uint64_t> windowSize{0};   // width << 32 | height, 0 none
    std::atomic<bool> displayUpdate{false};
    std::atomic<bool> missingAsset{false};
    AudioWakeup wakeup;
};
