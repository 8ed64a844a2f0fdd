// The client's identity, command bodies, member readers, and the reply check
// and judging against the stand-in service over loopback.
#include "core/KelConfiguration.h"
#include "sync/KelHttpClient.h"
#include "support/ServiceHome.h"

#include <Poco/Exception.h>
#include <Poco/File.h>

#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>

namespace {

using Fault = KelPresetService::Fault;

picojson::value parse(const std::string& text)
{
    picojson::value value;
    std::istringstream in(text);
    in >> value;
    return value;
}

unsigned modeOf(const std::string& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777u;
}

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// Records the virtual goOffline the reply judging must call.
class RecordingClient : public KelHttpClient {
public:
    void goOffline() override
    {
        ++offlineCalls;
        KelHttpClient::goOffline();
    }
    int offlineCalls = 0;
};

TEST(KelHttpClientKeys, KeyFileLifeCycle)
{
    ServiceHome home;
    KelConfiguration::instance();
    const std::string privatePath = home.homeFolder() + "private.pem";
    const std::string publicPath = home.homeFolder() + "public.pem";

    std::string firstKey;
    {
        KelHttpClient client;
        firstKey = client.publicKeyText();
    }
    EXPECT_NE(std::string::npos, home.logText().find("KelHttpClient::initSSL: generate keypair"));
    EXPECT_EQ(0u, TempHome::readFile(privatePath).find("-----BEGIN RSA PRIVATE KEY-----"));
    EXPECT_EQ(0u, TempHome::readFile(publicPath).find("-----BEGIN PUBLIC KEY-----"));
    EXPECT_EQ(0600u, modeOf(privatePath));
    EXPECT_EQ(0600u, modeOf(publicPath));
    EXPECT_GT(firstKey.size(), 200u);
    EXPECT_EQ(std::string::npos, firstKey.find_first_of("\r\n-"));

    {
        KelHttpClient client; // the pair on disk is kept
        EXPECT_EQ(firstKey, client.publicKeyText());
    }
    EXPECT_EQ(1u, count(home.logText(), "generate keypair"));

    Poco::File(publicPath).remove();
    EXPECT_THROW(KelHttpClient(), Poco::SystemException);
    EXPECT_FALSE(Poco::File(publicPath).exists());

    TempHome::writeFile(publicPath, "stale");
    Poco::File(privatePath).remove();
    {
        KelHttpClient client; // both regenerated, the stale public key replaced
        EXPECT_NE(firstKey, client.publicKeyText());
        EXPECT_EQ(0u, TempHome::readFile(publicPath).find("-----BEGIN PUBLIC KEY-----"));
    }

    const std::string serverPem = home.homeFolder() + "server.pem";
    TempHome::writeFile(serverPem, "-----BEGIN PUBLIC KEY-----\nnonsense\n-----END PUBLIC KEY-----\n");
    try {
        KelHttpClient client;
        ADD_FAILURE() << "a client without a readable server key";
    } catch (Poco::SystemException& e) {
        EXPECT_EQ("Cannot initialize SSL environment.: the service key " + serverPem + " is not a public key",
                  e.message());
    }
    Poco::File(serverPem).remove();
    try {
        KelHttpClient client;
        ADD_FAILURE() << "a client without a server key";
    } catch (Poco::SystemException& e) {
        EXPECT_EQ("Cannot initialize SSL environment.: the service key " + serverPem + " is missing", e.message());
    }
}

TEST(KelHttpClientBodies, TextAndFieldForms)
{
    const std::string sig = std::string("\"clientSig\":\"") + KelHttpClient::clientSignature + "\"";
    struct Case {
        const char* command;
        std::string body;
    };
    const Case cases[] = {
        {"cmd=getSupportedSynths, system=PC",
         "data={" + sig + ",\"cmd\":\"getSupportedSynths\",\"system\":\"PC\"}"},
        {"cmd=a,b=c", "data={" + sig + ",\"cmd\":\"a\",\"b\":\"c\"}"},
        {"cmd=x , y = z", "data={" + sig + ",\"cmd\":\"x \",\"y \":\" z\"}"},
        {"cmd=ping, userKey=, designerKey=", "data={" + sig + ",\"cmd\":\"ping\",\"userKey\":\"\",\"designerKey\":\"\"}"},
        // Escaped only where JSON needs it; "/" and Base64 text as they stand.
        {"cmd=q, name=a\"b\\c\td/e+f=", "data={" + sig + ",\"cmd\":\"q\",\"name\":\"a\\\"b\\\\c\\td/e+f\":\"\"}"},
    };
    for (const Case& c : cases) {
        const std::string body = KelHttpClient::commandToBody(c.command);
        EXPECT_EQ(c.body, body) << c.command;
        EXPECT_TRUE(parse(body.substr(5)).is<picojson::object>()) << c.command;
    }

    KelHttpClient::FieldTable fields{{"*ASSETS", "[1,2]"}, {"NAME", "abc"}, {"PATH", "a/b\"c\n"}};
    std::string body;
    KelHttpClient::fieldsToBody(fields, body);
    ASSERT_EQ(0u, body.find("data={"));
    const picojson::value object = parse(body.substr(5));
    ASSERT_TRUE(object.is<picojson::object>()) << body;
    ASSERT_TRUE(object.objectMember("ASSETS").is<picojson::array>());
    EXPECT_EQ(2u, object.objectMember("ASSETS").get<picojson::array>().size());
    EXPECT_EQ("abc", object.objectMember("NAME").get<std::string>());
    EXPECT_EQ("a/b\"c\n", object.objectMember("PATH").get<std::string>());
    EXPECT_NE(std::string::npos, body.find("\"a/b\\\"c\\n\""));
}

TEST(KelHttpClientReaders, MemberReadersAndNumberTexts)
{
    const picojson::value reply = parse(
        "{\"s\":\"42abc\",\"n\":3.5,\"i\":7,\"d\":\"1357000000.5\",\"neg\":\"-12\",\"big\":\"99999999999\",\"x\":\"x\"}");
    struct IntCase {
        const char* name;
        int expected;
    };
    for (const IntCase& c : {IntCase{"s", 42}, IntCase{"n", -1}, IntCase{"i", 7}, IntCase{"neg", -12},
                             IntCase{"big", 2147483647}, IntCase{"x", -1}, IntCase{"absent", -1}})
        EXPECT_EQ(c.expected, KelHttpClient::jsonToInt(reply, c.name, -1)) << c.name;
    struct DoubleCase {
        const char* name;
        double expected;
    };
    for (const DoubleCase& c : {DoubleCase{"d", 1357000000.5}, DoubleCase{"i", -1.0}, DoubleCase{"n", -1.0},
                                DoubleCase{"x", -1.0}, DoubleCase{"absent", -1.0}})
        EXPECT_EQ(c.expected, KelHttpClient::jsonToDouble(reply, c.name, -1.0)) << c.name;
    EXPECT_EQ("4294967295", KelHttpClient::uintToString(4294967295u));
    EXPECT_EQ("2.500000", KelHttpClient::doubleToString(2.5));
}

TEST(KelHttpClientExchange, SealedAndPlainRoundTripsWithTheService)
{
    ServiceHome home;
    KelConfiguration::instance();
    home.service().catalogue().exec("INSERT INTO users (id, user_key, designer_key) VALUES (12, 'u-key', 'd-key')");
    KelHttpClient client;
    picojson::value reply;
    EXPECT_FALSE(client.sendCommand("cmd=ping", reply, true, true)) << "offline: nothing is sent";
    EXPECT_TRUE(home.service().requests().empty());
    client.setOnline(true);

    ASSERT_TRUE(client.sendCommand("cmd=ping, userKey=u-key, designerKey=d-key", reply, true, true));
    EXPECT_TRUE(reply.objectMember("retcode").get<bool>());
    EXPECT_EQ(12, KelHttpClient::jsonToInt(reply, "uid", 0));
    EXPECT_EQ(12, KelHttpClient::jsonToInt(reply, "did", 0));
    EXPECT_TRUE(reply.objectMember("load").is<double>() || reply.objectMember("load").is<std::int32_t>());

    ASSERT_TRUE(client.sendCommand("cmd=checkVersion", reply, false, true));
    EXPECT_EQ(1, KelHttpClient::jsonToInt(reply, "VERSION", 0));
    EXPECT_EQ(7, KelHttpClient::jsonToInt(reply, "SUBVERSION", 0));

    KelHttpClient::FieldTable fields{{"cmd", "ping"}, {"userKey", "nobody"}};
    ASSERT_TRUE(client.sendCommandFields(fields, reply, true));
    EXPECT_EQ(0, KelHttpClient::jsonToInt(reply, "uid", -1));

    const auto requests = home.service().requests();
    ASSERT_EQ(3u, requests.size());
    EXPECT_TRUE(requests[0].sealed);
    EXPECT_FALSE(requests[1].sealed);
    EXPECT_TRUE(requests[2].sealed);
    EXPECT_EQ("checkVersion", requests[1].command);
    for (const auto& request : requests) {
        EXPECT_EQ(KelHttpClient::clientSignature, request.members.objectMember("clientSig").get<std::string>());
        EXPECT_EQ(client.publicKeyText(), request.members.objectMember("pubkey").get<std::string>());
        // pubkey is always the last member of the body.
        EXPECT_EQ("\"pubkey\":\"" + client.publicKeyText() + "\"}",
                  request.text.substr(request.text.size() - client.publicKeyText().size() - 12));
    }
    EXPECT_EQ("u-key", requests[0].members.objectMember("userKey").get<std::string>());
}

TEST(KelHttpClientExchange, ReplyCheckAndJudgingTable)
{
    struct Case {
        const char* name;
        Fault fault;
        bool seal;
        bool result;
        const char* logLine;
    };
    const Case cases[] = {
        {"wrong digest", Fault::badDigest, false, false, "KelHttpClient::serverCall: invalid message:"},
        {"no digest", Fault::missingDigest, true, false, "KelHttpClient::serverCall: unsigned message received"},
        {"upper-case digest", Fault::upperCaseDigest, true, false, "KelHttpClient::serverCall: invalid message:"},
        {"sealed retcode false", Fault::retcodeFalse, true, false,
         "KelHttpClient::serverCall - transaction error refused by fault switch"},
        {"plain retcode false is not judged", Fault::retcodeFalse, false, true, nullptr},
        {"sealed offline true", Fault::offlineTrue, true, false, "KelHttpClient::serverCall - transaction error "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceHome home;
        KelConfiguration::instance();
        RecordingClient client;
        client.setOnline(true);
        home.service().injectFault(c.fault);
        picojson::value reply;
        EXPECT_EQ(c.result, client.sendCommand("cmd=ping", reply, c.seal, true));
        EXPECT_EQ(1u, home.service().requests().size()) << "a rejected reply is not asked for again";
        if (c.logLine) {
            EXPECT_NE(std::string::npos, home.logText().find(c.logLine));
        }
        const bool offline = c.fault == Fault::offlineTrue;
        EXPECT_EQ(offline ? 1 : 0, client.offlineCalls);
        EXPECT_EQ(!offline, client.isOnline());
        if (offline) {
            EXPECT_TRUE(reply.is<picojson::object>());
            EXPECT_TRUE(reply.objectMember("offline").get<bool>());
        }
    }
}

TEST(KelHttpClientExchange, StoredSealedMessageOpensAndHostileOneIsRefused)
{
    ServiceHome home;
    KelConfiguration::instance();
    KelHttpClient client;
    KelEnvelope envelope;
    KelEnvelope::Key key = envelope.publicKeyFromBody(client.publicKeyText());
    ASSERT_TRUE(key);
    std::string sealed;
    std::string why;
    ASSERT_TRUE(envelope.seal(key.get(), "{\"retcode\":true}", sealed, why));
    std::string opened;
    ASSERT_TRUE(client.openMessage(sealed.substr(5), opened));
    EXPECT_EQ("{\"retcode\":true}", opened);

    picojson::value hostile = parse(sealed.substr(5));
    hostile.get<picojson::object>()["size2"] = picojson::value("100000");
    hostile.get<picojson::object>()["size1"] = picojson::value("100000");
    std::string text;
    hostile.writeTo(text);
    EXPECT_FALSE(client.openMessage(text, opened));
    EXPECT_NE(std::string::npos, home.logText().find("KelHttpClient::openMessage: "));
}

} // namespace
