// The connection, the statement wrapper, write groups, the KEL_CONFIG cache,
// the "new"-tag flush and the core part of the schema upgrade.
#include "core/KelDBBase.h"

#include "core/KelEventHub.h"

#include <Poco/Clock.h>
#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <Poco/Logger.h>
#include <Poco/PriorityDelegate.h>

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

Poco::UInt32 KelDBBase::savepointCounter = 0;

namespace {

// How long a statement waits for another connection's lock, as SQLite's own
// busy timeout would. SQLite's handler sleeps in growing steps of up to
// 100 ms, so against another process that writes with short pauses (the
// plug-in beside the updater) it keeps missing the gaps and runs out of time;
// this one looks again every millisecond.
constexpr long busyTimeoutMilliseconds = 2000;

int waitForLock(void*, int attempt)
{
    thread_local std::chrono::steady_clock::time_point firstTry;
    const auto now = std::chrono::steady_clock::now();
    if (attempt == 0)
        firstTry = now;
    else if (now - firstTry >= std::chrono::milliseconds(busyTimeoutMilliseconds))
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

Poco::Logger& log()
{
    return Poco::Logger::get("Kel");
}

unsigned currentThreadId()
{
    return static_cast<unsigned>(::gettid());
}

// The innermost open write group of this thread, whatever its database.
thread_local KelDBBase::WriteGroup* innermostGroup = nullptr;

// Row callbacks run inside SQLite's C frames, which an exception must never
// cross: the trampoline catches it, aborts the statement and remembers why.
struct CallbackFrame {
    KelDBBase::RowCallback callback = nullptr;
    void* argument = nullptr;
    bool timedOut = false;
    bool threw = false;
    std::string exceptionText;
};

int callbackTrampoline(void* frame, int columns, char** values, char** names)
{
    auto* call = static_cast<CallbackFrame*>(frame);
    try {
        return call->callback(call->argument, columns, values, names);
    } catch (Poco::TimeoutException&) {
        call->timedOut = true;
    } catch (Poco::Exception& e) {
        call->threw = true;
        call->exceptionText = e.displayText();
    } catch (std::exception& e) {
        call->threw = true;
        call->exceptionText = e.what();
    } catch (...) {
        call->threw = true;
        call->exceptionText = "unknown exception";
    }
    return 1;
}

bool isExistingObjectFailure(int result, const char* message)
{
    if (result == SQLITE_CONSTRAINT)
        return true;
    if (result != SQLITE_ERROR || !message)
        return false;
    return std::strstr(message, "duplicate column name") || std::strstr(message, "already exists");
}

} // namespace

// ---------------------------------------------------------------------------
// Write groups

KelDBBase::WriteGroup::WriteGroup(KelDBBase& db)
    : database(&db), threadId(currentThreadId()), outer(innermostGroup)
{
    database->mutex.lock();
    savepointNumber = KelDBBase::savepointCounter++;
    innermostGroup = this;
    // Another process (the plug-in beside the updater) may write the file too.
    // A savepoint outside a transaction begins a deferred one: a group whose
    // first statement reads holds a shared lock, and its first write must then
    // upgrade it, which SQLite refuses at once with SQLITE_BUSY, without the
    // busy timeout, while the other connection holds the write lock. Taking
    // the write lock when the group begins lets the busy timeout wait instead.
    if (database->connection && sqlite3_get_autocommit(database->connection)) {
        const int begun = database->execPrepared("BEGIN IMMEDIATE");
        if (begun != SQLITE_OK) {
            failureCode = begun;
            state = State::failed;
            database->mutex.unlock();
            return;
        }
        ownsTransaction = true;
    }
    const std::string sql = format("SAVEPOINT save%u_%u", threadId, savepointNumber);
    const int result = database->_sqlite3_exec(sql);
    if (result != SQLITE_OK) {
        // Without a savepoint there is nothing to undo, only the lock to give up.
        if (ownsTransaction)
            database->execPrepared("ROLLBACK");
        failureCode = result;
        state = State::failed;
        database->mutex.unlock();
    }
}

KelDBBase::WriteGroup::~WriteGroup()
{
    if (state == State::open) {
        if (rollbackPending)
            undo();
        else
            commit();
    }
    // Groups are scope-bound, so the innermost one is always the one closing.
    if (innermostGroup == this)
        innermostGroup = outer;
}

std::string KelDBBase::WriteGroup::savepointName() const
{
    return format("save%u_%u", threadId, savepointNumber);
}

int KelDBBase::WriteGroup::exec(const char* sql, bool toleratesConstraint, RowCallback callback, void* argument)
{
    if (state != State::open)
        return failureCode;
    return settle(database->_sqlite3_exec(sql, callback, argument), toleratesConstraint);
}

int KelDBBase::WriteGroup::settle(int result, bool toleratesConstraint)
{
    if (result == SQLITE_OK || (toleratesConstraint && result == SQLITE_CONSTRAINT))
        return result;
    failureCode = result;
    undo();
    return result;
}

int KelDBBase::WriteGroup::exec(const std::string& sql, bool toleratesConstraint, RowCallback callback,
                                void* argument)
{
    return exec(sql.c_str(), toleratesConstraint, callback, argument);
}

int KelDBBase::WriteGroup::execPrepared(const char* sql, SqlValues values, bool toleratesConstraint,
                                        RowCallback callback, void* argument)
{
    if (state != State::open)
        return failureCode;
    return settle(database->execPrepared(sql, values, callback, argument), toleratesConstraint);
}

void KelDBBase::WriteGroup::undo()
{
    database->_sqlite3_exec(format("ROLLBACK TO SAVEPOINT save%u_%u", threadId, savepointNumber));
    database->_sqlite3_exec(format("RELEASE SAVEPOINT save%u_%u", threadId, savepointNumber));
    if (ownsTransaction && !sqlite3_get_autocommit(database->connection))
        database->execPrepared("ROLLBACK");
    state = State::failed;
    pendingEvents.clear();
    pendingCacheChanges.clear();
    database->mutex.unlock();
}

void KelDBBase::WriteGroup::rollback()
{
    if (state == State::open) {
        if (failureCode == SQLITE_OK)
            failureCode = SQLITE_ABORT;
        undo();
    }
}

bool KelDBBase::WriteGroup::commit()
{
    if (state != State::open)
        return state == State::committed;
    rollbackPending = false;
    int result = database->_sqlite3_exec(format("RELEASE SAVEPOINT save%u_%u", threadId, savepointNumber));
    if (result == SQLITE_OK && ownsTransaction) {
        result = database->execPrepared("COMMIT");
        if (result != SQLITE_OK) {
            // The savepoint is gone; only the transaction is left to undo.
            database->execPrepared("ROLLBACK");
            failureCode = result;
            state = State::failed;
            pendingEvents.clear();
            pendingCacheChanges.clear();
            database->mutex.unlock();
            return false;
        }
    }
    if (result != SQLITE_OK) {
        // A RELEASE that fails (a busy commit of the outermost savepoint)
        // leaves the savepoint open: undo it rather than leave it pending.
        rollbackPending = true;
        failureCode = result;
        undo();
        return false;
    }
    state = State::committed;

    // Inside an outer group of the same database nothing is committed yet.
    for (WriteGroup* enclosing = outer; enclosing; enclosing = enclosing->outer) {
        if (enclosing->database == database && enclosing->state == State::open) {
            for (auto& change : pendingCacheChanges)
                enclosing->pendingCacheChanges.push_back(std::move(change));
            for (auto& action : pendingEvents)
                enclosing->pendingEvents.push_back(std::move(action));
            pendingCacheChanges.clear();
            pendingEvents.clear();
            database->mutex.unlock();
            return true;
        }
    }
    std::vector<std::function<void()>> changes;
    changes.swap(pendingCacheChanges);
    for (auto& change : changes)
        change();
    database->mutex.unlock();

    std::vector<std::function<void()>> actions;
    actions.swap(pendingEvents);
    for (auto& action : actions)
        action();
    return true;
}

void KelDBBase::WriteGroup::whenCommitted(std::function<void()> change)
{
    if (state == State::open)
        pendingCacheChanges.push_back(std::move(change));
}

KelDBBase::WriteGroup* KelDBBase::WriteGroup::current(KelDBBase& database)
{
    for (WriteGroup* group = innermostGroup; group; group = group->outer)
        if (group->database == &database && group->state == State::open)
            return group;
    return nullptr;
}

void KelDBBase::WriteGroup::afterCommit(std::function<void()> action)
{
    if (state == State::open)
        pendingEvents.push_back(std::move(action));
}

// ---------------------------------------------------------------------------
// Prepared-statement reads

KelDBBase::StatementGuard::StatementGuard(KelDBBase& database, const char* sql) : lock(&database.mutex)
{
    lock->lock();
    if (!database.connection) {
        log().error(std::string("*** KelDBBase::StatementGuard: no database:") + sql);
        return;
    }
    if (sqlite3_prepare_v2(database.connection, sql, -1, &prepared, nullptr) != SQLITE_OK) {
        log().error(std::string("*** KelDBBase::StatementGuard: ") + sqlite3_errmsg(database.connection) + ":" + sql);
        sqlite3_finalize(prepared);
        prepared = nullptr;
    }
}

KelDBBase::StatementGuard::~StatementGuard()
{
    if (prepared)
        sqlite3_finalize(prepared);
    lock->unlock();
}

// ---------------------------------------------------------------------------
// Connection

KelDBBase::KelDBBase()
{
    subscribe();
}

KelDBBase::~KelDBBase()
{
    synthCache.clear();
    attributeTypeCache.clear();
    attributeCache.clear();
    configValues.clear();
    unsubscribe();
    clearStatementCache();
    if (connection) {
        sqlite3_close_v2(connection);
        connection = nullptr;
    }
}

// The request handlers come first and the termination handler last. The
// priority-0 handlers run before every other follower of their events, so the
// database has changed when the browse contexts and the uploaders hear of it.
void KelDBBase::subscribe()
{
    KelEventHub::presetNewUserTagRequested += Poco::delegate(this, &KelDBBase::onPresetNewUserTagRequested);
    KelEventHub::presetRemoveUserTagRequested += Poco::delegate(this, &KelDBBase::onPresetRemoveUserTagRequested);
    KelEventHub::tagRenameRequested += Poco::delegate(this, &KelDBBase::onTagRenameRequested);
    KelEventHub::presetRenameRequested += Poco::delegate(this, &KelDBBase::onPresetRenameRequested);
    KelEventHub::presetRemoveRequested += Poco::delegate(this, &KelDBBase::onPresetRemoveRequested);
    KelEventHub::presetIdChanged += Poco::delegate(this, &KelDBBase::onPresetIdChanged);
    KelEventHub::presetUploadRequested += Poco::priorityDelegate(this, &KelDBBase::onPresetUploadRequested, 0);
    KelEventHub::presetRecallRequested += Poco::priorityDelegate(this, &KelDBBase::onPresetRecallRequested, 0);
    KelEventHub::noMorePresets += Poco::delegate(this, &KelDBBase::onNoMorePresets);
    KelEventHub::presetRatingRequested += Poco::priorityDelegate(this, &KelDBBase::onPresetRatingRequested, 0);
    KelEventHub::globalTerminationRequested +=
        Poco::priorityDelegate(this, &KelDBBase::onGlobalTerminationRequested, 20);
}

void KelDBBase::unsubscribe()
{
    KelEventHub::presetNewUserTagRequested -= Poco::delegate(this, &KelDBBase::onPresetNewUserTagRequested);
    KelEventHub::presetRemoveUserTagRequested -= Poco::delegate(this, &KelDBBase::onPresetRemoveUserTagRequested);
    KelEventHub::tagRenameRequested -= Poco::delegate(this, &KelDBBase::onTagRenameRequested);
    KelEventHub::presetRenameRequested -= Poco::delegate(this, &KelDBBase::onPresetRenameRequested);
    KelEventHub::presetRemoveRequested -= Poco::delegate(this, &KelDBBase::onPresetRemoveRequested);
    KelEventHub::presetIdChanged -= Poco::delegate(this, &KelDBBase::onPresetIdChanged);
    KelEventHub::presetUploadRequested -= Poco::priorityDelegate(this, &KelDBBase::onPresetUploadRequested, 0);
    KelEventHub::presetRecallRequested -= Poco::priorityDelegate(this, &KelDBBase::onPresetRecallRequested, 0);
    KelEventHub::noMorePresets -= Poco::delegate(this, &KelDBBase::onNoMorePresets);
    KelEventHub::presetRatingRequested -= Poco::priorityDelegate(this, &KelDBBase::onPresetRatingRequested, 0);
    KelEventHub::globalTerminationRequested -=
        Poco::priorityDelegate(this, &KelDBBase::onGlobalTerminationRequested, 20);
}

void KelDBBase::open(const std::string& path)
{
    sqlite3* handle = nullptr;
    const int result = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr);
    if (result != SQLITE_OK) {
        const std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(result);
        log().notice(message + ": cannot load database at " + path);
        sqlite3_close(handle);
        return;
    }

