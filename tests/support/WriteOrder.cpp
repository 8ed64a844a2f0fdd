/*
 * Watches several folders through one non-blocking inotify descriptor, so the kernel queues events
 * from all of them in a single sequence, and turns that queue into file names on request.
 */
#include "support/WriteOrder.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <stdexcept>

WriteOrder::WriteOrder(const std::vector<std::string>& folders) : descriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    for (const std::string& folder : folders)
        if (descriptor < 0 || ::inotify_add_watch(descriptor, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
            // The destructor does not run when a constructor throws, so the descriptor is closed
            // here.
            if (descriptor >= 0)
                ::close(descriptor);
            throw std::runtime_error("inotify on " + folder);
        }
}

WriteOrder::~WriteOrder()
{
    ::close(descriptor);
}

std::vector<std::string> WriteOrder::take(const std::set<std::string>& asked)
{
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[8192];
    ssize_t got;
    // Once the queue is empty the read fails instead of blocking, which ends the loop.
    while ((got = ::read(descriptor, buffer, sizeof(buffer))) > 0)
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && asked.count(event->name))
                names.emplace_back(event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    return names;
}
