#include "xemessagesystem.h"

#include "xecorehttputil.h"

#include "message_prehash.h"
#include "xecircuitmessagesystem.h"
#include "xemessageconfig.h"
#include "xemessagetestutil.h"
#include "xetesttempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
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

    XeMessageSystem* start(const std::string& file = kFixture, const std::string& secret = "",
                           XeCircuitCodeResponder* responder = nullptr)
    {
        EXPECT_TRUE(start_messaging_system(file, 0, 1, 2, 3, false, secret, responder));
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

    // HTTP requests learn the UDP port the system listens on, and forget it with the system.
    ASSERT_GT(msg->getReceivePort(), 0);
    EXPECT_EQ(XeCoreHttpUtil::messageSystemPort(), static_cast<std::uint32_t>(msg->getReceivePort()));

    end_messaging_system(false);
    EXPECT_EQ(gMessageSystem.get(), nullptr);
    EXPECT_EQ(get_circuit_message_system(), nullptr);
    EXPECT_EQ(XeCoreHttpUtil::messageSystemPort(), 0u);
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

// ---------------------------------------------------------------------------
// The receive loop, fed by real datagrams on 127.0.0.1.

#include "httpservicetestsupport.h"
#include "udptestsocket.h"
#include "xemessagechecklock.h"
#include "xetestwait.h"

namespace
{
std::vector<XeHost> sHandled;

void recordSender(XeMessageSystem* msg, void**)
{
    sHandled.push_back(msg->getSender());
}

// flags, id, extra-header length 0, then the rest as given.
std::string datagram(std::uint8_t flags, std::uint32_t id, const std::string& rest)
{
    std::string out;
    out.push_back(static_cast<char>(flags));
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        out.push_back(static_cast<char>((id >> shift) & 0xFF));
    }
    out.push_back('\0');
    return out + rest;
}

std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
    {
        out.push_back(static_cast<char>(v));
    }
    return out;
}

// "TestMessage" (low 1) with Test1 = 5, plain.
const std::string kTestBody = bytes({0xFF, 0xFF, 0x00, 0x01, 0x05, 0x00, 0x00, 0x00});

class ReceiveLoopTest : public MessageSystemTest
{
protected:
    void SetUp() override
    {
        MessageSystemTest::SetUp();
        sHandled.clear();
        mSystem = start();
        ASSERT_NE(mSystem, nullptr);
        mSystem->setHandlerFuncFast(_PREHASH_TestMessage, recordSender);
        mSystem->setHandlerFuncFast(_PREHASH_AddCircuitCode, recordSender);
        ASSERT_TRUE(mPeer.bound());
    }

    void openPeerCircuit(bool trusted = false)
    {
        XeCircuitData* circuit = mSystem->getCircuits().addCircuitData(mPeer.host(), 0);
        circuit->setTrusted(trusted);
    }

    // Sends the datagrams and waits until the ring holds all of them.
    void send(const std::vector<std::string>& datagrams)
    {
        const std::int32_t before = mSystem->getPacketRing().getNumBufferedPackets();
        for (const std::string& d : datagrams)
        {
            ASSERT_TRUE(mPeer.sendTo(static_cast<std::uint16_t>(mSystem->getReceivePort()), d));
        }
        const std::int32_t want = before + static_cast<std::int32_t>(datagrams.size());
        ASSERT_TRUE(waitFor([&] { return mSystem->drainSocketIntoRing() >= want; }));
    }

    bool check()
    {
        XeMessageCheckLock lock(mSystem);
        return XeMessageSystem::checkMessagesAndPump(lock, nullptr);
    }

    XeMessageSystem* mSystem = nullptr;
    UdpTestSocket mPeer;
};

TEST_F(ReceiveLoopTest, RefusedDatagramsAreDrainedInsideOneCall)
{
    openPeerCircuit();
    std::vector<std::string> datagrams;
    for (int i = 0; i < 10; ++i)
    {
        datagrams.push_back(bytes({0x00, 0x00, 0x01}));
    }
    // Acks that claim 2 ids in a 15-byte datagram.
    datagrams.push_back(datagram(FLAG_ACKS, 2, bytes({0xFF, 0xFF, 0x00, 0x01, 0, 0, 0, 0, 2})));
    datagrams.push_back(datagram(0, 3, kTestBody));
    send(datagrams);

    EXPECT_TRUE(check());
    ASSERT_EQ(sHandled.size(), 1u);
    EXPECT_EQ(sHandled[0], mPeer.host());
    EXPECT_EQ(mSystem->getIncomingPacketId(), 3u);
    EXPECT_EQ(mSystem->mReceivedPacketCount, 1u);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Invalid (too short) packet discarded 3"), 10u);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Malformed packet received. Packet size 14 with invalid no. of acks 2"),
              1u);

    // Nothing waiting: false, and the receive state is reset.
    EXPECT_FALSE(check());
    EXPECT_EQ(mSystem->getIncomingPacketId(), 0u);
    EXPECT_FALSE(mSystem->getSender().isValid());
}

TEST_F(ReceiveLoopTest, ZeroCodedPacketKeepsItsAcksOutsideTheCodedArea)
{
    openPeerCircuit();
    // Number FF FF 00 01 and Test1 = 5 coded; two acks appended uncoded.
    const std::string coded = datagram(FLAG_ZEROCODED | FLAG_ACKS, 9,
                                       bytes({0xFF, 0xFF, 0x00, 0x01, 0x01, 0x05, 0x00, 0x03}) +
                                           bytes({0, 0, 0, 0x11, 0, 0, 0, 0x22, 2}));
    send({coded});

    EXPECT_TRUE(check());
    EXPECT_EQ(sHandled.size(), 1u);
    EXPECT_EQ(mSystem->getZeroCodedSize(), 14);
    EXPECT_EQ(mSystem->mZeroCodedPacketCount, 1u);
    EXPECT_EQ(mSystem->mExpandedByteCount, 14);
    EXPECT_EQ(mSystem->mReceivedByteCount, static_cast<std::int64_t>(coded.size()));
}

TEST_F(ReceiveLoopTest, DuplicateResendIsAcknowledgedAgainButNotHandled)
{
    openPeerCircuit();
    send({datagram(FLAG_RELIABLE, 7, kTestBody)});
    EXPECT_TRUE(check());
    send({datagram(FLAG_RELIABLE | FLAG_RESENT, 7, kTestBody)});
    EXPECT_FALSE(check());

    EXPECT_EQ(sHandled.size(), 1u);
    EXPECT_EQ(mSystem->mReceivedPacketCount, 2u);
    EXPECT_EQ(mSystem->mReliableReceivedCount, 1u);
    const std::vector<std::uint32_t>& acks = mSystem->getCircuits().findCircuit(mPeer.host())->getAcks();
    EXPECT_EQ(std::count(acks.begin(), acks.end(), 7u), 2);
}

TEST_F(ReceiveLoopTest, CircuitRules)
{
    // No circuit, off-circuit refusal on: only UseCircuitCode may pass.
    send({datagram(0, 1, kTestBody)});
    EXPECT_FALSE(check());
    EXPECT_TRUE(sHandled.empty());
    EXPECT_EQ(mSystem->mOffCircuitRejectCount, 1u);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Invalid Packet from invalid circuit "), 1u);

    // With refusal off a new circuit starts at the id masked to 24 bits;
    // an unknown message number is refused on that circuit.
    mSystem->setRejectOffCircuit(false);
    send({datagram(0, 0x12345678, bytes({0x50, 0, 0, 0, 0}))});
    EXPECT_FALSE(check());
    XeCircuitData* circuit = mSystem->getCircuits().findCircuit(mPeer.host());
    ASSERT_NE(circuit, nullptr);
    EXPECT_EQ(circuit->getPacketsInID(), 0x345678u);
    EXPECT_EQ(mSystem->mOnCircuitInvalidCount, 1u);

    // A trusted-only message over the untrusted circuit: refused, and the
    // sender waits for a denial that the next upkeep sends.
    send({datagram(0, 2, bytes({0xFF, 0xFF, 0x00, 0x02, 1, 0, 0, 0}) + std::string(16, '\0'))});
    EXPECT_FALSE(check());
    EXPECT_TRUE(sHandled.empty());
    EXPECT_EQ(mSystem->getPendingTrustDenials().count(mPeer.host()), 1u);
    {
        XeMessageCheckLock lock(mSystem);
        XeMessageSystem::processAcks(lock);
    }
    EXPECT_TRUE(mSystem->getPendingTrustDenials().empty());

    // The same message over a trusted circuit is handled.
    circuit->setTrusted(true);
    send({datagram(0, 3, bytes({0xFF, 0xFF, 0x00, 0x02, 1, 0, 0, 0}) + std::string(16, '\0'))});
    EXPECT_TRUE(check());
    EXPECT_EQ(sHandled.size(), 1u);
}

TEST_F(ReceiveLoopTest, ReceiveCountsDumpOnlyAtTheEntryLimitWhenTimeIsUnlimited)
{
    openPeerCircuit();
    mSystem->setMaxReceiveCountTime(-1.f);
    mSystem->setMaxReceiveCountEntries(2);
    const std::uint32_t first = mSystem->getReceiveCountDumps();
    struct Frame
    {
        int messages;
        std::uint32_t dumps;
    };
    const Frame frames[] = {{1, 0}, {2, 1}, {0, 1}, {3, 2}};
    std::uint32_t id = 10;
    for (const Frame& frame : frames)
    {
        for (int i = 0; i < frame.messages; ++i)
        {
            send({datagram(0, id++, kTestBody)});
            EXPECT_TRUE(check());
        }
        XeMessageCheckLock lock(mSystem);
        XeMessageSystem::processAcks(lock);
        EXPECT_EQ(mSystem->getReceiveCountDumps() - first, frame.dumps) << frame.messages;
        EXPECT_EQ(mSystem->getReceiveCountEntries(), 0);
    }
}

