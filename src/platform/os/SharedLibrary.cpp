/*
 * Thin layer over the dynamic loader: a handle from openLibrary serves findSymbol until
 * closeLibrary gives it up.
 */
#include "platform/os/SharedLibrary.h"

#include <dlfcn.h>

namespace Vantor {
namespace os {

LibraryHandle openLibrary(const std::string& path, std::string& error, Unloading unloading)
{
    // RTLD_NODELETE keeps the library mapped even after its last dlclose.
    const int kept = unloading == Unloading::never ? RTLD_NODELETE : 0;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | kept);
    if (!handle) {
        // Read once into a variable, because dlerror clears its message when called.
        const char* reason = ::dlerror();
        error = reason ? reason : "cannot load " + path;
    }
    return handle;
}

void* findSymbol(LibraryHandle library, const char* name)
{
    return library ? ::dlsym(library, name) : nullptr;
}

void closeLibrary(LibraryHandle library)
{
    if (library)
        ::dlclose(library);
}

} // namespace os
} // namespace Vantor
