// The viewer's xfer manager against the simulator stand-in's xfer peer, over
// real UDP on 127.0.0.1: requests the peer makes of the viewer's files,
// downloads the viewer makes from the peer, the resend and limit rules, and
// the confirmation throttle. Time for resends and the throttle is a real
// clock plus an offset the tests move forward.

#include "testgridxfer.h"

#include "viewerside.h"

#include "xecircuitdata.h"
#include "xediskcache.h"
#include "xedir_linux.h"
#include "xefilesystem.h"
#include "xemessagesystem.h"
#include "xetesttempdir.h"
#include "xetestwait.h"
#include "xethrottle.h"
#include "xetimer.h"
#include "xexfer_file.h"
#include "xexfermanager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace testgrid;

namespace
{
const XeUUID kSession("11111111-2222-3333-4444-555555555555");
const XeUUID kAgent("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
constexpr std::uint32_t kCode = 7878;

double sClockOffset = 0.0;
double fake_clock(bool)
{
    return XeTimer::totalSeconds() + sClockOffset;
}

std::string pattern(std::size_t size, unsigned seed = 7)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
    {
        bytes[i] = static_cast<char>((i * 31 + seed) & 0xFF);
    }
    return bytes;
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string size_prefix(std::int32_t size)
{
    std::string prefix(4, '\0');
    std::memcpy(prefix.data(), &size, 4);
    return prefix;
}

// The file as the packets carry it: the data after packet 0's size prefix.
std::string reassemble(const std::vector<XferPacketSeen>& packets)
{
    std::string bytes;
    for (const auto& p : packets)
    {
        bytes += (p.packet & 0x0FFFFFFFu) == 0 ? p.data.substr(4) : p.data;
    }
    return bytes;
}

struct Outcome
{
    std::vector<std::int32_t> results;
};

void on_done(void* data, std::int32_t result, XeExtStat)
{
    static_cast<Outcome*>(data)->results.push_back(result);
}
} // namespace

class XferGridTest : public ::testing::Test
{
protected:
    void SetUp() override { startGrid(XferPeerOptions{}); }

    void startGrid(XferPeerOptions peer_options)
    {
        ASSERT_TRUE(mDir.create("xfergrid"));
        std::filesystem::create_directories(mDir.path("cache"));
        ASSERT_TRUE(mDirUtil.setCacheDir(mDir.path("cache")));
        mPreviousDir = gDirectoryp;
        gDirectoryp = &mDirUtil;
        XeXfer_File::setTempDirectory(mDir.path("private"));
        sClockOffset = 0.0;
        set_throttle_clock(fake_clock);

        mViewer = std::make_unique<viewerside::Viewer>();
        ASSERT_TRUE(mViewer->ok());
        gMessageSystem = &mViewer->msg();
        start_xfer_manager();
        // The upkeep hook is process-wide, and the simulator in this process
        // processes acknowledgements too: the tests run the passes.
        XeFrameUpkeepHooks hooks = get_frame_upkeep_hooks();
        hooks.retransmitXfers = nullptr;
        set_frame_upkeep_hooks(hooks);
        gXferManager->registerCallbacks(&mViewer->msg());

        mPeer = std::make_unique<XferPeer>(peer_options);
        SimulatorOptions o;
        o.templatePath = viewerside::templatePath();
        o.heartbeatInterval = 0.05f;
        o.reliableTimeout = 0.1f;
        o.reliableRetries = viewerside::Viewer::RETRIES;
        o.circuitCodes[kCode] = kSession;
        mPeer->install(o);
        mSim = std::make_unique<Simulator>(o);
        ASSERT_TRUE(mSim->start()) << mSim->error();
        mPeer->attach(mSim.get());
        mSimHost = mSim->host();
        mViewer->useCircuitCode(mSimHost, kCode, kSession, kAgent);
        ASSERT_TRUE(frameUntil([&] { return mSim->stats().circuitsBound == 1 && mViewer->unacked(mSimHost) == 0; }));
        mViewerHost = mSim->stats().lastViewer;
    }

