// The preset service client: key files, command bodies, sealing, the reply
// check and the exchange with its retries. See KelHttpClient.h.
#include "sync/KelHttpClient.h"

#include "core/KelConfiguration.h"
#include "sync/KelChunkCodec.h"
#include "sync/KelHttpSessionPool.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Logger.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Thread.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <locale>
#include <sstream>

// Sent as clientSig, the first member of the bodies that commandToBody and sendCommandFields
// build.
const char* const KelHttpClient::clientSignature = KEL_CLIENT_SIGNATURE;
// Handed to checkDigest for each reply. The service has to sign with the same text, or its digests
// will not match.
const char* const KelHttpClient::replyCheckText = KEL_REPLY_CHECK;

namespace {

Poco::Logger& logger()
{
    return Poco::Logger::get("Kel");
}

// Appends text to a JSON string literal under construction (the quotes are
// the caller's), escaping only what JSON requires.
void appendEscaped(std::string& body, const std::string& text)
{
    // escapeString writes a complete literal with its quotes. For a"b that is six characters, of
    // which the middle four, a\"b, are appended; an empty text adds nothing.
    std::string literal;
    picojson::escapeString(literal, text);
    body.append(literal, 1, literal.size() - 2);
}

// Lends one session for one pass and gives it back when the pass is left in
// any way, before an exception handler of the exchange runs. A pass that did
// not end cleanly leaves its connection in an unknown state: it is closed so
// that the next request reconnects.
class SessionLoan {
public:
    // Borrowing happens in the constructor, so a borrowSession that throws leaves nothing to give
    // back.
    explicit SessionLoan(KelHttpSessionPool& sessionPool)
        : pool(sessionPool), session(sessionPool.borrowSession())
    {
    }
    ~SessionLoan()
    {
        // The connection is closed before the session goes back, so the next borrower cannot read
        // the rest of a reply that was not its own.
        if (!clean)
            pool.closeSession(session);
        pool.returnSession(session);
    }
    SessionLoan(const SessionLoan&) = delete;
    SessionLoan& operator=(const SessionLoan&) = delete;

    KelHttpSessionPool& pool;
    Poco::Net::HTTPClientSession* session;
    // serverCall sets this once the reply body has been read to its end; each earlier way out
    // leaves it false.
    bool clean = false;
};

// Writing to a connection the service has reset raises SIGPIPE on Linux,
// and the socket library does not ask the kernel to hold it back. The host's
// signal handling is not ours to change, so each pass blocks SIGPIPE on its
// own thread only and swallows one it caused before unblocking.
class SigpipeHeldBack {
public:
    // Pending signals are looked at before SIGPIPE is blocked. One that already waits belongs to
    // the host and must still be there when the pass ends.
    SigpipeHeldBack()
    {
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        alreadyPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe, &previous);
    }
    ~SigpipeHeldBack()
    {
        // Signals are swallowed only when none was waiting before and the thread did not have
        // SIGPIPE blocked already; otherwise a pending one could be the host's.
        if (!alreadyPending && sigismember(&previous, SIGPIPE) != 1) {
            const timespec zero{0, 0};
            // With a zero timeout this polls: it takes a pending SIGPIPE and returns at once when
            // there is none.
            while (sigtimedwait(&pipe, nullptr, &zero) > 0) {
            }
        }
        // The old mask comes back last, since unblocking with a signal still pending would deliver
        // it to the host.
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    SigpipeHeldBack(const SigpipeHeldBack&) = delete;
    SigpipeHeldBack& operator=(const SigpipeHeldBack&) = delete;

private:
    sigset_t pipe;
    sigset_t previous;
    bool alreadyPending = false;
};

} // namespace

// Construction succeeds only with a working envelope and both keys, so sealMessage and openMessage
// use them without testing. When initSSL fails, the reason it left in sslProblem becomes part of
// the exception.
KelHttpClient::KelHttpClient()
{
    logger().information("KelHttpClient::KelHttpClient start");
    KelConfiguration* configuration = KelConfiguration::instance();
    listener = Poco::URI(configuration->server.listenerURL);
    pool = std::make_unique<KelHttpSessionPool>(listener);
    if (!initSSL())
        throw Poco::SystemException("Cannot initialize SSL environment.", sslProblem);
    logger().information("KelHttpClient::KelHttpClient end");
}

