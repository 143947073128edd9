#include "xecamera.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Lower bound for a value below it or not a number, else at most the
    // upper bound.
    float clampParam(float value, float lower, float upper)
    {
        if (!(value >= lower))
        {
            return lower;
        }
        return std::min(value, upper);
    }

    // The plane through p0, p1, p2 whose normal is (p1 - p0) x (p2 - p0);
    // degenerate corners give a zero normal, which never rejects anything.
    XeVector4a planeFromPoints(const XeVector3& p0, const XeVector3& p1, const XeVector3& p2)
    {
        XeVector3 n = cross(p1 - p0, p2 - p0);
        n.normalize();
        return XeVector4a(n.x, n.y, n.z, -dot(n, p0));
    }

    float planeDot(const XeVector4a& plane, const XeVector4a& p)
    {
        return plane.dot3(p).getF32(0);
    }
} // namespace

XeCamera::XeCamera()
{
    std::fill(std::begin(mPlaneMask), std::end(mPlaneMask), PLANE_MASK_NONE);
    updateFrustumSphere();
}

void XeCamera::setViewAngle(float vertical_view_angle)
{
    mView = clampParam(vertical_view_angle, MIN_FIELD_OF_VIEW, MAX_FIELD_OF_VIEW);
    updateFrustumSphere();
}

void XeCamera::setAspectRatio(float aspect_ratio)
{
    mAspect = clampParam(aspect_ratio, MIN_ASPECT_RATIO, MAX_ASPECT_RATIO);
    updateFrustumSphere();
}

void XeCamera::setNearDistance(float near_distance)
{
    mNearPlane = clampParam(near_distance, MIN_NEAR_PLANE, MAX_NEAR_PLANE);
    updateFrustumSphere();
}

void XeCamera::setFarDistance(float far_distance)
{
    mFarPlane = clampParam(far_distance, MIN_FAR_PLANE, MAX_FAR_PLANE);
    updateFrustumSphere();
}

void XeCamera::setViewHeightPixels(std::int32_t height)
{
    mViewHeightInPixels = height;
    updateFrustumSphere();
}

float XeCamera::getMinViewAngle() const
{
    // A narrow view must still be at least the minimum wide.
    return mAspect > 1.f ? MIN_FIELD_OF_VIEW : MIN_FIELD_OF_VIEW / mAspect;
}

float XeCamera::getMaxViewAngle() const
{
    // A wide view must not exceed the maximum horizontally.
    return mAspect > 1.f ? MAX_FIELD_OF_VIEW / mAspect : MAX_FIELD_OF_VIEW;
}

std::uint8_t XeCamera::octantCode(const XeVector4a& plane)
{
    std::uint8_t code = 0;
    for (int k = 0; k < 3; ++k)
    {
        if (plane[k] >= 0.f)
        {
            code |= std::uint8_t(1u << k);
        }
    }
    return code;
}

const XeVector4a& XeCamera::octantSigns(std::uint8_t code)
{
    static const XeVector4a table[8] = {
        XeVector4a(-1.f, -1.f, -1.f, 0.f), XeVector4a(1.f, -1.f, -1.f, 0.f),
        XeVector4a(-1.f, 1.f, -1.f, 0.f),  XeVector4a(1.f, 1.f, -1.f, 0.f),
        XeVector4a(-1.f, -1.f, 1.f, 0.f),  XeVector4a(1.f, -1.f, 1.f, 0.f),
        XeVector4a(-1.f, 1.f, 1.f, 0.f),   XeVector4a(1.f, 1.f, 1.f, 0.f),
    };
    return table[code & 7];
}

void XeCamera::computeAgentPlanes(const XeVector3 corners[8])
{
    std::copy(corners, corners + 8, mAgentFrustum);
    mFrustumCornerDist = (corners[5] - getOrigin()).length();

    // With the corners' winding every normal points out of the frustum.
    mAgentPlanes[PLANE_NEAR] = planeFromPoints(corners[0], corners[1], corners[2]);
    mAgentPlanes[PLANE_FAR] = planeFromPoints(corners[5], corners[4], corners[6]);
    mAgentPlanes[PLANE_LEFT] = planeFromPoints(corners[4], corners[0], corners[7]);
    mAgentPlanes[PLANE_RIGHT] = planeFromPoints(corners[1], corners[5], corners[6]);
    mAgentPlanes[PLANE_TOP] = planeFromPoints(corners[3], corners[2], corners[6]);
    mAgentPlanes[PLANE_BOTTOM] = planeFromPoints(corners[1], corners[0], corners[4]);

    for (std::uint32_t i = 0; i < mPlaneCount && i < AGENT_PLANE_USER_CLIP_NUM; ++i)
    {
        mPlaneMask[i] = octantCode(mAgentPlanes[i]);
    }
}