struct ExpandCase
{
    const char* name;
    std::string area;     // the coded bytes after the header
    std::string expanded; // the expected bytes after the header; unused when overflow
    int overflow;         // 0, or the number of the overflow check that fires
};

class ZeroCodeExpandTest : public MessageSystemTest, public ::testing::WithParamInterface<ExpandCase>
{
};

TEST_P(ZeroCodeExpandTest, ExpandsWithinTheBuffer)
{
    XeMessageSystem* system = start();
    ASSERT_NE(system, nullptr);
    int raised = 0;
    system->setExceptionFunc(EXC_WROTE_PAST_BUFFER, exceptionCallback, &raised);
    sCalls.clear();

    const ExpandCase& c = GetParam();
    std::string packet = bytes({FLAG_ZEROCODED, 0, 0, 0, 1, 0}) + c.area;
    std::vector<std::uint8_t> input(packet.begin(), packet.end());
    std::uint8_t* data = input.data();
    std::int32_t size = static_cast<std::int32_t>(input.size());

    EXPECT_EQ(system->zeroCodeExpand(&data, &size), static_cast<std::int32_t>(packet.size()));
    EXPECT_EQ(input[0] & FLAG_ZEROCODED, 0);
    if (c.overflow == 0)
    {
        const std::string header = bytes({0, 0, 0, 0, 1, 0});
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data), static_cast<size_t>(size)), header + c.expanded);
        EXPECT_TRUE(sCalls.empty());
    }
    else
    {
        EXPECT_EQ(size, 0);
        EXPECT_EQ(sCalls, std::vector<int>{3});
        EXPECT_EQ(count(XeError::LEVEL_WARN, "attempt to write past reasonable encoded buffer size " +
                                                 std::to_string(c.overflow)),
                  1u);
    }
}

std::string repeat(const std::string& unit, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
    {
        out += unit;
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZeroCodeExpandTest,
    ::testing::Values(
        ExpandCase{"Run", bytes({0x05, 0x00, 0x03, 0x07}), bytes({0x05, 0, 0, 0, 0x07}), 0},
        ExpandCase{"LongRun", bytes({0x00, 0x00, 0x02}), std::string(258, '\0'), 0},
        ExpandCase{"TrailingZero", bytes({0x09, 0x00}), bytes({0x09, 0x00}), 0},
        ExpandCase{"PlainBytesPastTheEnd", repeat(bytes({0x00, 0xFF}), 32) + std::string(40, 'x'), "", 1},
        ExpandCase{"LongRunsPastTheEnd", std::string(40, '\0') + bytes({1}), "", 2},
        ExpandCase{"CountPastTheEnd", repeat(bytes({0x00, 0xFF}), 40), "", 3}),
    [](const ::testing::TestParamInfo<ExpandCase>& info) { return info.param.name; });

TEST_F(MessageSystemTest, UncodedPacketIsLeftInPlace)
{
    XeMessageSystem* system = start();
    std::vector<std::uint8_t> input{0, 0, 0, 0, 1, 0, 0, 5};
    std::uint8_t* data = input.data();
    std::int32_t size = 8;
    EXPECT_EQ(system->zeroCodeExpand(&data, &size), 0);
    EXPECT_EQ(data, input.data());
    EXPECT_EQ(size, 8);
    EXPECT_EQ(system->mRawReceivedByteCount, 8);
}
} // namespace

// ---------------------------------------------------------------------------
// Structured dispatch and the field accessors.

#include "xehttpregistrar.h"

#include <cstring>

namespace
{
const char* kExtraTemplates = R"(
{ ParcelVoiceInfo Low 600 NotTrusted Unencoded { Data Single { ParcelID S32 } } }
{ BigMessage Low 601 NotTrusted Unencoded { Data Single { Blob Variable 2 } { Code U32 } } }
{ BlobMessage Low 602 NotTrusted Unencoded { Data Single { Blob Variable 2 } } }
)";

const char* kConfig = R"(<?xml version="1.0" ?>
<xesd><map>
  <key>serverDefaults</key><map><key>viewer</key><string>template</string></map>
  <key>messages</key><map>
    <key>BigMessage</key><map><key>flavor</key><string>xesd</string></map>
  </map>
</map></xesd>
)";

struct SeenInHandler
{
    int calls = 0;
    XeHost sender;
    std::uint32_t code = 0;
    std::string blob;
};
SeenInHandler sSeen;
int sOwnNodePosts = 0;

class OwnParcelVoiceNode : public XeHTTPNode
{
public:
    void post(ResponsePtr response, const XeSD&, const XeSD&) const override
    {
        ++sOwnNodePosts;
        response->result(XeSD());
    }
};
XeHTTPRegistration<OwnParcelVoiceNode> sOwnNode("/message/ParcelVoiceInfo");

void readBigMessage(XeMessageSystem* msg, void**)
{
    ++sSeen.calls;
    sSeen.sender = msg->getSender();
    msg->getU32("Data", "Code", sSeen.code);
    msg->getString("Data", "Blob", sSeen.blob);
}

class DispatchTest : public MessageSystemTest
{
protected:
    void SetUp() override
    {
        MessageSystemTest::SetUp();
        sSeen = SeenInHandler();
        sOwnNodePosts = 0;
        std::ifstream fixture(kFixture);
        std::stringstream text;
        text << fixture.rdbuf() << kExtraTemplates;
        mSystem = start(writeTemplate(text.str()));
        ASSERT_NE(mSystem, nullptr);
        writeTestFile(mDir.path("message.xml"), kConfig);
        XeMessageConfig::initClass("viewer", mDir.dir());
        mSystem->setHandlerFuncFast(xe_intern_message_name("BigMessage"), readBigMessage);
    }

    XeMessageSystem* mSystem = nullptr;
};

XeSD bigMessage(const std::string& blob)
{
    XeSD block = XeSD::newMap();
    block["Blob"] = blob;
    block["Code"] = XeSD::Binary{0, 0, 0, 77}; // a U32 travels big-endian
    XeSD message = XeSD::newMap();
    message["sender"] = "127.0.0.1:13000";
    message["body"]["Data"].pushBack(block);
    return message;
}

TEST_F(DispatchTest, RoutesByNameToOwnNodeBridgeOrNotFound)
{
    struct Case
    {
        const char* name;
        std::int32_t code;
        const char* answer;
        int ownNodePosts;
        int handlerCalls;
    };
    const Case cases[] = {
        {"ParcelVoiceInfo", 200, "OK", 1, 0},
        {"BigMessage", 200, "OK", 0, 1},
        {"NoSuchMessageAnywhere", 404, "Invalid message name", 0, 0},
    };
    for (const Case& c : cases)
    {
        sOwnNodePosts = 0;
        sSeen = SeenInHandler();
        XePointer<XeSimpleResponse> response = XeSimpleResponse::create();
        XeMessageSystem::dispatch(c.name, bigMessage("hello"), response);
        EXPECT_EQ(response->mCode, c.code) << c.name;
        EXPECT_EQ(response->mMessage, c.answer) << c.name;
        EXPECT_EQ(sOwnNodePosts, c.ownNodePosts) << c.name;
        EXPECT_EQ(sSeen.calls, c.handlerCalls) << c.name;
    }
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Ignoring unknown message NoSuchMessageAnywhere"), 1u);
}

TEST_F(DispatchTest, BridgedHandlerReadsTheBodyAndSender)
{
    XeMessageSystem::dispatch("BigMessage", bigMessage(std::string(1500, 'q')));
    ASSERT_EQ(sSeen.calls, 1);
    EXPECT_EQ(sSeen.sender, XeHost("127.0.0.1:13000"));
    EXPECT_EQ(sSeen.code, 77u);
    EXPECT_EQ(sSeen.blob, std::string(1200, 'q')) << "a string read stops at 1200 bytes";
}

TEST_F(DispatchTest, BuilderFollowsTheConfiguredFlavourAndReportsFullness)
{
    mSystem->newMessageFast(xe_intern_message_name("BigMessage"));
    EXPECT_TRUE(mSystem->isSDBuilderCurrent());

    // ParcelVoiceInfo has no flavour and the viewer's default is template.
    mSystem->newMessage("ParcelVoiceInfo");
    EXPECT_TRUE(mSystem->isTemplateBuilderCurrent());

    // The packed size of a template message grows one for one with the
    // blob: find the overhead, then probe both sides of 1200 bytes.
    const std::string bytes(2000, 'b');
    auto packed = [&](std::int32_t blob)
    {
        mSystem->newMessage("BlobMessage");
        mSystem->nextBlock("Data");
        mSystem->addBinaryData("Blob", bytes.data(), blob);
        return mSystem->builtMessageSize();
    };
    const std::int32_t base = packed(100) - 100;
    EXPECT_EQ(packed(1200 - base), 1200);
    EXPECT_FALSE(mSystem->isSendFull());
    EXPECT_EQ(packed(1201 - base), 1201);
    EXPECT_TRUE(mSystem->isSendFull());
    EXPECT_TRUE(mSystem->isSendFull("Data")) << "a single block allows one instance";
    mSystem->clearMessage();
}

TEST_F(DispatchTest, StringIntoAnEmptyCallerBufferTouchesNothing)
{
    XeSD message = bigMessage("abc");
    struct Reader
    {
        static void read(XeMessageSystem* msg, void**)
        {
            char buffer[4] = {'x', 'x', 'x', 'x'};
            msg->getString("Data", "Blob", 0, buffer);
            sSeen.blob.assign(buffer, 4);
            char enough[8];
            msg->getString("Data", "Blob", sizeof(enough), enough);
            sSeen.blob += std::string("|") + enough;
        }
    };
    mSystem->setHandlerFuncFast(xe_intern_message_name("BigMessage"), Reader::read);
    XeMessageSystem::dispatch("BigMessage", message);
    EXPECT_EQ(sSeen.blob, "xxxx|abc");
    EXPECT_EQ(count(XeError::LEVEL_WARN, "buffer_size <= 0"), 1u);
}

