// The stand-in preset service (see KelPresetService.h): HTTP plumbing, the
// envelope and digest of its replies, fault switches and the base commands.
#include "kel-preset-service/KelPresetService.h"

#include "kel-preset-service/KelMemberOrder.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Logger.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerConnection.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/Thread.h>
#include <Poco/ThreadPool.h>
#include <Poco/URI.h>

#include <cctype>
#include <csignal>
#include <pthread.h>
#include <cstring>
#include <sstream>

namespace {

const char* const listenerPath = "/kellistener";
const char* const checkText = KEL_REPLY_CHECK;
// Requests larger than any sealed message the protocol carries are refused
// unread beyond this.
const std::size_t maxRequestSize = 2 * static_cast<std::size_t>(KelEnvelope::maxMessageSize);

Poco::Logger& logger()
{
    return Poco::Logger::get("KelPresetService");
}

// Threads inherit the signal mask of the thread that starts them. The
// service's threads are started with SIGPIPE blocked, so that a client that
// goes away mid-reply gives a failed write, not the end of a process that
// hosts the service in-process (a test program).
class SigpipeBlockedHere {
public:
    // The old mask is kept so that the destructor can restore it exactly: a caller that had
    // SIGPIPE blocked already still has it blocked afterwards. The object has to live on the
    // thread that starts the others, for as long as it does so.
    SigpipeBlockedHere()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &previous);
    }
    ~SigpipeBlockedHere() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }

private:
    sigset_t previous;
};

// Made anew for each request and holding nothing but the reference, so what requests share lives
// in the service, which must outlive its handlers.
class ServiceHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit ServiceHandler(KelPresetService& owner) : service(owner) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
    {
        service.handle(request, response);
    }

private:
    KelPresetService& service;
};

class ServiceHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit ServiceHandlerFactory(KelPresetService& owner) : service(owner) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        // The HTTP connection that asked for the handler owns it and deletes it after the request.
        return new ServiceHandler(service);
    }

private:
    KelPresetService& service;
};

// Appends the stream to body and gives false once body passes maxRequestSize. The test follows the
// append, so body can exceed the limit by up to one block before reading stops.
bool readBody(std::istream& in, std::string& body)
{
    char block[8192];
    // read() fails on a block it cannot fill, yet gcount() still tells what came. A body of 10000
    // bytes gives 8192, then a failed read with 1808 that is kept, then a read of 0 that ends the
    // loop.
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        body.append(block, static_cast<std::size_t>(in.gcount()));
        if (body.size() > maxRequestSize)
            return false;
    }
    return true;
}

void sendPlain(Poco::Net::HTTPServerResponse& response, Poco::Net::HTTPResponse::HTTPStatus status,
               const std::string& contentType, const std::string& text)
{
    response.setStatusAndReason(status);
    response.setContentType(contentType);
    // The length must be set before send(), which writes the header.
    response.setContentLength(static_cast<std::streamsize>(text.size()));
    response.send() << text;
}

} // namespace

// The service ends its connections itself rather than through
// HTTPServer::stopAll: that one reaches every connection through an event
// whose entries a connection thread removes while the stopping thread still
// walks a copy of them, and it sets each connection's stop flag without a
// lock. Here a connection registers with the service for its lifetime, and
// the service shuts down the registered sockets under its own lock.
class KelPresetService::Connection : public Poco::Net::HTTPServerConnection {
public:
    Connection(const Poco::Net::StreamSocket& socket, Poco::Net::HTTPServerParams::Ptr params,
               Poco::Net::HTTPRequestHandlerFactory::Ptr handlers, KelPresetService& owner, unsigned itsPeriod)
        : HTTPServerConnection(socket, params, handlers), service(owner)
    {
        // The base class is complete by now, so connectionBegun may already use the socket to shut
        // this connection down.
        service.connectionBegun(*this, itsPeriod);
    }
    // Runs before the base class closes the socket, and waits for connectionsLock. A connection
    // that abortConnections finds in the set is therefore still whole.
    ~Connection() override { service.connectionEnded(*this); }

