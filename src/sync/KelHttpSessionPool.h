// At most four keep-alive HTTP sessions to the preset service, lent to the
// calls of KelHttpClient so that at most four calls use the network at once.
//
// Threads: any thread may borrow and return. A permit is taken before the
// lock; the lock guards the borrowed list and the idle sessions and is never
// held while a session talks to the network. A session belongs to one call
// from borrowing to returning.
#pragma once

#include <Poco/Semaphore.h>
#include <Poco/URI.h>

#include <list>
#include <mutex>
#include <vector>

namespace Poco {
namespace Net {
class HTTPClientSession;
}
} // namespace Poco

class KelHttpSessionPool {
public:
    static constexpr int capacity = 4;

    explicit KelHttpSessionPool(const Poco::URI& listener);
    // Deletes every idle session; every borrowed one must have come back.
    virtual ~KelHttpSessionPool();
    KelHttpSessionPool(const KelHttpSessionPool&) = delete;
    KelHttpSessionPool& operator=(const KelHttpSessionPool&) = delete;

    // A new session to the listener's host and port (80 when none is
    // given): keep-alive with a 15 s keep-alive time-out, no proxy.
    Poco::Net::HTTPClientSession* createSession();

    // Blocks until a permit is free; the most recently returned idle session,
    // or a new one while fewer than four exist. Never returns null.
    Poco::Net::HTTPClientSession* borrowSession();

    // Takes the session back (kept idle while fewer than four are idle) and
    // releases a permit, even for a session that was not borrowed; throws
    // Poco::SystemException "cannot signal semaphore" when none was taken.
    void returnSession(Poco::Net::HTTPClientSession* session);

    // Closes the connection of a borrowed session from its owner's thread.
    // Goes through the lock so that it never races abortAll.
    void closeSession(Poco::Net::HTTPClientSession* session);

    // Shuts the connection of every borrowed session down, so that a send or
    // receive blocked on it in another thread fails at once; its owner then
    // closes it. Any thread.
    void abortAll();

    // Sessions in existence (idle and borrowed); for tests and logs.
    int sessionCount();

private:
    Poco::URI listener;
    std::mutex lock;
    Poco::Semaphore permits;
    std::list<Poco::Net::HTTPClientSession*> borrowed;
    std::vector<Poco::Net::HTTPClientSession*> idle;
    int existing = 0;
};