TEST_F(DispatchTest, TrustedMessagePathReachesTheHandlerThroughTheService)
{
    XeHTTPNode root;
    XeHTTPRegistrar::buildAllServices(root);
    XeSD context = XeSD::newMap();
    const XeHTTPNode* node = root.traverse("/trusted-message/BigMessage", context);
    ASSERT_NE(node, nullptr);
    context["request"]["remote-host"] = "127.0.0.1";
    context["request"]["headers"]["x-outervale-udp-listen-port"] = "13000";

    XePointer<XeSimpleResponse> response = XeSimpleResponse::create();
    node->post(response, context, bigMessage("via trust").get("body"));
    EXPECT_EQ(response->mCode, 200);
    ASSERT_EQ(sSeen.calls, 1);
    EXPECT_EQ(sSeen.sender, XeHost("127.0.0.1:13000"));
    EXPECT_EQ(sSeen.blob, "via trust");
}

TEST_F(DispatchTest, TrustQueries)
{
    EXPECT_TRUE(mSystem->isTrustedMessage("AddCircuitCode"));
    EXPECT_FALSE(mSystem->isTrustedMessage("BigMessage"));
    EXPECT_FALSE(mSystem->isTrustedMessage("NoSuchMessageAnywhere"));
    const XeHost host("127.0.0.1:14000");
    EXPECT_FALSE(mSystem->isTrustedSender(host));
    mSystem->getCircuits().addCircuitData(host, 0)->setTrusted(true);
    EXPECT_TRUE(mSystem->isTrustedSender(host));
}
} // namespace

// ---------------------------------------------------------------------------
// Sending: real datagrams to a simulator stand-in socket on 127.0.0.1.

namespace
{
std::vector<std::int32_t> sSendResults;

void recordSendResult(void* data, std::int32_t result)
{
    sSendResults.push_back(*static_cast<int*>(data) * 100000 + result);
}

class SendTest : public MessageSystemTest
{
protected:
    void SetUp() override
    {
        MessageSystemTest::SetUp();
        sSendResults.clear();
        std::ifstream in(kFixture);
        std::stringstream text;
        text << in.rdbuf()
             << "{ Blob Low 5 NotTrusted Unencoded { B Single { Data Variable 2 } } }\n"
             << "{ ChildAgentUpdate Low 6 NotTrusted Unencoded { B Single { Data Variable 2 } } }\n";
        mSystem = start(writeTemplate(text.str()));
        ASSERT_NE(mSystem, nullptr);
        ASSERT_TRUE(mPeer.bound());
    }

    // A message whose datagram (before acknowledgements) has the given size:
    // 6 header bytes, 4 for the message number, 2 for the length.
    void build(const char* name, std::int32_t datagram_size)
    {
        mSystem->newMessage(name);
        mSystem->nextBlock("B");
        const std::vector<std::uint8_t> data(static_cast<std::size_t>(datagram_size - 12), 0x41);
        mSystem->addBinaryData("Data", data.data(), static_cast<std::int32_t>(data.size()));
    }

    XeCircuitData* openCircuit() { return mSystem->getCircuits().addCircuitData(mPeer.host(), 0); }

    std::string received()
    {
        std::string bytes = mPeer.receive();
        EXPECT_FALSE(bytes.empty());
        return bytes;
    }

    XeMessageSystem* mSystem = nullptr;
    UdpTestSocket mPeer;
};

std::uint32_t big_endian_at(const std::string& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
    {
        value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
    }
    return value;
}
} // namespace

TEST_F(SendTest, RefusedSendsReturnZeroAndKeepTheCircuitUntouched)
{
    XeCircuitData* circuit = openCircuit();
    build("Blob", 20);
    EXPECT_EQ(mSystem->sendMessage(XeHost(loopbackAddress(), 0)), 0);
    EXPECT_EQ(circuit->getPacketOutID(), 0u);

    const XeHost stranger(loopbackAddress(), static_cast<std::uint16_t>(mPeer.port() + 1));
    EXPECT_EQ(mSystem->sendReliable(stranger), 0);
    EXPECT_EQ(mSystem->sendMessage(stranger), 0);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "sendMessage - Trying to send Blob on unknown circuit "), 1u);
    // The refused reliable send keeps its parameters until the next message.
    EXPECT_TRUE(mSystem->isReliableSendPending());
    EXPECT_FLOAT_EQ(mSystem->getReliableParams().timeout, 10.f);

    circuit->setAlive(false);
    build("Blob", 20);
    EXPECT_FALSE(mSystem->isReliableSendPending());
    EXPECT_EQ(mSystem->sendMessage(mPeer.host()), 0);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "sendMessage - Trying to send message Blob to dead circuit "), 1u);
    EXPECT_EQ(mSystem->mSentPacketCount, 0u);

    circuit->setAlive(true);
    ASSERT_EQ(mSystem->sendMessage(mPeer.host()), 20);
    const std::string bytes = received();
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]) & FLAG_RELIABLE, 0);
    EXPECT_EQ(big_endian_at(bytes, 1), 1u);
}

TEST_F(SendTest, OffCircuitHostGetsACircuitWhenRefusalIsOff)
{
    mSystem->setRejectOffCircuit(false);
    build("Blob", 30);
    EXPECT_EQ(mSystem->sendMessage(mPeer.host()), 30);
    ASSERT_NE(mSystem->getCircuits().findCircuit(mPeer.host()), nullptr);
    // The packed message is sent again without packing; the header is new.
    EXPECT_EQ(mSystem->sendMessage(mPeer.host()), 30);
    EXPECT_EQ(big_endian_at(received(), 1), 1u);
    EXPECT_EQ(big_endian_at(received(), 1), 2u);
}

TEST_F(SendTest, PacketIdWrapsToZero)
{
    XeCircuitData* circuit = openCircuit();
    for (std::uint32_t i = 0; i < 0xFFFFFF; ++i)
    {
        circuit->nextPacketOutID();
    }
    ASSERT_EQ(circuit->getPacketOutID(), 0xFFFFFFu);
    build("Blob", 20);
    ASSERT_EQ(mSystem->sendMessage(mPeer.host()), 20);
    EXPECT_EQ(received().substr(0, 5), std::string(5, '\0'));
}

TEST_F(SendTest, ZeroCodedTemplateIsCodedOnlyWhenShorter)
{
    openCircuit();
    struct Case
    {
        std::uint32_t value;
        bool coded;
    };
    // TestMessage body: 4 number bytes then one U32; zeros shrink under
    // coding, a value without zeros would grow.
    for (const Case c : {Case{0, true}, Case{0x01020304, false}})
    {
        mSystem->newMessage("TestMessage");
        mSystem->nextBlock("TestBlock1");
        mSystem->addU32("Test1", c.value);
        const std::int32_t sent = mSystem->sendMessage(mPeer.host());
        const std::string bytes = received();
        EXPECT_EQ(static_cast<std::int32_t>(bytes.size()), sent);
        EXPECT_EQ((static_cast<std::uint8_t>(bytes[0]) & FLAG_ZEROCODED) != 0, c.coded) << c.value;
        EXPECT_EQ(bytes.size() < 14u, c.coded) << c.value;
    }
}

TEST_F(SendTest, AcknowledgementsRideWithinTheBudget)
{
    struct Case
    {
        const char* name;
        std::int32_t size;
        std::uint32_t queued;
        std::int32_t carried;
    };
    const Case cases[] = {
        {"Blob", 1196, 2, 1}, {"Blob", 1197, 2, 0},  {"Blob", 1199, 2, 0},
        {"Blob", 1200, 2, 0}, {"Blob", 100, 300, 250}, {"Blob", 100, 0, 0},
    };
    for (const Case& c : cases)
    {
        XeCircuitData* circuit = openCircuit();
        for (std::uint32_t id = 1; id <= c.queued; ++id)
        {
            circuit->queueAck(id);
        }
        build(c.name, c.size);
        const std::int32_t expected = c.size + (c.carried ? 4 * c.carried + 1 : 0);
        EXPECT_EQ(mSystem->sendMessage(mPeer.host()), expected) << c.size;
        const std::string bytes = received();
        ASSERT_EQ(static_cast<std::int32_t>(bytes.size()), expected) << c.size;
        EXPECT_EQ((static_cast<std::uint8_t>(bytes[0]) & FLAG_ACKS) != 0, c.carried > 0) << c.size;
        if (c.carried)
        {
            EXPECT_EQ(static_cast<std::uint8_t>(bytes.back()), c.carried);
            EXPECT_EQ(big_endian_at(bytes, static_cast<std::size_t>(c.size)), 1u);
            EXPECT_EQ(big_endian_at(bytes, bytes.size() - 5), static_cast<std::uint32_t>(c.carried));
        }
        EXPECT_EQ(circuit->getAcks().size(), c.queued - static_cast<std::uint32_t>(c.carried)) << c.size;
        mSystem->getCircuits().removeCircuitData(mPeer.host());
    }
}

TEST_F(SendTest, PacketAckCarriesNoAppendedAcknowledgements)
{
    XeCircuitData* circuit = openCircuit();
    circuit->queueAck(7);
    mSystem->newMessage("PacketAck");
    mSystem->nextBlock("Packets");
    mSystem->addU32("ID", 9);
    const std::int32_t sent = mSystem->sendMessage(mPeer.host());
    EXPECT_EQ(static_cast<std::int32_t>(received().size()), sent);
    EXPECT_EQ(circuit->getAcks().size(), 1u);
}

