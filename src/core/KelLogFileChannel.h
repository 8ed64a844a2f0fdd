// The log file channel that doubles as the single-instance test: the file is
// opened for appending and held with an exclusive, non-blocking flock for the
// channel's lifetime, so a second process of the same program on the same
// home folder is refused, while readers can still read the log. The file is
// never rotated.
#pragma once

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Exception.h>
#include <Poco/Mutex.h>

#include <string>

// The refusal of a log file another process holds: the single-instance
// test's "already running" case, apart from a file that cannot be opened.
POCO_DECLARE_EXCEPTION(, KelLogHeldException, Poco::OpenFileException)

class KelLogFileChannel : public Poco::Channel {
public:
    // The channel of this process for the path: one already open is shared
    // (instances in one process share one log), otherwise a new one is opened.
    // Throws Poco::OpenFileException when the file cannot be opened, its
    // KelLogHeldException when another process holds it.
    static Poco::AutoPtr<KelLogFileChannel> openShared(const std::string& path);
    // Closes every channel openShared gave out, giving back files and locks,
    // and forgets them: the next openShared opens anew. A channel still held
    // somewhere logs nothing more.
    static void closeShared();

    void open() override;
    void close() override;
    void log(const Poco::Message& message) override;
    const std::string& path() const { return filePath; }

protected:
    explicit KelLogFileChannel(const std::string& path);
    ~KelLogFileChannel() override;

private:
    std::string filePath;
    int fd = -1;
    Poco::FastMutex lock;
};
