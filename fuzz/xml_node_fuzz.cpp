// XML documents read into node trees (skin files, XML-RPC replies from the
// login service): every node's typed values and attributes are read, every
// node named "value" is read as an XML-RPC value, and the tree is written
// out, which must give a document the reader accepts again.

#include "xefuzzsupport.h"
#include "xexmlnode.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace
{
void readValues(XeXMLNode& node)
{
    bool bools[4];
    uint8_t bytes[4];
    int32_t ints[4];
    uint32_t unsigneds[4];
    float floats[4];
    double doubles[4];
    std::string strings[4];
    const uint32_t n = node.mLength == 0 ? 1 : (node.mLength > 4 ? 4 : node.mLength);
    node.getBoolValue(n, bools);
    for (auto encoding : {XeXMLNode::ENCODING_DEFAULT, XeXMLNode::ENCODING_DECIMAL, XeXMLNode::ENCODING_HEX})
    {
        node.getByteValue(n, bytes, encoding);
        node.getIntValue(n, ints, encoding);
        node.getUnsignedValue(n, unsigneds, encoding);
        node.getFloatValue(n, floats, encoding);
        node.getDoubleValue(n, doubles, encoding);
    }
    node.getStringValue(n, strings);
    node.getContentText();
    node.getTrimmedText();
    node.getEffectiveValue();
    for (const auto& [name, attribute] : node.getAttributes())
    {
        const char* text = name ? name->mString : "";
        bool b;
        float f;
        int32_t i;
        std::string s;
        node.getAttributeBool(text, b);
        node.getAttributeF32(text, f);
        node.getAttributeS32(text, i);
        node.getAttributeString(text, s);
    }
    if (std::string(node.getNameText()) == "value")
    {
        XeSD value;
        node.fromXMLRPCValue(value);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xefuzz::init();
    XeXMLNodePtr root;
    if (!XeXMLNode::parseBuffer(data, static_cast<uint32_t>(size), root, "fuzz") || root.isNull())
    {
        return 0;
    }
    // Depth first without recursion: trees may be as deep as the reader allows.
    std::vector<XeXMLNodePtr> pending{root};
    while (!pending.empty())
    {
        XeXMLNodePtr node = pending.back();
        pending.pop_back();
        readValues(*node);
        for (XeXMLNodePtr child = node->getFirstChild(); child.notNull(); child = child->getNextSibling())
        {
            pending.push_back(child);
        }
    }

    std::ostringstream out;
    root->writeToStream(out, "", size % 2 == 0);
    const std::string written = out.str();
    XeXMLNodePtr again;
    xefuzz::require(XeXMLNode::parseBuffer(reinterpret_cast<const uint8_t*>(written.data()),
                                           static_cast<uint32_t>(written.size()), again, "written"),
                    "a written tree does not parse");
    return 0;
}
