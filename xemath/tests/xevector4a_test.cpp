#include <gtest/gtest.h>

#include <cmath>

#include "xevector4a.h"

TEST(Vector4a, LoadsAndLaneArithmetic)
{
    alignas(16) const float four[4] = {1.f, 2.f, 3.f, 4.f};
    XeVector4a a;
    a.load4a(four);
    XeVector4a b;
    b.load3(four);
    EXPECT_EQ(b[3], 0.f);
    EXPECT_EQ(a[3], 4.f);

    const XeVector4a sum = a + b;
    const XeVector4a diff = a - b;
    const XeVector4a prod = a * b;
    const XeVector4a scaled = a * 2.f;
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(sum[i], four[i] + b[i]);
        EXPECT_EQ(diff[i], four[i] - b[i]);
        EXPECT_EQ(prod[i], four[i] * b[i]);
        EXPECT_EQ(scaled[i], four[i] * 2.f);
    }

    XeVector4a lo, hi;
    const XeVector4a c(5.f, -1.f, 3.f, 0.f);
    lo.setMin(a, c);
    hi.setMax(a, c);
    EXPECT_EQ(lo[0], 1.f);
    EXPECT_EQ(lo[1], -1.f);
    EXPECT_EQ(hi[0], 5.f);
    EXPECT_EQ(hi[3], 4.f);
}

TEST(Vector4a, CrossDotAndLengthIgnoreTheFourthLane)
{
    XeVector4a x(1.f, 0.f, 0.f, 7.f), y(0.f, 1.f, 0.f, 9.f);
    XeVector4a z;
    z.setCross3(x, y);
    EXPECT_EQ(z[0], 0.f);
    EXPECT_EQ(z[1], 0.f);
    EXPECT_EQ(z[2], 1.f);
    EXPECT_EQ(z[3], 0.f);

    XeVector4a g;
    g.setCross3(XeVector4a(1.f, 2.f, 3.f, 1.f), XeVector4a(-2.f, 0.5f, 4.f, 1.f));
    EXPECT_FLOAT_EQ(g[0], 2.f * 4.f - 3.f * 0.5f);
    EXPECT_FLOAT_EQ(g[1], 3.f * -2.f - 1.f * 4.f);
    EXPECT_FLOAT_EQ(g[2], 1.f * 0.5f - 2.f * -2.f);

    const XeVector4a d = XeVector4a(1.f, 2.f, 3.f, 100.f).dot3(XeVector4a(4.f, 5.f, 6.f, 100.f));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(d[i], 32.f);
    }
    EXPECT_FLOAT_EQ(XeVector4a(3.f, 4.f, 0.f, 50.f).getLength3(), 5.f);
}

TEST(Vector4a, AccurateNormalisationRefinesTheFastEstimate)
{
    XeVector4a fast(3.f, 4.f, 12.f, 0.f), accurate(3.f, 4.f, 12.f, 0.f);
    fast.normalize3fast();
    accurate.normalize3();
    const float fast_error = std::fabs(fast.getLength3() - 1.f);
    const float accurate_error = std::fabs(accurate.getLength3() - 1.f);
    EXPECT_LT(fast_error, 1e-3f);
    EXPECT_LT(accurate_error, 1e-6f);
    EXPECT_NEAR(accurate[2], 12.f / 13.f, 1e-6f);
}
