// What the editor's actions reach of the audio thread in kel-play --gui: how
// far the audio has rendered, and MIDI events handed over one at a time,
// which the audio thread sends at the start of its next block.
//
// Threads: post, sentAt and rendered on the GUI thread; sendPosted and
// renderedTo on the audio thread.
#pragma once

#include "MidiScript.h"

#include <atomic>
#include <functional>
#include <mutex>

class AudioLink {
public:
    explicit AudioLink(int sampleRate) : sampleRate(sampleRate) {}

    const int sampleRate;

    // Hands event over; sentAt() is -1 until the audio thread sent it.
    void post(const MidiScript::Event& event)
    {
        std::lock_guard<std::mutex> guard(lock);
        posted = event;
        pending = true;
        sent.store(-1);
    }
    // The frame at which the event posted last was sent; -1 until then.
    long sentAt() const { return sent.load(); }
    // The frames rendered so far.
    long rendered() const { return frames.load(); }

    // At the start of the block from frame position: the posted event, if
    // any, through send (at the block's first frame).
    void sendPosted(long position, const std::function<void(const MidiScript::Event&)>& send)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!pending)
            return;
        pending = false;
        send(posted);
        sent.store(position);
    }
    void renderedTo(long position) { frames.store(position); }

private:
    std::mutex lock;
    bool pending = false;
    MidiScript::Event posted;
    std::atomic<long> sent{-1};
    std::atomic<long> frames{0};
};
