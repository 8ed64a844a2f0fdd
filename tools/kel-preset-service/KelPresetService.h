// kel-preset-service: a stand-in of the maker's preset service that speaks
// the same protocol as the client (KelHttpClient): POST bodies "data=" and
// one JSON object at "/kellistener", sealed requests opened with the
// service's private key, replies sealed to the client's `pubkey` when the
// request was sealed, and the `MD5` member the client's reply check expects.
// It keeps its catalogue in its own SQLite file, records every request for
// tests, and has fault switches with which tests drive the client's error
// paths.
//
// The data folder holds "catalogue.s3db", "service-private.pem" (0600) and
// "service-public.pem" (what a client installs as "server.pem"); the key
// pair is made on first start.
//
// Threads: requests are served on the server's own thread pool; every public
// method may be called from any thread. Lifetime: stop() (or the destructor)
// releases held replies, shuts down the open connections and waits for the
// request threads.
#pragma once

#include "kel-preset-service/KelServiceCatalogue.h"
#include "sync/KelEnvelope.h"
#include "sync/picojson.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Types.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Poco {
class ThreadPool;
namespace Net {
class TCPServer;
class HTTPServerRequest;
class HTTPServerResponse;
} // namespace Net
} // namespace Poco

class KelPresetService {
public:
    // Fault switches; each applies to the next `times` requests that reach
    // the listener path.
    enum class Fault {
        badDigest,       // the MD5 member holds a wrong digest
        missingDigest,   // no MD5 member
        upperCaseDigest, // the right digest in upper case
        html404,         // status 404 with an HTML page
        resetMidBody,    // the header and half the body, then a reset connection
        holdReply,       // the reply waits until releaseHeld() or stop()
        retcodeFalse,    // `retcode` false, `errmsg` set
        offlineTrue,     // `offline` true
    };

    // One request as it arrived.
    struct Request {
        std::string command;       // `cmd`
        bool sealed = false;       // came as a sealed envelope
        std::string text;          // the (opened) body after data=
        picojson::value members;   // its parse (an object when well formed)
        std::string clientAddress; // "host:port" of the connection
    };

    using CommandHandler = std::function<void(const Request& request, picojson::object& reply)>;

    // Opens or creates the data folder, its catalogue and key pair. Throws
    // Poco exceptions when any of them cannot be set up.
    explicit KelPresetService(const std::string& dataFolder);
    ~KelPresetService();
    KelPresetService(const KelPresetService&) = delete;
    KelPresetService& operator=(const KelPresetService&) = delete;

    // Listens on 127.0.0.1:port (0 picks a free port). Throws on failure.
    void start(Poco::UInt16 port = 0);
    void stop();
    Poco::UInt16 port() const { return boundPort; }
    std::string listenerURL() const;
    std::string publicKeyPath() const;
    KelServiceCatalogue& catalogue() { return *store; }

    // Adds or replaces the handler of a command. A handler fills the reply's
    // command members; retcode true, offline false and an empty errmsg are
    // there already, and it may change them.
    void registerCommand(const std::string& name, CommandHandler handler);
    // The handler of a command (empty when none), to wrap it.
    CommandHandler commandHandler(const std::string& name);

    void injectFault(Fault fault, int times = 1);
    void clearFaults();
    // Closes the listening socket so that connections are refused; false
    // listens again on the same port.
    void setRefusing(bool refusing);
    // Replies held by Fault::holdReply: how many wait now, and let them go.
    int heldCount();
    void releaseHeld();

    std::vector<Request> requests();
    void clearRequests();

    // Strict mode: a body whose members are out of the command's form
    // (KelMemberOrder) is refused with retcode false, and the reason kept.
    void setStrict(bool strict);
    std::vector<std::string> orderViolations();

    // Serves one request; called by the server's request handler.
    void handle(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);

private:
    // One client connection being served, and what makes them for one
    // listening period (KelPresetService.cpp).
    class Connection;
    class ConnectionFactory;
    // A connection tells the service when it begins and ends, so that a
    // refused period or stop() can shut it down; one that begins after its
    // listening period has ended is shut down at once.
    void connectionBegun(Connection& connection, unsigned itsPeriod);
    void connectionEnded(Connection& connection);
    // Shuts down every open connection and ends the current listening period.
    void abortConnections();
    bool takeFault(Fault fault);
    void listen(Poco::UInt16 port);
    void registerBaseCommands();
    // The catalogue's synths, tags and store (KelCatalogueCommands.cpp).
    void registerCatalogueCommands();
    // Presets and assets flowing to the client (KelDownloadCommands.cpp).
    void registerDownloadCommands();
    // Presets, assets, tags and ratings flowing in (KelUploadCommands.cpp).
    void registerUploadCommands();
    // The outer reply text: reply itself, or sealed for pubkey; with its MD5.
    bool replyText(const picojson::object& reply, bool seal, const std::string& pubkey, std::string& text,
                   std::string& why);

    std::string folder;
    std::unique_ptr<KelServiceCatalogue> store;
    KelEnvelope envelope;
    KelEnvelope::Key privateKey;
    std::unique_ptr<Poco::ThreadPool> threads;
    std::unique_ptr<Poco::Net::TCPServer> server;
    // Servers stopped by setRefusing, kept until stop() has joined their
    // connection threads: a closing connection unregisters itself from its
    // server's factory, which must outlive it.
    std::vector<std::unique_ptr<Poco::Net::TCPServer>> retired;
    // The current server's listening socket, closed at once when refusing.
    Poco::Net::ServerSocket listening;
    Poco::UInt16 boundPort = 0;

    // The open connections and the listening period that is current; a
    // socket is shut down or closed only under this lock, so that neither
    // touches a descriptor the other has let go.
    std::mutex connectionsLock;
    std::set<Connection*> connections;
    unsigned period = 0;

    std::mutex lock; // guards everything below
    std::condition_variable heldChanged;
    std::map<Fault, int> faults;
    std::map<std::string, CommandHandler> commands;
    std::vector<Request> recorded;
    std::vector<std::string> violations;
    bool strictOrder = false;
    int held = 0;
    bool releasing = false;
    bool stopping = false;
};
