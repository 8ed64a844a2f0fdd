/*
 * Builds a SQLite file in a temporary home, runs SQL on it directly and records log messages. A
 * statement normally opens and closes its own connection. While a Batch exists it parks an open
 * transaction in the home's held pointer, and query, with exec, rows and dump on top of it, uses
 * that connection instead. scalar, scalarFile and queryFile still open their own, so they see only
 * committed rows.
 */
#include "support/DbHome.h"

#include "core/KelDB.h"
#include "core/KelDBSetup.h"

#include <Poco/AutoPtr.h>
#include <Poco/Logger.h>

#include <sqlite3.h>

#include <stdexcept>

namespace {

class Connection {
public:
    explicit Connection(const std::string& path)
    {
        // Without the create flag a missing file is an error here, instead of silently becoming a
        // new empty database.
        if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            // SQLite usually hands out a handle even when opening fails. The message is copied
            // before the close frees it, and the close is done by hand because a throwing
            // constructor never reaches the destructor.
            const std::string message = handle ? sqlite3_errmsg(handle) : "cannot open";
            sqlite3_close(handle);
            throw std::runtime_error(path + ": " + message);
        }
        sqlite3_busy_timeout(handle, 2000);
    }
    ~Connection() { sqlite3_close(handle); }
    sqlite3* handle = nullptr;
};

int collectRow(void* rows, int columns, char** values, char**)
{
    std::vector<std::string> row;
    // SQL NULL arrives as a null pointer, which a std::string cannot be built from. The result
    // cannot be told apart from a column holding the text NULL.
    for (int i = 0; i < columns; ++i)
        row.push_back(values[i] ? values[i] : "NULL");
    static_cast<std::vector<std::vector<std::string>>*>(rows)->push_back(row);
    // Any other value would make sqlite3_exec stop with an abort error.
    return 0;
}

std::vector<std::vector<std::string>> run(sqlite3* handle, const std::string& sql)
{
    std::vector<std::vector<std::string>> rows;
    char* message = nullptr;
    // Runs all statements in the text, so the rows of several selects end up in one list.
    if (sqlite3_exec(handle, sql.c_str(), collectRow, &rows, &message) != SQLITE_OK) {
        const std::string text = message ? message : "failed";
        sqlite3_free(message);
        throw std::runtime_error(text + ": " + sql);
    }
    return rows;
}

} // namespace

DbHome::DbHome(bool withDatabase)
{
    if (!withDatabase)
        return;
    std::string error;
    if (!KelDBSetup::createBaseDatabase(databasePath(), schemaSql(), error))
        throw std::runtime_error("cannot build the base database: " + error);
}

std::string DbHome::schemaSql()
{
    const std::string text = TempHome::readFile(std::string(KEL_SOURCE_DIR) + "/platforms/linux/keldb.sql");
    if (text.empty())
        throw std::runtime_error("cannot read platforms/linux/keldb.sql");
    return text;
}

std::unique_ptr<KelDB> DbHome::openDatabase() const
{
    auto database = std::make_unique<KelDB>();
    database->open(databasePath());
    return database;
}

struct DbHome::HeldConnection {
    explicit HeldConnection(const std::string& path) : connection(path) {}
    Connection connection;
};

DbHome::Batch::Batch(const DbHome& home) : home(home)
{
    if (home.held)
        throw std::logic_error("a batch of this home is already under way");
    // The home holds the connection only once its transaction is open: a
    // batch that could not begin leaves the home free for the next one.
    auto connection = std::make_shared<HeldConnection>(home.databasePath());
    // Takes the write lock at once, so another writer shows up here, after the busy timeout, and
    // not halfway through the batch.
    run(connection->connection.handle, "begin immediate");
    home.held = std::move(connection);
}

DbHome::Batch::~Batch()
{
    // Still set when commit was not called or threw. The result of the rollback is ignored, since
    // a destructor must not throw.
    if (open)
        sqlite3_exec(home.held->connection.handle, "rollback", nullptr, nullptr, nullptr);
    // Closes the connection and sends later statements back to connections of their own.
    home.held.reset();
}

void DbHome::Batch::commit()
{
    run(home.held->connection.handle, "commit");
    // Reached only if the commit succeeded, as run throws otherwise.
    open = false;
}

void DbHome::exec(const std::string& sql) const
{
    query(sql);
}

std::vector<std::vector<std::string>> DbHome::query(const std::string& sql) const
{
    if (held)
        return run(held->connection.handle, sql);
    return queryFile(databasePath(), sql);
}

std::string DbHome::scalar(const std::string& sql) const
{
    return scalarFile(databasePath(), sql);
}

std::vector<std::vector<std::string>> DbHome::queryFile(const std::string& path, const std::string& sql)
{
    Connection connection(path);
    return run(connection.handle, sql);
}

std::string DbHome::scalarFile(const std::string& path, const std::string& sql)
{
    const auto rows = queryFile(path, sql);
    return rows.empty() || rows.front().empty() ? std::string() : rows.front().front();
}

std::string DbHome::dump(const std::vector<std::string>& tables) const
{
    std::string text;
    // Sorting by position needs tables of at least two columns. Rows that agree in both have no
    // fixed order between them.
    for (const auto& table : tables)
        text += table + ": " + rows("select * from " + table + " order by 1, 2") + "\n";
    return text;
}

std::string DbHome::rows(const std::string& sql) const
{
    std::string text;
    for (const auto& row : query(sql)) {
        if (!text.empty())
            text += ",";
        // Rows (1, a) and (2, NULL) come out as "1:a,2:NULL".
        for (std::size_t i = 0; i < row.size(); ++i)
            text += (i ? ":" : "") + row[i];
    }
    return text;
}

class DbLogCapture::Recorder : public Poco::Channel {
public:
    void log(const Poco::Message& message) override
    {
        // Messages may come from several threads, so writing, copying and clearing the list share
        // this mutex.
        Poco::FastMutex::ScopedLock lock(mutex);
        messages.push_back(message);
    }
    mutable Poco::FastMutex mutex;
    std::vector<Poco::Message> messages;
};

DbLogCapture::DbLogCapture() : recorder(new Recorder())
{
    Poco::Logger& logger = Poco::Logger::get("Kel");
    // Both old settings must be read before they are replaced, or the destructor would have
    // nothing to restore.
    previousChannel = logger.getChannel();
    previousLevel = logger.getLevel();
    logger.setChannel(recorder);
    logger.setLevel(Poco::Message::PRIO_TRACE);
}

DbLogCapture::~DbLogCapture()
{
    Poco::Logger& logger = Poco::Logger::get("Kel");
    logger.setChannel(previousChannel);
    logger.setLevel(previousLevel);
}

std::vector<Poco::Message> DbLogCapture::messages() const
{
    Poco::FastMutex::ScopedLock lock(recorder->mutex);
    // Returns a copy made under the lock, so the matching functions can search it without blocking
    // the logger.
    return recorder->messages;
}

std::vector<std::string> DbLogCapture::matching(const std::string& part) const
{
    std::vector<std::string> found;
    for (const auto& message : messages())
        if (message.getText().find(part) != std::string::npos)
            found.push_back(message.getText());
    return found;
}

std::vector<std::string> DbLogCapture::matching(const std::string& part, Poco::Message::Priority priority) const
{
    std::vector<std::string> found;
    for (const auto& message : messages())
        if (message.getPriority() == priority && message.getText().find(part) != std::string::npos)
            found.push_back(message.getText());
    return found;
}

void DbLogCapture::clear()
{
    Poco::FastMutex::ScopedLock lock(recorder->mutex);
    recorder->messages.clear();
}
