// File operations the stores rely on for not losing data: writing a whole
// file through a temporary file renamed into place, and renaming without ever
// replacing an existing file; and opening a file that is read only when it
// is a regular file, so that a FIFO or a device in its place cannot block.
#pragma once

#include <cstddef>
#include <string>

namespace Vantor {
namespace os {

enum class WriteResult { written, openFailed, writeFailed };

// Writes size bytes to a temporary file beside path, flushes it to disk and
// renames it over path. On failure the old file (if any) is untouched, no
// temporary file is left and error says why: openFailed when no file could
// be made in the folder, writeFailed when the bytes could not be stored.
WriteResult writeFileReplacing(const std::string& path, const void* data, std::size_t size, std::string& error);

// Renames from to to, failing (EEXIST) when to exists: never replaces a file.
bool renameNoReplace(const std::string& from, const std::string& to, std::string& error);

// Opens path for reading when it is a regular file: a descriptor the caller
// closes, or -1 and error saying why ("not a regular file" for a FIFO, a
// folder or a device, which are never waited on).
int openRegularFile(const std::string& path, std::string& error);

// read(2) of up to size bytes from fd, tried again as long as a signal
// interrupts it: the bytes read, 0 at the end of the file, or -1 with errno.
long readRetrying(int fd, void* buffer, std::size_t size);

} // namespace os
} // namespace Vantor