void XeCamera::computeRegionPlanes(const XeVector3& shift, float far_clip)
{
    // The far plane is rebuilt at far_clip from the eye, along its normal.
    const XeVector4a& far_plane = mAgentPlanes[PLANE_FAR];
    const XeVector4a eye(getOrigin().x, getOrigin().y, getOrigin().z, 0.f);
    const float e = planeDot(far_plane, eye);
    const float side = e + far_plane[3] >= 0.f ? 1.f : -1.f;
    const float far_d = side * far_clip - e;

    const XeVector4a shift4(shift.x, shift.y, shift.z, 0.f);
    for (int i = 0; i < AGENT_PLANE_USER_CLIP_NUM; ++i)
    {
        if (mPlaneMask[i] == PLANE_MASK_NONE)
        {
            continue;
        }
        const XeVector4a& p = mAgentPlanes[i];
        const float d = i == PLANE_FAR ? far_d : p[3];
        mRegionPlanes[i].set(p[0], p[1], p[2], planeDot(p, shift4) + d);
    }
}

void XeCamera::setClipPlane(const XeVector4a& plane)
{
    mPlaneCount = AGENT_PLANE_USER_CLIP_NUM;
    mAgentPlanes[PLANE_USER_CLIP] = plane;
    mPlaneMask[PLANE_USER_CLIP] = octantCode(plane);
}

bool XeCamera::planesChanged()
{
    bool changed = false;
    for (std::uint32_t i = 0; i < mPlaneCount && i < AGENT_PLANE_USER_CLIP_NUM; ++i)
    {
        if (mPlaneMask[i] != PLANE_MASK_NONE && !changed)
        {
            for (int k = 0; k < 4; ++k)
            {
                // Written so that a NaN also counts as a change.
                if (!(std::fabs(mAgentPlanes[i][k] - mLastAgentPlanes[i][k]) < 1e-5f))
                {
                    changed = true;
                }
            }
        }
        mLastAgentPlanes[i] = mAgentPlanes[i];
    }
    return changed;
}

void XeCamera::updateFrustumSphere()
{
    const float half_far = mFarPlane * 0.5f;
    mFrustCenter = transformToParent(XeVector3(half_far, 0.f, 0.f));
    mFrustRadiusSquared = (half_far * 1.05f) * half_far;
}

void XeCamera::updateFrustumSphereFromWindow(float, float, float, float)
{
    updateFrustumSphere();
}

int XeCamera::boxInPlanes(const XeVector4a& center, const XeVector4a& radius, const XeVector4a* planes,
                          int skip_plane) const
{
    const int count = static_cast<int>(std::min<std::uint32_t>(mPlaneCount, AGENT_PLANE_USER_CLIP_NUM));
    const XeVector4a* signs = &octantSigns(0);
    bool partly = false;
    for (int i = 0; i < count; ++i)
    {
        const std::uint8_t mask = mPlaneMask[i];
        if (mask >= PLANE_MASK_NUM || i == skip_plane)
        {
            continue;
        }
        const XeVector4a& plane = planes[i];
        // The octant signs pick the box corner furthest inside the plane
        // (near) and the one furthest outside (far) without branching.
        const XeVector4a offset = signs[mask] * radius;
        const float neg_d = -plane[3];
        if (planeDot(plane, center - offset) > neg_d)
        {
            return 0;
        }
        if (!partly)
        {
            partly = planeDot(plane, center + offset) > neg_d;
        }
    }
    return partly ? 1 : 2;
}

int XeCamera::boxInFrustum(const XeVector4a& center, const XeVector4a& radius,
                           const XeVector4a* planes) const
{
    return boxInPlanes(center, radius, planes ? planes : mAgentPlanes, -1);
}

int XeCamera::boxInFrustumNoFar(const XeVector4a& center, const XeVector4a& radius,
                                const XeVector4a* planes) const
{
    return boxInPlanes(center, radius, planes ? planes : mAgentPlanes, PLANE_FAR);
}

int XeCamera::sphereInFrustum(const XeVector3& center, float radius) const
{
    const XeVector4a c(center.x, center.y, center.z, 0.f);
    bool partly = false;
    for (int i = 0; i < AGENT_PLANE_NO_USER_CLIP_NUM; ++i)
    {
        if (mPlaneMask[i] == PLANE_MASK_NONE)
        {
            continue;
        }
        const float dist = planeDot(mAgentPlanes[i], c) + mAgentPlanes[i][3];
        if (dist > radius)
        {
            return 0;
        }
        if (dist > -radius)
        {
            partly = true;
        }
    }
    return partly ? 1 : 2;
}
