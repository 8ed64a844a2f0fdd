// The audio thread's hand-off: a single-producer ring of requests, a mask of
// announced user controls and a POSIX semaphore to wake the consumer
// (sem_post is a lock-free increment plus, with a waiter, one futex wake).
#include "plugin/AudioRequests.h"

#include <cerrno>
#include <semaphore.h>

struct AudioRequests::Wakeup {
    sem_t semaphore;
};

AudioRequests::AudioRequests() : wakeup(new Wakeup)
{
    sem_init(&wakeup->semaphore, 0, 0);
    for (auto& value : values)
        value.store(0.0f, std::memory_order_relaxed);
}

AudioRequests::~AudioRequests()
{
    sem_destroy(&wakeup->semaphore);
}

bool AudioRequests::post(Kind kind, int value)
{
    const unsigned write = head.load(std::memory_order_relaxed);
    if (write - tail.load(std::memory_order_acquire) >= static_cast<unsigned>(capacity)) {
        dropped.fetch_add(1, std::memory_order_relaxed);
        wake();
        return false;
    }
    ring[write % capacity] = Request{kind, value};
    head.store(write + 1, std::memory_order_release);
    wake();
    return true;
}

void AudioRequests::announceUserControl(int index, float value)
{
    if (index < 0 || index >= userControlCount)
        return;
    values[index].store(value, std::memory_order_relaxed);
    announced.fetch_or(1u << index, std::memory_order_release);
    wake();
}

bool AudioRequests::take(Request& out)
{
    const unsigned read = tail.load(std::memory_order_relaxed);
    if (read == head.load(std::memory_order_acquire))
        return false;
    out = ring[read % capacity];
    tail.store(read + 1, std::memory_order_release);
    return true;
}

std::uint32_t AudioRequests::takeUserControls(float* out)
{
    const std::uint32_t mask = announced.exchange(0, std::memory_order_acquire);
    for (int index = 0; index < userControlCount; ++index)
        if (mask & (1u << index))
            out[index] = values[index].load(std::memory_order_relaxed);
    return mask;
}

void AudioRequests::wait()
{
    while (sem_wait(&wakeup->semaphore) != 0 && errno == EINTR) {
    }
}

void AudioRequests::wake()
{
    sem_post(&wakeup->semaphore);
}
