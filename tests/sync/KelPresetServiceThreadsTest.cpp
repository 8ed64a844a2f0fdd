// The stand-in service's own lifetime: a refused period ends the open
// connections and refuses new ones, stop() gives the port up, and refusing
// or stopping while clients connect and hang up is free of races (this is
// what the ThreadSanitizer run of these tests is for).
#include "support/ServiceHome.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>
#include <Poco/Thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <thread>
#include <vector>

namespace {

// A client that goes on writing to a connection the service has ended gets a
// failed write, not the end of the test program.
void blockSigpipe()
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

// One GET on the session (keep-alive); true when the service answered it
// (any path but the listener's is a 404 with a body).
bool ask(Poco::Net::HTTPClientSession& session)
{
    try {
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/", Poco::Net::HTTPMessage::HTTP_1_1);
        session.sendRequest(request);
        Poco::Net::HTTPResponse response;
        std::string body;
        Poco::StreamCopier::copyToString(session.receiveResponse(response), body);
        return response.getStatus() == Poco::Net::HTTPResponse::HTTP_NOT_FOUND && body == "not found\n";
    } catch (Poco::Exception&) {
        session.reset();
        return false;
    }
}

bool askOnce(Poco::UInt16 port)
{
    Poco::Net::HTTPClientSession session("127.0.0.1", port);
    session.setTimeout(Poco::Timespan(30, 0));
    return ask(session);
}

// True when a connection to the port is refused (nobody listens).
bool refused(Poco::UInt16 port)
{
    try {
        Poco::Net::StreamSocket socket;
        socket.connect(Poco::Net::SocketAddress("127.0.0.1", port));
        return false;
    } catch (Poco::Net::ConnectionRefusedException&) {
        return true;
    }
}

template <class Condition>
bool eventually(Condition condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        Poco::Thread::sleep(1);
    }
    return true;
}

TEST(KelPresetServiceThreads, RefusingEndsOpenConnectionsAndStopGivesThePortUp)
{
    blockSigpipe();
    ServiceHome home;
    KelPresetService& service = home.service();
    const Poco::UInt16 port = service.port();

    Poco::Net::HTTPClientSession kept("127.0.0.1", port);
    kept.setTimeout(Poco::Timespan(30, 0));
    ASSERT_TRUE(ask(kept));
    ASSERT_TRUE(kept.connected()) << "the connection is kept open";

    service.setRefusing(true);
    EXPECT_FALSE(ask(kept)) << "the open connection was ended";
    EXPECT_TRUE(refused(port)) << "a new one is refused";

    service.setRefusing(false);
    EXPECT_TRUE(ask(kept)) << "a new connection, on the same port";
    EXPECT_TRUE(askOnce(port));

    service.stop();
    EXPECT_FALSE(ask(kept));
    EXPECT_TRUE(refused(port)) << "a stopped service listens no more";
    service.start(port);
    // Every new connection reaches the new server; none waits unserved on
    // an earlier socket of the same port.
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(askOnce(port)) << i;
}

TEST(KelPresetServiceThreads, RefusingAndStoppingWhileClientsConnectAndHangUp)
{
    ServiceHome home;
    KelPresetService& service = home.service();
    const Poco::UInt16 port = service.port();

    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 6; ++i)
        clients.emplace_back([&, i] {
            blockSigpipe();
            // A third of the clients hang up after each request, the others
            // keep their connection until the service ends it.
            Poco::Net::HTTPClientSession kept("127.0.0.1", port);
            kept.setTimeout(Poco::Timespan(30, 0));
            while (!done) {
                if (i % 3 == 0 ? askOnce(port) : ask(kept))
                    ++answered;
            }
        });

    for (int round = 0; round < 40; ++round) {
        const int before = answered;
        ASSERT_TRUE(eventually([&] { return answered > before + 4; })) << "round " << round;
        if (round == 20) {
            service.stop();
            service.start(port);
        } else {
            service.setRefusing(true);
            service.setRefusing(false);
        }
    }
    done = true;
    for (std::thread& client : clients)
        client.join();
    service.stop();
}

} // namespace
