#include "xexfermanager.h"

#include "xemessagesystem.h"
#include "xetesttempdir.h"
#include "xexfer_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
struct Seen
{
    std::vector<std::int32_t> results;
};

void on_done(void* data, std::int32_t result, XeExtStat)
{
    static_cast<Seen*>(data)->results.push_back(result);
}

// A download whose start always fails.
class UnstartableXfer : public XeXfer_File
{
public:
    UnstartableXfer() : XeXfer_File(-1) {}
    std::int32_t startDownload() override { return -42; }
};

class XferManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDir.create("xfermanager"));
        XeXfer_File::setTempDirectory(mDir.path("private"));
    }
    void TearDown() override { XeXfer_File::setTempDirectory(""); }

    std::uint64_t request(const std::string& name, bool priority = false)
    {
        return mManager.requestFile(mDir.path(name), name, 0, mHost, false, on_done, &mSeen, priority);
    }

    std::vector<std::string> startedNames()
    {
        std::vector<std::string> names;
        for (const auto& xfer : mManager.getReceiveList())
        {
            if (xfer->mStatus == XeXfer::XFER_IN_PROGRESS)
            {
                names.push_back(static_cast<XeXfer_File*>(xfer.get())->mRemoteFilename);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempTestDir mDir;
    XeXferManager mManager;
    XeHost mHost{XeHost("127.0.0.1:13000")};
    Seen mSeen;
};
} // namespace

TEST(XferManagerCodec, PacketFieldsDecodeToNumberAndLastFlag)
{
    XeXferManager manager;
    struct Case
    {
        std::uint32_t field;
        std::int32_t number;
        bool last;
    };
    const std::vector<Case> cases = {
        {0x80000002u, 2, true}, {0x70000001u, 1, false}, {0x0FFFFFFFu, 0x0FFFFFFF, false}, {0u, 0, false}};
    for (const Case& c : cases)
    {
        const auto field = static_cast<std::int32_t>(c.field);
        EXPECT_EQ(manager.decodePacketNum(field), c.number) << std::hex << c.field;
        EXPECT_EQ(manager.isLastPacket(field), c.last) << std::hex << c.field;
    }
    EXPECT_EQ(static_cast<std::uint32_t>(manager.encodePacketNum(2, true)), 0x80000002u);
    EXPECT_NE(manager.getNextID(), manager.getNextID());
}

TEST(XferManagerChecks, CacheFilenamesAreShortPlainAndEndInTmp)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"ab_12.tmp", true},
        {"a.tmp", true},
        {".tmp", false},
        {std::string(46, 'x') + ".tmp", true},
        {std::string(47, 'x') + ".tmp", false},
        {"ab_12", false},
        {"ab/12.tmp", false},
        {"..abc.tmp", false},
        {"ab-12.TMP", false},
        {"ab 12.tmp", false},
    };
    for (const auto& [name, legal] : cases)
    {
        EXPECT_EQ(XeXferManager::isLegalCacheFilename(name), legal) << name;
    }
}

TEST(XferManagerChecks, DefaultsAndAckThrottleFloor)
{
    XeXferManager manager;
    EXPECT_EQ(manager.getMaxOutgoingXfersPerCircuit(), 10);
    EXPECT_EQ(manager.getHardLimitOutgoingXfersPerCircuit(), 500);
    EXPECT_EQ(manager.getMaxIncomingXfers(), 1000);
    EXPECT_FALSE(manager.getUseAckThrottling());
    manager.setMaxIncomingXfers(3);
    manager.setAckThrottleBPS(1000.f);
    EXPECT_NEAR(manager.getAckThrottle().getRate(), 3 * 2666.6667f * 1.1f, 0.1f);
    manager.setAckThrottleBPS(50000.f);
    EXPECT_FLOAT_EQ(manager.getAckThrottle().getRate(), 50000.f);
}

TEST(XferManagerChecks, AuthorizationsServeOnce)
{
    XeXferManager manager;
    manager.expectFileForTransfer("a");
    EXPECT_TRUE(manager.validateFileForTransfer("a"));
    EXPECT_FALSE(manager.validateFileForTransfer("a"));
    manager.expectFileForRequest("b");
    EXPECT_FALSE(manager.validateFileForTransfer("b"));
    EXPECT_TRUE(manager.validateFileForRequest("b"));
    EXPECT_FALSE(manager.validateFileForRequest("b"));
}

TEST_F(XferManagerTest, PendingDownloadsStartUpToTheIncomingMaximum)
{
    mManager.setMaxIncomingXfers(1);
    for (int i = 1; i <= 6; ++i)
    {
        request("f" + std::to_string(i));
    }
    EXPECT_EQ(startedNames(), std::vector<std::string>{"f1"});
    mManager.setMaxIncomingXfers(3);
    mManager.startPendingDownloads();
    EXPECT_EQ(startedNames(), (std::vector<std::string>{"f1", "f2", "f3"})) << "ordinary requests oldest first";
}

TEST_F(XferManagerTest, PriorityRequestsStartNewestFirst)
{
    mManager.setMaxIncomingXfers(0);
    request("old");
    request("p1", true);
    request("p2", true);
    mManager.setMaxIncomingXfers(1);
    mManager.startPendingDownloads();
    EXPECT_EQ(startedNames(), std::vector<std::string>{"p2"});
    mManager.setMaxIncomingXfers(2);
    mManager.startPendingDownloads();
    EXPECT_EQ(startedNames(), (std::vector<std::string>{"p1", "p2"}));
}