TEST_F(SendTest, ReliableSendIsKeptWithoutTheAppendedAcknowledgements)
{
    XeCircuitData* circuit = openCircuit();
    circuit->queueAck(5);
    int tag = 1;
    build("Blob", 40);
    ASSERT_EQ(mSystem->sendReliable(mPeer.host(), 2, false, 30.f, recordSendResult, &tag), 45);
    const std::string first = received();
    EXPECT_EQ(static_cast<std::uint8_t>(first[0]), FLAG_RELIABLE | FLAG_ACKS);
    EXPECT_EQ(mSystem->getCircuits().getUnackedCircuitMap().count(mPeer.host()), 1u);
    EXPECT_EQ(circuit->getUnackedPacketBytes(), 40);
    EXPECT_EQ(mSystem->mReliableSentCount, 1u);
    EXPECT_FALSE(mSystem->isReliableSendPending());

    // A second reliable packet does not enter the map again, a plain one
    // after it is not reliable.
    mSystem->getCircuits().getUnackedCircuitMap().clear();
    build("Blob", 40);
    ASSERT_EQ(mSystem->sendReliable(mPeer.host()), 40);
    EXPECT_TRUE(mSystem->getCircuits().getUnackedCircuitMap().empty());
    EXPECT_EQ(static_cast<std::uint8_t>(received()[0]), FLAG_RELIABLE);
    build("Blob", 40);
    ASSERT_EQ(mSystem->sendMessage(mPeer.host()), 40);
    EXPECT_EQ(static_cast<std::uint8_t>(received()[0]), 0);

    circuit->ackReliablePacket(big_endian_at(first, 1));
    EXPECT_EQ(sSendResults, std::vector<std::int32_t>{100000 + SEND_RESULT_OK});
}

TEST_F(SendTest, PingBasedTimeoutFollowsTheCircuitPing)
{
    build("Blob", 20);
    mSystem->setRejectOffCircuit(true);
    const XeHost stranger(loopbackAddress(), static_cast<std::uint16_t>(mPeer.port() + 1));
    EXPECT_EQ(mSystem->sendReliable(stranger, 3, true, 99.f, nullptr, nullptr), 0);
    EXPECT_FLOAT_EQ(mSystem->getReliableParams().timeout, 10.f);

    XeCircuitData* circuit = openCircuit();
    build("Blob", 20);
    // Refused on a dead circuit, so the stored parameters stay readable.
    circuit->setAlive(false);
    EXPECT_EQ(mSystem->sendReliable(mPeer.host()), 0);
    const XeReliableSendParams& params = mSystem->getReliableParams();
    EXPECT_EQ(params.retries, 3);
    EXPECT_TRUE(params.pingBasedRetry);
    EXPECT_FLOAT_EQ(params.timeout, std::max(1.f, 0.005f * circuit->getPingDelayAveraged()));
    EXPECT_STREQ(params.messageName, "Blob");
}

TEST_F(SendTest, SizeWarningsNameBigAndExtraBigMessages)
{
    openCircuit();
    struct Case
    {
        const char* name;
        std::int32_t size;
        std::size_t big;
        std::size_t extra;
    };
    for (const Case c : {Case{"ChildAgentUpdate", 2000, 0, 0}, Case{"Blob", 1500, 0, 0},
                         Case{"Blob", 1501, 1, 0}, Case{"Blob", 4001, 1, 1}})
    {
        const std::size_t big_before = count(XeError::LEVEL_WARN, "BIG message ");
        const std::size_t extra_before = count(XeError::LEVEL_WARN, "EXTRA BIG message ");
        build(c.name, c.size);
        EXPECT_EQ(mSystem->sendMessage(mPeer.host()), c.size);
        received();
        EXPECT_EQ(count(XeError::LEVEL_WARN, "BIG message ") - big_before, c.big) << c.size;
        EXPECT_EQ(count(XeError::LEVEL_WARN, "EXTRA BIG message ") - extra_before, c.extra) << c.size;
    }
}

TEST_F(SendTest, StructuredSendToInvalidHostIsRefused)
{
    EXPECT_EQ(mSystem->sendMessage(XeHost(), "Blob", XeSD::newMap()), 0);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "trying to send message to invalid host"), 1u);
    EXPECT_EQ(mSystem->sendMessage(XeHost(), std::shared_ptr<XeOutboundMessage>()), 0);
}

// ---------------------------------------------------------------------------
// Structured sends: posts to an HTTP stand-in as the untrusted-simulator
// capability, run by coroutines on a stand-in main loop.

#include "httpstandserver.h"
#include "xeapp.h"
#include "xemessageconfig.h"
#include "xesdmessagebuilder.h"
#include "xetestmainloop.h"

namespace
{
class StructuredSendApp : public XeApp
{
public:
    bool init() override { return true; }
    bool cleanup() override { return true; }
    bool frame() override { return true; }
};

class StructuredSendTest : public SendTest
{
protected:
    void SetUp() override
    {
        mApp = std::make_unique<StructuredSendApp>();
        mHttp = std::make_unique<ScopedHttpService>();
        SendTest::SetUp();
    }

    void TearDown() override
    {
        EXPECT_TRUE(xetestmainloop::runFramesUntil([] { return xetestmainloop::liveCoroutines() == 0; }, 20.0));
        mHttp.reset();
        SendTest::TearDown();
        mApp.reset();
    }

    std::unique_ptr<StructuredSendApp> mApp;
    std::unique_ptr<ScopedHttpService> mHttp;
};
} // namespace

TEST_F(StructuredSendTest, PostsNameAndBodyAndReportsTheOutcome)
{
    struct Case
    {
        int status;
        std::int32_t result;
    };
    static int tag = 2;
    for (const Case c : {Case{200, SEND_RESULT_OK}, Case{404, SEND_RESULT_TIMEOUT}})
    {
        sSendResults.clear();
        std::vector<std::string> bodies;
        httpstand::Reply reply;
        reply.status = c.status;
        reply.reason = c.status == 200 ? "OK" : "Error";
        httpstand::Server server([&](const httpstand::Request& request) {
            bodies.push_back(request.body);
            return reply;
        });
        XeHost host = mPeer.host();
        host.setUntrustedMessageCapURL(server.url("/cap"));
        XeSD body = XeSD::newMap();
        body.insert("x", XeSD(7));
        // A pending reliable send lends its callback to the post.
        mSystem->newMessage("Blob");
        const XeHost stranger(loopbackAddress(), static_cast<std::uint16_t>(mPeer.port() + 1));
        mSystem->sendReliable(stranger, 1, false, 1.f, recordSendResult, &tag);
        EXPECT_EQ(mSystem->sendMessage(host, std::make_shared<XeOutboundMessage>(XeOutboundMessage{"Blob", body})),
                  1);
        ASSERT_TRUE(xetestmainloop::runFramesUntil([] { return !sSendResults.empty(); }, 20.0)) << c.status;
        EXPECT_EQ(sSendResults, std::vector<std::int32_t>{200000 + c.result});
        ASSERT_EQ(bodies.size(), 1u);
        EXPECT_NE(bodies[0].find("<key>message</key><string>Blob</string>"), std::string::npos) << bodies[0];
        EXPECT_NE(bodies[0].find("<key>body</key><map><key>x</key><integer>7</integer></map>"), std::string::npos)
            << bodies[0];
        // The capability grants access by itself and stays out of our line.
        for (const std::string& text : mRecorder->texts(XeError::LEVEL_INFO))
        {
            if (text.find("sendUntrustedSimulatorMessageCoro: message Blob") != std::string::npos)
            {
                EXPECT_EQ(text.find("/cap"), std::string::npos) << text;
            }
        }
    }
}

TEST_F(StructuredSendTest, EmptyCapabilityCallsNothing)
{
    static int tag = 3;
    mSystem->newMessage("Blob");
    const XeHost stranger(loopbackAddress(), static_cast<std::uint16_t>(mPeer.port() + 1));
    mSystem->sendReliable(stranger, 1, false, 1.f, recordSendResult, &tag);
    EXPECT_EQ(mSystem->sendMessage(mPeer.host(), "Blob", XeSD::newMap()), 1);
    ASSERT_TRUE(xetestmainloop::runFramesUntil(
        [&] { return count(XeError::LEVEL_WARN, "sendUntrustedSimulatorMessageCoro called with empty capability!") == 1; },
        20.0));
    EXPECT_TRUE(sSendResults.empty());
}

// ---------------------------------------------------------------------------
// Circuit codes, trust negotiation, the message log and the statistics,
// against a simulator stand-in on 127.0.0.1.

#include "simulatorstandin.h"
#include "xemd5.h"

namespace
{
constexpr char kTestSecret[] = "stand-in secret 42";
constexpr std::uint32_t kCode = 55;
constexpr std::uint32_t kWindow = XeMessageSystem::TRUST_TIME_WINDOW;

// The system's fixture templates and one message of any size.
std::string standInTemplates()
{
    return readTestFile(kFixture) + "{ Blob Low 5 NotTrusted Unencoded { B Single { Data Variable 2 } } }\n";
}

// The digest as the far end computes it for itself.
std::string standInDigest(const std::string& secret, std::uint32_t window, const XeUUID& id1, const XeUUID& id2)
{
    const std::string text =
        secret + ":" + std::to_string(static_cast<std::int32_t>(window)) + ":" + id1.str() + ":" + id2.str();
    XeMD5 md5(text.c_str());
    char hex[XeMessageSystem::WINDOW_DIGEST_SIZE];
    md5.hex_digest(hex);
    return hex;
}

std::string hostText(const XeHost& host)
{
    std::ostringstream out;
    out << host;
    return out.str();
}

class RecordingResponder : public XeCircuitCodeResponder
{
public:
    void resolveAgentId(const XeHost& host, const XeUUID& agent_id) override
    {
        mCalls.emplace_back(host, agent_id);
    }
    std::vector<std::pair<XeHost, XeUUID>> mCalls;
};

// Public members: the table cases below set up their state through them.
class CircuitCodeTest : public MessageSystemTest
{
public:
    void SetUp() override
    {
        MessageSystemTest::SetUp();
        mSystem = start(writeTemplate(standInTemplates()), kTestSecret, &mResponder);
        ASSERT_NE(mSystem, nullptr);
        mSystem->setWallClock([this] { return mNow; });
        ASSERT_TRUE(mSim.bound());
        ASSERT_TRUE(mOther.bound());
    }