KelHttpClient::~KelHttpClient()
{
    // Keys first: they belong to the envelope's library context.
    serverKey.reset();
    clientKey.reset();
    envelope.reset();
}

// Sets up the envelope first, because the keys are created in its context, then the service's
// public key, then the client's own pair, which is made on the first start. Each failure stores
// its reason in sslProblem and ends the setup.
bool KelHttpClient::initSSL()
{
    try {
        envelope = std::make_unique<KelEnvelope>();
    } catch (Poco::Exception& e) {
        sslProblem = e.message();
        logger().error("KelHttpClient::initSSL: " + e.message());
        return false;
    }
    const std::string home = KelConfiguration::instance()->common.homePath;
    const std::string serverPath = home + "server.pem";
    // The service key is never generated: without server.pem the client cannot seal anything.
    // readPublicKey gives null for a missing and for an unusable file alike, so the file is looked
    // up again to word the message.
    serverKey = envelope->readPublicKey(serverPath);
    if (!serverKey) {
        sslProblem = Poco::File(serverPath).exists() ? "the service key " + serverPath + " is not a public key"
                                                      : "the service key " + serverPath + " is missing";
        logger().error("KelHttpClient::initSSL: " + sslProblem);
        return false;
    }

    const std::string privatePath = home + "private.pem";
    const std::string publicPath = home + "public.pem";
    // The private file alone decides whether a pair exists. It is therefore written last: a crash
    // between the two writes leaves no private.pem, and the next start makes a new pair and
    // replaces the lone public.pem.
    if (!Poco::File(privatePath).exists()) {
        logger().notice("KelHttpClient::initSSL: generate keypair");
        KelEnvelope::Key made = envelope->generateKey(1024);
        const std::string publicPem = made ? KelEnvelope::publicKeyPem(made.get()) : std::string();
        const std::string privatePem = made ? KelEnvelope::privateKeyPem(made.get()) : std::string();
        if (publicPem.empty() || privatePem.empty()) {
            sslProblem = "cannot make a key pair";
            logger().error("KelHttpClient::initSSL: " + KelEnvelope::libraryError());
            return false;
        }
        // Both files carry the same 0600 treatment: written to a temporary
        // file and renamed, so a crash never leaves a half-written key.
        if (!KelEnvelope::writeSecretFile(publicPath, publicPem)
            || !KelEnvelope::writeSecretFile(privatePath, privatePem)) {
            sslProblem = "cannot write the key pair to " + home;
            return false;
        }
    }
    // A new key is read back from disk too, so a first start and later ones go through the same
    // code.
    clientKey = envelope->readPrivateKey(privatePath);
    if (!clientKey) {
        sslProblem = "the client key " + privatePath + " is not a private key";
        logger().error("KelHttpClient::initSSL: " + KelEnvelope::libraryError());
        return false;
    }
    // Only the text of the public key is needed, for the pubkey member of each request. An
    // existing private.pem without its public.pem ends the setup here, as the pair is not made
    // again.
    std::ifstream publicFile(publicPath, std::ios::binary);
    if (!publicFile) {
        sslProblem = "cannot read the client key " + publicPath;
        return false;
    }
    std::ostringstream publicText;
    publicText << publicFile.rdbuf();
    publicKey = KelEnvelope::pemBody(publicText.str());
    return true;
}

void KelHttpClient::setOnline(bool isOnline)
{
    // Going online also withdraws an earlier termination, since serverCall would otherwise give up
    // at once. Going offline leaves that flag as it is.
    online = isOnline;
    if (isOnline)
        terminating = false;
}

void KelHttpClient::goOffline()
{
    // Also called from processReply when the service answers with offline set to true.
    setOnline(false);
}

void KelHttpClient::terminate(bool isTerminating)
{
    // The flag is set before the sessions are aborted. The exceptions that the abort raises in
    // running exchanges then find terminating true, and the exchanges return without logging or
    // trying again. The sessions are aborted when the argument is false, too.
    terminating = isTerminating;
    pool->abortAll();
}

// Goes through operator[], so a repeated name keeps its first position and takes the last value:
// a=1, b=2, a=3 becomes a=3, b=2.
KelFieldTable::KelFieldTable(std::initializer_list<Field> list)
{
    for (const Field& field : list)
        (*this)[field.first] = field.second;
}

