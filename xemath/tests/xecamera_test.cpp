#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "xecamera.h"
#include "xemath.h"

namespace
{
    constexpr float kTol = 1e-5f;
    const float kNaN = std::numeric_limits<float>::quiet_NaN();

    XeVector4a v4(float x, float y, float z, float w = 0.f) { return XeVector4a(x, y, z, w); }

    // A frustum looking along +X from the eye at `eye`: the near face at
    // distance 1 is 2 x 2, the far face at distance 10 is 20 x 20. Corners
    // bottom-left, bottom-right, top-right, top-left as seen from the eye
    // (left is +Y, up is +Z).
    void boxFrustumCorners(XeVector3 out[8], const XeVector3& eye = XeVector3())
    {
        const float d[2] = {1.f, 10.f};
        for (int face = 0; face < 2; ++face)
        {
            const float s = d[face];
            out[face * 4 + 0] = eye + XeVector3(s, s, -s);
            out[face * 4 + 1] = eye + XeVector3(s, -s, -s);
            out[face * 4 + 2] = eye + XeVector3(s, -s, s);
            out[face * 4 + 3] = eye + XeVector3(s, s, s);
        }
    }

    class XeCameraPlanes : public testing::Test
    {
    protected:
        void SetUp() override
        {
            boxFrustumCorners(mCorners);
            mCamera.computeAgentPlanes(mCorners);
        }

        int box(const XeVector3& c, float half) const
        {
            return mCamera.boxInFrustum(v4(c.x, c.y, c.z), v4(half, half, half));
        }
        int boxNoFar(const XeVector3& c, float half) const
        {
            return mCamera.boxInFrustumNoFar(v4(c.x, c.y, c.z), v4(half, half, half));
        }

        void expectPlane(const XeVector4a& p, float a, float b, float c, float d, float tol = kTol)
        {
            EXPECT_NEAR(p[0], a, tol);
            EXPECT_NEAR(p[1], b, tol);
            EXPECT_NEAR(p[2], c, tol);
            EXPECT_NEAR(p[3], d, tol);
        }

        XeVector3 mCorners[8];
        XeCamera mCamera;
    };

    const float kR = std::sqrt(0.5f);
} // namespace

TEST(XeCameraParameters, Defaults)
{
    XeCamera cam;
    EXPECT_FLOAT_EQ(cam.getViewAngle(), F_PI / 3.f);
    EXPECT_FLOAT_EQ(cam.getAspectRatio(), 4.f / 3.f);
    EXPECT_EQ(cam.getNearDistance(), 0.25f);
    EXPECT_EQ(cam.getFarDistance(), 64.f);
    EXPECT_EQ(cam.getViewHeightPixels(), -1);
    EXPECT_EQ(cam.getPlaneCount(), 6u);
    for (int i = 0; i < XeCamera::PLANE_MASK_NUM; ++i)
    {
        EXPECT_EQ(cam.getPlaneMask(i), XeCamera::PLANE_MASK_NONE);
    }
    // Before any planes exist everything is fully inside.
    EXPECT_EQ(cam.boxInFrustum(v4(1e6f, -1e6f, 0), v4(1, 1, 1)), 2);
    EXPECT_EQ(cam.boxInFrustumNoFar(v4(0, 0, 0), v4(1e9f, 1, 1)), 2);
    EXPECT_EQ(cam.sphereInFrustum(XeVector3(-5000, 0, 0), 1.f), 2);
}

TEST(XeCameraParameters, SettersClampToTheirLimits)
{
    const struct
    {
        void (XeCamera::*set)(float);
        float (XeCamera::*get)() const;
        float in;
        float stored;
    } cases[] = {
        {&XeCamera::setViewAngle, &XeCamera::getViewAngle, 0.f, 0.08726646f},
        {&XeCamera::setViewAngle, &XeCamera::getViewAngle, 4.f, 3.054326f},
        {&XeCamera::setViewAngle, &XeCamera::getViewAngle, kNaN, 0.08726646f},
        {&XeCamera::setViewAngle, &XeCamera::getViewAngle, 1.f, 1.f},
        {&XeCamera::setAspectRatio, &XeCamera::getAspectRatio, 100.f, 50.f},
        {&XeCamera::setAspectRatio, &XeCamera::getAspectRatio, 0.001f, 0.02f},
        {&XeCamera::setAspectRatio, &XeCamera::getAspectRatio, kNaN, 0.02f},
        {&XeCamera::setNearDistance, &XeCamera::getNearDistance, 2000.f, 1023.9f},
        {&XeCamera::setNearDistance, &XeCamera::getNearDistance, -1.f, 0.1f},
        {&XeCamera::setFarDistance, &XeCamera::getFarDistance, 0.1f, 0.2f},
        {&XeCamera::setFarDistance, &XeCamera::getFarDistance, 1e6f, 100000.f},
        {&XeCamera::setFarDistance, &XeCamera::getFarDistance, 500.f, 500.f},
    };
    for (const auto& c : cases)
    {
        XeCamera cam;
        (cam.*c.set)(c.in);
        EXPECT_EQ((cam.*c.get)(), c.stored) << c.in;
    }
    XeCamera cam;
    cam.setViewHeightPixels(-7);
    EXPECT_EQ(cam.getViewHeightPixels(), -7);
}

