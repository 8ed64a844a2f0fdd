// The sandbox in which SQL text that comes from outside (the maintenance
// statement a ping reply may carry) runs on the local database: exactly one
// statement, checked by an SQLite authorizer that lets it read and insert,
// update or delete rows of the system's own tables, and refuses everything
// else: ATTACH and DETACH, PRAGMA, schema changes, transactions and
// savepoints (they would break the write groups), internal sqlite_ tables,
// and functions that touch files or load code.
//
// Threads: any; the authorizer is installed and removed under the database
// lock, so no other statement is ever prepared while it is in place.
#pragma once

#include <string>

class KelDBBase;

class KelSqlSandbox {
public:
    // Runs sql through database._sqlite3_exec (which logs a failure) under
    // the authorizer. Returns SQLite's result code: 0 on success, SQLITE_AUTH
    // for a refused statement, SQLITE_MISUSE for more than one statement or
    // none. Every refusal is logged with the statement.
    static int run(KelDBBase& database, const std::string& sql);
};
