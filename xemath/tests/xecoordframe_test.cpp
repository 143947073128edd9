#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "xecoordframe.h"
#include "xelogcapture.h"
#include "xemath.h"
#include "xematrix3.h"
#include "xematrix4.h"
#include "xequaternion.h"

#include "vectortestutil.h"

namespace
{
    constexpr float kTol = 1e-5f;
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();

    void expectDefault(const XeCoordFrame& f)
    {
        EXPECT_EQ(f.getOrigin(), XeVector3(0, 0, 0));
        EXPECT_EQ(f.getXAxis(), XeVector3(1, 0, 0));
        EXPECT_EQ(f.getYAxis(), XeVector3(0, 1, 0));
        EXPECT_EQ(f.getZAxis(), XeVector3(0, 0, 1));
    }

    void expectOrthonormal(const XeCoordFrame& f)
    {
        EXPECT_NEAR(f.getXAxis().length(), 1.f, kTol);
        EXPECT_NEAR(f.getYAxis().length(), 1.f, kTol);
        EXPECT_NEAR(dot(f.getXAxis(), f.getYAxis()), 0.f, kTol);
        expectVecNear(f.getZAxis(), cross(f.getXAxis(), f.getYAxis()));
    }

    // A frame that is moved and turned away from the default.
    XeCoordFrame movedFrame()
    {
        XeCoordFrame f;
        f.setOrigin(4, 5, 6);
        f.rotate(0.7f, XeVector3(1, 2, 3));
        return f;
    }

    class XeCoordFrameLog : public LogCaptureTest
    {
    protected:
        int countOf(const std::string& text) const
        {
            int n = 0;
            for (const auto& m : messages())
            {
                n += m == text ? 1 : 0;
            }
            return n;
        }
    };
} // namespace

TEST(XeCoordFrame, DefaultIsTheIdentityAtZero)
{
    XeCoordFrame f;
    expectDefault(f);
    EXPECT_TRUE(f.isFinite());
}

TEST_F(XeCoordFrameLog, NonFiniteOriginWarnsOnceAndResetsTheAxesToo)
{
    const std::vector<std::function<void(XeCoordFrame&)>> bad_origins = {
        [](XeCoordFrame& f) { f.setOrigin(XeVector3(kInf, 0, 0)); },
        [](XeCoordFrame& f) { f.setOrigin(1, kNaN, 2); },
        [](XeCoordFrame& f) {
            XeCoordFrame other;
            // Reach a non-finite origin in the source without its check.
            struct Open : XeCoordFrame
            {
                void poke() { mOrigin.z = -kInf; }
            } open;
            open.poke();
            other = open;
            f.setOrigin(other);
        },
    };
    for (const auto& set_bad : bad_origins)
    {
        mCapture->mRecords.clear();
        XeCoordFrame f = movedFrame();
        set_bad(f);
        expectDefault(f);
        EXPECT_EQ(messages(), std::vector<std::string>{"Non Finite mOrigin"});
        EXPECT_EQ(mCapture->mRecords.at(0).first, XeError::LEVEL_WARN);
    }
}

TEST_F(XeCoordFrameLog, NonFiniteRotationWarnsExactlyOnceAndResetsTheOrigin)
{
    const std::vector<std::function<void(XeCoordFrame&)>> bad_turns = {
        [](XeCoordFrame& f) { f.rotate(kNaN, XeVector3(0, 0, 1)); },
        [](XeCoordFrame& f) { f.rotate(kNaN, 1.f, 0.f, 0.f); },
        [](XeCoordFrame& f) { f.rotate(XeQuaternion(kNaN, 0, 0, 1)); },
        [](XeCoordFrame& f) {
            XeMatrix3 m;
            m.mMatrix[1][0] = kInf;
            f.rotate(m);
        },
        [](XeCoordFrame& f) { f.pitch(kNaN); },
        [](XeCoordFrame& f) { f.yaw(kInf); },
        [](XeCoordFrame& f) { f.setAxes(XeVector3(1, 0, 0), XeVector3(0, kNaN, 0), XeVector3(0, 0, 1)); },
    };
    for (const auto& turn : bad_turns)
    {
        mCapture->mRecords.clear();
        XeCoordFrame f = movedFrame();
        turn(f);
        expectDefault(f);
        EXPECT_EQ(countOf("Non Finite in XeCoordFrame "), 1);
        EXPECT_EQ(messages().size(), 1u);
    }
}

TEST_F(XeCoordFrameLog, FiniteOperationsLogNothing)
{
    XeCoordFrame f = movedFrame();
    f.pitch(0.3f);
    f.yaw(-1.2f);
    f.lookAt(XeVector3(1, 1, 1), XeVector3(5, -2, 3));
    f.setAxes(movedFrame());
    EXPECT_TRUE(messages().empty());
}

