#include "xecachename.h"

#include "cachetestsupport.h"
#include "message_prehash.h"
#include "udptestsocket.h"
#include "xeframestopwatch.h"
#include "xemessagechecklock.h"
#include "xemessagesystem.h"
#include "xemessagetestutil.h"
#include "xesdxmlformatter.h"
#include "xesdxmlparser.h"
#include "xetemplatemessagebuilder.h"
#include "xetemplatemessagereader.h"
#include "xetesttempdir.h"
#include "xetestwait.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const std::string kShipped = std::string(XE_SOURCE_ROOT) + "/app_settings/message_template.msg";

// One "UUIDNameBlock" of a name message.
struct NameBlock
{
    XeUUID id;
    std::string first;
    std::string last;
    std::string group;
};

struct SimMessage
{
    std::string name;
    std::vector<NameBlock> blocks;
};

// The region simulator as far as names go: a UDP socket on 127.0.0.1 that
// reads and builds the name messages with the project's template reader and
// builder over the shipped template file.
class NameSimulator
{
public:
    NameSimulator()
        : mParsed(parseTemplates(readTestFile(kShipped))), mMaps(mParsed), mBuilder(mMaps.byName),
          mReader(mMaps.byNumber)
    {
        // Reading needs a handler; the test reads the fields afterwards.
        for (const auto& t : mParsed.templates)
        {
            t->setHandlerFunc([](XeMessageSystem*, void**) {}, nullptr);
        }
    }

    XeHost host() const { return mSocket.host(); }
    bool bound() const { return mSocket.bound(); }

    // The next name message the viewer sent (first sends only; resends,
    // pings and acknowledgements are skipped); empty name when none came.
    SimMessage receive()
    {
        for (;;)
        {
            std::string bytes = mSocket.receive();
            if (bytes.empty())
            {
                return {};
            }
            const auto flags = static_cast<std::uint8_t>(bytes[0]);
            if (flags & FLAG_RESENT)
            {
                continue;
            }
            if (flags & FLAG_ACKS)
            {
                const std::size_t acks = static_cast<std::uint8_t>(bytes.back());
                bytes.resize(bytes.size() - 1 - acks * 4);
            }
            auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
            const auto size = static_cast<std::int32_t>(bytes.size());
            if (!mReader.validateMessage(data, size, host(), true) || !mReader.readMessage(data, host()))
            {
                continue;
            }
            SimMessage out = read(mReader.getMessageName());
            mReader.clearMessage();
            if (!out.name.empty())
            {
                return out;
            }
        }
    }

    // Sends a name message to the viewer listening on the port.
    void send(std::uint16_t port, const char* name, const std::vector<NameBlock>& blocks)
    {
        mBuilder.newMessage(iname(name));
        for (const NameBlock& b : blocks)
        {
            mBuilder.nextBlock(_PREHASH_UUIDNameBlock);
            mBuilder.addUUID(_PREHASH_ID, b.id);
            if (name == std::string("UUIDNameReply"))
            {
                mBuilder.addString(_PREHASH_FirstName, b.first);
                mBuilder.addString(_PREHASH_LastName, b.last);
            }
            else if (name == std::string("UUIDGroupNameReply"))
            {
                mBuilder.addString(_PREHASH_GroupName, b.group);
            }
        }
        std::vector<std::uint8_t> buffer(8192, 0);
        const std::uint32_t size = mBuilder.buildMessage(buffer.data(), 8192, 0);
        const std::uint32_t id = ++mPacketId;
        buffer[1] = static_cast<std::uint8_t>(id >> 24);
        buffer[2] = static_cast<std::uint8_t>(id >> 16);
        buffer[3] = static_cast<std::uint8_t>(id >> 8);
        buffer[4] = static_cast<std::uint8_t>(id);
        mBuilder.clearMessage();
        ASSERT_TRUE(mSocket.sendTo(port, std::string(reinterpret_cast<char*>(buffer.data()), size)));
    }

private:
    SimMessage read(const char* name)
    {
        SimMessage out;
        const std::string text = name ? name : "";
        if (text.rfind("UUID", 0) != 0)
        {
            return out;
        }
        out.name = text;
        const std::int32_t count = mReader.getNumberOfBlocks(_PREHASH_UUIDNameBlock);
        for (std::int32_t i = 0; i < count; ++i)
        {
            NameBlock b;
            mReader.getUUID(_PREHASH_UUIDNameBlock, _PREHASH_ID, b.id, i);
            if (text == "UUIDNameReply")
            {
                mReader.getString(_PREHASH_UUIDNameBlock, _PREHASH_FirstName, b.first, i);
                mReader.getString(_PREHASH_UUIDNameBlock, _PREHASH_LastName, b.last, i);
            }
            else if (text == "UUIDGroupNameReply")
            {
                mReader.getString(_PREHASH_UUIDNameBlock, _PREHASH_GroupName, b.group, i);
            }
            out.blocks.push_back(b);
        }
        return out;
    }