// Keeps fields in the order of their insertion, which is the order they have in the body. An
// unknown name is added with an empty value. A later insertion may move the fields, so the
// returned reference should be used at once.
std::string& KelFieldTable::operator[](const std::string& name)
{
    for (Field& field : fields)
        if (field.first == name)
            return field.second;
    fields.emplace_back(name, std::string());
    return fields.back().second;
}

// Removes an existing field of that name before inserting at the front, so a value the caller set
// is replaced, not sent twice.
void KelFieldTable::setFirst(const std::string& name, const std::string& value)
{
    for (auto field = fields.begin(); field != fields.end(); ++field) {
        if (field->first == name) {
            fields.erase(field);
            break;
        }
    }
    fields.emplace(fields.begin(), name, value);
}

// Turns "cmd=get, id=5" into clientSig followed by "cmd":"get","id":"5", all values as strings.
// The command needs at least one name=value pair. There is no way to escape ',' or '=' inside a
// value; such values go through sendCommandFields.
std::string KelHttpClient::commandToBody(const std::string& command)
{
    std::string body = "data={\"clientSig\":\"";
    body += clientSignature;
    // Closes the signature and opens the first name; from here on each separator closes one
    // literal and opens the next.
    body += "\",\"";
    std::string token;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (c == ',') {
            appendEscaped(body, token);
            token.clear();
            body += "\",\"";
            // Spaces are dropped only after a comma. Those around '=' become part of the name or
            // the value.
            while (i + 1 < command.size() && command[i + 1] == ' ')
                ++i;
        } else if (c == '=') {
            appendEscaped(body, token);
            token.clear();
            body += "\":\"";
        } else {
            token += c;
        }
    }
    appendEscaped(body, token);
    body += "\"}";
    return body;
}

// Replaces body. A name that begins with '*' marks a value that is already JSON: it is written
// without quotes or escaping, and the star is dropped. The field *ids with [1,2] becomes
// "ids":[1,2], while ids would give "ids":"[1,2]".
void KelHttpClient::fieldsToBody(const FieldTable& fields, std::string& body)
{
    body = "data={";
    bool first = true;
    for (const auto& field : fields) {
        if (!first)
            body += ',';
        first = false;
        const bool raw = !field.first.empty() && field.first[0] == '*';
        body += '"';
        appendEscaped(body, raw ? field.first.substr(1) : field.first);
        body += "\":";
        if (raw) {
            body += field.second;
        } else {
            body += '"';
            appendEscaped(body, field.second);
            body += '"';
        }
    }
    body += '}';
}

void KelHttpClient::completeBody(std::string& body) const
{
    // Reopens the object to add one more member. The comma that follows needs at least one member
    // before it, which clientSig provides in the bodies built here.
    if (!body.empty() && body.back() == '}')
        body.pop_back();
    body += ",\"pubkey\":\"";
    // The body is Base64 on one line, so it needs no escaping. It is the public half of the key
    // that openMessage uses.
    body += publicKey;
    body += "\"}";
}

bool KelHttpClient::sendCommand(const std::string& command, picojson::value& reply, bool seal, bool open)
{
    std::string body = commandToBody(command);
    return serverCall(body, reply, seal, open);
}

bool KelHttpClient::sendCommandFields(FieldTable& fields, picojson::value& reply, bool seal)
{
    // Changes the caller's table: clientSig is put first, replacing a field of that name.
    fields.setFirst("clientSig", clientSignature);
    std::string body;
    fieldsToBody(fields, body);
    return serverCall(body, reply, seal, true);
}

std::string KelHttpClient::uintToString(Poco::UInt32 number)
{
    // The largest value, 4294967295, takes ten digits and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%u", number);
    return text;
}

std::string KelHttpClient::doubleToString(double number)
{
    // printf "%lf" would follow the host's locale; the service reads "C".
    std::ostringstream text;
    text.imbue(std::locale::classic());
    // Gives six decimals, so 0.5 becomes "0.500000".
    text << std::fixed << std::setprecision(6) << number;
    return text.str();
}

