// A log statement whose call site has decided "off" must cost next to
// nothing: one flag test and one cached answer, no lock, no string work.

#include "xeerror.h"
#include "xeerrorstate.h"

#include <benchmark/benchmark.h>

static void BM_DisabledStatement(benchmark::State& state)
{
    XeError::resetSettings();
    XeError::getSettings()->defaultLevel = XeError::LEVEL_WARN;
    int value = 0;
    for (auto _ : state)
    {
        XE_DEBUGS("Bench") << "value " << value;
        benchmark::DoNotOptimize(++value);
    }
}
BENCHMARK(BM_DisabledStatement);

static void BM_EmptyLoop(benchmark::State& state)
{
    int value = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(++value);
    }
}
BENCHMARK(BM_EmptyLoop);
