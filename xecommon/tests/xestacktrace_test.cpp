#include "xestacktrace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Real calls, not inlined or turned into jumps, so that each one is a frame.
__attribute__((noinline)) int captureHere(std::vector<std::string>& lines, bool& ok)
{
    ok = getCallStackLines(lines);
    asm volatile("" ::: "memory");
    return static_cast<int>(lines.size());
}

__attribute__((noinline)) int outerFrameMarker(std::vector<std::string>& lines, bool& ok)
{
    const int n = captureHere(lines, ok);
    asm volatile("" ::: "memory");
    return n + 1;
}

__attribute__((noinline)) int recurse(int depth, std::vector<std::string>& lines, bool& ok)
{
    const int n = depth == 0 ? captureHere(lines, ok) : recurse(depth - 1, lines, ok);
    asm volatile("" ::: "memory");
    return n + 1;
}

TEST(CallStackLines, StartsAboveTheCallerAndNamesFrames)
{
    std::vector<std::string> lines{"kept"};
    bool ok = false;
    outerFrameMarker(lines, ok);
    ASSERT_TRUE(ok);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "kept");
    // Neither the capture itself nor its caller appears; the caller's
    // caller comes first, with its source file and line.
    EXPECT_NE(lines[1].find("outerFrameMarker"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("xestacktrace_test.cpp:"), std::string::npos) << lines[1];
    for (std::size_t i = 1; i < lines.size(); ++i)
    {
        EXPECT_EQ(lines[i].find("getCallStackLines"), std::string::npos) << lines[i];
        EXPECT_EQ(lines[i].find("captureHere"), std::string::npos) << lines[i];
    }
}

TEST(CallStackLines, DeepStacksGiveExactlyThirtyTwoLines)
{
    std::vector<std::string> lines;
    bool ok = false;
    recurse(40, lines, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(XE_STACK_TRACE_MAX_FRAMES));
    for (const std::string& line : lines)
    {
        EXPECT_NE(line.find("recurse"), std::string::npos) << line;
    }
}

TEST(CallStackLines, ShallowStacksGiveOneLinePerFrame)
{
    std::vector<std::string> shallow;
    std::vector<std::string> deeper;
    bool ok = false;
    recurse(0, shallow, ok);
    ASSERT_TRUE(ok);
    recurse(3, deeper, ok);
    ASSERT_TRUE(ok);
    // Three more frames of recursion, three more lines: nothing is merged or
    // dropped, whatever the frames resolve to.
    ASSERT_LT(deeper.size(), static_cast<std::size_t>(XE_STACK_TRACE_MAX_FRAMES));
    EXPECT_EQ(deeper.size(), shallow.size() + 3);
}

} // namespace
