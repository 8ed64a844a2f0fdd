// The stand-in service's SQLite catalogue (see KelServiceCatalogue.h).
#include "kel-preset-service/KelServiceCatalogue.h"

#include <Poco/Exception.h>
#include <Poco/Logger.h>

#include <clocale>
#include <cstdlib>
#include <sqlite3.h>
#include <sstream>
#include <locale>

namespace {

// Runs on each open, so each statement must be harmless on a catalogue already in use: the tables
// are made only when missing, and INSERT OR IGNORE keeps a setting changed earlier, so a
// latestVersionMinor of '9' isn't put back to '7'. A column added to one of these statements
// doesn't reach a file that already has the table; that takes an ALTER TABLE of its own.
const char* const schema = R"SQL(
CREATE TABLE IF NOT EXISTS service_settings (name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY, user_key TEXT UNIQUE, designer_key TEXT UNIQUE,
  credits INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS synths (
  id INTEGER PRIMARY KEY, name TEXT NOT NULL, systems INTEGER NOT NULL DEFAULT 3,
  unique_id INTEGER NOT NULL DEFAULT 0, public INTEGER NOT NULL DEFAULT 1,
  timestamp INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS tag_types (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS tags (
  id INTEGER PRIMARY KEY, name TEXT NOT NULL, type INTEGER NOT NULL, level INTEGER NOT NULL DEFAULT 0,
  system INTEGER NOT NULL DEFAULT 1, synth INTEGER NOT NULL DEFAULT 0,
  timestamp INTEGER NOT NULL DEFAULT 0, enabled INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS presets (
  id INTEGER PRIMARY KEY, synth INTEGER NOT NULL, name TEXT NOT NULL, designer INTEGER NOT NULL DEFAULT 0,
  pricing INTEGER NOT NULL DEFAULT 0, price INTEGER NOT NULL DEFAULT 0, rating REAL NOT NULL DEFAULT 0,
  crc INTEGER NOT NULL DEFAULT 0, image BLOB, tag_timestamp INTEGER NOT NULL DEFAULT 0,
  data_timestamp INTEGER NOT NULL DEFAULT 0, enabled INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS preset_tags (preset INTEGER NOT NULL, tag INTEGER NOT NULL, PRIMARY KEY (preset, tag));
CREATE TABLE IF NOT EXISTS assets (
  id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT '', size INTEGER NOT NULL DEFAULT 0,
  chunk_size INTEGER NOT NULL DEFAULT 1048576, crc INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS asset_chunks (
  asset INTEGER NOT NULL, number INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY (asset, number));
CREATE TABLE IF NOT EXISTS sets (
  id INTEGER PRIMARY KEY, bank INTEGER NOT NULL, synth INTEGER NOT NULL,
  designer INTEGER NOT NULL DEFAULT 0, price INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS credits (
  id INTEGER PRIMARY KEY, user INTEGER NOT NULL, amount INTEGER NOT NULL, preset INTEGER, set_id INTEGER,
  payment_key TEXT, time INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS uploads (
  id INTEGER PRIMARY KEY, user INTEGER NOT NULL DEFAULT 0, command TEXT NOT NULL, object INTEGER,
  body TEXT, time INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS ratings (
  user INTEGER NOT NULL, preset INTEGER NOT NULL, stars INTEGER NOT NULL, PRIMARY KEY (user, preset));
INSERT OR IGNORE INTO service_settings (name, value) VALUES
  ('latestVersionMajor', '1'), ('latestVersionMinor', '7'), ('load', '1.0');
)SQL";

} // namespace

KelServiceCatalogue::KelServiceCatalogue(const std::string& path)
{
    if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite mostly hands back a handle even when opening fails. The message is copied first
        // because it belongs to that handle, which must still be closed.
        const std::string why = database ? sqlite3_errmsg(database) : "out of memory";
        sqlite3_close(database);
        database = nullptr;
        throw Poco::IOException("cannot open the service catalogue " + path, why);
    }
    // When another connection holds the file locked, a statement retries for up to 2000 ms before
    // it fails as busy.
    sqlite3_busy_timeout(database, 2000);
    // exec() takes the lock itself. The handle is closed by hand below because a constructor that
    // throws gets no destructor call.
    if (!exec(schema)) {
        sqlite3_close(database);
        database = nullptr;
        throw Poco::IOException("cannot create the service catalogue " + path);
    }
}

KelServiceCatalogue::~KelServiceCatalogue()
{
    // sqlite3_close refuses while a prepared statement is still open, which is why the methods
    // here finalize theirs on success and failure alike.
    sqlite3_close(database);
}

bool KelServiceCatalogue::exec(const std::string& sql)
{
    std::lock_guard<std::mutex> guard(lock);
    // SQLite allocates this message, so it is released with sqlite3_free, which accepts null.
    char* error = nullptr;
    if (sqlite3_exec(database, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    Poco::Logger::get("KelPresetService").error(std::string("catalogue: ") + (error ? error : "error"));
    sqlite3_free(error);
    return false;
}

std::string KelServiceCatalogue::setting(const std::string& name, const std::string& defaultValue)
{
    std::lock_guard<std::mutex> guard(lock);
    sqlite3_stmt* statement = nullptr;
    // The default stands unless a row is read, so a missing name and a failed prepare both give
    // it. A setting stored as an empty text is returned as empty, not as the default.
    std::string value = defaultValue;
    if (sqlite3_prepare_v2(database, "SELECT value FROM service_settings WHERE name = ?1", -1, &statement, nullptr)
        == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(statement) == SQLITE_ROW) {
            // The text belongs to the statement and is gone after finalize, hence the copy into
            // value first.
            const unsigned char* text = sqlite3_column_text(statement, 0);
            if (text)
                value = reinterpret_cast<const char*>(text);
        }
    }
    sqlite3_finalize(statement);
    return value;
}

int KelServiceCatalogue::settingInt(const std::string& name, int defaultValue)
{
    const std::string text = setting(name, "");
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number: "12" gives 12, while "12a" stops at the "a" and gives the
    // default, as does an empty or missing setting.
    return text.empty() || *end ? defaultValue : static_cast<int>(number);
}

double KelServiceCatalogue::settingDouble(const std::string& name, double defaultValue)
{
    std::istringstream text(setting(name, ""));
    // Fixes the decimal point whatever the global locale is, so "1.0" reads as 1.0 even where a
    // comma is the custom.
    text.imbue(std::locale::classic());
    double number = 0.0;
    return text >> number ? number : defaultValue;
}

void KelServiceCatalogue::setSetting(const std::string& name, const std::string& value)
{
    std::lock_guard<std::mutex> guard(lock);
    sqlite3_stmt* statement = nullptr;
    // The name is the primary key, so REPLACE overwrites an existing setting instead of failing on
    // it.
    if (sqlite3_prepare_v2(database, "INSERT OR REPLACE INTO service_settings (name, value) VALUES (?1, ?2)", -1,
                           &statement, nullptr)
        == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
}

int KelServiceCatalogue::userForKey(const std::string& key)
{
    return idFor("SELECT id FROM users WHERE user_key = ?1", key);
}

int KelServiceCatalogue::designerForKey(const std::string& key)
{
    return idFor("SELECT id FROM users WHERE designer_key = ?1", key);
}

// sql must take the key as ?1 and give the id in its first column. Both key columns are UNIQUE, so
// one step is enough.
int KelServiceCatalogue::idFor(const char* sql, const std::string& key)
{
    if (key.empty())
        return 0;
    std::lock_guard<std::mutex> guard(lock);
    sqlite3_stmt* statement = nullptr;
    int id = 0;
    if (sqlite3_prepare_v2(database, sql, -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(statement) == SQLITE_ROW)
            id = sqlite3_column_int(statement, 0);
    }
    sqlite3_finalize(statement);
    return id;
}

// The lock is held while work runs and isn't recursive, so work must use the connection it is
// given and never call another method of this class, which would lock again and hang.
bool KelServiceCatalogue::transact(const std::function<bool(sqlite3*)>& work)
{
    std::lock_guard<std::mutex> guard(lock);
    // IMMEDIATE takes the write lock at the start, so a busy file shows up here, before work has
    // run, and not at its first write.
    if (sqlite3_exec(database, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    bool done = false;
    try {
        done = work(database);
    } catch (...) {
        // Without this the connection would stay inside the transaction, and the next BEGIN would
        // fail. The caller still gets the exception.
        sqlite3_exec(database, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    if (done && sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    // Reached when work returned false and also when COMMIT failed; in both cases the connection
    // must leave the transaction.
    sqlite3_exec(database, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}
