#include <gtest/gtest.h>

#include "xevector4.h"

TEST(Vector4, ScaleByVectorMultipliesAllFourComponents)
{
    XeVector4 v(1.f, 2.f, 3.f, 4.f);
    v.scaleByVector(XeVector4(2.f, -1.f, 0.5f, 3.f));
    EXPECT_EQ(v, XeVector4(2.f, -2.f, 1.5f, 12.f));
}
