// Where the library holding this code lives on disk.
#pragma once

#include <string>

namespace Vantor {
namespace os {

// Full path of the shared object (or program) that contains this function,
// empty when it cannot be found.
std::string currentModulePath();

// The folder of currentModulePath() without a trailing "/", empty when unknown.
std::string currentModuleFolder();

} // namespace os
} // namespace Vantor
