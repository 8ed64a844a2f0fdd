// The home of the synchronisation tests: a ServiceHome (stand-in service on
// loopback, settings pointing at it) plus the shipped base database, short
// waits (the tasks' fixed waits scaled down, small pauses, a long idle sleep
// that only a wake-up or a cancellation ends), and the process-wide
// configuration, database and server interface once start() has run.
//
//   SyncHome home;
//   home.catalogue("INSERT INTO synths ...");   // the service's side
//   KelServerInterface& server = home.start();  // offline, no task yet
//   server.setOnline(true);                      // tasks start
//   ASSERT_TRUE(SyncHome::eventually([&] { return ...; }));
//
// The destructor fires the termination event, waits (bounded) for every task
// to end, then cleans the singletons and stops the service.
#pragma once

#include "support/ServiceHome.h"

#include "core/KelEventHub.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class KelServerInterface;

class SyncHome {
public:
    SyncHome();
    ~SyncHome();
    SyncHome(const SyncHome&) = delete;
    SyncHome& operator=(const SyncHome&) = delete;

    // Creates the configuration, opens the database singleton on the base
    // file and creates the server interface (offline).
    KelServerInterface& start();
    // Marks the client online without starting tasks, for command tests.
    void onlineWithoutTasks();

    KelPresetService& service() { return home.service(); }
    const TempHome& temp() const { return home.temp(); }
    std::string homeFolder() const { return home.homeFolder(); }
    // Call before start().
    void addSetting(const std::string& key, const std::string& value) const { home.addSetting(key, value); }
    std::string logText() const { return home.logText(); }
    std::string databasePath() const;

    // Trusted SQL on the service's catalogue; fails the test on error.
    void catalogue(const std::string& sql);
    // SQL on the client's database file through a connection of its own.
    void exec(const std::string& sql) const;
    std::vector<std::vector<std::string>> query(const std::string& sql) const;
    std::string scalar(const std::string& sql) const;

    // The `cmd` of every request the service received, in order.
    std::vector<std::string> commands();
    std::size_t countCommand(const std::string& command);

    // Polls condition until it holds or bound passes; false on time-out.
    static bool eventually(const std::function<bool()>& condition,
                           std::chrono::milliseconds bound = std::chrono::seconds(20));
    static std::size_t count(const std::string& text, const std::string& part);

private:
    ServiceHome home;
};

// Records the hub events the synchronisation fires, as "event:value" texts
// in the order they arrived, from any thread, while it exists.
class SyncJournal {
public:
    SyncJournal();
    ~SyncJournal();
    SyncJournal(const SyncJournal&) = delete;
    SyncJournal& operator=(const SyncJournal&) = delete;

    std::vector<std::string> entries() const;
    // The entries that begin with prefix (an event name and ':').
    std::vector<std::string> matching(const std::string& prefix) const;

    void onCredits(const void*, const Poco::Int32& credits);
    void onPresetBought(const void*, const Poco::UInt32& presetId);
    void onSynthAdded(const void*, const Poco::UInt32& synthId);
    void onAttributeAdded(const void*, const Poco::UInt32& attributeId);
    void onNewVersion(const void*, Poco::UInt64& unused);
    void onMessage(const void*, KelEventHub::MessageLines& lines);
    void onPresetDataUpdated(const void*, const Kel::PresetData& preset);

private:
    void add(const std::string& entry);
    mutable std::mutex lock;
    std::vector<std::string> recorded;
};
