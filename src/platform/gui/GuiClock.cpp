// The toolkit's replaceable clock.
#include "GuiClock.h"

#include <chrono>
#include <mutex>

namespace Vantor {
namespace gui {

namespace {

// Keeps one shared clock behind a mutex, starting as the steady clock, and hands it out as shared
// pointers, so a caller's clock stays alive even after install swaps in another.
std::mutex clockLock;
std::shared_ptr<GuiClock>& installed()
{
    static std::shared_ptr<GuiClock> clock = std::make_shared<SteadyGuiClock>();
    return clock;
}

} // namespace

uint64_t SteadyGuiClock::nowMs() const
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::shared_ptr<GuiClock> GuiClock::current()
{
    std::lock_guard<std::mutex> guard(clockLock);
    return installed();
}

std::shared_ptr<GuiClock> GuiClock::install(std::shared_ptr<GuiClock> clock)
{
    // Null is replaced before the store, so installed() never holds null and current() needs no
    // check.
    if (!clock)
        clock = std::make_shared<SteadyGuiClock>();
    std::lock_guard<std::mutex> guard(clockLock);
    std::shared_ptr<GuiClock> previous = installed();
    installed() = std::move(clock);
    return previous;
}

} // namespace gui
} // namespace Vantor