    Poco::Mutex::ScopedLock lock(mutex);
    clearStatementCache();
    connection = handle;
    searchSnapshot.reset();
    sqlite3_busy_handler(connection, waitForLock, nullptr);
    useWriteAheadLog();
    _sqlite3_exec("PRAGMA synchronous = FULL");
    // A write group's nested savepoints keep the pages they change in a
    // sub-journal; on disk that was a temporary file created, written and
    // unlinked for nearly every preset a sync stores. In memory it holds no
    // more than the group changes.
    _sqlite3_exec("PRAGMA temp_store = MEMORY");
    databaseVersionUpdate();
    createSearchIndexes();
    createSyncIndexes();
    cleanupDatabase();
    loadSynths();
    loadAttributeTypes();
    loadAttributes();
    requeueDownloads();
}

// The plug-in and the updater write the file from two processes. With the
// write-ahead log a reader never waits for the other process's writer, nor a
// writer for readers, and a commit costs one sync of the log instead of the
// rollback journal's three or four (the log reaches the file itself at
// checkpoints, a few syncs per thousand pages). The mode is stored in the
// file, so an existing home changes over at its first open here; a file
// system that cannot share the log's index keeps the rollback journal.
void KelDBBase::useWriteAheadLog()
{
    std::vector<std::string> mode;
    _sqlite3_exec("PRAGMA journal_mode = WAL", appendStringCallback, &mode);
    if (mode.empty() || mode.front() != "wal")
        log().notice("KelDBBase: the database keeps its " + (mode.empty() ? std::string("journal") : mode.front()) +
                     " journal, the write-ahead log is not available");
    // A log that once grew (a vacuum) is cut back after the next checkpoint.
    _sqlite3_exec("PRAGMA journal_size_limit = 4194304");
}

