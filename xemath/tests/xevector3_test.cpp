#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "xemath.h"
#include "xematrix3.h"
#include "xequaternion.h"
#include "xesd.h"
#include "xevector2.h"
#include "xevector3.h"
#include "xevector3d.h"
#include "xevector4.h"

#include "vectortestutil.h"

namespace
{
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
} // namespace

TEST(VectorArithmetic, BasicOperationsAndConversions)
{
    const XeVector3 a(1.f, 2.f, 3.f), b(-4.f, 0.5f, 2.f);
    EXPECT_EQ(a + b, XeVector3(-3.f, 2.5f, 5.f));
    EXPECT_EQ(a - b, XeVector3(5.f, 1.5f, 1.f));
    EXPECT_EQ(a * 2.f, XeVector3(2.f, 4.f, 6.f));
    EXPECT_FLOAT_EQ(dot(a, b), 3.f);
    EXPECT_EQ(cross(XeVector3(1.f, 0.f, 0.f), XeVector3(0.f, 1.f, 0.f)), XeVector3(0.f, 0.f, 1.f));
    EXPECT_FLOAT_EQ(XeVector3(3.f, 4.f, 0.f).length(), 5.f);
    EXPECT_TRUE(a != XeVector3(1.f, 2.f, 3.5f));
    EXPECT_FALSE(a != XeVector3(1.f, 2.f, 3.f));

    EXPECT_EQ(XeVector3(XeVector2(1.f, 2.f)), XeVector3(1.f, 2.f, 0.f));
    EXPECT_EQ(XeVector3(XeVector3d(1.5, 2.0, -3.0)), XeVector3(1.5f, 2.f, -3.f));
    EXPECT_EQ(XeVector3(XeVector4(1.f, 2.f, 3.f, 4.f)), XeVector3(1.f, 2.f, 3.f));
    EXPECT_EQ(XeVector4(a, 7.f), XeVector4(1.f, 2.f, 3.f, 7.f));
    EXPECT_EQ(XeVector3d(a), XeVector3d(1.0, 2.0, 3.0));
    EXPECT_FLOAT_EQ(dot(XeVector2(1.f, 2.f), XeVector2(3.f, 4.f)), 11.f);
    EXPECT_FLOAT_EQ(dot(XeVector4(1.f, 1.f, 1.f, 1.f), XeVector4(1.f, 2.f, 3.f, 4.f)), 10.f);
    EXPECT_DOUBLE_EQ(cross(XeVector3d(0, 1, 0), XeVector3d(0, 0, 1)).x, 1.0);
}

TEST(VectorNormalize, ReturnsOldLengthAndZeroesTinyVectors)
{
    XeVector3 v(0.f, 3.f, 4.f);
    EXPECT_FLOAT_EQ(v.normalize(), 5.f);
    expectVec(v, 0.f, 0.6f, 0.8f);

    XeVector3 tiny(5e-8f, 0.f, 0.f);
    EXPECT_EQ(tiny.normalize(), 0.f);
    EXPECT_EQ(tiny, XeVector3());

    XeVector3d d(0.0, 0.0, -2.0);
    EXPECT_DOUBLE_EQ(d.normalize(), 2.0);
    EXPECT_EQ(d, XeVector3d(0.0, 0.0, -1.0));
}

TEST(VectorClamp, ClampAbsAndClampLength)
{
    XeVector3 v(-2.f, 0.5f, 3.f);
    EXPECT_TRUE(v.clamp(-1.f, 1.f));
    EXPECT_EQ(v, XeVector3(-1.f, 0.5f, 1.f));
    EXPECT_FALSE(v.clamp(-1.f, 1.f));

    EXPECT_TRUE(v.abs());
    EXPECT_EQ(v, XeVector3(1.f, 0.5f, 1.f));
    EXPECT_FALSE(v.abs());
    XeVector3d d(-1.0, 2.0, -0.0);
    EXPECT_TRUE(d.abs());
    EXPECT_EQ(d, XeVector3d(1.0, 2.0, 0.0));

    struct Case
    {
        XeVector3 in;
        float limit;
        XeVector3 out;
        bool changed;
    } cases[] = {
        {{3.f, 4.f, 0.f}, 1.f, {0.6f, 0.8f, 0.f}, true},
        {{3.f, 4.f, 0.f}, 5.f, {3.f, 4.f, 0.f}, false},
        {{3.f, 4.f, 0.f}, -1.f, {0.f, 0.f, 0.f}, true},
        // The squared length overflows but every component is finite.
        {{3e30f, 4e30f, 0.f}, 10.f, {6.f, 8.f, 0.f}, true},
        {{kInf, 1.f, 0.f}, 10.f, {0.f, 0.f, 0.f}, true},
        {{kNaN, 1.f, 0.f}, 10.f, {0.f, 0.f, 0.f}, true},
    };
    for (const Case& c : cases)
    {
        XeVector3 w = c.in;
        EXPECT_EQ(w.clampLength(c.limit), c.changed) << c.in.x << " limit " << c.limit;
        expectVec(w, c.out.x, c.out.y, c.out.z);
    }
}

