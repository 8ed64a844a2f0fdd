// The stand-in as a program: `kel-preset-service --port P --data D` starts,
// writes its public key, and a client pings it over loopback.
#include "core/KelConfiguration.h"
#include "sync/KelHttpClient.h"
#include "support/TempHome.h"

#include "core/Singleton.h"

#include <Poco/File.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Process.h>
#include <Poco/Thread.h>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Binding to port 0 makes the system choose an unused port. The socket closes again on return, so
// that the service can bind the number itself.
Poco::UInt16 freePort()
{
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    return socket.address().port();
}

// Each probe is a real connection that is closed at once; a failure of whatever kind just means
// "not yet".
bool accepting(Poco::UInt16 port)
{
    try {
        Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", port));
        return true;
    } catch (...) {
        return false;
    }
}

TEST(KelPresetServiceProgram, StartsAndAnswersAPing)
{
    TempHome home;
    const std::string data = home.root() + "/service";
    const Poco::UInt16 port = freePort();
    Poco::ProcessHandle process = Poco::Process::launch(std::string(KEL_TEST_BINARY_DIR) + "/tools/kel-preset-service",
                                                        {"--port", std::to_string(port), "--data", data});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!accepting(port) && std::chrono::steady_clock::now() < end)
        Poco::Thread::sleep(20);
    ASSERT_TRUE(accepting(port));
    Poco::File(data + "/service-public.pem").copyTo(home.settingsFolder() + "server.pem");
    home.addSetting("server.listenerURL", "http://127.0.0.1:" + std::to_string(port) + "/kellistener");
    home.addSetting("server.httpRequestPause", "5");

    // Declared outside the block, because the result is checked only after the client is gone and
    // the service process has ended.
    bool answered = false;
    {
        KelConfiguration::instance();
        KelHttpClient client;
        client.setOnline(true);
        picojson::value reply;
        answered = client.sendCommand("cmd=ping, userKey=, designerKey=", reply, true, true);
        EXPECT_EQ(0, KelHttpClient::jsonToInt(reply, "uid", -1));
    }
    // The singletons go after the client's scope has closed and while the service is still
    // running.
    cleanupSingletons();
    Poco::Process::requestTermination(process.id());
    // An exit code of 0 requires the service to treat the termination request as an orderly
    // shutdown.
    EXPECT_EQ(0, process.wait());
    EXPECT_TRUE(answered);
}

} // namespace
