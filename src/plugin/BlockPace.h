// BlockPace: whether a host plays its audio blocks live or renders them, told
// by their pace against the clock. A host may say which
// (audioMasterGetCurrentProcessLevel), but many answer 0 whatever they do
// (Ardour, both while it plays and while it exports); this is how Kel tells
// for itself.
//
// The blocks are judged over spans of spanMicros of audio each. Within a
// span, each block that starts before it is due (the start of the one before
// plus that one's length) puts the host ahead of the clock by the
// difference; one that starts later first uses up what the host was ahead,
// and beyond that counts as late by at most the length of the block before
// it (a stall or an xrun makes one block late, not a host slow). An interval
// that held a long call of Kel's own (an instrument loaded on the audio
// thread, or the wait for its turn) says nothing of the host and is not
// counted: a live host plays on at its pace after it, one that renders goes
// on as fast as before. At the end of a span the host plays live when it was
// neither ahead by more than a fifth of the span (a host that hands its
// blocks in bursts of up to a fifth of the span is ahead of the clock only
// until the next burst is due) nor late by more than a fifth: it renders
// faster than real time in the first case, steadily slower in the second.
// Until a span has been judged since the last restart, the host counts as
// rendering.
//
// Threads: blockStarts on the audio thread (lock-free, allocates nothing);
// restart and live on any.
#pragma once

#include "platform/vst/VstAbi.h"

#include <Poco/Types.h>

#include <algorithm>
#include <atomic>

class BlockPace {
public:
    static constexpr Poco::Int64 spanMicros = 500000;

    // Forgets what was seen: the host counts as rendering again until a
    // span has been judged.
    void restart() { restartDue.store(true, std::memory_order_relaxed); }

    // The block being handled held a long call of Kel's own. Audio thread.
    void ownLongCall() { longCall.store(true, std::memory_order_relaxed); }

    // A block of frames at sampleRate starts at nowMicros (a steady clock).
    void blockStarts(Poco::Int64 nowMicros, VstInt32 frames, float sampleRate)
    {
        if (restartDue.exchange(false, std::memory_order_relaxed)) {
            paced.store(false, std::memory_order_relaxed);
            previousStart = -1;
            startSpan();
        }
        const bool counted = !longCall.exchange(false, std::memory_order_relaxed);
        if (counted && previousStart >= 0 && previousLength > 0) {
            lead += previousLength - (nowMicros - previousStart);
            if (lead < 0) {
                late += std::min(-lead, previousLength);
                lead = 0;
            }
            audio += previousLength;
            if (audio >= spanMicros) {
                paced.store(lead * 5 <= audio && late * 5 <= audio, std::memory_order_relaxed);
                startSpan();
            }
        }
        previousStart = nowMicros;
        previousLength = sampleRate > 0 && frames > 0 ? static_cast<Poco::Int64>(frames * 1e6 / sampleRate) : 0;
    }

    // Whether the last span judged was played live.
    bool live() const { return paced.load(std::memory_order_relaxed); }

private:
    void startSpan()
    {
        audio = 0;
        lead = 0;
        late = 0;
    }

    std::atomic<bool> restartDue{true};
    std::atomic<bool> paced{false};
    std::atomic<bool> longCall{false};
    // The audio thread's own, in microseconds.
    Poco::Int64 previousStart = -1;   // -1: no block since the restart
    Poco::Int64 previousLength = 0;   // the audio the block before held
    Poco::Int64 audio = 0;            // of the span so far
    Poco::Int64 lead = 0;             // how far the blocks are ahead of the clock
    Poco::Int64 late = 0;             // how late they came beyond that
};
