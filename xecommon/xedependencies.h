#pragma once

// Orders keyed nodes by "after" and "before" constraints. Keys may be named in
// constraints without being nodes themselves: they order their neighbours but
// never appear in the result. The order is cached until the node set or a
// node's constraints change.

#include "xeexception.h"

#include <cstddef>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

class XeDependenciesBase
{
public:
    // Thrown when the constraints contradict each other.
    class Cycle : public XeException
    {
    public:
        explicit Cycle(const std::string& what) : XeException(what) {}
    };

    // A sorted entry: the key and the payload, both referring into the sorter.
    template <typename KEY, typename NODE>
    struct refpair
    {
        const KEY& first;
        NODE& second;
    };

    using VertexList = std::vector<std::size_t>;
    using EdgeList = std::vector<std::pair<std::size_t, std::size_t>>;

    virtual ~XeDependenciesBase() = default;

    // The text of writeDescription as a string.
    virtual std::string description(bool full) const;
    virtual std::ostream& writeDescription(std::ostream& out, bool full) const;

    // Depth-first topological sort of vertices 0..vertices-1: roots in
    // ascending number, successors in ascending number, the result is the
    // reversed finishing order. Throws Cycle when the edges are not a DAG.
    VertexList topo_sort(std::size_t vertices, const EdgeList& edges) const;

protected:
    template <typename KEY>
    static void writeKey(std::ostream& out, const KEY& key)
    {
        out << key;
    }
    static void writeKey(std::ostream& out, const std::string& key)
    {
        out << '"' << key << '"';
    }
    template <typename KEY>
    static void writeKeySet(std::ostream& out, const std::set<KEY>& keys)
    {
        out << '(';
        const char* sep = "";
        for (const KEY& key : keys)
        {
            out << sep;
            writeKey(out, key);
            sep = ", ";
        }
        out << ')';
    }
};

// Payload for users that only need the order.
struct XeDependenciesEmpty
{
};

template <typename KEY = std::string, typename NODE = XeDependenciesEmpty>
class XeDependencies : public XeDependenciesBase
{
public:
    using KeyList = std::vector<KEY>;
    using value_type = refpair<KEY, NODE>;
    using sorted_range = std::vector<value_type>;

    struct DepNode
    {
        NODE node;
        std::set<KEY> after;  // keys that must come before this node
        std::set<KEY> before; // keys that must come after this node
    };

    // Adds a node, or updates an existing node's constraints (its payload is
    // kept). Returns the stored payload.
    NODE& add(const KEY& key, NODE node = NODE(), const KeyList& after = KeyList(),
              const KeyList& before = KeyList())
    {
        std::set<KEY> afterSet(after.begin(), after.end());
        std::set<KEY> beforeSet(before.begin(), before.end());
        auto found = mNodesByKey.find(key);
        if (found == mNodesByKey.end())
        {
            found = mNodesByKey.emplace(key, DepNode{std::move(node), std::move(afterSet),
                                                     std::move(beforeSet)}).first;
            mSortedCache.clear();
        }
        else if (found->second.after != afterSet || found->second.before != beforeSet)
        {
            found->second.after = std::move(afterSet);
            found->second.before = std::move(beforeSet);
            mSortedCache.clear();
        }
        return found->second.node;
    }

    bool remove(const KEY& key)
    {
        // The cache refers into the nodes, so it goes whatever happens.
        mSortedCache.clear();
        return mNodesByKey.erase(key) > 0;
    }

    // The nodes in an order that satisfies every constraint. Throws Cycle when
    // none exists; the nodes are left as they were.
    const sorted_range& sort()
    {
        if (!mSortedCache.empty() || mNodesByKey.empty())
        {
            return mSortedCache;
        }
        std::vector<const KEY*> keys;
        std::map<KEY, std::size_t> numbers;
        numberKeys(keys, numbers);

        EdgeList edges;
        for (const auto& [key, dep] : mNodesByKey)
        {
            const std::size_t self = numbers.at(key);
            for (const KEY& a : dep.after)
            {
                edges.emplace_back(numbers.at(a), self);
            }
            for (const KEY& b : dep.before)
            {
                edges.emplace_back(self, numbers.at(b));
            }
        }

        const VertexList sorted = topo_sort(keys.size(), edges);
        sorted_range result;
        result.reserve(mNodesByKey.size());
        for (std::size_t vertex : sorted)
        {
            // Keys only named in constraints are not nodes.
            auto found = mNodesByKey.find(*keys[vertex]);
            if (found != mNodesByKey.end())
            {
                result.push_back(value_type{found->first, found->second.node});
            }
        }
        mSortedCache = std::move(result);
        return mSortedCache;
    }

    // One line per node that has constraints (every node when full is true):
    // [after (a, b) -> ]key[ -> before (c)].
    std::ostream& writeDescription(std::ostream& out, bool full) const override
    {
        const char* sep = "";
        for (const auto& [key, dep] : mNodesByKey)
        {
            if (!full && dep.after.empty() && dep.before.empty())
            {
                continue;
            }
            out << sep;
            sep = "\n";
            if (!dep.after.empty())
            {
                out << "after ";
                writeKeySet(out, dep.after);
                out << " -> ";
            }
            writeKey(out, key);
            if (!dep.before.empty())
            {
                out << " -> before ";
                writeKeySet(out, dep.before);
            }
        }
        return out;
    }

private:
    // Numbers every key in order of first mention: nodes in ascending key
    // order, each followed by its "after" keys, then its "before" keys.
    void numberKeys(std::vector<const KEY*>& keys, std::map<KEY, std::size_t>& numbers) const
    {
        auto number = [&](const KEY& key) {
            if (numbers.emplace(key, keys.size()).second)
            {
                keys.push_back(&key);
            }
        };
        for (const auto& [key, dep] : mNodesByKey)
        {
            number(key);
            for (const KEY& a : dep.after)
            {
                number(a);
            }
            for (const KEY& b : dep.before)
            {
                number(b);
            }
        }
    }

    std::map<KEY, DepNode> mNodesByKey;
    sorted_range mSortedCache;
};
