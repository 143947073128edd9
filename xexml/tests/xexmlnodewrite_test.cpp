#include "xmlnodetestsupport.h"

#include "xefile.h"

#include <sstream>
#include <string>

namespace
{
// Names, attributes, children and content texts, without layout white space.
std::string structure(const XeXMLNodePtr& node)
{
    std::string out = std::string("(") + node->getNameText();
    for (const auto& [name, attribute] : node->getAttributes())
    {
        out += std::string(" ") + name->mString + "=" + attribute->mValue;
    }
    for (XeXMLNodePtr child = node->getFirstChild(); child; child = child->getNextSibling())
    {
        out += " " + structure(child);
    }
    return out + " [" + node->getContentText() + "])";
}

std::string written(const XeXMLNodePtr& node, bool decorations = true)
{
    std::ostringstream stream;
    node->writeToStream(stream, "", decorations);
    return stream.str();
}

TEST(XMLNodeWrite, BareRootIsOneLine)
{
    EXPECT_EQ(written(XeXMLNodePtr(new XeXMLNode("root", false))), "<root />\n");
}

TEST(XMLNodeWrite, EscapesTheFiveSpecialCharacters)
{
    EXPECT_EQ(XeXMLNode::escapeXmlText("a\"b&c'd<e>f\ng"), "a&quot;b&amp;c&apos;d&lt;e&gt;f\ng");
    XeXMLNodePtr node(new XeXMLNode("n", false));
    node->createChild("t", true)->setValue("<\"&'>");
    EXPECT_EQ(written(node), "<n\n t=\"&lt;&quot;&amp;&apos;&gt;\" />\n");
}

TEST(XMLNodeWrite, DecorationsReplaceTheirAttributes)
{
    XeXMLNodePtr node = parseText("<v x=\"1\" type=\"float\" encoding=\"hex\" length=\"3\" "
                                  "size=\"3\" version=\"2\" id='a\"&lt;b'>3F800000</v>");
    ASSERT_TRUE(node);
    EXPECT_EQ(written(node), "<v\n"
                             " id=\"a&quot;&lt;b\"\n"
                             " type=\"float\"\n"
                             " encoding=\"hex\"\n"
                             " precision=\"64\"\n"
                             " version=\"2.0\"\n"
                             " length=\"3\"\n"
                             " size=\"3\"\n"
                             " x=\"1\">\n"
                             "    3F800000\n"
                             "</v>\n");
    EXPECT_EQ(written(node, false), "<v\n"
                                    " encoding=\"hex\"\n"
                                    " id=\"a&quot;&lt;b\"\n"
                                    " length=\"3\"\n"
                                    " size=\"3\"\n"
                                    " type=\"float\"\n"
                                    " version=\"2\"\n"
                                    " x=\"1\">\n"
                                    "    3F800000\n"
                                    "</v>\n");
}

TEST(XMLNodeWrite, ChildrenIndentAndTextComesLast)
{
    XeXMLNodePtr root = parseText("<r version=\"0.0\">\n<a k=\"1\"><b/></a>\n<c>\"q\"</c>\n</r>");
    ASSERT_TRUE(root);
    EXPECT_EQ(written(root), "<r>\n"
                             "    <a\n"
                             "     k=\"1\">\n"
                             "        <b />\n"
                             "    </a>\n"
                             "    <c>\n"
                             "        q\n"
                             "    </c>\n"
                             "    \n"
                             "</r>\n");
}

class XMLNodeWriteFile : public TempDirTest
{
};

TEST_F(XMLNodeWriteFile, RoundTripKeepsNamesAttributesAndChildren)
{
    XeXMLNodePtr root(new XeXMLNode("keys", false));
    root->createChild("mode", true)->setValue("first & <last>");
    XeXMLNodePtr binding = root->createChild("binding", false);
    binding->createChild("key", true)->setValue("A");
    const int32_t numbers[3] = {1, -2, 3};
    binding->createChild("numbers", false)->setIntValue(3, numbers);
    binding->createChild("note", false)->setValue("it's \"quoted\"");
    root->createChild("binding", false)->createChild("key", true)->setValue("B");

    auto save = [](const XeXMLNodePtr& tree, const std::string& path) {
        std::FILE* file = XeFile::fopen(path, "wb");
        ASSERT_NE(file, nullptr);
        XeXMLNode::writeXmlHeader(file);
        EXPECT_TRUE(tree->writeToFile(file));
        XeFile::close(file);
    };
    const std::string path = mDir.path("keys.xml");
    save(root, path);
    const std::string text = XeFile::getContents(path);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1),
              "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\n");

    XeXMLNodePtr again;
    ASSERT_TRUE(XeXMLNode::parseFile(path, again));
    const std::string path2 = mDir.path("keys2.xml");
    save(again, path2);
    XeXMLNodePtr third;
    ASSERT_TRUE(XeXMLNode::parseFile(path2, third));
    EXPECT_EQ(structure(third), structure(again));
    EXPECT_EQ(childNames(again), (std::vector<std::string>{"binding", "binding"}));

    std::string mode;
    EXPECT_TRUE(again->getAttributeString("mode", mode));
    EXPECT_EQ(mode, "first & <last>");
    XeXMLNodePtr first = again->getFirstChild();
    XeXMLNodePtr numbers_node;
    ASSERT_TRUE(first->getChild("numbers", numbers_node));
    int32_t read[3] = {};
    EXPECT_EQ(numbers_node->getIntValue(3, read), 3u);
    EXPECT_EQ(read[1], -2);
    XeXMLNodePtr note;
    ASSERT_TRUE(first->getChild("note", note));
    EXPECT_EQ(note->getContentText(), "it's \"quoted\"");
}

TEST_F(XMLNodeWriteFile, ShortWriteIsReported)
{
    ScopedLogCapture capture;
    std::FILE* file = std::fopen("/dev/full", "wb");
    ASSERT_NE(file, nullptr);
    std::setvbuf(file, nullptr, _IONBF, 0);
    XeXMLNodePtr root(new XeXMLNode("colors", false));
    EXPECT_FALSE(root->writeToFile(file));
    std::fclose(file);
    EXPECT_TRUE(logged(capture, "Short write"));
}
} // namespace