TEST(XeCameraParameters, ViewAngleLimitsFollowTheAspectRatio)
{
    const struct
    {
        float aspect, min, max;
    } cases[] = {
        {2.f, 0.08726646f, 1.527163f},
        {0.5f, 0.17453292f, 3.054326f},
        {1.f, 0.08726646f, 3.054326f},
    };
    for (const auto& c : cases)
    {
        XeCamera cam;
        cam.setAspectRatio(c.aspect);
        EXPECT_FLOAT_EQ(cam.getMinViewAngle(), c.min) << c.aspect;
        EXPECT_FLOAT_EQ(cam.getMaxViewAngle(), c.max) << c.aspect;
    }
}

TEST(XeCameraParameters, FrustumSphereFollowsSettersNotFrameMoves)
{
    XeCamera cam;
    EXPECT_EQ(cam.getFrustumCenter(), XeVector3(32, 0, 0));
    EXPECT_FLOAT_EQ(cam.getFrustumRadiusSquared(), 1075.2f);

    cam.setOrigin(1, 2, 3);
    cam.yaw(F_PI_BY_TWO);
    EXPECT_EQ(cam.getFrustumCenter(), XeVector3(32, 0, 0));
    cam.setFarDistance(10.f);
    EXPECT_NEAR(cam.getFrustumCenter().x, 1.f, kTol);
    EXPECT_NEAR(cam.getFrustumCenter().y, 7.f, kTol);
    EXPECT_NEAR(cam.getFrustumCenter().z, 3.f, kTol);
    EXPECT_FLOAT_EQ(cam.getFrustumRadiusSquared(), 5.f * 1.05f * 5.f);

    cam.setFarDistance(64.f);
    cam.setOrigin(0, 0, 0);
    cam.updateFrustumSphereFromWindow(0.f, 0.f, 640.f, 480.f);
    EXPECT_NEAR(cam.getFrustumCenter().y, 32.f, kTol);
}

TEST(XeCameraOctants, TableAndCodes)
{
    for (int code = 0; code < 8; ++code)
    {
        const XeVector4a& s = XeCamera::octantSigns(std::uint8_t(code));
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(s[k], (code >> k) & 1 ? 1.f : -1.f) << code << "," << k;
        }
        EXPECT_EQ(s[3], 0.f);
    }
    EXPECT_EQ(XeCamera::octantCode(v4(0, 0, 0, -5)), 7);
    EXPECT_EQ(XeCamera::octantCode(v4(-1, 0.5f, -0.f, 1)), 2 | 4);
    EXPECT_EQ(XeCamera::octantCode(v4(kNaN, 1, kNaN)), 2);
    EXPECT_EQ(XeCamera::octantCode(v4(-1, -1, -1)), 0);
}

TEST_F(XeCameraPlanes, PlanesPointOutOfTheFrustum)
{
    EXPECT_EQ(mCamera.getPlaneCount(), 6u);
    expectPlane(mCamera.getAgentPlane(XeCamera::PLANE_NEAR), -1, 0, 0, 1);
    expectPlane(mCamera.getAgentPlane(XeCamera::PLANE_FAR), 1, 0, 0, -10);
    expectPlane(mCamera.getAgentPlane(XeCamera::PLANE_LEFT), -kR, kR, 0, 0);
    expectPlane(mCamera.getAgentPlane(XeCamera::PLANE_RIGHT), -kR, -kR, 0, 0);
    expectPlane(mCamera.getAgentPlane(XeCamera::PLANE_TOP), -kR, 0, kR, 0);
    expectPlane(mCamera.getAgentPlane(XeCamera::PLANE_BOTTOM), -kR, 0, -kR, 0);
    EXPECT_EQ(mCamera.getPlaneMask(XeCamera::PLANE_NEAR), 2 | 4); // (-1, +0, +0)
    EXPECT_EQ(mCamera.getPlaneMask(XeCamera::PLANE_FAR), 7);
    EXPECT_EQ(mCamera.getPlaneMask(XeCamera::PLANE_BOTTOM), 2);
    EXPECT_EQ(mCamera.getPlaneMask(XeCamera::PLANE_USER_CLIP), XeCamera::PLANE_MASK_NONE);
    EXPECT_NEAR(mCamera.getFrustumCornerDistance(), std::sqrt(300.f), 1e-4f);
    EXPECT_EQ(mCamera.getAgentFrustum()[6], mCorners[6]);
}

