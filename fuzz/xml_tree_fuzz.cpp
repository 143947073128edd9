// The light XML tree (interned names, typed attributes) that reads the
// viewer's larger data files. The file is read with and without keeping text
// contents; every node's common attributes are read as every type.

#include "xecolor4.h"
#include "xecolor4u.h"
#include "xefuzzsupport.h"
#include "xequaternion.h"
#include "xeuuid.h"
#include "xevector3.h"
#include "xevector3d.h"
#include "xexmltree.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
const char* const kAttributeNames[] = {"name", "value", "id", "type", "color", "pos", "scale", "rot", "x", "y"};

void readAttributes(XeXmlTreeNode& node)
{
    for (const char* name : kAttributeNames)
    {
        const std::string key(name);
        bool b;
        uint8_t u8;
        int8_t s8;
        uint16_t u16;
        int16_t s16;
        uint32_t u32;
        int32_t s32;
        float f32;
        double f64;
        XeColor4 color;
        XeColor4U color4u;
        XeVector3 vector;
        XeVector3d vectord;
        XeQuaternion quat;
        XeUUID id;
        std::string text;
        node.hasAttribute(key);
        node.getAttributeBool(key, b);
        node.getAttributeU8(key, u8);
        node.getAttributeS8(key, s8);
        node.getAttributeU16(key, u16);
        node.getAttributeS16(key, s16);
        node.getAttributeU32(key, u32);
        node.getAttributeS32(key, s32);
        node.getAttributeF32(key, f32);
        node.getAttributeF64(key, f64);
        node.getAttributeColor(key, color);
        node.getAttributeColor4(key, color);
        node.getAttributeColor4U(key, color4u);
        node.getAttributeVector3(key, vector);
        node.getAttributeVector3d(key, vectord);
        node.getAttributeQuat(key, quat);
        node.getAttributeUUID(key, id);
        node.getAttributeString(key, text);

        const XeInternedString fast = XeXmlTree::internAttributeName(key);
        node.getFastAttributeBool(fast, b);
        node.getFastAttributeU32(fast, u32);
        node.getFastAttributeS32(fast, s32);
        node.getFastAttributeF32(fast, f32);
        node.getFastAttributeColor4U(fast, color4u);
        node.getFastAttributeVector3(fast, vector);
        node.getFastAttributeUUID(fast, id);
        node.getFastAttributeString(fast, text);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xefuzz::init();
    const std::string& path = xefuzz::scratchPath("tree.xml");
    xefuzz::writeScratch(path, xefuzz::asText(data, size));
    for (bool keepContents : {true, false})
    {
        XeXmlTree tree;
        if (!tree.parseFile(path, keepContents) || !tree.getRoot())
        {
            continue;
        }
        std::vector<XeXmlTreeNode*> pending{tree.getRoot()};
        while (!pending.empty())
        {
            XeXmlTreeNode* node = pending.back();
            pending.pop_back();
            readAttributes(*node);
            node->getChildByName("item");
            node->getNextNamedChild();
            for (XeXmlTreeNode* child = node->getFirstChild(); child; child = node->getNextChild())
            {
                pending.push_back(child);
            }
        }
    }
    return 0;
}