    void TearDown() override
    {
        // Only digests travel or reach the log, never the secret.
        EXPECT_EQ(mRecorder->count(kTestSecret), 0u);
        MessageSystemTest::TearDown();
    }

    // Sends one datagram from the stand-in and runs one receive pass; true
    // when a message was handled.
    bool deliver(SimulatorStandIn& from, const std::string& datagram)
    {
        const std::int32_t before = mSystem->getPacketRing().getNumBufferedPackets();
        EXPECT_TRUE(from.sendTo(*mSystem, datagram));
        EXPECT_TRUE(waitFor([&] { return mSystem->drainSocketIntoRing() >= before + 1; }));
        XeMessageCheckLock lock(mSystem);
        return XeMessageSystem::checkMessagesAndPump(lock, nullptr);
    }

    std::string useCircuitCode(SimulatorStandIn& from, std::uint32_t code, const XeUUID& session,
                               std::uint32_t id = 1)
    {
        from.start("UseCircuitCode", "CircuitCode").addU32(_PREHASH_Code, code);
        from.builder().addUUID(_PREHASH_SessionID, session);
        from.builder().addUUID(_PREHASH_ID, mAgent);
        return from.packet(0, id);
    }

    std::string trustMessage(const char* name, const XeUUID& end_point, const std::string& digest = "")
    {
        mSim.start(name, "DataBlock").addUUID(_PREHASH_EndPointID, end_point);
        if (std::string_view(name) == "CreateTrustedCircuit")
        {
            mSim.builder().addBinaryData(_PREHASH_Digest, digest.data(), static_cast<std::int32_t>(digest.size()));
        }
        return mSim.packet(0, mNextId++);
    }

    std::string blob(std::int32_t datagram_size, std::uint8_t flags = 0, std::uint32_t id = 0)
    {
        const std::string data(static_cast<std::size_t>(datagram_size - 12), 'b');
        mSim.start("Blob", "B").addBinaryData(iname("Data"), data.data(), static_cast<std::int32_t>(data.size()));
        return mSim.packet(flags, id == 0 ? mNextId++ : id);
    }

    void upkeep()
    {
        XeMessageCheckLock lock(mSystem);
        XeMessageSystem::processAcks(lock);
    }

    XeCircuitData* circuitOf(const SimulatorStandIn& peer) { return mSystem->getCircuits().findCircuit(peer.host()); }

    // The one record of the level whose text contains part, as its message.
    std::string record(XeError::ELevel level, const std::string& part) const
    {
        std::string found;
        for (const std::string& text : mRecorder->texts(level))
        {
            if (text.find(part) != std::string::npos)
            {
                EXPECT_TRUE(found.empty()) << "more than one record with " << part;
                found = messageOf(text);
            }
        }
        return found;
    }

    RecordingResponder mResponder;
    XeMessageSystem* mSystem = nullptr;
    SimulatorStandIn mSim{standInTemplates()};
    SimulatorStandIn mOther{standInTemplates()};
    std::uint32_t mNow = 5000 * kWindow;
    std::uint32_t mNextId = 100;
    XeUUID mSession = XeUUID::generateNewID();
    XeUUID mAgent = XeUUID::generateNewID();
};

struct UseCase
{
    const char* name;
    std::function<void(CircuitCodeTest&)> before;
    std::uint32_t code;
    bool rightSession;
    std::vector<std::pair<XeError::ELevel, std::string>> logged; // "SIM" and "OTHER" stand for the hosts
    bool bound;    // the stand-in holds an untrusted circuit bound to the code afterwards
    bool accepted; // the message was accepted (the responder heard of it)
    bool fresh;    // its circuit was opened by the message
};

class UseCircuitCodeTest : public CircuitCodeTest, public testing::WithParamInterface<UseCase>
{
};

std::string withHosts(std::string text, const std::string& sim, const std::string& other)
{
    for (const auto& [key, value] : {std::pair{std::string("SIM"), sim}, std::pair{std::string("OTHER"), other}})
    {
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key))
        {
            text.replace(at, key.size(), value);
        }
    }
    return text;
}

void announce(CircuitCodeTest& t)
{
    EXPECT_TRUE(t.mSystem->addCircuitCode(kCode, t.mSession));
}

void announceAndUseFromSim(CircuitCodeTest& t)
{
    announce(t);
    EXPECT_TRUE(t.deliver(t.mSim, t.useCircuitCode(t.mSim, kCode, t.mSession)));
}

const UseCase kUseCases[] = {
    {"ZeroCode", announce, 0, true, {{XeError::LEVEL_WARN, "Got zero circuit code in use_circuit_code"}}, false,
     false, false},
    {"Unannounced", nullptr, 99, true,
     {{XeError::LEVEL_WARN, "UseCircuitCode for 99 received without AddCircuitCode message - aborting"}}, false, false,
     false},
    {"UnmatchedSession", announce, kCode, false,
     {{XeError::LEVEL_WARN, "UseCircuitCode unmatched session id. Got "}}, false, false, false},
    {"NewCircuit", announce, kCode, true,
     {{XeError::LEVEL_INFO, "Circuit code 55 from SIM for agent "}}, true, true, true},
    {"Duplicate", announceAndUseFromSim, kCode, true,
     {{XeError::LEVEL_INFO, "Got duplicate UseCircuitCode for circuit 55 to SIM"}}, true, false, false},
    {"MovedToNewAddress",
     [](CircuitCodeTest& t)
     {
         announce(t);
         EXPECT_TRUE(t.deliver(t.mOther, t.useCircuitCode(t.mOther, kCode, t.mSession)));
     },
     kCode, true,
     {{XeError::LEVEL_INFO, "Removing derelict lookup entry for circuit 0 to OTHER"},
      {XeError::LEVEL_INFO, "Circuit code 55 from SIM"}},
     true, true, true},
    {"CodeChanged",
     [](CircuitCodeTest& t)
     {
         announce(t);
         EXPECT_TRUE(t.mSystem->addCircuitCode(44, t.mSession));
         EXPECT_TRUE(t.deliver(t.mSim, t.useCircuitCode(t.mSim, 44, t.mSession)));
     },
     kCode, true,
     {{XeError::LEVEL_WARN, "Disabling existing circuit for SIM"},
      {XeError::LEVEL_WARN, "Circuit code changed for SIM from 44 to 55"}},
     true, true, true},
    {"AsymmetricLookup",
     [](CircuitCodeTest& t)
     {
         announceAndUseFromSim(t);
         // The code now points at the other address while ours still names it.
         t.mSystem->setCircuitCodeForHost(t.mOther.host(), kCode);
     },
     kCode, true,
     {{XeError::LEVEL_WARN, "Disabling existing circuit for SIM"},
      {XeError::LEVEL_WARN, "Asymmetrical circuit to ip/port lookup!"},
      {XeError::LEVEL_WARN, "Multiple circuit codes for SIM probably!"},
      {XeError::LEVEL_WARN, "Permanently disabling circuit"}},
     false, false, false},
};
} // namespace

