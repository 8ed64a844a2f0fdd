// KelDBSetup: lays out the shipped base database "keldb.s3db" from its SQL
// schema, the way the installer does. The program itself never creates the
// database; only the install step (kel-setup) and the tests call this.
#pragma once

#include <string>

class KelDBSetup {
public:
    // Builds a database at path from the SQL text. An existing file is never
    // touched: the result is false with a reason in error. The file appears
    // whole or not at all (built beside it and then linked into place).
    static bool createBaseDatabase(const std::string& path, const std::string& sql, std::string& error);
};