void KelDBBase::requeueDownloads()
{
    // A queued row keeps the download key it was queued with; one that was
    // taken by a download that never finished waits again.
    const std::string waiting = format("select I.ITEM_ID from ITEMS I, SYNTHS S where (I.STATUS=%u or I.STATUS=%u) "
                                       "and (I.SYNTH_ID=S.ATTRIBUTE_ID) and (S.ENABLED=1)",
                                       statusNotDownloaded, statusDownloading);
    WriteGroup group(*this);
    group.exec(format("update DLQUEUE set STATUS=%u where STATUS!=%u and ITEM_ID in (", statusNotDownloaded,
                      statusNotDownloaded) +
               waiting + ")");
    group.exec(format("insert or ignore into DLQUEUE (ITEM_ID, DLKEY, STATUS) select ITEM_ID, '', %u from (",
                      statusNotDownloaded) +
               waiting + ")");
    group.commit();
}

void KelDBBase::setClock(Clock newClock)
{
    Poco::Mutex::ScopedLock lock(mutex);
    clock = std::move(newClock);
}

Poco::Int64 KelDBBase::now() const
{
    if (clock)
        return clock();
    return Poco::Clock().raw();
}

Poco::UInt64 KelDBBase::changeStamp()
{
    // data_version moves with the commits of other connections, the count
    // of changed rows with this connection's own.
    unsigned version = 0;
    _sqlite3_exec("PRAGMA data_version", readUIntCallback, &version);
    Poco::Mutex::ScopedLock lock(mutex);
    const Poco::UInt64 own = connection ? static_cast<Poco::UInt64>(sqlite3_total_changes64(connection)) : 0;
    return static_cast<Poco::UInt64>(version) << 40 ^ own;
}

