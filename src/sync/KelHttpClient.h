// The client side of the preset service's message format: the client's
// identity (the RSA key pair in the home folder, the public-key text sent as
// `pubkey`, the built-in client signature), the two forms in which commands
// are written, sealing and opening, the reply digest check, the judging of
// opened replies, and the exchange itself (serverCall: one HTTP POST with
// retries over a pool of keep-alive sessions).
//
// Threads: commands run on the task threads and on the GUI thread at once.
// Keys, the public-key text and the constants are read-only after
// construction; the online and terminating flags are atomic and read at
// every step of an exchange. Lifetime: one per process, as the base of the
// server interface; the session pool lives as long as the client.
#pragma once

#include "sync/KelEnvelope.h"

#include <Poco/Types.h>
#include <Poco/URI.h>

#include <atomic>
#include <iosfwd>
#include <memory>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "sync/picojson.h"

class KelHttpSessionPool;

// The members of a field-form command in the order they were first set: a
// service may check a command's form, so a body never changes its order
// from one call to the next. Setting a member again keeps its place.
class KelFieldTable {
public:
    using Field = std::pair<std::string, std::string>;

    KelFieldTable() = default;
    KelFieldTable(std::initializer_list<Field> fields);

    std::string& operator[](const std::string& name);
    // Sets name as the first member (moving it there when present).
    void setFirst(const std::string& name, const std::string& value);

    std::vector<Field>::const_iterator begin() const { return fields.begin(); }
    std::vector<Field>::const_iterator end() const { return fields.end(); }

private:
    std::vector<Field> fields;
};

class KelHttpClient {
public:
    using FieldTable = KelFieldTable;

    static const char* const clientSignature; // the build's KEL_CLIENT_SIGNATURE
    static const char* const replyCheckText;  // the build's KEL_REPLY_CHECK

    // Reads server.listenerURL and the key files of the home folder (a key
    // pair is made on first use). Throws Poco::SystemException "Cannot
    // initialize SSL environment." when the keys cannot be set up.
    KelHttpClient();
    virtual ~KelHttpClient();
    KelHttpClient(const KelHttpClient&) = delete;
    KelHttpClient& operator=(const KelHttpClient&) = delete;

    // Going online also clears the terminating flag.
    virtual void setOnline(bool online);
    // setOnline(false); the server interface also tells the rest of the program.
    virtual void goOffline();
    // Stores the flag and shuts down every session in use, so that a blocked
    // exchange returns at once (whatever the flag).
    virtual void terminate(bool terminating);

    bool isOnline() const { return online; }
    bool isTerminating() const { return terminating; }

    // Text form: "name=value, name=value"; blanks after a comma are dropped.
    // Returns the result of serverCall.
    bool sendCommand(const std::string& command, picojson::value& reply, bool seal, bool open);
    // Field form: sets the clientSig entry as the first member, as the text
    // form writes it; always asks for opening. A name beginning with '*'
    // carries raw JSON (number, array, object).
    bool sendCommandFields(FieldTable& fields, picojson::value& reply, bool seal);

    // The bodies of the two forms (data= and one JSON object), values escaped
    // where JSON requires it and otherwise written as they stand.
    static std::string commandToBody(const std::string& command);
    static void fieldsToBody(const FieldTable& fields, std::string& body);
    // Replaces the closing brace by the member pubkey and a closing brace.
    void completeBody(std::string& body) const;

    static std::string uintToString(Poco::UInt32 number); // "%u"
    static std::string doubleToString(double number);     // "%lf", "C" locale

    // A member read leniently: decimal text (leading number only) or an
    // integer for jsonToInt; decimal text only for jsonToDouble. An absent
    // member is logged; anything unreadable gives the default.
    static int jsonToInt(const picojson::value& object, const std::string& name, int defaultValue);
    static double jsonToDouble(const picojson::value& object, const std::string& name, double defaultValue);
    // The compact text of the value and a line feed, at information level.
    static void logJsonValue(const picojson::value& value);

    // gzip + Base64 of bytes to out; false when termination was requested
    // meanwhile (output incomplete).
    bool compressChunk(const std::string& bytes, std::ostream& out);
    // The largest preset image a reply may inflate to.
    static constexpr std::size_t maxPresetImageSize = 16u * 1024 * 1024;
    // Base64 + gunzip of a preset image; false on bad input, an image larger
    // than maxPresetImageSize (it stops inflating there), or termination
    // (bytes emptied).
    bool decodeChunk(const std::string& text, std::string& bytes);

    // Seals plain for the service (appends data= and the four members to
    // sealed); false, logged, when the library fails.
    bool sealMessage(const std::string& plain, std::string& sealed);
    // Opens a sealed reply (or a stored sealed message) with the client's key;
    // false, logged, on any malformed or hostile envelope.
    bool openMessage(const std::string& replyText, std::string& opened);
    // The digest check on the reply text as received; the text keeps the
    // check text in place of the digest. False, logged, when rejected.
    bool checkReplySignature(std::string& replyText);

    // Why an exchange failed, for a caller that tries again later.
    enum class Failure {
        none,        // it did not fail
        unreachable, // no reply on any pass: a refused connection, a time-out, a reset
        badReply,    // a reply that failed its check or was refused, or nothing sent
    };

    // One exchange: completes body with pubkey, seals it when asked, posts it
    // with retries, checks, parses and (when asked and sealed) opens and
    // judges the reply into reply. failure (when given) says why it failed.
    // Never throws.
    bool serverCall(std::string& body, picojson::value& reply, bool seal, bool open, Failure* failure = nullptr);

    KelHttpSessionPool& sessionPool() { return *pool; }
    const std::string& publicKeyText() const { return publicKey; }

protected:
    bool initSSL();

    std::atomic<bool> online{false};
    std::atomic<bool> terminating{false};

private:
    bool stopping() const { return terminating || !online; }
    bool processReply(std::string& replyText, picojson::value& reply, bool open);

    std::string sslProblem; // why initSSL failed, for the exception
    Poco::URI listener;
    std::unique_ptr<KelHttpSessionPool> pool;
    std::unique_ptr<KelEnvelope> envelope; // before the keys: they belong to its library context
    KelEnvelope::Key serverKey;
    KelEnvelope::Key clientKey;
    std::string publicKey;
};
