// How a program of our own (never the plug-in, whose host owns the process)
// asks the C library to treat freed memory.
#pragma once

namespace Vantor {
namespace os {

// Keeps up to a few megabytes of freed memory at the top of each allocator
// heap instead of handing it back to the kernel at once. A sync allocates and
// frees the same few hundred kilobytes for every preset; handing them back
// and faulting them in again each time costs a page-table flush on every
// processor the program runs on, about a sixth of the CPU time of a sync.
// Memory use stays bounded (the kept part per heap is capped). Call once,
// early in main.
void keepFreedMemoryForReuse();

} // namespace os
} // namespace Vantor
