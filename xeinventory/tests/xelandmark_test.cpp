// Landmark text parsing, resolution through the region handle cache, and
// the handle requests with their callbacks and the cache's expiry.

#include "../../xemessage/tests/udptestsocket.h"
#include "inventorymessagetest.h"
#include "message_prehash.h"
#include "xeframestopwatch.h"
#include "xehost.h"
#include "xelandmark.h"
#include "xelogcapture.h"
#include "xemessagesystem.h"
#include "xetesttempdir.h"
#include "xetimer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
const char* kReplyTemplate = R"(version 2.0
{ RegionIDAndHandleReply Low 50 NotTrusted Unencoded
  { ReplyBlock Single { RegionID XeUUID } { RegionHandle U64 } }
}
)";

const XeUUID kRegion("1b0a4f2e-6c3d-4e5f-8a9b-0c1d2e3f4a5b");

std::unique_ptr<XeLandmark> parse(const std::string& text)
{
    // As the landmark list hands it over: the bytes and a terminating zero.
    return XeLandmark::constructFromString(text.c_str(), static_cast<std::int32_t>(text.size() + 1));
}

struct ParseCase
{
    const char* label;
    std::string text;
    bool parses;
    const char* logged; // INFO text when it does not parse
};

class LandmarkParse : public testing::TestWithParam<ParseCase>
{
};

