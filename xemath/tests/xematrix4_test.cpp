#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "xemath.h"
#include "xematrix3.h"
#include "xematrix4.h"
#include "xequaternion.h"
#include "xesd.h"
#include "xevector3.h"
#include "xevector4.h"

namespace
{
    constexpr float kTol = 1e-5f;

    void expectNear(const XeMatrix4& a, const XeMatrix4& b, float tol = kTol)
    {
        for (int r = 0; r < 4; ++r)
        {
            for (int c = 0; c < 4; ++c)
            {
                EXPECT_NEAR(a.mMatrix[r][c], b.mMatrix[r][c], tol) << "element " << r << "," << c;
            }
        }
    }

    bool bitwiseEqual(const XeMatrix4& a, const XeMatrix4& b)
    {
        return std::memcmp(a.mMatrix, b.mMatrix, sizeof(a.mMatrix)) == 0;
    }

    XeMatrix4 sample()
    {
        XeMatrix4 m;
        m.setRows(XeVector4(1, 2, 3, 4), XeVector4(5, 6, 7, 8), XeVector4(9, 10, 11, 12),
                  XeVector4(13, 14, 15, 16));
        return m;
    }

    void expectQuatNear(const XeQuaternion& a, const XeQuaternion& b, float tol = kTol)
    {
        EXPECT_NEAR(a.x, b.x, tol);
        EXPECT_NEAR(a.y, b.y, tol);
        EXPECT_NEAR(a.z, b.z, tol);
        EXPECT_NEAR(a.w, b.w, tol);
    }
} // namespace

TEST(XeMatrix4Set, ScaleIdentityAndZero)
{
    XeMatrix4 m = sample();
    m.setScale(XeVector3(2, 3, 4));
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            const float expected = r != c ? 0.f : (r == 3 ? 1.f : float(r + 2));
            EXPECT_EQ(m.mMatrix[r][c], expected);
        }
    }
    EXPECT_FLOAT_EQ(m.determinant(), 24.f);

    m.setZero();
    EXPECT_TRUE(bitwiseEqual(m, XeMatrix4().setZero()));
    EXPECT_EQ(m.mMatrix[3][3], 0.f);
    EXPECT_TRUE(bitwiseEqual(XeMatrix4(), XeMatrix4().setScale(XeVector3(1, 1, 1))));
}

TEST(XeMatrix4Set, RotationFormsWriteAWholeAffineFrame)
{
    const XeQuaternion q(0.9f, XeVector3(1, 2, -1));
    const XeMatrix3 rot(q);
    const XeVector3 pos(4, -5, 6);

    XeMatrix4 expected; // rotation block from rot, translation pos
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            expected.mMatrix[r][c] = rot.mMatrix[r][c];
        }
    }
    expected.setTranslation(pos);
    XeMatrix4 no_translation = expected;
    no_translation.setTranslation(0, 0, 0);

    // Every form overwrites all of a dirty start.
    XeMatrix4 m = sample();
    EXPECT_TRUE(bitwiseEqual(m.setRotationTranslation(q, pos), expected));
    m = sample();
    expectNear(m.setRotationTranslation(0.9f, XeVector3(1, 2, -1), pos), expected);
    m = sample();
    EXPECT_TRUE(bitwiseEqual(m.setRotation(q), no_translation));
    EXPECT_TRUE(bitwiseEqual(XeMatrix4(q), no_translation));
    EXPECT_TRUE(bitwiseEqual(XeMatrix4(rot), no_translation));
    EXPECT_TRUE(bitwiseEqual(XeMatrix4(q, XeVector4(4, -5, 6, 99)), expected));
    expectNear(XeMatrix4(0.9f, XeVector4(1, 2, -1, 7)), no_translation);

    m = sample();
    m.setRotation(0.1f, 0.2f, 0.3f);
    EXPECT_TRUE(bitwiseEqual(m, XeMatrix4(XeMatrix3(0.1f, 0.2f, 0.3f))));
    EXPECT_FALSE(XeMatrix4(rot).getRotationBlock() != rot);
}

