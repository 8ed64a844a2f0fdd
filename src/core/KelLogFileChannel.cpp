#include "core/KelLogFileChannel.h"

#include <Poco/Exception.h>
#include <Poco/Message.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Open channels of this process by path. A channel stays open after the
// configuration that opened it is deleted, so that a configuration made again
// finds its own log open and locked (a second open file would be refused by
// the lock it holds itself), until closeShared.
std::mutex registryLock;
std::map<std::string, Poco::AutoPtr<KelLogFileChannel>>& openChannels()
{
    static auto* channels = new std::map<std::string, Poco::AutoPtr<KelLogFileChannel>>();
    return *channels;
}

} // namespace

POCO_IMPLEMENT_EXCEPTION(KelLogHeldException, Poco::OpenFileException, "The log file is held by another process")

Poco::AutoPtr<KelLogFileChannel> KelLogFileChannel::openShared(const std::string& path)
{
    std::lock_guard<std::mutex> guard(registryLock);
    auto found = openChannels().find(path);
    if (found != openChannels().end())
        return found->second;
    Poco::AutoPtr<KelLogFileChannel> channel(new KelLogFileChannel(path));
    channel->open();
    openChannels()[path] = channel;
    return channel;
}

void KelLogFileChannel::closeShared()
{
    std::map<std::string, Poco::AutoPtr<KelLogFileChannel>> closing;
    {
        std::lock_guard<std::mutex> guard(registryLock);
        closing.swap(openChannels());
    }
    for (auto& entry : closing)
        entry.second->close();
}

KelLogFileChannel::KelLogFileChannel(const std::string& path) : filePath(path)
{
}

KelLogFileChannel::~KelLogFileChannel()
{
    close();
}

void KelLogFileChannel::open()
{
    Poco::FastMutex::ScopedLock guard(lock);
    if (fd >= 0)
        return;
    int file = ::open(filePath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0)
        throw Poco::OpenFileException(filePath, std::strerror(errno));
    if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(file);
        if (error == EWOULDBLOCK)
            throw KelLogHeldException(filePath, std::strerror(error));
        throw Poco::OpenFileException(filePath, std::strerror(error));
    }
    fd = file;
}

void KelLogFileChannel::close()
{
    Poco::FastMutex::ScopedLock guard(lock);
    if (fd >= 0) {
        ::close(fd);   // releases the flock
        fd = -1;
    }
}

void KelLogFileChannel::log(const Poco::Message& message)
{
    Poco::FastMutex::ScopedLock guard(lock);
    if (fd < 0)
        return;
    std::string line = message.getText();
    line += '\n';
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;   // a full disk must not take the program down
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}