int KelDBBase::_sqlite3_exec(const char* sql, RowCallback callback, void* argument)
{
    // Read before the lock, so that waiting for it counts as slowness.
    const Poco::Int64 start = now();

    int result = SQLITE_OK;
    std::string message;
    CallbackFrame frame;
    frame.callback = callback;
    frame.argument = argument;
    {
        Poco::Mutex::ScopedLock lock(mutex);
        if (!connection) {
            result = SQLITE_MISUSE;
            message = "no database";
        } else {
            char* error = nullptr;
            result = sqlite3_exec(connection, sql, callback ? callbackTrampoline : nullptr,
                                  callback ? &frame : nullptr, &error);
            if (error)
                message = error;
            sqlite3_free(error);
        }
    }
    return reportStatement(result, message, frame.timedOut, frame.threw, frame.exceptionText, sql, start);
}

int KelDBBase::reportStatement(int result, const std::string& message, bool timedOut, bool threw,
                               const std::string& exceptionText, const char* sql, Poco::Int64 start)
{
    if (timedOut) {
        log().information("*** Timeout locking DB ");
        return SQLITE_BUSY;
    }
    if (threw) {
        log().error("*** KelDBBase::_sqlite3_exec: exception in row callback: " + exceptionText + ":" + sql);
        return SQLITE_ABORT;
    }
    if (result != SQLITE_OK && result != SQLITE_CONSTRAINT) {
        log().error("*** KelDBBase::_sqlite3_exec: " + message + ":" + sql);
        return result;
    }
    const Poco::Int64 elapsed = now() - start;
    if (elapsed > 300000) {
        log().information(sql);
        log().information(format("Slow Query: %u ms\n", static_cast<unsigned>(elapsed / 1000)));
    }
    return result;
}