    UdpTestSocket mSocket;
    ParsedTemplates mParsed;
    TemplateMaps mMaps;
    XeTemplateMessageBuilder mBuilder;
    XeTemplateMessageReader mReader;
    std::uint32_t mPacketId = 0;
};

struct Heard
{
    XeUUID id;
    std::string name;
    bool is_group;

    bool operator==(const Heard&) const = default;
};

const XeUUID kAnn("aaaaaaaa-0000-0000-0000-000000000001");
const XeUUID kJo("aaaaaaaa-0000-0000-0000-000000000002");
const XeUUID kClub("bbbbbbbb-0000-0000-0000-000000000001");
const XeUUID kOther("cccccccc-0000-0000-0000-000000000001");

// The viewer's message system on the shipped template with a trusted
// circuit to the simulator stand-in, which is also the upstream host.
class CacheNameTest : public LogRecordsTest
{
protected:
    static void SetUpTestSuite() { ensureAprReady(); }

    void SetUp() override
    {
        LogRecordsTest::SetUp();
        ASSERT_TRUE(start_messaging_system(kShipped, 0, 1, 2, 3, false, "", nullptr));
        mSystem = gMessageSystem;
        ASSERT_TRUE(mSim.bound());
        mSystem->getCircuits().addCircuitData(mSim.host(), 0)->setTrusted(true);
        mCache = std::make_unique<XeCacheName>(mSystem);
        mCache->localizeCacheName("waiting", "(waiting)");
        mCache->localizeCacheName("nobody", "(nobody)");
        mCache->localizeCacheName("none", "(none)");
        mCache->setUpstream(mSim.host());
    }

    void TearDown() override
    {
        mCache.reset();
        end_messaging_system(false);
        LogRecordsTest::TearDown();
    }

    // The next frame, late enough for the next processing step, and that step.
    void process()
    {
        mClock.advance(0.2);
        mCache->processPending();
    }

    std::uint16_t viewerPort() const { return static_cast<std::uint16_t>(mSystem->getReceivePort()); }

    // Runs the viewer's receive loop until the condition holds.
    bool receiveUntil(const std::function<bool()>& condition)
    {
        return waitFor([&] {
            mSystem->drainSocketIntoRing();
            XeMessageCheckLock lock(mSystem);
            while (XeMessageSystem::checkMessagesAndPump(lock, nullptr))
            {
            }
            return condition();
        });
    }

    // Sends the reply and waits until the viewer has the name.
    void reply(const char* name, const std::vector<NameBlock>& blocks)
    {
        mSim.send(viewerPort(), name, blocks);
        std::string ignored;
        bool is_group = false;
        ASSERT_TRUE(receiveUntil([&] { return mCache->getIfThere(blocks.back().id, ignored, is_group); }));
    }

    XeCacheName::NameCacheCallback recorder()
    {
        return [this](const XeUUID& id, const std::string& name, bool is_group) {
            mHeard.push_back({id, name, is_group});
        };
    }

    FakeFrameClock mClock;
    NameSimulator mSim;
    XeMessageSystem* mSystem = nullptr;
    std::unique_ptr<XeCacheName> mCache;
    std::vector<Heard> mHeard;
};
} // namespace

TEST_F(CacheNameTest, LookupsWithinThePendingTimeSendOneRequestAndAllCallbacksFireAfterTheReply)
{
    auto first = mCache->get(kJo, false, recorder());
    auto second = mCache->get(kJo, false, recorder());
    EXPECT_TRUE(mHeard.empty());
    process();
    const SimMessage request = mSim.receive();
    EXPECT_EQ(request.name, "UUIDNameRequest");
    ASSERT_EQ(request.blocks.size(), 1u);
    EXPECT_EQ(request.blocks[0].id, kJo);

    // Still pending: a third look-up asks nothing; the next request the
    // simulator sees is for another id only.
    std::string first_name, last_name;
    EXPECT_FALSE(mCache->getName(kJo, first_name, last_name));
    EXPECT_EQ(first_name, "(waiting)");
    process();
    EXPECT_FALSE(mCache->getName(kOther, first_name, last_name));
    process();
    const SimMessage next = mSim.receive();
    ASSERT_EQ(next.blocks.size(), 1u);
    EXPECT_EQ(next.blocks[0].id, kOther);

    // A one-part name with " Resident" in it.
    reply("UUIDNameReply", {{kJo, "Jo Resident", "", ""}});
    EXPECT_TRUE(mHeard.empty()) << "callbacks wait for the processing step";
    process();
    const Heard jo{kJo, "Jo", false};
    EXPECT_EQ(mHeard, (std::vector<Heard>{jo, jo}));
    ASSERT_TRUE(mCache->getName(kJo, first_name, last_name));
    EXPECT_EQ(first_name, "Jo");
    EXPECT_EQ(last_name, "Resident");
    std::string full;
    EXPECT_TRUE(mCache->getFullName(kJo, full));
    EXPECT_EQ(full, "Jo");
    XeUUID found;
    EXPECT_TRUE(mCache->getUUID("Jo", found));
    EXPECT_EQ(found, kJo);

    // Delivered once only.
    process();
    EXPECT_EQ(mHeard.size(), 2u);
}

