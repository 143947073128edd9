// Keyed look-ups and handle copies of XeSD, the operations every message
// reader and settings access performs. A std::map<std::string, int> lookup of
// the same keys gives the floor the map look-up can be compared against.
#include "xesd.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> makeKeys(int count)
{
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i)
    {
        keys.push_back("key_" + std::to_string(i * 7919 % 100003));
    }
    return keys;
}

void BM_XeSDMapAt(benchmark::State& state)
{
    const auto keys = makeKeys(static_cast<int>(state.range(0)));
    XeSD map;
    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        map[keys[i]] = static_cast<XeSD::Integer>(i);
    }
    const XeSD& ro = map;
    std::size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(ro.at(keys[i]).toInteger());
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_XeSDMapAt)->Arg(8)->Arg(64)->Arg(1024);

void BM_XeSDMapMissingKey(benchmark::State& state)
{
    const auto keys = makeKeys(static_cast<int>(state.range(0)));
    XeSD map;
    for (const auto& key : keys)
    {
        map[key] = true;
    }
    const XeSD& ro = map;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(ro.at("not_a_key").isUndefined());
    }
}
BENCHMARK(BM_XeSDMapMissingKey)->Arg(64);

void BM_StdMapFind(benchmark::State& state)
{
    const auto keys = makeKeys(static_cast<int>(state.range(0)));
    std::map<std::string, int, std::less<>> map;
    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        map[keys[i]] = static_cast<int>(i);
    }
    std::size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(map.find(std::string_view(keys[i]))->second);
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_StdMapFind)->Arg(8)->Arg(64)->Arg(1024);

void BM_XeSDHandleCopy(benchmark::State& state)
{
    XeSD map;
    map["a"] = 1;
    map["b"] = "text";
    for (auto _ : state)
    {
        XeSD copy = map;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_XeSDHandleCopy);

void BM_XeSDArrayCopyOfHandles(benchmark::State& state)
{
    XeSD array;
    for (int i = 0; i < state.range(0); ++i)
    {
        array.pushBack(i);
    }
    for (auto _ : state)
    {
        // A shared array made private: one allocation, then handle copies.
        XeSD copy = array;
        copy[0] = 1;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_XeSDArrayCopyOfHandles)->Arg(64);
} // namespace
