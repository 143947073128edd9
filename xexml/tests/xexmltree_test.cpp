#include "xexmltree.h"

#include "xecolor4.h"
#include "xecolor4u.h"
#include "xequaternion.h"
#include "xeuuid.h"
#include "xevector3.h"
#include "xevector3d.h"

#include "xelogcapture.h"
#include "../../xefilesystem/tests/testdir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
class XmlTreeTest : public TestDirFixture
{
protected:
    // Parses the text as a file; the root, or null.
    XeXmlTreeNode* parse(const std::string& text, bool keep_contents = true)
    {
        makeFile("doc.xml", text);
        EXPECT_TRUE(mTree.parseFile(path("doc.xml"), keep_contents));
        return mTree.getRoot();
    }

    std::vector<std::string> childNames(XeXmlTreeNode* node)
    {
        std::vector<std::string> names;
        for (XeXmlTreeNode* child = node->getFirstChild(); child; child = node->getNextChild())
        {
            names.push_back(child->getName());
        }
        return names;
    }

    XeXmlTree mTree;
};

TEST_F(XmlTreeTest, ChildCursorsWalkInDocumentOrder)
{
    XeXmlTreeNode* root = parse("<r><b i=\"1\"/><c/><b i=\"2\"><d/></b></r>");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getName(), "r");
    EXPECT_EQ(root->getParent(), nullptr);
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"b", "c", "b"}));

    XeXmlTreeNode* first = root->getChildByName("b");
    ASSERT_NE(first, nullptr);
    XeXmlTreeNode* second = root->getNextNamedChild();
    ASSERT_NE(second, nullptr);
    int32_t i = 0;
    EXPECT_TRUE(first->getAttributeS32("i", i));
    EXPECT_EQ(i, 1);
    EXPECT_TRUE(second->getAttributeS32("i", i));
    EXPECT_EQ(i, 2);
    EXPECT_EQ(second->getParent(), root);
    EXPECT_EQ(root->getNextNamedChild(), nullptr);
    EXPECT_EQ(childNames(second), (std::vector<std::string>{"d"}));

    // A name found nowhere neither matches nor joins the tree's names; a
    // name of the tree that no child of this node has matches nothing.
    const size_t names = mTree.getNodeNameTable().size();
    EXPECT_EQ(root->getChildByName("nowhere"), nullptr);
    EXPECT_EQ(root->getNextNamedChild(), nullptr);
    EXPECT_EQ(mTree.getNodeNameTable().size(), names);
    EXPECT_EQ(mTree.getNodeNameTable().find("nowhere"), nullptr);
    EXPECT_EQ(root->getChildByName("d"), nullptr);

    XeXmlTreeNode* leaf = root->getChildByName("c");
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->getFirstChild(), nullptr);
}

TEST_F(XmlTreeTest, ContentsAreKeptTrimmedOrDropped)
{
    const std::string doc = "<r> x<e>in</e>y <s><![CDATA[ <raw> ]]></s><cr>a&#13;b&#13;</cr></r>";
    XeXmlTreeNode* root = parse(doc, true);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getContents(), "xy");
    EXPECT_EQ(root->getChildByName("e")->getContents(), "in");
    EXPECT_EQ(root->getChildByName("s")->getContents(), "<raw>");
    EXPECT_EQ(root->getChildByName("cr")->getContents(), "ab");

    root = parse(doc, false);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getContents(), "");
    for (XeXmlTreeNode* child = root->getFirstChild(); child; child = root->getNextChild())
    {
        EXPECT_EQ(child->getContents(), "") << child->getName();
    }
}

// One attribute read by one getter: whether it converts and, if so, what the
// output shows as text.
struct GetterCase
{
    const char* attribute;
    std::function<bool(XeXmlTreeNode&, std::string&)> read;
    bool ok;
    std::string shown;
};

template <typename T>
std::function<bool(XeXmlTreeNode&, std::string&)> getter(bool (XeXmlTreeNode::*get)(const std::string&, T&),
                                                         const char* name, T initial,
                                                         std::function<std::string(const T&)> show)
{
    return [=](XeXmlTreeNode& node, std::string& shown)
    {
        T value = initial;
        const bool ok = (node.*get)(name, value);
        shown = show(value);
        return ok;
    };
}

