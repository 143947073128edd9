#include "xeresamplekernel.h"

#include "xeimage.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

Bytes resample(const Bytes& src, int sw, int sh, int c, int dw, int dh)
{
    Bytes dst(static_cast<size_t>(dw * dh * c), 0xCD);
    XeImageRaw::resampleInto(src.data(), sw, sh, c, sw * c, dst.data(), dw, dh, dw * c);
    return dst;
}

// Expected values are worked by hand from the fixed-point rules: 16.16
// positions, 8-bit weights when growing, 2.14 box weights when shrinking.
TEST(ResampleKernel, ArithmeticMatchesHandComputation)
{
    struct Case
    {
        const char* name;
        Bytes src;
        int sw, sh, c, dw, dh;
        Bytes expected;
    };
    const Case cases[] = {
        // Positions -0.25, 0.25, 0.75, 1.25: ends take the nearest sample
        // whole, weights 64 and 192 in between.
        {"grow width", {0, 255}, 2, 1, 1, 4, 1, {0, 63, 191, 255}},
        {"grow height", {0, 255}, 1, 2, 1, 1, 4, {0, 63, 191, 255}},
        // Share 8193 per sample: 0 x 8193 + 100 x 8191 >> 14 = 49 and
        // 200 x 8193 + 255 x 8191 >> 14 = 227.
        {"shrink width", {0, 100, 200, 255}, 4, 1, 1, 2, 1, {49, 227}},
        {"shrink height", {0, 100, 200, 255}, 1, 4, 1, 1, 2, {49, 227}},
        // Rows: H = 245750 and 2293540, >> 5 = 7679 and 71673;
        // (8193 x 7679 + 8191 x 71673) >> 23 = 77.
        {"shrink both", {10, 20, 30, 250}, 2, 2, 1, 1, 1, {77}},
        // Width grows 1 -> 2 (weight 0, sample taken whole), height
        // shrinks 2 -> 1: (50 x 8193 + 150 x 8191) >> 14 = 99.
        {"grow width shrink height", {50, 150}, 1, 2, 1, 2, 1, {99, 99}},
        // Both grow by two, four components: the centre samples blend
        // 3/4 of the near pixel and 1/4 of the far one on each axis.
        {"grow both rgba",
         {0, 0, 0, 0, 255, 255, 255, 255},
         2, 1, 4, 4, 1,
         {0, 0, 0, 0, 63, 63, 63, 63, 191, 191, 191, 191, 255, 255, 255, 255}},
        // Three components keep their channels apart.
        {"shrink rgb", {10, 20, 30, 10, 20, 30}, 2, 1, 3, 1, 1, {10, 20, 30}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(resample(c.src, c.sw, c.sh, c.c, c.dw, c.dh), c.expected) << c.name;
    }
}

TEST(ResampleKernel, UniformPicturesStayUniformAtAnyScale)
{
    // Every weight table totals exactly 1.0, so nothing is lost.
    const int sizes[][4] = {{7, 5, 3, 2}, {3, 2, 9, 11}, {13, 4, 5, 9}, {6, 9, 17, 3}, {1, 1, 5, 5}};
    for (int c : {1, 3, 4})
    {
        for (const auto& s : sizes)
        {
            const Bytes src(static_cast<size_t>(s[0] * s[1] * c), 200);
            for (std::uint8_t v : resample(src, s[0], s[1], c, s[2], s[3]))
            {
                ASSERT_EQ(v, 200) << c << " " << s[0] << "x" << s[1] << "->" << s[2] << "x" << s[3];
            }
        }
    }
}

TEST(ResampleKernel, AxisWeightTables)
{
    std::uint32_t grow[4] = {};
    XeImageRaw::buildAxisWeights(2, 4, true, grow);
    EXPECT_EQ(std::vector<std::uint32_t>(grow, grow + 4), (std::vector<std::uint32_t>{0, 64, 192, 0}));

    // 3 -> 2: step 1.5, share 2 x 16384 / 3 + 1 = 10923; the second span
    // starts half-way into sample 1.
    std::uint32_t shrink[2] = {};
    XeImageRaw::buildAxisWeights(3, 2, false, shrink);
    EXPECT_EQ(shrink[0] >> 16, 10923u);
    EXPECT_EQ(shrink[0] & 0xFFFF, 10923u);
    EXPECT_EQ(shrink[1] & 0xFFFF, (128u * 10923u) >> 8);
}

TEST(ResampleKernel, OtherComponentCountsLeaveTheDestinationAlone)
{
    EXPECT_EQ(resample({1, 2, 3, 4}, 1, 1, 2, 2, 1), Bytes(4, 0xCD));
}

} // namespace