KelDBBase::SqlValue KelDBBase::SqlValue::decimal(double number)
{
    return SqlValue(format("%f", number));
}

namespace {

int bindValues(sqlite3_stmt* statement, KelDBBase::SqlValues values)
{
    if (static_cast<int>(values.size()) != sqlite3_bind_parameter_count(statement))
        return SQLITE_RANGE;
    int index = 1;
    for (const KelDBBase::SqlValue& value : values) {
        int bound = SQLITE_OK;
        switch (value.kind) {
        case KelDBBase::SqlValue::Kind::integer:
            bound = sqlite3_bind_int64(statement, index, value.integer);
            break;
        case KelDBBase::SqlValue::Kind::real:
            bound = sqlite3_bind_double(statement, index, value.real);
            break;
        case KelDBBase::SqlValue::Kind::text:
            // The values outlive the run; the bindings are cleared after it.
            bound = sqlite3_bind_text(statement, index, value.text.c_str(), static_cast<int>(value.text.size()),
                                      SQLITE_STATIC);
            break;
        }
        if (bound != SQLITE_OK)
            return bound;
        ++index;
    }
    return SQLITE_OK;
}

// Steps a bound statement to its end as sqlite3_exec would, handing every
// row's column texts and names to the frame's callback.
int stepToEnd(sqlite3_stmt* statement, CallbackFrame& frame)
{
    std::vector<char*> texts;
    std::vector<char*> names;
    for (;;) {
        const int stepped = sqlite3_step(statement);
        if (stepped == SQLITE_DONE)
            return SQLITE_OK;
        if (stepped != SQLITE_ROW)
            return stepped;
        if (!frame.callback)
            continue;
        const int columns = sqlite3_column_count(statement);
        texts.resize(static_cast<std::size_t>(columns));
        names.resize(static_cast<std::size_t>(columns));
        for (int column = 0; column < columns; ++column) {
            texts[column] = const_cast<char*>(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
            names[column] = const_cast<char*>(sqlite3_column_name(statement, column));
        }
        if (callbackTrampoline(&frame, columns, texts.data(), names.data()) != 0)
            return SQLITE_ABORT;
    }
}

} // namespace

int KelDBBase::execPrepared(const char* sql, SqlValues values, RowCallback callback, void* argument)
{
    const Poco::Int64 start = now();

    int result = SQLITE_OK;
    std::string message;
    std::string expanded;
    CallbackFrame frame;
    frame.callback = callback;
    frame.argument = argument;
    {
        Poco::Mutex::ScopedLock lock(mutex);
        sqlite3_stmt* statement = nullptr;
        CachedStatement* cached = nullptr;
        if (!connection) {
            result = SQLITE_MISUSE;
            message = "no database";
        } else {
            const auto found = statementCache.find(sql);
            if (found != statementCache.end() && !found->second.running) {
                cached = &found->second;
                statement = cached->statement;
            } else {
                const char* tail = nullptr;
                result = sqlite3_prepare_v3(connection, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, &tail);
                if (result != SQLITE_OK) {
                    message = sqlite3_errmsg(connection);
                } else if (!statement || tail[std::strspn(tail, " \t\r\n;")] != '\0') {
                    result = SQLITE_MISUSE;
                    message = "not one statement";
                } else if (found == statementCache.end() && statementCache.size() < statementCacheLimit) {
                    cached = &statementCache[sql];
                    cached->statement = statement;
                }
            }
        }
        if (statement && result == SQLITE_OK) {
            if (cached)
                cached->running = true;
            result = bindValues(statement, values);
            const bool bound = result == SQLITE_OK;
            if (bound)
                result = stepToEnd(statement, frame);
            if (result != SQLITE_OK) {
                message = result == SQLITE_RANGE ? "wrong number of values" : sqlite3_errmsg(connection);
                if (result == SQLITE_ABORT && !frame.timedOut && !frame.threw)
                    message = "query aborted";
            }
            if (bound && result != SQLITE_OK && result != SQLITE_CONSTRAINT)
                if (char* text = sqlite3_expanded_sql(statement)) {
                    expanded = text;
                    sqlite3_free(text);
                }
            // A statement left unreset would hold its read snapshot open.
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
            if (cached)
                cached->running = false;
        }
        if (!cached)
            sqlite3_finalize(statement);
    }
    return reportStatement(result, message, frame.timedOut, frame.threw, frame.exceptionText,
                           expanded.empty() ? sql : expanded.c_str(), start);
}

void KelDBBase::clearStatementCache()
{
    Poco::Mutex::ScopedLock lock(mutex);
    for (auto& entry : statementCache)
        sqlite3_finalize(entry.second.statement);
    statementCache.clear();
}

std::string KelDBBase::format(const char* pattern, ...)
{
    va_list arguments;
    va_start(arguments, pattern);
    char* text = sqlite3_vmprintf(pattern, arguments);
    va_end(arguments);
    if (!text)
        throw Poco::OutOfMemoryException("sqlite3_vmprintf");
    std::string result(text);
    sqlite3_free(text);
    return result;
}

bool KelDBBase::tagNewPresets()
{
    return true;
}

// ---------------------------------------------------------------------------
// KEL_CONFIG

bool KelDBBase::getConfigInt(const std::string& key, int& value)
{
    Poco::Mutex::ScopedLock lock(mutex);
    const auto found = configValues.find(key);
    if (found == configValues.end())
        return false;
    const char* text = found->second.c_str();
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE || number < INT_MIN || number > INT_MAX)
        return false;
    value = static_cast<int>(number);
    return true;
}

