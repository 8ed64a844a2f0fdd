// KelDBBase: the local preset database "keldb.s3db". It owns the one SQLite
// connection of the process, serialises every access through one recursive
// lock, runs every statement through _sqlite3_exec (which logs failures and
// slow statements), groups related writes into savepoints (WriteGroup), keeps
// a copy of KEL_CONFIG in memory and upgrades the core schema when opened.
//
// Threads: any. Lock order: a browse context's lock before this database's
// lock, never the reverse. Events of a write group fire after its savepoint
// has been released and its hold of the lock given up.
//
// Lifetime: one object per process (KelDB), deleted by the singleton registry
// in the plug-in and never in the updater. The destructor closes the
// connection; there is no other close.
#pragma once

#include <Poco/Mutex.h>
#include <Poco/Types.h>

#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class KelDBBase {
public:
    // SQLite's exec-callback form: argument, column count, texts, names.
    using RowCallback = int (*)(void*, int, char**, char**);
    // Microseconds on a monotonic clock; only the slow-statement log reads it.
    using Clock = std::function<Poco::Int64()>;

    // The operating-system bit of the running build (64-bit Linux counts as
    // the 64-bit build the service and the database know).
    static constexpr int buildOsBit = 2;
    static constexpr Poco::UInt32 newTagId = 20001;

    // One group of writes inside one savepoint under the database lock. The
    // constructor takes the lock and opens the savepoint; the first failing
    // statement (exec) rolls the savepoint back, releases it and gives up the
    // lock at once; commit releases the savepoint, gives up the lock and then
    // fires the events queued with afterCommit. Destroying a group that was
    // neither committed nor failed rolls it back. A group nested inside
    // another one on the same thread hands its events to the outer group, so
    // nothing fires before the outermost release has committed.
    class WriteGroup {
    public:
        explicit WriteGroup(KelDBBase& database);
        ~WriteGroup();
        WriteGroup(const WriteGroup&) = delete;
        WriteGroup& operator=(const WriteGroup&) = delete;

        // Runs one statement of the group. A result other than 0 (and other
        // than 19 when toleratesConstraint) rolls the group back; the result
        // code is returned either way. After a failure nothing more runs and
        // the failing code is returned again.
        int exec(const char* sql, bool toleratesConstraint = false,
                 RowCallback callback = nullptr, void* argument = nullptr);
        // Same with a statement built by the caller (see KelDBBase::format).
        int exec(const std::string& sql, bool toleratesConstraint = false,
                 RowCallback callback = nullptr, void* argument = nullptr);

        // Releases the savepoint, gives up the lock, then fires the queued
        // events. False when the group had failed (nothing fires then).
        bool commit();
        // Undoes the group now; queued events are dropped.
        void rollback();
        // Queues an action (usually an event notification) for after commit.
        void afterCommit(std::function<void()> action);

        bool failed() const { return state == State::failed; }
        bool isOpen() const { return state == State::open; }
        Poco::UInt32 number() const { return savepointNumber; }
        // The savepoint name: "save", the thread id, "_" and the number.
        std::string savepointName() const;

    private:
        enum class State { open, committed, failed };
        void undo();

        KelDBBase* database;
        bool rollbackPending = true;
        Poco::UInt32 savepointNumber = 0;
        int failureCode = 0;
        unsigned threadId = 0;
        State state = State::open;
        WriteGroup* outer = nullptr;
        std::vector<std::function<void()>> pendingEvents;
    };

    // A read through one prepared statement: takes the lock, prepares sql
    // (a failure is logged and leaves statement() null); destroying it
    // finalises the statement and gives up the lock.
    class StatementGuard {
    public:
        StatementGuard(KelDBBase& database, const char* sql);
        ~StatementGuard();
        StatementGuard(const StatementGuard&) = delete;
        StatementGuard& operator=(const StatementGuard&) = delete;

        sqlite3_stmt* statement() const { return prepared; }
        explicit operator bool() const { return prepared != nullptr; }

    private:
        sqlite3_stmt* prepared = nullptr;
        Poco::Mutex* lock;
    };

    KelDBBase();
    virtual ~KelDBBase() = 0;
    KelDBBase(const KelDBBase&) = delete;
    KelDBBase& operator=(const KelDBBase&) = delete;

    // Opens the existing file at path read-write (never creates it), then
    // upgrades the schema, runs the maintenance, loads the caches and queues
    // again the downloads that were not finished. A failure logs a notice and
    // leaves connection null. Call only while no connection is held.
    virtual void open(const std::string& path);

    // Runs one SQL text under the lock. Returns SQLite's result code (0, 19
    // for a constraint violation, else a failure, logged with the message and
    // the text), 5 when a row callback threw Poco::TimeoutException, and 4
    // when it threw anything else (the statement is aborted, never unwound
    // through SQLite). Statements slower than 300 ms are logged.
    int _sqlite3_exec(const char* sql, RowCallback callback = nullptr, void* argument = nullptr);
    int _sqlite3_exec(const std::string& sql, RowCallback callback = nullptr, void* argument = nullptr)
    {
        return _sqlite3_exec(sql.c_str(), callback, argument);
    }

    // SQLite's printf ("%q" doubles single quotes) into a std::string.
    static std::string format(const char* pattern, ...);

    // Whether a downloaded preset gets tag 20001 and played presets lose it.
    virtual bool tagNewPresets();

    // The cached value of key as a decimal integer (leading blanks allowed,
    // anything after the number ignored). False when absent or not a number.
    bool getConfigInt(const std::string& key, int& value);
    // Writes the value to the cache and to KEL_CONFIG; the result is not
    // reported.
    void setConfigValue(const std::string& key, const std::string& value);
    static int readConfigValueCallback(void* database, int columns, char** values, char** names);

    // Appends a preset the user has played to the "new"-tag removal list.
    void addPendingNewTagRemoval(Poco::UInt32 presetId);
    // Removes tag 20001 from every pending preset in one statement and
    // empties the list, whatever the statement's result.
    void flushNewTagRemovals();

    // Handler of KelEventHub::globalTerminationRequested (priority 20).
    void onGlobalTerminationRequested(const void* sender, const Poco::UInt64& unused);

    // The clock of the slow-statement measure; tests inject their own.
    void setClock(Clock clock);

    sqlite3* connection = nullptr;
    Poco::Mutex mutex;
    std::deque<Poco::UInt32> pendingNewTagRemovals;
    std::unordered_map<std::string, std::string> configValues;

    static Poco::UInt32 savepointCounter;