    // Ends the connection: its thread's next read or wait sees the end of
    // the stream. Called under the service's connectionsLock.
    void shutDown()
    {
        try {
            socket().shutdown();
        } catch (Poco::Exception&) {
            // Closed already (a reset by fault switch) or the client has gone.
        }
    }

private:
    KelPresetService& service;
};

// Belongs to one server and stamps its connections with the period that was current when that
// server began to listen. connectionBegun uses the stamp to tell connections of a stopped server
// from those of its successor.
class KelPresetService::ConnectionFactory : public Poco::Net::TCPServerConnectionFactory {
public:
    ConnectionFactory(KelPresetService& owner, unsigned itsPeriod, Poco::Net::HTTPServerParams::Ptr serverParams)
        : service(owner), period(itsPeriod), params(std::move(serverParams)), handlers(new ServiceHandlerFactory(owner))
    {
    }
    Poco::Net::TCPServerConnection* createConnection(const Poco::Net::StreamSocket& socket) override
    {
        // The server that calls this takes ownership and deletes the connection when its thread is
        // done with it.
        return new Connection(socket, params, handlers, service, period);
    }

private:
    KelPresetService& service;
    const unsigned period;
    const Poco::Net::HTTPServerParams::Ptr params;
    const Poco::Net::HTTPRequestHandlerFactory::Ptr handlers;
};

// Prepares the folder, the catalogue, the key pair and the commands, but opens no port; that is
// left to start(). A failure with the keys throws, so no service exists without a usable private
// key.
KelPresetService::KelPresetService(const std::string& dataFolder) : folder(dataFolder)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    Poco::File(folder).createDirectories();
    store = std::make_unique<KelServiceCatalogue>(folder + "catalogue.s3db");

    const std::string privatePath = folder + "service-private.pem";
    // The pair is made only when there is no private key, so a folder keeps its identity from run
    // to run and clients can go on using the public key they hold.
    if (!Poco::File(privatePath).exists()) {
        KelEnvelope::Key made = envelope.generateKey(1024);
        const std::string privatePem = made ? KelEnvelope::privateKeyPem(made.get()) : std::string();
        const std::string publicPem = made ? KelEnvelope::publicKeyPem(made.get()) : std::string();
        // An empty text stands for a failed step here, including a failed generateKey. The private
        // key is written first; if that fails, the public one is not written at all.
        if (privatePem.empty() || publicPem.empty() || !KelEnvelope::writeSecretFile(privatePath, privatePem)
            || !KelEnvelope::writeSecretFile(publicKeyPath(), publicPem))
            throw Poco::IOException("cannot make the service key pair in " + folder, KelEnvelope::libraryError());
    }
    // Read back from the file even when just made, so new and old folders take the same path and
    // an unreadable file shows up at once.
    privateKey = envelope.readPrivateKey(privatePath);
    if (!privateKey)
        throw Poco::IOException("cannot read the service key " + privatePath, KelEnvelope::libraryError());
    // A folder copied without its public key gets it back from the private one.
    if (!Poco::File(publicKeyPath()).exists()
        && !KelEnvelope::writeSecretFile(publicKeyPath(), KelEnvelope::publicKeyPem(privateKey.get())))
        throw Poco::IOException("cannot write " + publicKeyPath());
    registerBaseCommands();
    registerCatalogueCommands();
    registerDownloadCommands();
    registerUploadCommands();
}

KelPresetService::~KelPresetService()
{
    // Connection threads use the service through references, so they have to end before its
    // members are destroyed.
    stop();
}

std::string KelPresetService::publicKeyPath() const
{
    return folder + "service-public.pem";
}

// The port is known only after listen() has stored boundPort, so ask for the URL after start().
std::string KelPresetService::listenerURL() const
{
    return "http://127.0.0.1:" + std::to_string(boundPort) + listenerPath;
}

