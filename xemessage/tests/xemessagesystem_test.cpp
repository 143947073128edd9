#include "xemessagesystem.h"

#include "message_prehash.h"
#include "xecircuitmessagesystem.h"
#include "xemessageconfig.h"
#include "xemessagetestutil.h"
#include "xetesttempdir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const std::string kFixture = std::string(XE_TEST_DATA_DIR) + "/system_messages.msg";
constexpr int kFixtureMessages = 13;

std::vector<int> sCalls;

void firstHandler(XeMessageSystem*, void** user_data)
{
    sCalls.push_back(*static_cast<int*>(*user_data));
}

void secondHandler(XeMessageSystem*, void** user_data)
{
    sCalls.push_back(100 + *static_cast<int*>(*user_data));
}

void exceptionCallback(XeMessageSystem*, void* data, std::int32_t kind)
{
    sCalls.push_back(*static_cast<int*>(data) * 10 + kind);
}

XeSD banMap(std::initializer_list<std::pair<const char*, bool>> entries)
{
    XeSD map = XeSD::newMap();
    for (const auto& [name, value] : entries)
    {
        map.insert(name, value);
    }
    return map;
}

class MessageSystemTest : public LogRecordsTest
{
protected:
    static void SetUpTestSuite() { ensureAprReady(); }

    void SetUp() override
    {
        LogRecordsTest::SetUp();
        sCalls.clear();
    }

    void TearDown() override
    {
        end_messaging_system(false);
        LogRecordsTest::TearDown();
    }

    XeMessageSystem* start(const std::string& file = kFixture)
    {
        EXPECT_TRUE(start_messaging_system(file, 0, 1, 2, 3, false, "", nullptr));
        return gMessageSystem;
    }

    std::string writeTemplate(const std::string& text)
    {
        if (mDir.dir().empty())
        {
            EXPECT_TRUE(mDir.create("messagesystem"));
        }
        const std::string path = mDir.path("template.msg");
        writeTestFile(path, text);
        return path;
    }

    TempTestDir mDir;
};
} // namespace

TEST_F(MessageSystemTest, PrehashedNamesAreTheInternedNamesOfTheTemplate)
{
    XeMessageSystem* msg = start();
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(_PREHASH_AgentData, XeMessageStringTable::getInstance()->getString("AgentData"));
    const XeMessageTemplate* update = msg->getTemplate(_PREHASH_AgentUpdate);
    ASSERT_NE(update, nullptr);
    const XeMessageBlock* block = update->getBlock(_PREHASH_AgentData);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->getName(), _PREHASH_AgentData) << "the block name must be the very same pointer";
    EXPECT_NE(block->getVariable(_PREHASH_SessionID), nullptr);

    // Single-letter names are ordinary constants, not macros or placeholders.
    const char* const letters[] = {_PREHASH_X, _PREHASH_Y, _PREHASH_Z};
    const char* const texts[] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_STREQ(letters[i], texts[i]);
        EXPECT_EQ(letters[i], xe_intern_message_name(texts[i]));
    }
    EXPECT_FLOAT_EQ(gPrehashVersionNumber, 2.0f);
}

TEST(MessagePrehash, EveryListedNameHasItsOwnDistinctConstant)
{
    // The generated declarations hold exactly the listed names, and
    // distinct names intern to distinct pointers.
    std::ifstream list(std::string(XE_SOURCE_ROOT) + "/xemessage/message_names.txt");
    std::vector<std::string> names;
    for (std::string line; std::getline(list, line);)
    {
        if (!line.empty())
        {
            names.push_back(line);
        }
    }
    ASSERT_EQ(names.size(), 1380u);

    const std::string header = readTestFile(std::string(XE_SOURCE_ROOT) + "/xemessage/message_prehash.h");
    std::set<const char*> pointers;
    for (const std::string& name : names)
    {
        EXPECT_NE(header.find("_PREHASH_" + name + ";"), std::string::npos) << name;
        pointers.insert(xe_intern_message_name(name.c_str()));
    }
    EXPECT_EQ(pointers.size(), names.size());
}

