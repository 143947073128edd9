#include "xmlnodetestsupport.h"

#include <string>

namespace
{
TEST(XMLNodeParse, DeclarationAndCommentsLeaveOnlyTheRoot)
{
    XeXMLNodePtr root = parseText("<?xml version=\"1.0\"?>\n<!-- before -->\n<root><!-- inside -->"
                                  "<a/></root>\n<!-- after -->\n");
    ASSERT_TRUE(root);
    EXPECT_STREQ(root->getNameText(), "root");
    EXPECT_EQ(root->getParent(), nullptr);
    EXPECT_EQ(childNames(root), std::vector<std::string>{"a"});
    EXPECT_EQ(root->mValue, "");
    EXPECT_EQ(root->mType, XeXMLNode::TYPE_CONTAINER);
    EXPECT_EQ(root->getLineNumber(), 3);
}

TEST(XMLNodeParse, DeclaredAttributesSetFieldsAndBecomeAttributeNodes)
{
    XeXMLNodePtr root = parseText(
        "<e x=\"1\" id=\"7\" version=\"2.5\" type=\"float\" encoding=\"hex\" length=\"3\"/>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->mID, "7");
    EXPECT_EQ(root->mVersionMajor, 2u);
    EXPECT_EQ(root->mVersionMinor, 5u);
    EXPECT_EQ(root->mType, XeXMLNode::TYPE_FLOAT);
    EXPECT_EQ(root->mEncoding, XeXMLNode::ENCODING_HEX);
    EXPECT_EQ(root->mLength, 3u);
    EXPECT_EQ(root->mPrecision, 64u);
    EXPECT_EQ(attributeNames(root),
              (std::vector<std::string>{"encoding", "id", "length", "type", "version", "x"}));
    XeXMLNodePtr attribute;
    ASSERT_TRUE(root->getAttribute("version", attribute));
    EXPECT_EQ(attribute->mValue, "2.5");
    EXPECT_TRUE(attribute->isAttribute());
    EXPECT_EQ(attribute->mType, XeXMLNode::TYPE_UNKNOWN);
    EXPECT_EQ(attribute->getParent(), root.get());
    EXPECT_EQ(attribute->getNextSibling(), nullptr);
}

TEST(XMLNodeParse, AttributeWordsAndNumbersAreReadStrictly)
{
    struct Case
    {
        const char* attributes;
        uint32_t major, minor, length, precision;
        XeXMLNode::ValueType type;
        XeXMLNode::Encoding encoding;
    };
    const Case cases[] = {
        {"version=\"3\"", 3, 0, 0, 64, XeXMLNode::TYPE_CONTAINER, XeXMLNode::ENCODING_DEFAULT},
        {"version=\"abc\"", 0, 0, 0, 64, XeXMLNode::TYPE_CONTAINER, XeXMLNode::ENCODING_DEFAULT},
        {"type=\"Float\" encoding=\"HEX\"", 0, 0, 0, 64, XeXMLNode::TYPE_CONTAINER,
         XeXMLNode::ENCODING_DEFAULT},
        {"type=\"noderef\" encoding=\"decimal\"", 0, 0, 0, 64, XeXMLNode::TYPE_NODEREF,
         XeXMLNode::ENCODING_DECIMAL},
        {"size=\"4\" precision=\"32\"", 0, 0, 4, 32, XeXMLNode::TYPE_CONTAINER,
         XeXMLNode::ENCODING_DEFAULT},
        // A number beyond the int range is clamped, not undefined.
        {"length=\"99999999999999999999\"", 0, 0, 2147483647, 64, XeXMLNode::TYPE_CONTAINER,
         XeXMLNode::ENCODING_DEFAULT},
    };
    for (const Case& c : cases)
    {
        XeXMLNodePtr root = parseText(std::string("<e ") + c.attributes + "/>");
        ASSERT_TRUE(root) << c.attributes;
        EXPECT_EQ(root->mVersionMajor, c.major) << c.attributes;
        EXPECT_EQ(root->mVersionMinor, c.minor) << c.attributes;
        EXPECT_EQ(root->mLength, c.length) << c.attributes;
        EXPECT_EQ(root->mPrecision, c.precision) << c.attributes;
        EXPECT_EQ(root->mType, c.type) << c.attributes;
        EXPECT_EQ(root->mEncoding, c.encoding) << c.attributes;
    }
}

TEST(XMLNodeParse, QuotedRunsAreUnquotedOnlyWithTheSwitchOn)
{
    const std::string text = "<s>\"say \\\"hi\\\" \\\\ ok\"</s>";
    XeXMLNodePtr root = parseText(text);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->mValue, "say \"hi\" \\ ok");

    XeXMLNode::sUnquoteStrings = false;
    XeXMLNodePtr kept = parseText(text);
    XeXMLNode::sUnquoteStrings = true;
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->mValue, "\"say \\\"hi\\\" \\\\ ok\"");