void KelDBBase::setConfigValue(const std::string& key, const std::string& value)
{
    Poco::Mutex::ScopedLock lock(mutex);
    configValues[key] = value;
    _sqlite3_exec(format("insert or replace into kel_config(ID, VALUE) values ('%q', '%q')", key.c_str(),
                         value.c_str()));
}

int KelDBBase::readConfigValueCallback(void* database, int columns, char** values, char** names)
{
    if (columns < 2 || !values[0])
        return 0;
    auto* self = static_cast<KelDBBase*>(database);
    self->configValues[values[0]] = values[1] ? values[1] : "";
    return 0;
}

// ---------------------------------------------------------------------------
// The "new" tag

void KelDBBase::addPendingNewTagRemoval(Poco::UInt32 presetId)
{
    Poco::Mutex::ScopedLock lock(mutex);
    if (tagNewPresets())
        pendingNewTagRemovals.push_back(presetId);
}

void KelDBBase::flushNewTagRemovals()
{
    Poco::Mutex::ScopedLock lock(mutex);
    if (!tagNewPresets() || pendingNewTagRemovals.empty())
        return;
    std::string sql = format("DELETE FROM ATTRIBUTES_MAP where ATTRIBUTE_ID = %u and ITEM_ID in (", newTagId);
    while (!pendingNewTagRemovals.empty()) {
        sql += format("%u, ", pendingNewTagRemovals.front());
        pendingNewTagRemovals.pop_front();
    }
    sql += "0 )";
    _sqlite3_exec(sql);
}

