// Skin layering: a base layout file with later files that change its texts
// and attribute values without restating the layout.

#include "xexmlnode.h"

#include "xeerror.h"

#include <cerrno>

namespace
{
// The key an update child is matched by: its "name", or when the update
// child has none, the "value" of both sides.
void matching_keys(XeXMLNode& node_child, XeXMLNode& update_child, std::string& node_key,
                   std::string& update_key)
{
    node_key.clear();
    update_key.clear();
    node_child.getAttributeString("name", node_key);
    update_child.getAttributeString("name", update_key);
    if (update_key.empty())
    {
        node_child.getAttributeString("value", node_key);
        update_child.getAttributeString("value", update_key);
    }
}

XeXMLNodePtr next_or_first(const XeXMLNodePtr& child, const XeXMLNode& parent)
{
    XeXMLNodePtr next = child->getNextSibling();
    return next ? next : parent.getFirstChild();
}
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
    // starting just after the previous match and wrapping at the end.
    XeXMLNodePtr scan = node->getFirstChild();
    XeXMLNodePtr last_match = scan;
    std::string node_key;
    std::string update_key;
    for (XeXMLNodePtr update_child = update->getFirstChild(); update_child;
         update_child = update_child->getNextSibling())
    {
        if (!scan)
        {
            continue;
        }
        while (true)
        {
            matching_keys(*scan, *update_child, node_key, update_key);
            if (!node_key.empty() && node_key == update_key)
            {
                XeXMLNodePtr node_child = scan;
                updateNode(node_child, update_child);
                last_match = node_child;
                scan = next_or_first(node_child, *node);
                break;
            }
            scan = next_or_first(scan, *node);
            if (scan == last_match)
            {
                break;
            }
        }
    }
    return true;
}
