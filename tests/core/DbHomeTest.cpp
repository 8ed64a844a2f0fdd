// The tests' database home: a batch that cannot begin (the file is locked by
// another connection) throws and leaves the home as it was, so that plain
// statements and the next batch work.
#include "support/DbHome.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <stdexcept>

TEST(DbHomeBatch, ABatchThatCannotBeginLeavesTheHomeFree)
{
    DbHome home;
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(home.databasePath().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_THROW(DbHome::Batch batch(home), std::runtime_error);
    ASSERT_EQ(sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    home.exec("create table T(A INTEGER)");
    {
        DbHome::Batch batch(home);
        home.exec("insert into T values (1)");
        batch.commit();
    }
    EXPECT_EQ(home.rows("select A from T"), "1");
}