TEST_P(UseCircuitCodeTest, BindsCodesToAddressesAndOpensUntrustedCircuits)
{
    const UseCase& c = GetParam();
    if (c.before)
    {
        c.before(*this);
    }
    const std::size_t responded = mResponder.mCalls.size();
    const XeUUID session = c.rightSession ? mSession : XeUUID::generateNewID();
    deliver(mSim, useCircuitCode(mSim, c.code, session, 41));

    for (const auto& [level, text] : c.logged)
    {
        EXPECT_EQ(count(level, withHosts(text, hostText(mSim.host()), hostText(mOther.host()))), 1u) << text;
    }
    EXPECT_EQ(mResponder.mCalls.size(), responded + (c.accepted ? 1 : 0));
    if (c.accepted)
    {
        EXPECT_EQ(mResponder.mCalls.back(), std::make_pair(mSim.host(), mAgent));
    }

    XeCircuitData* circuit = circuitOf(mSim);
    if (!c.bound)
    {
        EXPECT_EQ(circuit, nullptr);
        return;
    }
    ASSERT_NE(circuit, nullptr);
    EXPECT_FALSE(circuit->isTrusted());
    EXPECT_EQ(circuit->getRemoteID(), mAgent);
    EXPECT_EQ(circuit->getRemoteSessionID(), mSession);
    EXPECT_EQ(mSystem->getCircuitCodeForHost(mSim.host()), kCode);
    EXPECT_EQ(mSystem->getCircuitCodeForHost(mOther.host()), 0u) << "the old binding is gone";
    if (c.fresh)
    {
        // The carrying packet is the circuit's first: the next one expected follows it.
        EXPECT_EQ(circuit->getPacketsIn(), 1);
        EXPECT_EQ(circuit->getPacketsInID(), 42u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UseCircuitCodeTest, testing::ValuesIn(kUseCases),
                         [](const testing::TestParamInfo<UseCase>& info) { return std::string(info.param.name); });

TEST_F(CircuitCodeTest, AddCircuitCodeOverATrustedCircuitAnnouncesTheCode)
{
    mSystem->openCircuit(mSim.host(), true);
    mSim.start("AddCircuitCode", "CircuitCode").addU32(_PREHASH_Code, 77);
    mSim.builder().addUUID(_PREHASH_SessionID, mSession);
    EXPECT_TRUE(deliver(mSim, mSim.packet(0, 2)));
    ASSERT_TRUE(mSystem->hasCircuitCode(77));
    EXPECT_EQ(mSystem->getCircuitCodeSession(77), mSession);
}

TEST_F(CircuitCodeTest, StartPingCheckIsAnsweredWithItsIdOnlyOverACircuit)
{
    auto ping = [this](SimulatorStandIn& from, std::uint8_t id)
    {
        from.start("StartPingCheck", "PingID").addU8(_PREHASH_PingID, id);
        from.builder().addU32(_PREHASH_OldestUnacked, 0);
        return deliver(from, from.packet(0, mNextId++));
    };

    mSystem->openCircuit(mSim.host(), false);
    EXPECT_TRUE(ping(mSim, 7));
    std::uint8_t answered = 0;
    EXPECT_EQ(mSim.receive([&](XeMessageReader& r) { r.getU8(_PREHASH_PingID, _PREHASH_PingID, answered); }),
              "CompletePingCheck");
    EXPECT_EQ(answered, 7);

    // A host without a circuit: refused before any handler, nothing leaves.
    const std::uint32_t sent = mSystem->mSentPacketCount;
    EXPECT_FALSE(ping(mOther, 8));
    EXPECT_FALSE(mOther.hasWaiting());
    EXPECT_EQ(mSystem->mSentPacketCount, sent);

    // A circuit gone by the time the handler replies: the send path refuses.
    mSystem->setHandlerFuncFast(_PREHASH_StartPingCheck,
                                [](XeMessageSystem* msg, void** data)
                                {
                                    msg->getCircuits().removeCircuitData(msg->getSender());
                                    process_start_ping_check(msg, data);
                                });
    EXPECT_TRUE(ping(mSim, 9));
    EXPECT_FALSE(mSim.hasWaiting());
    EXPECT_EQ(mSystem->mSentPacketCount, sent);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Trying to send CompletePingCheck on unknown circuit"), 1u);
}

namespace
{
std::vector<int> sAcked;

void recordAck(void* data, std::int32_t result)
{
    sAcked.push_back(*static_cast<int*>(data) * 10 + (result == 0 ? 1 : 0));
}
} // namespace

TEST_F(CircuitCodeTest, PacketAckAcknowledgesEveryIdInBlockOrder)
{
    sAcked.clear();
    XeCircuitData* circuit = mSystem->getCircuits().addCircuitData(mSim.host(), 0);
    static int tags[] = {1, 2};
    std::vector<std::uint32_t> ids;
    for (int& tag : tags)
    {
        mSystem->newMessageFast(_PREHASH_TestMessage);
        mSystem->nextBlockFast(_PREHASH_TestBlock1);
        mSystem->addU32Fast(_PREHASH_Test1, 1);
        ASSERT_GT(mSystem->sendReliable(mSim.host(), 3, false, 60.f, recordAck, &tag), 0);
        ASSERT_EQ(mSim.receive(), "TestMessage");
        ids.push_back(SimulatorStandIn::idOf(mSim.lastDatagram()));
    }
    EXPECT_EQ(circuit->getUnackedPacketCount(), 2);
    EXPECT_EQ(mSystem->getCircuits().getUnackedCircuitMap().count(mSim.host()), 1u);

    // The later packet first: the callbacks follow the blocks.
    mSim.start("PacketAck", "Packets").addU32(_PREHASH_ID, ids[1]);
    mSim.builder().nextBlock(_PREHASH_Packets);
    mSim.builder().addU32(_PREHASH_ID, ids[0]);
    EXPECT_TRUE(deliver(mSim, mSim.packet(0, 3)));

    EXPECT_EQ(sAcked, (std::vector<int>{21, 11}));
    EXPECT_EQ(circuit->getUnackedPacketCount(), 0);
    EXPECT_EQ(mSystem->getCircuits().getUnackedCircuitMap().count(mSim.host()), 0u);
}

TEST_F(CircuitCodeTest, ErrorMessageIsOneWarning)
{
    mSystem->openCircuit(mSim.host(), false);
    const XeUUID id = XeUUID::generateNewID();
    mSim.start("Error", "AgentData").addUUID(_PREHASH_AgentID, mAgent);
    mSim.builder().nextBlock(_PREHASH_Data);
    mSim.builder().addS32(_PREHASH_Code, -5);
    mSim.builder().addString(_PREHASH_Token, "token");
    mSim.builder().addUUID(_PREHASH_ID, id);
    mSim.builder().addString(_PREHASH_System, "sim");
    mSim.builder().addString(_PREHASH_Message, "went wrong");
    mSim.builder().addBinaryData(_PREHASH_Data, "", 0);
    EXPECT_TRUE(deliver(mSim, mSim.packet(0, 4)));
    EXPECT_EQ(record(XeError::LEVEL_WARN, "Message error from "),
              "Message error from " + hostText(mSim.host()) + " - -5 token " + id.str() + " \"sim\" \"went wrong\"");
}

// ---------------------------------------------------------------------------
// Trust digests and the trust messages.

TEST_F(MessageSystemTest, WindowDigestIsTheHexMd5OfTheJoinedParts)
{
    XeMessageSystem* msg = start(kFixture, "S");
    const XeUUID a("11111111-2222-3333-4444-555555555555");
    const XeUUID b("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
    // md5 of "S:123:11111111-2222-3333-4444-555555555555:aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"
    const char* const expected = "14ea8674c922bd420f6e2709a3d22aa2";
    char digest[XeMessageSystem::WINDOW_DIGEST_SIZE];
    std::memset(digest, 'x', sizeof(digest));
    EXPECT_TRUE(msg->makeWindowDigest(digest, 123, a, b));
    EXPECT_STREQ(digest, expected);

    msg->setWallClock([] { return 123u * 10u + 9u; });
    std::memset(digest, 'x', sizeof(digest));
    EXPECT_TRUE(msg->generateDigestForWindowAndUUIDs(digest, 10, a, b));
    EXPECT_STREQ(digest, expected);
    EXPECT_FALSE(msg->generateDigestForWindowAndUUIDs(digest, 0, a, b));
    EXPECT_TRUE(msg->isMatchingDigestForWindowAndUUIDs(expected, 10, a, b));
    EXPECT_FALSE(msg->isMatchingDigestForWindowAndUUIDs(expected, 10, b, a)) << "the order of the ids matters";
    EXPECT_FALSE(msg->isMatchingDigestForWindowAndUUIDs(expected, 0, a, b));
}

TEST_F(CircuitCodeTest, DigestStaysAcceptableForOneToTwoWindows)
{
    const std::uint32_t w = kWindow;
    const std::uint32_t n = 5000;
    struct Case
    {
        const char* name;
        std::uint32_t made;
        std::uint32_t checked;
        bool accepted;
    };
    const Case cases[] = {
        {"start of n, at once", n * w, n * w, true},
        {"start of n, end of n + 1", n * w, (n + 2) * w - 1, true},
        {"start of n, start of n + 2", n * w, (n + 2) * w, false},
        {"end of n, just over one window later", (n + 1) * w - 1, (n + 2) * w - 1, true},
        {"end of n, start of n + 2", (n + 1) * w - 1, (n + 2) * w, false},
        {"checked by a clock one window behind", n * w, (n - 1) * w, true},
        {"checked by a clock two windows behind", n * w, (n - 1) * w - 1, false},
    };
    const XeUUID a = XeUUID::generateNewID();
    const XeUUID b = XeUUID::generateNewID();
    for (const Case& c : cases)
    {
        char digest[XeMessageSystem::WINDOW_DIGEST_SIZE];
        mNow = c.made;
        ASSERT_TRUE(mSystem->generateDigestForWindowAndUUIDs(digest, static_cast<std::int32_t>(w), a, b));
        mNow = c.checked;
        EXPECT_EQ(mSystem->isMatchingDigestForWindowAndUUIDs(digest, static_cast<std::int32_t>(w), a, b),
                  c.accepted)
            << c.name;
    }
}

TEST_F(CircuitCodeTest, CreateTrustedCircuitWithTheFarEndsDigestTrustsTheCircuit)
{
    mSystem->openCircuit(mSim.host(), false);
    XeCircuitData* circuit = circuitOf(mSim);
    const XeUUID local = circuit->getLocalEndPointID();
    const XeUUID far_end = XeUUID::generateNewID();

    // Its own id as the far end's: ignored without a word.
    EXPECT_TRUE(deliver(mSim, trustMessage("CreateTrustedCircuit", local,
                                           standInDigest(kTestSecret, mNow / kWindow, local, local))));
    EXPECT_FALSE(circuit->isTrusted());
    EXPECT_TRUE(warnings().empty());

    // Made a window ago at the far end, whose clock lags.
    EXPECT_TRUE(deliver(mSim, trustMessage("CreateTrustedCircuit", far_end,
                                           standInDigest(kTestSecret, mNow / kWindow - 1, far_end, local))));
    EXPECT_TRUE(circuit->isTrusted());
    EXPECT_EQ(count(XeError::LEVEL_INFO, "Trusted digest from " + hostText(mSim.host())), 1u);
    EXPECT_TRUE(mSystem->getPendingTrustDenials().empty());

    // A circuit gone by the time the offer is handled.
    mSystem->setHandlerFuncFast(_PREHASH_CreateTrustedCircuit,
                                [](XeMessageSystem* msg, void** data)
                                {
                                    msg->getCircuits().removeCircuitData(msg->getSender());
                                    process_create_trusted_circuit(msg, data);
                                });
    EXPECT_TRUE(deliver(mSim, trustMessage("CreateTrustedCircuit", far_end, std::string(32, '0'))));
    EXPECT_EQ(count(XeError::LEVEL_WARN,
                    "Attempt to create trusted circuit without circuit data: " + hostText(mSim.host())),
              1u);
    EXPECT_TRUE(mSystem->getPendingTrustDenials().empty());
}

TEST_F(CircuitCodeTest, BadDigestIsDeniedOnlyOnAnUntrustedCircuit)
{
    struct Case
    {
        const char* name;
        bool trusted;
        const char* warning;
        bool denied;
    };
    const Case cases[] = {
        {"untrusted", false, "Bad digest from known circuit: ", true},
        {"trusted", true, "Ignoring bad digest from known trusted circuit: ", false},
    };
    for (const Case& c : cases)
    {
        mSystem->openCircuit(mSim.host(), c.trusted);
        const XeUUID local = circuitOf(mSim)->getLocalEndPointID();
        const XeUUID far_end = XeUUID::generateNewID();
        // Made with another secret; a line break in it cannot start a line of its own.
        std::string digest = standInDigest("not the secret", mNow / kWindow, far_end, local);
        digest[0] = '\n';
        EXPECT_TRUE(deliver(mSim, trustMessage("CreateTrustedCircuit", far_end, digest)));
        EXPECT_EQ(circuitOf(mSim)->isTrusted(), c.trusted) << c.name;
        EXPECT_EQ(record(XeError::LEVEL_WARN, c.warning),
                  c.warning + ("\\n" + digest.substr(1)) + " host: " + hostText(mSim.host()))
            << c.name;
        EXPECT_EQ(mSystem->getPendingTrustDenials().count(mSim.host()), c.denied ? 1u : 0u) << c.name;

        upkeep();
        if (c.denied)
        {
            XeUUID named;
            EXPECT_EQ(mSim.receive([&](XeMessageReader& r)
                                   { r.getUUID(_PREHASH_DataBlock, _PREHASH_EndPointID, named); }),
                      "DenyTrustedCircuit");
            EXPECT_EQ(named, local);
            EXPECT_EQ(count(XeError::LEVEL_INFO, "Sending DenyTrustedCircuit to " + hostText(mSim.host())), 1u);
        }
        EXPECT_FALSE(mSim.hasWaiting()) << c.name;
        mSystem->getCircuits().removeCircuitData(mSim.host());
    }
}

TEST_F(CircuitCodeTest, DenyTrustedCircuitIsAnsweredWithAFreshOffer)
{
    mSystem->openCircuit(mSim.host(), false);
    const XeUUID local = circuitOf(mSim)->getLocalEndPointID();
    const XeUUID far_end = XeUUID::generateNewID();
    EXPECT_TRUE(deliver(mSim, trustMessage("DenyTrustedCircuit", far_end)));
    EXPECT_EQ(count(XeError::LEVEL_INFO,
                    "Got DenyTrustedCircuit. Sending CreateTrustedCircuit to " + hostText(mSim.host())),
              1u);

    XeUUID named;
    std::string digest(32, '\0');
    EXPECT_EQ(mSim.receive(
                  [&](XeMessageReader& r)
                  {
                      r.getUUID(_PREHASH_DataBlock, _PREHASH_EndPointID, named);
                      EXPECT_EQ(r.getSize(_PREHASH_DataBlock, _PREHASH_Digest), 32);
                      r.getBinaryData(_PREHASH_DataBlock, _PREHASH_Digest, digest.data(), 32);
                  }),
              "CreateTrustedCircuit");
    EXPECT_EQ(named, local);
    // The far end checks it with its own id second.
    EXPECT_EQ(digest, standInDigest(kTestSecret, mNow / kWindow, local, far_end));
    EXPECT_EQ(count(XeError::LEVEL_INFO, "xmitting digest: " + digest + " Host: " + hostText(mSim.host())), 1u);

    // Without either end-point id nothing is offered.
    mSystem->sendCreateTrustedCircuit(mSim.host(), XeUUID(), far_end);
    mSystem->sendCreateTrustedCircuit(mSim.host(), local, XeUUID());
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Can't send CreateTrustedCircuit to " + hostText(mSim.host()) +
                                             " because we don't have the local end point ID"),
              1u);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "because we don't have the remote end point ID"), 1u);
    EXPECT_FALSE(mSim.hasWaiting());
}

