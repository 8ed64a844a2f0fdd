/*
 * Asks the dynamic loader which loaded object contains a function defined here, and cuts the
 * folder from that path.
 */
#include "platform/os/ModulePath.h"

#include <dlfcn.h>

namespace Vantor {
namespace os {

std::string currentModulePath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&currentModulePath), &info) == 0 || !info.dli_fname)
        return std::string();
    return info.dli_fname;
}

std::string currentModuleFolder()
{
    std::string path = currentModulePath();
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    // For "/opt/x/a.so" the last slash is at 6, giving "/opt/x".
    return path.substr(0, slash);
}

} // namespace os
} // namespace Vantor
