#include "xetemplateparser.h"

#include "xelogcapture.h"
#include "xemessagetestutil.h"
#include "xetesttempdir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct MessageCase
{
    const char* label;
    const char* text;
    std::uint32_t number;
    EMsgFrequency frequency;
    EMsgTrust trust;
    EMsgEncoding encoding;
    EMsgDeprecation deprecation;
};

// One message "M" with one single block "B" unless the text says otherwise.
std::string oneMessage(const std::string& header, const std::string& blocks = "")
{
    return "version 2.0\n{\n M " + header + "\n" + blocks + "}\n";
}
} // namespace

TEST(TemplateParser, ReadsNumbersFrequenciesAndStates)
{
    const MessageCase cases[] = {
        {"high", "High 5 Trusted Unencoded", 5, MFT_HIGH, MT_TRUST, ME_UNENCODED, MD_NOTDEPRECATED},
        {"medium", "Medium 5 NotTrusted Zerocoded", 0xFF05, MFT_MEDIUM, MT_NOTRUST, ME_ZEROCODED,
         MD_NOTDEPRECATED},
        {"low", "Low 5 NotTrusted Zerocoded", 0xFFFF0005, MFT_LOW, MT_NOTRUST, ME_ZEROCODED,
         MD_NOTDEPRECATED},
        {"fixed", "Fixed 0xFFFFFFFB NotTrusted Unencoded", 0xFFFFFFFB, MFT_LOW, MT_NOTRUST,
         ME_UNENCODED, MD_NOTDEPRECATED},
        {"octal", "High 010 NotTrusted Unencoded", 8, MFT_HIGH, MT_NOTRUST, ME_UNENCODED,
         MD_NOTDEPRECATED},
        {"unreadable number", "High abc NotTrusted Unencoded", 0, MFT_HIGH, MT_NOTRUST, ME_UNENCODED,
         MD_NOTDEPRECATED},
        {"udp deprecated", "Low 9 NotTrusted Unencoded UDPDeprecated", 0xFFFF0009, MFT_LOW,
         MT_NOTRUST, ME_UNENCODED, MD_UDPDEPRECATED},
        {"black listed", "Low 9 NotTrusted Unencoded UDPBlackListed", 0xFFFF0009, MFT_LOW,
         MT_NOTRUST, ME_UNENCODED, MD_UDPBLACKLISTED},
        {"not deprecated", "Low 9 NotTrusted Unencoded NotDeprecated", 0xFFFF0009, MFT_LOW,
         MT_NOTRUST, ME_UNENCODED, MD_NOTDEPRECATED},
    };
    for (const MessageCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        ParsedTemplates parsed = parseTemplates(oneMessage(c.text));
        ASSERT_EQ(parsed.templates.size(), 1u);
        const XeMessageTemplate& t = *parsed.templates[0];
        EXPECT_EQ(t.getName(), iname("M"));
        EXPECT_EQ(t.getMessageNumber(), c.number);
        EXPECT_EQ(t.getFrequency(), c.frequency);
        EXPECT_EQ(t.getTrust(), c.trust);
        EXPECT_EQ(t.getEncoding(), c.encoding);
        EXPECT_EQ(t.getDeprecation(), c.deprecation);
        EXPECT_TRUE(t.mMemberBlocks.empty());
    }
}

TEST(TemplateParser, ReadsBlocksAndVariableTypes)
{
    const std::string text = "version 2.0\n"
                             "{ Kinds Low 1 NotTrusted Zerocoded\n"
                             "  { One Single { A U8 } { B Variable 2 } { C Fixed 32 } }\n"
                             "  { None Multiple 0 { D XeVector3d } }\n"
                             "  { Three Multiple 3 { E IPPORT } { F XeQuaternion } }\n"
                             "  { Some Variable { G XeUUID } { H BOOL } { I S64 } }\n"
                             "}\n";
    ParsedTemplates parsed = parseTemplates(text);
    ASSERT_EQ(parsed.templates.size(), 1u);
    const XeMessageTemplate& t = *parsed.templates[0];

    struct Expect
    {
        const char* block;
        EMsgBlockType type;
        std::int32_t count;
        const char* var;
        EMsgVariableType var_type;
        std::int32_t size;
    };
    const Expect expected[] = {
        {"One", MBT_SINGLE, 1, "A", MVT_U8, 1},          {"One", MBT_SINGLE, 1, "B", MVT_VARIABLE, 2},
        {"One", MBT_SINGLE, 1, "C", MVT_FIXED, 32},      {"None", MBT_MULTIPLE, 0, "D", MVT_VECTOR3D, 24},
        {"Three", MBT_MULTIPLE, 3, "E", MVT_IP_PORT, 2}, {"Three", MBT_MULTIPLE, 3, "F", MVT_QUATERNION, 12},
        {"Some", MBT_VARIABLE, 1, "G", MVT_UUID, 16},    {"Some", MBT_VARIABLE, 1, "H", MVT_BOOL, 1},
        {"Some", MBT_VARIABLE, 1, "I", MVT_S64, 8},
    };
    for (const Expect& e : expected)
    {
        SCOPED_TRACE(std::string(e.block) + "." + e.var);
        const XeMessageBlock* block = t.getBlock(iname(e.block));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->getType(), e.type);
        EXPECT_EQ(block->getCount(), e.count);
        const XeMessageVariable* var = block->getVariable(iname(e.var));
        ASSERT_NE(var, nullptr);
        EXPECT_EQ(var->getType(), e.var_type);
        EXPECT_EQ(var->getSize(), e.size);
    }
    EXPECT_EQ(t.getTotalSize(), -1);
}