TEST_P(LandmarkParse, AcceptsWellFormedTextAndRefusesTheRest)
{
    const ParseCase& c = GetParam();
    ScopedLogCapture log;
    auto landmark = parse(c.text);
    EXPECT_EQ(landmark != nullptr, c.parses);
    if (!c.parses)
    {
        EXPECT_EQ(log.count(XeError::LEVEL_INFO, c.logged), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LandmarkParse,
    testing::Values(
        ParseCase{"v1", "Landmark version 1\nposition 1.5 2 3\n", true, ""},
        ParseCase{"v1EndsAfterVersionLine", "Landmark version 1\n", false,
                  "Bad Landmark Asset: bad _DATA_ block."},
        ParseCase{"v1TwoNumbers", "Landmark version 1\nposition 1 2\n", false, "Bad Landmark Asset"},
        ParseCase{"v2",
                  "Landmark version 2\nregion_id 1b0a4f2e-6c3d-4e5f-8a9b-0c1d2e3f4a5b\nlocal_pos 1 2 3\n",
                  true, ""},
        ParseCase{"v2NullRegion",
                  "Landmark version 2\nregion_id 00000000-0000-0000-0000-000000000000\nlocal_pos 1 2 3\n",
                  false, "Bad Landmark Asset"},
        ParseCase{"v2NotAUUID", "Landmark version 2\nregion_id somewhere\nlocal_pos 1 2 3\n", false,
                  "Bad Landmark Asset"},
        ParseCase{"v2LongWord",
                  "Landmark version 2\nregion_id " + std::string(600, 'a') + "\nlocal_pos 1 2 3\n", false,
                  "Bad Landmark Asset"},
        ParseCase{"v2NoLocalPos", "Landmark version 2\nregion_id 1b0a4f2e-6c3d-4e5f-8a9b-0c1d2e3f4a5b\n",
                  false, "Bad Landmark Asset"},
        ParseCase{"v3", "Landmark version 3\nposition 1 2 3\n", false,
                  "Encountered Unknown landmark version 3"},
        ParseCase{"noHeader", "Notecard version 2\n", false, "Bad Landmark Asset"},
        ParseCase{"empty", "", false, "Bad Landmark Asset"}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.label); });

TEST(LandmarkParseBounds, NeverReadsPastTheGivenLength)
{
    // No terminating zero inside the length: the position line lies beyond
    // it and must not be seen.
    const std::string text = "Landmark version 1\nposition 1 2 3\n";
    std::vector<char> bytes(text.begin(), text.end());
    const auto cut = static_cast<std::int32_t>(std::strlen("Landmark version 1\npos"));
    EXPECT_EQ(XeLandmark::constructFromString(bytes.data(), cut), nullptr);
    // A length that ends inside the version line is bad data too.
    EXPECT_EQ(XeLandmark::constructFromString(bytes.data(), 19), nullptr);
    EXPECT_EQ(XeLandmark::constructFromString(nullptr, 10), nullptr);
    EXPECT_EQ(XeLandmark::constructFromString(bytes.data(), 0), nullptr);
}

class LandmarkCache : public InventoryMessageTest
{
protected:
    LandmarkCache() : InventoryMessageTest(kReplyTemplate)
    {
        XeLandmark::clearForTest();
        setClock(0.0);
    }
    ~LandmarkCache() override
    {
        XeLandmark::clearForTest();
        XeFrameStopwatch::setWallClockForTest(std::nullopt);
    }

    // Seconds after the fixture began, on a clock that only moves here.
    void setClock(double seconds)
    {
        XeFrameStopwatch::setWallClockForTest(mBase + static_cast<std::uint64_t>(seconds * 1e6));
        XeFrameStopwatch::updateFrameClock();
    }

    const std::uint64_t mBase = XeTimer::totalMicroseconds();

    void reply(const XeUUID& region, std::uint64_t handle)
    {
        mBuilder.newMessage(_PREHASH_RegionIDAndHandleReply);
        mBuilder.nextBlock(_PREHASH_ReplyBlock);
        mBuilder.addUUID(_PREHASH_RegionID, region);
        mBuilder.addU64(_PREHASH_RegionHandle, handle);
        receive(build());
        XeLandmark::processRegionIDAndHandleReply(mReader);
    }

    void request(const XeUUID& region, XeLandmark::region_handle_callback_t callback)
    {
        XeLandmark::requestRegionHandle(mUpstream, region, std::move(callback),
                                        [this](const XeHost& host, const XeUUID& id)
                                        {
                                            EXPECT_EQ(host, mUpstream);
                                            mSent.push_back(id);
                                        });
    }

    const XeHost mUpstream{std::string("127.0.0.1:13005")};
    std::vector<XeUUID> mSent;
};

std::uint64_t handleOf(std::uint32_t x, std::uint32_t y)
{
    return (static_cast<std::uint64_t>(x) << 32) | y;
}

TEST_F(LandmarkCache, RegionLandmarkResolvesOnceBothHandleWordsArePositive)
{
    auto landmark = parse("Landmark version 2\nregion_id " + kRegion.asString() + "\nlocal_pos 10.5 20 30\n");
    ASSERT_NE(landmark, nullptr);
    XeUUID region;
    ASSERT_TRUE(landmark->regionId(region));
    EXPECT_EQ(region, kRegion);

    const XeVector3d untouched(-1.0, -1.0, -1.0);
    XeVector3d pos = untouched;
    EXPECT_FALSE(landmark->resolveGlobalPosition(pos)); // nothing cached
    for (const std::uint64_t handle : {handleOf(0, 256000), handleOf(256000, 0)})
    {
        reply(kRegion, handle);
        EXPECT_FALSE(landmark->resolveGlobalPosition(pos));
        EXPECT_EQ(pos, untouched);
    }
    reply(kRegion, handleOf(256000, 512256));
    ASSERT_TRUE(landmark->resolveGlobalPosition(pos));
    EXPECT_EQ(pos, XeVector3d(256010.5, 512276.0, 30.0));

    // Fixed for good: a later handle changes nothing.
    reply(kRegion, handleOf(1024, 1024));
    ASSERT_TRUE(landmark->resolveGlobalPosition(pos));
    EXPECT_EQ(pos, XeVector3d(256010.5, 512276.0, 30.0));
}

TEST_F(LandmarkCache, GlobalLandmarkResolvesAtOnceWithoutRegion)
{
    auto landmark = parse("Landmark version 1\nposition 100.25 200.5 30\n");
    ASSERT_NE(landmark, nullptr);
    XeUUID region = kRegion;
    EXPECT_FALSE(landmark->regionId(region));
    EXPECT_EQ(region, kRegion);
    XeVector3d pos;
    ASSERT_TRUE(landmark->resolveGlobalPosition(pos));
    EXPECT_EQ(pos, XeVector3d(100.25, 200.5, 30.0));
}

TEST_F(LandmarkCache, OneReplyAnswersEveryWaitingRequestInOrder)
{
    std::vector<std::string> calls;
    request(kRegion, [&](const XeUUID& id, const std::uint64_t& handle)
            { calls.push_back("first " + id.asString() + " " + std::to_string(handle)); });
    request(kRegion, [&](const XeUUID&, const std::uint64_t& handle)
            { calls.push_back("second " + std::to_string(handle)); });
    request(kRegion, {}); // sent, but nothing waits
    EXPECT_EQ(mSent, std::vector<XeUUID>({kRegion, kRegion, kRegion}));
    EXPECT_TRUE(calls.empty());

    reply(kRegion, handleOf(256, 512));
    const std::uint64_t h = handleOf(256, 512);
    EXPECT_EQ(calls, std::vector<std::string>({"first " + kRegion.asString() + " " + std::to_string(h),
                                               "second " + std::to_string(h)}));

    // Answered from the cache now; a second reply calls nothing again.
    calls.clear();
    request(kRegion,
            [&](const XeUUID&, const std::uint64_t& handle) { calls.push_back(std::to_string(handle)); });
    EXPECT_EQ(mSent.size(), 3u);
    reply(kRegion, h);
    EXPECT_EQ(calls, std::vector<std::string>({std::to_string(h)}));
}

TEST_F(LandmarkCache, NullRegionAnswersZeroWithoutSending)
{
    std::vector<std::uint64_t> handles;
    request(XeUUID::null, [&](const XeUUID&, const std::uint64_t& handle) { handles.push_back(handle); });
    request(XeUUID::null, {});
    EXPECT_EQ(handles, std::vector<std::uint64_t>({0}));
    EXPECT_TRUE(mSent.empty());
}

TEST_F(LandmarkCache, ExpiredEntryAnswersOnceMoreAndIsThenSwept)
{
    const XeUUID other("2c1b5a3f-7d4e-4f60-9bac-1d2e3f4a5b6c");
    reply(kRegion, handleOf(256, 256));
    setClock(600.5); // just past the expiry

    auto landmark = parse("Landmark version 2\nregion_id " + kRegion.asString() + "\nlocal_pos 1 2 3\n");
    XeVector3d pos;
    EXPECT_TRUE(landmark->resolveGlobalPosition(pos)); // expired but not swept

    std::vector<std::uint64_t> handles;
    request(kRegion, [&](const XeUUID&, const std::uint64_t& handle) { handles.push_back(handle); });
    EXPECT_EQ(handles, std::vector<std::uint64_t>({handleOf(256, 256)}));
    EXPECT_TRUE(mSent.empty());
    EXPECT_FALSE(XeLandmark::isRegionHandleCached(kRegion));

    request(kRegion, {});
    EXPECT_EQ(mSent, std::vector<XeUUID>({kRegion}));

    // A fresh entry lives until its 600 seconds are up.
    reply(other, handleOf(512, 512));
    setClock(600.5 + 599.0);
    request(kRegion, {});
    EXPECT_TRUE(XeLandmark::isRegionHandleCached(other));
}
// The real send: the shipped template's request reaches a peer on the
// loopback circuit, and the reply handler binds to the shipped message.
class LandmarkMessaging : public InventoryMessageTest
{
protected:
    LandmarkMessaging() : InventoryMessageTest(shippedTemplate().c_str())
    {
        ensureAprReady();
        XeLandmark::clearForTest();
    }
    ~LandmarkMessaging() override
    {
        end_messaging_system(false);
        XeLandmark::clearForTest();
    }

    static const std::string& shippedTemplate()
    {
        static const std::string text =
            readTestFile(std::string(XE_SOURCE_ROOT) + "/app_settings/message_template.msg");
        return text;
    }
};

TEST_F(LandmarkMessaging, RequestReachesThePeerThroughTheMessageSystem)
{
    ASSERT_TRUE(start_messaging_system(std::string(XE_SOURCE_ROOT) + "/app_settings/message_template.msg", 0,
                                       1, 0, 0, false, "", nullptr));
    XeMessageSystem* msg = gMessageSystem;
    XeLandmark::registerReplyHandler(msg);
    UdpTestSocket peer;
    ASSERT_TRUE(peer.bound());
    msg->openCircuit(peer.host(), true);

    int calls = 0;
    XeLandmark::requestRegionHandle(msg, peer.host(), kRegion,
                                    [&](const XeUUID&, const std::uint64_t&) { ++calls; });
    const std::string datagram = peer.receive();
    ASSERT_FALSE(datagram.empty());
    receive(Bytes(datagram.begin(), datagram.end()));
    EXPECT_STREQ(mReader.getMessageName(), _PREHASH_RegionHandleRequest);
    XeUUID asked;
    mReader.getUUID(_PREHASH_RequestBlock, _PREHASH_RegionID, asked);
    EXPECT_EQ(asked, kRegion);
    EXPECT_EQ(calls, 0);
}
} // namespace