TEST_F(XeCameraPlanes, BoxTests)
{
    const struct
    {
        XeVector3 centre;
        float half;
        int full, no_far;
    } cases[] = {
        {{5, 0, 0}, 1, 2, 2},        // well inside
        {{20, 0, 0}, 1, 0, 2},       // beyond the far plane only
        {{20, 19.5f, 0}, 1, 0, 1},   // beyond far, crossing the left plane
        {{1, 0, 0}, 0.5f, 1, 1},     // straddles the near plane
        {{-5, 0, 0}, 1, 0, 0},       // behind the eye
        {{5, 30, 0}, 1, 0, 0},       // far out to the left
        {{5, 0, -30}, 1, 0, 0},      // far below
        {{11, 0, 0}, 1, 1, 2},       // nearest corner exactly on the far plane: not outside
        {{11.001f, 0, 0}, 1, 0, 2},  // a hair further
        {{5, 0, 0}, 100, 1, 1},      // a box around the whole frustum
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(box(c.centre, c.half), c.full) << c.centre.x << "," << c.centre.y << "," << c.centre.z;
        EXPECT_EQ(boxNoFar(c.centre, c.half), c.no_far)
            << c.centre.x << "," << c.centre.y << "," << c.centre.z;
    }
    // The w lanes are not part of the test.
    EXPECT_EQ(mCamera.boxInFrustum(v4(5, 0, 0, 1e9f), v4(1, 1, 1, -1e9f)), 2);
}

TEST_F(XeCameraPlanes, SphereTests)
{
    const struct
    {
        XeVector3 centre;
        float radius;
        int expected;
    } cases[] = {
        {{5, 0, 0}, 1, 2},
        {{12, 0, 0}, 2, 1},       // exactly one radius beyond the far plane: not rejected
        {{12, 0, 0}, 1.999f, 0},
        {{5, 5, 0}, 1, 1},        // straddles the left plane
        {{5, -5 - 2 * kR * 10, 0}, 1, 0},
        {{0.5f, 0, 0}, 0.2f, 0},  // in front of the near plane
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(mCamera.sphereInFrustum(c.centre, c.radius), c.expected)
            << c.centre.x << "," << c.centre.y << " r " << c.radius;
    }
}

TEST_F(XeCameraPlanes, ClipPlaneLimitsBoxesButNotSpheres)
{
    // Inside is z <= 2.
    mCamera.setClipPlane(v4(0, 0, 1, -2));
    EXPECT_EQ(mCamera.getPlaneCount(), 7u);
    EXPECT_EQ(mCamera.getPlaneMask(XeCamera::PLANE_USER_CLIP), 7);
    EXPECT_EQ(mCamera.getClipPlane()[3], -2.f);

    EXPECT_EQ(box({8, 0, 4}, 0.5f), 0);
    EXPECT_EQ(boxNoFar({8, 0, 4}, 0.5f), 0);
    EXPECT_EQ(box({8, 0, 2}, 0.5f), 1);
    EXPECT_EQ(mCamera.sphereInFrustum(XeVector3(8, 0, 4), 0.5f), 2);

    // Recomputing the frustum keeps the clip plane in use.
    mCamera.computeAgentPlanes(mCorners);
    EXPECT_EQ(box({8, 0, 4}, 0.5f), 0);

    mCamera.clearClipPlane();
    EXPECT_EQ(mCamera.getPlaneCount(), 6u);
    EXPECT_EQ(mCamera.getPlaneMask(XeCamera::PLANE_USER_CLIP), 7);
    EXPECT_EQ(box({8, 0, 4}, 0.5f), 2);
}

