// The exchange against the stand-in's fault switches: passes, retries, the
// failure lines, termination of a blocked read, and the session pool. Pauses
// are a few milliseconds; waits are bounded only to turn a hang into a
// failure, never to measure time.
#include "core/KelConfiguration.h"
#include "sync/KelHttpClient.h"
#include "sync/KelHttpSessionPool.h"
#include "support/ServiceHome.h"

#include <Poco/Thread.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <vector>

namespace {

using Fault = KelPresetService::Fault;
// Shared by eventually() and the wait_for() calls on futures, so each single wait gets the full
// thirty seconds.
const auto hangBound = std::chrono::seconds(30);

// Matches may overlap, because each search resumes one character after the last hit: "aa" in "aaa"
// counts as 2.
std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// Polls until condition holds or the hang bound passes.
template <class Condition>
bool eventually(Condition condition)
{
    const auto end = std::chrono::steady_clock::now() + hangBound;
    // The condition is tested before the clock, so one that already holds returns without a sleep,
    // and one that turns true during the last sleep still counts.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        Poco::Thread::sleep(5);
    }
    return true;
}

class TransportTest : public ::testing::Test {
protected:
    // home is declared before client and so is built first; the configuration and the client are
    // only touched once it exists.
    TransportTest() : home(2, 3)
    {
        KelConfiguration::instance();
        client = std::make_unique<KelHttpClient>();
        client->setOnline(true);
    }
    // Drops the client in the destructor body, before any member is destroyed, so it is gone
    // before home whatever the declaration order.
    ~TransportTest() override { client.reset(); }

    // The reply is local to the call, so concurrent pings in these tests share only the client.
    bool ping()
    {
        picojson::value reply;
        return client->sendCommand("cmd=ping", reply, true, true);
    }

    ServiceHome home;
    std::unique_ptr<KelHttpClient> client;
};

TEST_F(TransportTest, Html404IsOnePassAndFalse)
{
    home.service().injectFault(Fault::html404);
    EXPECT_FALSE(ping());
    // A 404 is still an answer, so it must not lead to another pass the way a refused or reset
    // connection does.
    EXPECT_EQ(1u, home.service().requests().size());
    const std::string log = home.logText();
    EXPECT_EQ(1u, count(log, "KelHttpClient::serverCall: unsigned message received"));
    EXPECT_EQ(0u, count(log, "*** failed ***"));
    EXPECT_TRUE(ping()) << "the session is usable again";
}

TEST_F(TransportTest, RefusedConnectionUsesEveryPassThenLogsTheFailure)
{
    home.service().setRefusing(true);
    EXPECT_FALSE(ping());
    const std::string log = home.logText();
    EXPECT_EQ(3u, count(log, "*KelHttpClient::serverCall: exception in sendRequest"));
    // The six include the three exception lines above. The failure line is not among them, since
    // it has a space and not a colon after serverCall.
    EXPECT_EQ(6u, count(log, "*KelHttpClient::serverCall:")) << log;
    EXPECT_EQ(1u, count(log, "KelHttpClient::serverCall *** failed ***\n"));

    home.service().setRefusing(false);
    EXPECT_TRUE(ping()) << "a closed session connects anew";
}

TEST_F(TransportTest, ResetMidBodySendsAgain)
{
    ASSERT_TRUE(ping()); // an open keep-alive connection first
    // Forgets the warm-up ping, so the two requests counted below are the reset one and its
    // repeat.
    home.service().clearRequests();
    home.service().injectFault(Fault::resetMidBody);
    EXPECT_TRUE(ping());
    const auto requests = home.service().requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ(requests[0].text, requests[1].text) << "the same request again";
    const std::string log = home.logText();
    EXPECT_EQ(0u, count(log, "*** failed ***"));
    // Without a leading asterisk the pattern matches both forms of the line, so the reset left a
    // single line in all.
    EXPECT_EQ(1u, count(log, "KelHttpClient::serverCall:")) << log;
}

TEST_F(TransportTest, ResetOnEveryPassEndsWithoutTheFailureLine)
{
    // Three faults cover all three passes; with fewer, a later pass would get a normal reply and
    // the ping would succeed.
    home.service().injectFault(Fault::resetMidBody, 3);
    EXPECT_FALSE(ping());
    EXPECT_EQ(3u, home.service().requests().size());
    EXPECT_EQ(0u, count(home.logText(), "*** failed ***"));
}

TEST_F(TransportTest, TerminationDuringHeldReplyReturnsAtOnce)
{
    home.service().injectFault(Fault::holdReply);
    auto call = std::async(std::launch::async, [this] { return ping(); });
    // Waits until the request has reached the service, so that terminate() meets a call blocked on
    // its reply and not one still to be sent.
    ASSERT_TRUE(eventually([this] { return home.service().heldCount() == 1; }));
    client->terminate(true);
    // get() has no time limit, so the bounded wait comes first.
    ASSERT_EQ(std::future_status::ready, call.wait_for(hangBound));
    EXPECT_FALSE(call.get());
    // Released only after the call has ended, which shows that termination and not a late reply
    // made it return.
    home.service().releaseHeld();
    EXPECT_EQ(1u, home.service().requests().size()) << "no further pass";
    EXPECT_EQ(0u, count(home.logText(), "*** failed ***"));
    EXPECT_FALSE(ping()) << "terminating: nothing is sent";

    client->setOnline(true); // going online clears the flag
    EXPECT_TRUE(ping());
}

TEST_F(TransportTest, FiveConcurrentCallsShareFourConnections)
{
    home.service().injectFault(Fault::holdReply, 4);
    std::vector<std::future<bool>> calls;
    for (int i = 0; i < 5; ++i)
        calls.push_back(std::async(std::launch::async, [this] { return ping(); }));
    ASSERT_TRUE(eventually([this] { return home.service().heldCount() == 4; }));
    Poco::Thread::sleep(50); // give a fifth request the chance to slip through if it could
    EXPECT_EQ(4u, home.service().requests().size()) << "the fifth call waits for a session";
    home.service().releaseHeld();
    for (auto& call : calls) {
        ASSERT_EQ(std::future_status::ready, call.wait_for(hangBound));
        EXPECT_TRUE(call.get());
    }
    // The service held the first four requests, so the fifth call's request is the last entry.
    // Four different client addresses mean four connections, and the fifth address must be one of
    // them.
    const auto requests = home.service().requests();
    ASSERT_EQ(5u, requests.size());
    std::set<std::string> firstFour;
    for (int i = 0; i < 4; ++i)
        firstFour.insert(requests[i].clientAddress);
    EXPECT_EQ(4u, firstFour.size());
    EXPECT_EQ(1u, firstFour.count(requests[4].clientAddress)) << "the fifth reused an open connection";
    EXPECT_LE(client->sessionPool().sessionCount(), KelHttpSessionPool::capacity);
}

TEST(KelHttpSessionPool, ReturningMoreThanBorrowedThrows)
{
    KelHttpSessionPool pool(Poco::URI("http://127.0.0.1:9/kellistener"));
    Poco::Net::HTTPClientSession* session = pool.borrowSession();
    pool.returnSession(session);
    try {
        // The first return gave back the one permit taken, so the semaphore is already at its
        // maximum when this one tries to raise it.
        pool.returnSession(session);
        ADD_FAILURE() << "a fifth permit";
    } catch (Poco::SystemException& e) {
        EXPECT_EQ("cannot signal semaphore", e.message());
    }
    // The refused return must not enter the session a second time.
    EXPECT_EQ(1, pool.sessionCount());
}

} // namespace