TEST_F(XmlTreeTest, TypedGettersConvertWithinTheirRange)
{
    XeXmlTreeNode* root = parse("<r u8=\"255\" u8hi=\"256\" neg=\"-1\" s8=\"-128\" s8lo=\"-129\" "
                                "s16=\"-32768\" u16=\"65536\" u32=\"4294967295\" s32=\" 12abc\" "
                                "big=\"1e39\" f=\"0.5\" bt=\" True \" bf=\"0\" byes=\"yes\" "
                                "c4u_comma=\"1, 2, 3, 4\" c4u_blank=\"1 2 3 4\" c4u_three=\"1 2 3\" "
                                "c4u_hi=\"1 2 3 256\" c4=\"0.1, 0.2, 0.3, 0.4\" named=\"red\" "
                                "quat0=\"0 0 0 0\" quat=\"0 0 2 0\" v3=\"1 2 3\" v3short=\"1 2\" "
                                "v3d=\"1.5 2.5 3.5\" "
                                "id=\" 01234567-89ab-cdef-0123-456789abcdef \" badid=\"xyz\" s=\"text\"/>");
    ASSERT_NE(root, nullptr);

    auto u8 = [](const uint8_t& v) { return std::to_string(v); };
    auto s8 = [](const int8_t& v) { return std::to_string(v); };
    auto u16 = [](const uint16_t& v) { return std::to_string(v); };
    auto s16 = [](const int16_t& v) { return std::to_string(v); };
    auto u32 = [](const uint32_t& v) { return std::to_string(v); };
    auto s32 = [](const int32_t& v) { return std::to_string(v); };
    auto f32 = [](const float& v) { return std::to_string(v); };
    auto f64 = [](const double& v) { return std::to_string(v); };
    auto b = [](const bool& v) { return std::string(v ? "true" : "false"); };
    auto c4u = [](const XeColor4U& c)
    {
        return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + " " +
               std::to_string(c.a);
    };
    auto c4 = [](const XeColor4& c)
    {
        return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + " " +
               std::to_string(c.a);
    };
    auto q = [](const XeQuaternion& v)
    {
        return std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z) + " " +
               std::to_string(v.w);
    };
    auto v3 = [](const XeVector3& v)
    { return std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z); };
    auto v3d = [](const XeVector3d& v)
    { return std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z); };
    auto id = [](const XeUUID& v) { return v.asString(); };
    auto str = [](const std::string& v) { return v; };
    using N = XeXmlTreeNode;
    const XeColor4U c4u0(9, 9, 9, 9);

    const GetterCase cases[] = {
        {"u8", getter<uint8_t>(&N::getAttributeU8, "u8", 7, u8), true, "255"},
        {"u8hi", getter<uint8_t>(&N::getAttributeU8, "u8hi", 7, u8), false, "7"},
        {"neg", getter<uint8_t>(&N::getAttributeU8, "neg", 7, u8), false, "7"},
        {"s8", getter<int8_t>(&N::getAttributeS8, "s8", 7, s8), true, "-128"},
        {"s8lo", getter<int8_t>(&N::getAttributeS8, "s8lo", 7, s8), false, "7"},
        {"s16", getter<int16_t>(&N::getAttributeS16, "s16", 7, s16), true, "-32768"},
        {"u16", getter<uint16_t>(&N::getAttributeU16, "u16", 7, u16), false, "7"},
        {"u32", getter<uint32_t>(&N::getAttributeU32, "u32", 7, u32), true, "4294967295"},
        {"s32", getter<int32_t>(&N::getAttributeS32, "s32", 7, s32), true, "12"},
        {"big f32", getter<float>(&N::getAttributeF32, "big", 7.f, f32), false, f32(7.f)},
        {"big f64", getter<double>(&N::getAttributeF64, "big", 7.0, f64), true, f64(1e39)},
        {"f", getter<float>(&N::getAttributeF32, "f", 7.f, f32), true, f32(0.5f)},
        {"bt", getter<bool>(&N::getAttributeBool, "bt", false, b), true, "true"},
        {"bf", getter<bool>(&N::getAttributeBool, "bf", true, b), true, "false"},
        {"byes", getter<bool>(&N::getAttributeBool, "byes", false, b), false, "false"},
        {"c4u_comma", getter<XeColor4U>(&N::getAttributeColor4U, "c4u_comma", c4u0, c4u), true, "1 2 3 4"},
        {"c4u_blank", getter<XeColor4U>(&N::getAttributeColor4U, "c4u_blank", c4u0, c4u), true, "1 2 3 4"},
        {"c4u_three", getter<XeColor4U>(&N::getAttributeColor4U, "c4u_three", c4u0, c4u), false, "9 9 9 9"},
        {"c4u_hi", getter<XeColor4U>(&N::getAttributeColor4U, "c4u_hi", c4u0, c4u), false, "9 9 9 9"},
        {"c4", getter<XeColor4>(&N::getAttributeColor4, "c4", XeColor4(), c4), true,
         c4(XeColor4(0.1f, 0.2f, 0.3f, 0.4f))},
        {"named", getter<XeColor4>(&N::getAttributeColor, "named", XeColor4(), c4), true, c4(XeColor4::red)},
        {"named as numbers", getter<XeColor4>(&N::getAttributeColor4, "named", XeColor4(), c4), false,
         c4(XeColor4())},
        {"quat0", getter<XeQuaternion>(&N::getAttributeQuat, "quat0", XeQuaternion(1, 1, 1, 1), q), true,
         q(XeQuaternion())},
        {"quat", getter<XeQuaternion>(&N::getAttributeQuat, "quat", XeQuaternion(), q), true,
         q(XeQuaternion(0, 0, 1, 0))},
        {"v3", getter<XeVector3>(&N::getAttributeVector3, "v3", XeVector3(), v3), true,
         v3(XeVector3(1, 2, 3))},
        {"v3short", getter<XeVector3>(&N::getAttributeVector3, "v3short", XeVector3(), v3), false,
         v3(XeVector3())},
        {"v3d", getter<XeVector3d>(&N::getAttributeVector3d, "v3d", XeVector3d(), v3d), true,
         v3d(XeVector3d(1.5, 2.5, 3.5))},
        {"id", getter<XeUUID>(&N::getAttributeUUID, "id", XeUUID(), id), true,
         "01234567-89ab-cdef-0123-456789abcdef"},
        {"badid", getter<XeUUID>(&N::getAttributeUUID, "badid", XeUUID(), id), false, XeUUID().asString()},
        {"s", getter<std::string>(&N::getAttributeString, "s", "old", str), true, "text"},
    };
    for (const GetterCase& c : cases)
    {
        std::string shown;
        EXPECT_EQ(c.read(*root, shown), c.ok) << c.attribute;
        EXPECT_EQ(shown, c.shown) << c.attribute;
    }
}

