// Lazy process-wide objects and the registry that deletes them in the order
// their construction finished.
#include "core/Singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Small singletons write to a shared journal as they are built and deleted, so a test can compare
// the exact sequence after cleanupSingletons(). The objects outlive the test that created them, so
// the fixture empties the registry both before and after each test. The tests cover cleanup order,
// a constructor that throws, threads racing for the first call, and the cleaner of a single type.
std::vector<std::string> journal;
std::atomic<int> constructions{0};
bool failNext = false;

struct Inner : KelSingleton<Inner> {
    Inner() { journal.push_back("construct Inner"); }
    ~Inner() { journal.push_back("delete Inner"); }
};

// Creates another singleton inside its constructor, so it finishes second.
struct Outer : KelSingleton<Outer> {
    Outer()
    {
        journal.push_back("construct Outer");
        Inner::instance();
    }
    ~Outer() { journal.push_back("delete Outer"); }
};

struct Fragile : KelSingleton<Fragile> {
    Fragile()
    {
        // Throws ahead of the journal entry, so a failed construction leaves no line.
        if (failNext)
            throw std::runtime_error("no settings");
        journal.push_back("construct Fragile");
    }
    ~Fragile() { journal.push_back("delete Fragile"); }
};

struct Slow : KelSingleton<Slow> {
    Slow()
    {
        ++constructions;
        // The pause keeps the first construction unfinished while other threads arrive, so a
        // second one would show in the counter.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
};

class SingletonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Deletions append to the journal, so this must run before the clear.
        cleanupSingletons();
        journal.clear();
        failNext = false;
    }
    void TearDown() override { cleanupSingletons(); }
};

TEST_F(SingletonTest, RegistryDeletesInOrderOfCompletedConstruction)
{
    Fragile* first = Fragile::instance();
    Outer::instance();
    EXPECT_EQ(Fragile::instance(), first);
    // Three, because Outer's constructor also registers Inner, while the repeated Fragile call
    // adds nothing.
    EXPECT_EQ(ExecutionnerRegistry::size(), 3u);

    cleanupSingletons();
    const std::vector<std::string> expected = {
        "construct Fragile", "construct Outer", "construct Inner",
        "delete Fragile", "delete Inner", "delete Outer",
    };
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(ExecutionnerRegistry::size(), 0u);
    EXPECT_EQ(Fragile::existing(), nullptr);
    EXPECT_EQ(Inner::existing(), nullptr);
    EXPECT_EQ(*Outer::instanceSlot(true), nullptr);

    // After the cleanup everything starts again from scratch.
    Fragile::instance();
    EXPECT_EQ(ExecutionnerRegistry::size(), 1u);
}

TEST_F(SingletonTest, ThrowingConstructorLeavesNothingBehind)
{
    failNext = true;
    EXPECT_THROW(Fragile::instance(), std::runtime_error);
    EXPECT_EQ(Fragile::existing(), nullptr);
    EXPECT_EQ(ExecutionnerRegistry::size(), 0u);

    // A failed attempt must not block later ones: the next call constructs again.
    failNext = false;
    EXPECT_NE(Fragile::instance(), nullptr);
    EXPECT_EQ(ExecutionnerRegistry::size(), 1u);
}

TEST_F(SingletonTest, RaceOfFirstCallsBuildsOneObject)
{
    constructions = 0;
    std::vector<std::thread> threads;
    // Sized up front, so each thread writes its own element without a lock and nothing is
    // reallocated.
    std::vector<Slow*> seen(8, nullptr);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[i] = Slow::instance(); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(constructions, 1);
    for (Slow* object : seen)
        EXPECT_EQ(object, seen[0]);
    EXPECT_EQ(ExecutionnerRegistry::size(), 1u);
}

TEST_F(SingletonTest, CleanerStandsForItsObject)
{
    Executionner<Inner> cleaner;
    void* object = cleaner.getInstance();
    EXPECT_EQ(object, Inner::existing());
}

} // namespace
