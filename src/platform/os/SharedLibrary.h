// Loading plug-in libraries: open with every symbol bound at once and kept
// private to the library (so that a hosted plug-in's symbols never replace
// another's), look a symbol up, and unload.
#pragma once

#include <string>

namespace Vantor {
namespace os {

using LibraryHandle = void*;

// Opens the library at path; null on failure, with the loader's reason in error.
LibraryHandle openLibrary(const std::string& path, std::string& error);

// The address of the exported symbol name, or null.
void* findSymbol(LibraryHandle library, const char* name);

// Unloads a library opened by openLibrary; null does nothing.
void closeLibrary(LibraryHandle library);

} // namespace os
} // namespace Vantor