void KelPresetService::start(Poco::UInt16 port)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // Clears what an earlier stop() left set; otherwise a held reply would be dropped at once
        // after a restart.
        stopping = false;
    }
    // Must come before the pool and the server, since both start threads that take over this
    // thread's signal mask.
    SigpipeBlockedHere blocked;
    if (!threads)
        threads = std::make_unique<Poco::ThreadPool>(2, 32, 60, 0);
    listen(port);
}

// Opens the port and starts a server on it. Used by start() and again by setRefusing(false), each
// with SIGPIPE blocked and with the thread pool in place.
void KelPresetService::listen(Poco::UInt16 port)
{
    Poco::Net::ServerSocket socket;
    socket.bind(Poco::Net::SocketAddress("127.0.0.1", port), true);
    socket.listen(64);
    // With port 0 the system picks a free port, so the real one is read back from the socket.
    // setRefusing(false) needs it to return to the same address.
    boundPort = socket.address().port();
    // The connection factory and the server each hold a reference.
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    params->setKeepAlive(true);
    params->setKeepAliveTimeout(Poco::Timespan(30, 0));
    // In Poco, 0 means no limit on the requests of one connection.
    params->setMaxKeepAliveRequests(0);
    params->setMaxThreads(32);
    params->setMaxQueued(64);
    // Poco sockets are handles to one shared socket, so closing this copy later closes the one the
    // server accepts on.
    listening = socket;
    // Read under the lock that abortConnections holds when it raises the period. If this server
    // gets 3 and is later stopped, the period becomes 4 and its late connections no longer match.
    unsigned itsPeriod;
    {
        std::lock_guard<std::mutex> guard(connectionsLock);
        itsPeriod = period;
    }
    server = std::make_unique<Poco::Net::TCPServer>(new ConnectionFactory(*this, itsPeriod, params), *threads, socket,
                                                    params);
    server->start();
}

// Registration and the period test share one lock with abortConnections. A connection is thus
// either in the set when that walks it, or arrives later and sees the new period; none slips
// between.
void KelPresetService::connectionBegun(Connection& connection, unsigned itsPeriod)
{
    std::lock_guard<std::mutex> guard(connectionsLock);
    // Accepted just before its server stopped: refused like the rest.
    if (itsPeriod != period)
        connection.shutDown();
    else
        connections.insert(&connection);
}

// Erasing a connection that was refused, and so never inserted, does nothing.
void KelPresetService::connectionEnded(Connection& connection)
{
    std::lock_guard<std::mutex> guard(connectionsLock);
    connections.erase(&connection);
}

// Only shuts the sockets down; the connections leave the set later, from their own threads.
// Destructors wait for the lock, so the set does not change during the walk.
void KelPresetService::abortConnections()
{
    std::lock_guard<std::mutex> guard(connectionsLock);
    ++period;
    for (Connection* connection : connections)
        connection->shutDown();
}

// The order matters: wake held replies, stop accepting, end open connections, and only then join
// the threads. Joining earlier would wait on threads that sit in a held reply or in a read from an
// idle client.
void KelPresetService::stop()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // Set under the lock, so a handler between testing its condition and going to sleep cannot
        // miss the wake-up.
        stopping = true;
    }
    heldChanged.notify_all();
    // There is no server while the service is refusing, or before start().
    if (server)
        server->stop();
    listening.close();
    abortConnections();
    // Destroyed only once no connection thread runs any more (see retired).
    if (threads)
        threads->joinAll();
    server.reset();
    retired.clear();
}

void KelPresetService::setRefusing(bool refusing)
{
    if (refusing) {
        if (server) {
            server->stop();
            // New connections are refused from here on, as by a stopped service.
            listening.close();
            abortConnections();
            // Connection threads may still be using the server, so it is kept until stop() has
            // joined them. The move leaves server null, which is how the other branch and a
            // repeated call know the state.
            retired.push_back(std::move(server));
        }
    } else if (!server) {
        SigpipeBlockedHere blocked;
        // The same port again, so the address clients already have works once more.
        listen(boundPort);
    }
}

// A later registration under the same name replaces the earlier one.
void KelPresetService::registerCommand(const std::string& name, CommandHandler handler)
{
    std::lock_guard<std::mutex> guard(lock);
    commands[name] = std::move(handler);
}

