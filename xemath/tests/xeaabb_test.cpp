#include <gtest/gtest.h>

#include "xeaabb.h"
#include "xevector3.h"
#include "xevector4a.h"

namespace
{
void expectLanes(const XeVector4a& v, float x, float y, float z, float w, const char* what)
{
    EXPECT_FLOAT_EQ(v[0], x) << what;
    EXPECT_FLOAT_EQ(v[1], y) << what;
    EXPECT_FLOAT_EQ(v[2], z) << what;
    EXPECT_FLOAT_EQ(v[3], w) << what;
}
} // namespace

TEST(TransformBox, IdentityReturnsTheBox)
{
    const XeVector4a identity[4] = {XeVector4a(1.f, 0.f, 0.f, 0.f), XeVector4a(0.f, 1.f, 0.f, 0.f),
                                    XeVector4a(0.f, 0.f, 1.f, 0.f), XeVector4a(0.f, 0.f, 0.f, 1.f)};
    const XeVector4a box[2] = {XeVector4a(-1.f, -2.f, -3.f, 0.f), XeVector4a(4.f, 5.f, 6.f, 0.f)};
    XeVector4a out[2];
    transformBox(identity, box, out);
    expectLanes(out[0], -1.f, -2.f, -3.f, 1.f, "min");
    expectLanes(out[1], 4.f, 5.f, 6.f, 1.f, "max");
}

TEST(TransformBox, RotatedScaledAndMovedBoxIsBoundedByItsCorners)
{
    // A quarter turn about z (x -> y, y -> -x), z doubled, moved by (10, 20, 30).
    const XeVector4a matrix[4] = {XeVector4a(0.f, 1.f, 0.f, 0.f), XeVector4a(-1.f, 0.f, 0.f, 0.f),
                                  XeVector4a(0.f, 0.f, 2.f, 0.f), XeVector4a(10.f, 20.f, 30.f, 1.f)};
    XeVector4a box[2] = {XeVector4a(-1.f, -2.f, -3.f, 0.f), XeVector4a(1.f, 2.f, 3.f, 0.f)};
    // The output may be the input.
    transformBox(matrix, box, box);
    expectLanes(box[0], 8.f, 19.f, 24.f, 1.f, "min");
    expectLanes(box[1], 12.f, 21.f, 36.f, 1.f, "max");
}

TEST(ExtendBox, GrowsOnlyTheAxesThePointLeaves)
{
    XeVector3 min(0.f, 0.f, 0.f);
    XeVector3 max(1.f, 1.f, 1.f);
    extendBox(min, max, XeVector3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(min, XeVector3(0.f, 0.f, 0.f));
    EXPECT_EQ(max, XeVector3(1.f, 1.f, 1.f));
    extendBox(min, max, XeVector3(-2.f, 0.5f, 3.f));
    EXPECT_EQ(min, XeVector3(-2.f, 0.f, 0.f));
    EXPECT_EQ(max, XeVector3(1.f, 1.f, 3.f));
}
