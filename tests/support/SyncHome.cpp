/*
 * Sets up and tears down the client side of a synchronisation test, and records the events it
 * fires. The constructor writes the database file and changes two process-wide task settings;
 * start() then brings up configuration, database and server interface in that order, and the
 * destructor stops the tasks before it resets the settings. Task threads run beside the test, so
 * both the tests and the destructor wait by polling with eventually(). SyncJournal subscribes to
 * the static hub events and passes them all through one locked add(), which keeps their order of
 * arrival across threads.
 */
#include "support/SyncHome.h"

#include "core/KelConfiguration.h"
#include "core/KelDB.h"
#include "core/KelDBSetup.h"
#include "core/KelEventHub.h"
#include "support/DbHome.h"
#include "sync/KelServerInterface.h"
#include "sync/WakeableTask.h"

#include <Poco/Thread.h>

#include <gtest/gtest.h>

#include <stdexcept>

SyncHome::SyncHome() : home(2, 2)
{
    std::string error;
    // The file exists from here on, so a test can prepare rows with exec() before start() opens
    // it.
    if (!KelDBSetup::createBaseDatabase(databasePath(), DbHome::schemaSql(), error))
        throw std::runtime_error("cannot build the base database: " + error);
    // 5000 ms first sleep -> 1 ms, 120000 ms ping period -> 24 ms.
    WakeableTask::setFixedWaitScale(0.0002);
    // The tasks' threads compete for the CPU like the test's own: at the
    // lowest priority a loaded machine would stretch every step without bound.
    WakeableTask::setLowersPriority(false);
    home.addSetting("server.tagUpdatePollerPause", "1");
    home.addSetting("server.tagUpdatePollerSleep", "60000");
    home.addSetting("server.checkForNewVersions", "true");
}

SyncHome::~SyncHome()
{
    // existing() instead of instance(), so that a test which never called start() does not create
    // a server just to stop it.
    if (KelServerInterface* server = KelServerInterface::existing()) {
        const Poco::UInt64 unused = 0;
        KelEventHub::globalTerminationRequested.notify(this, unused);
        // Tasks of an offline period end on their own once cancelled.
        eventually([server] { return server->taskCount() == 0; });
    }
    // Reset after the wait: a task still winding down would otherwise sleep its full, unscaled
    // times.
    WakeableTask::setFixedWaitScale(1.0);
    WakeableTask::setLowersPriority(true);
}

KelServerInterface& SyncHome::start()
{
    // Called for its side effect: the configuration has to exist before the database and the
    // server interface are created.
    KelConfiguration::instance();
    KelDB::instance()->open(databasePath());
    // A failed open shows as a null connection.
    if (!KelDB::instance()->connection)
        throw std::runtime_error("cannot open " + databasePath());
    return *KelServerInterface::instance();
}

void SyncHome::onlineWithoutTasks()
{
    // The qualified name calls the base class's setOnline directly and so passes by the server
    // interface's own version, which starts the tasks.
    KelServerInterface::instance()->KelHttpClient::setOnline(true);
}

std::string SyncHome::databasePath() const
{
    return home.homeFolder() + "keldb.s3db";
}

void SyncHome::catalogue(const std::string& sql)
{
    // ASSERT_TRUE leaves this function only; the test is marked failed but its next statement
    // still runs.
    ASSERT_TRUE(service().catalogue().exec(sql)) << sql;
}

void SyncHome::exec(const std::string& sql) const
{
    query(sql);
}

std::vector<std::vector<std::string>> SyncHome::query(const std::string& sql) const
{
    return DbHome::queryFile(databasePath(), sql);
}

std::string SyncHome::scalar(const std::string& sql) const
{
    return DbHome::scalarFile(databasePath(), sql);
}

std::vector<std::string> SyncHome::commands()
{
    std::vector<std::string> names;
    for (const auto& request : service().requests())
        names.push_back(request.command);
    return names;
}

std::size_t SyncHome::countCommand(const std::string& command)
{
    std::size_t found = 0;
    for (const auto& name : commands())
        found += name == command;
    return found;
}

bool SyncHome::eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound)
{
    // A steady clock, so that changes of the system time do not shorten or stretch the bound. The
    // condition is tested at least once, and once more after the last sleep.
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        Poco::Thread::sleep(2);
    }
    return true;
}