TEST_F(MessageSystemTest, StartLoadsTheTemplateAndBindsTheSystemHandlers)
{
    XeMessageSystem* msg = start();
    ASSERT_NE(msg, nullptr);
    EXPECT_FALSE(msg->isError());
    EXPECT_GT(msg->getReceivePort(), 0);
    EXPECT_EQ(
        count(XeError::LEVEL_INFO, "Read " + std::to_string(kFixtureMessages) + " messages from " + kFixture),
        1u);
    EXPECT_EQ(get_circuit_message_system(), msg) << "the circuits must reach this system";

    const char* const bound[] = {
        _PREHASH_StartPingCheck, _PREHASH_CompletePingCheck,    _PREHASH_OpenCircuit,
        _PREHASH_CloseCircuit,   _PREHASH_AddCircuitCode,       _PREHASH_UseCircuitCode,
        _PREHASH_PacketAck,      _PREHASH_CreateTrustedCircuit, _PREHASH_DenyTrustedCircuit,
        _PREHASH_Error,          _PREHASH_RequestTrustedCircuit};
    for (const char* name : bound)
    {
        EXPECT_NE(msg->getTemplate(name)->getHandlerFunc(), nullptr) << name;
    }
    EXPECT_EQ(msg->getTemplate(_PREHASH_TestMessage)->getHandlerFunc(), nullptr);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "does not match prehash"), 0u);

    end_messaging_system(false);
    EXPECT_EQ(gMessageSystem.get(), nullptr);
    EXPECT_EQ(get_circuit_message_system(), nullptr);
}

TEST_F(MessageSystemTest, OtherTemplateVersionStillLoadsWithTwoInfoLines)
{
    std::string text = readTestFile(kFixture);
    text.replace(text.find("version 2.0"), 11, "version 3.0");
    const std::string path = writeTemplate(text);
    XeMessageSystem* msg = start(path);
    ASSERT_NE(msg, nullptr);
    EXPECT_FLOAT_EQ(msg->getTemplateVersion(), 3.0f);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "Message template version does not match prehash version number"),
              1u);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "Run simulator with -prehash command line option"), 1u);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(MessageSystemTest, MissingTemplateWarnsOrEndsTheProcess)
{
    int socket = -1;
    {
        XeMessageSystem quiet("/nonexistent/quiet.msg", 0, 1, 0, 0, false, 5.f, 100.f);
        EXPECT_TRUE(quiet.isError());
        EXPECT_EQ(count(XeError::LEVEL_WARN, "Failed to open template: "), 1u);
        socket = quiet.getSocket();
        ASSERT_GT(socket, 0) << "the network still started";
    }
    EXPECT_EQ(fcntl(socket, F_GETFD), -1) << "a failed template load must not leave the socket open";

    EXPECT_DEATH((recordToStderr(), XeMessageSystem("/nonexistent/none.msg", 0, 1, 0, 0, true, 5.f, 100.f)),
                 "Failed to open template: /nonexistent/none.msg");
    EXPECT_FALSE(start_messaging_system("/nonexistent/none.msg", 0, 1, 0, 0, false, "", nullptr, false));
    ASSERT_NE(gMessageSystem.get(), nullptr);
    EXPECT_EQ(gMessageSystem.get()->getTemplate(_PREHASH_UseCircuitCode), nullptr);
}

TEST_F(MessageSystemTest, TemplateErrorsAreFatal)
{
    XeMessageSystem* msg = start();
    ASSERT_NE(msg, nullptr);
    const auto one = [](const char* text)
    { return parseTemplates(std::string("version 2.0\n") + text).templates[0].release(); };
    EXPECT_DEATH((recordToStderr(), msg->addTemplate(one("{ TestMessage Low 77 NotTrusted Unencoded }"))),
                 "TestMessage already  used as a template name!");
    EXPECT_DEATH((recordToStderr(), msg->addTemplate(one("{ Renumbered Low 1 NotTrusted Unencoded }"))),
                 "Renumbered uses message number 4294901761 already used by TestMessage");
    EXPECT_DEATH(
        (recordToStderr(), msg->setHandlerFuncFast(xe_intern_message_name("NoSuchMessage"), firstHandler)),
        "NoSuchMessage is not a known message name!");
}

