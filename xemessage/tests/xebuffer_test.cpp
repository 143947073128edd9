#include "xebuffer.h"

#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

namespace
{
std::vector<std::uint8_t> pattern(std::size_t len, int start = 0)
{
    std::vector<std::uint8_t> bytes(len);
    for (std::size_t i = 0; i < len; ++i)
    {
        bytes[i] = static_cast<std::uint8_t>((start + i) % 251);
    }
    return bytes;
}

bool appendPattern(XeBufferArray& array, std::int32_t channel, std::size_t len, int start = 0)
{
    const std::vector<std::uint8_t> bytes = pattern(len, start);
    return array.append(channel, bytes.data(), static_cast<std::int32_t>(len));
}

std::vector<XeBufferSegment> segmentsOf(const XeBufferArray& array)
{
    return {array.segments().begin(), array.segments().end()};
}

// An array holding A: 100 bytes on channel 1, B: 100 on channel 2,
// C: 50 on channel 1, all in one block.
class ThreeSegments : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(appendPattern(mArray, 1, 100));
        ASSERT_TRUE(appendPattern(mArray, 2, 100, 100));
        ASSERT_TRUE(appendPattern(mArray, 1, 50, 200));
        const auto segments = segmentsOf(mArray);
        ASSERT_EQ(segments.size(), 3u);
        A = segments[0].data();
        B = segments[1].data();
        C = segments[2].data();
    }

    XeBufferArray mArray;
    std::uint8_t* A = nullptr;
    std::uint8_t* B = nullptr;
    std::uint8_t* C = nullptr;
};
} // namespace

TEST(XeBufferArray, ChannelPairsFollowEachOther)
{
    XeBufferArray array;
    for (std::int32_t base = 0; base < 3; ++base)
    {
        const XeChannelPair pair = array.nextChannel();
        EXPECT_EQ(pair.in(), base);
        EXPECT_EQ(pair.out(), base + 1);
    }
}

TEST(XeBufferArray, AppendCopiesIntoSixteenKilobyteBlocks)
{
    XeBufferArray array;
    EXPECT_FALSE(array.append(3, pattern(1).data(), 0));
    EXPECT_FALSE(array.append(3, nullptr, 10));
    EXPECT_TRUE(array.segments().empty());

    ASSERT_TRUE(appendPattern(array, 3, 20000));
    EXPECT_EQ(array.bufferCount(), 2u);
    const auto segments = segmentsOf(array);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].size(), 16384);
    EXPECT_EQ(segments[1].size(), 3616);
    std::vector<std::uint8_t> back;
    for (const XeBufferSegment& segment : segments)
    {
        EXPECT_TRUE(segment.isOnChannel(3));
        back.insert(back.end(), segment.data(), segment.data() + segment.size());
    }
    EXPECT_EQ(back, pattern(20000));
}

TEST_F(ThreeSegments, SeekCountsOnlyTheChannelsBytes)
{
    std::uint8_t* const end = XeBufferArray::endAddress();
    const struct
    {
        const char* name;
        std::int32_t channel;
        std::uint8_t* start;
        std::int32_t delta;
        std::uint8_t* expected;
    } cases[] = {
        {"first byte of the channel", 1, nullptr, 0, A},
        {"first byte of the other channel", 2, nullptr, 0, B},
        {"channel without bytes", 3, nullptr, 0, nullptr},
        {"end of the channel", 1, end, 0, C + 50},
        {"end of a channel without bytes", 3, end, 0, end},
        {"start on the channel", 1, A + 10, 0, A + 10},
        {"start on another channel", 2, A + 10, 0, nullptr},
        {"from no start into the second segment", 2, nullptr, 50, B + 50},
        {"exactly the channel's byte count", 1, nullptr, 150, C + 50},
        {"one more than the channel holds", 1, nullptr, 151, nullptr},
        {"backwards from no start", 1, nullptr, -1, nullptr},
        {"inside the start's segment", 1, A + 10, 20, A + 30},
        {"to one past the start's segment", 1, A + 10, 90, A + 100},
        {"skipping the other channel", 1, A + 10, 95, C + 5},
        {"back over the other channel", 1, C + 5, -10, A + 95},
        {"back past the first byte", 1, A + 2, -3, nullptr},
        {"back from the end", 1, end, -1, C + 49},
        {"forward from the end", 1, end, 5, nullptr},
        {"start on another channel walks from there", 1, B + 3, 10, C + 10},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mArray.seek(c.channel, c.start, c.delta), c.expected);
    }
    EXPECT_EQ(*mArray.seek(2, nullptr, 50), pattern(200)[150]);
}

