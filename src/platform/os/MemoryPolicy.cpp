// The allocator policy of our own programs (see MemoryPolicy.h).
#include "platform/os/MemoryPolicy.h"

#include <malloc.h>

namespace Vantor {
namespace os {

void keepFreedMemoryForReuse()
{
    constexpr int keptBytes = 4 * 1024 * 1024;
    ::mallopt(M_TRIM_THRESHOLD, keptBytes);
}

} // namespace os
} // namespace Vantor