TEST_F(XmlTreeTest, MissingAndEmptyValuesFailExceptAsString)
{
    XeXmlTreeNode* root = parse("<r empty=\"\"/>");
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->hasAttribute("empty"));
    EXPECT_FALSE(root->hasAttribute("missing"));

    for (const char* name : {"empty", "missing"})
    {
        bool b = true;
        uint8_t u8 = 1;
        int8_t s8 = 1;
        uint16_t u16 = 1;
        int16_t s16 = 1;
        uint32_t u32 = 1;
        int32_t s32 = 1;
        float f32 = 1.f;
        double f64 = 1.0;
        XeColor4 color(0.5f, 0.5f, 0.5f, 0.5f);
        XeColor4U color_u(1, 2, 3, 4);
        XeVector3 v3(1, 1, 1);
        XeVector3d v3d(1, 1, 1);
        XeQuaternion quat(0, 0, 1, 0);
        XeUUID id;
        id.generate();
        const XeUUID id_before = id;
        EXPECT_FALSE(root->getAttributeBool(name, b)) << name;
        EXPECT_FALSE(root->getAttributeU8(name, u8)) << name;
        EXPECT_FALSE(root->getAttributeS8(name, s8)) << name;
        EXPECT_FALSE(root->getAttributeU16(name, u16)) << name;
        EXPECT_FALSE(root->getAttributeS16(name, s16)) << name;
        EXPECT_FALSE(root->getAttributeU32(name, u32)) << name;
        EXPECT_FALSE(root->getAttributeS32(name, s32)) << name;
        EXPECT_FALSE(root->getAttributeF32(name, f32)) << name;
        EXPECT_FALSE(root->getAttributeF64(name, f64)) << name;
        EXPECT_FALSE(root->getAttributeColor(name, color)) << name;
        EXPECT_FALSE(root->getAttributeColor4(name, color)) << name;
        EXPECT_FALSE(root->getAttributeColor4U(name, color_u)) << name;
        EXPECT_FALSE(root->getAttributeVector3(name, v3)) << name;
        EXPECT_FALSE(root->getAttributeVector3d(name, v3d)) << name;
        EXPECT_FALSE(root->getAttributeQuat(name, quat)) << name;
        EXPECT_FALSE(root->getAttributeUUID(name, id)) << name;
        EXPECT_TRUE(b && u8 == 1 && s8 == 1 && u16 == 1 && s16 == 1 && u32 == 1 && s32 == 1 && f32 == 1.f &&
                    f64 == 1.0 && color.r == 0.5f && color_u.a == 4 && v3.x == 1.f && v3d.x == 1.0 &&
                    quat.z == 1.f && id == id_before)
            << name;
    }

    std::string text = "old";
    EXPECT_TRUE(root->getAttributeString("empty", text));
    EXPECT_EQ(text, "");
    text = "old";
    EXPECT_FALSE(root->getAttributeString("missing", text));
    EXPECT_EQ(text, "old");
}