    // Quotes written as entities arrive as runs of their own and stay.
    XeXMLNodePtr entities = parseText("<s>it&apos;s &quot;q&quot;</s>");
    ASSERT_TRUE(entities);
    EXPECT_EQ(entities->mValue, "it's \"q\"");
    // Each line of a multi-line text is a run; each is unquoted by itself.
    XeXMLNodePtr lines = parseText("<s>\"a\"\n\"b\"</s>");
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->mValue, "a\nb");
}

TEST(XMLNodeParse, TextAroundChildrenJoinsInTheParent)
{
    XeXMLNodePtr root = parseText("<p>x<b/>y</p>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->mValue, "xy");
    EXPECT_EQ(childNames(root), std::vector<std::string>{"b"});

    XeXMLNodePtr spaced = parseText("<p>\n  <b/>\n</p>");
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->mValue, "\n  \n");
    EXPECT_EQ(spaced->mType, XeXMLNode::TYPE_UNKNOWN);
}

TEST(XMLNodeParse, FailuresReportAndLeaveTheRightRoot)
{
    ScopedLogCapture capture;
    XeXMLNodePtr keep(new XeXMLNode("keep", false));

    XeXMLNodePtr root = keep;
    EXPECT_FALSE(XeXMLNode::parseBuffer(reinterpret_cast<const uint8_t*>(""), 0, root, "empty.xml"));
    EXPECT_EQ(root, keep) << "an expat error leaves the root untouched";
    EXPECT_TRUE(logged(capture, "Error parsing xml error code: "));
    EXPECT_TRUE(logged(capture, "in file empty.xml"));

    root = keep;
    const std::string two = "<a/><b/>";
    EXPECT_FALSE(XeXMLNode::parseBuffer(reinterpret_cast<const uint8_t*>(two.data()),
                                        static_cast<uint32_t>(two.size()), root, "two.xml"));
    EXPECT_EQ(root, keep) << "a second top-level element is already an expat error";
    EXPECT_TRUE(logged(capture, "junk after document element"));

    root = keep;
    const std::string unclosed = "<a><b></a>";
    EXPECT_FALSE(XeXMLNode::parseBuffer(reinterpret_cast<const uint8_t*>(unclosed.data()),
                                        static_cast<uint32_t>(unclosed.size()), root, "x"));
    EXPECT_EQ(root, keep);
}

TEST(XMLNodeParse, NestingBeyondTheCapFailsCleanly)
{
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
        {
            text += "<n>";
        }
        for (int i = 0; i < depth; ++i)
        {
            text += "</n>";
        }
        return text;
    };
    XeXMLNodePtr deepest = parseText(nested(XeXMLNode::MAX_PARSE_DEPTH));
    EXPECT_TRUE(deepest);

    ScopedLogCapture capture;
    XeXMLNodePtr root;
    const std::string too_deep = nested(XeXMLNode::MAX_PARSE_DEPTH + 1);
    EXPECT_FALSE(XeXMLNode::parseBuffer(reinterpret_cast<const uint8_t*>(too_deep.data()),
                                        static_cast<uint32_t>(too_deep.size()), root, "deep"));
    EXPECT_TRUE(root.isNull());
    EXPECT_TRUE(logged(capture, "nested deeper than 512 levels"));
}

TEST(XMLNodeParse, ExternalEntitiesAreNotLoaded)
{
    // A document that names a local file as an external entity: the text must
    // not end up in the tree.
    const std::string text = "<!DOCTYPE r [<!ENTITY ext SYSTEM \"file:///etc/hostname\">]><r>&ext;</r>";
    XeXMLNodePtr root = parseText(text);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->mValue, "");
}

class XMLNodeParseFile : public TempDirTest
{
};

TEST_F(XMLNodeParseFile, ReadsAFileAndRejectsMissingOrEmptyOnes)
{
    XeXMLNodePtr root;
    ASSERT_TRUE(XeXMLNode::parseFile(writeFile("ok.xml", "<cfg a=\"1\"><v/></cfg>"), root));
    EXPECT_STREQ(root->getNameText(), "cfg");

    ScopedLogCapture capture;
    const std::string empty = writeFile("empty.xml", "");
    EXPECT_FALSE(XeXMLNode::parseFile(empty, root));
    EXPECT_TRUE(root.isNull());
    EXPECT_TRUE(logged(capture, "no XML file: " + empty));
    EXPECT_FALSE(logged(capture, "Error parsing xml")) << "expat is not called for an empty file";

    root = new XeXMLNode("keep", false);
    EXPECT_FALSE(XeXMLNode::parseFile(mDir.path("missing.xml"), root));
    EXPECT_TRUE(root.isNull());

    root = new XeXMLNode("keep", false);
    EXPECT_FALSE(XeXMLNode::parseFile(writeFile("bad.xml", "<a>"), root));
    EXPECT_TRUE(root.isNull());
}

TEST(XMLNodeTree, ChildrenKeepDocumentOrderAndFindByName)
{
    XeXMLNodePtr root = parseText("<r><b i=\"1\"/><c/><b i=\"2\"/></r>");
    ASSERT_TRUE(root);
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"b", "c", "b"}));

    XeXMLNodePtr b;
    ASSERT_TRUE(root->getChild("b", b));
    EXPECT_EQ(b, root->getFirstChild());

    XeXMLNodeList list;
    root->getChildren("b", list);
    ASSERT_EQ(list.size(), 2u);
    std::string order;
    for (const auto& [name, node] : list)
    {
        EXPECT_EQ(name, "b");
        order += node->getAttributes().begin()->second->mValue;
    }
    EXPECT_EQ(order, "12");
}

