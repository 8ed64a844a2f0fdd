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
    post(std::move(closure), owner, 0);
}

void GuiQueue::post(std::function<void()> closure, const void* owner, std::uintptr_t key)
{
    if (!closure)
        return;
    std::lock_guard<std::mutex> guard(lock);
    if (key != 0)
        for (Entry& entry : pending)
            if (entry.owner == owner && entry.key == key) {
                entry.closure = std::move(closure);
                return;
            }
    pending.push_back(Entry{std::move(closure), owner, key});
}

size_t GuiQueue::pendingOf(const void* owner) const
{
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<size_t>(std::count_if(pending.begin(), pending.end(),
                                             [owner](const Entry& e) { return e.owner == owner; }));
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
