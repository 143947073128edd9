// An uncontended lock and unlock of XeMutex, the recursive mutex behind most
// shared state, against std::recursive_mutex doing the same.
#include "xemutex.h"

#include <benchmark/benchmark.h>

#include <mutex>

namespace
{
void BM_XeMutexLockUnlock(benchmark::State& state)
{
    XeMutex mutex;
    for (auto _ : state)
    {
        mutex.lock();
        mutex.unlock();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_XeMutexLockUnlock);

void BM_StdRecursiveMutexLockUnlock(benchmark::State& state)
{
    std::recursive_mutex mutex;
    for (auto _ : state)
    {
        mutex.lock();
        mutex.unlock();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StdRecursiveMutexLockUnlock);
} // namespace