TEST_F(CircuitCodeTest, UnknownArrivalInterfaceIsNeverThePublicOne)
{
    // The socket layer here does not report the interface a datagram came
    // in on, so a public interface that is set never matches it.
    mSystem->openCircuit(mSim.host(), false);
    const XeUUID local = circuitOf(mSim)->getLocalEndPointID();
    const XeUUID far_end = XeUUID::generateNewID();
    mSystem->mPublicInterface = XeHost(loopbackAddress(), 1);
    EXPECT_TRUE(deliver(mSim, trustMessage("CreateTrustedCircuit", far_end,
                                           standInDigest(kTestSecret, mNow / kWindow, far_end, local))));
    EXPECT_EQ(mSystem->getLastReceivingInterface().getAddress(), 0u);
    EXPECT_TRUE(circuitOf(mSim)->isTrusted());
    EXPECT_EQ(mRecorder->count("on public interface"), 0u);
}

TEST_F(CircuitCodeTest, DigestOfTheWrongSizeIsIgnoredSilently)
{
    // A template whose digest field may hold any length.
    end_messaging_system(false);
    std::string text = standInTemplates();
    text.replace(text.find("{ Digest Fixed 32 }"), 19, "{ Digest Variable 1 }");
    mSystem = start(writeTemplate(text), kTestSecret);
    mSystem->setWallClock([this] { return mNow; });
    SimulatorStandIn sim(text);
    mSystem->openCircuit(sim.host(), false);
    const XeUUID local = mSystem->getCircuits().findCircuit(sim.host())->getLocalEndPointID();
    const XeUUID far_end = XeUUID::generateNewID();

    for (std::size_t size : {31u, 33u, 32u})
    {
        const std::string digest = (standInDigest(kTestSecret, mNow / kWindow, far_end, local) + "0").substr(0, size);
        sim.start("CreateTrustedCircuit", "DataBlock").addUUID(_PREHASH_EndPointID, far_end);
        sim.builder().addBinaryData(_PREHASH_Digest, digest.data(), static_cast<std::int32_t>(digest.size()));
        EXPECT_TRUE(deliver(sim, sim.packet(0, mNextId++)));
        EXPECT_EQ(mSystem->getCircuits().findCircuit(sim.host())->isTrusted(), size == 32) << size;
    }
    EXPECT_TRUE(warnings().empty());
    EXPECT_TRUE(mSystem->getPendingTrustDenials().empty());
}

namespace
{
class SecretOptionApp : public XeApp
{
public:
    explicit SecretOptionApp(const char* secret) { mOptions[std::size_t{0}]["shared_secret"] = XeSD(secret); }
    bool init() override { return true; }
    bool cleanup() override { return true; }
    bool frame() override { return true; }
};
} // namespace

TEST_F(CircuitCodeTest, WithoutASecretNoTrustIsOfferedOrAnswered)
{
    end_messaging_system(false);
    mSystem = start(writeTemplate(standInTemplates()), "");
    ASSERT_EQ(XeApp::instance(), nullptr);
    EXPECT_EQ(fetchSharedSecret(), "");
    mSystem->openCircuit(mSim.host(), false);
    const XeUUID local = circuitOf(mSim)->getLocalEndPointID();
    const XeUUID far_end = XeUUID::generateNewID();

    EXPECT_TRUE(deliver(mSim, trustMessage("CreateTrustedCircuit", far_end,
                                           standInDigest("", mNow / kWindow, far_end, local))));
    EXPECT_TRUE(deliver(mSim, trustMessage("DenyTrustedCircuit", far_end)));
    mSystem->sendCreateTrustedCircuit(mSim.host(), local, far_end);
    EXPECT_FALSE(circuitOf(mSim)->isTrusted());
    EXPECT_TRUE(mSystem->getPendingTrustDenials().empty());
    EXPECT_FALSE(mSim.hasWaiting());
    EXPECT_EQ(mRecorder->count("TrustedCircuit"), 0u);

    // A denial owed to a host is still sent.
    mSystem->reallySendDenyTrustedCircuit(mSim.host());
    EXPECT_EQ(mSim.receive(), "DenyTrustedCircuit");
    mSystem->reallySendDenyTrustedCircuit(mOther.host());
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Not sending DenyTrustedCircuit to host without a circuit."), 1u);

    // The application's option stands in for a secret not given at the start.
    {
        SecretOptionApp app("option secret");
        EXPECT_EQ(fetchSharedSecret(), "option secret");
    }
    end_messaging_system(false);
    mSystem = start(writeTemplate(standInTemplates()), kTestSecret);
    SecretOptionApp app("option secret");
    EXPECT_EQ(fetchSharedSecret(), kTestSecret) << "the secret given at the start comes first";
}

// ---------------------------------------------------------------------------
// The message log.

TEST_F(MessageSystemTest, LogStartsWithTheLegendAndStopsOnce)
{
    XeMessageSystem* msg = start();
    msg->startLogging();
    const std::string columns = "     <>        host           size    zero      id name";
    EXPECT_EQ(columns.size(), 55u);
    std::vector<std::string> infos;
    for (const std::string& text : mRecorder->texts(XeError::LEVEL_INFO))
    {
        infos.push_back(messageOf(text));
    }
    // One record of five lines; the log writes its line breaks escaped.
    EXPECT_EQ(std::count(infos.begin(), infos.end(),
                         "START MESSAGE LOG\\nLegend:\\n\t<-\tincoming message\\n\t->\toutgoing message\\n" +
                             columns),
              1);
    EXPECT_TRUE(msg->isLogging());

    msg->stopLogging();
    msg->stopLogging();
    EXPECT_EQ(count(XeError::LEVEL_INFO, "END MESSAGE LOG"), 1u);
    EXPECT_FALSE(msg->isLogging());
}