TEST(XeCoordFrame, RotationAboutAZeroAxisOnlyReorthonormalises)
{
    XeCoordFrame f;
    f.setOrigin(1, 2, 3);
    f.setAxes(XeVector3(2, 0, 0), XeVector3(1, 3, 0), XeVector3(5, 5, 5));
    f.rotate(1.3f, XeVector3(0, 0, 0));
    EXPECT_EQ(f.getOrigin(), XeVector3(1, 2, 3));
    expectVecNear(f.getXAxis(), XeVector3(1, 0, 0));
    expectVecNear(f.getYAxis(), XeVector3(0, 1, 0));
    expectVecNear(f.getZAxis(), XeVector3(0, 0, 1));
}

TEST(XeCoordFrame, SetAxesKeepsVectorsAsGivenUntilARotation)
{
    XeCoordFrame f;
    f.setAxes(XeVector3(0, 3, 0), XeVector3(-2, 0, 0), XeVector3(0, 0, 7));
    EXPECT_EQ(f.getXAxis(), XeVector3(0, 3, 0));
    EXPECT_EQ(f.getYAxis(), XeVector3(-2, 0, 0));
    EXPECT_EQ(f.getZAxis(), XeVector3(0, 0, 7));
    f.rotate(XeMatrix3());
    expectVecNear(f.getXAxis(), XeVector3(0, 1, 0));
    expectVecNear(f.getYAxis(), XeVector3(-1, 0, 0));
    expectVecNear(f.getZAxis(), XeVector3(0, 0, 1));
}

TEST(XeCoordFrame, YawAndPitchTurnAboutTheFramesOwnAxes)
{
    XeCoordFrame f;
    f.yaw(F_PI_BY_TWO);
    expectVecNear(f.getXAxis(), XeVector3(0, 1, 0));
    expectVecNear(f.getYAxis(), XeVector3(-1, 0, 0));
    expectVecNear(f.getZAxis(), XeVector3(0, 0, 1));

    // Now Y is (-1, 0, 0); a positive pitch about it lowers the view.
    f.pitch(F_PI_BY_TWO);
    expectVecNear(f.getXAxis(), XeVector3(0, 0, -1));
    expectVecNear(f.getYAxis(), XeVector3(-1, 0, 0));
    expectVecNear(f.getZAxis(), XeVector3(0, 1, 0));

    XeCoordFrame g;
    g.pitch(F_PI_BY_TWO);
    expectVecNear(g.getXAxis(), XeVector3(0, 0, -1));
    expectVecNear(g.getZAxis(), XeVector3(1, 0, 0));
}

TEST(XeCoordFrame, RotateFormsAgree)
{
    const XeVector3 axis(1, -2, 0.5f);
    const float angle = 0.9f;
    XeCoordFrame by_angle = movedFrame(), by_floats = movedFrame(), by_quat = movedFrame(),
                 by_matrix = movedFrame();
    by_angle.rotate(angle, axis);
    by_floats.rotate(angle, axis.x, axis.y, axis.z);
    by_quat.rotate(XeQuaternion(angle, axis));
    by_matrix.rotate(XeMatrix3(angle, axis));
    for (const XeCoordFrame* f : {&by_floats, &by_quat, &by_matrix})
    {
        expectVecNear(f->getXAxis(), by_angle.getXAxis());
        expectVecNear(f->getYAxis(), by_angle.getYAxis());
        expectVecNear(f->getZAxis(), by_angle.getZAxis());
    }
    expectOrthonormal(by_angle);
    EXPECT_EQ(by_angle.getOrigin(), XeVector3(4, 5, 6));

    // getQuaternion gives the rotation that built the frame.
    XeCoordFrame turned;
    turned.rotate(angle, axis);
    const XeQuaternion q = turned.getQuaternion();
    const XeQuaternion expected(angle, axis);
    const float sign = dot(q, expected) < 0.f ? -1.f : 1.f;
    EXPECT_NEAR(q.x, sign * expected.x, kTol);
    EXPECT_NEAR(q.y, sign * expected.y, kTol);
    EXPECT_NEAR(q.z, sign * expected.z, kTol);
    EXPECT_NEAR(q.w, sign * expected.w, kTol);
}

