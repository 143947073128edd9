#include "xefixedbuffer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Reads the three queues the way a display does: under the line mutex.
class InspectableBuffer : public XeFixedBuffer
{
public:
    using XeFixedBuffer::XeFixedBuffer;

    struct Snapshot
    {
        std::vector<std::string> lines;
        std::vector<float> times;
        std::vector<std::int32_t> lengths;
    };

    Snapshot snapshot()
    {
        std::lock_guard<boost::fibers::mutex> lock(mLineMutex);
        EXPECT_EQ(mLines.size(), mAddTimes.size());
        EXPECT_EQ(mLines.size(), mLineLengths.size());
        Snapshot out;
        for (const auto& line : mLines)
        {
            out.lines.push_back(wstring_to_utf8(line));
        }
        out.times.assign(mAddTimes.begin(), mAddTimes.end());
        out.lengths.assign(mLineLengths.begin(), mLineLengths.end());
        return out;
    }

    float elapsed() const { return mTimer.elapsedSeconds(); }
};

using Lines = std::vector<std::string>;

TEST(FixedBuffer, KeepsTheNewestLinesUpToTheLimitWithRisingTimes)
{
    InspectableBuffer buffer(3);
    for (const char* line : {"a", "b", "c", "d"})
    {
        buffer.appendLine(line);
    }
    const auto snap = buffer.snapshot();
    EXPECT_EQ(snap.lines, (Lines{"b", "c", "d"}));
    ASSERT_EQ(snap.times.size(), 3u);
    EXPECT_LE(snap.times[0], snap.times[1]);
    EXPECT_LE(snap.times[1], snap.times[2]);
}

TEST(FixedBuffer, LengthsCountCodePointsNotBytes)
{
    InspectableBuffer buffer(10);
    buffer.appendLine("h\xC3\xA9llo");        // 5 code points, 6 bytes
    buffer.appendLine("\xE2\x82\xAC\xF0\x9F\x98\x80"); // euro sign and an emoji
    buffer.appendWideLine(U"wide");
    const auto snap = buffer.snapshot();
    EXPECT_EQ(snap.lengths, (std::vector<std::int32_t>{5, 2, 4}));
    EXPECT_EQ(snap.lines[0], "h\xC3\xA9llo");
}

TEST(FixedBuffer, EmptyLineChangesNothingNotEvenByTrimming)
{
    InspectableBuffer buffer(5);
    for (const char* line : {"1", "2", "3", "4", "5"})
    {
        buffer.appendLine(line);
    }
    buffer.setLineLimit(2); // trims to 1 line at once
    buffer.appendLine("6");
    ASSERT_EQ(buffer.snapshot().lines, (Lines{"5", "6"}));

    buffer.appendLine("");
    buffer.appendWideLine(U"");
    EXPECT_EQ(buffer.snapshot().lines, (Lines{"5", "6"}));
}

TEST(FixedBuffer, SetLineLimitLeavesRoomForTheNextLine)
{
    InspectableBuffer buffer(10);
    for (const char* line : {"1", "2", "3", "4", "5"})
    {
        buffer.appendLine(line);
    }
    buffer.setLineLimit(2);
    EXPECT_EQ(buffer.snapshot().lines, (Lines{"5"}));
    buffer.appendLine("6");
    EXPECT_EQ(buffer.snapshot().lines, (Lines{"5", "6"}));
}

TEST(FixedBuffer, LimitsOfOneOrLessKeepOnlyTheNewestLine)
{
    for (std::int32_t limit : {1, 0, -1, INT32_MIN})
    {
        SCOPED_TRACE(limit);
        InspectableBuffer buffer(10);
        buffer.setLineLimit(limit);
        for (const char* line : {"x", "y", "z"})
        {
            buffer.appendLine(line);
        }
        EXPECT_EQ(buffer.snapshot().lines, (Lines{"z"}));
    }
}

TEST(FixedBuffer, AddTimesCountFromTheLastClear)
{
    InspectableBuffer buffer(10);
    buffer.appendLine("before");
    // Let the clock run well past anything the appends below could take.
    while (buffer.elapsed() < 0.3f)
    {
        std::this_thread::yield();
    }
    buffer.clearLines();
    EXPECT_TRUE(buffer.snapshot().lines.empty());
    buffer.appendLine("after");
    const auto snap = buffer.snapshot();
    ASSERT_EQ(snap.lines, (Lines{"after"}));
    EXPECT_LT(snap.times[0], 0.3f);
}

TEST(FixedBuffer, QueuesStayParallelUnderConcurrentAppends)
{
    InspectableBuffer buffer(50);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&buffer, t] {
            for (int i = 0; i < 500; ++i)
            {
                buffer.appendLine(std::to_string(t) + ":" + std::to_string(i));
            }
        });
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
    const auto snap = buffer.snapshot();
    // Trim and append lock separately, so each racing writer may leave one
    // line beyond the limit.
    EXPECT_GE(snap.lines.size(), 50u);
    EXPECT_LE(snap.lines.size(), 53u);
    for (std::size_t i = 0; i < snap.lines.size(); ++i)
    {
        EXPECT_EQ(static_cast<std::size_t>(snap.lengths[i]), snap.lines[i].size());
    }
}

} // namespace
