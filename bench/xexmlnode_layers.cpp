// Merging a skin layer into its base file: a base and a layer with many
// children that match nothing, around a few that do. The cost should grow with
// the number of children, not with its square.

#include "xexmlnode.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
XeXMLNodePtr parse(const std::string& text)
{
    XeXMLNodePtr root;
    XeXMLNode::parseBuffer(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), root);
    return root;
}

std::string children(const char* prefix, int count, bool withMatches)
{
    std::string text = "<r>";
    for (int i = 0; i < count; ++i)
    {
        text += std::string("<c name='") + prefix + std::to_string(i) + "' v='1'/>";
        if (withMatches && i % 1000 == 500)
        {
            text += "<c name='b" + std::to_string(i) + "' v='2'/>";
        }
    }
    return text + "</r>";
}

void BM_UpdateNodeUnmatchedChildren(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::string baseText = children("b", count, false);
    const std::string layerText = children("l", count, true);
    for (auto _ : state)
    {
        state.PauseTiming();
        XeXMLNodePtr base = parse(baseText);
        XeXMLNodePtr layer = parse(layerText);
        state.ResumeTiming();
        benchmark::DoNotOptimize(XeXMLNode::updateNode(base, layer));
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_UpdateNodeUnmatchedChildren)->RangeMultiplier(4)->Range(1000, 64000)->Complexity();
} // namespace
