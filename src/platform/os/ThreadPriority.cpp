// On Linux a nice value belongs to a thread, named by its kernel thread id.
#include "platform/os/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Vantor {
namespace os {

bool lowerCurrentThreadPriority()
{
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    return ::setpriority(PRIO_PROCESS, thread, 19) == 0;
}

} // namespace os
} // namespace Vantor
