// The server interface against the stand-in: online switching and the task
// set, termination joining blocked tasks, going offline on the service's
// word, and the upload hooks.
#include "core/KelConfiguration.h"
#include "core/KelEventHub.h"
#include "support/SyncHome.h"
#include "sync/KelServerInterface.h"

#include <gtest/gtest.h>

#include <Poco/Delegate.h>

#include <future>
#include <mutex>
#include <thread>

namespace {

using Fault = KelPresetService::Fault;

// The tasks this build starts, in their fixed order.
const std::vector<std::string> taskOrder = {"KelPinger",     "KelTagsUpdatesPoller", "KelPresetsUpdatesPoller",
                                             "KelNewPresetsPoller", "KelDownloader",     "KelPresetsUploader",
                                             "KelTagsUpdatesUploader"};

// The threads creditsChanged fired on while it exists.
class CreditThreads {
public:
    // The subscription holds a pointer to this object, so the destructor has to take it back. Poco
    // compares delegates by object and method, which is why a newly built one removes the one
    // added here.
    CreditThreads() { KelPluginEventHub::creditsChanged += Poco::delegate(this, &CreditThreads::onCredits); }
    ~CreditThreads() { KelPluginEventHub::creditsChanged -= Poco::delegate(this, &CreditThreads::onCredits); }
    // Poco runs a handler on the thread that calls notify, so the id recorded here is that of the
    // thread that announced the credits.
    void onCredits(const void*, const Poco::Int32&)
    {
        std::lock_guard<std::mutex> guard(lock);
        threads.push_back(std::this_thread::get_id());
    }
    // Returns a copy made under the lock, since a task may add to the list while the test is
    // reading.
    std::vector<std::thread::id> seen()
    {
        std::lock_guard<std::mutex> guard(lock);
        return threads;
    }

private:
    std::mutex lock;
    std::vector<std::thread::id> threads;
};

TEST(KelServerInterfaceThreads, GoingOnlineTwiceStartsTheTasksOnceInTheirOrder)
{
    SyncHome home;
    KelServerInterface& server = home.start();
    EXPECT_EQ(0, server.taskCount());

    server.setOnline(true);
    const bool online = true;
    // The second way to go online, through the event. The task list must stay as it is, not hold
    // each name twice.
    KelEventHub::onlineModeChanged.notify(nullptr, online);
    EXPECT_EQ(taskOrder, server.taskNames());
    EXPECT_EQ(0u, home.countCommand("getCredits")) << "no user key, no credits asked";

    // Offline cancels without waiting; the cancelled tasks then end.
    server.setOnline(false);
    // The flag drops at once, while the tasks end in their own time; hence the count is waited for
    // and not checked directly.
    EXPECT_FALSE(server.isOnline());
    ASSERT_TRUE(SyncHome::eventually([&] { return server.taskCount() == 0; }));
    // One end line also shows that going online twice had started only one pinger.
    EXPECT_EQ(1u, SyncHome::count(home.logText(), "end KelPinger"));

    server.setOnline(true);
    EXPECT_EQ(taskOrder, server.taskNames()) << "a new online period starts new tasks";
}

TEST(KelServerInterfaceThreads, GoingOnlineAsksForTheCreditsOnATaskThread)
{
    SyncHome home;
    // The key is set before the server starts; the test above shows that without one no credits
    // are asked for.
    home.addSetting("server.userKey", "user-key");
    home.catalogue("INSERT INTO users (id, user_key, credits) VALUES (1, 'user-key', 17)");
    KelServerInterface& server = home.start();
    SyncJournal journal;
    CreditThreads credits;
    server.setOnline(true);
    // The journal came first, so once the second subscriber has seen it,
    // both have.
    ASSERT_TRUE(SyncHome::eventually([&] { return !credits.seen().empty(); }));
    EXPECT_EQ(std::vector<std::string>{"creditsChanged:17"}, journal.matching("creditsChanged:"));
    ASSERT_EQ(1u, credits.seen().size());
    EXPECT_NE(std::this_thread::get_id(), credits.seen().front());
    EXPECT_EQ(1u, home.countCommand("getCredits"));
}

TEST(KelServerInterfaceThreads, TerminationAbortsABlockedExchangeAndJoinsWithinABound)
{
    SyncHome home;
    KelServerInterface& server = home.start();
    // The fault has to be set before the tasks start, so that one of them runs into the held
    // reply.
    home.service().injectFault(Fault::holdReply);
    server.setOnline(true);
    ASSERT_TRUE(SyncHome::eventually([&] { return home.service().heldCount() == 1; }));

    // The termination runs on a thread of its own, so that the test can put a bound on a join that
    // might otherwise hang.
    auto terminated = std::async(std::launch::async, [] {
        const Poco::UInt64 unused = 0;
        KelEventHub::globalTerminationRequested.notify(nullptr, unused);
    });
    ASSERT_EQ(std::future_status::ready, terminated.wait_for(std::chrono::seconds(20)))
        << "the join waited for a task blocked in an exchange";
    EXPECT_EQ(0, server.taskCount());
    // Unlike setOnline(false), termination cancels and joins the tasks but does not touch the
    // online state.
    EXPECT_TRUE(server.isOnline()) << "termination leaves the online flag";
    EXPECT_TRUE(server.isTerminating());
    const std::string log = home.logText();
    EXPECT_EQ(1u, SyncHome::count(log, "KelServerInterfaceBase::onGlobalTerminationRequested"));
    EXPECT_EQ(1u, SyncHome::count(log, "KelPinger request termination"));
    // The reply is let go only after all checks, so the join cannot have succeeded because the
    // service answered.
    home.service().releaseHeld();
}

// A task cancelled by going offline may still be in an exchange; the
// termination that comes before the singletons go must wait for it too.
TEST(KelServerInterfaceThreads, TerminationAfterGoingOfflineJoinsTheTasksStillEnding)
{
    SyncHome home;
    KelServerInterface& server = home.start();
    home.service().injectFault(Fault::holdReply);
    server.setOnline(true);
    ASSERT_TRUE(SyncHome::eventually([&] { return home.service().heldCount() == 1; }));
    server.setOnline(false);
    // A precondition: with no task left over there would be nothing to join, and the test would
    // prove nothing.
    ASSERT_GT(server.taskCount(), 0) << "the task in the held exchange is still running";

    const Poco::UInt64 unused = 0;
    // Called on the test's own thread, so the handler has returned when the count is read. It must
    // already be 0, without waiting, although the tasks were cancelled earlier by going offline.
    KelEventHub::globalTerminationRequested.notify(nullptr, unused);
    EXPECT_EQ(0, server.taskCount());
    home.service().releaseHeld();
}

TEST(KelServerInterfaceThreads, TerminateWhileOfflineCancelsNothing)
{
    SyncHome home;
    KelServerInterface& server = home.start();
    // With no tasks running, terminate only sets the flag. It is not final: the next
    // setOnline(true) clears it and starts the full set.
    server.terminate(true);
    EXPECT_TRUE(server.isTerminating());
    EXPECT_EQ(0, server.taskCount());
    server.setOnline(true);
    EXPECT_FALSE(server.isTerminating()) << "going online clears the terminating flag";
    EXPECT_EQ(taskOrder, server.taskNames());
}

TEST(KelServerInterface, AReplyAskingToGoOfflineSwitchesTheProgramOffline)
{
    SyncHome home;
    KelServerInterface& server = home.start();
    // With no tasks running, the ping below is the only exchange, and it happens on this thread,
    // so its effects can be checked as soon as it returns.
    home.onlineWithoutTasks();
    SyncJournal journal;
    home.service().injectFault(Fault::offlineTrue);
    EXPECT_FALSE(server.ping());

    EXPECT_FALSE(server.isOnline());
    // The stored wish is cleared too, not just the current state.
    EXPECT_FALSE(KelConfiguration::instance()->server.onlineWish);
    // The message starts with a byte of value 2. The hex escape ends there because S is not a hex
    // digit; a text starting with a letter from A to F would be swallowed into it.
    EXPECT_EQ(std::vector<std::string>{"messageRequested:\x02Server unavailable"},
              journal.matching("messageRequested:"));
}

TEST(KelServerInterface, UploadHooks)
{
    SyncHome home;
    KelServerInterface& plugin = home.start();
    // The base class is used directly to pin its defaults beside the overrides: it refuses
    // everything except star ratings, with or without a designer key.
    KelServerInterfaceBase base;
    KelServerConfiguration& settings = KelConfiguration::instance()->server;
    for (const std::string designerKey : {"", "designer-key"}) {
        // Both objects outlive the change of key, so the second pass also shows that the hooks
        // read the key when called and do not remember it from the start.
        settings.setDesignerKey(designerKey);
        const bool designer = !designerKey.empty();
        EXPECT_FALSE(base.canUploadTags(1, 2));
        EXPECT_FALSE(base.canUpload());
        EXPECT_TRUE(base.canSetStarRatings(1, 2, 3));
        EXPECT_FALSE(base.reservedHook());
        EXPECT_FALSE(base.canPublishSynths(1));
        // Tags need no designer key, while uploading presets and publishing synths do.
        EXPECT_TRUE(plugin.canUploadTags(1, 2));
        EXPECT_EQ(designer, plugin.canUpload());
        EXPECT_TRUE(plugin.canSetStarRatings(1, 2, 3));
        EXPECT_FALSE(plugin.reservedHook());
        EXPECT_EQ(designer, plugin.canPublishSynths(1));
    }
}

} // namespace