void KelDBBase::onGlobalTerminationRequested(const void*, const Poco::UInt64&)
{
    Poco::Mutex::ScopedLock lock(mutex);
    if (connection) {
        flushNewTagRemovals();
        giveBackDownloads();
    }
}

// ---------------------------------------------------------------------------
// Schema upgrades

bool KelDBBase::runUpgradeStep(const char* key, int version, const std::vector<UpgradeStatement>& statements)
{
    // A step and the write of its version commit together: a step that cannot
    // finish leaves neither half-moved data nor an advanced version behind.
    WriteGroup group(*this);
    for (const auto& statement : statements) {
        if (!group.isOpen())
            break;
        // Run without _sqlite3_exec's error line: a column or table the file
        // has already (the shipped database has them all) is no error.
        char* error = nullptr;
        const int result = sqlite3_exec(connection, statement.sql.c_str(), nullptr, nullptr, &error);
        const std::string message = error ? error : sqlite3_errstr(result);
        sqlite3_free(error);
        if (result == SQLITE_OK)
            continue;
        if (statement.tolerance == Tolerance::existing && isExistingObjectFailure(result, message.c_str()))
            continue;
        if (statement.tolerance == Tolerance::any) {
            log().notice(format("KelDBBase: upgrade statement of %s to %d skipped (%d: %s): ", key, version, result,
                                message.c_str()) +
                         statement.sql);
            continue;
        }
        log().error(format("*** KelDBBase: upgrade of %s to %d stopped, the step is undone (%d: %s):", key,
                           version, result, message.c_str()) +
                    statement.sql);
        group.rollback();
        upgradeStopped = true;
        return false;
    }
    const std::string value = std::to_string(version);
    if (group.exec(format("insert or replace into kel_config(ID, VALUE) values ('%q', '%q')", key, value.c_str())) !=
            SQLITE_OK ||
        !group.commit()) {
        log().error(format("*** KelDBBase: upgrade of %s to %d could not be committed", key, version));
        upgradeStopped = true;
        return false;
    }
    configValues[key] = value;
    return true;
}

int KelDBBase::startVersion(const char* key, bool& wasMissing)
{
    int version = 0;
    wasMissing = !getConfigInt(key, version);
    return wasMissing ? 1 : version;
}

