#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "xemath.h"
#include "xematrix3.h"
#include "xequaternion.h"
#include "xevector3.h"
#include "xevector3d.h"

#include "vectortestutil.h"

namespace
{
    constexpr float kTol = 1e-5f;

    XeMatrix3 fromRows(XeVector3 a, XeVector3 b, XeVector3 c)
    {
        XeMatrix3 m;
        m.setRows(a, b, c);
        return m;
    }

    void expectNear(const XeMatrix3& a, const XeMatrix3& b, float tol = kTol)
    {
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
            {
                EXPECT_NEAR(a.mMatrix[r][c], b.mMatrix[r][c], tol) << "element " << r << "," << c;
            }
        }
    }

    void expectBitwiseEqual(const XeMatrix3& a, const XeMatrix3& b)
    {
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
            {
                EXPECT_EQ(a.mMatrix[r][c], b.mMatrix[r][c]) << "element " << r << "," << c;
            }
        }
    }
} // namespace

TEST(XeMatrix3Invert, SingularMatricesAreLeftUnchanged)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const XeMatrix3 cases[] = {
        // Two equal rows.
        fromRows({1, 2, 3}, {1, 2, 3}, {0, 1, 5}),
        // All zero.
        fromRows({0, 0, 0}, {0, 0, 0}, {0, 0, 0}),
        // Regular in exact arithmetic, but the determinant (1.25e-7) is
        // below the limit.
        fromRows({5e-3f, 0, 0}, {0, 5e-3f, 0}, {0, 0, 5e-3f}),
        // A NaN determinant.
        fromRows({nan, 0, 0}, {0, 1, 0}, {0, 0, 1}),
    };
    for (const XeMatrix3& m : cases)
    {
        XeMatrix3 inverted = m;
        inverted.invert();
        // Not operator!=: that one treats NaN elements as equal to anything.
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
            {
                const float a = inverted.mMatrix[r][c], b = m.mMatrix[r][c];
                EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b)));
            }
        }
    }
}

TEST(XeMatrix3Invert, RotationInvertsToItsTranspose)
{
    const XeMatrix3 rot(0.7f, XeVector3(1.f, -2.f, 0.5f));
    XeMatrix3 inverse = rot;
    inverse.invert();
    XeMatrix3 transposed = rot;
    transposed.transpose();
    expectNear(inverse, transposed);
}

TEST(XeMatrix3Invert, GeneralMatrixTimesInverseIsIdentity)
{
    const XeMatrix3 m = fromRows({2, 0, 1}, {1, 3, -1}, {0, -2, 4});
    XeMatrix3 inverse = m;
    inverse.invert();
    expectNear(m * inverse, XeMatrix3());
    expectNear(inverse * m, XeMatrix3());
    // Row 0 of the inverse, worked out by hand: adjugate / det (det = 18).
    expectVecNear(inverse.getForwardRow(), XeVector3(10.f / 18, -2.f / 18, -3.f / 18));
}

TEST(XeMatrix3Orthogonalize, ZeroForwardRowZeroesTheUpRow)
{
    XeMatrix3 m = fromRows({0, 0, 0}, {0, 3, 4}, {7, 8, 9});
    m.orthogonalize();
    expectNear(m, fromRows({0, 0, 0}, {0, 0.6f, 0.8f}, {0, 0, 0}), 1e-6f);
    expectBitwiseEqual(fromRows(m.getForwardRow(), {}, m.getUpRow()), fromRows({}, {}, {}));
}

TEST(XeMatrix3Orthogonalize, SkewedRowsBecomeAnOrthonormalRightHandedBasis)
{
    XeMatrix3 m = fromRows({2, 0, 0}, {1, 5, 0}, {3, 3, 3});
    m.orthogonalize();
    expectNear(m, XeMatrix3(), 1e-6f);

    XeMatrix3 skew = fromRows({1, 1, 0}, {0, 1, 1}, {0, 0, 0});
    skew.orthogonalize();
    const XeVector3 x = skew.getForwardRow(), y = skew.getLeftRow(), z = skew.getUpRow();
    EXPECT_NEAR(x.length(), 1.f, kTol);
    EXPECT_NEAR(y.length(), 1.f, kTol);
    EXPECT_NEAR(dot(x, y), 0.f, kTol);
    expectVecNear(z, cross(x, y));
    // Row 0 keeps its direction.
    expectVecNear(x, XeVector3(1, 1, 0) / std::sqrt(2.f));
}

TEST(XeMatrix3ToQuaternion, IdentityAndHalfTurnAboutUp)
{
    const XeQuaternion id = XeMatrix3().toQuaternion();
    EXPECT_EQ(id, XeQuaternion(0, 0, 0, 1));

    // Trace -1: goes through the largest-diagonal branch.
    const XeMatrix3 half_turn = fromRows({-1, 0, 0}, {0, -1, 0}, {0, 0, 1});
    const XeQuaternion q = half_turn.toQuaternion();
    EXPECT_FLOAT_EQ(q.x, 0.f);
    EXPECT_FLOAT_EQ(q.y, 0.f);
    EXPECT_FLOAT_EQ(std::fabs(q.z), 1.f);
    EXPECT_FLOAT_EQ(q.w, 0.f);
}

