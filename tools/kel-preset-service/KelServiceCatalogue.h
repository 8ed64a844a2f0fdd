// The stand-in service's catalogue: one SQLite file in its data folder with
// the synths, tags, presets (with their preset images), assets, sets, users
// with their credits, uploads and ratings, plus a few service settings
// (newest program version, load). Commands read it with bound parameters
// only; the schema is created on first open and only ever grows.
//
// Threads: one connection, serialised by a lock; any request thread.
#pragma once

#include <functional>
#include <mutex>
#include <string>

struct sqlite3;

class KelServiceCatalogue {
public:
    // Opens (creating when missing) path; throws Poco::IOException on failure.
    explicit KelServiceCatalogue(const std::string& path);
    ~KelServiceCatalogue();
    KelServiceCatalogue(const KelServiceCatalogue&) = delete;
    KelServiceCatalogue& operator=(const KelServiceCatalogue&) = delete;

    // Runs trusted SQL (the schema, a test's fixture data); false on error.
    bool exec(const std::string& sql);

    std::string setting(const std::string& name, const std::string& defaultValue);
    int settingInt(const std::string& name, int defaultValue);
    double settingDouble(const std::string& name, double defaultValue);
    void setSetting(const std::string& name, const std::string& value);

    // The id of the user whose user key (or designer key) is key; 0 when
    // none (an empty key never matches).
    int userForKey(const std::string& key);
    int designerForKey(const std::string& key);

    // Runs work on the connection under the lock, inside one transaction
    // that is committed when work returns true and rolled back otherwise.
    // For commands that read and write several rows with bound parameters.
    bool transact(const std::function<bool(sqlite3*)>& work);

private:
    int idFor(const char* sql, const std::string& key);

    std::mutex lock;
    sqlite3* database = nullptr;
};
