#pragma once

// Closeness checks for three-component vectors, shared by the math tests:
// every component must lie within the tolerance of the expected one.

#include "xevector3.h"

#include <gtest/gtest.h>

#include <string>

constexpr float kVectorTolerance = 1e-5f;

// what, when given, names the checked value in a failure.
inline void expectVecNear(const XeVector3& actual, const XeVector3& expected,
                          float tol = kVectorTolerance, const std::string& what = {})
{
    EXPECT_NEAR(actual.x, expected.x, tol) << what;
    EXPECT_NEAR(actual.y, expected.y, tol) << what;
    EXPECT_NEAR(actual.z, expected.z, tol) << what;
}

inline void expectVecNear(const XeVector3& actual, const XeVector3& expected, const std::string& what)
{
    expectVecNear(actual, expected, kVectorTolerance, what);
}

inline void expectVec(const XeVector3& v, float x, float y, float z, float tol = kVectorTolerance)
{
    expectVecNear(v, XeVector3(x, y, z), tol);
}
