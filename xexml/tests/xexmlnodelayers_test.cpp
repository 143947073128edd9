#include "xmlnodetestsupport.h"

#include <string>

namespace
{
std::string dataFile(const char* name)
{
    return std::string(XE_TEST_DATA_DIR) + "/" + name;
}

std::string attributeOf(const XeXMLNodePtr& node, const char* name)
{
    std::string value;
    node->getAttributeString(name, value);
    return value;
}

XeXMLNodePtr childNamed(const XeXMLNodePtr& node, const std::string& name_attribute)
{
    for (XeXMLNodePtr child = node->getFirstChild(); child; child = child->getNextSibling())
    {
        if (attributeOf(child, "name") == name_attribute)
        {
            return child;
        }
    }
    return nullptr;
}

// The "label" of each child, in order.
std::string labels(const XeXMLNodePtr& node)
{
    std::string out;
    for (XeXMLNodePtr child = node->getFirstChild(); child; child = child->getNextSibling())
    {
        out += attributeOf(child, "label") + ";";
    }
    return out;
}

TEST(XMLNodeLayers, LayerChangesTextsAndExistingAttributesOnly)
{
    XeXMLNodePtr root;
    ASSERT_TRUE(XeXMLNode::getLayeredXMLNode(
        root, {dataFile("layout_base.xml"), dataFile("layout_de.xml"), dataFile("layout_other.xml")}));
    ASSERT_TRUE(root);
    EXPECT_EQ(attributeOf(root, "label"), "Haupt");
    EXPECT_FALSE(root->hasAttribute("height")) << "attributes only the layer has are not added";
    EXPECT_EQ(attributeOf(root, "width"), "200");

    XeXMLNodePtr ok = childNamed(root, "ok");
    EXPECT_EQ(attributeOf(ok, "label"), "Gut");
    EXPECT_EQ(attributeOf(ok, "tool_tip"), "Accept");
    EXPECT_FALSE(ok->hasAttribute("colour"));
    EXPECT_EQ(attributeOf(childNamed(root, "cancel"), "label"), "Cancel");
    EXPECT_EQ(childNamed(root, "hint")->getContentText(), "Knopf drücken");
    EXPECT_EQ(childNamed(root, "extra"), nullptr) << "children only the layer has are not added";

    // Items without a "name" match on "value"; one with neither never matches.
    EXPECT_EQ(labels(childNamed(root, "choice")), "Rot;Blau;Nameless;");
}

TEST(XMLNodeLayers, RepeatedEmptyAndForeignLayersLeaveTheBase)
{
    XeXMLNodePtr root;
    const std::string base = dataFile("layout_base.xml");
    ASSERT_TRUE(XeXMLNode::getLayeredXMLNode(root, {base, "", base, dataFile("layout_other.xml")}));
    EXPECT_EQ(attributeOf(root, "label"), "Main");
    EXPECT_EQ(attributeOf(childNamed(root, "ok"), "label"), "OK");
}

class XMLNodeLayerFiles : public TempDirTest
{
};

TEST_F(XMLNodeLayerFiles, BaseFailuresFailAndBrokenLayersAreSkipped)
{
    XeXMLNodePtr root(new XeXMLNode("keep", false));
    EXPECT_FALSE(XeXMLNode::getLayeredXMLNode(root, {}));
    EXPECT_TRUE(root.notNull()) << "an empty list does not touch the root";
    EXPECT_FALSE(XeXMLNode::getLayeredXMLNode(root, {"", dataFile("layout_base.xml")}));
    EXPECT_TRUE(root.notNull());

    ScopedLogCapture capture;
    const std::string missing = mDir.path("missing.xml");
    EXPECT_FALSE(XeXMLNode::getLayeredXMLNode(root, {missing}));
    EXPECT_TRUE(root.isNull());
    EXPECT_TRUE(logged(capture, "Problem reading UI description file: " + missing + " "));

    const std::string broken = writeFile("broken.xml", "<panel name=\"main\" label=\"X\">");
    ASSERT_TRUE(XeXMLNode::getLayeredXMLNode(
        root, {dataFile("layout_base.xml"), broken, missing, dataFile("layout_de.xml")}));
    EXPECT_TRUE(logged(capture, "Problem reading localized UI description file: " + broken));
    EXPECT_TRUE(logged(capture, "Problem reading localized UI description file: " + missing));
    EXPECT_EQ(attributeOf(root, "label"), "Haupt");
}

TEST_F(XMLNodeLayerFiles, RootsWithoutNameMerge)
{
    const std::string base = writeFile("base.xml", "<r a=\"1\"><x name=\"k\">old</x></r>");
    const std::string layer = writeFile("layer.xml", "<r a=\"2\"><x name=\"k\"></x></r>");
    XeXMLNodePtr root;
    ASSERT_TRUE(XeXMLNode::getLayeredXMLNode(root, {base, layer}));
    EXPECT_EQ(attributeOf(root, "a"), "2");
    EXPECT_EQ(childNamed(root, "k")->mValue, "") << "an empty layer text empties the base text";
}

// updateNode on trees made from text: each case gives the base's children,
// the layer's children and the "v" attribute of each base child afterwards.
TEST(XMLNodeLayers, ChildrenAreMatchedWithAWrappingScan)
{
    struct Case
    {
        const char* base;
        const char* layer;
        const char* result;
    };
    const Case cases[] = {
        {"<c name='a' v='0'/><c name='b' v='0'/><c name='c' v='0'/>",
         "<c name='c' v='3'/><c name='a' v='1'/>", "1;0;3;"},
        {"<c name='a' v='0'/><c name='b' v='0'/>", "<c name='a' v='1'/><c name='a' v='2'/>", "1;0;"},
        {"<c name='a' v='0'/>", "<c name='a' v='1'/><c name='a' v='2'/>", "2;"},
        {"<c name='a' v='0'/><c name='b' v='0'/>", "<c name='b' v='2'/><c name='b' v='3'/>", "0;2;"},
        // An update child without a name compares "value"s; a base child
        // without a "value" keeps its name as key.
        {"<c name='a' value='x' v='0'/><c value='x' v='0'/>", "<c value='x' v='1'/>", "1;0;"},
        {"<c name='x' v='0'/>", "<c value='x' v='1'/>", "1;"},
        {"<c v='0'/>", "<c v='1'/>", "0;"},
        {"", "<c name='a' v='1'/>", ""},
        // A child that matches nothing leaves the scan on the last match,
        // which the next update child then compares first.
        {"<c name='a' v='0'/><c name='b' v='0'/>", "<c name='a' v='1'/><c name='x' v='2'/><c name='a' v='3'/>",
         "3;0;"},
        // A merge that changes a child's own name changes what it matches.
        {"<c name='a' v='0'/><c name='b' v='0'/>", "<c name='' value='a' v='1'/><c name='a' v='2'/>", "1;0;"},
        {"<c name='a' value='p' v='0'/><c name='b' v='0'/>", "<c name='a' value='q' v='1'/><c value='p' v='2'/>",
         "1;0;"},
    };
    for (const Case& c : cases)
    {
        XeXMLNodePtr base = parseText(std::string("<r>") + c.base + "</r>");
        XeXMLNodePtr layer = parseText(std::string("<r>") + c.layer + "</r>");
        ASSERT_TRUE(XeXMLNode::updateNode(base, layer));
        std::string result;
        for (XeXMLNodePtr child = base->getFirstChild(); child; child = child->getNextSibling())
        {
            result += attributeOf(child, "v") + ";";
        }
        EXPECT_EQ(result, c.result) << c.base << " + " << c.layer;
    }
}

TEST(XMLNodeLayers, ManyUnmatchedChildrenMergeInOnePass)
{
    // Thousands of children on both sides that match nothing, around the
    // few that do: each match is found without walking every child.
    constexpr int kCount = 30000;
    std::string base = "<r>";
    std::string layer = "<r>";
    for (int i = 0; i < kCount; ++i)
    {
        base += "<c name='b" + std::to_string(i) + "' v='0'/>";
        layer += "<c name='l" + std::to_string(i) + "' v='9'/>";
        if (i % 10000 == 5000)
        {
            layer += "<c name='b" + std::to_string(i) + "' v='" + std::to_string(i) + "'/>";
        }
    }
    XeXMLNodePtr base_root = parseText(base + "</r>");
    XeXMLNodePtr layer_root = parseText(layer + "</r>");
    ASSERT_TRUE(XeXMLNode::updateNode(base_root, layer_root));
    int changed = 0;
    for (XeXMLNodePtr child = base_root->getFirstChild(); child; child = child->getNextSibling())
    {
        const std::string v = attributeOf(child, "v");
        if (v != "0")
        {
            ++changed;
            EXPECT_EQ("b" + v, attributeOf(child, "name"));
        }
    }
    EXPECT_EQ(changed, 3);
}

TEST(XMLNodeLayers, UpdateNodeRejectsNullTrees)
{
    ScopedLogCapture capture;
    XeXMLNodePtr node(new XeXMLNode("r", false));
    XeXMLNodePtr none;
    EXPECT_FALSE(XeXMLNode::updateNode(node, none));
    EXPECT_FALSE(XeXMLNode::updateNode(none, node));
    EXPECT_EQ(capture.count(XeError::LEVEL_WARN, "Node invalid"), 2u);
}
} // namespace
