// The database connection: opening, the statement wrapper and its logging,
// write groups and their events, KEL_CONFIG values, the "new"-tag flush and
// the download re-queueing at open. Real database files built from the
// shipped schema.
#include "core/KelDB.h"
#include "core/KelEventHub.h"
#include "support/DbHome.h"

#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <Poco/File.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace {

// Whether another thread could take the database lock right now.
bool lockIsFree(KelDB& db)
{
    // The attempt runs on a thread of its own, because a recursive mutex would let the thread that
    // already holds it lock it again. Waiting for the result keeps the reference valid, and the
    // answer describes just that moment.
    return std::async(std::launch::async, [&db] {
               if (!db.mutex.tryLock())
                   return false;
               db.mutex.unlock();
               return true;
           }).get();
}

// The home must stay declared before the database: the open needs it, and it has to outlive the
// connection.
struct OpenDb : ::testing::Test {
    DbHome home;
    std::unique_ptr<KelDB> db = home.openDatabase();
};

} // namespace

// The home is created without a database file. Opening must then leave the connection null and
// create nothing, as SQLite would by default.
TEST(KelDBOpenTest, MissingFileIsNotCreatedAndLogsOneNotice)
{
    DbHome home(false);
    DbLogCapture log;
    KelDB db;
    db.open(home.databasePath());

    EXPECT_EQ(db.connection, nullptr);
    EXPECT_FALSE(Poco::File(home.databasePath()).exists());
    const auto notices = log.matching(": cannot load database at " + home.databasePath(), Poco::Message::PRIO_NOTICE);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(log.matching("databaseVersionUpdate").size(), 0u);
    // Nothing runs without a connection, and saying so is not a crash.
    EXPECT_NE(db._sqlite3_exec("select 1"), SQLITE_OK);
}