TEST(XeMatrix4Set, ScaleRotationTranslationScalesRowsAndKeepsColumn3)
{
    const XeQuaternion q(F_PI_BY_TWO, XeVector3(0, 0, 1));
    XeMatrix4 m = sample();
    m.setScaleRotationTranslation(XeVector3(2, 3, 4), q, XeVector3(7, 8, 9));
    const float expected[4][4] = {
        {0, 2, 0, 4}, {-3, 0, 0, 8}, {0, 0, 4, 12}, {7, 8, 9, 1}};
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_NEAR(m.mMatrix[r][c], expected[r][c], kTol) << r << "," << c;
        }
    }

    // The quaternion is not normalised first: a doubled one is not the same.
    XeMatrix4 scaled;
    scaled.setScaleRotationTranslation(XeVector3(1, 1, 1), XeQuaternion(0, 0, 0, 2), XeVector3());
    EXPECT_FLOAT_EQ(scaled.mMatrix[0][0], 1.f);
    scaled.setScaleRotationTranslation(XeVector3(1, 1, 1), XeQuaternion(0, 0, 2, 0), XeVector3());
    EXPECT_FLOAT_EQ(scaled.mMatrix[0][0], -7.f);
}

TEST(XeMatrix4Access, RowsColumnsAndTranslation)
{
    XeMatrix4 m = sample();
    EXPECT_EQ(m.getForwardRow(), XeVector4(1, 2, 3, 4));
    EXPECT_EQ(m.getLeftRow(), XeVector4(5, 6, 7, 8));
    EXPECT_EQ(m.getUpRow(), XeVector4(9, 10, 11, 12));
    EXPECT_EQ(m.getRotationBlock().getLeftRow(), XeVector3(5, 6, 7));

    m.setForwardRow(XeVector3(-1, -2, -3));
    m.setLeftRow(XeVector3(-5, -6, -7));
    m.setUpRow(XeVector3(-9, -10, -11));
    EXPECT_EQ(m.getForwardRow(), XeVector4(-1, -2, -3, 4));
    EXPECT_EQ(m.getLeftRow(), XeVector4(-5, -6, -7, 8));
    EXPECT_EQ(m.getUpRow(), XeVector4(-9, -10, -11, 12));

    m = sample();
    m.setForwardColumn(XeVector3(21, 22, 23));
    m.setLeftColumn(XeVector3(31, 32, 33));
    m.setUpColumn(XeVector3(41, 42, 43));
    EXPECT_EQ(m.getForwardRow(), XeVector4(21, 31, 41, 4));
    EXPECT_EQ(m.getUpRow(), XeVector4(23, 33, 43, 12));
    EXPECT_EQ(m.mMatrix[3][0], 13.f);

    m.setTranslation(XeVector3(1, 2, 3));
    m.translate(XeVector3(10, 20, 30));
    EXPECT_EQ(XeVector4(m.mMatrix[3]), XeVector4(11, 22, 33, 16));
    m.setTranslation(-1, -2, -3);
    EXPECT_EQ(XeVector4(m.mMatrix[3]), XeVector4(-1, -2, -3, 16));
}

TEST(XeMatrix4Arithmetic, InPlaceProductIsSafeOnItself)
{
    const XeMatrix4 a = sample();
    const XeMatrix4 square = a * a;
    EXPECT_EQ(square.mMatrix[0][0], 1 * 1 + 2 * 5 + 3 * 9 + 4 * 13);
    EXPECT_EQ(square.mMatrix[3][2], 13 * 3 + 14 * 7 + 15 * 11 + 16 * 15);

    XeMatrix4 m = a;
    m *= m;
    EXPECT_TRUE(bitwiseEqual(m, square));
}