TEST(XeCoordFrame, LookAlongAndLookAt)
{
    XeCoordFrame f;
    // Looking straight along the up hint.
    f.lookAlong(XeVector3(0, 0, 1), XeVector3(0, 0, 1));
    expectVecNear(f.getXAxis(), XeVector3(0, 0, 1));
    expectVecNear(f.getYAxis(), XeVector3(0, 1, 0));
    expectVecNear(f.getZAxis(), XeVector3(-1, 0, 0));

    XeCoordFrame g = movedFrame();
    g.lookAt(XeVector3(1, 2, 3), XeVector3(11, 2, 3));
    EXPECT_EQ(g.getOrigin(), XeVector3(1, 2, 3));
    expectVecNear(g.getXAxis(), XeVector3(1, 0, 0));
    expectVecNear(g.getYAxis(), XeVector3(0, 1, 0));
    expectVecNear(g.getZAxis(), XeVector3(0, 0, 1));

    g.lookAt(XeVector3(0, 0, 0), XeVector3(0, 5, 0), XeVector3(0, 0, 2));
    expectVecNear(g.getXAxis(), XeVector3(0, 1, 0));
    expectVecNear(g.getYAxis(), XeVector3(-1, 0, 0));
    expectVecNear(g.getZAxis(), XeVector3(0, 0, 1));
}

TEST_F(XeCoordFrameLog, NonFiniteLookAlongChangesAndLogsNothing)
{
    const XeCoordFrame before = movedFrame();
    const XeVector3 bad[] = {XeVector3(kNaN, 1, 0), XeVector3(kInf, 0, 0)};
    for (const XeVector3& v : bad)
    {
        XeCoordFrame f = before;
        f.lookAlong(v, XeVector3(0, 0, 1));
        f.lookAlong(XeVector3(1, 0, 0), v);
        EXPECT_EQ(f.getOrigin(), before.getOrigin());
        EXPECT_EQ(f.getXAxis(), before.getXAxis());
        EXPECT_EQ(f.getYAxis(), before.getYAxis());
        EXPECT_EQ(f.getZAxis(), before.getZAxis());
    }
    EXPECT_TRUE(messages().empty());
}

TEST(XeCoordFrame, LocalAndParentConversionsAreInverse)
{
    const XeCoordFrame f = movedFrame();
    const XeVector3 p(0.5f, -3.f, 2.f);
    expectVecNear(f.rotateToLocal(f.rotateToParent(p)), p);
    expectVecNear(f.transformToParent(p), f.getOrigin() + f.rotateToParent(p));
    expectVecNear(f.rotateToParent(XeVector3(1, 0, 0)), f.getXAxis());

    // The local matrix takes parent points to frame points and leaves
    // column 3 alone.
    XeMatrix4 m;
    m.mMatrix[0][3] = 9.f;
    m.mMatrix[3][3] = 8.f;
    f.toLocalMatrix(m);
    EXPECT_EQ(m.mMatrix[0][3], 9.f);
    EXPECT_EQ(m.mMatrix[3][3], 8.f);
    m.mMatrix[3][3] = 1.f;
    const XeVector3 parent = f.transformToParent(p);
    const XeVector4 local = XeVector4(parent, 1.f) * m;
    expectVecNear(XeVector3(local), p, 1e-4f);
}

TEST(XeCoordFrame, OpenGLMatrices)
{
    XeCoordFrame f;
    f.setOrigin(1, 2, 3);
    float out[16];
    std::fill(std::begin(out), std::end(out), 7.f);
    f.toOpenGLViewMatrix(out);
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1};
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(out[i], expected[i]) << i;
    }

    // A turned frame: the same numbers as the local matrix, column-major.
    const XeCoordFrame g = movedFrame();
    XeMatrix4 local;
    g.toLocalMatrix(local);
    g.toOpenGLViewMatrix(out);
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_EQ(out[r * 4 + c], local.mMatrix[r][c]) << r << "," << c;
        }
    }
    float rot[16];
    g.toOpenGLRotationMatrix(rot);
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ(rot[i], out[i]) << i;
    }
    EXPECT_EQ(rot[12], 0.f);
    EXPECT_EQ(rot[13], 0.f);
    EXPECT_EQ(rot[14], 0.f);
    EXPECT_EQ(rot[15], 1.f);
}

TEST(XeCoordFrame, GLAxesMatrixTurnsForwardLeftUpIntoRightUpBack)
{
    const XeCoordFrame f = movedFrame();
    XeMatrix4 m;
    m.setTranslation(4, 5, 6);
    m.mMatrix[1][3] = 2.f;
    f.toGLAxesMatrix(m);
    EXPECT_EQ(m.getRotationBlock().getForwardRow(), -f.getYAxis());
    EXPECT_EQ(m.getRotationBlock().getLeftRow(), f.getZAxis());
    EXPECT_EQ(m.getRotationBlock().getUpRow(), -f.getXAxis());
    EXPECT_EQ(XeVector4(m.mMatrix[3]), XeVector4(4, 5, 6, 1));
    EXPECT_EQ(m.mMatrix[1][3], 2.f);
}