TEST_F(ThreeSegments, SplitAfterAlwaysLeavesTheRestBehind)
{
    auto it = mArray.splitAfter(A + 99); // the last byte
    ASSERT_NE(it, mArray.endSegment());
    auto segments = segmentsOf(mArray);
    ASSERT_EQ(segments.size(), 4u);
    EXPECT_EQ(segments[0].size(), 100);
    EXPECT_EQ(segments[1].size(), 0);
    EXPECT_TRUE(segments[1].isOnChannel(1));

    it = mArray.splitAfter(B + 39); // the 40th byte
    EXPECT_EQ(it->data(), B);
    segments = segmentsOf(mArray);
    ASSERT_EQ(segments.size(), 5u);
    EXPECT_EQ(segments[2].size(), 40);
    EXPECT_EQ(segments[3].size(), 60);
    EXPECT_EQ(segments[3].data(), B + 40);
    EXPECT_TRUE(segments[3].isOnChannel(2));

    std::uint8_t outside = 0;
    EXPECT_EQ(mArray.splitAfter(nullptr), mArray.endSegment());
    EXPECT_EQ(mArray.splitAfter(&outside), mArray.endSegment());
    EXPECT_EQ(mArray.segments().size(), 5u);
}

TEST_F(ThreeSegments, SegmentAfterGivesTheFollowingBytes)
{
    std::uint8_t outside = 0;
    const struct
    {
        const char* name;
        std::uint8_t* address;
        std::uint8_t* data;
        std::int32_t size;
        std::int32_t channel;
        bool atEnd;
    } cases[] = {
        {"no address: the first segment", nullptr, A, 100, 1, false},
        {"the rest of the segment", A + 10, A + 11, 89, 1, false},
        {"the last byte: the next segment", A + 99, B, 100, 2, false},
        {"the last byte of all", C + 49, nullptr, 0, 0, true},
        {"an address outside", &outside, nullptr, 0, 0, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        XeBufferSegment segment(9, &outside, 9);
        const auto it = mArray.segmentAfter(c.address, segment);
        EXPECT_EQ(it == mArray.endSegment(), c.atEnd);
        EXPECT_EQ(segment.data(), c.data);
        EXPECT_EQ(segment.size(), c.size);
        EXPECT_EQ(segment.getChannel(), c.channel);
    }
    EXPECT_EQ(mArray.getSegment(B + 5)->data(), B);
    EXPECT_EQ(mArray.getSegment(nullptr), mArray.endSegment());
}

TEST(XeBufferArray, BlockIsReusedOnlyWhenEveryByteCameBack)
{
    XeBufferArray array;
    auto first = array.makeSegment(0, 10000);
    ASSERT_NE(first, array.endSegment());
    std::uint8_t* const blockStart = first->data();
    EXPECT_TRUE(array.eraseSegment(first));

    // Not all bytes were handed out: the block goes on from where it was.
    auto second = array.makeSegment(0, 10000);
    ASSERT_NE(second, array.endSegment());
    EXPECT_EQ(second->data(), blockStart + 10000);
    EXPECT_EQ(second->size(), 16384 - 10000);
    EXPECT_TRUE(array.eraseSegment(second));

    // Now all 16384 came back: the block starts over.
    auto third = array.makeSegment(0, 100);
    EXPECT_EQ(third->data(), blockStart);
    EXPECT_EQ(array.bufferCount(), 1u);
    EXPECT_FALSE(array.eraseSegment(array.endSegment()));
}

TEST(XeHeapBuffer, ReclaimRefusesForeignSegmentsAndWarnsOnExcess)
{
    XeHeapBuffer mine(100);
    XeHeapBuffer other(100);
    XeBufferSegment segment;
    ASSERT_TRUE(other.createSegment(4, 60, segment));
    EXPECT_FALSE(mine.reclaimSegment(segment));
    EXPECT_FALSE(mine.containsSegment(segment));
    EXPECT_FALSE(mine.reclaimSegment(XeBufferSegment()));

    ASSERT_TRUE(mine.createSegment(4, 60, segment));
    XeBufferSegment rest;
    ASSERT_TRUE(mine.createSegment(4, 60, rest));
    EXPECT_EQ(rest.size(), 40);
    XeBufferSegment none;
    EXPECT_FALSE(mine.createSegment(4, 1, none));

    ScopedLogCapture log;
    EXPECT_TRUE(mine.reclaimSegment(segment));
    EXPECT_TRUE(mine.reclaimSegment(segment));
    EXPECT_EQ(log.count(XeError::LEVEL_WARN, "XeHeapBuffer reclaimed more memory than allocated. "
                                             "This is probably programmer error."),
              1u);
}

TEST(XeBufferArray, ThreadedArrayTakesAppendsFromSeveralThreads)
{
    XeBufferArray array;
    EXPECT_EQ(array.getMutex(), nullptr);
    array.setThreaded(true);
    ASSERT_NE(array.getMutex(), nullptr);

    constexpr int kAppends = 500;
    const auto writer = [&](std::int32_t channel)
    {
        for (int i = 0; i < kAppends; ++i)
        {
            EXPECT_TRUE(appendPattern(array, channel, 40, i));
        }
    };
    std::thread one(writer, 0);
    std::thread two(writer, 1);
    one.join();
    two.join();

    std::int64_t bytes[2] = {0, 0};
    for (const XeBufferSegment& segment : array.segments())
    {
        bytes[segment.getChannel()] += segment.size();
    }
    EXPECT_EQ(bytes[0], 40 * kAppends);
    EXPECT_EQ(bytes[1], 40 * kAppends);

    array.setThreaded(false);
    EXPECT_EQ(array.getMutex(), nullptr);
}
