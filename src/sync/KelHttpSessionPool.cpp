// The session pool of the preset service client (see KelHttpSessionPool.h).
#include "sync/KelHttpSessionPool.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Exception.h>
#include <Poco/Timespan.h>

#include <algorithm>

KelHttpSessionPool::KelHttpSessionPool(const Poco::URI& listenerAddress)
    : listener(listenerAddress), permits(capacity, capacity)
{
}

KelHttpSessionPool::~KelHttpSessionPool()
{
    std::lock_guard<std::mutex> guard(lock);
    for (Poco::Net::HTTPClientSession* session : idle)
        delete session;
    idle.clear();
}

Poco::Net::HTTPClientSession* KelHttpSessionPool::createSession()
{
    const Poco::UInt16 port = listener.getPort() ? listener.getPort() : 80;
    auto* session = new Poco::Net::HTTPClientSession(listener.getHost(), port);
    session->setKeepAlive(true);
    session->setKeepAliveTimeout(Poco::Timespan(15, 0));
    return session;
}

Poco::Net::HTTPClientSession* KelHttpSessionPool::borrowSession()
{
    for (;;) {
        permits.wait();
        std::lock_guard<std::mutex> guard(lock);
        Poco::Net::HTTPClientSession* session = nullptr;
        if (!idle.empty()) {
            session = idle.back();
            idle.pop_back();
        } else if (existing < capacity) {
            session = createSession();
            ++existing;
        }
        if (session) {
            borrowed.push_back(session);
            return session;
        }
        // Only reachable if sessions were lost; give the permit back and wait again.
        permits.set();
    }
}

void KelHttpSessionPool::returnSession(Poco::Net::HTTPClientSession* session)
{
    std::lock_guard<std::mutex> guard(lock);
    auto found = std::find(borrowed.begin(), borrowed.end(), session);
    if (found != borrowed.end()) {
        borrowed.erase(found);
        if (static_cast<int>(idle.size()) < capacity) {
            idle.push_back(session);
        } else {
            delete session;
            --existing;
        }
    }
    try {
        permits.set();
    } catch (Poco::SystemException&) {
        throw Poco::SystemException("cannot signal semaphore");
    }
}

void KelHttpSessionPool::closeSession(Poco::Net::HTTPClientSession* session)
{
    std::lock_guard<std::mutex> guard(lock);
    try {
        session->reset();
    } catch (...) {
    }
}

void KelHttpSessionPool::abortAll()
{
    std::lock_guard<std::mutex> guard(lock);
    for (Poco::Net::HTTPClientSession* session : borrowed) {
        // Only a shutdown wakes a thread blocked in recv or send on Linux;
        // closing the descriptor under it would not, and could hand its
        // number to another socket while the owner still uses it.
        try {
            session->socket().shutdown();
        } catch (...) {
            // Not connected: nothing is blocked on it.
        }
    }
}

int KelHttpSessionPool::sessionCount()
{
    std::lock_guard<std::mutex> guard(lock);
    return existing;
}
