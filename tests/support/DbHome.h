// Database fixtures shared by the database tests: a temporary home whose
// "keldb.s3db" is built from the shipped schema (platforms/linux/keldb.sql),
// direct SQL on that file for setting up old states and reading results, and
// a capture of the "Kel" logger.
//
//   DbHome home;                          // settings + base database
//   home.exec("insert into ITEMS ...");   // set up, bypassing KelDB
//   auto db = home.openDatabase();        // KelDB opened (and upgraded) on it
//   EXPECT_EQ(home.scalar("select ..."), "1");
#pragma once

#include "support/TempHome.h"

#include <Poco/Channel.h>
#include <Poco/Message.h>
#include <Poco/Mutex.h>

#include <memory>
#include <string>
#include <vector>

class KelDB;

class DbHome {
public:
    // withDatabase: lay out "keldb.s3db" from the shipped schema.
    explicit DbHome(bool withDatabase = true);

    TempHome& temp() { return home; }
    // The home folder (the settings folder, as with default settings).
    const std::string& folder() const { return home.settingsFolder(); }
    std::string databasePath() const { return folder() + "keldb.s3db"; }

    // A KelDB of the running flavour opened on databasePath().
    std::unique_ptr<KelDB> openDatabase() const;

    // Many rows laid out at once: while a batch of this home exists, exec
    // and query go through its one connection, in one transaction that
    // commit() ends (a batch gone without it rolls back). Nothing else may
    // write the file meanwhile.
    class Batch {
    public:
        explicit Batch(const DbHome& home);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        // Throws with SQLite's message on failure.
        void commit();

    private:
        const DbHome& home;
        bool open = true;
    };

    // Runs SQL on the file through a connection of its own (or the batch's);
    // throws with SQLite's message on failure.
    void exec(const std::string& sql) const;
    // Every row of a query, columns as text; NULL reads as "NULL".
    std::vector<std::vector<std::string>> query(const std::string& sql) const;
    // The first column of the first row, or "" when there is no row.
    std::string scalar(const std::string& sql) const;
    // Every row of the tables as text, in key order: for comparing a whole
    // state before and after an operation that must leave it untouched.
    std::string dump(const std::vector<std::string>& tables) const;
    // The rows of a query as "a:b:c" joined with ",".
    std::string rows(const std::string& sql) const;

    // The shipped schema text.
    static std::string schemaSql();

    // SQL on any database file through a connection of its own (busy timeout
    // 2000 ms); every row, columns as text, NULL as "NULL". Throws with
    // SQLite's message on failure.
    static std::vector<std::vector<std::string>> queryFile(const std::string& path, const std::string& sql);
    // The first column of the first row, or "" when there is no row.
    static std::string scalarFile(const std::string& path, const std::string& sql);

private:
    struct HeldConnection;
    TempHome home;
    // The connection of the batch under way; null without one.
    mutable std::shared_ptr<HeldConnection> held;
};

// Records every message of the "Kel" logger while it exists (level trace),
// then puts the previous channel and level back.
class DbLogCapture {
public:
    DbLogCapture();
    ~DbLogCapture();
    DbLogCapture(const DbLogCapture&) = delete;
    DbLogCapture& operator=(const DbLogCapture&) = delete;

    std::vector<Poco::Message> messages() const;
    // Messages whose text contains part (at any priority, or only the given one).
    std::vector<std::string> matching(const std::string& part) const;
    std::vector<std::string> matching(const std::string& part, Poco::Message::Priority priority) const;
    void clear();

private:
    class Recorder;
    Poco::AutoPtr<Recorder> recorder;
    Poco::Channel::Ptr previousChannel;
    int previousLevel;
};
