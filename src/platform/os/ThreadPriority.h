// The scheduling priority of the calling thread, for the background tasks
// that must never compete with the host's audio and GUI threads.
#pragma once

namespace Vantor {
namespace os {

// Gives the calling thread the lowest priority the system offers to an
// unprivileged process (nice 19). False, with errno kept, when refused.
bool lowerCurrentThreadPriority();

} // namespace os
} // namespace Vantor
