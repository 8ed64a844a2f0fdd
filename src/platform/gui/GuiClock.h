// The millisecond clock the toolkit's timers run on. The steady clock is the
// default; tests install a FakeGuiClock and move time by hand.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace Vantor {
namespace gui {

class GuiClock {
public:
    virtual ~GuiClock() = default;
    // Milliseconds since an arbitrary start; never goes backwards.
    virtual uint64_t nowMs() const = 0;

    // The clock in use; never null.
    static std::shared_ptr<GuiClock> current();
    // Installs a clock and returns the previous one; null restores the steady clock.
    static std::shared_ptr<GuiClock> install(std::shared_ptr<GuiClock> clock);
};

class SteadyGuiClock : public GuiClock {
public:
    uint64_t nowMs() const override;
};

class FakeGuiClock : public GuiClock {
public:
    explicit FakeGuiClock(uint64_t startMs = 1000) : now(startMs) {}
    uint64_t nowMs() const override { return now.load(); }
    void advance(uint64_t ms) { now.fetch_add(ms); }

private:
    std::atomic<uint64_t> now;
};

} // namespace gui
} // namespace Vantor