// Returns a copy, empty for an unknown name, so the caller can run it without holding the lock.
KelPresetService::CommandHandler KelPresetService::commandHandler(const std::string& name)
{
    std::lock_guard<std::mutex> guard(lock);
    const auto found = commands.find(name);
    return found == commands.end() ? CommandHandler() : found->second;
}

void KelPresetService::injectFault(Fault fault, int times)
{
    std::lock_guard<std::mutex> guard(lock);
    // Counts add up: two calls with 2 make the next four chances of this fault fire.
    faults[fault] += times;
}

void KelPresetService::clearFaults()
{
    std::lock_guard<std::mutex> guard(lock);
    faults.clear();
}

// Uses up one occurrence of the fault if any is left. It takes lock itself, and the mutex is not
// recursive, so it must not be called with lock held.
bool KelPresetService::takeFault(Fault fault)
{
    std::lock_guard<std::mutex> guard(lock);
    auto found = faults.find(fault);
    if (found == faults.end() || found->second <= 0)
        return false;
    --found->second;
    return true;
}

int KelPresetService::heldCount()
{
    std::lock_guard<std::mutex> guard(lock);
    return held;
}

void KelPresetService::releaseHeld()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // Set only when a reply is waiting. Otherwise the flag would stay set and let the next
        // held reply through at once.
        releasing = held > 0;
    }
    heldChanged.notify_all();
}

std::vector<KelPresetService::Request> KelPresetService::requests()
{
    std::lock_guard<std::mutex> guard(lock);
    return recorded;
}

void KelPresetService::clearRequests()
{
    std::lock_guard<std::mutex> guard(lock);
    recorded.clear();
}

void KelPresetService::registerBaseCommands()
{
    registerCommand("ping", [this](const Request& request, picojson::object& reply) {
        const picojson::value& userKey = request.members.objectMember("userKey");
        const picojson::value& designerKey = request.members.objectMember("designerKey");
        reply["load"] = picojson::value(store->settingDouble("load", 1.0));
        // A key that is not a string is looked up as an empty one, so ping still answers instead
        // of failing.
        reply["uid"] = picojson::value(static_cast<std::int32_t>(
            store->userForKey(userKey.is<std::string>() ? userKey.get<std::string>() : std::string())));
        reply["did"] = picojson::value(static_cast<std::int32_t>(
            store->designerForKey(designerKey.is<std::string>() ? designerKey.get<std::string>() : std::string())));
        reply["sql"] = picojson::value(store->setting("pingSql", ""));
    });
    registerCommand("checkVersion", [this](const Request&, picojson::object& reply) {
        reply["VERSION"] = picojson::value(static_cast<std::int32_t>(store->settingInt("latestVersionMajor", 1)));
        reply["SUBVERSION"] = picojson::value(static_cast<std::int32_t>(store->settingInt("latestVersionMinor", 7)));
    });
}

void KelPresetService::setStrict(bool strict)
{
    std::lock_guard<std::mutex> guard(lock);
    strictOrder = strict;
}

std::vector<std::string> KelPresetService::orderViolations()
{
    std::lock_guard<std::mutex> guard(lock);
    return violations;
}