TEST(VectorRotate, ByMatrixQuaternionAndAngleAxis)
{
    const XeQuaternion quarter_z(F_PI_BY_TWO, XeVector3(0.f, 0.f, 1.f));
    XeVector3 v(1.f, 0.f, 0.f);
    v.rotVec(quarter_z.getMatrix3());
    expectVec(v, 0.f, 1.f, 0.f);
    v.rotVec(quarter_z);
    expectVec(v, -1.f, 0.f, 0.f);
    v.rotVec(F_PI_BY_TWO, 0.f, 0.f, 1.f);
    expectVec(v, 0.f, -1.f, 0.f);

    // A zero axis or angle leaves the vector exactly as it was.
    const XeVector3 before(0.3f, 0.4f, 0.5f);
    v = before;
    v.rotVec(1.f, XeVector3());
    v.rotVec(0.f, XeVector3(1.f, 0.f, 0.f));
    EXPECT_EQ(v, before);

    XeVector3d d(0.0, 1e10, 0.0);
    d.rotVec(F_PI_BY_TWO, 1.0, 0.0, 0.0);
    EXPECT_NEAR(d.z, 1e10, 1e3);
    EXPECT_NEAR(d.y, 0.0, 1e3);
    d.rotVec(XeMatrix3());
    EXPECT_NEAR(d.z, 1e10, 1e3);

    XeVector3 s(1.f, 2.f, 3.f);
    EXPECT_EQ(s.scaledVec(XeVector3(2.f, 0.f, -1.f)), XeVector3(2.f, 0.f, -3.f));
    s.scaleVec(XeVector3(0.5f, 0.5f, 2.f));
    EXPECT_EQ(s, XeVector3(0.5f, 1.f, 6.f));
}

TEST(VectorRounding, RoundToDecimalsSnapAndQuantize)
{
    struct Case
    {
        float x;
        int decimals;
        float out;
    } cases[] = {
        {2.345f, 2, 2.35f}, {-2.345f, 2, -2.35f}, {0.4f, 0, 0.f}, {0.5f, 0, 1.f},
        {-0.5f, 0, -1.f}, {1.23456789f, 9, 1.23456789f}, {3e30f, 3, 3e30f}, {kInf, 2, kInf},
    };
    for (const Case& c : cases)
    {
        EXPECT_FLOAT_EQ(roundToDecimals(c.x, c.decimals), c.out) << c.x << " at " << c.decimals;
    }

    XeVector3 v(1.004f, -1.006f, 0.f);
    v.snap(2);
    expectVec(v, 1.f, -1.01f, 0.f);

    XeVector3 q(0.001f, -256.f, 300.f);
    q.quantize16(-256.f, 256.f, 0.f, 64.f);
    EXPECT_EQ(q.x, 0.f);
    EXPECT_FLOAT_EQ(q.y, -256.f);
    EXPECT_FLOAT_EQ(q.z, 64.f);

    XeVector3 mid(100.f, 17.3f, 10.f);
    mid.quantize16(-256.f, 256.f, 0.f, 64.f);
    expectVec(mid, 100.f, 17.3f, 10.f, 512.f / 65535.f);

    // A degenerate range or a value that is not a number cannot produce an
    // undefined code.
    XeVector3 odd(kNaN, 5.f, 5.f);
    odd.quantize16(-1.f, 1.f, 2.f, 2.f);
    EXPECT_FLOAT_EQ(odd.x, -1.f);
    EXPECT_FLOAT_EQ(odd.z, 2.f);
}

