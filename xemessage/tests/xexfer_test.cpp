#include "xexfer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
// A storage in memory, enough to drive the base class's buffer rules.
class MemoryXfer : public XeXfer
{
public:
    explicit MemoryXfer(std::int32_t chunk) : XeXfer(chunk) { resetBuffer(); }
    std::int32_t flush() override
    {
        flushed.append(reinterpret_cast<const char*>(mBuffer.get()), mBufferedBytes);
        mBufferedBytes = 0;
        return flushResult;
    }
    std::int32_t getBufferCapacity() const override { return XFER_BUFFER_SIZE; }
    std::string flushed;
    std::int32_t flushResult = 0;
};
} // namespace

TEST(XeXfer, PayloadSizeBelowOneMeansThousandBytes)
{
    const std::vector<std::pair<std::int32_t, std::int32_t>> cases = {{0, 1000}, {-1, 1000}, {1, 1}, {7680, 7680}};
    for (const auto& [argument, expected] : cases)
    {
        EXPECT_EQ(MemoryXfer(argument).mPacketPayloadSize, expected) << argument;
    }
}

TEST(XeXfer, BaseStorageOperationsRefuse)
{
    XeXfer xfer(-1);
    EXPECT_EQ(xfer.startSend(1, XeHost()), -1);
    EXPECT_EQ(xfer.reopenFileHandle(), -1);
    EXPECT_EQ(xfer.startDownload(), -1);
    EXPECT_EQ(xfer.suck(0), -1);
    EXPECT_EQ(xfer.flush(), -1);
    EXPECT_EQ(xfer.getTypeTag(), 0u);
    xfer.mXferID = 18446744073709551615ull;
    EXPECT_EQ(xfer.getDisplayName(), "18446744073709551615");
}

TEST(XeXfer, EncodesTheLastPacketInBit31)
{
    XeXfer xfer(-1);
    EXPECT_EQ(static_cast<std::uint32_t>(xfer.encodePacketNumber(2, true)), 0x80000002u);
    EXPECT_EQ(xfer.encodePacketNumber(2, false), 2);
}

TEST(XeXfer, ReceiveDataFlushesWhenTheBufferWouldOverflow)
{
    MemoryXfer xfer(-1);
    const std::string chunk(40000, 'a');
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk.data());
    EXPECT_EQ(xfer.receiveData(bytes, 40000), 0);
    EXPECT_TRUE(xfer.flushed.empty());
    EXPECT_EQ(xfer.receiveData(bytes, 40000), 0);
    EXPECT_EQ(xfer.flushed.size(), 40000u);
    EXPECT_EQ(xfer.mBufferedBytes, 40000u);

    xfer.flushResult = -42;
    EXPECT_EQ(xfer.receiveData(bytes, 30000), -42) << "a failed flush is returned and nothing copied";
}

TEST(XeXfer, ReceiveDataRefusesNegativeAndOversizedCounts)
{
    MemoryXfer xfer(-1);
    const std::string big(XeXfer::XFER_BUFFER_SIZE + 1, 'b');
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(big.data());
    EXPECT_NE(xfer.receiveData(bytes, -4), 0);
    EXPECT_NE(xfer.receiveData(bytes, XeXfer::XFER_BUFFER_SIZE + 1), 0);
    EXPECT_EQ(xfer.mBufferedBytes, 0u);
    EXPECT_EQ(xfer.receiveData(bytes, 0), 0);
}

TEST(XeXfer, ProcessEofCallsTheCallbackOnceWithTheResult)
{
    struct Seen
    {
        std::vector<std::int32_t> results;
    } seen;
    XeXfer xfer(-1);
    xfer.mCallback = [](void* data, std::int32_t result, XeExtStat) { static_cast<Seen*>(data)->results.push_back(result); };
    xfer.mCallbackData = &seen;
    xfer.mResult = -43;
    EXPECT_EQ(xfer.processEOF(), 0);
    EXPECT_EQ(xfer.mStatus, XeXfer::XFER_COMPLETE);
    EXPECT_EQ(seen.results, std::vector<std::int32_t>{-43});
}

TEST(XeXfer, AbortWithoutMessageSystemOnlyMarksTheXfer)
{
    XeXfer xfer(-1);
    xfer.abort(-23016);
    EXPECT_EQ(xfer.mStatus, XeXfer::XFER_ABORTED);
    EXPECT_EQ(xfer.mResult, -23016);
}