protected:
    // What a failing statement of an upgrade step may leave behind without
    // stopping the upgrade.
    // Copies and the statements that drop or rename their source stop on
    // any failure, since going on would lose the rows that were not copied.
    enum class Tolerance {
        none,      // any failure rolls the step back and stops the upgrade
        existing,  // harmless: the row, column, table or index exists already
        any        // known to fail on some delivered files; only logged
    };
    struct UpgradeStatement {
        std::string sql;
        Tolerance tolerance = Tolerance::existing;
    };

    virtual void cleanupDatabase() = 0;
    // Creates and loads KEL_CONFIG, then brings the core schema to version 8.
    virtual void databaseVersionUpdate();

    // Runs the statements of one upgrade step and the write of key = version
    // in one savepoint. A failure that the statement does not tolerate undoes
    // the step, logs it and returns false; the version is then not advanced.
    bool runUpgradeStep(const char* key, int version, const std::vector<UpgradeStatement>& statements);
    // The stored version of key; writes 1 first when it is missing.
    int startVersion(const char* key, bool& wasMissing);

    void loadSynths();
    void loadAttributeTypes();
    void loadAttributes();
    bool setAttributePublicID(unsigned localId, unsigned publicId);

    // Set when an upgrade step had to be undone; later steps do not run.
    bool upgradeStopped = false;

private:
    friend class WriteGroup;

    void subscribe();
    void unsubscribe();
    void requeueDownloads();
    Poco::Int64 now() const;

    Clock clock;
};
