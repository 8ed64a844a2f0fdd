// PluginCache: eviction at its limit, take by unique ID (newest first, resumed),
// clear, and put and take racing between an audio and a GUI thread. The
// elements are small instruments that write what is done to them into a
// journal, so that the order of suspends, resumes and destructions shows.
#include "plugin/PluginCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Journal = std::vector<std::string>;

struct JournalInstrument {
    Journal& journal;
    std::string name;
    Poco::Int32 uniqueId;
    bool running = true;

    JournalInstrument(Journal& journal, std::string name, Poco::Int32 uniqueId)
        : journal(journal), name(std::move(name)), uniqueId(uniqueId)
    {
    }
    ~JournalInstrument() { journal.push_back("destroy " + name); }
};

// Counts the instruments alive and checks every take hands back a suspended
// instrument; for the thread test, where a journal would need a lock.
struct CountedInstrument {
    static std::atomic<int> alive;
    static std::atomic<int> badStates;
    Poco::Int32 uniqueId;
    std::atomic<bool> running{true};

    explicit CountedInstrument(Poco::Int32 uniqueId) : uniqueId(uniqueId) { ++alive; }
    ~CountedInstrument() { --alive; }
};
std::atomic<int> CountedInstrument::alive{0};
std::atomic<int> CountedInstrument::badStates{0};

} // namespace

template <>
struct PluginCacheTraits<JournalInstrument> {
    static void suspend(JournalInstrument& instrument)
    {
        instrument.running = false;
        instrument.journal.push_back("suspend " + instrument.name);
    }
    static void resume(JournalInstrument& instrument)
    {
        instrument.running = true;
        instrument.journal.push_back("resume " + instrument.name);
    }
    static Poco::Int32 uniqueId(const JournalInstrument& instrument) { return instrument.uniqueId; }
};

template <>
struct PluginCacheTraits<CountedInstrument> {
    static void suspend(CountedInstrument& instrument)
    {
        if (!instrument.running.exchange(false))
            ++CountedInstrument::badStates;
    }
    static void resume(CountedInstrument& instrument)
    {
        if (instrument.running.exchange(true))
            ++CountedInstrument::badStates;
    }
    static Poco::Int32 uniqueId(const CountedInstrument& instrument) { return instrument.uniqueId; }
};

