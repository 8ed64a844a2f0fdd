// Building the base database from its SQL text into a temporary file that is
// linked into place, so that a concurrent or earlier database is never
// replaced and a failed build leaves nothing behind.
#include "core/KelDBSetup.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

bool KelDBSetup::createBaseDatabase(const std::string& path, const std::string& sql, std::string& error)
{
    struct stat existing;
    if (::lstat(path.c_str(), &existing) == 0) {
        error = path + " exists already";
        return false;
    }

    std::string pattern = path + ".XXXXXX";
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    ::close(descriptor);
    const std::string temporary = pattern;

    sqlite3* connection = nullptr;
    bool built = sqlite3_open_v2(temporary.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    if (built) {
        char* message = nullptr;
        built = sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
        if (!built)
            error = std::string("schema: ") + (message ? message : "failed");
        sqlite3_free(message);
        // The plug-in and the updater share the file through the write-ahead
        // log (see KelDBBase::open); the mode is kept in the file. Where the
        // file system cannot have it, the first open tells.
        if (built)
            sqlite3_exec(connection, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    } else {
        error = temporary + ": " + (connection ? sqlite3_errmsg(connection) : "cannot open");
    }
    if (sqlite3_close(connection) != SQLITE_OK && built) {
        error = temporary + ": cannot close";
        built = false;
    }

    if (built && ::link(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        built = false;
    }
    ::unlink(temporary.c_str());
    return built;
}