TEST(TemplateParser, DropsDeprecatedMessagesAndKeepsTheirNeighbours)
{
    const std::string text = "version 2.0\n"
                             "{ Before High 1 NotTrusted Unencoded }\n"
                             "{ Gone High 2 NotTrusted Unencoded Deprecated { X Single { Y U8 } } }\n"
                             "{ After High 3 NotTrusted Unencoded }\n";
    ParsedTemplates parsed = parseTemplates(text);
    ASSERT_EQ(parsed.templates.size(), 2u);
    EXPECT_EQ(parsed.templates[0]->getName(), iname("Before"));
    EXPECT_EQ(parsed.templates[1]->getName(), iname("After"));
}

TEST(TemplateParser, VersionOnlyFileAndLoggedVersion)
{
    ScopedLogCapture capture;
    ParsedTemplates parsed = parseTemplates("version 2.0\n");
    EXPECT_FLOAT_EQ(parsed.version, 2.0f);
    EXPECT_TRUE(parsed.templates.empty());
    EXPECT_EQ(capture.count(XeError::LEVEL_INFO, "### Message template version 2  ###"), 1u);
}

TEST(TemplateParser, FatalGrammarErrorsNameTheLineAndToken)
{
    struct Case
    {
        const char* label;
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"version first", "{ M High 1 }\n", "Version must be first in the message template, found \\{"},
        {"token after the last message", "version 2.0\n{ M High 1 NotTrusted Unencoded }\nextra\n",
         "Expected end of template or a message, instead found: extra at 3"},
        {"brace glued to a name", "version 2.0\n{M High 1 NotTrusted Unencoded }\n",
         "Expected end of template or a message, instead found: \\{M at 2"},
        {"truncated file", "version 2.0\n{ M High 1 NotTrusted",
         "Unexpected end of file: trying to get EOF"},
        {"CR LF counts each line end twice", "version 2.0\r\n\r\n{ M Often 1 NotTrusted Unencoded }\r\n",
         "Expected frequency, got Often at 5"},
        {"LF alone counts once", "version 2.0\n\n{ M Often 1 NotTrusted Unencoded }\n",
         "Expected frequency, got Often at 3"},
        {"bad trust", oneMessage("High 1 Sometimes Unencoded"), "Bad trust Sometimes at 3"},
        {"bad encoding", oneMessage("High 1 Trusted Packed"), "Bad encoding Packed at 3"},
        {"bad message name", "version 2.0\n{ 9M High 1 Trusted Unencoded }",
         "Not legit variable name: 9M at 2"},
        {"bad block type", oneMessage("High 1 Trusted Unencoded", "{ B Many }"),
         "bad block type: Many at 4"},
        {"bad count", oneMessage("High 1 Trusted Unencoded", "{ B Multiple x2 }"),
         "not a legal integer for block multiple count: x2 at 4"},
        {"bad variable type", oneMessage("High 1 Trusted Unencoded", "{ B Single { V U24 } }"),
         "bad variable type: U24 at 4"},
        {"bad variable size", oneMessage("High 1 Trusted Unencoded", "{ B Single { V Fixed -1 } }"),
         "not a legal integer variable size: -1 at 4"},
        {"unclosed variable", oneMessage("High 1 Trusted Unencoded", "{ B Single { V U8 { } }"),
         "Expecting closing \\} for variable V at 4"},
        {"duplicate block", oneMessage("High 1 Trusted Unencoded", "{ B Single }\n{ B Single }\n"),
         "Block B has already been used as a block name!"},
        {"duplicate variable", oneMessage("High 1 Trusted Unencoded", "{ B Single { V U8 } { V U8 } }"),
         "V has already been used as a variable name!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_DEATH(
            {
                recordToStderr();
                parseTemplates(c.text);
            },
            c.error);
    }
}

