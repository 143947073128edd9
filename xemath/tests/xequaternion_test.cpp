#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "xemath.h"
#include "xematrix3.h"
#include "xequaternion.h"
#include "xevector3d.h"

#include "vectortestutil.h"

namespace
{
constexpr float kTol = 1e-5f;

void expectQuat(const XeQuaternion& q, float x, float y, float z, float w, float tol = kTol)
{
    EXPECT_NEAR(q.x, x, tol);
    EXPECT_NEAR(q.y, y, tol);
    EXPECT_NEAR(q.z, z, tol);
    EXPECT_NEAR(q.w, w, tol);
}

// Same rotation: q and -q are equal as rotations.
void expectSameRotation(const XeQuaternion& a, const XeQuaternion& b, float tol = kTol)
{
    EXPECT_NEAR(std::fabs(dot(a, b)), 1.f, tol) << a << " vs " << b;
}

const float kHalfSqrt2 = std::sqrt(0.5f);
} // namespace

TEST(QuaternionAngleAxis, DegenerateAxisGivesIdentityAndAxisLengthIsIgnored)
{
    expectQuat(XeQuaternion(1.f, XeVector3(0.f, 0.f, 0.f)), 0.f, 0.f, 0.f, 1.f);
    expectQuat(XeQuaternion(1.f, XeVector3(0.f, 0.f, 5e-8f)), 0.f, 0.f, 0.f, 1.f);
    expectQuat(XeQuaternion(F_PI_BY_TWO, XeVector3(0.f, 0.f, 2.f)), 0.f, 0.f, 0.707107f, 0.707107f);
}

TEST(QuaternionAngleAxis, QuarterTurnAboutZTakesXToY)
{
    const XeQuaternion q(F_PI_BY_TWO, XeVector3(0.f, 0.f, 1.f));
    expectVec(XeVector3(1.f, 0.f, 0.f) * q, 0.f, 1.f, 0.f);
    expectVec(XeVector3(0.f, 1.f, 0.f) * q, -1.f, 0.f, 0.f);

    XeVector3 v(1.f, 0.f, 0.f);
    v *= q;
    expectVec(v, 0.f, 1.f, 0.f);

    const XeVector3d d = XeVector3d(1e9, 0.0, 1.0) * q;
    // The quaternion itself is single precision; the product is not rounded
    // to float on top of that.
    EXPECT_NEAR(d.x, 0.0, 1e2);
    EXPECT_NEAR(d.y, 1e9, 1e2);
    EXPECT_NE(d.y, static_cast<double>(static_cast<float>(d.y)));
    EXPECT_DOUBLE_EQ(d.z, 1.0);
}

TEST(QuaternionAngleAxis, GetAngleAxisTakesTheShortWayAndReversesTheAxis)
{
    struct Case
    {
        XeQuaternion q;
        float angle;
        XeVector3 axis;
    } cases[] = {
        {{0.f, 0.f, 0.707107f, -0.707107f}, F_PI_BY_TWO, {0.f, 0.f, -1.f}},
        {{0.f, 0.f, 0.707107f, 0.707107f}, F_PI_BY_TWO, {0.f, 0.f, 1.f}},
        {{0.f, 0.f, 0.f, 1.f}, 0.f, {0.f, 0.f, 1.f}},
        {{1.f, 0.f, 0.f, 0.f}, F_PI, {1.f, 0.f, 0.f}},
    };
    for (const Case& c : cases)
    {
        float angle = -1.f;
        XeVector3 axis;
        c.q.getAngleAxis(&angle, &axis);
        EXPECT_NEAR(angle, c.angle, kTol) << c.q;
        expectVec(axis, c.axis.x, c.axis.y, c.axis.z);
    }
}

TEST(QuaternionProduct, LeftOperandIsAppliedFirst)
{
    const XeQuaternion about_z(F_PI_BY_TWO, XeVector3(0.f, 0.f, 1.f));
    const XeQuaternion about_x(F_PI_BY_TWO, XeVector3(1.f, 0.f, 0.f));
    // z first: x -> y, then x: y -> z.
    expectVec(XeVector3(1.f, 0.f, 0.f) * (about_z * about_x), 0.f, 0.f, 1.f);
    // x first: x stays, then z: x -> y.
    expectVec(XeVector3(1.f, 0.f, 0.f) * (about_x * about_z), 0.f, 1.f, 0.f);
    // Applying one after the other agrees with the product.
    XeVector3 v(0.3f, -0.2f, 0.9f);
    const XeVector3 stepwise = (v * about_z) * about_x;
    const XeVector3 combined = v * (about_z * about_x);
    expectVec(combined, stepwise.x, stepwise.y, stepwise.z);
    // Two quarter turns make a half turn.
    expectSameRotation(about_z * about_z, XeQuaternion(F_PI, XeVector3(0.f, 0.f, 1.f)));
}

