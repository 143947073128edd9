#include "xealignedarray.h"

#include "xelogcapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace
{

struct Point
{
    float x = 0, y = 0, z = 0, w = 0;
};

bool alignedTo(const void* p, std::uintptr_t alignment)
{
    return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

TEST(XeAlignedArray, StorageStaysAlignedAndElementsSurviveGrowth)
{
    XeAlignedArray<Point> points;
    EXPECT_TRUE(points.empty());
    EXPECT_EQ(points.data(), nullptr);

    // Capacity goes 0, 2, 6, 14, 30, 62, 126: each step reallocates.
    const std::size_t expected_capacity[] = {2, 2, 6, 6, 6, 6, 14};
    for (int i = 0; i < 100; ++i)
    {
        points.push_back(Point{float(i), float(-i), 0, 1});
        if (i < 7)
        {
            EXPECT_EQ(points.capacity(), expected_capacity[i]) << i;
        }
        ASSERT_TRUE(alignedTo(points.data(), 16)) << i;
        ASSERT_TRUE(alignedTo(points.data(), 64)) << i;
    }
    EXPECT_EQ(points.capacity(), 126u);
    ASSERT_EQ(points.size(), 100u);
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_EQ(points[i].x, float(i));
        EXPECT_EQ(points[i].y, float(-i));
    }
    EXPECT_EQ(points.front().x, 0.0f);
    EXPECT_EQ(points.back().x, 99.0f);

    points.free();
    EXPECT_EQ(points.size(), 0u);
    EXPECT_EQ(points.capacity(), 0u);
    EXPECT_EQ(points.data(), nullptr);
}

TEST(XeAlignedArray, AppendingItsOwnElementAtFullCapacityIsSafe)
{
    XeAlignedArray<std::string> names;
    names.push_back("a long enough name to live on the heap, not in the string object");
    names.push_back("second");
    ASSERT_EQ(names.size(), names.capacity());
    names.push_back(names[0]); // the source lives in the block being replaced
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[2], names[0]);
}

TEST(XeAlignedArray, ResizeGrowsByTheRequestAndNeverShrinksTheBlock)
{
    XeAlignedArray<Point> points;
    points.push_back(Point{1, 2, 3, 4});
    points.push_back(Point{5, 6, 7, 8});
    ASSERT_EQ(points.capacity(), 2u);

    points.resize(10); // 10 + 2 x 2
    EXPECT_EQ(points.size(), 10u);
    EXPECT_EQ(points.capacity(), 14u);
    EXPECT_TRUE(alignedTo(points.data(), 64));
    EXPECT_EQ(points[1].z, 7.0f);
    EXPECT_EQ(points[9].x, 0.0f); // new elements are value-initialised

    const Point* block = points.data();
    points.resize(3);
    EXPECT_EQ(points.size(), 3u);
    EXPECT_EQ(points.capacity(), 14u);
    EXPECT_EQ(points.data(), block);
    points.clear();
    EXPECT_TRUE(points.empty());
    EXPECT_EQ(points.data(), block);
}

TEST(XeAlignedArray, CopiesAndMovesOwnTheirElements)
{
    XeAlignedArray<std::shared_ptr<int>> original;
    original.push_back(std::make_shared<int>(7));
    XeAlignedArray<std::shared_ptr<int>> copy(original);
    EXPECT_EQ(original[0].use_count(), 2);
    XeAlignedArray<std::shared_ptr<int>> moved(std::move(copy));
    EXPECT_EQ(moved.size(), 1u);
    EXPECT_EQ(*moved[0], 7);
    copy = moved;
    EXPECT_EQ(original[0].use_count(), 3);
    moved.resize(0); // dropped elements are destroyed at once
    EXPECT_EQ(original[0].use_count(), 2);
}

TEST(XeAlignedArrayDeathTest, IndexOutsideTheCountIsFatal)
{
    XeAlignedArray<Point> points;
    points.resize(3);
    const auto read = [&points](std::ptrdiff_t index) {
        XeError::setFatalHook([](const std::string& message) { fprintf(stderr, "fatal: %s\n", message.c_str()); });
        return points[index].x;
    };
    EXPECT_DEATH(read(3), "fatal: Out of bounds XeAlignedArray, requested: 3 size: 3");
    EXPECT_DEATH(read(-1), "fatal: Out of bounds XeAlignedArray, requested: -1 size: 3");
}

} // namespace