// Builds the body in a fixed order: seal if asked, add the digest member, write out the text, sign
// it, then damage the digest if a fault says so. Gives false with why set when a step fails.
bool KelPresetService::replyText(const picojson::object& reply, bool seal, const std::string& pubkey,
                                 std::string& text, std::string& why)
{
    picojson::value outer;
    if (seal) {
        KelEnvelope::Key clientKey = envelope.publicKeyFromBody(pubkey);
        if (!clientKey) {
            why = "the request's pubkey is not a public key";
            return false;
        }
        std::string inner;
        picojson::value(reply).writeTo(inner);
        std::string sealed;
        if (!envelope.seal(clientKey.get(), inner, sealed, why))
            return false;
        // The sealed form is parsed back into an object because the MD5 member has to stand beside
        // its members, outside the sealed part. The parser cannot take the leading data=, so it is
        // cut off.
        std::istringstream in(sealed.substr(std::strlen("data=")));
        if (!(in >> outer) || !outer.is<picojson::object>()) {
            why = "sealed reply does not parse";
            return false;
        }
    } else {
        outer = picojson::value(reply);
    }
    const bool withDigest = !takeFault(Fault::missingDigest);
    // The check text holds the digest's place while the reply is written out, since the digest can
    // only be worked out on the finished text.
    if (withDigest)
        outer.get<picojson::object>()["MD5"] = picojson::value(checkText);
    text.clear();
    outer.writeTo(text);
    if (withDigest && !KelEnvelope::signDigest(text, checkText)) {
        why = "cannot sign the reply";
        return false;
    }
    const std::size_t digest = text.find(KelEnvelope::digestMarker);
    // Without a digest the two faults below are not taken, and stay pending for a later reply.
    if (withDigest && digest != std::string::npos) {
        const std::size_t start = digest + std::strlen(KelEnvelope::digestMarker);
        // The first character always changes: 0 becomes 1, and anything else becomes 0.
        if (takeFault(Fault::badDigest))
            text[start] = text[start] == '0' ? '1' : '0';
        if (takeFault(Fault::upperCaseDigest))
            for (std::size_t i = start; i < start + 32 && i < text.size(); ++i)
                text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    }
    return true;
}