TEST(QuaternionNormalize, ZeroBecomesIdentityAndNearUnitIsLeftAlone)
{
    XeQuaternion zero(0.f, 0.f, 0.f, 0.f);
    EXPECT_FLOAT_EQ(zero.normalize(), 0.f);
    expectQuat(zero, 0.f, 0.f, 0.f, 1.f);

    XeQuaternion big(0.f, 0.f, 0.f, 2.f);
    EXPECT_FLOAT_EQ(big.normalize(), 2.f);
    EXPECT_EQ(big, XeQuaternion(0.f, 0.f, 0.f, 1.f));

    XeQuaternion near_unit(0.f, 0.f, 0.f, 1.0000005f);
    near_unit.normalize();
    EXPECT_EQ(near_unit.w, 1.0000005f);
}

TEST(QuaternionEuler, RoundTripsThroughBothRoutes)
{
    const float angles[][3] = {{0.3f, -0.7f, 1.1f}, {0.f, 0.f, 0.f}, {-2.5f, 1.2f, -3.f}, {1.f, 0.f, 0.f}};
    for (const auto& a : angles)
    {
        XeQuaternion q;
        q.setEulerAngles(a[0], a[1], a[2]);
        float roll, pitch, yaw;
        q.getEulerAngles(&roll, &pitch, &yaw);
        EXPECT_NEAR(roll, a[0], 1e-4f);
        EXPECT_NEAR(pitch, a[1], 1e-4f);
        EXPECT_NEAR(yaw, a[2], 1e-4f);

        XeQuaternion via;
        via.setEulerAnglesViaMatrix(a[0], a[1], a[2]);
        expectSameRotation(via, q, 1e-5f);
    }
}

TEST(QuaternionEuler, YawIsAppliedBeforeRoll)
{
    XeQuaternion q;
    q.setEulerAngles(F_PI_BY_TWO, 0.f, F_PI_BY_TWO);
    // Yaw about z takes x to y, then roll about x takes y to z.
    expectVec(XeVector3(1.f, 0.f, 0.f) * q, 0.f, 0.f, 1.f);
    const XeQuaternion product = XeQuaternion(F_PI_BY_TWO, XeVector3(0.f, 0.f, 1.f)) *
                                 XeQuaternion(F_PI_BY_TWO, XeVector3(1.f, 0.f, 0.f));
    expectQuat(q, product.x, product.y, product.z, product.w);
}

TEST(QuaternionEuler, GimbalLockGivesTheTurnToYaw)
{
    XeQuaternion q;
    q.setEulerAngles(0.f, F_PI_BY_TWO, 0.4f);
    float roll, pitch, yaw;
    q.getEulerAngles(&roll, &pitch, &yaw);
    EXPECT_FLOAT_EQ(roll, 0.f);
    EXPECT_NEAR(pitch, F_PI_BY_TWO, 1e-6f);
    XeQuaternion back;
    back.setEulerAngles(roll, pitch, yaw);
    expectSameRotation(back, q, 1e-5f);
}

TEST(QuaternionMatrix, MatrixAndAxesRoundTrip)
{
    XeQuaternion q(0.3f, XeVector3(1.f, -2.f, 0.5f));
    const XeMatrix3 m = q.getMatrix3();
    expectSameRotation(XeQuaternion(m), q);
    expectSameRotation(XeQuaternion(m.getForwardRow(), m.getLeftRow(), m.getUpRow()), q);

    // A half turn about z has trace -1 and takes the largest-diagonal branch.
    const XeQuaternion half(F_PI, XeVector3(0.f, 0.f, 1.f));
    expectSameRotation(XeQuaternion(half.getMatrix3()), half);
    expectQuat(XeQuaternion(XeMatrix3()), 0.f, 0.f, 0.f, 1.f);
}

TEST(QuaternionInterpolation, EndsAndMidpoints)
{
    const XeQuaternion p;
    const XeQuaternion q(F_PI_BY_TWO, XeVector3(0.f, 0.f, 1.f));
    const XeQuaternion mid(F_PI / 4.f, XeVector3(0.f, 0.f, 1.f));

    expectSameRotation(slerp(0.f, p, q), p);
    expectSameRotation(slerp(1.f, p, q), q);
    expectQuat(slerp(0.5f, p, q), mid.x, mid.y, mid.z, mid.w);
    expectQuat(nlerp(0.5f, p, q), mid.x, mid.y, mid.z, mid.w);
    expectQuat(lerp(0.5f, p, q), mid.x, mid.y, mid.z, mid.w);

    // The other hemisphere: slerp and nlerp take the short way, landing on
    // the far side's sign.
    const XeQuaternion far = -q;
    expectQuat(slerp(0.5f, p, far), -mid.x, -mid.y, -mid.z, -mid.w);
    expectQuat(nlerp(0.5f, p, far), -mid.x, -mid.y, -mid.z, -mid.w);
    expectQuat(slerp(0.25f, p, far), slerp(0.25f, p, q).x * -1.f, slerp(0.25f, p, q).y * -1.f,
               slerp(0.25f, p, q).z * -1.f, slerp(0.25f, p, q).w * -1.f);
    // Nearly equal rotations use linear weights.
    const XeQuaternion tiny(1e-4f, XeVector3(1.f, 0.f, 0.f));
    EXPECT_TRUE(slerp(0.5f, p, tiny).isFinite());
}

