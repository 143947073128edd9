// Look-ups in an interned-string table holding 100,000 names (built with its
// default starting size, as callers make it), against a std::unordered_set of
// the same names.
#include "xestringtable.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace
{
constexpr int NAMES = 100000;

const std::vector<std::string>& names()
{
    static const std::vector<std::string> sNames = []
    {
        std::vector<std::string> list;
        list.reserve(NAMES);
        for (int i = 0; i < NAMES; ++i)
        {
            list.push_back("object_name_" + std::to_string((i * 7919L) % 1000003));
        }
        return list;
    }();
    return sNames;
}

void BM_XeStringTableFind(benchmark::State& state)
{
    XeStringTable table;
    for (const std::string& name : names())
    {
        table.intern(name);
    }
    std::size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(table.find(names()[i]));
        i = i + 1 == names().size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_XeStringTableFind);

void BM_UnorderedSetFind(benchmark::State& state)
{
    std::unordered_set<std::string> set(names().begin(), names().end());
    std::size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(set.find(names()[i]));
        i = i + 1 == names().size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_UnorderedSetFind);
} // namespace