// Accepts an integer or decimal text. "42abc" gives 42, "99999999999" gives INT_MAX, and "abc", an
// empty text or a member of another type gives defaultValue. Only a missing member is logged.
int KelHttpClient::jsonToInt(const picojson::value& object, const std::string& name, int defaultValue)
{
    if (!object.is<picojson::object>() || object.get<picojson::object>().count(name) == 0) {
        logger().information("KelHttpClient::jsonToInt - key not found " + name);
        return defaultValue;
    }
    const picojson::value& member = object.objectMember(name);
    if (member.is<std::int32_t>())
        return member.get<std::int32_t>();
    if (!member.is<std::string>())
        return defaultValue;
    // sscanf "%d" with a defined result on overflow: the leading number,
    // saturated to the int range, trailing text ignored.
    const char* text = member.get<std::string>().c_str();
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(text, &end, 10);
    // No digit was read, which is told apart here from a real 0.
    if (end == text)
        return defaultValue;
    if (number > INT_MAX)
        return INT_MAX;
    if (number < INT_MIN)
        return INT_MIN;
    return static_cast<int>(number);
}

// Unlike jsonToInt this reads text members only; a JSON number gives defaultValue.
double KelHttpClient::jsonToDouble(const picojson::value& object, const std::string& name, double defaultValue)
{
    if (!object.is<picojson::object>() || object.get<picojson::object>().count(name) == 0) {
        logger().information("KelHttpClient::jsonToDouble - key not found " + name);
        return defaultValue;
    }
    const picojson::value& member = object.objectMember(name);
    if (!member.is<std::string>())
        return defaultValue;
    std::istringstream text(member.get<std::string>());
    // The point must be read as the decimal sign whatever global locale the host has set.
    text.imbue(std::locale::classic());
    double number = 0.0;
    if (!(text >> number))
        return defaultValue;
    return number;
}

void KelHttpClient::logJsonValue(const picojson::value& value)
{
    std::string text;
    value.writeTo(text);
    text += '\n';
    logger().information(text);
}

bool KelHttpClient::compressChunk(const std::string& bytes, std::ostream& out)
{
    // Passing terminating as the stop flag lets terminate interrupt a large chunk between two
    // bytes.
    return KelChunkCodec::compress(bytes, out, &terminating);
}

bool KelHttpClient::decodeChunk(const std::string& text, std::string& bytes)
{
    // maxPresetImageSize limits the inflated size, not that of the text received.
    return KelChunkCodec::decode(text, bytes, &terminating, maxPresetImageSize);
}

bool KelHttpClient::sealMessage(const std::string& plain, std::string& sealed)
{
    std::string why;
    // Messages go out under the service's public key and come back under the client's, so sealing
    // and opening use different keys.
    if (envelope->seal(serverKey.get(), plain, sealed, why))
        return true;
    logger().error("KelHttpClient::sealMessage: " + why);
    return false;
}

bool KelHttpClient::openMessage(const std::string& replyText, std::string& opened)
{
    std::string why;
    if (envelope->open(clientKey.get(), replyText, opened, why))
        return true;
    logger().error("KelHttpClient::openMessage: " + why);
    return false;
}

// A reply that passes holds the check text where its digest was; processReply parses it in that
// form.
bool KelHttpClient::checkReplySignature(std::string& replyText)
{
    switch (KelEnvelope::checkDigest(replyText, replyCheckText)) {
    case KelEnvelope::DigestCheck::accepted:
        return true;
    case KelEnvelope::DigestCheck::unsigned_:
        logger().error("KelHttpClient::serverCall: unsigned message received");
        return false;
    case KelEnvelope::DigestCheck::invalid:
        break;
    }
    logger().error("KelHttpClient::serverCall: invalid message:");
    return false;
}