TEST(XeMatrix4Arithmetic, RotateAndVectorProducts)
{
    const XeQuaternion q(F_PI_BY_TWO, XeVector3(0, 0, 1));
    XeMatrix4 m;
    m.setTranslation(1, 2, 3);
    m.rotate(q);
    // The translation is rotated too: rotation applies after it.
    EXPECT_TRUE(bitwiseEqual(m, [&] {
        XeMatrix4 t;
        t.setTranslation(1, 2, 3);
        return t * XeMatrix4(q);
    }()));
    const XeVector4 p = XeVector4(1, 0, 0, 1) * m;
    EXPECT_NEAR(p.x, -2.f, kTol);
    EXPECT_NEAR(p.y, 2.f, kTol);
    EXPECT_NEAR(p.z, 3.f, kTol);
    EXPECT_NEAR(p.w, 1.f, kTol);

    // A direction ignores the translation.
    const XeVector3 d = m.rotateVector(XeVector3(1, 0, 0));
    EXPECT_NEAR(d.x, 0.f, kTol);
    EXPECT_NEAR(d.y, 1.f, kTol);
    EXPECT_NEAR(d.z, 0.f, kTol);

    const XeVector4 full = XeVector4(1, 1, 1, 1) * sample();
    EXPECT_EQ(full, XeVector4(28, 32, 36, 40));
}

TEST(XeMatrix4Arithmetic, Determinant)
{
    EXPECT_FLOAT_EQ(XeMatrix4().determinant(), 1.f);
    EXPECT_FLOAT_EQ(sample().determinant(), 0.f);
    XeMatrix4 m;
    m.setRows(XeVector4(2, 0, 0, 1), XeVector4(0, 3, 1, 0), XeVector4(1, 0, 1, 0),
              XeVector4(0, 2, 0, 4));
    // Expanded by hand along row 0.
    EXPECT_FLOAT_EQ(m.determinant(), 2 * 12 - 1 * 2);
    // A rigid transform keeps volume.
    XeMatrix4 rigid;
    rigid.setRotationTranslation(1.1f, XeVector3(3, 1, 2), XeVector3(5, 6, 7));
    EXPECT_NEAR(rigid.determinant(), 1.f, kTol);
}

TEST(XeMatrix4Arithmetic, InvertRigidUndoesTheTransform)
{
    XeMatrix4 m;
    m.setRotationTranslation(XeQuaternion(F_PI_BY_TWO, XeVector3(0, 0, 1)), XeVector3(1, 2, 3));
    m.mMatrix[0][3] = 5.f; // column 3 is cleared, (3, 3) kept
    XeMatrix4 inverse = m;
    inverse.invertRigid();
    EXPECT_EQ(inverse.mMatrix[0][3], 0.f);
    EXPECT_EQ(inverse.mMatrix[3][3], 1.f);
    m.mMatrix[0][3] = 0.f;
    expectNear(inverse * m, XeMatrix4());
    expectNear(m * inverse, XeMatrix4());
}

TEST(XeMatrix4Arithmetic, Transpose)
{
    XeMatrix4 m = sample();
    m.transpose();
    EXPECT_EQ(m.getForwardRow(), XeVector4(1, 5, 9, 13));
    EXPECT_EQ(XeVector4(m.mMatrix[3]), XeVector4(4, 8, 12, 16));
    m.transpose();
    EXPECT_TRUE(bitwiseEqual(m, sample()));
}

TEST(XeMatrix4ToQuaternion, IdentityZeroAndScaledMatrices)
{
    EXPECT_EQ(XeMatrix4().toQuaternion(), XeQuaternion(0, 0, 0, 1));
    // The second branch gives (0.5, 0, 0, 0), which is then normalised.
    EXPECT_EQ(XeMatrix4().setZero().toQuaternion(), XeQuaternion(1, 0, 0, 0));
    // A positive trace is normalised here too (the 3x3 conversion alone is not).
    XeMatrix4 scaled;
    scaled.setScale(XeVector3(2, 2, 2));
    expectQuatNear(scaled.toQuaternion(), XeQuaternion(0, 0, 0, 1));

    const XeQuaternion q(0.5f, XeVector3(1, -1, 2));
    XeMatrix4 m;
    m.setRotationTranslation(q, XeVector3(1, 1, 1));
    expectQuatNear(m.toQuaternion(), q);
}