TEST(TokenChecks, PatternsOfClassLetters)
{
    struct Case
    {
        const char* token;
        const char* pattern;
        bool match;
    };
    const Case cases[] = {
        {"Name_1", "fv*", true}, {"_x", "fv*", true},  {"1x", "fv*", false}, {"a-b", "fv*", false},
        {"123", "d*", true},     {"12a", "d*", false}, {"-5", "s*", true},   {"", "d*", true},
        {"ab", "ca", true},      {"a1", "cc", false},  {"Z9", "a*", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.token) + " ~ " + c.pattern);
        EXPECT_EQ(b_check_token(c.token, c.pattern), c.match);
    }
    ScopedLogCapture capture;
    EXPECT_FALSE(b_positive_integer_ok("x"));
    EXPECT_FALSE(b_variable_ok("9lives"));
    EXPECT_EQ(capture.count(XeError::LEVEL_WARN, "Token isn't an integer!"), 1u);
    EXPECT_EQ(capture.count(XeError::LEVEL_WARN, "Token '9lives' isn't a variable!"), 1u);

    EXPECT_DEATH((recordToStderr(), b_check_token("abc", "cc")),
                 "Input exceeds regular expression!.*Did you forget a \\*\\?");
    EXPECT_DEATH((recordToStderr(), b_check_token("a", "*a")), "Regular expression can't start with \\*!");
    EXPECT_DEATH((recordToStderr(), b_check_token("a", "q")), "Invalid regular expression value!");
}

TEST(ShippedTemplateFile, ParsesAndDefinesTheMessagesOfThisLibrary)
{
    const std::string text = readTestFile(XE_SOURCE_ROOT "/app_settings/message_template.msg");
    ASSERT_FALSE(text.empty());
    ParsedTemplates parsed = parseTemplates(text);
    EXPECT_FLOAT_EQ(parsed.version, 2.0f);
    TemplateMaps maps(parsed);
    EXPECT_EQ(maps.byNumber.size(), parsed.templates.size()) << "message numbers must be unique";
    EXPECT_EQ(maps.byName.size(), parsed.templates.size());

    struct Use
    {
        const char* message;
        const char* block;
        const char* variable;
    };
    const Use uses[] = {
        {"StartPingCheck", "PingID", "OldestUnacked"},
        {"CompletePingCheck", "PingID", "PingID"},
        {"PacketAck", "Packets", "ID"},
        {"UseCircuitCode", "CircuitCode", "ID"},
        {"AddCircuitCode", "CircuitCode", "SessionID"},
        {"OpenCircuit", "CircuitInfo", "Port"},
        {"CloseCircuit", nullptr, nullptr},
        {"CreateTrustedCircuit", "DataBlock", "Digest"},
        {"DenyTrustedCircuit", "DataBlock", "EndPointID"},
        {"RequestTrustedCircuit", nullptr, nullptr},
        {"Error", "Data", "Message"},
        {"LayerData", "LayerID", "Type"},
        {"LayerData", "LayerData", "Data"},
        {"GenericMessage", "ParamList", "Parameter"},
        {"LargeGenericMessage", "MethodData", "Invoice"},
        {"EstateOwnerMessage", "AgentData", "TransactionID"},
        {"GenericStreamingMessage", "DataBlock", "Data"},
        {"ImprovedInstantMessage", "MessageBlock", "BinaryBucket"},
        {"UUIDNameRequest", "UUIDNameBlock", "ID"},
        {"UUIDNameReply", "UUIDNameBlock", "LastName"},
        {"UUIDGroupNameRequest", "UUIDNameBlock", "ID"},
        {"UUIDGroupNameReply", "UUIDNameBlock", "GroupName"},
        {"RequestXfer", "XferID", "VFileType"},
        {"SendXferPacket", "DataPacket", "Data"},
        {"ConfirmXferPacket", "XferID", "Packet"},
        {"AbortXfer", "XferID", "Result"},
        {"AssetUploadRequest", "AssetBlock", "AssetData"},
        {"AssetUploadComplete", "AssetBlock", "Success"},
        {"ObjectUpdate", "ObjectData", "TextureEntry"},
        {"ObjectUpdate", "ObjectData", "TextureAnim"},
        {"ObjectUpdate", "ObjectData", "PSBlock"},
        {"ObjectUpdate", "ObjectData", "ProfileHollow"},
        {"ObjectAdd", "ObjectData", "PathSkew"},
        {"ObjectShape", "ObjectData", "PathRevolutions"},
    };
    for (const Use& use : uses)
    {
        SCOPED_TRACE(use.message);
        const XeMessageTemplate* t = parsed.find(use.message);
        ASSERT_NE(t, nullptr);
        if (use.block)
        {
            const XeMessageBlock* block = t->getBlock(iname(use.block));
            ASSERT_NE(block, nullptr) << use.block;
            EXPECT_NE(block->getVariable(iname(use.variable)), nullptr) << use.variable;
        }
        else
        {
            EXPECT_TRUE(t->mMemberBlocks.empty());
        }
    }
}
