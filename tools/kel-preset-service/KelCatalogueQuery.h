// One statement on the stand-in's catalogue with text parameters (SQLite's
// affinity turns them into numbers where a column wants one). A failure to
// prepare or step throws Poco::DataException, which the service turns into
// retcode false; the caller runs it inside KelServiceCatalogue::transact.
#pragma once

#include <Poco/Exception.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <sqlite3.h>
#include <string>

class KelCatalogueQuery {
public:
    KelCatalogueQuery(sqlite3* database, const char* sql, std::initializer_list<std::string> parameters = {})
        : connection(database)
    {
        if (sqlite3_prepare_v2(database, sql, -1, &statement, nullptr) != SQLITE_OK)
            throw Poco::DataException("catalogue", sqlite3_errmsg(database));
        int index = 1;
        for (const std::string& parameter : parameters)
            sqlite3_bind_text(statement, index++, parameter.c_str(), static_cast<int>(parameter.size()),
                              SQLITE_TRANSIENT);
    }
    ~KelCatalogueQuery() { sqlite3_finalize(statement); }
    KelCatalogueQuery(const KelCatalogueQuery&) = delete;
    KelCatalogueQuery& operator=(const KelCatalogueQuery&) = delete;

    // Binds bytes (not text) to parameter index, replacing its text.
    void bindBlob(int index, const std::string& bytes)
    {
        sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
    // True while there is a row; false once done.
    bool next()
    {
        const int result = sqlite3_step(statement);
        if (result != SQLITE_ROW && result != SQLITE_DONE)
            throw Poco::DataException("catalogue", sqlite3_errmsg(connection));
        return result == SQLITE_ROW;
    }
    std::int32_t integer(int column) const { return sqlite3_column_int(statement, column); }
    std::string text(int column) const
    {
        const unsigned char* value = sqlite3_column_text(statement, column);
        return value ? reinterpret_cast<const char*>(value) : "";
    }
    std::string blob(int column) const
    {
        const void* bytes = sqlite3_column_blob(statement, column);
        const int size = sqlite3_column_bytes(statement, column);
        return bytes ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size)) : std::string();
    }
    bool isNull(int column) const { return sqlite3_column_type(statement, column) == SQLITE_NULL; }

private:
    sqlite3* connection;
    sqlite3_stmt* statement = nullptr;
};