TEST(XeMatrix4ClearTiny, OnlyRotationBlockElementsInsideEpsilon)
{
    const float eps = 1.1920929e-7f;
    XeMatrix4 m;
    const float tiny = 1e-8f, below = std::nextafter(eps, 0.f);
    m.setRows(XeVector4(1, tiny, -below, tiny), XeVector4(eps, -eps, 0.5f, 0),
              XeVector4(-tiny, 2 * eps, 1, 0), XeVector4(tiny, tiny, tiny, 1));
    m.clearTinyRotationValues();
    EXPECT_EQ(m.getForwardRow(), XeVector4(1, 0, 0, tiny));
    EXPECT_EQ(m.getLeftRow(), XeVector4(eps, -eps, 0.5f, 0));
    EXPECT_EQ(m.getUpRow(), XeVector4(0, 2 * eps, 1, 0));
    EXPECT_EQ(XeVector4(m.mMatrix[3]), XeVector4(tiny, tiny, tiny, 1));
}

TEST(XeMatrix4Order, LexicographicWithNaNSkipped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const XeMatrix4 a = sample();
    EXPECT_FALSE(a < a);
    XeMatrix4 copy = a;
    EXPECT_FALSE(copy < a);
    EXPECT_FALSE(a < copy);

    XeMatrix4 later = a;
    later.mMatrix[3][3] = 17.f;
    XeMatrix4 earlier = a;
    earlier.mMatrix[0][1] = 1.f;
    earlier.mMatrix[3][3] = 100.f; // the first difference decides
    EXPECT_TRUE(a < later);
    EXPECT_FALSE(later < a);
    EXPECT_TRUE(earlier < a);
    EXPECT_FALSE(a < earlier);

    // A NaN pair counts as equal and the comparison moves on.
    XeMatrix4 n1 = a, n2 = later;
    n1.mMatrix[0][0] = nan;
    EXPECT_TRUE(n1 < n2);
    EXPECT_FALSE(n2 < n1);
    EXPECT_FALSE(n1 < a);
    EXPECT_FALSE(a < n1);
}

TEST(XeMatrix4Text, StreamOutput)
{
    std::ostringstream s;
    s << XeMatrix4();
    EXPECT_EQ(s.str(), "{ 1, 0, 0, 0; 0, 1, 0, 0; 0, 0, 1, 0; 0, 0, 0, 1 }");

    XeMatrix4 m;
    m.setTranslation(0.5f, -2.25f, 1e7f);
    std::ostringstream t;
    t << m;
    EXPECT_EQ(t.str(), "{ 1, 0, 0, 0; 0, 1, 0, 0; 0, 0, 1, 0; 0.5, -2.25, 1e+07, 1 }");
}

TEST(XeMatrix4Value, RoundTripsBitForBit)
{
    XeMatrix4 m;
    m.setRows(XeVector4(0.1f, -1e-30f, 3.4e38f, 1.f / 3.f), XeVector4(-0.f, 7.f, 1e-45f, 2.5f),
              XeVector4(std::nextafter(1.f, 2.f), -8.f, 9.f, 10.f), XeVector4(11.f, 12.f, 13.f, 14.f));
    const XeSD sd = m.getValue();
    ASSERT_TRUE(sd.isArray());
    ASSERT_EQ(sd.size(), 16u);
    EXPECT_EQ(sd.at(std::size_t(2)).toReal(), double(3.4e38f));
    EXPECT_EQ(sd.at(std::size_t(15)).toReal(), 14.0);

    XeMatrix4 back;
    back.setValue(sd);
    EXPECT_TRUE(bitwiseEqual(back, m));
}

TEST(XeMatrix4Value, ShortOrWrongValuesReadAsZero)
{
    XeSD sd = XeSD::newArray();
    sd.pushBack(XeSD(2.0));
    sd.pushBack(XeSD("3"));
    XeMatrix4 m = sample();
    m.setValue(sd);
    EXPECT_EQ(m.getForwardRow(), XeVector4(2, 3, 0, 0));
    EXPECT_EQ(XeVector4(m.mMatrix[3]), XeVector4(0, 0, 0, 0));

    m = sample();
    m.setValue(XeSD("not an array"));
    EXPECT_TRUE(bitwiseEqual(m, XeMatrix4().setZero()));
}