// A constraint violation is returned to the caller without an error line, while other failures log
// one line built from a prefix, SQLite's message and the statement.
TEST_F(OpenDb, StatementResultsAndTheirLogLines)
{
    ASSERT_NE(db->connection, nullptr);
    struct Case {
        const char* sql;
        int result;
        std::size_t errorLines;
        const char* messagePart;
    } cases[] = {
        {"insert into ATTRIBUTE_TYPES(ATTRIBUTE_TYPE_ID, ATTRIBUTE_TYPE_NAME) values (1, 'again')", SQLITE_CONSTRAINT, 0,
         ""},
        {"selec * from ITEMS", SQLITE_ERROR, 1, "near \"selec\": syntax error"},
        {"select * from NO_SUCH_TABLE", SQLITE_ERROR, 1, "no such table: NO_SUCH_TABLE"},
        {"select count(*) from ITEMS", SQLITE_OK, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        // A capture per case, so that the lines counted below belong to this statement alone.
        DbLogCapture log;
        EXPECT_EQ(db->_sqlite3_exec(c.sql), c.result);
        const auto errors = log.matching("", Poco::Message::PRIO_ERROR);
        ASSERT_EQ(errors.size(), c.errorLines);
        if (c.errorLines) {
            EXPECT_EQ(errors[0], std::string("*** KelDBBase::_sqlite3_exec: ") + c.messagePart + ":" + c.sql);
        }
    }
}

// The clock counts microseconds and the limit is 300000, exclusive. 300999 is over it and is
// logged as 300 ms, because the comparison uses the exact value and the text cuts off the
// remainder.
TEST_F(OpenDb, SlowStatementsAreLoggedWithTheirText)
{
    struct Case {
        Poco::Int64 elapsed;
        const char* sql;
        bool slow;
        const char* line;
    } cases[] = {
        {350000, "select count(*) from ITEMS", true, "Slow Query: 350 ms\n"},
        {300000, "select count(*) from ITEMS", false, ""},
        {300999, "select count(*) from ITEMS", true, "Slow Query: 300 ms\n"},
        // A constraint violation is timed like a success.
        {400000, "insert into ATTRIBUTE_TYPES(ATTRIBUTE_TYPE_ID) values (2)", true, "Slow Query: 400 ms\n"},
        // A failure is logged as such, not as slow.
        {900000, "selec 1", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsed);
        // One reading for the start and one for the end of the statement. The last value stays in
        // the queue, so a further reading repeats it instead of finding the queue empty.
        std::deque<Poco::Int64> readings{1000000, 1000000 + c.elapsed};
        // The clock refers to the readings of this iteration, so a new one is installed before
        // each statement runs.
        db->setClock([&readings] {
            const Poco::Int64 value = readings.front();
            if (readings.size() > 1)
                readings.pop_front();
            return value;
        });
        DbLogCapture log;
        db->_sqlite3_exec(c.sql);
        const auto info = log.matching("", Poco::Message::PRIO_INFORMATION);
        if (c.slow) {
            // A slow statement gives two lines, its text first and then the time.
            ASSERT_EQ(info.size(), 2u);
            EXPECT_EQ(info[0], c.sql);
            EXPECT_EQ(info[1], c.line);
        } else {
            EXPECT_TRUE(info.empty());
        }
    }
}

// SQLite is C code, so an exception must not unwind through its frames. The wrapper has to catch
// it around the callback, turn it into a result code and log it.
TEST_F(OpenDb, ExceptionsInRowCallbacksNeverCrossSqlite)
{
    struct Case {
        const char* name;
        KelDBBase::RowCallback callback;
        int result;
        Poco::Message::Priority priority;
        const char* line;
    } cases[] = {
        {"timeout", [](void*, int, char**, char**) -> int { throw Poco::TimeoutException("lock"); }, SQLITE_BUSY,
         Poco::Message::PRIO_INFORMATION, "*** Timeout locking DB "},
        {"std", [](void*, int, char**, char**) -> int { throw std::runtime_error("bad row"); }, SQLITE_ABORT,
         Poco::Message::PRIO_ERROR, "bad row"},
        {"other", [](void*, int, char**, char**) -> int { throw 42; }, SQLITE_ABORT, Poco::Message::PRIO_ERROR,
         "unknown exception"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DbLogCapture log;
        EXPECT_EQ(db->_sqlite3_exec("select ATTRIBUTE_TYPE_ID from ATTRIBUTE_TYPES", c.callback, nullptr), c.result);
        EXPECT_EQ(log.matching(c.line, c.priority).size(), 1u);
        // The statement that was broken off must have released the lock, and the next line shows
        // that the connection still works.
        EXPECT_TRUE(lockIsFree(*db));
        EXPECT_EQ(db->_sqlite3_exec("select 1"), SQLITE_OK);
    }
}

TEST_F(OpenDb, PreparedStatementsBindValuesAndReportLikeFormattedOnes)
{
    using Value = KelDBBase::SqlValue;
    // The same rows written through bound values and through SQLite's printf
    // read back the same, quotes and all, and a decimal stores what '%f' did.
    ASSERT_EQ(db->execPrepared("insert into ITEMS (ITEM_ID, ITEM_NAME, CRC, TIMESTAMP_DATA, ITEM_PAYMENT_KEY) "
                               "values (?, ?, ?, ?, ?)",
                               {7u, "it's \"quoted\"", 4294967295u, Value::decimal(1234.5678915), std::string()}),
              SQLITE_OK);
    // The formatted twin of the insert above, with the same values under id 8, so that one query
    // can compare the two rows.
    ASSERT_EQ(db->_sqlite3_exec(KelDBBase::format("insert into ITEMS (ITEM_ID, ITEM_NAME, CRC, TIMESTAMP_DATA, "
                                                  "ITEM_PAYMENT_KEY) values ('%u', '%q', '%u', '%f', '%q')",
                                                  8u, "it's \"quoted\"", 4294967295u, 1234.5678915, "")),
              SQLITE_OK);
    // The number 1234.5678915 comes back as 1234.567892 in both rows, rounded to the six decimals
    // of '%f'. The CRC 4294967295 does not fit a signed 32-bit integer and must not come back
    // negative.
    EXPECT_EQ(home.rows("select ITEM_NAME, typeof(CRC), CRC, typeof(TIMESTAMP_DATA), TIMESTAMP_DATA, "
                        "ITEM_PAYMENT_KEY from ITEMS where ITEM_ID in (7, 8)"),
              "it's \"quoted\":integer:4294967295:real:1234.567892:,"
              "it's \"quoted\":integer:4294967295:real:1234.567892:");

    std::vector<std::string> names;
    EXPECT_EQ(db->execPrepared("select ITEM_NAME from ITEMS where ITEM_ID >= ? order by ITEM_ID", {7},
                               KelDBBase::appendStringCallback, &names),
              SQLITE_OK);
    EXPECT_EQ(names, (std::vector<std::string>{"it's \"quoted\"", "it's \"quoted\""}));

    // The constraint case needs row 7 from the inserts above. A statement that cannot be prepared
    // or bound is logged with its question marks, whereas one that fails while running shows its
    // values: abs of the smallest 64-bit number overflows, and that number appears in the text.
    struct Case {
        const char* name;
        const char* sql;
        std::vector<Value> values;
        int result;
        const char* errorLine;   // empty: none
    } cases[] = {
        {"constraint", "insert into ITEMS (ITEM_ID) values (?)", {7}, SQLITE_CONSTRAINT, ""},
        {"too few values", "select ? + ?", {1}, SQLITE_RANGE,
         "*** KelDBBase::_sqlite3_exec: wrong number of values:select ? + ?"},
        {"two statements", "select 1; select 2", {}, SQLITE_MISUSE,
         "*** KelDBBase::_sqlite3_exec: not one statement:select 1; select 2"},
        {"syntax", "selec ?", {1}, SQLITE_ERROR, "*** KelDBBase::_sqlite3_exec: near \"selec\": syntax error:selec ?"},
        {"unknown table", "insert into NO_SUCH (A) values (?)", {1}, SQLITE_ERROR,
         "*** KelDBBase::_sqlite3_exec: no such table: NO_SUCH:insert into NO_SUCH (A) values (?)"},
        // A run that fails is logged with its values in the text.
        {"overflow", "select abs(?)", {Value(std::numeric_limits<long long>::min())}, SQLITE_ERROR,
         "*** KelDBBase::_sqlite3_exec: integer overflow:select abs(-9223372036854775808)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Run twice: the second run takes the statement kept from the first.
        for (int run = 0; run < 2; ++run) {
            DbLogCapture log;
            int result = SQLITE_OK;
            // The values are passed as braced lists, whose length is fixed in the source, hence a
            // branch per count. The last branch passes two values, so a case with three would need
            // a branch of its own.
            switch (c.values.size()) {
            case 0: result = db->execPrepared(c.sql); break;
            case 1: result = db->execPrepared(c.sql, {c.values[0]}); break;
            default: result = db->execPrepared(c.sql, {c.values[0], c.values[1]}); break;
            }
            EXPECT_EQ(result, c.result);
            const auto errors = log.matching("", Poco::Message::PRIO_ERROR);
            if (*c.errorLine) {
                ASSERT_EQ(errors.size(), 1u);
                EXPECT_EQ(errors[0], c.errorLine);
            } else {
                EXPECT_TRUE(errors.empty());
            }
        }
    }
    EXPECT_TRUE(lockIsFree(*db));
}

// Prepared statements are kept and used again. That has two risks, tested here: a statement that
// is not reset holds on to an old view of the file, and a nested run of the same text could
// disturb the rows being read.
TEST_F(OpenDb, KeptStatementsHoldNoSnapshotAndMayRunInsideTheirOwnRows)
{
    unsigned count = 0;
    const char* const countSql = "select count(*) from DLQUEUE where STATUS=?";
    ASSERT_EQ(db->execPrepared(countSql, {0}, KelDBBase::readUIntCallback, &count), SQLITE_OK);
    EXPECT_EQ(count, 0u);
    // Another connection's commit is seen by the next run of the kept
    // statement: the run before it left no read transaction open.
    home.exec("insert into DLQUEUE (ITEM_ID, STATUS) values (1, 0), (2, 0), (3, 1)");
    ASSERT_EQ(db->execPrepared(countSql, {0}, KelDBBase::readUIntCallback, &count), SQLITE_OK);
    EXPECT_EQ(count, 2u);

    // A row callback that runs the statement whose row it reads.
    struct Nested {
        KelDB* db;
        std::vector<std::string> seen;
    } nested{db.get(), {}};
    // The same text as in the callback below. The two must stay identical, or the nested run would
    // use a different statement and the case would no longer be tested.
    const char* const byStatus = "select ITEM_ID from DLQUEUE where STATUS=? order by ITEM_ID";
    auto outer = [](void* argument, int, char** values, char**) -> int {
        auto* state = static_cast<Nested*>(argument);
        std::vector<std::string> inner;
        if (state->db->execPrepared("select ITEM_ID from DLQUEUE where STATUS=? order by ITEM_ID", {1},
                                    KelDBBase::appendStringCallback, &inner) != SQLITE_OK)
            return 1;
        state->seen.push_back(std::string(values[0]) + "/" + (inner.empty() ? "" : inner.front()));
        return 0;
    };
    // The outer run reads items 1 and 2, and the inner one finds item 3 each time, giving 1/3 and
    // 2/3. That the second row arrives shows that the inner run left the outer one's position
    // alone.
    EXPECT_EQ(db->execPrepared(byStatus, {0}, outer, &nested), SQLITE_OK);
    EXPECT_EQ(nested.seen, (std::vector<std::string>{"1/3", "2/3"}));

    // Inside a write group a failing bound statement undoes the group.
    {
        KelDBBase::WriteGroup group(*db);
        EXPECT_EQ(group.execPrepared("delete from DLQUEUE where ITEM_ID=?", {1}), SQLITE_OK);
        // Item 2 exists, so the insert violates the key and fails the group. Item 1, deleted just
        // before, is therefore back in the final list.
        EXPECT_EQ(group.execPrepared("insert into DLQUEUE (ITEM_ID) values (?)", {2}), SQLITE_CONSTRAINT);
        EXPECT_TRUE(group.failed());
    }
    EXPECT_TRUE(lockIsFree(*db));
    EXPECT_EQ(home.scalar("select group_concat(ITEM_ID) from DLQUEUE"), "1,2,3");
}

TEST_F(OpenDb, FailingWriteGroupLeavesNoTraceAndFreesTheLock)
{
    {
        KelDBBase::WriteGroup group(*db);
        EXPECT_EQ(group.exec("insert into DLQUEUE(ITEM_ID, DLKEY) values (1, 'a')"), SQLITE_OK);
        EXPECT_EQ(group.exec("insert into NO_SUCH_TABLE values (1)"), SQLITE_ERROR);
        EXPECT_TRUE(group.failed());
        // The rollback and the unlocking happen at the failure itself, not when the guard goes out
        // of scope.
        EXPECT_TRUE(lockIsFree(*db));
        // Nothing more runs once the group has failed.
        EXPECT_EQ(group.exec("insert into DLQUEUE(ITEM_ID, DLKEY) values (2, 'b')"), SQLITE_ERROR);
        EXPECT_FALSE(group.commit());
    }
    EXPECT_EQ(home.scalar("select count(*) from DLQUEUE"), "0");

    // No savepoint was left open: the next group's release commits, which a
    // second connection sees.
    {
        // If the failed group had left its savepoint open, this one would be nested in it, and its
        // release would not write anything that another connection can see.
        KelDBBase::WriteGroup group(*db);
        group.exec("insert into DLQUEUE(ITEM_ID, DLKEY) values (3, 'c')");
        EXPECT_TRUE(group.commit());
    }
    EXPECT_TRUE(lockIsFree(*db));
    EXPECT_EQ(home.scalar("select group_concat(ITEM_ID) from DLQUEUE"), "3");
}

// Two ways out of a group: a constraint violation that the caller allows does not fail it, while
// leaving the scope without a commit undoes it.
TEST_F(OpenDb, TolerantStatementsAndAbandonedGroups)
{
    {
        KelDBBase::WriteGroup group(*db);
        // The second argument tolerates the violation. The result still says SQLITE_CONSTRAINT,
        // but the group stays usable.
        EXPECT_EQ(group.exec("insert into ATTRIBUTE_TYPES(ATTRIBUTE_TYPE_ID) values (1)", true), SQLITE_CONSTRAINT);
        EXPECT_EQ(group.exec("insert into DLQUEUE(ITEM_ID) values (5)"), SQLITE_OK);
        EXPECT_TRUE(group.commit());
    }
    EXPECT_EQ(home.scalar("select count(*) from DLQUEUE where ITEM_ID=5"), "1");

    // An exception in the middle of a group undoes it when the guard closes.
    try {
        KelDBBase::WriteGroup group(*db);
        group.exec("insert into DLQUEUE(ITEM_ID) values (6)");
        throw std::runtime_error("interrupted");
    } catch (std::runtime_error&) {
    }
    EXPECT_TRUE(lockIsFree(*db));
    EXPECT_EQ(home.scalar("select count(*) from DLQUEUE where ITEM_ID=6"), "0");
}

// A failing inner group rolls back to its own savepoint. Row 11 goes, while row 10 from before and
// row 12 from after it are committed by the outer group.
TEST_F(OpenDb, NestedGroupFailureUndoesOnlyItsOwnStatements)
{
    {
        KelDBBase::WriteGroup outer(*db);
        outer.exec("insert into DLQUEUE(ITEM_ID) values (10)");
        {
            KelDBBase::WriteGroup inner(*db);
            // SQLite resolves a savepoint name to the most recent one that matches, so groups
            // sharing a name could not be told apart in a rollback.
            EXPECT_NE(inner.savepointName(), outer.savepointName());
            inner.exec("insert into DLQUEUE(ITEM_ID) values (11)");
            inner.exec("insert into DLQUEUE(ITEM_ID) values (10)");  // duplicate key
            EXPECT_TRUE(inner.failed());
        }
        // The failure of the inner group must not close the outer one, and the lock stays held
        // since the outer transaction is still running.
        EXPECT_TRUE(outer.isOpen());
        // The outer group still holds the lock.
        EXPECT_FALSE(lockIsFree(*db));
        outer.exec("insert into DLQUEUE(ITEM_ID) values (12)");
        EXPECT_TRUE(outer.commit());
    }
    EXPECT_EQ(home.scalar("select group_concat(ITEM_ID) from (select ITEM_ID from DLQUEUE order by ITEM_ID)"),
              "10,12");
}

TEST_F(OpenDb, EventsFireOnlyAfterCommitAndUnlock)
{
    // Records the state at the moment an event arrives: whether another thread could take the
    // lock, and how many rows a second connection sees, which are the committed ones.
    struct Seen {
        std::vector<Poco::UInt32> ids;
        std::vector<bool> lockFree;
        std::vector<std::string> committedRows;
        KelDB* db;
        DbHome* home;
        void onChanged(const void*, const Poco::UInt32& id)
        {
            ids.push_back(id);
            lockFree.push_back(lockIsFree(*db));
            committedRows.push_back(home->scalar("select count(*) from DLQUEUE"));
        }
    } seen{{}, {}, {}, db.get(), &home};
    // The event outlives this test but the receiver is a local object, so the delegate has to be
    // removed again before the end.
    KelEventHub::presetTagsChanged += Poco::delegate(&seen, &Seen::onChanged);
    auto notify = [](Poco::UInt32 id) {
        return [id] { KelEventHub::presetTagsChanged.notify(nullptr, id); };
    };

    {
        KelDBBase::WriteGroup group(*db);
        group.exec("insert into DLQUEUE(ITEM_ID) values (1)");
        group.afterCommit(notify(1));
        EXPECT_TRUE(seen.ids.empty());
        group.commit();
    }
    {
        KelDBBase::WriteGroup failing(*db);
        // Registered before the statement fails. The insert repeats the key 1 from the first
        // group, and the waiting event 2 must be dropped with the rollback.
        failing.afterCommit(notify(2));
        failing.exec("insert into DLQUEUE(ITEM_ID) values (1)");
    }
    {
        KelDBBase::WriteGroup outer(*db);
        outer.exec("insert into DLQUEUE(ITEM_ID) values (3)");
        {
            KelDBBase::WriteGroup inner(*db);
            inner.exec("insert into DLQUEUE(ITEM_ID) values (4)");
            inner.afterCommit(notify(4));
            EXPECT_TRUE(inner.commit());
        }
        EXPECT_EQ(seen.ids.size(), 1u) << "a nested group's event waits for the outermost commit";
        outer.afterCommit(notify(3));
        outer.commit();
    }
    KelEventHub::presetTagsChanged -= Poco::delegate(&seen, &Seen::onChanged);

    // Event 4 comes before 3, the order in which they were registered, even though 4 belongs to
    // the inner group.
    EXPECT_EQ(seen.ids, (std::vector<Poco::UInt32>{1, 4, 3}));
    EXPECT_EQ(seen.lockFree, (std::vector<bool>{true, true, true}));
    // Both later events see three rows (1, 3 and 4), because they fire after the outer commit and
    // not between the two groups.
    EXPECT_EQ(seen.committedRows, (std::vector<std::string>{"1", "3", "3"}));
}

// Eight threads write 50 groups each through one connection. Their statements must not mix, and no
// savepoint name may occur twice among the 400.
TEST_F(OpenDb, ConcurrentGroupsNeverShareASavepoint)
{
    constexpr int threads = 8;
    constexpr int groupsPerThread = 50;
    std::mutex namesLock;
    std::vector<std::string> names;
    std::vector<std::thread> workers;
    std::atomic<int> committed{0};
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // Read inside the worker, since the name of a savepoint carries the id of the thread
            // that opened it.
            const std::string ownPrefix = "save" + std::to_string(::gettid()) + "_";
            for (int i = 0; i < groupsPerThread; ++i) {
                KelDBBase::WriteGroup group(*db);
                // Thread 2 in round 7 uses id 2007. With fewer than 1000 rounds per thread the
                // ranges do not overlap, so a key conflict cannot be the cause of a failure.
                const auto id = static_cast<unsigned>(t * 1000 + i);
                group.exec(KelDBBase::format("insert into DLQUEUE(ITEM_ID, DLKEY) values (%u, 'k')", id));
                group.exec(KelDBBase::format("update DLQUEUE set STATUS=1 where ITEM_ID=%u", id));
                {
                    // Taken while the group holds the database lock. No code here takes the two in
                    // the opposite order, which could deadlock.
                    std::lock_guard<std::mutex> guard(namesLock);
                    names.push_back(group.savepointName());
                    EXPECT_EQ(group.savepointName().rfind(ownPrefix, 0), 0u);
                }
                if (group.commit())
                    ++committed;
            }
        });
    }
    // The name list is read without its lock from here on, so the workers must have ended.
    for (auto& worker : workers)
        worker.join();

    EXPECT_EQ(committed.load(), threads * groupsPerThread);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    const std::regex form("save[0-9]+_[0-9]+");
    for (const auto& name : names)
        EXPECT_TRUE(std::regex_match(name, form)) << name;
    // The status 1 is set by the second statement of a group, so the count covers groups that were
    // committed whole.
    EXPECT_EQ(home.scalar("select count(*) from DLQUEUE where STATUS=1"), std::to_string(threads * groupsPerThread));
}