TEST(XMLNodeTree, LookUpsOfUnknownNamesFindNothingAndAddNothing)
{
    XeXMLNodePtr root = parseText("<r a=\"1\"><b/></r>");
    XeXMLNodePtr child(new XeXMLNode("sentinel", false));
    XeXMLNodePtr attribute = child;
    const int32_t entries = gStringTable.getUniqueEntries();

    EXPECT_FALSE(root->getChild("never-a-name-anywhere", child));
    EXPECT_TRUE(child.isNull());
    EXPECT_FALSE(root->getAttribute("never-a-name-anywhere", attribute));
    EXPECT_STREQ(attribute->getNameText(), "sentinel");
    EXPECT_FALSE(root->hasAttribute("never-a-name-anywhere"));
    EXPECT_EQ(gStringTable.lookup("never-a-name-anywhere"), nullptr);
    EXPECT_EQ(gStringTable.getUniqueEntries(), entries);
}

TEST(XMLNodeTree, RenamingMovesAChildLastAndAttributesReplace)
{
    XeXMLNodePtr root(new XeXMLNode("r", false));
    XeXMLNodePtr first = root->createChild("one", false);
    root->createChild("two", false);
    root->createChild("three", false);
    first->setName("four");
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"two", "three", "four"}));
    XeXMLNodePtr found;
    EXPECT_FALSE(root->getChild("one", found));
    EXPECT_TRUE(root->getChild("four", found));
    EXPECT_EQ(found, first);

    XeXMLNodePtr x = root->createChild("x", true);
    x->setValue("old");
    XeXMLNodePtr y = root->createChild("y", true);
    y->setName("x");
    ASSERT_TRUE(root->getAttribute("x", found));
    EXPECT_EQ(found, y);
    EXPECT_EQ(x->getParent(), nullptr);
    EXPECT_EQ(attributeNames(root), std::vector<std::string>{"x"});
}

TEST(XMLNodeTree, RemovingKeepsListsConsistent)
{
    XeXMLNodePtr root = parseText("<r><a/><b/><c/></r>");
    XeXMLNodePtr b;
    ASSERT_TRUE(root->getChild("b", b));
    EXPECT_TRUE(root->deleteChild(b.get()));
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_EQ(b->getNextSibling(), nullptr);
    EXPECT_FALSE(root->removeChild(b.get())) << "no longer a child";
    EXPECT_FALSE(root->removeChild(nullptr));

    XeXMLNodePtr stranger(new XeXMLNode("a", false));
    EXPECT_FALSE(root->removeChild(stranger.get()));
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"a", "c"}));

    XeXMLNodePtr c;
    ASSERT_TRUE(root->getChild("c", c));
    EXPECT_TRUE(root->removeChild(c.get()));
    XeXMLNodePtr a = root->getFirstChild();
    EXPECT_EQ(a->getNextSibling(), nullptr);
    EXPECT_TRUE(root->removeChild(a.get()));
    EXPECT_EQ(root->getFirstChild(), nullptr);

    XeXMLNodePtr lone(new XeXMLNode("lone", false));
    root->addChild(lone);
    EXPECT_EQ(childNames(root), std::vector<std::string>{"lone"});
}

TEST(XMLNodeTree, MovingANodeToAnotherParentUpdatesBoth)
{
    XeXMLNodePtr one(new XeXMLNode("one", false));
    XeXMLNodePtr two(new XeXMLNode("two", false));
    XeXMLNodePtr a = one->createChild("a", false);
    XeXMLNodePtr b = one->createChild("b", false);
    XeXMLNodePtr c = one->createChild("c", false);
    XeXMLNodePtr attr = one->createChild("k", true);

    two->addChild(b);
    two->addChild(attr);
    two->addChild(b); // already there: nothing changes
    EXPECT_EQ(childNames(one), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(a->getNextSibling(), c);
    EXPECT_EQ(childNames(two), std::vector<std::string>{"b"});
    EXPECT_EQ(b->getParent(), two.get());
    EXPECT_TRUE(one->getAttributes().empty());
    EXPECT_EQ(attributeNames(two), std::vector<std::string>{"k"});
}

TEST(XMLNodeTree, ReleasingTheRootFreesAWideTree)
{
    // Under the leak checker: siblings refer to each other, so a missed link
    // would leak the whole list. A long list also checks the release does not
    // recurse along the siblings.
    XeXMLNodePtr root(new XeXMLNode("r", false));
    XeXMLNodePtr kept;
    for (int i = 0; i < 20000; ++i)
    {
        XeXMLNodePtr child = root->createChild("item", false);
        child->createChild("leaf", false)->createChild("v", true);
        if (i == 100)
        {
            kept = child;
        }
    }
    root = nullptr;
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->getParent(), nullptr);
    EXPECT_EQ(kept->getNextSibling(), nullptr);
}
} // namespace