TEST_F(CacheNameTest, KnownAndNullIdsCallBackAtOnce)
{
    mHeard.clear();
    XeCacheName fresh(nullptr);
    fresh.get(XeUUID(), false, recorder());
    mCache->get(XeUUID(), true, recorder());
    reply("UUIDNameReply", {{kAnn, "Ann", "Smith", ""}});
    // Asked as a group, answered as the agent it is.
    mCache->getGroup(kAnn, recorder());
    EXPECT_EQ(mHeard, (std::vector<Heard>{{XeUUID(), "", false}, {XeUUID(), "(nobody)", true}, {kAnn, "Ann Smith", false}}));

    std::string group;
    EXPECT_TRUE(mCache->getGroupName(XeUUID(), group));
    EXPECT_EQ(group, "(none)");
    // A cached agent has no group name: asked again as a group.
    EXPECT_FALSE(mCache->getGroupName(kAnn, group));
    EXPECT_EQ(group, "(waiting)");
    process();
    const SimMessage request = mSim.receive();
    EXPECT_EQ(request.name, "UUIDGroupNameRequest");

    std::string name;
    bool is_group = true;
    EXPECT_FALSE(mCache->getIfThere(kOther, name, is_group));
    EXPECT_TRUE(name.empty());
    EXPECT_TRUE(mCache->getIfThere(kAnn, name, is_group));
    EXPECT_EQ(name, "Ann Smith");
    EXPECT_FALSE(is_group);
}

TEST_F(CacheNameTest, GroupNamesLoseControlCharactersAndStayOutOfTheFile)
{
    std::vector<Heard> observed;
    auto observer = mCache->addObserver([&](const XeUUID& id, const std::string& name, bool is_group) {
        observed.push_back({id, name, is_group});
    });
    mCache->getGroup(kClub, recorder());
    process();
    EXPECT_EQ(mSim.receive().name, "UUIDGroupNameRequest");
    reply("UUIDGroupNameReply", {{kClub, "", "", "Club\tNine\n"}});
    EXPECT_EQ(observed, (std::vector<Heard>{{kClub, "Club?Nine?", true}}));
    reply("UUIDNameReply", {{kAnn, "Ann", "Smith", ""}});
    process();
    EXPECT_EQ(mHeard, (std::vector<Heard>{{kClub, "Club?Nine?", true}}));

    std::ostringstream out;
    mCache->exportFile(out);
    EXPECT_EQ(out.str().find("Club"), std::string::npos);
    EXPECT_NE(out.str().find("Smith"), std::string::npos);
}

TEST_F(CacheNameTest, RequestsFromTheSimulatorAreAnsweredFromTheCacheOrOnceTheNameArrives)
{
    reply("UUIDNameReply", {{kAnn, "Ann", "Smith", ""}});
    reply("UUIDGroupNameReply", {{kClub, "", "", "Club"}});

    // A cached agent is answered at once; a group id asked as an agent is
    // warned about and left out; an unknown id is asked upstream.
    mSim.send(viewerPort(), "UUIDNameRequest", {{kAnn}, {kClub}, {kJo}});
    const std::string mismatch = "XeCacheName - Asked for user name, but found group: " + kClub.asString();
    ASSERT_TRUE(receiveUntil([&] { return count(XeError::LEVEL_WARN, mismatch) == 1u; }));
    const SimMessage answer = mSim.receive();
    EXPECT_EQ(answer.name, "UUIDNameReply");
    ASSERT_EQ(answer.blocks.size(), 1u);
    EXPECT_EQ(answer.blocks[0].id, kAnn);
    EXPECT_EQ(answer.blocks[0].first, "Ann");
    EXPECT_EQ(answer.blocks[0].last, "Smith");

    process();
    const SimMessage upstream = mSim.receive();
    EXPECT_EQ(upstream.name, "UUIDNameRequest");
    ASSERT_EQ(upstream.blocks.size(), 1u);
    EXPECT_EQ(upstream.blocks[0].id, kJo);
    reply("UUIDNameReply", {{kJo, "Jo", "Resident", ""}});
    process();
    const SimMessage late = mSim.receive();
    EXPECT_EQ(late.name, "UUIDNameReply");
    ASSERT_EQ(late.blocks.size(), 1u);
    EXPECT_EQ(late.blocks[0].id, kJo);
    EXPECT_EQ(late.blocks[0].last, "Resident");
}

