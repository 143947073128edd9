#include "xebufferstream.h"

#include <gtest/gtest.h>

TEST(XeBufferStream, StandsOnAChannelPairOfAnArray)
{
    XeBufferArray array;
    array.nextChannel();
    const XeChannelPair pair = array.nextChannel();
    XeBufferStream stream(pair, &array);
    EXPECT_TRUE(stream.good());
    EXPECT_EQ(stream.rdbuf(), stream.getStreamBuf());
    EXPECT_EQ(stream.getStreamBuf()->getChannels().in(), 1);
    EXPECT_EQ(stream.getStreamBuf()->getChannels().out(), 2);
    EXPECT_EQ(stream.getStreamBuf()->getBufferArray(), &array);
}
