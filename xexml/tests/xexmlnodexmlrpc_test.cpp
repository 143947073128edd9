#include "xmlnodetestsupport.h"

#include "xedate.h"
#include "xesd.h"

#include <string>

namespace
{
// Parses a <value> element the way the login transaction does: quoted
// strings keep their quotes.
XeXMLNodePtr parseValue(const std::string& text)
{
    const bool unquote = XeXMLNode::sUnquoteStrings;
    XeXMLNode::sUnquoteStrings = false;
    XeXMLNodePtr node = parseText(text);
    XeXMLNode::sUnquoteStrings = unquote;
    return node;
}

TEST(XMLRPCValue, LoginReplyConvertsCompletely)
{
    XeXMLNode::sUnquoteStrings = false;
    XeXMLNodePtr root;
    const bool parsed =
        XeXMLNode::parseFile(std::string(XE_TEST_DATA_DIR) + "/login_reply.xml", root);
    XeXMLNode::sUnquoteStrings = true;
    ASSERT_TRUE(parsed);

    XeXMLNodePtr params, param, value;
    ASSERT_TRUE(root->getChild("params", params));
    ASSERT_TRUE(params->getChild("param", param));
    ASSERT_TRUE(param->getChild("value", value));
    XeSD reply;
    ASSERT_TRUE(value->fromXMLRPCValue(reply));

    ASSERT_TRUE(reply.isMap());
    EXPECT_EQ(reply["login"].toString(), "true") << "the first of two equal member names stays";
    EXPECT_EQ(reply["first_name"].toString(), "\"Ada\"");
    EXPECT_EQ(reply["message"].toString(), "Welcome");
    EXPECT_EQ(reply["seconds_since_epoch"].toInteger(), 1700000000);
    EXPECT_TRUE(reply["max_agent_groups"].isReal());
    EXPECT_EQ(reply["max_agent_groups"].toReal(), 42.5);
    EXPECT_TRUE(reply["stipend_since_login"].isBoolean());
    EXPECT_FALSE(reply["stipend_since_login"].toBoolean());
    EXPECT_TRUE(reply["gendered"].toBoolean());
    EXPECT_TRUE(reply["last_login"].isDate());
    EXPECT_EQ(reply["last_login"].toDate().asString(), "2024-02-29T12:30:00Z");

    ASSERT_TRUE(reply["secret_blob"].isBinary());
    EXPECT_EQ(reply["secret_blob"].toBinary(), (XeSD::Binary{0, 1, 2, 0, 255}));

    const XeSD& folders = reply["inventory-skeleton"];
    ASSERT_TRUE(folders.isArray());
    ASSERT_EQ(folders.size(), 8u);
    EXPECT_EQ(folders.at(size_t(3)).at("name").toString(), "Folder <3>") << "entities are decoded twice";
    EXPECT_EQ(folders.at(size_t(0)).at("type_default").toInteger(), -1);
    EXPECT_EQ(folders.at(size_t(7)).at("version").toInteger(), 21);

    EXPECT_TRUE(reply.hasKey("empty-list"));
    EXPECT_TRUE(reply["empty-list"].isUndefined());
    EXPECT_TRUE(reply["empty-map"].isUndefined());
}

TEST(XMLRPCValue, Scalars)
{
    struct Case
    {
        const char* value;
        XeSD expected;
    };
    const Case cases[] = {
        {"<value><string>\n  padded text \n</string></value>", XeSD("padded text")},
        {"<value><string>\"quoted\"</string></value>", XeSD("\"quoted\"")},
        {"<value><string>&amp;amp; &amp;lt;</string></value>", XeSD("& <")},
        {"<value>\"plain line\"</value>", XeSD("plain line")},
        {"<value><int> 42 </int></value>", XeSD(42)},
        {"<value><i4>42abc</i4></value>", XeSD(42)},
        {"<value><i4>-7</i4></value>", XeSD(-7)},
        {"<value><boolean>1</boolean></value>", XeSD(true)},
        {"<value><boolean>0</boolean></value>", XeSD(false)},
        {"<value><double>-2.5e2</double></value>", XeSD(-250.0)},
        {"<value><nil/></value>", XeSD("")},
        {"<value><base64>AAEA</base64></value>", XeSD(XeSD::Binary{0, 1, 0})},
        {"<value><base64>\n  AAEA\r\n  AP8=\n</base64></value>", XeSD(XeSD::Binary{0, 1, 0, 0, 255})},
    };
    for (const Case& c : cases)
    {
        XeXMLNodePtr node = parseValue(c.value);
        ASSERT_TRUE(node) << c.value;
        XeSD value;
        ASSERT_TRUE(node->fromXMLRPCValue(value)) << c.value;
        EXPECT_EQ(value.type(), c.expected.type()) << c.value;
        if (c.expected.isBinary())
        {
            EXPECT_EQ(value.toBinary(), c.expected.toBinary()) << c.value;
        }
        else
        {
            EXPECT_EQ(value.toString(), c.expected.toString()) << c.value;
        }
    }
}

TEST(XMLRPCValue, MalformedValuesFailAsAWhole)
{
    struct Case
    {
        const char* value;
        const char* message;
    };
    const Case cases[] = {
        {"<param><string>x</string></param>", "Invalid XML element (<value> expected), got: <param>"},
        {"<value><string>a</string><string>b</string></value>",
         "Multiple inner XML elements (single expected)"},
        {"<value><array/></value>", "No inner XML element."},
        {"<value><array><list/></array></value>", "No inner XML element (<data> expected, got: list)"},
        {"<value><array><data/><data/></array></value>",
         "Multiple inner XML elements (single <data> expected)"},
        {"<value><struct><item/></struct></value>",
         "Invalid inner XML element (<member> expected, got: <item>"},
        {"<value><struct><member><value><int>1</int></value></member></struct></value>",
         "Empty struct member name"},
        // A member value that is not <value> fails everything around it.
        {"<value><array><data><value><struct><member><name>k</name><int>1</int></member>"
         "</struct></value></data></array></value>",
         "Invalid XML element (<value> expected), got: <int>"},
        // Text without a number in a numeric element.
        {"<value><int>abc</int></value>", "Invalid number"},
        {"<value><i4>99999999999</i4></value>", "Invalid number"},
        {"<value><boolean></boolean></value>", "Invalid number"},
        {"<value><double>x</double></value>", "Invalid number"},
        {"<value><double>1e999</double></value>", "Invalid number"},
    };
    for (const Case& c : cases)
    {
        XeXMLNodePtr node = parseValue(c.value);
        ASSERT_TRUE(node) << c.value;
        ScopedLogCapture capture;
        XeSD value("previous");
        EXPECT_FALSE(node->fromXMLRPCValue(value)) << c.value;
        EXPECT_TRUE(value.isUndefined()) << c.value;
        EXPECT_TRUE(logged(capture, c.message)) << c.value;
    }
}

TEST(XMLRPCValue, LenientCasesWarnButConvert)
{
    ScopedLogCapture capture;
    XeSD value;
    ASSERT_TRUE(parseValue("<value>  text only </value>")->fromXMLRPCValue(value));
    EXPECT_EQ(value.toString(), "text only");
    EXPECT_TRUE(logged(capture, "No inner XML element (value type expected)"));

    ASSERT_TRUE(parseValue("<value><custom> x </custom></value>")->fromXMLRPCValue(value));
    EXPECT_EQ(value.toString(), "x");
    EXPECT_TRUE(logged(capture, "Unknown inner XML element (known value type expected)"));

    // A later name or value in one member replaces the earlier one.
    ASSERT_TRUE(parseValue("<value><struct><member><name>a</name><value>1</value><name>b</name>"
                           "<value>2</value></member></struct></value>")
                    ->fromXMLRPCValue(value));
    EXPECT_FALSE(value.hasKey("a"));
    EXPECT_EQ(value["b"].toString(), "2");

    // Nested arrays of structs.
    ASSERT_TRUE(parseValue("<value><array><data><value><array><data><value><struct><member>"
                           "<name>k</name><value><int>5</int></value></member></struct></value>"
                           "</data></array></value></data></array></value>")
                    ->fromXMLRPCValue(value));
    EXPECT_EQ(value[size_t(0)][size_t(0)]["k"].toInteger(), 5);
}
} // namespace
