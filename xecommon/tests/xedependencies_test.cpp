#include "xedependencies.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace
{

using StringDeps = XeDependencies<std::string, float>;
using Keys = std::vector<std::string>;

template <typename DEPS>
Keys sortedKeys(DEPS& deps)
{
    Keys keys;
    for (const auto& entry : deps.sort())
    {
        keys.push_back(entry.first);
    }
    return keys;
}

struct Constraint
{
    std::string key;
    Keys after;
    Keys before;
};

struct OrderCase
{
    const char* name;
    std::vector<Constraint> nodes;
    Keys expected;
};

void PrintTo(const OrderCase& c, std::ostream* out)
{
    *out << c.name;
}

// Keys that count how often the sorter compares them, to tell a cached
// order from a recomputed one.
int gComparisons = 0;

struct CountingKey
{
    std::string text;
    bool operator<(const CountingKey& other) const
    {
        ++gComparisons;
        return text < other.text;
    }
    bool operator==(const CountingKey& other) const { return text == other.text; }
};

std::ostream& operator<<(std::ostream& out, const CountingKey& key)
{
    return out << key.text;
}

} // namespace

class DependencyOrder : public ::testing::TestWithParam<OrderCase>
{
};

TEST_P(DependencyOrder, FollowsConstraintsWithDepthFirstTieBreaks)
{
    StringDeps deps;
    for (const Constraint& node : GetParam().nodes)
    {
        deps.add(node.key, 0.0f, node.after, node.before);
    }
    EXPECT_EQ(sortedKeys(deps), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DependencyOrder,
    ::testing::Values(
        OrderCase{"Unconstrained", {{"a", {}, {}}, {"b", {}, {}}, {"c", {}, {}}}, {"c", "b", "a"}},
        OrderCase{"BBeforeA", {{"a", {}, {}}, {"b", {}, {"a"}}, {"c", {}, {}}}, {"c", "b", "a"}},
        OrderCase{"AAfterC", {{"a", {"c"}, {}}, {"b", {}, {}}, {"c", {}, {}}}, {"b", "c", "a"}},
        OrderCase{"CAfterA", {{"a", {}, {}}, {"b", {}, {}}, {"c", {"a"}, {}}}, {"b", "a", "c"}},
        OrderCase{"AAfterB", {{"a", {"b"}, {}}, {"b", {}, {}}}, {"b", "a"}},
        // x is never added: it orders its neighbours but is not in the result.
        OrderCase{"ThroughUnaddedKey", {{"a", {"x"}, {}}, {"b", {}, {"x"}}}, {"b", "a"}},
        // The same edge stated from both ends counts once.
        OrderCase{"EdgeStatedTwice", {{"a", {}, {"b"}}, {"b", {"a"}, {}}}, {"a", "b"}},
        OrderCase{"DuplicateKeysInAList", {{"a", {"b", "b"}, {}}, {"b", {}, {}}}, {"b", "a"}},
        OrderCase{"Empty", {}, {}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST(DependencyOrderCache, KeptByUnchangedAddAndDroppedByChanges)
{
    XeDependencies<CountingKey, int> deps;
    deps.add({"a"}, 1);
    deps.add({"b"}, 2, {{"a"}});
    deps.sort();

    // Same constraints, listed twice: the set is unchanged, so is the cache.
    deps.add({"b"}, 99, {{"a"}, {"a"}});
    gComparisons = 0;
    const auto& cached = deps.sort();
    EXPECT_EQ(gComparisons, 0);
    ASSERT_EQ(cached.size(), 2u);
    EXPECT_EQ(cached[1].first.text, "b");
    EXPECT_EQ(cached[1].second, 2) << "an existing key keeps its payload";

    // Changed constraints recompute.
    deps.add({"b"}, 0, {}, {{"a"}});
    gComparisons = 0;
    const auto& recomputed = deps.sort();
    EXPECT_GT(gComparisons, 0);
    ASSERT_EQ(recomputed.size(), 2u);
    EXPECT_EQ(recomputed[0].first.text, "b");
    EXPECT_EQ(recomputed[1].first.text, "a");

    // A removal recomputes without the key.
    EXPECT_TRUE(deps.remove({"a"}));
    EXPECT_FALSE(deps.remove({"a"}));
    const auto& afterRemove = deps.sort();
    ASSERT_EQ(afterRemove.size(), 1u);
    EXPECT_EQ(afterRemove[0].first.text, "b");
}

TEST(DependencyOrderCache, PayloadsAreReadAndWrittenThroughTheSortedEntries)
{
    StringDeps deps;
    float& stored = deps.add("a", 1.5f);
    deps.add("a", 7.0f); // ignored: the key exists
    EXPECT_EQ(stored, 1.5f);
    for (auto& [key, value] : deps.sort())
    {
        value = 3.0f;
    }
    EXPECT_EQ(stored, 3.0f);
}

TEST(DependencyCycle, ThrowsWithDescriptionOfConstrainedNodesAndKeepsNodes)
{
    StringDeps deps;
    deps.add("a", 0.0f, {"b"});
    deps.add("b", 0.0f, {"a"});
    deps.add("c", 0.0f);
    try
    {
        deps.sort();
        FAIL() << "no cycle reported";
    }
    catch (const XeDependenciesBase::Cycle& e)
    {
        EXPECT_EQ(std::string(e.what()),
                  "XeDependencies cycle: The graph must be a DAG.\n"
                  "after (\"b\") -> \"a\"\n"
                  "after (\"a\") -> \"b\"");
    }
    // Nothing changed: breaking the cycle makes the nodes sortable.
    deps.add("b", 0.0f);
    EXPECT_EQ(sortedKeys(deps), (Keys{"c", "b", "a"}));
}

TEST(DependencyCycle, NodeAfterItselfIsACycle)
{
    StringDeps deps;
    deps.add("a", 0.0f, {"a"});
    EXPECT_THROW(deps.sort(), XeDependenciesBase::Cycle);
    EXPECT_THROW(deps.sort(), XeDependenciesBase::Cycle) << "a failed sort leaves nothing cached";
}

TEST(DependencyDescription, WritesConstrainedOrAllNodes)
{
    struct Case
    {
        std::vector<Constraint> nodes;
        std::string full;
        std::string constrainedOnly;
    };
    const std::vector<Case> cases = {
        {{}, "", ""},
        {{{"a", {}, {}}, {"b", {}, {}}}, "\"a\"\n\"b\"", ""},
        {{{"a", {}, {}}, {"b", {}, {"a"}}}, "\"a\"\n\"b\" -> before (\"a\")", "\"b\" -> before (\"a\")"},
        {{{"m", {"x", "a"}, {"z", "y"}}, {"n", {}, {}}},
         "after (\"a\", \"x\") -> \"m\" -> before (\"y\", \"z\")\n\"n\"",
         "after (\"a\", \"x\") -> \"m\" -> before (\"y\", \"z\")"},
    };
    for (const Case& c : cases)
    {
        StringDeps deps;
        for (const Constraint& node : c.nodes)
        {
            deps.add(node.key, 0.0f, node.after, node.before);
        }
        EXPECT_EQ(deps.description(true), c.full);
        EXPECT_EQ(deps.description(false), c.constrainedOnly);
        std::ostringstream out;
        EXPECT_EQ(&deps.writeDescription(out, true), &out);
        EXPECT_EQ(out.str(), c.full);
    }
}

TEST(DependencyDescription, PointerKeysAreWrittenAsAddresses)
{
    int first = 0;
    int second = 0;
    XeDependencies<int*, XeDependenciesEmpty> deps;
    deps.add(&first, {}, {}, {&second});
    std::ostringstream expected;
    expected << static_cast<const void*>(&first) << " -> before (" << static_cast<const void*>(&second) << ")";
    EXPECT_EQ(deps.description(false), expected.str());
}

TEST(DependencyDescription, BaseHasNoDescription)
{
    XeDependenciesBase base;
    EXPECT_EQ(base.description(true), "<no description available>");
}

TEST(DependencyTopoSort, ReversesDepthFirstFinishingOrder)
{
    XeDependenciesBase base;
    EXPECT_EQ(base.topo_sort(0, {}), XeDependenciesBase::VertexList{});
    EXPECT_EQ(base.topo_sort(3, {}), (XeDependenciesBase::VertexList{2, 1, 0}));
    EXPECT_EQ(base.topo_sort(3, {{0, 2}}), (XeDependenciesBase::VertexList{1, 0, 2}));
    EXPECT_EQ(base.topo_sort(3, {{2, 0}, {2, 0}, {1, 2}}), (XeDependenciesBase::VertexList{1, 2, 0}));
    EXPECT_THROW(base.topo_sort(2, {{0, 1}, {1, 0}}), XeDependenciesBase::Cycle);
}