TEST_F(MessageSystemTest, SecondHandlerReplacesTheFirstWithItsUserData)
{
    XeMessageSystem* msg = start();
    int one = 1;
    int two = 2;
    msg->setHandlerFuncFast(_PREHASH_UseCircuitCode, firstHandler, &one);
    msg->setHandlerFuncFast(_PREHASH_UseCircuitCode, secondHandler, &two);
    EXPECT_TRUE(msg->callHandler("UseCircuitCode", false, msg));
    EXPECT_EQ(sCalls, std::vector<int>({102}));

    EXPECT_FALSE(msg->callHandler("TestMessage", false, msg)) << "no handler bound";
    EXPECT_FALSE(msg->callHandler("NoSuchMessage", false, msg));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "XeMessageSystem::callHandler: unknown message NoSuchMessage"), 1u);
}

TEST_F(MessageSystemTest, BansFollowTheSourceAndAreReplacedWhole)
{
    XeMessageSystem* msg = start();
    int data = 7;
    msg->setHandlerFuncFast(_PREHASH_TestMessage, firstHandler, &data);
    XeError::setDefaultLogLevel(XeError::LEVEL_DEBUG);

    XeMessageConfig::setMessageBans(banMap({{"TestMessage", true}, {"AgentUpdate", false}}),
                                    banMap({{"Error", true}}));
    EXPECT_TRUE(msg->getTemplate(_PREHASH_TestMessage)->mBanFromTrusted)
        << "the configuration's bans reach us";

    msg->setMessageBans(banMap({{"AgentUpdate", false}, {"NotAMessage", true}}),
                        banMap({{"TestMessage", true}}));
    struct Case
    {
        bool trusted;
        bool runs;
    };
    for (const Case c : {Case{true, true}, Case{false, false}})
    {
        sCalls.clear();
        EXPECT_EQ(msg->callHandler("TestMessage", c.trusted, msg), c.runs) << c.trusted;
        EXPECT_EQ(sCalls.size(), c.runs ? 1u : 0u);
    }
    EXPECT_EQ(count(XeError::LEVEL_WARN,
                    "XeMessageSystem::callHandler: banned message TestMessage from untrusted source"),
              1u);
    EXPECT_FALSE(msg->getTemplate(_PREHASH_Error)->mBanFromUntrusted)
        << "a later map replaces the earlier one";
    EXPECT_EQ(count(XeError::LEVEL_INFO, "    trusted ban list contains unrecognized message NotAMessage"),
              1u);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "    TestMessage banned from  UNTRUSTED "), 1u);

    msg->setMessageBans(XeSD::newMap(), XeSD::newMap());
    for (const auto& [name, templatep] : msg->getTemplatesByName())
    {
        EXPECT_FALSE(templatep->mBanFromTrusted || templatep->mBanFromUntrusted) << name;
    }
    EXPECT_EQ(count(XeError::LEVEL_DEBUG, "    no messages banned"), 1u);
    XeError::setDefaultLogLevel(XeError::LEVEL_INFO);
}

TEST_F(MessageSystemTest, ExceptionCallbacks)
{
    XeMessageSystem* msg = start();
    int data = 4;
    EXPECT_FALSE(msg->callExceptionFunc(EXC_PACKET_TOO_SHORT));
    EXPECT_TRUE(warnings().empty()) << "an unregistered kind is silent";

    msg->setExceptionFunc(EXC_RAN_OFF_PACKET_END, exceptionCallback, &data);
    EXPECT_TRUE(msg->callExceptionFunc(EXC_RAN_OFF_PACKET_END));
    EXPECT_EQ(sCalls, std::vector<int>({42}));
    msg->setExceptionFunc(EXC_RAN_OFF_PACKET_END, nullptr);
    EXPECT_FALSE(msg->callExceptionFunc(EXC_RAN_OFF_PACKET_END)) << "a null callback removes the kind";
}