TEST_F(CacheNameTest, RequestsWaitForAnUpstreamHost)
{
    mCache->setUpstream(XeHost());
    mCache->get(kJo, false, recorder());
    process();
    mSim.send(viewerPort(), "UUIDNameRequest", {{kAnn}});
    EXPECT_TRUE(receiveUntil([&] {
        return count(XeError::LEVEL_WARN, "XeCacheName - got UUID name/group request, but no upstream provider!") ==
               1u;
    }));
    // Once the host is known the queued id goes out.
    mCache->setUpstream(mSim.host());
    process();
    const SimMessage request = mSim.receive();
    ASSERT_EQ(request.blocks.size(), 1u);
    EXPECT_EQ(request.blocks[0].id, kJo);
}

TEST_F(CacheNameTest, FileKeepsNamesOfTheLastSevenDays)
{
    const auto now = static_cast<std::int32_t>(std::time(nullptr));
    const std::int32_t day = 24 * 60 * 60;
    XeSD file;
    file["agents"][kAnn.asString()]["first"] = "Ann";
    file["agents"][kAnn.asString()]["last"] = "Smith";
    file["agents"][kAnn.asString()]["ctime"] = now - 6 * day;
    file["agents"][kJo.asString()]["first"] = "Jo";
    file["agents"][kJo.asString()]["last"] = "Old";
    file["agents"][kJo.asString()]["ctime"] = now - 8 * day;
    file["groups"][kClub.asString()]["name"] = "Club";
    file["groups"][kClub.asString()]["ctime"] = now - 6 * day;
    std::ostringstream text;
    XeSDXMLFormatter().format(file, text, XeSDFormatter::FORMAT_PRETTY);

    std::istringstream in(text.str());
    ASSERT_TRUE(mCache->importFile(in));
    XeUUID id;
    EXPECT_TRUE(mCache->getUUID("Ann Smith", id));
    EXPECT_EQ(id, kAnn);
    EXPECT_FALSE(mCache->getUUID("Jo Old", id));
    EXPECT_TRUE(mCache->getUUID("Club", id));
    EXPECT_EQ(id, kClub);
    std::string name;
    bool is_group = false;
    EXPECT_TRUE(mCache->getIfThere(kClub, name, is_group));
    EXPECT_TRUE(is_group);

    // Written back with the times they came with.
    std::ostringstream out;
    mCache->exportFile(out);
    XeSD written;
    std::istringstream back(out.str());
    ASSERT_GT(XeSDXMLParser().parse(back, written, -1), 0);
    EXPECT_EQ(written["agents"][kAnn.asString()]["ctime"].toInteger(), now - 6 * day);
    EXPECT_FALSE(written["agents"].hasKey(kJo.asString()));
    EXPECT_EQ(written["groups"][kClub.asString()]["name"].toString(), "Club");

    // Bad text is refused and nothing changes.
    std::istringstream bad("<xesd><map><key>agents</key>");
    EXPECT_FALSE(mCache->importFile(bad));
    EXPECT_TRUE(mCache->getUUID("Ann Smith", id));

    mCache->clear();
    EXPECT_FALSE(mCache->getIfThere(kAnn, name, is_group));
}

TEST(CacheNameLocalization, EmptyKeyOrTextIsRefused)
{
    auto recorder = std::make_shared<CaptureRecorder>();
    XeError::attachRecorder(recorder);
    XeCacheName cache(nullptr);
    EXPECT_EQ(cache.waitingName(), "");
    cache.localizeCacheName("waiting", "");
    EXPECT_EQ(recorder->count(XeError::LEVEL_WARN, " Error localizing cache key waiting To "), 1u);
    cache.localizeCacheName("waiting", "...");
    EXPECT_EQ(cache.waitingName(), "...");
    XeError::detachRecorder(recorder);
}
