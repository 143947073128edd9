// Skin layering: a base layout file with later files that change its texts
// and attribute values without restating the layout.

#include "xexmlnode.h"

#include "xeerror.h"

#include <cerrno>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
// The two keys a child can be matched by: its "name" when the update child
// has a name, and otherwise its "value" (or, without one, its "name"), which
// is then compared with the update child's "value".
struct ChildKeys
{
    std::string byName;
    std::string byValue;
};

ChildKeys keys_of(XeXMLNode& child)
{
    ChildKeys keys;
    child.getAttributeString("name", keys.byName);
    keys.byValue = keys.byName;
    child.getAttributeString("value", keys.byValue);
    return keys;
}

// The children of a node with the positions holding each key, built once per
// merge so that each update child is found without walking every child: a
// layer and a base with many unmatched children would otherwise cost the
// product of their sizes.
class ChildIndex
{
public:
    static constexpr size_t NONE = size_t(-1);

    explicit ChildIndex(const XeXMLNode& parent)
    {
        for (XeXMLNodePtr child = parent.getFirstChild(); child; child = child->getNextSibling())
        {
            mChildren.push_back(child);
            mKeys.push_back(keys_of(*child));
            add(mChildren.size() - 1);
        }
    }

    size_t size() const { return mChildren.size(); }
    const XeXMLNodePtr& child(size_t position) const { return mChildren[position]; }

    // The first position, going round from `from`, among the `span` positions
    // that follow it (`from` included), whose key matches; NONE when none does.
    size_t find(bool byName, const std::string& key, size_t from, size_t span) const
    {
        const auto& table = byName ? mByName : mByValue;
        const auto found = table.find(key);
        if (key.empty() || found == table.end())
        {
            return NONE;
        }
        const std::set<size_t>& positions = found->second;
        if (positions.empty())
        {
            return NONE;
        }
        auto it = positions.lower_bound(from);
        if (it == positions.end())
        {
            it = positions.begin();
        }
        const size_t distance = (*it + mChildren.size() - from) % mChildren.size();
        return distance < span ? *it : NONE;
    }

    // A merge may have changed the child's own "name" or "value".
    void refresh(size_t position)
    {
        remove(position);
        mKeys[position] = keys_of(*mChildren[position]);
        add(position);
    }

private:
    void add(size_t position)
    {
        mByName[mKeys[position].byName].insert(position);
        mByValue[mKeys[position].byValue].insert(position);
    }
    void remove(size_t position)
    {
        mByName[mKeys[position].byName].erase(position);
        mByValue[mKeys[position].byValue].erase(position);
    }

    std::vector<XeXMLNodePtr> mChildren;
    std::vector<ChildKeys> mKeys;
    std::unordered_map<std::string, std::set<size_t>> mByName;
    std::unordered_map<std::string, std::set<size_t>> mByValue;
};
} // namespace

bool XeXMLNode::getLayeredXMLNode(XeXMLNodePtr& root, const std::vector<std::string>& paths)
{
    if (paths.empty())
    {
        return false;
    }
    const std::string& base_path = paths.front();
    if (base_path.empty())
    {
        return false;
    }
    if (!parseFile(base_path, root))
    {
        XE_WARNS() << "Problem reading UI description file: " << base_path << " " << errno;
        return false;
    }

    std::string root_name;
    XeXMLNodePtr layer_root;
    for (size_t i = 1; i < paths.size(); ++i)
    {
        const std::string& layer_path = paths[i];
        if (layer_path.empty() || layer_path == base_path)
        {
            continue;
        }
        if (!parseFile(layer_path, layer_root))
        {
            XE_WARNS() << "Problem reading localized UI description file: " << layer_path;
            continue;
        }
        std::string layer_name;
        root_name.clear();
        layer_root->getAttributeString("name", layer_name);
        root->getAttributeString("name", root_name);
        if (layer_name == root_name)
        {
            updateNode(root, layer_root);
        }
    }
    return true;
}

bool XeXMLNode::updateNode(XeXMLNodePtr& node, XeXMLNodePtr& update)
{
    if (!node || !update)
    {
        XE_WARNS() << "Node invalid";
        return false;
    }

    node->mValue = update->mValue;

    for (const auto& [name, update_attribute] : update->mAttributes)
    {
        auto found = node->mAttributes.find(name);
        if (found != node->mAttributes.end())
        {
            found->second->mValue = update_attribute->mValue;
        }
    }

    // Each update child is looked for once around the node's children,
    // starting just after the previous match and going on up to (not
    // including) that match, or all the way round when the scan starts on it.
    // A child that matches nothing leaves the scan on the previous match.
    ChildIndex children(*node);
    const size_t count = children.size();
    size_t scan = 0;
    size_t last_match = 0;
    for (XeXMLNodePtr update_child = update->getFirstChild(); update_child && count > 0;
         update_child = update_child->getNextSibling())
    {
        std::string key;
        update_child->getAttributeString("name", key);
        const bool by_name = !key.empty();
        if (!by_name)
        {
            update_child->getAttributeString("value", key);
        }
        const size_t span = scan == last_match ? count : (last_match + count - scan) % count;
        const size_t found = children.find(by_name, key, scan, span);
        if (found == ChildIndex::NONE)
        {
            scan = last_match;
            continue;
        }
        XeXMLNodePtr node_child = children.child(found);
        updateNode(node_child, update_child);
        children.refresh(found);
        last_match = found;
        scan = (found + 1) % count;
    }
    return true;
}