TEST_F(CircuitCodeTest, IncomingMessagesAreLoggedAndCounted)
{
    mSystem->setHandlerFuncFast(_PREHASH_TestMessage, [](XeMessageSystem*, void**) {});
    mSystem->openCircuit(mSim.host(), false);
    auto test_message = [](SimulatorStandIn& from, std::uint8_t flags, std::uint32_t id,
                           const std::vector<std::uint32_t>& acks = {})
    {
        from.start("TestMessage", "TestBlock1").addU32(_PREHASH_Test1, 5);
        return from.packet(flags, id, acks);
    };
    mSystem->startLogging();

    EXPECT_TRUE(deliver(mSim, test_message(mSim, FLAG_RELIABLE | FLAG_RESENT, 12, {9})));
    EXPECT_EQ(record(XeError::LEVEL_INFO, "MSG: <- " + hostText(mSim.host())),
              "MSG: <- " + hostText(mSim.host()) + "\t    14\t    14\t    12 TestMessage reliable resent acks");

    EXPECT_FALSE(deliver(mOther, test_message(mOther, FLAG_RELIABLE, 13)));
    EXPECT_EQ(record(XeError::LEVEL_INFO, "MSG: <- " + hostText(mOther.host())),
              "MSG: <- " + hostText(mOther.host()) + "\t    14\t    14\t    13 TestMessage reliable REJECTED");

    // With the log off a refusal is still counted as invalid.
    mSystem->stopLogging();
    EXPECT_FALSE(deliver(mOther, test_message(mOther, 0, 14)));
    EXPECT_EQ(count(XeError::LEVEL_INFO, "\t    14 TestMessage"), 0u);
    mSystem->dumpReceiveCounts();
    const XeMessageTemplate* counted = mSystem->getTemplate(_PREHASH_TestMessage);
    EXPECT_EQ(counted->mReceiveCount, 3u);
    EXPECT_EQ(counted->mReceiveInvalid, 2u);
    EXPECT_EQ(counted->mReceiveBytes, 42u);
}

// ---------------------------------------------------------------------------
// Receive counts, the packet dump and the summary.

TEST_F(CircuitCodeTest, ReceiveCountDumpTotalsEachTemplate)
{
    const XeError::ELevel level = XeError::getDefaultLogLevel();
    XeError::setDefaultLogLevel(XeError::LEVEL_DEBUG);
    mSystem->setHandlerFuncFast(iname("Blob"), [](XeMessageSystem*, void**) {});
    mSystem->openCircuit(mSim.host(), false);
    EXPECT_TRUE(deliver(mSim, blob(40)));
    EXPECT_TRUE(deliver(mSim, blob(60)));
    mOther.start("Blob", "B").addBinaryData(iname("Data"), std::string(88, 'o').data(), 88);
    EXPECT_FALSE(deliver(mOther, mOther.packet(0, 7)));

    XeMessageTemplate* blob_template = mSystem->getTemplate(iname("Blob"));
    EXPECT_EQ(blob_template->mTotalDecoded, 2u) << "the refused one was not decoded";
    blob_template->mDecodeTimeThisFrame = 0.f;
    mSystem->setReceiveCountElapsed(1.f);
    mSystem->dumpReceiveCounts();
    EXPECT_EQ(count(XeError::LEVEL_DEBUG, "Dump: 3 messages processed in 1s seconds"), 1u);
    EXPECT_EQ(record(XeError::LEVEL_INFO, "Num: "), "Num:   3 Bytes:    200 Invalid:   1 Blob 0%");

    // The share of the period spent decoding, rounded half up.
    const std::pair<float, const char*> shares[] = {{0.25f, " Blob 25%"}, {0.004f, " Blob 0%"}, {0.006f, " Blob 1%"}};
    for (const auto& [seconds, ending] : shares)
    {
        mRecorder->mRecords.clear();
        blob_template->mDecodeTimeThisFrame = seconds;
        mSystem->dumpReceiveCounts();
        const std::string line = record(XeError::LEVEL_INFO, "Num: ");
        EXPECT_TRUE(line.ends_with(ending)) << line;
    }
    XeError::setDefaultLogLevel(level);
}

TEST_F(CircuitCodeTest, MoreThan1024MessagesInAPeriodAreNotCounted)
{
    mSystem->setHandlerFuncFast(_PREHASH_TestMessage, [](XeMessageSystem*, void**) {});
    mSystem->openCircuit(mSim.host(), false);
    for (std::uint32_t id = 1; id <= 1025; ++id)
    {
        mSim.start("TestMessage", "TestBlock1").addU32(_PREHASH_Test1, id);
        ASSERT_TRUE(deliver(mSim, mSim.packet(0, id)));
    }
    EXPECT_EQ(mSystem->getReceiveCountEntries(), 1024);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Got more than 1024 packets without clearing counts"), 1u);

    // A trusted-only message over this untrusted circuit says it in lower case.
    mSim.start("AddCircuitCode", "CircuitCode").addU32(_PREHASH_Code, 1);
    mSim.builder().addUUID(_PREHASH_SessionID, mSession);
    EXPECT_FALSE(deliver(mSim, mSim.packet(0, 2000)));
    EXPECT_EQ(count(XeError::LEVEL_WARN, "got more than 1024 packets without clearing counts"), 1u);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Received trusted message on untrusted circuit. Will reply with deny. "
                                         "Message: AddCircuitCode Host: " +
                                             hostText(mSim.host())),
              1u);

    // The next period counts again; asking for trust draws no warning.
    upkeep();
    mSim.start("RequestTrustedCircuit");
    EXPECT_FALSE(deliver(mSim, mSim.packet(0, 2001)));
    EXPECT_EQ(mSystem->getReceiveCountEntries(), 1);
    EXPECT_EQ(count(XeError::LEVEL_WARN, "Message: RequestTrustedCircuit"), 0u);
}

TEST_F(CircuitCodeTest, PacketDumpWritesSixteenBytesALine)
{
    mSystem->setHandlerFuncFast(_PREHASH_TestMessage, [](XeMessageSystem* msg, void**) { msg->dumpPacketToLog(); });
    mSystem->openCircuit(mSim.host(), false);
    mSim.start("TestMessage", "TestBlock1").addU32(_PREHASH_Test1, 5);
    const std::string datagram = mSim.packet(0, 0x0102) + std::string("\xa0\xa1\xa2\xa3\xa4\xa5", 6);
    ASSERT_EQ(datagram.size(), 20u);
    EXPECT_TRUE(deliver(mSim, datagram));

    std::vector<std::string> lines;
    for (const std::string& text : warnings())
    {
        lines.push_back(messageOf(text));
    }
    std::string first;
    char hex[4];
    for (std::size_t i = 0; i < 16; ++i)
    {
        std::snprintf(hex, sizeof(hex), "%02x ", static_cast<unsigned>(static_cast<std::uint8_t>(datagram[i])));
        first += hex;
    }
    const std::vector<std::string> expected = {"Packet Dump from:" + hostText(mSim.host()), "Packet Size:20",
                                               "PD:0PD:" + first, "PD:1PD:a2 a3 a4 a5 "};
    EXPECT_EQ(lines, expected);
}

TEST_F(MessageSystemTest, SummaryOfASystemThatMovedNothing)
{
    XeMessageSystem* msg = start();
    XeMessageTemplate* decoded = msg->getTemplate(_PREHASH_TestMessage);
    decoded->mTotalDecoded = 2;
    decoded->mTotalDecodeTime = 0.5f;
    decoded->mMaxDecodeTimePerMsg = 0.3f;
    std::ostringstream out;
    msg->writeLogSummary(out);

    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);)
    {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 33u) << out.str();
    EXPECT_EQ(lines.front(), "START MESSAGE LOG SUMMARY");
    EXPECT_TRUE(lines[1].starts_with("Run time: ") && lines[1].ends_with(" seconds")) << lines[1];
    const std::string zero = std::string(19, ' ') + "0";
    const std::vector<std::string> fixed = {
        "Incoming:",
        "Total bytes received:      " + zero + " ( 0.00 kbits per second)",
        "Total packets received:    " + zero + " ( 0.00 packets per second)",
        "Total reliable packets:    " + zero + " ( 0.00%)",
        "Total compressed packets:  " + zero + " ( 0.00%)",
        "Total compression savings: " + zero + " bytes",
        "Avg comp packet savings:   " + zero + " ( 0.00 : 1)",
        "Avg overall comp savings:  " + zero + " ( 0.00 : 1)",
        "Outgoing:",
        "Total bytes sent:          " + zero + " ( 0.00 kbits per second)",
        "SendPacket failures:       " + zero,
        "Dropped packets:           " + zero,
        "Resent packets:            " + zero,
        "Failed reliable resends:   " + zero,
        "Off-circuit rejected packets: " + std::string(16, ' ') + "0",
        "On-circuit invalid packets:   " + std::string(16, ' ') + "0",
        "Decoding: ",
        "                            Message     Count      Time       Max       Avg",
        "                        TestMessage         2  0.500000  0.300000  0.250000",
    };
    for (const std::string& line : fixed)
    {
        EXPECT_GE(std::count(lines.begin(), lines.end(), line), 1) << line;
    }
    EXPECT_EQ(std::count(lines.begin(), lines.end(), ""), 3);
    const auto averages = std::count_if(lines.begin(), lines.end(),
                                        [](const std::string& line) {
                                            return line.starts_with("Average packet size:") &&
                                                   line.find("nan") != std::string::npos;
                                        });
    EXPECT_EQ(averages, 2);
    EXPECT_EQ(lines.back(), "END MESSAGE LOG SUMMARY");

    // The end of messaging logs the summary as one record when asked.
    end_messaging_system(true);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "START MESSAGE LOG SUMMARY"), 1u);
    EXPECT_EQ(count(XeError::LEVEL_INFO, "END MESSAGE LOG SUMMARY"), 1u);
    EXPECT_EQ(mRecorder->count(XeError::LEVEL_INFO, "Decoding: "), 1u);
}
