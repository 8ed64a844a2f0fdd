// Kel's own thread pool.
#include "core/KelThreadPool.h"

namespace {
// Idle threads end after this many seconds.
constexpr int idleSeconds = 60;
constexpr int maxThreads = 16;
} // namespace

KelThreadPool::KelThreadPool() : Poco::ThreadPool("Kel", 1, maxThreads, idleSeconds)
{
}
