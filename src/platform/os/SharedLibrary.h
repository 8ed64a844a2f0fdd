// Loading plug-in libraries: open with every symbol bound at once and kept
// private to the library (so that a hosted plug-in's symbols never replace
// another's), look a symbol up, and close.
#pragma once

#include <string>

namespace Vantor {
namespace os {

using LibraryHandle = void*;

// Whether closing a library's last handle unloads it. A hosted instrument's
// library is kept for the life of the process: libraries that register
// process-wide things (GLib and Qt types, atexit handlers, thread-local
// destructors) crash when they are loaded a second time, or when what they
// registered outlives their code.
enum class Unloading { onLastClose, never };

// Opens the library at path; null on failure, with the loader's reason in error.
LibraryHandle openLibrary(const std::string& path, std::string& error,
                          Unloading unloading = Unloading::onLastClose);

// The address of the exported symbol name, or null.
void* findSymbol(LibraryHandle library, const char* name);

// Closes a handle of openLibrary, unloading the library with its last
// handle unless it was opened never to unload; null does nothing.
void closeLibrary(LibraryHandle library);

} // namespace os
} // namespace Vantor
