// The glow manager's timer and the items' triangle wave.
#include "toolkit/GlowManager.h"

namespace Vantor {

// Moves the level of glowing items up and down between 0 and 1 on a timer thread. startGlowing
// lists an item with the manager, tick() advances the listed items under the lock, and stopGlowing
// marks the entry for the next tick to drop. The timer runs fast from the first entry until a tick
// leaves the list empty.
GlowManager::Item::~Item()
{
    if (active.load())
        stopGlowing();
}

bool GlowManager::Item::advance()
{
    if (!active.load())
        return false;
    float current = level.load();
    float next = current + step.load();
    // With step 0.1, level 0.95 would reach 1.05, so the step becomes -0.1 and the level 0.85.
    // Large steps need the clamp: 0.5 with step 0.7 turns back to -0.2 and is held at 0.
    if (next < 0.f || next > 1.f) {
        float reversed = -step.load();
        step.store(reversed);
        next = current + reversed;
        if (next <= 0.f)
            next = 0.f;
        else if (next >= 1.f)
            next = 1.f;
    }
    level.store(next);
    glowChanged();
    // Read again, since stopGlowing clears the flag before it waits for the lock.
    return active.load();
}

void GlowManager::Item::startGlowing(GlowManager& manager)
{
    // Set before the item is listed, because a tick drops an entry whose item is inactive.
    active.store(true);
    level.store(0.f);
    manager.addItem(this);
}

void GlowManager::Item::startGlowing()
{
    startGlowing(GlowManager::get());
}

void GlowManager::Item::stopGlowing(GlowManager& manager)
{
    active.store(false);
    // Once removeItem returns no tick can be advancing the item, so the
    // level stays at 0.
    manager.removeItem(this);
    level.store(0.f);
}

void GlowManager::Item::stopGlowing()
{
    stopGlowing(GlowManager::get());
}

bool GlowManager::Item::setGlowing(bool on)
{
    if (on == active.load())
        return false;
    if (on)
        startGlowing();
    else
        stopGlowing();
    return true;
}

GlowManager::GlowManager(bool runTimer)
{
    if (!runTimer)
        return;
    pool = std::make_unique<Poco::ThreadPool>(1, 1, 60);
    timer = std::make_unique<Poco::Timer>(0, kIdlePeriod);
    timer->start(Poco::TimerCallback<GlowManager>(*this, &GlowManager::onTimer), Poco::Thread::PRIO_LOWEST, *pool);
}

GlowManager::~GlowManager()
{
    // Keeps a tick that empties the list from restarting the timer while stop() waits for it.
    stopping.store(true);
    if (timer)
        timer->stop();   // waits for a tick under way
    std::lock_guard<std::mutex> guard(lock);
    entries.clear();
}

GlowManager** GlowManager::instance(bool existingOnly)
{
    return instanceSlot(existingOnly);
}

void GlowManager::addItem(Item* item)
{
    std::lock_guard<std::mutex> guard(lock);
    bool wasEmpty = entries.empty();
    entries.push_back({true, item});
    if (wasEmpty)
        setPeriod(kGlowingPeriod);
}

void GlowManager::removeItem(Item* item)
{
    std::lock_guard<std::mutex> guard(lock);
    // An item stopped and started again between two ticks has a marked entry ahead of its active
    // one, so marked entries are passed over.
    for (Entry& entry : entries)
        if (entry.item == item && entry.active) {
            entry.active = false;
            return;
        }
}

void GlowManager::tick()
{
    std::lock_guard<std::mutex> guard(lock);
    for (auto it = entries.begin(); it != entries.end();) {
        // The entry's own flag is tested first, as the item of a marked entry may already be
        // destroyed.
        if (it->active && it->item->advance())
            ++it;
        else
            it = entries.erase(it);
    }
    if (!stopping.load() && entries.empty())
        setPeriod(kIdlePeriod);
}

long GlowManager::period() const
{
    std::lock_guard<std::mutex> guard(lock);
    return currentPeriod;
}

size_t GlowManager::entryCount() const
{
    std::lock_guard<std::mutex> guard(lock);
    return entries.size();
}

void GlowManager::onTimer(Poco::Timer&)
{
    tick();
}

void GlowManager::setPeriod(long milliseconds)
{
    // Only a change restarts the timer: a restart wakes the timer thread, and
    // an idle tick that restarted it every time would keep it awake.
    if (milliseconds == currentPeriod)
        return;
    currentPeriod = milliseconds;
    if (timer)
        timer->restart(milliseconds);
}

} // namespace Vantor
