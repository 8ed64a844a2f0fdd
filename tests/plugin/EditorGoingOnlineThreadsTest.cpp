// Opening the editor with the online wish set and a user key: the instance
// goes online and the credits are asked for on a task thread of the server
// interface, against the stand-in service over loopback, so the thread that
// opened the editor never waits for the service.
#include "support/KelInstanceTest.h"

#include "core/KelConfiguration.h"
#include "core/KelEventHub.h"
#include "kel-preset-service/KelPresetService.h"
#include "support/SyncHome.h"
#include "sync/KelServerInterface.h"

#include <Poco/Delegate.h>
#include <Poco/File.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// creditsChanged as (value, thread), in firing order.
class CreditsSeen {
public:
    CreditsSeen() { KelPluginEventHub::creditsChanged += Poco::delegate(this, &CreditsSeen::onCredits); }
    ~CreditsSeen() { KelPluginEventHub::creditsChanged -= Poco::delegate(this, &CreditsSeen::onCredits); }
    void onCredits(const void*, const Poco::Int32& credits)
    {
        std::lock_guard<std::mutex> guard(lock);
        seen.emplace_back(credits, std::this_thread::get_id());
    }
    std::vector<std::pair<Poco::Int32, std::thread::id>> all()
    {
        std::lock_guard<std::mutex> guard(lock);
        return seen;
    }
    // The announcements made on other threads than the caller's.
    std::vector<Poco::Int32> fromOtherThreads()
    {
        std::vector<Poco::Int32> values;
        for (const auto& entry : all())
            if (entry.second != std::this_thread::get_id())
                values.push_back(entry.first);
        return values;
    }

private:
    std::mutex lock;
    std::vector<std::pair<Poco::Int32, std::thread::id>> seen;
};

class EditorGoingOnlineThreads : public KelInstanceTest {
protected:
    void SetUp() override
    {
        service = std::make_unique<KelPresetService>(home.root() + "/service/");
        service->start(0);
        ASSERT_TRUE(service->catalogue().exec("INSERT INTO users (id, user_key, credits) VALUES (1, 'user-key', 17)"));
        Poco::File(service->publicKeyPath()).copyTo(home.db().folder() + "server.pem");
        const TempHome& settings = home.db().temp();
        settings.addSetting("server.listenerURL", service->listenerURL());
        settings.addSetting("server.userKey", "user-key");
        settings.addSetting("server.offlineMode", "false");
        // Passes enough to outlast any test step: an exchange made on the
        // opening thread would hold it far beyond the test's own steps.
        settings.addSetting("server.httpRequestPause", "10");
        settings.addSetting("server.httpMaxRetries", "2000");
        KelInstanceTest::SetUp();
    }
    void TearDown() override
    {
        release();
        KelInstanceTest::TearDown();
        service->stop();
    }

    // Makes the service's getCredits wait until release().
    void holdCredits()
    {
        auto answer = service->commandHandler("getCredits");
        service->registerCommand("getCredits", [this, answer](const KelPresetService::Request& request,
                                                               picojson::object& reply) {
            std::unique_lock<std::mutex> guard(holdLock);
            ++arrived;
            holdChanged.notify_all();
            holdChanged.wait(guard, [this] { return released; });
            guard.unlock();
            answer(request, reply);
        });
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(holdLock);
        released = true;
        holdChanged.notify_all();
    }
    int arrivedCount()
    {
        std::lock_guard<std::mutex> guard(holdLock);
        return arrived;
    }

    std::unique_ptr<KelPresetService> service;
    std::mutex holdLock;
    std::condition_variable holdChanged;
    int arrived = 0;
    bool released = false;
};

TEST_F(EditorGoingOnlineThreads, WithTheServiceUpTheCreditsArriveLaterFromATaskThread)
{
    holdCredits();
    CreditsSeen credits;
    kel->onEditorOpened();
    // Returned with the credits exchange under way.
    ASSERT_TRUE(SyncHome::eventually([&] { return arrivedCount() == 1; }));
    ASSERT_TRUE(KelServerInterface::existing()->isOnline());
    const auto opening = credits.all();
    ASSERT_EQ(1u, opening.size()) << "only the stored credits, from the opening";
    EXPECT_EQ(0, opening.front().first);
    EXPECT_EQ(std::this_thread::get_id(), opening.front().second);

    release();
    ASSERT_TRUE(SyncHome::eventually([&] { return !credits.fromOtherThreads().empty(); }));
    EXPECT_EQ(std::vector<Poco::Int32>{17}, credits.fromOtherThreads());
    EXPECT_EQ(17, KelConfiguration::instance()->credits.load());
}

TEST_F(EditorGoingOnlineThreads, WithTheServiceUnreachableTheOpeningReturnsAndTheRequestGoesOnElsewhere)
{
    service->setRefusing(true);
    CreditsSeen credits;
    kel->onEditorOpened();
    ASSERT_TRUE(SyncHome::eventually([&] { return !home.logLines("start KelCreditsRequest").empty(); }));
    EXPECT_TRUE(credits.fromOtherThreads().empty());

    // The retried exchange still runs on its task thread and gets through
    // once the service listens again.
    service->setRefusing(false);
    ASSERT_TRUE(SyncHome::eventually([&] { return !credits.fromOtherThreads().empty(); }));
    EXPECT_EQ(std::vector<Poco::Int32>{17}, credits.fromOtherThreads());
    EXPECT_EQ(17, KelConfiguration::instance()->credits.load());
    const auto requests = service->requests();
    EXPECT_EQ(1, std::count_if(requests.begin(), requests.end(),
                               [](const KelPresetService::Request& r) { return r.command == "getCredits"; }));
}

} // namespace
