#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "xemathsd.h"
#include "xequaternion.h"
#include "xesd.h"
#include "xevector2.h"
#include "xevector3.h"
#include "xevector3d.h"
#include "xevector4.h"

namespace
{
    XeSD reals(std::initializer_list<double> values)
    {
        XeSD sd = XeSD::newArray();
        for (double v : values)
        {
            sd.pushBack(XeSD(v));
        }
        return sd;
    }

    void expectReals(const XeSD& sd, std::initializer_list<double> values)
    {
        ASSERT_TRUE(sd.isArray());
        ASSERT_EQ(sd.size(), values.size());
        std::size_t i = 0;
        for (double v : values)
        {
            EXPECT_TRUE(sd.at(i).isReal()) << i;
            EXPECT_EQ(sd.at(i).toReal(), v) << i;
            ++i;
        }
    }
} // namespace

TEST(XeMathSD, WritersGiveArraysOfExactlyTheirComponents)
{
    expectReals(xeVector2ToSD(XeVector2(0.1f, -2.f)), {double(0.1f), -2.0});
    expectReals(xeVector3ToSD(XeVector3(1.f / 3.f, 0.f, 1e30f)), {double(1.f / 3.f), 0.0, double(1e30f)});
    // Doubles are written without narrowing.
    expectReals(xeVector3dToSD(XeVector3d(0.1, 1e300, -3.0)), {0.1, 1e300, -3.0});
    expectReals(xeQuaternionToSD(XeQuaternion(0.1f, 0.2f, 0.3f, 0.9f)),
                {double(0.1f), double(0.2f), double(0.3f), double(0.9f)});
}

TEST(XeMathSD, QuaternionRoundTrip)
{
    const XeQuaternion q(0.25f, -0.5f, 0.1f, 0.8f);
    EXPECT_EQ(xeQuaternionFromSD(xeQuaternionToSD(q)), q);
    // Not normalised on the way in.
    EXPECT_EQ(xeQuaternionFromSD(reals({1, 2, 3, 4})), XeQuaternion(1, 2, 3, 4));
    EXPECT_EQ(XeQuaternion(reals({1, 2, 3, 4})), XeQuaternion(1, 2, 3, 4));
    // Missing elements read as 0, w included.
    EXPECT_EQ(XeQuaternion(reals({0.5})), XeQuaternion(0.5f, 0, 0, 0));
}

TEST(XeMathSD, ReadersStartAtTheGivenIndex)
{
    const XeSD sd = reals({9, 1.5, 2.5, 3.5, 4.5, 0.1});
    EXPECT_EQ(xeVector3FromSD(sd, 0), XeVector3(9, 1.5f, 2.5f));
    EXPECT_EQ(xeVector3FromSD(sd, 1), XeVector3(1.5f, 2.5f, 3.5f));
    const XeVector3d d = xeVector3dFromSD(sd, 3);
    EXPECT_EQ(d, XeVector3d(3.5, 4.5, 0.1));
    EXPECT_EQ(xeVector4FromSD(sd, 2), XeVector4(2.5f, 3.5f, 4.5f, 0.1f));
    // Narrowed to float on the way in.
    EXPECT_EQ(xeVector3FromSD(sd, 3).z, 0.1f);
}

TEST(XeMathSD, ReadersGiveZeroPastTheEndAndForBadInput)
{
    const XeSD sd = reals({1, 2, 3});
    const struct
    {
        std::int32_t start;
        XeVector3 expected;
    } cases[] = {
        {2, XeVector3(3, 0, 0)},
        {3, XeVector3(0, 0, 0)},
        {-1, XeVector3(0, 1, 2)},
        {-5, XeVector3(0, 0, 0)},
        {std::numeric_limits<std::int32_t>::max(), XeVector3(0, 0, 0)},
        {std::numeric_limits<std::int32_t>::min(), XeVector3(0, 0, 0)},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(xeVector3FromSD(sd, c.start), c.expected) << c.start;
    }
    EXPECT_EQ(xeVector4FromSD(XeSD("1 2 3 4"), 0), XeVector4(0, 0, 0, 0));
    EXPECT_EQ(xeVector3dFromSD(XeSD(), 0), XeVector3d(0, 0, 0));
}