    void TearDown() override
    {
        if (mSim)
        {
            mSim->stop();
        }
        cleanup_xfer_manager();
        gMessageSystem = nullptr;
        mPeer.reset();
        mSim.reset();
        mViewer.reset();
        set_throttle_clock(nullptr);
        XeXfer_File::setTempDirectory("");
        gDirectoryp = mPreviousDir;
    }

    // Runs viewer frames (and, unless turned off, the manager's periodic
    // pass) until the condition holds.
    template <typename CONDITION>
    bool frameUntil(CONDITION condition)
    {
        return waitFor(
            [&]
            {
                mViewer->frame();
                if (mPasses && gXferManager)
                {
                    gXferManager->retransmitUnackedPackets();
                }
                return condition();
            });
    }

    std::size_t confirmCount() { return mPeer->confirms().size(); }

    // A fresh grid whose peer leaves the viewer's requests to the test.
    void restartWithoutServing()
    {
        XferGridTest::TearDown();
        XferPeerOptions options;
        options.serveRequests = false;
        startGrid(options);
    }

    std::vector<std::uint32_t> confirmedPackets()
    {
        std::vector<std::uint32_t> confirmed;
        for (const auto& c : mPeer->confirms())
        {
            confirmed.push_back(c.packet);
        }
        return confirmed;
    }

    XeXfer* sendXfer(std::uint64_t id) { return gXferManager->findXferByID(id, gXferManager->getSendList()); }
    XeXfer* receiveXfer(std::uint64_t id)
    {
        return gXferManager->findXferByID(id, gXferManager->getReceiveList());
    }

    // The id of the viewer's n-th request seen by the peer.
    std::uint64_t requestId(std::size_t n)
    {
        EXPECT_TRUE(frameUntil([&] { return mPeer->requests().size() > n; }));
        const auto requests = mPeer->requests();
        return requests.size() > n ? requests[n].id : 0;
    }

    TempTestDir mDir;
    XeDir_Linux mDirUtil;
    XeDir* mPreviousDir = nullptr;
    std::unique_ptr<viewerside::Viewer> mViewer;
    std::unique_ptr<XferPeer> mPeer;
    std::unique_ptr<Simulator> mSim;
    XeHost mSimHost;
    XeHost mViewerHost;
    bool mPasses = true;
};

// ---------------------------------------------------------------------------
// What a peer may ask of the viewer

TEST_F(XferGridTest, FileRequestsAreServedOnlyFromAllowedPlaces)
{
    const std::string cached = pattern(2500);
    write_file(mDir.path("cache/ab_12.tmp"), cached);
    const std::string fifty = std::string(46, 'x') + ".tmp";
    write_file(mDir.path("cache/" + fifty), "fifty");
    write_file(mDir.path("cache/abcd"), "four");
    write_file(mDir.path("secret.tmp"), "outside");
    const std::string approved = mDir.path("approved.txt");
    write_file(approved, "approved bytes");
    gXferManager->expectFileForTransfer(approved);

    struct Case
    {
        const char* label;
        std::string name;
        std::uint8_t path;
        bool served;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"data/ prefix is the cache", "data/ab_12.tmp", 0, true, cached},
        {"cache name without .tmp", "data/ab_12", 0, false, ""},
        {"restricted directory", "ab_12.tmp", 2, false, ""},
        {"cache name of 4", "abcd", 4, false, ""},
        {"cache name of 51", std::string(47, 'y') + ".tmp", 4, false, ""},
        {"cache name of 50", fifty, 4, true, "fifty"},
        {"climbing out of the cache", "../secret.tmp", 4, false, ""},
        {"climbing out through data/", "data/../secret.tmp", 0, false, ""},
        {"approved once", approved, 0, true, "approved bytes"},
        {"approved only once", approved, 0, false, ""},
        {"never approved", mDir.path("secret.tmp"), 0, false, ""},
    };