TEST_F(MessageSystemTest, CircuitCodesAndCircuits)
{
    XeMessageSystem* msg = start();
    const XeUUID first = XeUUID::generateNewID();
    const XeUUID second = XeUUID::generateNewID();

    EXPECT_FALSE(msg->addCircuitCode(0, first));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "addCircuitCode: zero circuit code"), 1u);
    EXPECT_TRUE(msg->addCircuitCode(55, first));
    EXPECT_TRUE(msg->addCircuitCode(55, second));
    EXPECT_EQ(msg->getCircuitCodeSession(55), first) << "a duplicate keeps the first session";
    EXPECT_EQ(count(XeError::LEVEL_INFO, "Duplicate circuit code 55 added"), 1u);

    const XeHost coded(0x0100007F, 9000);
    const XeHost uncoded(0x0100007F, 9001);
    msg->openCircuit(coded, true);
    msg->openCircuit(uncoded, false);
    ASSERT_NE(msg->getCircuits().findCircuit(coded), nullptr);
    EXPECT_TRUE(msg->getCircuits().findCircuit(coded)->isTrusted());
    msg->setCircuitCodeForHost(coded, 55);

    msg->disableCircuit(uncoded);
    EXPECT_NE(msg->getCircuits().findCircuit(uncoded), nullptr) << "no code: the circuit stays";
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Couldn't find circuit code for "), 1u);

    msg->disableCircuit(coded);
    EXPECT_EQ(msg->getCircuits().findCircuit(coded), nullptr);
    EXPECT_FALSE(msg->hasCircuitCode(55));
    EXPECT_EQ(msg->getCircuitCodeForHost(coded), 0u);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "Circuit 55 removed from list"), 1u);
}

TEST_F(MessageSystemTest, CallbacksQueuedBeforeStartRunOnceInOrder)
{
    std::vector<std::pair<int, XeMessageSystem*>> seen;
    gMessageSystem.callWhenReady([&](XeMessageSystem* m) { seen.emplace_back(1, m); });
    gMessageSystem.callWhenReady([&](XeMessageSystem* m) { seen.emplace_back(2, m); });
    XeMessageSystem* msg = start();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(1, msg));
    EXPECT_EQ(seen[1], std::make_pair(2, msg));
    end_messaging_system(false);
    start();
    EXPECT_EQ(seen.size(), 2u) << "callbacks run once";
}

TEST_F(MessageSystemTest, PrehashFilesAreWrittenAndTheProcessEnds)
{
    ASSERT_TRUE(mDir.create("prehash"));
    const std::filesystem::path root(mDir.dir());
    std::filesystem::create_directories(root / "kelp" / "xemessage");
    std::filesystem::create_directories(root / "a" / "b");
    const std::string templ = writeTemplate(readTestFile(kFixture));
    // Templates cannot name a message so; only interned names can.
    xe_intern_message_name(".Hidden");

    EXPECT_EXIT(
        {
            if (chdir((root / "a" / "b").c_str()) != 0)
            {
                std::exit(3);
            }
            start_messaging_system(templ, 0, 1, 0, 0, true, "", nullptr);
            std::exit(4);
        },
        testing::ExitedWithCode(0), "");

    const std::string header = readTestFile((root / "kelp" / "xemessage" / "message_prehash.h").string());
    const std::string source = readTestFile((root / "kelp" / "xemessage" / "message_prehash.cpp").string());
    for (const std::string* text : {&header, &source})
    {
        EXPECT_NE(text->find("Generated from message template version number 2.000"), std::string::npos);
        EXPECT_EQ(text->find(".Hidden"), std::string::npos);
    }
    EXPECT_NE(header.find("#ifndef Xe_MESSAGE_PREHASH_H\n#define Xe_MESSAGE_PREHASH_H\n\n"),
              std::string::npos);
    EXPECT_NE(header.find("extern char const* const _PREHASH_TestBlock1;\n"), std::string::npos);
    EXPECT_NE(source.find("F32 const gPrehashVersionNumber = 2.000f;"), std::string::npos);
    EXPECT_NE(source.find("char const* const _PREHASH_AgentData = "
                          "XeMessageStringTable::getInstance()->getString(\"AgentData\");\n"),
              std::string::npos);
}
