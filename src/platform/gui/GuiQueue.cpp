// The GUI-thread queue.
#include "GuiQueue.h"

#include "GuiErrors.h"

#include <algorithm>

namespace Vantor {
namespace gui {

GuiQueue& GuiQueue::instance()
{
    static GuiQueue queue;
    return queue;
}

void GuiQueue::post(std::function<void()> closure, const void* owner)
{
    if (!closure)
        return;
    std::lock_guard<std::mutex> guard(lock);
    pending.push_back(Entry{std::move(closure), owner});
}

void GuiQueue::discard(const void* owner)
{
    auto ofOwner = [owner](const Entry& e) { return e.owner == owner; };
    std::lock_guard<std::mutex> guard(lock);
    pending.erase(std::remove_if(pending.begin(), pending.end(), ofOwner), pending.end());
    for (Entry& entry : running)
        if (ofOwner(entry))
            entry.closure = nullptr;
}

size_t GuiQueue::drain()
{
    if (draining)
        return 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        running.swap(pending);
    }
    draining = true;
    size_t ran = 0;
    for (size_t i = 0;; ++i) {
        std::function<void()> closure;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (i >= running.size())
                break;
            closure = std::move(running[i].closure);
        }
        if (!closure)
            continue;
        ++ran;
        guarded("GuiQueue::drain", [&] { closure(); });
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        running.clear();
    }
    draining = false;
    return ran;
}

} // namespace gui
} // namespace Vantor