    std::uint64_t id = 1000;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        ++id;
        ASSERT_TRUE(mPeer->requestFile(mViewerHost, id, c.name, c.path));
        // A served sentinel after each case: once its last packet is in,
        // the case's own request has been handled.
        const std::uint64_t sentinel = id + 500;
        ASSERT_TRUE(mPeer->requestFile(mViewerHost, sentinel, "data/ab_12.tmp", 0));
        ASSERT_TRUE(frameUntil([&] { return reassemble(mPeer->packetsOf(sentinel)) == cached; }));
        if (c.served)
        {
            ASSERT_TRUE(frameUntil([&] { return reassemble(mPeer->packetsOf(id)) == c.bytes; }));
        }
        else
        {
            EXPECT_TRUE(mPeer->packetsOf(id).empty());
        }
        for (const auto& abort : mPeer->aborts())
        {
            EXPECT_NE(abort.id, id) << "a refused request is answered with nothing";
        }
    }
    EXPECT_TRUE(std::filesystem::exists(mDir.path("secret.tmp")));
}

TEST_F(XferGridTest, MemoryRequestForUnknownIdIsAbortedWithFileNotFound)
{
    ASSERT_TRUE(mPeer->requestFile(mViewerHost, 4242, "", 0));
    ASSERT_TRUE(frameUntil([&] { return !mPeer->aborts().empty(); }));
    EXPECT_EQ(mPeer->aborts()[0].id, 4242u);
    EXPECT_EQ(mPeer->aborts()[0].result, -43);
}

TEST_F(XferGridTest, MissingAndEmptyFilesAreAbortedWithTheirCodes)
{
    write_file(mDir.path("cache/empty_1.tmp"), "");
    ASSERT_TRUE(mPeer->requestFile(mViewerHost, 1, "missing_1.tmp", 4));
    ASSERT_TRUE(mPeer->requestFile(mViewerHost, 2, "empty_1.tmp", 4));
    ASSERT_TRUE(frameUntil([&] { return mPeer->aborts().size() == 2; }));
    EXPECT_EQ(mPeer->aborts()[0].result, -43);
    EXPECT_EQ(mPeer->aborts()[1].result, -44);
    EXPECT_TRUE(gXferManager->getSendList().empty());
}

// ---------------------------------------------------------------------------
// Sending to the peer

TEST_F(XferGridTest, UploadPacketsCarrySizePrefixWindowAndLastFlag)
{
    mPeer->setConfirmUploads(false);
    struct Case
    {
        std::size_t size;
        bool big;
        std::vector<std::size_t> dataSizes;
    };
    const std::vector<Case> cases = {
        {2500, false, {1004, 1000, 500}},
        {2000, false, {1004, 1000}},
        {70000, true, {7684, 7680, 7680, 7680, 7680, 7680, 7680, 7680, 7680, 880}},
    };
    std::uint64_t id = 10;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        ++id;
        const std::string bytes = pattern(c.size, static_cast<unsigned>(id));
        write_file(mDir.path("cache/up_" + std::to_string(id) + ".tmp"), bytes);
        ASSERT_TRUE(mPeer->requestFile(mViewerHost, id, "up_" + std::to_string(id) + ".tmp", 4, false, c.big));
        for (std::size_t n = 0; n < c.dataSizes.size(); ++n)
        {
            ASSERT_TRUE(frameUntil([&] { return mPeer->packetsOf(id).size() == n + 1; }));
            const XferPacketSeen packet = mPeer->packetsOf(id)[n];
            const bool last = n + 1 == c.dataSizes.size();
            EXPECT_EQ(packet.packet, static_cast<std::uint32_t>(n) | (last ? 0x80000000u : 0u));
            EXPECT_EQ(packet.data.size(), c.dataSizes[n]);
            if (n == 0)
            {
                EXPECT_EQ(packet.data.substr(0, 4), size_prefix(static_cast<std::int32_t>(c.size)));
            }
            XeXfer* xfer = sendXfer(id);
            ASSERT_NE(xfer, nullptr);
            EXPECT_EQ(xfer->mStatus, last ? XeXfer::XFER_COMPLETE : XeXfer::XFER_IN_PROGRESS);
            if (c.big && n == 8)
            {
                // Packet 8 runs past the first 65536-byte window.
                EXPECT_EQ(xfer->mBufferOffset, 61440u);
                EXPECT_EQ(xfer->mBufferedBytes, 8560u);
            }
            ASSERT_TRUE(mPeer->confirm(mViewerHost, id, static_cast<std::uint32_t>(n)));
        }
        ASSERT_TRUE(frameUntil([&] { return sendXfer(id) == nullptr; }));
        EXPECT_EQ(mPeer->packetsOf(id).size(), c.dataSizes.size()) << "no empty packet follows the last";
        EXPECT_EQ(reassemble(mPeer->packetsOf(id)), bytes);
    }
}

