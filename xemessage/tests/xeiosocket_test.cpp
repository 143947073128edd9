#include "xeiosocket.h"

#include "pumptestsupport.h"
#include "xehost.h"

#include "xetestloopback.h"
#include "xetestwait.h"

#include <gtest/gtest.h>

#include <apr_portable.h>
#include <sys/ioctl.h>

using S = XeIOPipe;

namespace
{
// A plain loopback TCP peer: listens on port 0 and accepts one connection.
class LoopbackPeer
{
public:
    LoopbackPeer()
    {
        mListen = xe_test_bind_loopback(mPort);
        EXPECT_EQ(listen(mListen, 1), 0);
    }
    ~LoopbackPeer()
    {
        closeConnection();
        close(mListen);
    }
    XeHost host() const { return XeHost(htonl(INADDR_LOOPBACK), mPort); }
    void accept() { mConn = ::accept(mListen, nullptr, nullptr); }
    void sendBytes(std::size_t count)
    {
        const std::vector<char> data(count, 'x');
        EXPECT_EQ(send(mConn, data.data(), data.size(), 0), static_cast<ssize_t>(count));
    }
    void closeConnection()
    {
        if (mConn >= 0)
        {
            close(mConn);
            mConn = -1;
        }
    }

private:
    int mListen = -1;
    int mConn = -1;
    std::uint16_t mPort = 0;
};

int pendingBytes(const XeSocket::ptr_t& socket)
{
    apr_os_sock_t fd = -1;
    apr_os_sock_get(&fd, socket->getSocket());
    int pending = 0;
    ioctl(fd, FIONREAD, &pending);
    return pending;
}

// Sizes of the segments on a channel, in order.
std::vector<std::int32_t> segmentSizes(const XeBufferArray& array, std::int32_t channel)
{
    std::vector<std::int32_t> sizes;
    for (const XeBufferSegment& segment : array.segments())
    {
        if (segment.isOnChannel(channel) && segment.size() > 0)
        {
            sizes.push_back(segment.size());
        }
    }
    return sizes;
}

class SocketReaderTest : public AprTest
{
protected:
    void SetUp() override
    {
        AprTest::SetUp();
        mPump = std::make_unique<XePumpIO>(gAPRPoolp);
        mSocket = XeSocket::create(nullptr, XeSocket::STREAM_TCP);
        ASSERT_TRUE(mSocket);
        ASSERT_TRUE(mSocket->blockingConnect(mPeer.host()));
        mPeer.accept();
        // The next pipe sees what the reader wrote on its input channel.
        auto capture = [this](const XeChannelPair& channels, S::buffer_ptr_t& buffer, bool& eos, XePumpIO*)
        {
            mSeen = segmentSizes(*buffer, channels.in());
            mEos = eos;
            return S::STATUS_BREAK;
        };
        ASSERT_TRUE(mPump->addChain({XeIOPipe::ptr_t(new XeIOSocketReader(mSocket)),
                                     XeIOPipe::ptr_t(new ScriptPipe("capture", &mLog, capture))},
                                    0.0f));
    }
    void TearDown() override
    {
        mPump.reset();
        mSocket.reset();
        AprTest::TearDown();
    }

    LoopbackPeer mPeer;
    std::unique_ptr<XePumpIO> mPump;
    XeSocket::ptr_t mSocket;
    std::vector<std::string> mLog;
    std::vector<std::int32_t> mSeen;
    bool mEos = false;
};
} // namespace

TEST_F(SocketReaderTest, AppendsWaitingBytesInReadSizedPieces)
{
    mPeer.sendBytes(2500);
    ASSERT_TRUE(waitFor([&] { return pendingBytes(mSocket) == 2500; }));
    mPump->pump();
    EXPECT_EQ(mSeen, (std::vector<std::int32_t>{1024, 1024, 452}));
    EXPECT_FALSE(mEos);
    EXPECT_EQ(mPump->runningChainCount(), 1u);
    // More bytes arrive later and wake the chain through its poll condition.
    mPeer.sendBytes(10);
    ASSERT_TRUE(waitFor(
        [&]
        {
            mPump->pump();
            return mSeen.size() == 4;
        }));
    EXPECT_EQ(mSeen.back(), 10);
    EXPECT_TRUE(mPump->hasPollset());
}

TEST_F(SocketReaderTest, EndOfFileDropsTheConditionAndEndsTheStream)
{
    mPump->pump();
    EXPECT_TRUE(mSeen.empty());
    mPeer.closeConnection();
    ASSERT_TRUE(waitFor(
        [&]
        {
            mPump->pump();
            return mEos;
        }));
    // The chain now starts after the reader and has no condition left.
    mLog.clear();
    mPump->pump();
    EXPECT_EQ(mLog, std::vector<std::string>{"capture.process"});
    EXPECT_FALSE(mPump->hasPollset());
}

TEST(SocketReader, WithoutSocketItsPreconditionFails)
{
    XeIOPipe::ptr_t reader(new XeIOSocketReader(nullptr));
    XeIOPipe::buffer_ptr_t buffer = std::make_shared<XeBufferArray>();
    bool eos = false;
    XeSD context;
    EXPECT_EQ(reader->process(XeChannelPair(0), buffer, eos, context, nullptr), S::STATUS_PRECONDITION_NOT_MET);
}

class SocketTest : public AprTest
{
};

TEST_F(SocketTest, CreationRefusesUnknownTypesAndNullSockets)
{
    EXPECT_FALSE(XeSocket::create(nullptr, static_cast<XeSocket::EType>(2)));
    EXPECT_FALSE(XeSocket::create(static_cast<apr_socket_t*>(nullptr), nullptr));
    const XeSocket::ptr_t tcp = XeSocket::create(nullptr, XeSocket::STREAM_TCP);
    ASSERT_TRUE(tcp);
    EXPECT_EQ(tcp->getPort(), XeSocket::PORT_EPHEMERAL);
}

TEST_F(SocketTest, BoundSocketsReportTheirPort)
{
    // A free port; both kinds are bound to it on loopback.
    const std::uint16_t port = xe_test_closed_loopback_port();
    for (const XeSocket::EType type : {XeSocket::STREAM_TCP, XeSocket::DATAGRAM_UDP})
    {
        const XeSocket::ptr_t socket = XeSocket::create(nullptr, type, port, "127.0.0.1");
        ASSERT_TRUE(socket) << type;
        EXPECT_EQ(socket->getPort(), port);
    }
}

TEST_F(SocketTest, ConnectToAClosedPortFails)
{
    const std::uint16_t port = xe_test_closed_loopback_port();
    const XeSocket::ptr_t tcp = XeSocket::create(nullptr, XeSocket::STREAM_TCP);
    ASSERT_TRUE(tcp);
    EXPECT_FALSE(tcp->blockingConnect(XeHost(htonl(INADDR_LOOPBACK), port)));
}
