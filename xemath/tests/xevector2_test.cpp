#include <gtest/gtest.h>

#include <cmath>

#include "xesd.h"
#include "xevector2.h"

TEST(Vector2, AngleBetween)
{
    const struct
    {
        XeVector2 a;
        XeVector2 b;
        float angle;
    } cases[] = {
        {{1.f, 0.f}, {-1.f, 0.f}, 3.1415927f},
        {{1.f, 0.f}, {2.f, 0.f}, 0.f},
        {{0.f, 0.f}, {1.f, 0.f}, std::acos(0.f)},
        {{1e-8f, 0.f}, {1.f, 0.f}, std::acos(0.f)},
        {{3.f, 0.f}, {0.f, -0.5f}, std::acos(0.f)},
        {{1.f, 1.f}, {0.f, 5.f}, std::acos(std::sqrt(0.5f))},
        // Nearly opposite vectors may round to a cosine just below -1.
        {{0.1f, 0.3f}, {-0.1f, -0.3f}, 3.1415927f},
    };
    for (const auto& c : cases)
    {
        const float angle = angleBetween(c.a, c.b);
        EXPECT_FALSE(std::isnan(angle)) << c.a << " " << c.b;
        EXPECT_NEAR(angle, c.angle, 1e-3f) << c.a << " " << c.b;
    }
    EXPECT_EQ(angleBetween({1.f, 0.f}, {-1.f, 0.f}), 3.1415927f);
    EXPECT_EQ(angleBetween({1.f, 0.f}, {2.f, 0.f}), 0.f);
}

TEST(Vector2, DistanceInterpolationAndStructuredForm)
{
    EXPECT_FLOAT_EQ(distSquared({1.f, 2.f}, {4.f, -2.f}), 25.f);
    EXPECT_EQ(lerp(XeVector2(1.f, 2.f), XeVector2(3.f, -2.f), 0.f), XeVector2(1.f, 2.f));
    EXPECT_EQ(lerp(XeVector2(1.f, 2.f), XeVector2(3.f, -2.f), 1.f), XeVector2(3.f, -2.f));
    EXPECT_EQ(lerp(XeVector2(1.f, 2.f), XeVector2(3.f, -2.f), 0.25f), XeVector2(1.5f, 1.f));

    const XeSD sd = XeVector2(1.5f, -2.25f).getValue();
    ASSERT_EQ(sd.size(), 2u);
    EXPECT_EQ(sd.at(std::size_t(0)).toReal(), 1.5);
    EXPECT_EQ(sd.at(std::size_t(1)).toReal(), -2.25);
    XeVector2 back;
    back.setValue(sd);
    EXPECT_EQ(back, XeVector2(1.5f, -2.25f));

    // Missing elements read as 0.
    XeSD one;
    one.pushBack(XeSD(7.0));
    back.setValue(one);
    EXPECT_EQ(back, XeVector2(7.f, 0.f));
}