TEST_F(XferGridTest, UnconfirmedSendIsResentElevenTimesThenDropped)
{
    mPeer->setConfirmUploads(false);
    write_file(mDir.path("cache/slow_1.tmp"), pattern(2500));
    ASSERT_TRUE(mPeer->requestFile(mViewerHost, 55, "slow_1.tmp", 4));
    ASSERT_TRUE(frameUntil([&] { return mPeer->packetsOf(55).size() == 1; }));

    mPasses = false;
    for (std::size_t resend = 1; resend <= 11; ++resend)
    {
        gXferManager->retransmitUnackedPackets();
        EXPECT_EQ(sendXfer(55)->mResendCount, static_cast<std::int32_t>(resend - 1)) << "not before 3 s";
        sClockOffset += 3.1;
        gXferManager->retransmitUnackedPackets();
        ASSERT_TRUE(frameUntil([&] { return mPeer->packetsOf(55).size() == resend + 1; }));
        EXPECT_EQ(mPeer->packetsOf(55).back().packet, 0u);
    }
    EXPECT_TRUE(mPeer->aborts().empty());
    sClockOffset += 3.1;
    gXferManager->retransmitUnackedPackets();
    EXPECT_EQ(sendXfer(55), nullptr);
    ASSERT_TRUE(frameUntil([&] { return !mPeer->aborts().empty(); }));
    EXPECT_EQ(mPeer->aborts()[0].id, 55u);
    EXPECT_EQ(mPeer->aborts()[0].result, -23016);
    EXPECT_EQ(mPeer->packetsOf(55).size(), 12u);
}

TEST_F(XferGridTest, EleventhSendToAHostWaitsForAFreePlace)
{
    mPeer->setConfirmUploads(false);
    write_file(mDir.path("cache/many_1.tmp"), pattern(2500));
    for (std::uint64_t id = 1; id <= 11; ++id)
    {
        ASSERT_TRUE(mPeer->requestFile(mViewerHost, id, "many_1.tmp", 4));
        if (id <= 10)
        {
            ASSERT_TRUE(frameUntil([&] { return mPeer->packetsOf(id).size() == 1; }));
        }
    }
    ASSERT_TRUE(frameUntil([&] { return sendXfer(11) != nullptr; }));
    for (int i = 0; i < 20; ++i)
    {
        mViewer->frame();
        gXferManager->retransmitUnackedPackets();
    }
    EXPECT_EQ(sendXfer(11)->mStatus, XeXfer::XFER_PENDING);
    EXPECT_TRUE(mPeer->packetsOf(11).empty());
    EXPECT_EQ(gXferManager->numActiveXfers(mSimHost), 10);

    // Packets 0, 1 and 2 confirmed: transfer 1 is done and leaves a place.
    for (std::uint32_t n = 0; n < 3; ++n)
    {
        ASSERT_TRUE(mPeer->confirm(mViewerHost, 1, n));
        ASSERT_TRUE(frameUntil([&] { return mPeer->packetsOf(1).size() == std::min<std::size_t>(n + 2, 3); }));
    }
    ASSERT_TRUE(frameUntil([&] { return mPeer->packetsOf(11).size() == 1; }));
    EXPECT_EQ(sendXfer(1), nullptr);
}

