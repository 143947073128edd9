// The shipped message template: it loads cleanly, carries every message,
// block and variable name the code builds or reads with the type the code
// uses, and its messages survive a build and read through the real builder
// and reader.

#include "message_prehash.h"
#include "xemessagesystem.h"
#include "xemessagetestutil.h"
#include "xetemplatemessagebuilder.h"
#include "xetemplatemessagereader.h"
#include "xetesttempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const std::string kShipped = std::string(XE_SOURCE_ROOT) + "/app_settings/message_template.msg";

// The variable types an accessor may meet: add<Kind> / get<Kind>.
bool typeFits(const std::string& kind, EMsgVariableType type)
{
    struct Entry
    {
        const char* kind;
        EMsgVariableType type;
    };
    static const Entry table[] = {
        {"U8", MVT_U8},
        {"U16", MVT_U16},
        {"U32", MVT_U32},
        {"U64", MVT_U64},
        {"S8", MVT_S8},
        {"S16", MVT_S16},
        {"S32", MVT_S32},
        {"S64", MVT_S64},
        {"F32", MVT_F32},
        {"F64", MVT_F64},
        {"Vector3", MVT_VECTOR3},
        {"Vector3d", MVT_VECTOR3D},
        {"Vector4", MVT_VECTOR4},
        {"Quat", MVT_QUATERNION},
        {"UUID", MVT_UUID},
        {"BOOL", MVT_BOOL},
        {"IPAddr", MVT_IP_ADDR},
        {"IPPort", MVT_IP_PORT},
        {"String", MVT_VARIABLE},
        {"String", MVT_FIXED},
        {"BinaryData", MVT_VARIABLE},
        {"BinaryData", MVT_FIXED},
    };
    for (const Entry& e : table)
    {
        if (kind == e.kind && type == e.type)
        {
            return true;
        }
    }
    return false;
}

bool hasBlock(const message_template_name_map_t& templates, const char* block)
{
    for (const auto& [name, t] : templates)
    {
        if (t->getBlock(block))
        {
            return true;
        }
    }
    return false;
}

// Whether some template has the variable with a fitting type, inside the
// named block when one is given.
bool hasVariable(const message_template_name_map_t& templates, const char* block, const char* var,
                 const std::string& kind)
{
    for (const auto& [name, t] : templates)
    {
        for (const auto& b : t->mMemberBlocks)
        {
            if (block && b->getName() != block)
            {
                continue;
            }
            const XeMessageVariable* v = b->getVariable(var);
            if (v && typeFits(kind, v->getType()))
            {
                return true;
            }
        }
    }
    return false;
}

// Every message-system call in the code whose names are given as prehashed
// constants or interned literals: the names it uses that the templates lack,
// and the variables it uses with another type.
std::vector<std::string> findMismatches(const std::string& code, const message_template_name_map_t& templates)
{
    static const std::string name =
        R"re((?:_PREHASH_([A-Za-z0-9]+)|xe_intern_message_name\("([A-Za-z0-9]+)"\)))re";
    static const std::regex call(
        R"(\b(newMessage|nextBlock|setHandlerFunc|add[A-Za-z0-9]+?|get[A-Za-z0-9]+?)(?:Fast)?\(\s*)"
        "(?:" +
        name + R"(\s*,\s*)" + name + "|" + name + "|" + R"([A-Za-z_][A-Za-z0-9_]*\s*,\s*)" + name + ")");
    std::vector<std::string> problems;
    for (auto it = std::sregex_iterator(code.begin(), code.end(), call); it != std::sregex_iterator(); ++it)
    {
        const std::smatch& m = *it;
        const std::string what = m[1];
        auto pick = [&m](int a, int b) { return m[a].matched ? m[a].str() : m[b].matched ? m[b].str() : ""; };
        const std::string first = pick(2, 3);  // with a second name
        const std::string second = pick(4, 5); // after first
        const std::string only = pick(6, 7);   // a lone name
        const std::string after = pick(8, 9);  // after a non-name argument
        if (what == "newMessage" || what == "setHandlerFunc")
        {
            const std::string n = !first.empty() ? first : only;
            if (!templates.contains(iname(n.c_str())))
            {
                problems.push_back("message " + n);
            }
        }
        else if (what == "nextBlock")
        {
            const std::string n = !first.empty() ? first : only;
            if (!hasBlock(templates, iname(n.c_str())))
            {
                problems.push_back("block " + n);
            }
        }
        else
        {
            static const std::regex kinds(
                "U8|U16|U32|U64|S8|S16|S32|S64|F32|F64|Vector3|Vector3d|Vector4|Quat|"
                "UUID|BOOL|IPAddr|IPPort|String|BinaryData");
            const std::string kind = what.substr(3);
            if (!std::regex_match(kind, kinds))
            {
                continue; // not a field accessor
            }
            // Adds name the variable; reads name the block (perhaps through
            // a variable of the code) and then the variable.
            const char* block = nullptr;
            std::string var;
            if (what.starts_with("add"))
            {
                var = only.empty() ? first : only;
            }
            else if (!second.empty())
            {
                block = iname(first.c_str());
                var = second;
            }
            else if (!after.empty())
            {
                var = after;
            }
            else
            {
                continue;
            }
            if (!hasVariable(templates, block, iname(var.c_str()), kind))
            {
                problems.push_back(what + " " + (block ? std::string(block) + "." : "") + var);
            }
        }
    }
    return problems;
}

