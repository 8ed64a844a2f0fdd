// The audio thread's hand-off: a bounded ring of requests for several
// producers, a mask of announced user controls, the hosted instrument's
// coalesced reports and a POSIX semaphore to wake the consumer (sem_post is
// a lock-free increment plus, with a waiter, one futex wake).
#include "plugin/AudioRequests.h"

#include <cerrno>
#include <semaphore.h>

// Defined here so the header needs no semaphore.h. The unique_ptr needs the complete type to
// delete it, which is why the destructor is in this file too.
struct AudioWakeup::Semaphore {
    sem_t counter;
};

AudioWakeup::AudioWakeup() : semaphore(new Semaphore)
{
    // Shared between threads of this process only, and starting at zero, so the first wait blocks
    // until a post.
    sem_init(&semaphore->counter, 0, 0);
}

AudioWakeup::~AudioWakeup()
{
    sem_destroy(&semaphore->counter);
}

void AudioWakeup::post()
{
    sem_post(&semaphore->counter);
}

void AudioWakeup::wait()
{
    // A signal handler can interrupt sem_wait without a post having arrived, so that case waits
    // again.
    while (sem_wait(&semaphore->counter) != 0 && errno == EINTR) {
    }
}

AudioRequests::AudioRequests()
{
    for (auto& value : values)
        value.store(0.0f, std::memory_order_relaxed);
    // Each cell starts free for the position equal to its index. Were they all zero, position 1
    // would read a lead of -1 and the ring would look full.
    for (unsigned position = 0; position < static_cast<unsigned>(capacity); ++position)
        ring[position].sequence.store(position, std::memory_order_relaxed);
}

AudioRequests::~AudioRequests() = default;

bool AudioRequests::post(Kind kind, int value)
{
    unsigned position = head.load(std::memory_order_relaxed);
    Cell* cell = nullptr;
    for (;;) {
        cell = &ring[position % capacity];
        const unsigned sequence = cell->sequence.load(std::memory_order_acquire);
        // The signed difference survives wraparound: sequence 0 against position 0xFFFFFFFF gives
        // 1, not a huge negative number.
        const int lead = static_cast<int>(sequence - position);
        if (lead == 0) {
            // On failure the exchange reloads position, and the loop looks at the new cell.
            // Relaxed is enough, since the cell's sequence publishes the request.
            if (head.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                break;
        } else if (lead < 0) {
            // The consumer has not read this cell's previous request yet.
            dropped.fetch_add(1, std::memory_order_relaxed);
            wake();
            return false;
        } else {
            // Another producer claimed this position after head was read.
            position = head.load(std::memory_order_relaxed);
        }
    }
    cell->request = Request{kind, value};
    // Release makes the request visible before its sequence: position 5 stores 6, which take
    // expects when tail is 5.
    cell->sequence.store(position + 1, std::memory_order_release);
    wake();
    return true;
}

void AudioRequests::announceUserControl(int index, float value)
{
    if (index < 0 || index >= userControlCount)
        return;
    values[index].store(value, std::memory_order_relaxed);
    // The bit follows the value, so a consumer that sees the bit also sees this value or a newer
    // one.
    announced.fetch_or(1u << index, std::memory_order_release);
    wake();
}

bool AudioRequests::take(Request& out)
{
    Cell& cell = ring[tail % capacity];
    const unsigned sequence = cell.sequence.load(std::memory_order_acquire);
    // Empty, or claimed by a producer that has not written it yet (it wakes
    // the consumer once it has).
    if (sequence != tail + 1)
        return false;
    out = cell.request;
    // Frees the cell for its next lap: position 5 stores 261, the next position that maps to cell
    // 5.
    cell.sequence.store(tail + static_cast<unsigned>(capacity), std::memory_order_release);
    ++tail;
    return true;
}

std::uint32_t AudioRequests::takeUserControls(float* out)
{
    // The mask is cleared before the values are read, so an announcement arriving meanwhile sets
    // its bit again and is at worst delivered twice. Entries of out without a bit stay untouched.
    const std::uint32_t mask = announced.exchange(0, std::memory_order_acquire);
    for (int index = 0; index < userControlCount; ++index)
        if (mask & (1u << index))
            out[index] = values[index].load(std::memory_order_relaxed);
    return mask;
}

void AudioRequests::reportLearned(int userControl, int parameter, std::uint32_t synthId)
{
    // These bounds keep each number within its 16 bits, and the packed word from ever equalling
    // noLearn.
    if (userControl < 0 || userControl >= userControlCount || parameter < 0 || parameter > 0xFFFF)
        return;
    learned.store(static_cast<std::uint64_t>(synthId) << 32 | static_cast<std::uint64_t>(userControl) << 16 |
                      static_cast<std::uint64_t>(parameter),
                  std::memory_order_release);
    wake();
}

void AudioRequests::reportWindowSize(int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    // Both sides are positive, so a packed size is never 0, the mark for none.
    const std::uint64_t size = static_cast<std::uint64_t>(width) << 32 | static_cast<std::uint32_t>(height);
    // One wake for a size not yet taken: an instrument may ask every block.
    if (windowSize.exchange(size, std::memory_order_release) == 0)
        wake();
}

void AudioRequests::reportDisplayUpdate()
{
    if (!displayUpdate.exchange(true, std::memory_order_release))
        wake();
}

void AudioRequests::reportMissingAsset()
{
    if (!missingAsset.exchange(true, std::memory_order_release))
        wake();
}

AudioRequests::HostedReports AudioRequests::takeHostedReports()
{
    HostedReports reports;
    // One exchange takes synth, control and parameter together, so they can't come from different
    // reports.
    const std::uint64_t mapping = learned.exchange(noLearn, std::memory_order_acquire);
    if (mapping != noLearn) {
        reports.learned = true;
        reports.learnedSynth = static_cast<std::uint32_t>(mapping >> 32);
        reports.learnedControl = static_cast<int>(mapping >> 16 & 0xFFFF);
        reports.learnedParameter = static_cast<int>(mapping & 0xFFFF);
    }
    const std::uint64_t size = windowSize.exchange(0, std::memory_order_acquire);
    reports.width = static_cast<int>(size >> 32);
    reports.height = static_cast<int>(size & 0xFFFFFFFFu);
    reports.displayUpdate = displayUpdate.exchange(false, std::memory_order_acquire);
    reports.missingAsset = missingAsset.exchange(false, std::memory_order_acquire);
    return reports;
}

// Wakes are counted, not merged: if three posts are drained after one wait, the next two waits
// return at once with perhaps nothing to take.
void AudioRequests::wait()
{
    wakeup.wait();
}

void AudioRequests::wake()
{
    wakeup.post();
}
