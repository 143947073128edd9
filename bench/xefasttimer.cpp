// A block timer sits in the hottest paths of the frame: starting and stopping
// one must cost a few memory operations and one time-stamp read. Measures a
// nested pair of timers against the bare time-stamp reads they make.

#include "xefasttimer.h"
#include "xetracethreadrecorder.h"

#include <benchmark/benchmark.h>

namespace
{
XeTrace::BlockTimerStatHandle sOuter("bench_outer");
XeTrace::BlockTimerStatHandle sInner("bench_inner");

void BM_TimeStampReads(benchmark::State& state)
{
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(XeTrace::BlockTimer::getCPUClockCount64());
        benchmark::DoNotOptimize(XeTrace::BlockTimer::getCPUClockCount64());
    }
}
BENCHMARK(BM_TimeStampReads);

void BM_NestedBlockTimers(benchmark::State& state)
{
    XeTrace::ThreadRecorder recorder;
    XeTrace::BlockTimer outer(sOuter);
    for (auto _ : state)
    {
        XeTrace::BlockTimer inner(sInner);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_NestedBlockTimers);
} // namespace