class XferHardLimitTest : public XferGridTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(XferHardLimitTest, FloodingRequesterIsCutUnlessTrusted)
{
    const bool trusted = GetParam();
    mPeer->setConfirmUploads(false);
    write_file(mDir.path("cache/flood_1.tmp"), pattern(2500));
    gXferManager->setMaxOutgoingXfersPerCircuit(2);
    gXferManager->setHardLimitOutgoingXfersPerCircuit(4);
    mViewer->msg().setCircuitCodeForHost(mSimHost, kCode);
    mViewer->msg().getCircuits().findCircuit(mSimHost)->setTrusted(trusted);

    // Two in progress and two queued reach the limit of four.
    for (std::uint64_t id = 1; id <= 4; ++id)
    {
        ASSERT_TRUE(mPeer->requestFile(mViewerHost, id, "flood_1.tmp", 4));
        ASSERT_TRUE(frameUntil([&] { return sendXfer(id) != nullptr; }));
    }
    gXferManager->retransmitUnackedPackets();
    EXPECT_EQ(gXferManager->numActiveXfers(mSimHost) + gXferManager->numPendingXfers(mSimHost), 4);
    EXPECT_TRUE(gXferManager->isHostFlooded(mSimHost));

    mPasses = false;
    ASSERT_TRUE(mPeer->requestFile(mViewerHost, 5, "flood_1.tmp", 4));
    ASSERT_TRUE(frameUntil([&] { return sendXfer(5) != nullptr; }));
    XeCircuitData* circuit = mViewer->msg().getCircuits().findCircuit(mSimHost);
    if (trusted)
    {
        EXPECT_NE(circuit, nullptr);
    }
    else
    {
        EXPECT_EQ(circuit, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Trust, XferHardLimitTest, ::testing::Bool());

TEST_F(XferGridTest, AbortSendsNothingForAGoneCircuitAndTheCodeOtherwise)
{
    XeXfer_File xfer(mDir.path("nothing"), false, -1);
    xfer.mRemoteHost = mSimHost;
    xfer.mXferID = 77;
    xfer.abort(-23017);
    xfer.abort(-42);
    ASSERT_TRUE(frameUntil([&] { return !mPeer->aborts().empty(); }));
    // A sentinel abort makes sure nothing else was on its way.
    XeXfer_File sentinel(mDir.path("nothing"), false, -1);
    sentinel.mRemoteHost = mSimHost;
    sentinel.mXferID = 78;
    sentinel.abort(-1);
    ASSERT_TRUE(frameUntil([&] { return mPeer->aborts().size() == 2; }));
    EXPECT_EQ(mPeer->aborts()[0].id, 77u);
    EXPECT_EQ(mPeer->aborts()[0].result, -42);
    EXPECT_EQ(xfer.mStatus, XeXfer::XFER_ABORTED);
}

TEST_F(XferGridTest, SendRefusedByTheMessageSystemAbortsAsCircuitGone)
{
    write_file(mDir.path("upload.bin"), pattern(1500));
    XeXfer_File xfer(mDir.path("upload.bin"), false, -1);
    ASSERT_EQ(xfer.startSend(9, XeHost("127.0.0.1:9")), 0);
    xfer.sendNextPacket();
    EXPECT_EQ(xfer.mStatus, XeXfer::XFER_ABORTED);
    EXPECT_EQ(xfer.mResult, -23017);
    EXPECT_FALSE(xfer.mAwaitingAck);
}

// ---------------------------------------------------------------------------
// Receiving from the peer

TEST_F(XferGridTest, DownloadTakesExpectedPacketsReconfirmsRepeatsAndIgnoresGaps)
{
    restartWithoutServing();

    Outcome outcome;
    const std::string dest = mDir.path("download.bin");
    write_file(dest, "old contents");
    const std::uint64_t id =
        gXferManager->requestFile(dest, "remote.bin", 0, mSimHost, false, on_done, &outcome);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(requestId(0), id);
    const std::string bytes = pattern(4500);
    auto chunk = [&](std::size_t n) { return bytes.substr(n * 1000, 1000); };

    auto send_and_wait = [&](std::uint32_t field, const std::string& data, std::size_t confirms)
    {
        ASSERT_TRUE(mPeer->sendPacket(mViewerHost, id, field, data));
        ASSERT_TRUE(frameUntil([&] { return confirmCount() == confirms; }));
    };
    send_and_wait(0, size_prefix(4500) + chunk(0), 1);
    EXPECT_EQ(receiveXfer(id)->mTotalSize, 4500);
    send_and_wait(1, chunk(1), 2);
    send_and_wait(2, chunk(2), 3);
    // Packet 3 expected: a repeated 2 is reconfirmed at once, 5 is ignored,
    // an oversized "Data" is dropped, and 3 itself is taken.
    send_and_wait(2, chunk(2), 4);
    ASSERT_TRUE(mPeer->sendPacket(mViewerHost, id, 5, chunk(4)));
    ASSERT_TRUE(mPeer->sendPacket(mViewerHost, id, 3, std::string(7685, 'z')));
    send_and_wait(3, chunk(3), 5);
    EXPECT_EQ(receiveXfer(id)->mPacketNumber, 4);
    EXPECT_TRUE(outcome.results.empty());

    send_and_wait(4u | 0x80000000u, chunk(4), 6);
    EXPECT_EQ(confirmedPackets(), (std::vector<std::uint32_t>{0, 1, 2, 2, 3, 4}));
    ASSERT_TRUE(frameUntil([&] { return !outcome.results.empty(); }));
    EXPECT_EQ(outcome.results, std::vector<std::int32_t>{0});
    EXPECT_EQ(read_file(dest), bytes);
    EXPECT_EQ(receiveXfer(id), nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(mDir.path("private")));
}

TEST_F(XferGridTest, ServedDownloadWithBigPacketsLandsWhole)
{
    const std::string bytes = pattern(20000, 3);
    mPeer->serveFile("terrain.raw", bytes);
    Outcome outcome;
    const std::string dest = mDir.path("terrain.raw");
    gXferManager->requestFile(dest, "terrain.raw", 0, mSimHost, false, on_done, &outcome, false, true);
    ASSERT_TRUE(frameUntil([&] { return !outcome.results.empty(); }));
    EXPECT_EQ(outcome.results, std::vector<std::int32_t>{0});
    EXPECT_EQ(read_file(dest), bytes);
    EXPECT_TRUE(mPeer->requests()[0].useBigPackets);
    EXPECT_EQ(mPeer->servedCount(), 1u);
}

class XferBadFirstPacketTest : public XferGridTest, public ::testing::WithParamInterface<std::string>
{
};

TEST_P(XferBadFirstPacketTest, FailsTheDownloadAndTellsThePeer)
{
    restartWithoutServing();
    Outcome outcome;
    const std::string dest = mDir.path("bad.bin");
    const std::uint64_t id = gXferManager->requestFile(dest, "bad.bin", 0, mSimHost, false, on_done, &outcome);
    ASSERT_EQ(requestId(0), id);
    ASSERT_TRUE(mPeer->sendPacket(mViewerHost, id, 0x80000000u, GetParam()));
    ASSERT_TRUE(frameUntil([&] { return !outcome.results.empty(); }));
    EXPECT_EQ(outcome.results, std::vector<std::int32_t>{-1});
    EXPECT_EQ(receiveXfer(id), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dest));
    ASSERT_TRUE(frameUntil([&] { return !mPeer->aborts().empty(); }));
    EXPECT_EQ(mPeer->aborts()[0].id, id);
    EXPECT_EQ(mPeer->aborts()[0].result, -1);
    EXPECT_TRUE(mPeer->confirms().empty());
}

INSTANTIATE_TEST_SUITE_P(Packets, XferBadFirstPacketTest,
                         ::testing::Values(std::string("ab"), std::string(), size_prefix(-5) + "data"));

TEST_F(XferGridTest, PeerAbortReachesTheRequester)
{
    Outcome outcome;
    gXferManager->requestFile(mDir.path("nope.bin"), "nope.bin", 0, mSimHost, false, on_done, &outcome);
    ASSERT_TRUE(frameUntil([&] { return !outcome.results.empty(); }));
    EXPECT_EQ(outcome.results, std::vector<std::int32_t>{-43});
    EXPECT_FALSE(std::filesystem::exists(mDir.path("nope.bin")));
    EXPECT_TRUE(gXferManager->getReceiveList().empty());
}

// ---------------------------------------------------------------------------
// Limits and teardown

TEST_F(XferGridTest, FourthDownloadWaitsForAFreePlace)
{
    restartWithoutServing();
    configure_xfer_manager_for_viewer(0.f);
    EXPECT_FALSE(gXferManager->getUseAckThrottling());

    Outcome outcome;
    for (int i = 0; i < 4; ++i)
    {
        gXferManager->requestFile(mDir.path("f" + std::to_string(i)), "f" + std::to_string(i), 0, mSimHost, false,
                                  on_done, &outcome);
    }
    ASSERT_TRUE(frameUntil([&] { return mPeer->requests().size() == 3; }));
    for (int i = 0; i < 20; ++i)
    {
        mViewer->frame();
    }
    EXPECT_EQ(mPeer->requests().size(), 3u);
    ASSERT_TRUE(mPeer->sendAbort(mViewerHost, mPeer->requests()[0].id, -43));
    ASSERT_TRUE(frameUntil([&] { return mPeer->requests().size() == 4; }));
    EXPECT_EQ(outcome.results, std::vector<std::int32_t>{-43});
}

TEST_F(XferGridTest, DownloadOnADeadCircuitEndsWithCircuitGone)
{
    restartWithoutServing();
    Outcome outcome;
    const std::uint64_t id =
        gXferManager->requestFile(mDir.path("d.bin"), "d.bin", 0, mSimHost, false, on_done, &outcome);
    ASSERT_EQ(requestId(0), id);
    mViewer->msg().getCircuits().removeCircuitData(mSimHost);
    gXferManager->retransmitUnackedPackets();
    EXPECT_EQ(outcome.results, std::vector<std::int32_t>{-23017});
    EXPECT_EQ(receiveXfer(id), nullptr);
}

TEST_F(XferGridTest, IdenticalRequestsMakeOneTransfer)
{
    restartWithoutServing();
    Outcome outcome;
    const std::uint64_t a = gXferManager->requestFile(mDir.path("same"), "same", 0, mSimHost, false, on_done, &outcome);
    const std::uint64_t b = gXferManager->requestFile(mDir.path("same"), "same", 0, mSimHost, false, on_done, &outcome);
    EXPECT_EQ(a, b);
    EXPECT_EQ(gXferManager->getReceiveList().size(), 1u);
    ASSERT_EQ(requestId(0), a);
    for (int i = 0; i < 20; ++i)
    {
        mViewer->frame();
    }
    EXPECT_EQ(mPeer->requests().size(), 1u);
}

TEST_F(XferGridTest, ThrottledConfirmationsLeaveOldestFirstAtTheRate)
{
    restartWithoutServing();
    mPasses = false;
    configure_xfer_manager_for_viewer(16000.f); // two confirmations a second
    ASSERT_TRUE(gXferManager->getUseAckThrottling());
    EXPECT_FLOAT_EQ(gXferManager->getAckThrottle().getRate(), 16000.f);

    Outcome outcome;
    const std::uint64_t id =
        gXferManager->requestFile(mDir.path("t.bin"), "t.bin", 0, mSimHost, false, on_done, &outcome);
    ASSERT_EQ(requestId(0), id);
    const std::string bytes = pattern(4000);
    ASSERT_TRUE(mPeer->sendPacket(mViewerHost, id, 0, size_prefix(4000) + bytes.substr(0, 1000)));
    ASSERT_TRUE(frameUntil([&] { return receiveXfer(id)->mPacketNumber == 1; }));
    for (std::uint32_t n = 1; n < 4; ++n)
    {
        ASSERT_TRUE(mPeer->sendPacket(mViewerHost, id, n | (n == 3 ? 0x80000000u : 0u), bytes.substr(n * 1000, 1000)));
    }
    ASSERT_TRUE(frameUntil([&] { return gXferManager->getAckQueueSize() == 4; }));
    EXPECT_TRUE(mPeer->confirms().empty());

    // A full budget lets one go; each further one waits half a second.
    sClockOffset += 1.0;
    gXferManager->retransmitUnackedPackets();
    EXPECT_EQ(gXferManager->getAckQueueSize(), 3u);
    sClockOffset += 0.25;
    gXferManager->retransmitUnackedPackets();
    EXPECT_EQ(gXferManager->getAckQueueSize(), 3u);
    sClockOffset += 0.26;
    gXferManager->retransmitUnackedPackets();
    EXPECT_EQ(gXferManager->getAckQueueSize(), 2u);
    for (int i = 0; i < 2; ++i)
    {
        sClockOffset += 0.51;
        gXferManager->retransmitUnackedPackets();
    }
    EXPECT_EQ(gXferManager->getAckQueueSize(), 0u);
    ASSERT_TRUE(frameUntil([&] { return mPeer->confirms().size() == 4; }));
    EXPECT_EQ(confirmedPackets(), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(outcome.results, std::vector<std::int32_t>{0});
}

// ---------------------------------------------------------------------------
// Cache entries

class XferCacheGridTest : public XferGridTest
{
protected:
    void SetUp() override
    {
        if (XeDiskCache::wasDeleted())
        {
            GTEST_SKIP() << "the disk cache can be made once per process: run each test on its own";
        }
        XferGridTest::SetUp();
        XeDiskCache::initParamSingleton(mDir.path("assets"), 1 << 24, false);
    }
    void TearDown() override
    {
        XferGridTest::TearDown();
        XeDiskCache::deleteSingleton();
    }
};

TEST_F(XferCacheGridTest, CachedAssetIsServedAndDownloadedUnderItsId)
{
    const XeUUID served("01234567-89ab-cdef-0123-456789abcdef");
    const std::string asset = pattern(3000, 9);
    {
        XeFileSystem file(served, XeAssetType::AT_NOTECARD, XeFileSystem::WRITE);
        ASSERT_TRUE(file.write(reinterpret_cast<const std::uint8_t*>(asset.data()), static_cast<std::int32_t>(asset.size())));
    }
    ASSERT_TRUE(mPeer->requestAsset(mViewerHost, 31, served, XeAssetType::AT_NOTECARD));
    ASSERT_TRUE(frameUntil([&] { return reassemble(mPeer->packetsOf(31)) == asset; }));

    const XeUUID remote("fedcba98-7654-3210-fedc-ba9876543210");
    const XeUUID local("0f0f0f0f-0000-1111-2222-333333333333");
    const std::string texture = pattern(2100, 5);
    mPeer->serveAsset(remote, texture);
    Outcome outcome;
    gXferManager->requestVFile(local, remote, XeAssetType::AT_TEXTURE, mSimHost, on_done, &outcome);
    ASSERT_TRUE(frameUntil([&] { return !outcome.results.empty(); }));
    EXPECT_EQ(outcome.results, std::vector<std::int32_t>{0});
    const XferRequestSeen request = mPeer->requests().at(0);
    EXPECT_EQ(request.filename, "");
    EXPECT_EQ(request.filePath, 0);
    EXPECT_FALSE(request.deleteOnCompletion);
    EXPECT_FALSE(request.useBigPackets);
    EXPECT_EQ(request.vfileId, remote);
    EXPECT_EQ(request.vfileType, XeAssetType::AT_TEXTURE);
    ASSERT_TRUE(XeFileSystem::exists(local, XeAssetType::AT_TEXTURE));
    EXPECT_EQ(XeFileSystem::sizeOfFile(local, XeAssetType::AT_TEXTURE), 2100);
}