// Leading blanks, a sign and trailing text are accepted around a number: "12abc" gives 12. Text
// without leading digits and a number too large for int, such as 99999999999, count as not found.
// The stored text stays as it was given either way.
TEST_F(OpenDb, ConfigValues)
{
    struct Case {
        const char* text;
        bool found;
        int value;
    } cases[] = {
        {"12abc", true, 12}, {"abc", false, 0}, {"  42", true, 42}, {"-3", true, -3}, {"", false, 0},
        {"99999999999", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        db->setConfigValue("test.key", c.text);
        EXPECT_EQ(home.scalar("select VALUE from KEL_CONFIG where ID='test.key'"), c.text);
        int value = 0;
        EXPECT_EQ(db->getConfigInt("test.key", value), c.found);
        if (c.found) {
            EXPECT_EQ(value, c.value);
        }
    }
    int value = 0;
    EXPECT_FALSE(db->getConfigInt("no.such.key", value));

    // Quotes in keys and values are stored as text, never as SQL.
    db->setConfigValue("it's", "a 'quoted' value");
    EXPECT_EQ(home.scalar("select VALUE from KEL_CONFIG where ID='it''s'"), "a 'quoted' value");

    // A later open reads the stored values back.
    db.reset();
    db = home.openDatabase();
    EXPECT_EQ(db->configValues["it's"], "a 'quoted' value");
}

// Removals are collected in memory and run together. Rows go only where both the attribute is
// 20001 and the preset is pending, so 7:20000 and 13:20001 stay.
TEST_F(OpenDb, NewTagFlushRunsOneStatementForThePendingList)
{
    home.exec("insert into ATTRIBUTES_MAP(ITEM_ID, ATTRIBUTE_ID) values (7, 20001), (12, 20001), (13, 20001), "
              "(7, 20000)");
    // Every statement reads as slow, so the log shows the statement text.
    Poco::Int64 ticks = 0;
    // Consecutive readings are 400000 apart, which is above the limit for slow statements, so the
    // text of the statement reaches the log.
    db->setClock([&ticks] { return ticks += 400000; });

    {
        DbLogCapture log;
        db->flushNewTagRemovals();
        EXPECT_TRUE(log.messages().empty()) << "an empty list runs nothing";
    }
    for (Poco::UInt32 id : {7u, 7u, 12u})
        db->addPendingNewTagRemoval(id);
    {
        DbLogCapture log;
        db->flushNewTagRemovals();
        const auto statements = log.matching("DELETE FROM ATTRIBUTES_MAP");
        ASSERT_EQ(statements.size(), 1u);
        // Ids are written in the order added, duplicates included, with a comma after each. The 0
        // at the end completes the list and matches no preset here.
        EXPECT_EQ(statements[0], "DELETE FROM ATTRIBUTES_MAP where ATTRIBUTE_ID = 20001 and ITEM_ID in (7, 7, 12, 0 )");
    }
    EXPECT_TRUE(db->pendingNewTagRemovals.empty());
    EXPECT_EQ(home.scalar("select group_concat(ITEM_ID || ':' || ATTRIBUTE_ID) from (select * from ATTRIBUTES_MAP "
                          "order by ITEM_ID, ATTRIBUTE_ID)"),
              "7:20000,13:20001");

    // Termination flushes an open database and leaves a closed one alone.
    db->addPendingNewTagRemoval(13);
    // Listens for the same event as the open database but has no connection. Its pending id must
    // be kept, not dropped as if it had been written.
    KelDB closed;
    closed.addPendingNewTagRemoval(13);
    KelEventHub::globalTerminationRequested.notify(nullptr, 0);
    EXPECT_TRUE(db->pendingNewTagRemovals.empty());
    EXPECT_EQ(closed.pendingNewTagRemovals.size(), 1u);
    // Preset 13 has now lost its row as well, which leaves 7:20000.
    EXPECT_EQ(home.scalar("select count(*) from ATTRIBUTES_MAP"), "1");
}

// Preset 1 is added to the queue and 2 is put back to waiting. Preset 3 is downloaded already, the
// synth of 4 is disabled and 5 has none, so these three are not queued.
TEST(KelDBOpenTest, OpenQueuesUnfinishedDownloadsOfEnabledSynths)
{
    DbHome home;
    home.exec("insert into SYNTHS(ATTRIBUTE_ID, FXID, ENABLED) values (500, 'ABCD', 1), (501, 'EFGH', 0);"
              "insert into ATTRIBUTES(ATTRIBUTE_ID, ATTRIBUTE_TYPE_ID, ATTRIBUTE_NAME) values (500, 2, 'On'), "
              "(501, 2, 'Off');"
              "insert into ITEMS(ITEM_ID, ITEM_NAME, STATUS) values "
              "(1, 'not downloaded', 0), (2, 'downloading', 3), (3, 'available', 1),"
              "(4, 'disabled synth', 0), (5, 'no synth', 0);"
              "insert into ATTRIBUTES_MAP(ITEM_ID, ATTRIBUTE_ID) values (1, 500), (2, 500), (3, 500), (4, 501);"
              "insert into DLQUEUE(ITEM_ID, DLKEY, STATUS) values (2, 'key', 1)");
    auto db = home.openDatabase();
    // A row taken by a download that never finished waits again, with its key.
    EXPECT_EQ(home.query("select ITEM_ID, DLKEY, STATUS from DLQUEUE order by ITEM_ID"),
              (std::vector<std::vector<std::string>>{{"1", "", "0"}, {"2", "key", "0"}}));
}

TEST(KelDBOpenTest, BaseDatabaseAndExistingFilesUseTheWriteAheadLog)
{
    struct Case {
        const char* name;
        const char* journalBefore;   // set on the file before the first open
    } cases[] = {
        {"as kel-setup lays it out", nullptr},
        {"an existing home's file", "delete"},
    };
    // The second case switches the file away from the write-ahead log first, so that the open has
    // to turn it on and not merely find it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DbHome home;
        if (c.journalBefore) {
            home.exec(std::string("PRAGMA journal_mode = ") + c.journalBefore);
            // Makes sure the switch took effect, since otherwise the case would repeat the first
            // one.
            ASSERT_EQ(home.scalar("PRAGMA journal_mode"), c.journalBefore);
        } else {
            EXPECT_EQ(home.scalar("PRAGMA journal_mode"), "wal");
        }
        auto db = home.openDatabase();
        ASSERT_TRUE(db->connection);
        // Stored in the file: every other connection (the other process) sees it.
        EXPECT_EQ(home.scalar("PRAGMA journal_mode"), "wal");
        unsigned synchronous = 0;
        // Unlike the journal mode, this setting belongs to a connection and is not stored in the
        // file. It has to be asked through the database under test, not through the home's own
        // connection.
        db->_sqlite3_exec("PRAGMA synchronous", KelDBBase::readUIntCallback, &synchronous);
        EXPECT_EQ(synchronous, 2u) << "every commit stays durable (FULL)";
    }
}