void KelDBBase::databaseVersionUpdate()
{
    Poco::Mutex::ScopedLock lock(mutex);
    _sqlite3_exec("create table if not exists KEL_CONFIG (ID VARCHAR(32) PRIMARY KEY, VALUE VARCHAR(256))");
    _sqlite3_exec("select ID, VALUE from KEL_CONFIG", readConfigValueCallback, this);

    const char* key = "kelcore_dbversion";
    bool missing = false;
    int version = startVersion(key, missing);
    if (missing)
        setConfigValue(key, "1");

    const Tolerance none = Tolerance::none;
    struct Step {
        int from;
        std::vector<UpgradeStatement> statements;
    };
    const std::vector<Step> steps = {
        {1,
         {{"alter table ITEMS add column UNTAGGED BOOLEAN NOT NULL DEFAULT TRUE"},
          {"update ITEMS set UNTAGGED=0 where ITEM_ID in (select AM.ITEM_ID from ATTRIBUTES_MAP AM, ATTRIBUTES A "
           "where AM.ATTRIBUTE_ID=A.ATTRIBUTE_ID and A.ATTRIBUTE_TYPE_ID=1)"},
          // Files delivered without ITEMS.SYNTH_ID cannot have this index yet.
          {"create index if not exists items_synthid on ITEMS(SYNTH_ID)", Tolerance::any},
          {"create index if not exists items_status on ITEMS(STATUS)"},
          {"create index if not exists items_enabled on ITEMS(ENABLED)"},
          {"create index if not exists items_timestamp_tags on ITEMS(TIMESTAMP_TAGS)"},
          {"create index if not exists items_timestamp_data on ITEMS(TIMESTAMP_DATA)"},
          {"create index if not exists attributes_attribute_type_id on ATTRIBUTES(ATTRIBUTE_TYPE_ID)"}}},
        {2,
         {{"alter table ITEMS add column SERVER_RATINGS FLOAT DEFAULT 0"},
          {"create index if not exists items_server_ratings on ITEMS(SERVER_RATINGS)"},
          {"create table if not exists USER_RATINGS(ITEM_ID INTEGER NOT NULL PRIMARY KEY, LOCAL_RATINGS FLOAT "
           "DEFAULT 0, UPLOADED BOOLEAN NOT NULL DEFAULT FALSE, PREVIOUS_RATINGS FLOAT DEFAULT 0)"},
          {"create index if not exists user_ratings_local_ratings on USER_RATINGS(LOCAL_RATINGS)"}}},
        {3, {{"create index if not exists dlqueue_itemid on dlqueue(ITEM_ID)"}}},
        {4,
         {{"drop table if exists ITEMS_FTS"},
          {"CREATE VIRTUAL TABLE items_fts USING fts3(item_name, comments)"},
          {"insert or replace into items_fts(docid, item_name) select item_id, item_name from items where "
           "enabled!=0"}}},
        {5,
         {{"drop table if exists ITEMS_FTS"},
          {"CREATE VIRTUAL TABLE items_fts USING fts4(item_name, comments)"},
          {"insert or replace into items_fts(docid, item_name) select item_id, item_name from items where "
           "enabled!=0"}}},
        {6,
         {{"create table if not exists OPERATING_SYSTEMS(MASK INTEGER NOT NULL, NAME VARCHAR(32), PRIMARY KEY(MASK))"},
          {"insert into OPERATING_SYSTEMS(MASK, NAME) VALUES(1, 'Windows 32bits'), (2, 'Windows 64bits'), "
           "(4, 'Mac 32bits'), (8, 'Mac 64bits')"},
          {"create table if not exists SYNTHS_PLUGIN_PATH(ATTRIBUTE_ID INTEGER NOT NULL, OS INTEGER NOT NULL, "
           "PLUGIN_PATH TEXT, PRIMARY KEY(ATTRIBUTE_ID, OS))"},
          {format("insert into SYNTHS_PLUGIN_PATH(ATTRIBUTE_ID, OS, PLUGIN_PATH) select ATTRIBUTE_ID, '%d', "
                  "PLUGIN_PATH from SYNTHS",
                  buildOsBit),
           none},
          {"alter table SYNTHS rename to SYNTHS_TMP", none},
          {"create table SYNTHS(ATTRIBUTE_ID INTEGER PRIMARY KEY, FXID VARCHAR(4), ENABLED BOOLEAN "
           "DEFAULT('false'), MIN_VERSION INTEGER DEFAULT(0))",
           none},
          {"insert into SYNTHS(ATTRIBUTE_ID, FXID, ENABLED, MIN_VERSION) select ATTRIBUTE_ID, FXID, ENABLED, "
           "MIN_VERSION from SYNTHS_TMP",
           none},
          {"create index synths_enabled on synths (ENABLED ASC)"},
          {"create index synths_fxid on synths (FXID)"},
          {"drop table SYNTHS_TMP", none},
          {format("alter table SYNTHS add column SUPPORTED_OS INTEGER DEFAULT %d", buildOsBit)}}},
        {7, {{format("update ATTRIBUTES set ENABLED=%u where ENABLED!=0", 4294967295u)}}},
    };

    for (const auto& step : steps) {
        if (version != step.from)
            continue;
        if (!runUpgradeStep(key, step.from + 1, step.statements))
            return;
        version = step.from + 1;
    }
}