TEST_F(XferManagerTest, FailedStartIsReportedRemovedAndTheNextTried)
{
    mManager.setMaxIncomingXfers(0);
    request("next");
    auto failing = std::make_unique<UnstartableXfer>();
    failing->initializeRequest(99, mDir.path("x"), "x", 0, mHost, false, on_done, &mSeen);
    mManager.addToList(std::move(failing), mManager.getReceiveList(), true);
    mManager.setMaxIncomingXfers(1);
    mManager.startPendingDownloads();
    EXPECT_EQ(mSeen.results, std::vector<std::int32_t>{-42});
    EXPECT_EQ(mManager.findXferByID(99, mManager.getReceiveList()), nullptr);
    EXPECT_EQ(startedNames(), std::vector<std::string>{"next"});
}

TEST_F(XferManagerTest, IdenticalRequestsShareOneTransfer)
{
    const std::uint64_t a = request("same");
    EXPECT_EQ(request("same"), a);
    EXPECT_NE(mManager.requestFile(mDir.path("same"), "same", 4, mHost, false, on_done, &mSeen), a)
        << "another directory is another file";
    EXPECT_EQ(mManager.getReceiveList().size(), 2u);
}

TEST_F(XferManagerTest, RequestOfARemoteTmpToDeleteRemovesTheLocalCopy)
{
    const std::vector<std::tuple<std::string, bool, bool>> cases = {
        {"x.tmp", true, false}, {"y.tmp", false, true}, {"z.txt", true, true}};
    for (const auto& [remote, remove_remote, kept] : cases)
    {
        const std::string local = mDir.path("local_" + remote);
        std::ofstream(local) << "stale";
        mManager.requestFile(local, remote, 0, mHost, remove_remote, on_done, &mSeen);
        EXPECT_EQ(std::filesystem::exists(local), kept) << remote;
    }
}

TEST_F(XferManagerTest, AbortRequestByIdEndsPendingAtOnceAndInProgressOnTheEcho)
{
    mManager.setMaxIncomingXfers(1);
    const std::uint64_t running = request("a");
    const std::uint64_t waiting = request("b");
    mManager.abortRequestById(waiting, -1);
    EXPECT_EQ(mSeen.results, std::vector<std::int32_t>{-1});
    EXPECT_EQ(mManager.findXferByID(waiting, mManager.getReceiveList()), nullptr);

    mManager.abortRequestById(running, -1);
    XeXfer* xfer = mManager.findXferByID(running, mManager.getReceiveList());
    ASSERT_NE(xfer, nullptr) << "waits for the peer's AbortXfer";
    EXPECT_EQ(xfer->mStatus, XeXfer::XFER_ABORTED);
    EXPECT_EQ(mSeen.results.size(), 1u);
    mManager.abortRequestById(12345, -1);
}

TEST_F(XferManagerTest, HostStatusCountsAndFlooding)
{
    mManager.setHardLimitOutgoingXfersPerCircuit(10);
    for (int i = 0; i < 8; ++i)
    {
        auto xfer = std::make_unique<XeXfer_File>(-1);
        xfer->mRemoteHost = mHost;
        xfer->mStatus = i < 3 ? XeXfer::XFER_IN_PROGRESS : XeXfer::XFER_PENDING;
        mManager.addToList(std::move(xfer), mManager.getSendList(), false);
    }
    EXPECT_FALSE(mManager.isHostFlooded(mHost)) << "no status before the pass";
    mManager.updateHostStatus();
    EXPECT_EQ(mManager.numActiveXfers(mHost), 3);
    EXPECT_EQ(mManager.numPendingXfers(mHost), 5);
    EXPECT_TRUE(mManager.isHostFlooded(mHost));
    mManager.changeNumActiveXfers(mHost, -1);
    EXPECT_FALSE(mManager.isHostFlooded(mHost));
    mManager.setHardLimitOutgoingXfersPerCircuit(0);
    mManager.changeNumActiveXfers(mHost, 100);
    EXPECT_FALSE(mManager.isHostFlooded(mHost)) << "no hard limit";
    EXPECT_EQ(mManager.numActiveXfers(XeHost("127.0.0.1:1")), 0);
}

TEST(XferManagerGlobal, StartConfigureAndCleanup)
{
    start_xfer_manager();
    ASSERT_NE(gXferManager, nullptr);
    EXPECT_TRUE(static_cast<bool>(get_frame_upkeep_hooks().retransmitXfers));
    configure_xfer_manager_for_viewer(1.f);
    EXPECT_EQ(gXferManager->getMaxIncomingXfers(), 3);
    EXPECT_FALSE(gXferManager->getUseAckThrottling()) << "a rate of 1 or less leaves throttling off";
    configure_xfer_manager_for_viewer(150000.f);
    EXPECT_TRUE(gXferManager->getUseAckThrottling());
    EXPECT_FLOAT_EQ(gXferManager->getAckThrottle().getRate(), 150000.f);
    get_frame_upkeep_hooks().retransmitXfers(); // an idle pass with nothing to do
    cleanup_xfer_manager();
    EXPECT_EQ(gXferManager, nullptr);
    EXPECT_FALSE(static_cast<bool>(get_frame_upkeep_hooks().retransmitXfers));
}