namespace {

using Cache = PluginCacheOf<JournalInstrument>;

std::string nameOf(int i)
{
    return "i" + std::to_string(i);
}

TEST(PluginCache, EvictsTheOldestAtItsLimit)
{
    struct Case {
        Poco::Int32 limit;
        int puts;
        Journal expectedEvictions; // in order
    };
    const Case cases[] = {
        {16, 20, {"i0", "i1", "i2", "i3", "i4"}},
        {2, 3, {"i0", "i1"}},
        {1, 3, {"i0", "i1", "i2"}}, // every put destroys that very instrument
        {0, 20, {}},
        {-1, 20, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        Journal journal;
        {
            Cache cache(c.limit);
            for (int i = 0; i < c.puts; ++i) {
                const std::size_t before = journal.size();
                cache.put(new JournalInstrument(journal, nameOf(i), 1000 + i));
                ASSERT_LT(before, journal.size());
                EXPECT_EQ("suspend " + nameOf(i), journal[before]) << "suspended first, before any eviction";
            }
            Journal evicted;
            for (const std::string& line : journal)
                if (line.rfind("destroy ", 0) == 0)
                    evicted.push_back(line.substr(8));
            EXPECT_EQ(c.expectedEvictions, evicted);
            const int kept = c.puts - int(c.expectedEvictions.size());
            EXPECT_EQ(kept, cache.count());

            // Exactly the most recent ones are there to take.
            for (int i = 0; i < c.puts; ++i) {
                std::unique_ptr<JournalInstrument> taken(cache.take(1000 + i));
                EXPECT_EQ(i >= c.puts - kept, taken != nullptr) << nameOf(i);
                if (taken) {
                    EXPECT_TRUE(taken->running);
                }
            }
            EXPECT_EQ(0, cache.count());
        }
    }
}

TEST(PluginCache, TakeHandsBackTheNewestWithTheIdResumed)
{
    Journal journal;
    Cache cache(16);
    cache.put(new JournalInstrument(journal, "first A", 'A'));
    cache.put(new JournalInstrument(journal, "B", 'B'));
    cache.put(new JournalInstrument(journal, "second A", 'A'));
    cache.put(new JournalInstrument(journal, "no effect", 0));
    journal.clear();

    struct Step {
        Poco::Int32 id;
        const char* expected; // null: nothing to take
        int countAfter;
    };
    const Step steps[] = {
        {'Z', nullptr, 4}, // not cached: null, nothing changes
        {'A', "second A", 3},
        {'A', "first A", 2},
        {'A', nullptr, 2},
        {0, "no effect", 1}, // an instrument without effect counts as ID 0
        {'B', "B", 0},
        {'B', nullptr, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string("take ") + char(step.id ? step.id : '0'));
        journal.clear();
        std::unique_ptr<JournalInstrument> taken(cache.take(step.id));
        if (step.expected) {
            ASSERT_NE(nullptr, taken);
            EXPECT_EQ(step.expected, taken->name);
            EXPECT_EQ(Journal{"resume " + taken->name}, journal);
        } else {
            EXPECT_EQ(nullptr, taken);
            EXPECT_TRUE(journal.empty());
        }
        EXPECT_EQ(step.countAfter, cache.count());
    }
}

TEST(PluginCache, ClearDestroysNewestFirstWithoutSuspendingAgain)
{
    Journal journal;
    {
        Cache cache(16);
        cache.clear(); // an empty cache: nothing happens
        EXPECT_TRUE(journal.empty());
        cache.put(nullptr);
        EXPECT_EQ(0, cache.count());
        for (const char* name : {"a", "b", "c"})
            cache.put(new JournalInstrument(journal, name, 1));
        journal.clear();
        cache.clear();
        EXPECT_EQ((Journal{"destroy c", "destroy b", "destroy a"}), journal);
        EXPECT_EQ(0, cache.count());
        EXPECT_EQ(nullptr, cache.take(1));

        journal.clear();
        cache.put(new JournalInstrument(journal, "d", 1));
        cache.put(new JournalInstrument(journal, "e", 2));
        journal.clear();
    }
    EXPECT_EQ((Journal{"destroy e", "destroy d"}), journal) << "the cache's destructor clears it";
}

// The audio thread puts ring-out instruments that fell silent while the GUI
// thread takes instruments for preset switches: every instrument ends up
// destroyed exactly once, every take hands back one that was suspended, and
// the cache never holds its limit.
TEST(PluginCacheThreads, PutAndTakeRaceBetweenAudioAndGuiThreads)
{
    CountedInstrument::alive = 0;
    CountedInstrument::badStates = 0;
    std::atomic<int> overLimit{0};
    {
        PluginCacheOf<CountedInstrument> cache(8);
        std::thread audio([&] {
            for (int i = 0; i < 3000; ++i) {
                cache.put(new CountedInstrument(i % 6));
                if (cache.count() >= 8)
                    ++overLimit;
            }
        });
        std::thread gui([&] {
            for (int i = 0; i < 3000; ++i) {
                std::unique_ptr<CountedInstrument> taken(cache.take(i % 6));
                if (taken && !taken->running)
                    ++CountedInstrument::badStates;
                if (i % 500 == 0)
                    cache.clear();
            }
        });
        audio.join();
        gui.join();
        EXPECT_LE(cache.count(), 7);
    }
    EXPECT_EQ(0, overLimit.load());
    EXPECT_EQ(0, CountedInstrument::badStates.load());
    EXPECT_EQ(0, CountedInstrument::alive.load()) << "every instrument destroyed exactly once";
}

} // namespace