TEST(XeCameraClipPlane, WorksOnItsOwnBeforeTheFrustumExists)
{
    XeCamera cam;
    cam.setClipPlane(v4(0, 0, -1, 0)); // inside is z >= 0
    EXPECT_EQ(cam.boxInFrustum(v4(0, 0, -5), v4(1, 1, 1)), 0);
    EXPECT_EQ(cam.boxInFrustum(v4(0, 0, 5), v4(1, 1, 1)), 2);
    EXPECT_EQ(cam.boxInFrustum(v4(0, 0, 0), v4(1, 1, 1)), 1);
}

TEST_F(XeCameraPlanes, PlanesChangedReportsEachMoveOnce)
{
    // The first call compares against the all-zero previous planes.
    EXPECT_TRUE(mCamera.planesChanged());
    EXPECT_FALSE(mCamera.planesChanged());

    XeVector3 moved[8];
    boxFrustumCorners(moved, XeVector3(0, 1e-4f, 0));
    mCamera.computeAgentPlanes(moved);
    EXPECT_TRUE(mCamera.planesChanged());
    EXPECT_FALSE(mCamera.planesChanged());

    boxFrustumCorners(moved, XeVector3(0, 1.01e-4f, 0));
    mCamera.computeAgentPlanes(moved);
    EXPECT_FALSE(mCamera.planesChanged());

    // The clip plane counts once it is in use.
    mCamera.setClipPlane(v4(0, 0, 1, -2));
    EXPECT_TRUE(mCamera.planesChanged());
    EXPECT_FALSE(mCamera.planesChanged());
}

TEST_F(XeCameraPlanes, RegionPlanesShiftEachPlaneAlongItsNormal)
{
    mCamera.computeRegionPlanes(XeVector3(0, 0, 0), 10.f);
    for (int i = 0; i < XeCamera::AGENT_PLANE_NO_USER_CLIP_NUM; ++i)
    {
        const XeVector4a& a = mCamera.getAgentPlane(i);
        expectPlane(mCamera.getRegionPlane(i), a[0], a[1], a[2], a[3]);
    }

    const XeVector3 shift(-20, 3, -4);
    mCamera.computeRegionPlanes(shift, 10.f);
    for (int i = 0; i < XeCamera::AGENT_PLANE_NO_USER_CLIP_NUM; ++i)
    {
        const XeVector4a& a = mCamera.getAgentPlane(i);
        const float ns = a[0] * shift.x + a[1] * shift.y + a[2] * shift.z;
        expectPlane(mCamera.getRegionPlane(i), a[0], a[1], a[2], a[3] + ns);
    }

    // A region-space box is tested against the region planes: the region
    // point p is the agent point p + shift.
    const XeVector3 agent(5, 0, 0);
    const XeVector3 region = agent - shift;
    EXPECT_EQ(mCamera.boxInFrustum(v4(region.x, region.y, region.z), v4(1, 1, 1),
                                   mCamera.getRegionPlanes()),
              2);
    EXPECT_EQ(mCamera.boxInFrustum(v4(agent.x, agent.y, agent.z), v4(1, 1, 1),
                                   mCamera.getRegionPlanes()),
              0);

    // The far plane is pulled to the given distance from the eye.
    mCamera.computeRegionPlanes(XeVector3(0, 0, 0), 25.f);
    expectPlane(mCamera.getRegionPlane(XeCamera::PLANE_FAR), 1, 0, 0, -25);
    expectPlane(mCamera.getRegionPlane(XeCamera::PLANE_NEAR), -1, 0, 0, 1);
}

TEST(XeCameraRegionPlanes, FarPlaneIsMeasuredFromTheEye)
{
    const XeVector3 eye(100, 50, 20);
    XeCamera cam;
    cam.setOrigin(eye);
    XeVector3 corners[8];
    boxFrustumCorners(corners, eye);
    cam.computeAgentPlanes(corners);
    const XeVector4a& far_plane = cam.getAgentPlane(XeCamera::PLANE_FAR);
    EXPECT_NEAR(far_plane[3], -110.f, 1e-3f);

    cam.computeRegionPlanes(XeVector3(0, 0, 0), 10.f);
    EXPECT_NEAR(cam.getRegionPlane(XeCamera::PLANE_FAR)[3], -110.f, 1e-3f);
    cam.computeRegionPlanes(XeVector3(0, 0, 0), 30.f);
    EXPECT_NEAR(cam.getRegionPlane(XeCamera::PLANE_FAR)[3], -130.f, 1e-3f);

    // Planes never computed keep their old region plane.
    EXPECT_EQ(cam.getRegionPlane(XeCamera::PLANE_USER_CLIP)[3], 0.f);
}