std::size_t SyncHome::count(const std::string& text, const std::string& part)
{
    // Occurrences may overlap, as the search resumes one character further: "aa" is found twice in
    // "aaa". An empty part is found at each position and at the end, 4 times in "abc".
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

SyncJournal::SyncJournal()
{
    KelPluginEventHub::creditsChanged += Poco::delegate(this, &SyncJournal::onCredits);
    KelPluginEventHub::presetBought += Poco::delegate(this, &SyncJournal::onPresetBought);
    KelEventHub::synthAdded += Poco::delegate(this, &SyncJournal::onSynthAdded);
    // This event's delegates carry a priority; the removal in the destructor names the same 50.
    KelEventHub::attributeAdded += Poco::priorityDelegate(this, &SyncJournal::onAttributeAdded, 50);
    KelEventHub::newVersionAvailable += Poco::delegate(this, &SyncJournal::onNewVersion);
    KelEventHub::messageRequested += Poco::delegate(this, &SyncJournal::onMessage);
    KelEventHub::presetDataUpdated += Poco::delegate(this, &SyncJournal::onPresetDataUpdated);
}

SyncJournal::~SyncJournal()
{
    // The hub events are static and outlive the journal, so each subscription made in the
    // constructor must be removed here, or an event would call a destroyed object. Poco finds it
    // by comparing with an equal delegate.
    KelPluginEventHub::creditsChanged -= Poco::delegate(this, &SyncJournal::onCredits);
    KelPluginEventHub::presetBought -= Poco::delegate(this, &SyncJournal::onPresetBought);
    KelEventHub::synthAdded -= Poco::delegate(this, &SyncJournal::onSynthAdded);
    KelEventHub::attributeAdded -= Poco::priorityDelegate(this, &SyncJournal::onAttributeAdded, 50);
    KelEventHub::newVersionAvailable -= Poco::delegate(this, &SyncJournal::onNewVersion);
    KelEventHub::messageRequested -= Poco::delegate(this, &SyncJournal::onMessage);
    KelEventHub::presetDataUpdated -= Poco::delegate(this, &SyncJournal::onPresetDataUpdated);
}

void SyncJournal::add(const std::string& entry)
{
    std::lock_guard<std::mutex> guard(lock);
    recorded.push_back(entry);
}

std::vector<std::string> SyncJournal::entries() const
{
    // Returns a copy made under the lock, so callers can walk it while other threads add entries.
    std::lock_guard<std::mutex> guard(lock);
    return recorded;
}

std::vector<std::string> SyncJournal::matching(const std::string& prefix) const
{
    std::vector<std::string> found;
    // Works on a snapshot. Prefixes match text, not whole values: "synthAdded:60" also finds
    // "synthAdded:600".
    for (const auto& entry : entries())
        if (entry.compare(0, prefix.size(), prefix) == 0)
            found.push_back(entry);
    return found;
}

void SyncJournal::onCredits(const void*, const Poco::Int32& credits)
{
    add("creditsChanged:" + std::to_string(credits));
}

void SyncJournal::onPresetBought(const void*, const Poco::UInt32& presetId)
{
    add("presetBought:" + std::to_string(presetId));
}

void SyncJournal::onSynthAdded(const void*, const Poco::UInt32& synthId)
{
    add("synthAdded:" + std::to_string(synthId));
}

void SyncJournal::onAttributeAdded(const void*, const Poco::UInt32& attributeId)
{
    add("attributeAdded:" + std::to_string(attributeId));
}

void SyncJournal::onNewVersion(const void*, Poco::UInt64&)
{
    // The value is left out, but the colon stays so that matching() finds the entry like the
    // others.
    add("newVersionAvailable:");
}

void SyncJournal::onMessage(const void*, KelEventHub::MessageLines& lines)
{
    // The list ends at a null pointer; each line becomes an entry of its own, and a null list adds
    // none.
    for (const char** line = lines; line && *line; ++line)
        add(std::string("messageRequested:") + *line);
}

void SyncJournal::onPresetDataUpdated(const void*, const Kel::PresetData& preset)
{
    // Recorded as id:price:policy, so preset 12 at price 5 begins "presetDataUpdated:12:5:".
    add("presetDataUpdated:" + std::to_string(preset.itemId) + ":" + std::to_string(preset.price) + ":"
        + preset.pricingPolicy);
}