// The lines of the library and application sources that name message
// names, tests left out.
std::string allSources()
{
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(XE_SOURCE_ROOT))
    {
        const std::string path = entry.path().string();
        const std::string rel = path.substr(std::string(XE_SOURCE_ROOT).size());
        if (!entry.is_regular_file() || rel.starts_with("/build") ||
            rel.find("/tests/") != std::string::npos || rel.find("/bench/") != std::string::npos ||
            rel.starts_with("/bench") || rel.find("message_prehash") != std::string::npos ||
            (entry.path().extension() != ".cpp" && entry.path().extension() != ".h"))
        {
            continue;
        }
        // Only lines that name a message-system name can hold a call.
        std::istringstream lines(readTestFile(path));
        for (std::string line; std::getline(lines, line);)
        {
            if (line.find("_PREHASH_") != std::string::npos ||
                line.find("xe_intern_message_name(") != std::string::npos)
            {
                text += line;
                text += '\n';
            }
        }
    }
    return text;
}

class ShippedTemplateTest : public LogRecordsTest
{
protected:
    static void SetUpTestSuite() { ensureAprReady(); }
};
} // namespace

TEST_F(ShippedTemplateTest, LoadsWithoutWarnings)
{
    XeMessageSystem msg(kShipped, 0, 1, 0, 0, true, 5.f, 100.f);
    EXPECT_FALSE(msg.isError());
    EXPECT_FLOAT_EQ(msg.getTemplateVersion(), gPrehashVersionNumber);
    EXPECT_TRUE(warnings().empty()) << warnings().front();
    EXPECT_EQ(count(XeError::LEVEL_INFO, "messages from " + kShipped), 1u);
}

