// The message format's building blocks without the network: envelopes and
// hostile variants of them, the reply digest, the chunk codec, key files.
#include "sync/KelChunkCodec.h"
#include "sync/KelEnvelope.h"
#include "sync/picojson.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <sstream>
#include <sys/stat.h>

namespace {

picojson::value parse(const std::string& text)
{
    picojson::value value;
    std::istringstream in(text);
    in >> value;
    return value;
}

std::string write(const picojson::value& value)
{
    std::string text;
    value.writeTo(text);
    return text;
}

class EnvelopeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        envelope = new KelEnvelope;
        key = new KelEnvelope::Key(envelope->generateKey(1024));
    }
    static void TearDownTestSuite()
    {
        delete key;
        delete envelope;
    }

    // A good envelope for key, parsed: data= stripped.
    static picojson::value sealedObject(const std::string& plain)
    {
        std::string body;
        std::string why;
        EXPECT_TRUE(envelope->seal(key->get(), plain, body, why)) << why;
        EXPECT_EQ(0u, body.find("data="));
        return parse(body.substr(5));
    }

    static KelEnvelope* envelope;
    static KelEnvelope::Key* key;
};

KelEnvelope* EnvelopeTest::envelope = nullptr;
KelEnvelope::Key* EnvelopeTest::key = nullptr;

TEST_F(EnvelopeTest, SealAndOpenRoundTrip)
{
    const std::string cases[] = {"", "d", "data={\"cmd\":\"ping\",\"x\":\"a/b+c=\"}", std::string(100000, 'q')};
    for (const std::string& plain : cases) {
        const picojson::value sealed = sealedObject(plain);
        // Exactly the four members, in this order, sizes as decimal text.
        const std::string text = write(sealed);
        ASSERT_TRUE(sealed.is<picojson::object>());
        EXPECT_EQ(4u, sealed.get<picojson::object>().size());
        EXPECT_EQ(std::to_string(plain.size()), sealed.objectMember("size1").get<std::string>());
        EXPECT_EQ(std::to_string(plain.size()), sealed.objectMember("size2").get<std::string>());
        std::string wrapped;
        ASSERT_TRUE(KelEnvelope::base64Decode(sealed.objectMember("key").get<std::string>(), wrapped));
        EXPECT_EQ(128u, wrapped.size());

        std::string opened;
        std::string why;
        EXPECT_TRUE(envelope->open(key->get(), text, opened, why)) << why;
        EXPECT_EQ(plain, opened);
    }
}

TEST_F(EnvelopeTest, SealedBodyKeepsMemberOrderWithoutBlanks)
{
    std::string body;
    std::string why;
    ASSERT_TRUE(envelope->seal(key->get(), "abc", body, why));
    EXPECT_EQ(0u, body.find("data={\"key\":\""));
    EXPECT_NE(std::string::npos, body.find("\",\"data\":\""));
    EXPECT_NE(std::string::npos, body.find("\",\"size2\":\"3\",\"size1\":\"3\"}"));
    EXPECT_EQ(std::string::npos, body.find(' '));
}

TEST_F(EnvelopeTest, OpenedTextEndsAtFirstNul)
{
    const picojson::value sealed = sealedObject(std::string("{\"a\":1}\0tail", 12));
    std::string opened;
    std::string why;
    ASSERT_TRUE(envelope->open(key->get(), sealed, opened, why));
    EXPECT_EQ("{\"a\":1}", opened);
}