TEST(QuaternionConstrain, LimitsTheAngleAndFlipsNegativeW)
{
    XeQuaternion q(F_PI_BY_TWO, XeVector3(0.f, 1.f, 0.f));
    q.constrain(F_PI / 4.f);
    expectSameRotation(q, XeQuaternion(F_PI / 4.f, XeVector3(0.f, 1.f, 0.f)));

    XeQuaternion small = -XeQuaternion(0.1f, XeVector3(0.f, 1.f, 0.f));
    small.constrain(F_PI / 4.f);
    expectQuat(small, 0.f, std::sin(0.05f), 0.f, std::cos(0.05f));

    XeQuaternion no_axis(0.f, 0.f, 0.f, 0.2f);
    no_axis.constrain(0.5f);
    EXPECT_TRUE(no_axis.isFinite());
}

TEST(QuaternionShortestArc, TurnsOneDirectionIntoAnother)
{
    struct Case
    {
        XeVector3 a, b;
    } cases[] = {
        {{1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}},
        {{1.f, 2.f, 3.f}, {-3.f, 0.5f, 2.f}},
        {{1.f, 0.f, 0.f}, {-1.f, 0.f, 0.f}},
        {{0.f, 0.f, 1.f}, {0.f, 0.f, -2.f}},
        {{0.f, 1.f, 0.f}, {0.f, 3.f, 0.f}},
    };
    for (const Case& c : cases)
    {
        XeQuaternion q;
        q.shortestArc(c.a, c.b);
        XeVector3 a = c.a, b = c.b;
        a.normalize();
        b.normalize();
        const XeVector3 turned = a * q;
        expectVec(turned, b.x, b.y, b.z, 1e-5f);
    }
    XeQuaternion q(0.1f, 0.2f, 0.3f, 0.4f);
    q.shortestArc(XeVector3(), XeVector3(1.f, 0.f, 0.f));
    EXPECT_TRUE(q.isIdentity());
    q.shortestArc(XeVector3(0.f, 0.f, 1.f), XeVector3(0.f, 0.f, -1.f));
    expectQuat(q, 1.f, 0.f, 0.f, 0.f);
}

TEST(QuaternionPack, PackUnpackKeepsTheRotationWithNonNegativeW)
{
    const XeQuaternion cases[] = {
        XeQuaternion(0.3f, XeVector3(1.f, 2.f, 3.f)),
        -XeQuaternion(2.f, XeVector3(0.f, -1.f, 0.5f)),
        XeQuaternion(0.f, 0.f, 0.f, 2.f),
    };
    for (const XeQuaternion& q : cases)
    {
        XeQuaternion n = q;
        n.normalize();
        if (n.w < 0.f)
        {
            n = -n;
        }
        XeQuaternion back;
        back.unpackFromVector3(q.packToVector3());
        EXPECT_GE(back.w, 0.f);
        expectQuat(back, n.x, n.y, n.z, n.w, 1e-4f);
    }
    XeQuaternion over;
    over.unpackFromVector3(XeVector3(1.f, 1.f, 0.f));
    EXPECT_EQ(over.w, 0.f);
}

TEST(QuaternionText, EulerDegreesOrdersAndParsing)
{
    EXPECT_EQ(rotationOrderFromString("zyx"), XeQuaternion::ZYX);
    EXPECT_EQ(rotationOrderFromString("YZX and more"), XeQuaternion::YZX);
    EXPECT_EQ(rotationOrderFromString("abc"), XeQuaternion::XYZ);
    EXPECT_EQ(rotationOrderFromString("zy"), XeQuaternion::XYZ);

    // XYZ applies x first; ZYX applies z first.
    const XeQuaternion xyz = eulerDegreesToQuat(90.f, 0.f, 90.f, XeQuaternion::XYZ);
    const XeQuaternion zyx = eulerDegreesToQuat(90.f, 0.f, 90.f, XeQuaternion::ZYX);
    expectVec(XeVector3(0.f, 1.f, 0.f) * xyz, 0.f, 0.f, 1.f);
    expectVec(XeVector3(0.f, 1.f, 0.f) * zyx, -1.f, 0.f, 0.f, 1e-5f);
    EXPECT_TRUE(eulerDegreesToQuat(10.f, 20.f, 30.f, 6).isIdentity());

    XeQuaternion q(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_FALSE(parseQuat("1 2 3", &q));
    EXPECT_FALSE(parseQuat("", &q));
    EXPECT_FALSE(parseQuat("1 2 3 4", nullptr));
    EXPECT_EQ(q, XeQuaternion(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_TRUE(parseQuat("0 0 0 2", &q));
    EXPECT_EQ(q, XeQuaternion());

    std::ostringstream s;
    s << XeQuaternion(0.5f, -1.f, 0.f, 0.25f);
    EXPECT_EQ(s.str(), "{ 0.5, -1, 0, 0.25 }");
}