TEST_F(XmlTreeTest, FastGettersReadByInternedHandle)
{
    XeXmlTreeNode* root =
        parse("<r flag=\"t\" count=\"-4\" size=\"7\" scale=\"2.5\" tint=\"10 20 30 40\" at=\"1 2 3\" "
              "id=\"01234567-89ab-cdef-0123-456789abcdef\" label=\"hi\"/>");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(XeXmlTree::internAttributeName("flag"),
              XeXmlTree::internAttributeName(std::string("fl") + "ag"));

    bool flag = false;
    int32_t count = 0;
    uint32_t size = 0;
    float scale = 0.f;
    XeColor4U tint;
    XeVector3 at;
    XeUUID id;
    std::string label;
    EXPECT_TRUE(root->getFastAttributeBool(XeXmlTree::internAttributeName("flag"), flag));
    EXPECT_TRUE(root->getFastAttributeS32(XeXmlTree::internAttributeName("count"), count));
    EXPECT_TRUE(root->getFastAttributeU32(XeXmlTree::internAttributeName("size"), size));
    EXPECT_TRUE(root->getFastAttributeF32(XeXmlTree::internAttributeName("scale"), scale));
    EXPECT_TRUE(root->getFastAttributeColor4U(XeXmlTree::internAttributeName("tint"), tint));
    EXPECT_TRUE(root->getFastAttributeVector3(XeXmlTree::internAttributeName("at"), at));
    EXPECT_TRUE(root->getFastAttributeUUID(XeXmlTree::internAttributeName("id"), id));
    EXPECT_TRUE(root->getFastAttributeString(XeXmlTree::internAttributeName("label"), label));
    EXPECT_TRUE(flag);
    EXPECT_EQ(count, -4);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(scale, 2.5f);
    EXPECT_EQ(tint, XeColor4U(10, 20, 30, 40));
    EXPECT_EQ(at, XeVector3(1, 2, 3));
    EXPECT_EQ(id.asString(), "01234567-89ab-cdef-0123-456789abcdef");
    EXPECT_EQ(label, "hi");

    // A handle of an attribute this node lacks.
    EXPECT_FALSE(root->getFastAttributeString(XeXmlTree::internAttributeName("absent"), label));
    EXPECT_EQ(label, "hi");
}

TEST_F(XmlTreeTest, ReparsingReplacesTheTreeAndAFailureKeepsThePartialOne)
{
    XeXmlTreeNode* root = parse("<first><a/></first>");
    ASSERT_NE(root, nullptr);

    root = parse("<second><x/><y/></second>");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getName(), "second");
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"x", "y"}));

    makeFile("broken.xml", "<r>\n  <a/>\n  <b/>\n  <c/>\n  <d>\n</r>\n");
    ScopedLogCapture log;
    EXPECT_FALSE(mTree.parseFile(path("broken.xml"), true));
    root = mTree.getRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getName(), "r");
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "Error while parsing file  " + path("broken.xml")), 1u);
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "XeXmlTree parse failed.  Line 6: mismatched tag"), 1u);

    EXPECT_FALSE(mTree.parseFile(path("missing.xml"), true));
    EXPECT_EQ(mTree.getRoot(), nullptr);
}

TEST_F(XmlTreeTest, DeepDocumentsParseAndFreeWithoutRecursion)
{
    const int depth = 100000;
    std::string doc;
    doc.reserve(depth * 8);
    for (int i = 0; i < depth; ++i)
    {
        doc += "<n>";
    }
    for (int i = 0; i < depth; ++i)
    {
        doc += "</n>";
    }
    XeXmlTreeNode* node = parse(doc);
    int levels = 0;
    while (node)
    {
        ++levels;
        node = node->getFirstChild();
    }
    EXPECT_EQ(levels, depth);
}
} // namespace