TEST_F(EnvelopeTest, MalformedEnvelopesFailWithoutReadingOutOfBounds)
{
    const std::string plain = "data={\"cmd\":\"ping\"}";
    struct Case {
        const char* name;
        std::function<void(picojson::object&)> damage;
        bool opens;
    };
    auto set = [](const char* member, picojson::value value) {
        return [member, value](picojson::object& o) { o[member] = value; };
    };
    auto b64 = [](const std::string& bytes) { return picojson::value(KelEnvelope::base64Encode(bytes)); };
    const Case cases[] = {
        {"sizes as integers", [](picojson::object& o) {
             o["size1"] = picojson::value(std::int32_t(19));
             o["size2"] = picojson::value(std::int32_t(19));
         }, true},
        {"size1 larger than sent", set("size1", picojson::value("400")), true},
        {"key missing", [](picojson::object& o) { o.erase("key"); }, false},
        {"data missing", [](picojson::object& o) { o.erase("data"); }, false},
        {"key not a string", set("key", picojson::value(std::int32_t(5))), false},
        {"data not a string", set("data", picojson::value(picojson::value::arrayKind)), false},
        {"key bad Base64", set("key", picojson::value("!!!!")), false},
        {"data bad Base64", set("data", picojson::value("####")), false},
        {"key empty", set("key", picojson::value("")), false},
        {"key shorter than modulus", set("key", b64(std::string(100, 'k'))), false},
        {"key garbage of the right length", set("key", b64(std::string(128, '\x5a'))), false},
        {"size2 beyond data", [](picojson::object& o) {
             o["size1"] = picojson::value("4000");
             o["size2"] = picojson::value("4000");
         }, false},
        {"size2 negative", set("size2", picojson::value("-5")), false},
        {"size1 negative", set("size1", picojson::value(std::int32_t(-1))), false},
        {"size1 below size2", set("size1", picojson::value("3")), false},
        {"size2 huge", set("size2", picojson::value("2147483647")), false},
        {"both sizes huge", [](picojson::object& o) {
             o["size1"] = picojson::value(std::int32_t(2147483647));
             o["size2"] = picojson::value(std::int32_t(2147483647));
         }, false},
        {"size2 not a number", set("size2", picojson::value("abc")), false},
        {"data far longer than size2", set("data", b64(std::string(5000, 'd'))), false},
        {"size2 zero with data", set("size2", picojson::value("0")), false},
    };
    for (const Case& c : cases) {
        picojson::value sealed = sealedObject(plain);
        c.damage(sealed.get<picojson::object>());
        std::string opened;
        std::string why;
        const bool result = envelope->open(key->get(), write(sealed), opened, why);
        EXPECT_EQ(c.opens, result) << c.name << ": " << why;
        if (c.opens) {
            EXPECT_EQ(plain, opened) << c.name;
        }
    }
    for (const char* text : {"", "[]", "null", "{\"key\":\"a\"", "\"key\""}) {
        std::string opened;
        std::string why;
        EXPECT_FALSE(envelope->open(key->get(), text, opened, why)) << text;
    }
}

TEST(ReplyDigest, CheckTable)
{
    const std::string check = "0123456789abcdef0123456789abcdef";
    // A reply as the service writes it: digest of the text holding the check text.
    auto signedReply = [&](const std::string& before, const std::string& after) {
        std::string text = before + "\"MD5\":\"" + check + "\"" + after;
        EXPECT_TRUE(KelEnvelope::signDigest(text, check));
        return text;
    };
    const std::string good = signedReply("{", ",\"a\":1}");
    const std::string inside = signedReply("{\"a\":\"x\",", ",\"b\":[1,2]}");
    std::string upper = good;
    for (std::size_t i = 8; i < 40; ++i)
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
    std::string wrong = good;
    wrong[8] = wrong[8] == '0' ? '1' : '0';

    struct Case {
        const char* name;
        std::string text;
        std::string checkText;
        KelEnvelope::DigestCheck expected;
    };
    using D = KelEnvelope::DigestCheck;
    const Case cases[] = {
        {"good digest", good, check, D::accepted},
        {"member in the middle", inside, check, D::accepted},
        {"no digest member", "{\"a\":1}", check, D::unsigned_},
        {"member name in other case", "{\"md5\":\"" + check + "\"}", check, D::unsigned_},
        {"upper-case digest", upper, check, D::invalid},
        {"wrong digest", wrong, check, D::invalid},
        {"short digest", "{\"MD5\":\"abc", check, D::invalid},
        {"nothing after marker", "{\"MD5\":\"", check, D::invalid},
        {"empty check text accepts anything", "<html>404</html>", "", D::accepted},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(c.expected, KelEnvelope::checkDigest(text, c.checkText)) << c.name;
    }
    // The text keeps the check text in place of the digest.
    std::string text = good;
    ASSERT_EQ(D::accepted, KelEnvelope::checkDigest(text, check));
    EXPECT_EQ("{\"MD5\":\"" + check + "\",\"a\":1}", text);
}