TEST(VectorParsing, ThreeNumbersOrNothing)
{
    XeVector3 v(9.f, 9.f, 9.f);
    EXPECT_TRUE(parseVector3("1.5 -2 3e1", &v));
    EXPECT_EQ(v, XeVector3(1.5f, -2.f, 30.f));
    for (const char* bad : {"", "1 2", "a b c", "1 2 x"})
    {
        EXPECT_FALSE(parseVector3(bad, &v)) << bad;
    }
    EXPECT_EQ(v, XeVector3(1.5f, -2.f, 30.f));
    EXPECT_FALSE(parseVector3("1 2 3", nullptr));

    XeVector3d d;
    EXPECT_TRUE(parseVector3d("123456789.125 0 -1", &d));
    EXPECT_EQ(d, XeVector3d(123456789.125, 0.0, -1.0));
    EXPECT_FALSE(parseVector3d("1 2", &d));
    EXPECT_EQ(d.x, 123456789.125);

    std::ostringstream s;
    s << XeVector3d(1.5, -2.0, 0.0) << ' ' << XeVector2(0.25f, 3.f) << ' ' << XeVector3(0.5f, 0.f, -4.f);
    EXPECT_EQ(s.str(), "{ 1.5, -2, 0 } { 0.25, 3 } { 0.5, 0, -4 }");
}

TEST(VectorBoxes, FiniteNonZeroAndOffsets)
{
    const XeVector3 zero[2] = {};
    const XeVector3 unit[2] = {{-1.f, -1.f, -1.f}, {1.f, 1.f, 1.f}};
    const XeVector3 flat[2] = {{0.f, 0.f, 0.f}, {0.f, 0.f, 1.f}};
    const XeVector3 inf[2] = {{0.f, 0.f, 0.f}, {0.f, kInf, 1.f}};
    const XeVector3 nan[2] = {{kNaN, 0.f, 0.f}, {1.f, 1.f, 1.f}};
    EXPECT_FALSE(boxIsFiniteAndNonZero(zero));
    EXPECT_TRUE(boxIsFiniteAndNonZero(unit));
    EXPECT_TRUE(boxIsFiniteAndNonZero(flat));
    EXPECT_FALSE(boxIsFiniteAndNonZero(inf));
    EXPECT_FALSE(boxIsFiniteAndNonZero(nan));

    EXPECT_EQ(pointOffsetFromBox(XeVector3(0.5f, 0.f, -0.5f), unit), XeVector3());
    EXPECT_EQ(pointOffsetFromBox(XeVector3(-3.f, 2.f, 1.f), unit), XeVector3(-2.f, 1.f, 0.f));
}

TEST(ScalarHelpers, RescaleAndLerp)
{
    EXPECT_FLOAT_EQ(rescale(5.f, 0.f, 10.f, 100.f, 200.f), 150.f);
    EXPECT_FLOAT_EQ(rescale(20.f, 0.f, 10.f, 100.f, 200.f), 300.f);
    EXPECT_FLOAT_EQ(rescale(3.f, 2.f, 2.f, 7.f, 9.f), 7.f);
    EXPECT_FLOAT_EQ(lerp(1.f, 3.f, 0.25f), 1.5f);
}

TEST(VectorStructured, ArraysOfRealsBothWays)
{
    const XeVector3 v(1.5f, -2.f, 0.1f);
    const XeSD sd = v.getValue();
    ASSERT_EQ(sd.size(), 3u);
    EXPECT_DOUBLE_EQ(sd.at(std::size_t(2)).toReal(), static_cast<double>(0.1f));
    EXPECT_EQ(XeVector3(sd), v);

    // Missing elements read as 0; integers and numeric text convert.
    XeSD short_array;
    short_array.pushBack(XeSD(XeSD::Integer(4)));
    short_array.pushBack(XeSD("2.5"));
    XeVector3 w(9.f, 9.f, 9.f);
    w.setValue(short_array);
    EXPECT_EQ(w, XeVector3(4.f, 2.5f, 0.f));
    XeVector2 two;
    two.setValue(short_array);
    EXPECT_EQ(two, XeVector2(4.f, 2.5f));
    EXPECT_EQ(XeVector2(two.getValue()), two);

    const XeVector3d d(123456789.123, -1.0, 2.0);
    XeVector3d e;
    e.setValue(d.getValue());
    EXPECT_EQ(e, d);

    const XeVector4 f(1.f, 2.f, 3.f, 4.f);
    XeVector4 g;
    g.setValue(f.getValue());
    EXPECT_EQ(g, f);
    EXPECT_EQ(f.getValue().size(), 4u);

    XeQuaternion q;
    XeSD qs;
    for (double c : {0.0, 0.6, 0.0, 0.8})
    {
        qs.pushBack(XeSD(c));
    }
    q.setValue(qs);
    EXPECT_EQ(q, XeQuaternion(0.f, 0.6f, 0.f, 0.8f));
}
