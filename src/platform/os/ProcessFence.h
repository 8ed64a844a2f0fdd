// A full memory barrier on every running thread of the process, paid for by
// the rare caller only: the frequent side of a store-then-load handshake
// (the audio thread marking what it renders) then needs no locked
// instruction, only a compiler barrier.
#pragma once

namespace Vantor {
namespace os {

// Whether processFence works here; registers the process on first use (any
// thread). Without it both sides of a handshake need full barriers.
bool processFenceAvailable();

// Orders the caller's earlier stores before its later loads as seen from
// every other thread, and each running thread's own accesses likewise.
// Only when processFenceAvailable(); a system call that interrupts the CPUs
// running the process's threads, some microseconds.
void processFence();

} // namespace os
} // namespace Vantor