TEST(ChunkCodec, RoundTripsAndRefusals)
{
    std::mt19937 random(7);
    std::string mebibyte(1 << 20, '\0');
    for (char& byte : mebibyte)
        byte = static_cast<char>(random() % 7); // compressible but not trivial
    for (const std::string& bytes : {std::string(), std::string(1, '\xff'), mebibyte}) {
        std::ostringstream out;
        ASSERT_TRUE(KelChunkCodec::compress(bytes, out));
        const std::string text = out.str();
        EXPECT_EQ(std::string::npos, text.find('\n'));
        std::string gzip;
        ASSERT_TRUE(KelEnvelope::base64Decode(text, gzip));
        ASSERT_GE(gzip.size(), 18u);
        EXPECT_EQ("\x1f\x8b", gzip.substr(0, 2)) << "gzip wrapper";
        std::string decoded = "junk";
        ASSERT_TRUE(KelChunkCodec::decode(text, decoded)) << bytes.size();
        EXPECT_EQ(bytes, decoded);
    }

    std::ostringstream good;
    ASSERT_TRUE(KelChunkCodec::compress("hello hello hello", good));
    std::string gzip;
    ASSERT_TRUE(KelEnvelope::base64Decode(good.str(), gzip));
    const std::string refused[] = {
        KelEnvelope::base64Encode("plain text, not gzip"),
        KelEnvelope::base64Encode(std::string("\x78\x9c\xcb\x48\xcd\xc9\xc9\x07\x00\x06\x2c\x02\x15", 13)), // zlib
        KelEnvelope::base64Encode(gzip.substr(0, gzip.size() - 9)),                                       // truncated
        "@@@@",
        "",
    };
    for (const std::string& text : refused) {
        std::string decoded = "junk";
        EXPECT_FALSE(KelChunkCodec::decode(text, decoded)) << text;
        EXPECT_TRUE(decoded.empty());
    }

    std::atomic<bool> stop{true};
    std::ostringstream stopped;
    EXPECT_FALSE(KelChunkCodec::compress("abc", stopped, &stop));
    std::string decoded;
    EXPECT_FALSE(KelChunkCodec::decode(good.str(), decoded, &stop));
    EXPECT_TRUE(decoded.empty());
}

TEST(KeyFiles, SecretFilesAreWrittenPrivatelyAndReadBack)
{
    TempHome home(false);
    KelEnvelope envelope;
    KelEnvelope::Key key = envelope.generateKey(1024);
    ASSERT_TRUE(key);
    const std::string privatePem = KelEnvelope::privateKeyPem(key.get());
    EXPECT_EQ(0u, privatePem.find("-----BEGIN RSA PRIVATE KEY-----\n"));
    const std::string path = home.root() + "/private.pem";
    TempHome::writeFile(path, "old content");
    ::chmod(path.c_str(), 0644);
    ASSERT_TRUE(KelEnvelope::writeSecretFile(path, privatePem));
    struct stat info {};
    ASSERT_EQ(0, ::stat(path.c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777u);
    EXPECT_EQ(privatePem, TempHome::readFile(path));
    EXPECT_TRUE(envelope.readPrivateKey(path));
    EXPECT_FALSE(KelEnvelope::writeSecretFile(home.root() + "/missing/folder/x.pem", "x"));

    const std::string publicPem = KelEnvelope::publicKeyPem(key.get());
    EXPECT_TRUE(envelope.publicKeyFromPem(publicPem));
    EXPECT_TRUE(envelope.publicKeyFromBody(KelEnvelope::pemBody(publicPem)));
    EXPECT_FALSE(envelope.publicKeyFromBody("not a key"));
    EXPECT_FALSE(envelope.publicKeyFromBody(""));
    EXPECT_FALSE(envelope.publicKeyFromPem(privatePem.substr(0, 60)));
}

} // namespace