// Takes one request from body to reply: unwrap, parse, record, run the command, apply faults,
// send. Bad commands still get a normal 200 reply with retcode false; other statuses are for a
// wrong path, an oversized body, the html404 fault or a reply that cannot be built.
void KelPresetService::handle(Poco::Net::HTTPServerRequest& httpRequest, Poco::Net::HTTPServerResponse& response)
{
    // Only the path is compared, so a query string after it makes no difference.
    if (Poco::URI(httpRequest.getURI()).getPath() != listenerPath) {
        sendPlain(response, Poco::Net::HTTPResponse::HTTP_NOT_FOUND, "text/plain", "not found\n");
        return;
    }
    std::string body;
    if (!readBody(httpRequest.stream(), body)) {
        sendPlain(response, Poco::Net::HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE, "text/plain", "too large\n");
        return;
    }

    Request request;
    request.clientAddress = httpRequest.clientAddress().toString();
    picojson::object reply;
    reply["retcode"] = picojson::value(true);
    reply["offline"] = picojson::value(false);
    reply["errmsg"] = picojson::value("");
    std::string problem;
    if (body.compare(0, 5, "data=") != 0) {
        problem = "the body does not begin with data=";
    } else {
        picojson::value outer;
        std::istringstream in(body.substr(5));
        if (!(in >> outer) || !outer.is<picojson::object>()) {
            problem = "the body is not a JSON object";
        } else if (outer.objectMember("key").is<std::string>() && outer.objectMember("data").is<std::string>()) {
            request.sealed = true;
            std::string opened;
            std::string why;
            // The opened text carries its own data= in front, which is tested here and cut off
            // below, just as for a plain request.
            if (!envelope.open(privateKey.get(), outer, opened, why) || opened.compare(0, 5, "data=") != 0)
                problem = "cannot open the request: " + why;
            else
                request.text = opened.substr(5);
        } else {
            request.text = body.substr(5);
        }
        if (problem.empty()) {
            std::istringstream text(request.text);
            if (!(text >> request.members) || !request.members.is<picojson::object>())
                problem = "the command is not a JSON object";
            else if (!request.members.objectMember("clientSig").is<std::string>()
                     || request.members.objectMember("clientSig").get<std::string>() != KEL_CLIENT_SIGNATURE)
                problem = "unknown client signature";
        }
    }
    const picojson::value& command = request.members.objectMember("cmd");
    if (command.is<std::string>())
        request.command = command.get<std::string>();
    const picojson::value& pubkeyMember = request.members.objectMember("pubkey");
    const std::string pubkey = pubkeyMember.is<std::string>() ? pubkeyMember.get<std::string>() : std::string();

    CommandHandler handler;
    {
        // One lock covers recording, lookup and the order check. The handler is copied out and
        // runs after the lock is released, so a command may itself call methods that take it.
        std::lock_guard<std::mutex> guard(lock);
        // Recorded before any fault or refusal, so requests() also shows commands that failed to
        // parse or were turned down.
        recorded.push_back(request);
        auto found = commands.find(request.command);
        if (found != commands.end())
            handler = found->second;
        std::string why;
        // The order is checked only when nothing else is wrong, because memberNames expects a text
        // that has already parsed.
        if (strictOrder && problem.empty()
            && !KelMemberOrder::check(request.command, KelMemberOrder::memberNames(request.text), why)) {
            problem = why;
            violations.push_back(why);
        }
    }
    // Taken before the handler runs, so the command has no effect; the request is recorded all the
    // same.
    if (takeFault(Fault::html404)) {
        sendPlain(response, Poco::Net::HTTPResponse::HTTP_NOT_FOUND, "text/html",
                  "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>\n");
        return;
    }
    if (!problem.empty()) {
        reply["retcode"] = picojson::value(false);
        reply["errmsg"] = picojson::value(problem);
        logger().warning(problem);
    } else if (!handler) {
        reply["retcode"] = picojson::value(false);
        reply["errmsg"] = picojson::value("unknown command " + request.command);
    } else {
        try {
            // Members the handler has set before throwing stay in the reply beside the error.
            handler(request, reply);
        } catch (std::exception& e) {
            reply["retcode"] = picojson::value(false);
            reply["errmsg"] = picojson::value(std::string("command failed: ") + e.what());
        }
    }
    // Comes after the handler, so the command has already done its work although the client is
    // told it was refused.
    if (takeFault(Fault::retcodeFalse)) {
        reply["retcode"] = picojson::value(false);
        reply["errmsg"] = picojson::value("refused by fault switch");
    }
    if (takeFault(Fault::offlineTrue))
        reply["offline"] = picojson::value(true);

    std::string text;
    std::string why;
    // A reply is sealed only when the request was and brought a pubkey to seal for; a sealed
    // request without one is answered in the clear.
    if (!replyText(reply, request.sealed && !pubkey.empty(), pubkey, text, why)) {
        logger().warning("cannot build the reply: " + why);
        sendPlain(response, Poco::Net::HTTPResponse::HTTP_BAD_REQUEST, "text/plain", why + "\n");
        return;
    }

    // The reply is complete before it is held, so changes made to the catalogue meanwhile do not
    // show in it.
    if (takeFault(Fault::holdReply)) {
        std::unique_lock<std::mutex> guard(lock);
        ++held;
        heldChanged.notify_all();
        heldChanged.wait(guard, [this] { return releasing || stopping; });
        // The last reply to leave clears the flag. With two held, the first takes held to 1 and
        // leaves releasing set for the second, which takes it to 0 and resets it.
        if (--held == 0)
            releasing = false;
        // Nothing is sent when the service is stopping; stop() ends the connection.
        if (stopping)
            return;
    }

    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_OK);
    response.setContentType("application/json");
    response.setContentLength(static_cast<std::streamsize>(text.size()));
    // The header has promised the full length, so after half of the text the client is still
    // waiting for the rest when the reset comes.
    if (takeFault(Fault::resetMidBody)) {
        std::ostream& out = response.send();
        out.write(text.data(), static_cast<std::streamsize>(text.size() / 2));
        out.flush();
        // Gives the first half time to reach the client, as a reset can discard data still under
        // way.
        Poco::Thread::sleep(20);
        // Linger 0 turns the close into a reset: the client sees its read fail
        // in the middle of the body.
        Poco::Net::StreamSocket& socket = static_cast<Poco::Net::HTTPServerRequestImpl&>(httpRequest).socket();
        // abortConnections may want to shut down this same socket from another thread; the lock
        // keeps the two apart.
        std::lock_guard<std::mutex> guard(connectionsLock);
        socket.setLinger(true, 0);
        socket.close();
        return;
    }
    response.send() << text;
}