TEST_F(ShippedTemplateTest, EveryNameTheCodeUsesIsInTheTemplateWithItsType)
{
    const ParsedTemplates parsed = parseTemplates(readTestFile(kShipped));
    TemplateMaps maps(parsed);
    const std::string code = allSources();
    ASSERT_NE(code.find("setHandlerFuncFast(_PREHASH_UseCircuitCode"), std::string::npos)
        << "the scan saw the code";

    const std::vector<std::string> problems = findMismatches(code, maps.byName);
    EXPECT_TRUE(problems.empty()) << problems.size() << " mismatches, first: " << problems.front();

    // The check bites: a message the code binds, a field it writes, and a
    // field read with the wrong type.
    struct Case
    {
        const char* code;
        const char* problem;
    };
    const Case cases[] = {
        {"msg->setHandlerFuncFast(_PREHASH_NoSuchThing, f);", "message NoSuchThing"},
        {"msg.addU32(xe_intern_message_name(\"NoSuchField\"), 1);", "addU32 NoSuchField"},
        {"msg->getU16Fast(_PREHASH_PingID, _PREHASH_PingID, v);", "getU16 PingID.PingID"},
        {"msg->nextBlockFast(_PREHASH_NoSuchBlock);", "block NoSuchBlock"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(findMismatches(c.code, maps.byName), std::vector<std::string>({c.problem})) << c.code;
    }
    auto without = maps.byName;
    without.erase(_PREHASH_StartPingCheck);
    EXPECT_FALSE(findMismatches(code, without).empty())
        << "removing a message the code binds must fail the check";
}

TEST_F(ShippedTemplateTest, OneMessageOfEachClassAndBlockKindRoundTrips)
{
    XeMessageSystem msg(kShipped, 0, 1, 0, 0, true, 5.f, 100.f);
    XeTemplateMessageBuilder builder(msg.getTemplatesByName());
    message_template_number_map_t by_number;
    for (const auto& [name, t] : msg.getTemplatesByName())
    {
        by_number[t->getMessageNumber()] = t;
    }
    XeTemplateMessageReader reader(by_number);
    for (const char* name : {_PREHASH_StartPingCheck, _PREHASH_RequestMultipleObjects,
                             _PREHASH_UpdateInventoryFolder, _PREHASH_PacketAck})
    {
        msg.setHandlerFuncFast(name, [](XeMessageSystem*, void**) {});
    }
    std::uint8_t buffer[XeMessageSystem::MAX_BUFFER_SIZE] = {};
    const XeHost sender(0x0100007F, 1000);

    auto read = [&](const char* name)
    {
        const std::uint32_t size = builder.buildMessage(buffer, sizeof(buffer), 0);
        builder.clearMessage();
        EXPECT_TRUE(reader.validateMessage(buffer, static_cast<std::int32_t>(size), sender)) << name;
        EXPECT_TRUE(reader.readMessage(buffer, sender)) << name;
        EXPECT_STREQ(reader.getMessageName(), name);
    };

    // High, single block.
    builder.newMessage(_PREHASH_StartPingCheck);
    builder.nextBlock(_PREHASH_PingID);
    builder.addU8(_PREHASH_PingID, 9);
    builder.addU32(_PREHASH_OldestUnacked, 77777);
    read("StartPingCheck");
    std::uint32_t oldest = 0;
    reader.getU32(_PREHASH_PingID, _PREHASH_OldestUnacked, oldest);
    EXPECT_EQ(oldest, 77777u);

    // Medium, variable block.
    const XeUUID agent = XeUUID::generateNewID();
    builder.newMessage(_PREHASH_RequestMultipleObjects);
    builder.nextBlock(_PREHASH_AgentData);
    builder.addUUID(_PREHASH_AgentID, agent);
    builder.addUUID(_PREHASH_SessionID, XeUUID());
    for (std::uint32_t id : {5u, 6u, 7u})
    {
        builder.nextBlock(_PREHASH_ObjectData);
        builder.addU8(_PREHASH_CacheMissType, 1);
        builder.addU32(_PREHASH_ID, id);
    }
    read("RequestMultipleObjects");
    EXPECT_EQ(reader.getNumberOfBlocks(_PREHASH_ObjectData), 3);
    std::uint32_t third = 0;
    reader.getU32(_PREHASH_ObjectData, _PREHASH_ID, third, 2);
    EXPECT_EQ(third, 7u);
    XeUUID read_agent;
    reader.getUUID(_PREHASH_AgentData, _PREHASH_AgentID, read_agent);
    EXPECT_EQ(read_agent, agent);

    // Low, with strings.
    builder.newMessage(_PREHASH_UpdateInventoryFolder);
    builder.nextBlock(_PREHASH_AgentData);
    builder.addUUID(_PREHASH_AgentID, agent);
    builder.addUUID(_PREHASH_SessionID, agent);
    builder.nextBlock(_PREHASH_FolderData);
    builder.addUUID(_PREHASH_FolderID, agent);
    builder.addUUID(_PREHASH_ParentID, XeUUID());
    builder.addS8(_PREHASH_Type, -1);
    builder.addString(_PREHASH_Name, "Outfits");
    read("UpdateInventoryFolder");
    std::string folder;
    reader.getString(_PREHASH_FolderData, _PREHASH_Name, folder);
    EXPECT_EQ(folder, "Outfits");

    // Fixed, variable block.
    builder.newMessage(_PREHASH_PacketAck);
    builder.nextBlock(_PREHASH_Packets);
    builder.addU32(_PREHASH_ID, 41);
    read("PacketAck");
    std::uint32_t acked = 0;
    reader.getU32(_PREHASH_Packets, _PREHASH_ID, acked);
    EXPECT_EQ(acked, 41u);
    EXPECT_TRUE(warnings().empty()) << warnings().front();
}
