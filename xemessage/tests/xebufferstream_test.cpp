#include "xebufferstream.h"

#include "xemutex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace
{
std::vector<std::uint8_t> bytes(const std::string& text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

void append(XeBufferArray& array, std::int32_t channel, const std::string& text)
{
    ASSERT_TRUE(array.append(channel, bytes(text).data(), static_cast<std::int32_t>(text.size())));
}

// The bytes the array holds on a channel, in order.
std::string channelBytes(const XeBufferArray& array, std::int32_t channel)
{
    std::string out;
    for (const XeBufferSegment& segment : array.segments())
    {
        if (segment.isOnChannel(channel))
        {
            out.append(reinterpret_cast<const char*>(segment.data()),
                       static_cast<std::size_t>(segment.size()));
        }
    }
    return out;
}

// Every test runs on a plain and on a threaded array, whose mutex each
// operation takes (and must give back: a second stream operation, or the
// array itself, would otherwise hang or fail).
class BufferStream : public testing::TestWithParam<bool>
{
protected:
    BufferStream()
    {
        mArray.setThreaded(GetParam());
        mArray.nextChannel();
        mPair = mArray.nextChannel();
    }
    void expectMutexFree()
    {
        if (XeMutex* mutex = mArray.getMutex())
        {
            EXPECT_FALSE(mutex->isLocked());
        }
    }

    XeBufferArray mArray;
    XeChannelPair mPair;
};

TEST_P(BufferStream, ReadsTheInputChannelAndGivesBackEachSegmentRead)
{
    append(mArray, mPair.in(), "ab");
    append(mArray, mPair.out(), "xx");    // the pair's own output
    append(mArray, mPair.in() - 1, "yy"); // another pair
    append(mArray, mPair.in(), "e");
    // An empty segment on the input channel: the rest of a split.
    ASSERT_NE(mArray.splitAfter(mArray.segments().back().data()), mArray.endSegment());
    mArray.eraseSegment(std::prev(mArray.endSegment(), 2));
    append(mArray, mPair.in(),
           "\xFF"
           "d");
    ASSERT_EQ(mArray.segments().size(), 5u);
    XeBufferStream stream(mPair, &mArray);

    EXPECT_EQ(stream.get(), 'a');
    EXPECT_EQ(stream.get(), 'b');
    EXPECT_EQ(stream.get(), 255); // a byte, not the end
    // While the second segment is read the first is gone; the others stay.
    EXPECT_EQ(channelBytes(mArray, mPair.in()), "\xFF"
                                                "d");
    EXPECT_EQ(channelBytes(mArray, mPair.out()), "xx");
    EXPECT_EQ(channelBytes(mArray, mPair.in() - 1), "yy");
    EXPECT_EQ(stream.get(), 'd');
    EXPECT_EQ(stream.get(), std::char_traits<char>::eof());
    EXPECT_TRUE(stream.eof());
    EXPECT_EQ(channelBytes(mArray, mPair.in()), "");
    expectMutexFree();

    // Data that arrives after the end is read too.
    stream.clear();
    append(mArray, mPair.in(), "late");
    char late[8] = {};
    stream.read(late, sizeof(late));
    EXPECT_EQ(stream.gcount(), 4);
    EXPECT_EQ(std::string(late), "late");
    expectMutexFree();
}

TEST_P(BufferStream, WritingMakesOutputSegmentsThatSyncTrims)
{
    {
        XeBufferStream stream(mPair, &mArray);
        stream.put('x');
        ASSERT_EQ(mArray.segments().size(), 1u);
        EXPECT_EQ(mArray.segments().front().size(), XeBufferStreamBuf::OUTPUT_SEGMENT_SIZE);
        EXPECT_TRUE(mArray.segments().front().isOnChannel(mPair.out()));
        EXPECT_EQ(stream.rdbuf()->pubsync(), 0);
        EXPECT_EQ(channelBytes(mArray, mPair.out()), "x");
        EXPECT_EQ(stream.rdbuf()->pubsync(), 0); // nothing more written

        // More than one segment's worth, then the stream's end trims.
        const std::string text(XeBufferStreamBuf::OUTPUT_SEGMENT_SIZE + 10, 'q');
        stream << text;
        expectMutexFree();
    }
    EXPECT_EQ(channelBytes(mArray, mPair.out()),
              "x" + std::string(XeBufferStreamBuf::OUTPUT_SEGMENT_SIZE + 10, 'q'));
    EXPECT_EQ(channelBytes(mArray, mPair.in()), "");
    expectMutexFree();
}

TEST_P(BufferStream, SeeksWithinAChannel)
{
    append(mArray, mPair.in(), "0123");
    append(mArray, mPair.out(), "zz");
    append(mArray, mPair.in(), "4567");
    XeBufferStream stream(mPair, &mArray);
    XeBufferStreamBuf& buf = *stream.getStreamBuf();
    const auto in = std::ios_base::in;
    EXPECT_EQ(buf.pubseekoff(-1, std::ios_base::beg, in), std::streampos(-1));
    EXPECT_EQ(buf.pubseekoff(1, std::ios_base::end, in), std::streampos(-1));
    EXPECT_EQ(buf.pubseekoff(5, std::ios_base::beg, in), std::streampos(5));
    EXPECT_EQ(stream.get(), '5');
    EXPECT_EQ(buf.pubseekoff(-2, std::ios_base::end, in), std::streampos(6));
    EXPECT_EQ(stream.get(), '6');
    EXPECT_EQ(buf.pubseekoff(-3, std::ios_base::cur, in), std::streampos(4));
    EXPECT_EQ(stream.get(), '4');
    EXPECT_EQ(buf.pubseekoff(100, std::ios_base::beg, in), std::streampos(-1));
    expectMutexFree();
}

INSTANTIATE_TEST_SUITE_P(Arrays, BufferStream, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info)
                         { return info.param ? "Threaded" : "Plain"; });

TEST(XeBufferStream, WithoutAnArrayReadsEndOfFileAndFailsWrites)
{
    XeBufferStream stream(XeChannelPair(0), nullptr);
    EXPECT_EQ(stream.get(), std::char_traits<char>::eof());
    stream.clear();
    stream.put('x');
    EXPECT_TRUE(stream.bad());
    EXPECT_EQ(stream.rdbuf()->pubsync(), -1);
    EXPECT_EQ(stream.rdbuf()->pubseekoff(0, std::ios_base::beg), std::streampos(-1));
}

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
} // namespace
