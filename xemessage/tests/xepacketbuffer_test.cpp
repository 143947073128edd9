#include "xepacketbuffer.h"

#include "udptestsocket.h"
#include "xemessagetestutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(PacketBuffer, InitCopiesUpToTheLargestDatagram)
{
    std::vector<char> data(NET_BUFFER_SIZE, 'x');
    data.back() = 'z';
    XePacketBuffer buffer;
    EXPECT_EQ(buffer.getSize(), 0);
    EXPECT_FALSE(buffer.getHost().isValid());
    const XeHost from(loopbackAddress(), 4000);
    buffer.init(data.data(), NET_BUFFER_SIZE, from);
    EXPECT_EQ(buffer.getSize(), NET_BUFFER_SIZE);
    EXPECT_EQ(buffer.getData()[NET_BUFFER_SIZE - 1], 'z');
    EXPECT_EQ(buffer.getHost(), from);
}

TEST(PacketBuffer, InitFromSocketTakesDatagramAndSender)
{
    UdpTestSocket viewer;
    UdpTestSocket peer;
    ASSERT_TRUE(peer.sendTo(viewer.port(), "hello"));
    XePacketBuffer buffer;
    pollfd entry{viewer.fd(), POLLIN, 0};
    ASSERT_GT(::poll(&entry, 1, 20000), 0);
    buffer.init(viewer.fd());
    EXPECT_EQ(std::string(buffer.getData(), static_cast<size_t>(buffer.getSize())), "hello");
    EXPECT_EQ(buffer.getHost(), peer.host());

    buffer.init(viewer.fd());
    EXPECT_EQ(buffer.getSize(), 0) << "an empty socket gives nothing";
}

TEST(PacketBufferDeathTest, OversizedDatagramStopsTheProgram)
{
    std::vector<char> data(NET_BUFFER_SIZE + 1, 'x');
    XePacketBuffer buffer;
    EXPECT_DEATH((recordToStderr(), buffer.init(data.data(), NET_BUFFER_SIZE + 1, XeHost())),
                 "Initializing packet with size=8193 > 8192");
    EXPECT_DEATH((recordToStderr(), XePacketBuffer(XeHost(), data.data(), NET_BUFFER_SIZE + 1)),
                 "Constructing packet with size=8193 > 8192");
}
