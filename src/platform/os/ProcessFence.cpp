// Linux: membarrier(2) with the private expedited command, which interrupts
// only the CPUs that run a thread of this process.
#include "platform/os/ProcessFence.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Vantor {
namespace os {

namespace {

long membarrier(int command)
{
    return ::syscall(SYS_membarrier, command, 0, 0);
}

bool registerProcess()
{
    const long commands = membarrier(MEMBARRIER_CMD_QUERY);
    if (commands < 0 || !(commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED))
        return false;
    return membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
}

} // namespace

bool processFenceAvailable()
{
    static const bool available = registerProcess();
    return available;
}

void processFence()
{
    membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
}

} // namespace os
} // namespace Vantor