// Completes and seals the body once, sends it in passes until a reply has been read, then has
// processReply judge it. The result is true only for an accepted reply. body is changed in place,
// so it must not be used for a second call. failure, when given, tells a service that could not be
// reached from a reply that was refused.
bool KelHttpClient::serverCall(std::string& body, picojson::value& reply, bool seal, bool open, Failure* failure)
{
    Failure ignored;
    Failure& why = failure ? *failure : ignored;
    // Stopping at once and a failed sealing are reported as badReply too; unreachable applies only
    // while the passes run.
    why = Failure::badReply;
    if (stopping())
        return false;
    const KelServerConfiguration& settings = KelConfiguration::instance()->server;
    // A negative pause counts as 0, since wait is built from it and handed to sleep.
    const long pause = settings.httpRequestPause > 0 ? settings.httpRequestPause : 0;
    // Fewer than one pass would never send anything.
    int passesLeft = settings.httpMaxRetries > 0 ? settings.httpMaxRetries : 1;
    long wait = pause;

    std::string target = listener.getPathAndQuery();
    // A listener URL without a path gives an empty target, but the request line needs at least
    // "/".
    if (target.empty())
        target = "/";
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, target, Poco::Net::HTTPMessage::HTTP_1_1);
    request.setContentType("application/x-www-form-urlencoded");
    request.set("Connection", "Keep-Alive");

    // Done before sealing, so that the client's key travels inside the sealed text, and outside
    // the loop, as each further call would add another pubkey.
    completeBody(body);
    std::string sealed;
    if (seal && !sealMessage(body, sealed))
        return false;
    // Sent as it stands, not URL-encoded: the service takes the text after
    // data= unchanged, Base64 '+', '/' and '=' included.
    const std::string& sent = seal ? sealed : body;

    // A broken exchange is logged and tried again with a longer wait, unless
    // termination was asked for or the passes are spent.
    auto retryAfter = [&](const char* prefix, const Poco::Exception& e, bool sleepNow) {
        // After terminate the exception is the expected result of aborting the session, so it is
        // neither logged nor answered with another pass.
        if (terminating)
            return false;
        logger().error(prefix + e.displayText());
        // The sleep uses the current wait, which then grows by pause: with a pause of 1000 ms the
        // first reset waits 1000 and the second 2000.
        if (sleepNow)
            Poco::Thread::sleep(wait);
        if (--passesLeft == 0)
            return false;
        wait += pause;
        return true;
    };

    // Every way out of the passes below but a reply read is no reply at all.
    why = Failure::unreachable;
    std::string replyText;
    bool sleepFirst = false;
    for (;;) {
        if (stopping())
            return false;
        // The pause after a failed pass is taken here, when that pass's session is back in the
        // pool and its signal mask restored. The stop check is repeated because a stop may have
        // been asked for during the sleep.
        if (sleepFirst) {
            Poco::Thread::sleep(wait);
            if (stopping())
                return false;
        }
        sleepFirst = false;
        bool passFailed = false;
        // Made before the loan and so destroyed after it: SIGPIPE stays blocked while the loan
        // closes a broken connection.
        SigpipeHeldBack sigpipeHeldBack;
        try {
            SessionLoan loan(*pool);
            Poco::Net::HTTPClientSession& session = *loan.session;
            // Termination may have been asked for while the session was being borrowed; the loan
            // returns it on the way out.
            if (stopping())
                return false;
            request.setContentLength(static_cast<std::streamsize>(sent.size()));
            try {
                std::ostream& out = session.sendRequest(request);
                // Without this the stream would swallow a socket error and only set its bad bit,
                // and a broken send would pass unnoticed.
                out.exceptions(std::ios::badbit);
                out.write(sent.data(), static_cast<std::streamsize>(sent.size()));
                out.flush();
            } catch (...) {
                // A failed send does not end the pass. The session is closed, and the attempt to
                // receive below decides whether the pass has failed.
                if (terminating)
                    return false;
                logger().error("*KelHttpClient::serverCall: exception in sendRequest");
                pool->closeSession(&session);
            }
            if (stopping())
                return false;

            Poco::Net::HTTPResponse response;
            // Stays null when receiveResponse throws. That is logged here and counted as a failed
            // pass, so it does not reach the retry handlers further down.
            std::istream* in = nullptr;
            try {
                in = &session.receiveResponse(response);
            } catch (Poco::Exception& e) {
                if (terminating)
                    return false;
                logger().error("*KelHttpClient::serverCall:" + e.displayText());
            } catch (...) {
                if (terminating)
                    return false;
                logger().error("*KelHttpClient::serverCall: other exception");
            }
            if (!in) {
                // A failed pass is tried again after the same wait; only retryAfter makes the wait
                // longer.
                passFailed = true;
            } else if (!in->good()) {
                std::ostringstream line;
                line << "KelHttpClient::serverCall: invalid stream " << static_cast<int>(response.getStatus()) << ' '
                     << response.getReason() << ' ' << response.getContentLength() << ' '
                     << response.getContentType() << '\n';
                logger().error(line.str());
                passFailed = true;
            } else {
                // A reset in the middle of the body must reach the handlers
                // below rather than end as a short text.
                in->exceptions(std::ios::badbit);
                // A pass that broke off in the body may have left part of a reply. The HTTP status
                // is not looked at: the digest and the JSON decide what the reply is worth.
                replyText.clear();
                char block[8192];
                // The last block is usually short and makes read fail, so gcount decides whether
                // it is still appended.
                while (in->read(block, sizeof block) || in->gcount() > 0)
                    replyText.append(block, static_cast<std::size_t>(in->gcount()));
                // The whole body has been read, so the connection can serve another request and
                // stays open.
                loan.clean = true;
            }
        } catch (Poco::Net::MessageException& e) {   // NoMessageException too
            // A malformed or missing message is tried again at once, while resets and aborts wait
            // first. Other exceptions end the call without another pass.
            if (!retryAfter("* KelHttpClient::serverCall:", e, false))
                return false;
            continue;
        } catch (Poco::Net::ConnectionResetException& e) {
            if (!retryAfter("KelHttpClient::serverCall:", e, true))
                return false;
            continue;
        } catch (Poco::Net::ConnectionAbortedException& e) {
            if (!retryAfter("KelHttpClient::serverCall:", e, true))
                return false;
            continue;
        } catch (Poco::Exception& e) {
            if (!terminating)
                logger().error("KelHttpClient::serverCall:" + e.displayText());
            return false;
        } catch (...) {
            if (!terminating)
                logger().error("KelHttpClient::serverCall: other exception");
            return false;
        }
        if (!passFailed)
            break;
        // Failed passes and caught exceptions draw on the same count, so httpMaxRetries limits the
        // passes of both kinds together.
        if (--passesLeft == 0) {
            logger().error("KelHttpClient::serverCall *** failed ***\n");
            return false;
        }
        sleepFirst = true;
    }

    // The service has answered; what goes wrong from here on is the fault of the reply, and
    // nothing is sent again.
    why = Failure::badReply;
    bool result = false;
    try {
        result = processReply(replyText, reply, open);
    } catch (Poco::Exception& e) {
        logger().error("KelHttpClient::serverCall:" + e.displayText());
        result = false;
    } catch (...) {
        logger().error("KelHttpClient::serverCall: other exception");
        result = false;
    }
    // Even a good reply is dropped once termination was asked for, so that the caller does not act
    // on it while shutting down.
    if (terminating)
        return false;
    if (result)
        why = Failure::none;
    return result;
}

