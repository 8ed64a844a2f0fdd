// The GUI-thread queue.
#include "GuiQueue.h"

#include "GuiErrors.h"

#include <algorithm>

namespace Vantor {
namespace gui {

// Closures wait in pending until drain swaps them into running and calls them one by one with the
// lock released, so a closure may itself post or discard. The keyed map holds indices into
// pending, so whatever shifts entries there must rebuild it under the same lock. Until
// setGuiThread is called, the stored id matches no running thread and runOrPost posts.
std::atomic<std::thread::id> GuiQueue::guiThread{std::thread::id()};

GuiQueue& GuiQueue::instance()
{
    static GuiQueue queue;
    return queue;
}

void GuiQueue::post(std::function<void()> closure, const void* owner)
{
    post(std::move(closure), owner, 0);
}

void GuiQueue::runOrPost(std::function<void()> work, const void* owner, std::uintptr_t key)
{
    if (onGuiThread()) {
        // Otherwise an older value still waiting under the key would run at the next drain and
        // overwrite this one.
        if (key != 0)
            discard(owner, key);
        work();
    } else
        post(std::move(work), owner, key);
}

void GuiQueue::post(std::function<void()> closure, const void* owner, std::uintptr_t key)
{
    if (!closure)
        return;
    std::lock_guard<std::mutex> guard(lock);
    if (key != 0) {
        auto found = keyed.find(Key(owner, key));
        if (found != keyed.end()) {
            pending[found->second].closure = std::move(closure);
            return;
        }
        // The index is taken before push_back: with three entries waiting, the new one gets 3.
        keyed.emplace(Key(owner, key), pending.size());
    }
    pending.push_back(Entry{std::move(closure), owner, key});
}

void GuiQueue::reindex()
{
    // Erasing shifts later entries: with keyed entries at 0 and 2, dropping 0 leaves the other at
    // 1.
    keyed.clear();
    for (size_t i = 0; i < pending.size(); ++i)
        if (pending[i].key != 0)
            keyed.emplace(Key(pending[i].owner, pending[i].key), i);
}

void GuiQueue::discard(const void* owner)
{
    auto ofOwner = [owner](const Entry& e) { return e.owner == owner; };
    std::lock_guard<std::mutex> guard(lock);
    pending.erase(std::remove_if(pending.begin(), pending.end(), ofOwner), pending.end());
    reindex();
    // Entries of the running batch are emptied, not erased, because drain walks them by index and
    // skips empty closures.
    for (Entry& entry : running)
        if (ofOwner(entry))
            entry.closure = nullptr;
}

void GuiQueue::discard(const void* owner, std::uintptr_t key)
{
    if (key == 0)
        return;
    auto same = [owner, key](const Entry& e) { return e.owner == owner && e.key == key; };
    std::lock_guard<std::mutex> guard(lock);
    const auto found = keyed.find(Key(owner, key));
    if (found != keyed.end()) {
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(found->second));
        reindex();
    }
    for (Entry& entry : running)
        if (same(entry))
            entry.closure = nullptr;
}

size_t GuiQueue::drain()
{
    // A closure that calls drain gets 0, since a nested swap would disturb the batch being walked.
    if (draining)
        return 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Keyed posts from here on go to the next drain: a closure of this
        // batch is never replaced once the batch has been taken.
        running.swap(pending);
        keyed.clear();
    }
    draining = true;
    size_t ran = 0;
    for (size_t i = 0;; ++i) {
        std::function<void()> closure;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (i >= running.size())
                break;
            // Moved out under the lock, so a closure that discards its own owner does not destroy
            // itself while running.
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

void GuiQueue::setGuiThread(std::thread::id id)
{
    guiThread.store(id);
}

bool GuiQueue::onGuiThread()
{
    return guiThread.load() == std::this_thread::get_id();
}

} // namespace gui
} // namespace Vantor
