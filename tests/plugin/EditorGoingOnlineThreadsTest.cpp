// Opening the editor with the online wish set and a user key: the instance
// goes online and the credits are asked for on a task thread of the server
// interface, against the stand-in service over loopback, so the thread that
// opened the editor never waits for the service.
#include "support/KelInstanceTest.h"

#include "core/KelConfiguration.h"
#include "core/KelEventHub.h"
#include "kel-preset-service/KelPresetService.h"
#include "support/EventRecorder.h"
#include "support/SyncHome.h"
#include "sync/KelServerInterface.h"

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace {

// The credits announced on other threads than the caller's.
std::vector<std::string> creditsFromOtherThreads(const EventRecorder& recorder)
{
    std::vector<std::string> values;
    for (const EventRecorder::Event& event : recorder.of("creditsChanged"))
        if (event.thread != std::this_thread::get_id())
            values.push_back(event.payload);
    return values;
}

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
    EventRecorder recorder(&kel->events);
    kel->onEditorOpened();
    // Returned with the credits exchange under way.
    ASSERT_TRUE(SyncHome::eventually([&] { return arrivedCount() == 1; }));
    ASSERT_TRUE(KelServerInterface::existing()->isOnline());
    const auto opening = recorder.of("creditsChanged");
    ASSERT_EQ(1u, opening.size()) << "only the stored credits, from the opening";
    EXPECT_EQ("0", opening.front().payload);
    EXPECT_EQ(std::this_thread::get_id(), opening.front().thread);

    release();
    ASSERT_TRUE(SyncHome::eventually([&] { return !creditsFromOtherThreads(recorder).empty(); }));
    EXPECT_EQ(std::vector<std::string>{"17"}, creditsFromOtherThreads(recorder));
    EXPECT_EQ(17, KelConfiguration::instance()->credits.load());
}

TEST_F(EditorGoingOnlineThreads, WithTheServiceUnreachableTheOpeningReturnsAndTheRequestGoesOnElsewhere)
{
    service->setRefusing(true);
    EventRecorder recorder(&kel->events);
    kel->onEditorOpened();
    ASSERT_TRUE(SyncHome::eventually([&] { return !home.logLines("start KelCreditsRequest").empty(); }));
    EXPECT_TRUE(creditsFromOtherThreads(recorder).empty());

    // The retried exchange still runs on its task thread and gets through
    // once the service listens again.
    service->setRefusing(false);
    ASSERT_TRUE(SyncHome::eventually([&] { return !creditsFromOtherThreads(recorder).empty(); }));
    EXPECT_EQ(std::vector<std::string>{"17"}, creditsFromOtherThreads(recorder));
    EXPECT_EQ(17, KelConfiguration::instance()->credits.load());
    const auto requests = service->requests();
    EXPECT_EQ(1, std::count_if(requests.begin(), requests.end(),
                               [](const KelPresetService::Request& r) { return r.command == "getCredits"; }));
}

} // namespace
