// PluginCache: the hosted instruments of one plug-in instance that are no
// longer playing, kept suspended so that the next preset of the same
// instrument takes one back instead of loading its library again. It keeps at
// most limit - 1 instruments (15 with the default kel.pluginCacheSize of 16);
// a limit of 1 destroys every instrument as it is put, a limit of 0 or less
// never evicts.
//
// The cache is written over its element type so that it does not depend on
// the VST layer: PluginCache is PluginCacheOf<PluginLoader>, and the loader
// supplies PluginCacheTraits<PluginLoader> beside its own declaration. The
// cache owns what it holds and destroys it with delete.
//
// Threads: put and take run on the GUI thread during a preset switch, on the
// thread delivering a program change, and put also on the audio thread when
// a ring-out instrument has fallen silent. The cache's lock is always the
// last one taken: callers may hold the audio lock or the transition lock.
// Suspending an instrument before it is put and destroying evicted or cleared
// ones happen outside the lock, since a hosted instrument may call back into
// the plug-in from effMainsChanged or effClose; so an instrument is destroyed
// (and its library freed) on whichever thread evicted or cleared it.
#pragma once

#include <Poco/Types.h>

#include <list>
#include <mutex>

// What the cache asks of the instruments it holds. Specialised for each
// element type with three static functions:
//   void suspend(Loader&);               effMainsChanged 0 when it has an effect that is active
//   void resume(Loader&);                effMainsChanged 1 when it has an effect
//   Poco::Int32 uniqueId(const Loader&); the effect's uniqueID, 0 without effect
template <class Loader>
struct PluginCacheTraits;

template <class Loader>
class PluginCacheOf {
public:
    using Traits = PluginCacheTraits<Loader>;

    // limit: kel.pluginCacheSize, read once by the plug-in when it creates
    // its cache.
    explicit PluginCacheOf(Poco::Int32 limit) : limit(limit) {}
    ~PluginCacheOf() { clear(); }
    PluginCacheOf(const PluginCacheOf&) = delete;
    PluginCacheOf& operator=(const PluginCacheOf&) = delete;

    // Suspends loader and keeps it, newest first; takes ownership. When the
    // cache then holds limit instruments, the oldest is destroyed. A null
    // loader is ignored.
    void put(Loader* loader)
    {
        if (!loader)
            return;
        Traits::suspend(*loader);
        Loader* evicted = nullptr;
        {
            std::lock_guard<std::recursive_mutex> guard(lock);
            entries.push_front(loader);
            if (static_cast<Poco::Int64>(entries.size()) == limit) {
                evicted = entries.back();
                entries.pop_back();
            }
        }
        delete evicted;
    }

    // The most recently put instrument whose unique ID is id, resumed and
    // handed over to the caller; null (and nothing changed) when none is
    // cached.
    Loader* take(Poco::Int32 id)
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (Traits::uniqueId(**it) == id) {
                Loader* loader = *it;
                entries.erase(it);
                Traits::resume(*loader);
                return loader;
            }
        }
        return nullptr;
    }

    // Destroys every cached instrument, newest first. They are not suspended
    // again: they already are.
    void clear()
    {
        std::list<Loader*> cleared;
        {
            std::lock_guard<std::recursive_mutex> guard(lock);
            cleared.swap(entries);
        }
        for (Loader* loader : cleared)
            delete loader;
    }

    // How many instruments are cached; read by the editor's idle handler.
    Poco::Int32 count() const
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        return static_cast<Poco::Int32>(entries.size());
    }

private:
    mutable std::recursive_mutex lock;
    const Poco::Int32 limit;
    std::list<Loader*> entries; // owned, most recently put first
};

class PluginLoader;
using PluginCache = PluginCacheOf<PluginLoader>;
