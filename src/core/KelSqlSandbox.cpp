// The authorizer of outside SQL (see KelSqlSandbox.h). It works on an
// allow-list of actions, so that kinds of statements SQLite adds later are
// refused until someone decides otherwise.
#include "core/KelSqlSandbox.h"

#include "core/KelDBBase.h"

#include <Poco/Logger.h>

#include <cctype>
#include <cstring>
#include <sqlite3.h>
#include <strings.h>

namespace {

Poco::Logger& logger()
{
    return Poco::Logger::get("Kel");
}

bool isInternalTable(const char* table)
{
    return table && strncasecmp(table, "sqlite_", 7) == 0;
}

bool isMainDatabase(const char* database)
{
    return database && std::strcmp(database, "main") == 0;
}

// Functions that read or write files, load code or change how SQLite parses.
bool isForbiddenFunction(const char* function)
{
    static const char* const forbidden[] = {"load_extension", "readfile", "writefile", "edit",
                                            "fts3_tokenizer", "zipfile", "sqlar_compress",
                                            "sqlar_uncompress", "fsdir"};
    if (!function)
        return true;
    for (const char* name : forbidden)
        if (strcasecmp(function, name) == 0)
            return true;
    return false;
}

int authorize(void*, int action, const char* first, const char* second, const char* database, const char*)
{
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_READ:
        return SQLITE_OK;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        // first is the table (for UPDATE also the column in second); only
        // the main database's own tables may change.
        return isMainDatabase(database) && !isInternalTable(first) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_FUNCTION:
        return isForbiddenFunction(second) ? SQLITE_DENY : SQLITE_OK;
    default:
        return SQLITE_DENY;
    }
}

// True when text holds nothing but blanks, semicolons and comments.
bool onlyFiller(const char* text)
{
    while (*text) {
        if (std::isspace(static_cast<unsigned char>(*text)) || *text == ';') {
            ++text;
        } else if (text[0] == '-' && text[1] == '-') {
            while (*text && *text != '\n')
                ++text;
        } else if (text[0] == '/' && text[1] == '*') {
            const char* end = std::strstr(text + 2, "*/");
            if (!end)
                return true; // an unterminated comment runs to the end
            text = end + 2;
        } else {
            return false;
        }
    }
    return true;
}

class AuthorizerInPlace {
public:
    explicit AuthorizerInPlace(sqlite3* connection) : handle(connection)
    {
        sqlite3_set_authorizer(handle, authorize, nullptr);
    }
    ~AuthorizerInPlace() { sqlite3_set_authorizer(handle, nullptr, nullptr); }
    AuthorizerInPlace(const AuthorizerInPlace&) = delete;
    AuthorizerInPlace& operator=(const AuthorizerInPlace&) = delete;

private:
    sqlite3* handle;
};

} // namespace

int KelSqlSandbox::run(KelDBBase& database, const std::string& sql)
{
    Poco::Mutex::ScopedLock lock(database.mutex);
    if (!database.connection) {
        logger().error("KelSqlSandbox::run: no database");
        return SQLITE_MISUSE;
    }
    AuthorizerInPlace authorizer(database.connection);

    // One statement only: prepare the first one and look at what is left.
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    const int prepared = sqlite3_prepare_v2(database.connection, sql.c_str(), -1, &statement, &tail);
    sqlite3_finalize(statement);
    if (prepared == SQLITE_AUTH) {
        logger().error("KelSqlSandbox::run: statement refused: " + sql);
        return SQLITE_AUTH;
    }
    if (prepared == SQLITE_OK && (!statement || !tail || !onlyFiller(tail))) {
        logger().error("KelSqlSandbox::run: not exactly one statement: " + sql);
        return SQLITE_MISUSE;
    }
    // A statement that does not prepare is logged by the database's exec,
    // like every other failing statement.
    const int result = database._sqlite3_exec(sql);
    if (result == SQLITE_AUTH)
        logger().error("KelSqlSandbox::run: statement refused: " + sql);
    return result;
}