TEST(XeMatrix3ToQuaternion, RoundTripsRotationsThroughEveryBranch)
{
    // Small angles take the trace branch; turns near pi about each axis take
    // the largest-diagonal branch with i = 0, 1 and 2.
    const struct
    {
        float angle;
        XeVector3 axis;
    } cases[] = {
        {0.3f, {0, 0, 1}},   {1.2f, {1, 2, 3}},    {3.0f, {1, 0.1f, 0}},
        {3.0f, {0, 1, 0.1f}}, {3.0f, {0.1f, 0, 1}}, {F_PI, {1, 1, 0}},
    };
    for (const auto& c : cases)
    {
        const XeQuaternion q(c.angle, c.axis);
        const XeQuaternion back = XeMatrix3(q).toQuaternion();
        // q and -q are the same rotation.
        const float sign = dot(q, back) < 0.f ? -1.f : 1.f;
        EXPECT_NEAR(back.x, sign * q.x, kTol) << c.angle;
        EXPECT_NEAR(back.y, sign * q.y, kTol) << c.angle;
        EXPECT_NEAR(back.z, sign * q.z, kTol) << c.angle;
        EXPECT_NEAR(back.w, sign * q.w, kTol) << c.angle;
    }
}

TEST(XeMatrix3Construction, RollPitchYaw)
{
    expectBitwiseEqual(XeMatrix3(0.f, 0.f, 0.f), XeMatrix3());

    // Yaw alone turns about up: row 0 = (cos y, sin y, 0).
    const XeMatrix3 yaw(0.f, 0.f, 0.4f);
    expectVecNear(yaw.getForwardRow(), XeVector3(std::cos(0.4f), std::sin(0.4f), 0.f));
    expectNear(yaw, XeMatrix3(0.4f, XeVector3(0, 0, 1)));

    // Pitch alone: row 2 = (sin p, 0, cos p); roll alone: row 1 = (0, cos r, sin r).
    expectVecNear(XeMatrix3(0.f, 0.5f, 0.f).getUpRow(), XeVector3(std::sin(0.5f), 0.f, std::cos(0.5f)));
    expectVecNear(XeMatrix3(0.6f, 0.f, 0.f).getLeftRow(), XeVector3(0.f, std::cos(0.6f), std::sin(0.6f)));

    // The full product is still a rotation.
    XeMatrix3 m(0.3f, -0.7f, 2.1f);
    XeMatrix3 mt = m;
    mt.transpose();
    expectNear(m * mt, XeMatrix3());
}

TEST(XeMatrix3Construction, AngleAxisInFloatAndDouble)
{
    const XeMatrix3 quarter(F_PI_BY_TWO, XeVector3(0, 0, 2));
    // Right-handed: forward turns to left.
    expectVecNear(XeVector3(1, 0, 0) * quarter, XeVector3(0, 1, 0));
    expectBitwiseEqual(XeMatrix3(F_PI_BY_TWO, XeVector3d(0, 0, 2)), quarter);
    expectBitwiseEqual(XeMatrix3(0.8f, XeVector3(0, 0, 0)), XeMatrix3());
    expectBitwiseEqual(XeMatrix3(0.8f, XeVector3(1e-8f, 0, 0)), XeMatrix3());
}

TEST(XeMatrix3Product, ComposesLeftToRight)
{
    const XeMatrix3 a = fromRows({1, 2, 3}, {4, 5, 6}, {7, 8, 10});
    const XeMatrix3 b = fromRows({0, 1, 0}, {-1, 0, 2}, {3, 0, 1});
    const XeMatrix3 ab = a * b;
    // Row 1 of a (4, 5, 6) against the columns of b.
    expectVecNear(ab.getLeftRow(), XeVector3(4 * 0 - 5 + 18, 4 + 0 + 0, 0 + 10 + 6));

    const XeVector3 v(0.5f, -1.f, 2.f);
    expectVecNear(v * ab, (v * a) * b, 1e-4f);
    const XeVector3d vd(0.5, -1.0, 2.0);
    const XeVector3d rd = vd * ab;
    const XeVector3 rf = v * ab;
    EXPECT_NEAR(rd.x, rf.x, 1e-4);
    EXPECT_NEAR(rd.y, rf.y, 1e-4);
    EXPECT_NEAR(rd.z, rf.z, 1e-4);

    XeMatrix3 c = a;
    c *= b;
    expectBitwiseEqual(c, ab);
    // In place on itself.
    XeMatrix3 sq = a;
    sq *= sq;
    expectBitwiseEqual(sq, a * a);
}

TEST(XeMatrix3Transpose, SwapsOffDiagonalElements)
{
    XeMatrix3 m = fromRows({1, 2, 3}, {4, 5, 6}, {7, 8, 9});
    m.transpose();
    expectBitwiseEqual(m, fromRows({1, 4, 7}, {2, 5, 8}, {3, 6, 9}));
}

TEST(XeMatrix3Inequality, ExactExceptThatNaNNeverDiffers)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const XeMatrix3 a = fromRows({1, 2, 3}, {4, 5, 6}, {7, 8, 9});
    XeMatrix3 b = a;
    EXPECT_FALSE(a != b);

    b.mMatrix[2][1] = std::nextafter(8.f, 9.f);
    EXPECT_TRUE(a != b);

    XeMatrix3 with_nan = a;
    with_nan.mMatrix[1][1] = nan;
    EXPECT_FALSE(a != with_nan);
    EXPECT_FALSE(with_nan != a);
    // A NaN does not hide a real difference elsewhere.
    with_nan.mMatrix[0][0] = 0.f;
    EXPECT_TRUE(a != with_nan);
}