// Checks the digest, parses the reply and, if asked and if it is sealed, opens it and judges the
// inner object. After a refusal reply may still hold that object, so a caller can read its errmsg.
bool KelHttpClient::processReply(std::string& replyText, picojson::value& reply, bool open)
{
    if (stopping())
        return false;
    // Comes before parsing, so a reply with a missing or wrong digest does not reach the parser.
    if (!checkReplySignature(replyText))
        return false;
    {
        std::istringstream in(replyText);
        if (!(in >> reply) || !reply.is<picojson::object>())
            return false;
    }
    if (stopping())
        return false;
    // With open false the outer object is handed over as it is, and its retcode is left to the
    // caller.
    if (!open)
        return true;
    const picojson::value& key = reply.get<picojson::object>()["key"];
    // A reply without a key was not sealed. It is accepted as it stands, without a look at
    // retcode.
    if (!key.is<std::string>() || key.get<std::string>().empty())
        return true;

    std::string opened;
    if (!openMessage(replyText, opened)) {
        logger().error("**** error decrypting message: " + replyText);
        return false;
    }
    // Clears the sealed outer object, so that an inner text that does not parse cannot leave it
    // behind as the result.
    reply = picojson::value();
    std::istringstream in(opened);
    in >> reply;
    bool result = false;
    if (reply.is<picojson::object>()) {
        picojson::object& members = reply.get<picojson::object>();
        const picojson::value& retcode = members["retcode"];
        // Only the JSON value true counts as success; a missing retcode, a number or the text
        // "true" is a failure.
        result = retcode.is<bool>() && retcode.get<bool>();
        const picojson::value& offline = members["offline"];
        // An offline notice overrides a good retcode: the call fails, and later ones find the
        // client offline.
        if (offline.is<bool>() && offline.get<bool>()) {
            result = false;
            goOffline();
        }
    }
    if (!result) {
        std::string line = "KelHttpClient::serverCall - transaction error ";
        // The inner text may be no object at all; the line is then logged without a message,
        // followed by whatever was parsed.
        if (reply.is<picojson::object>()) {
            const picojson::value& message = reply.get<picojson::object>()["errmsg"];
            if (message.is<std::string>())
                line += message.get<std::string>();
        }
        logger().error(line);
        logJsonValue(reply);
    }
    return result;
}
