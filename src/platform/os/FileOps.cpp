/*
 * Failures reach the caller as a return value and, except in readRetrying, which leaves errno, as
 * a text in error. A replacing write fills a sibling file of a unique name, so path itself changes
 * only at the final rename. The rename that must not replace lets the kernel refuse an existing
 * target, since a check made beforehand could be outdated by the time of the rename.
 */
#include "platform/os/FileOps.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vantor {
namespace os {

namespace {

// Takes the code by value because a cleanup's close and unlink may overwrite errno before the text
// is built.
bool fail(std::string& error, const char* what, int code)
{
    error = std::string(what) + ": " + std::strerror(code);
    return false;
}

WriteResult failWrite(std::string& error, const char* what, int code)
{
    fail(error, what, code);
    return WriteResult::writeFailed;
}

} // namespace

long readRetrying(int fd, void* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0 || errno != EINTR)
            return static_cast<long>(got);
    }
}

WriteResult writeFileReplacing(const std::string& path, const void* data, std::size_t size, std::string& error)
{
    // In the same folder as path, since rename cannot cross file systems; mkstemp overwrites the
    // six X in place.
    std::string temporary = path + ".partXXXXXX";
    int fd = ::mkstemp(&temporary[0]);
    if (fd < 0) {
        fail(error, "cannot create", errno);
        return WriteResult::openFailed;
    }
    ::fchmod(fd, 0644);

    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        ssize_t written = ::write(fd, bytes + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write that returns 0 sets no errno, so it is reported as a full disk.
            const int code = written < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(temporary.c_str());
            return failWrite(error, "cannot write", code);
        }
        // A write may be partial: with 4096 of 10000 bytes stored, the next turn writes 5904 from
        // offset 4096.
        done += static_cast<std::size_t>(written);
    }
    // Flushed before the rename, or a crash could leave path naming a file whose data never
    // reached the disk.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return failWrite(error, "cannot flush", code);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return failWrite(error, "cannot rename into place", code);
    }
    return WriteResult::written;
}

bool renameNoReplace(const std::string& from, const std::string& to, std::string& error)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Only an unsupported flag or call goes on to the fallback; EEXIST, for one, is final.
    if (errno != EINVAL && errno != ENOSYS)
        return fail(error, "cannot rename", errno);
    // A file system without RENAME_NOREPLACE: a hard link fails on an
    // existing target just the same.
    if (::link(from.c_str(), to.c_str()) != 0)
        return fail(error, "cannot rename", errno);
    ::unlink(from.c_str());
    return true;
}

int openRegularFile(const std::string& path, std::string& error)
{
    // Non-blocking, so that opening a FIFO returns at once; fstat then tells
    // what was opened, on the very file that will be read.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        fail(error, "open", errno);
        return -1;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        fail(error, "fstat", errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        error = "not a regular file";
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace os
} // namespace Vantor
