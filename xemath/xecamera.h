#pragma once

#include <cstdint>

#include "xecoordframe.h"
#include "xevector3.h"
#include "xevector4a.h"

// A viewing frustum on a coordinate frame: the origin is the eye, X the
// viewing direction, Y left and Z up. Holds the projection parameters with
// their limits, up to seven frustum planes in agent space (plus a copy moved
// into a region's space) and answers the culling tests.
//
// A plane is (a, b, c, d) with an outward unit normal (a, b, c); a point p is
// on the inner side when a*p.x + b*p.y + c*p.z + d <= 0. The tests answer 0
// (outside), 1 (partly inside) or 2 (fully inside). Until computeAgentPlanes
// has run no plane is in use and every test answers 2.
class XeCamera : public XeCoordFrame
{
public:
    // Plane indices.
    enum
    {
        PLANE_LEFT = 0,
        PLANE_RIGHT = 1,
        PLANE_NEAR = 2,
        PLANE_BOTTOM = 3,
        PLANE_TOP = 4,
        PLANE_FAR = 5,
        PLANE_USER_CLIP = 6,
        AGENT_PLANE_NO_USER_CLIP_NUM = 6,
        AGENT_PLANE_USER_CLIP_NUM = 7,
        PLANE_MASK_NUM = 8
    };
    // Mask of a plane that is not in use; a plane in use has its octant
    // code 0..7 (bit k set when normal component k is >= 0).
    static constexpr std::uint8_t PLANE_MASK_NONE = 0xFF;

    static constexpr float MIN_FIELD_OF_VIEW = 0.08726646f; // 5 degrees
    static constexpr float MAX_FIELD_OF_VIEW = 3.054326f;   // 175 degrees
    static constexpr float MIN_ASPECT_RATIO = 0.02f;
    static constexpr float MAX_ASPECT_RATIO = 50.f;
    static constexpr float MIN_NEAR_PLANE = 0.1f;
    static constexpr float MAX_NEAR_PLANE = 1023.9f;
    static constexpr float MIN_FAR_PLANE = 0.2f;
    static constexpr float MAX_FAR_PLANE = 100000.f;

    static constexpr float DEFAULT_FIELD_OF_VIEW = 1.0471976f; // pi / 3
    static constexpr float DEFAULT_ASPECT_RATIO = 1.3333334f;  // 4 / 3
    static constexpr float DEFAULT_NEAR_PLANE = 0.25f;
    static constexpr float DEFAULT_FAR_PLANE = 64.f;

    XeCamera();
    virtual ~XeCamera() = default;

    // The setters clamp (a value below the lower bound or not a number
    // gives the lower bound) and then recompute the bounding sphere.
    virtual void setViewAngle(float vertical_view_angle);
    void setAspectRatio(float aspect_ratio);
    void setNearDistance(float near_distance);
    void setFarDistance(float far_distance);
    void setViewHeightPixels(std::int32_t height);

    float getViewAngle() const { return mView; }
    float getAspectRatio() const { return mAspect; }
    float getNearDistance() const { return mNearPlane; }
    float getFarDistance() const { return mFarPlane; }
    std::int32_t getViewHeightPixels() const { return mViewHeightInPixels; }

    // Vertical angles that keep the horizontal angle within the limits too.
    float getMinViewAngle() const;
    float getMaxViewAngle() const;

    // Builds planes 0 to 5 from the frustum's corners in agent space: 0..3 on
    // the near plane, 4..7 on the far plane, each four bottom-left,
    // bottom-right, top-right, top-left as seen from the eye.
    void computeAgentPlanes(const XeVector3 corners[8]);
    // Moves the planes in use into a region's space (agent point = region
    // point + shift), with the far plane pulled to far_clip from the eye.
    void computeRegionPlanes(const XeVector3& shift, float far_clip);

    void setClipPlane(const XeVector4a& plane);
    // Stops the tests using the clip plane; the plane itself is kept.
    void clearClipPlane() { mPlaneCount = AGENT_PLANE_NO_USER_CLIP_NUM; }
    XeVector4a getClipPlane() const { return mAgentPlanes[PLANE_USER_CLIP]; }

    // True when a plane in use moved by 1e-5 or more since the last call.
    bool planesChanged();

    // The bounding sphere: centre half the far distance along the view,
    // squared radius (far/2 * 1.05) * (far/2). The frame moving does not
    // update it; the next setter or recompute does.
    void updateFrustumSphere();
    // The viewer camera's form; the window does not change the result.
    void updateFrustumSphereFromWindow(float left, float bottom, float right, float top);

    // Box given by its centre and half-extent (x, y, z; w ignored), tested
    // against the agent planes or the planes given (the region planes for
    // boxes in region space).
    int boxInFrustum(const XeVector4a& center, const XeVector4a& radius,
                     const XeVector4a* planes = nullptr) const;
    // The same without the far plane.
    int boxInFrustumNoFar(const XeVector4a& center, const XeVector4a& radius,
                          const XeVector4a* planes = nullptr) const;
    // Against the agent planes 0 to 5, never the clip plane.
    int sphereInFrustum(const XeVector3& center, float radius) const;

    const XeVector4a& getAgentPlane(int index) const { return mAgentPlanes[index]; }
    const XeVector4a* getAgentPlanes() const { return mAgentPlanes; }
    const XeVector4a& getRegionPlane(int index) const { return mRegionPlanes[index]; }
    const XeVector4a* getRegionPlanes() const { return mRegionPlanes; }
    std::uint8_t getPlaneMask(int index) const { return mPlaneMask[index]; }
    std::uint32_t getPlaneCount() const { return mPlaneCount; }
    const XeVector3& getFrustumCenter() const { return mFrustCenter; }
    float getFrustumRadiusSquared() const { return mFrustRadiusSquared; }
    const XeVector3* getAgentFrustum() const { return mAgentFrustum; }
    float getFrustumCornerDistance() const { return mFrustumCornerDist; }

    // The octant code of a plane's normal.
    static std::uint8_t octantCode(const XeVector4a& plane);
    // The sign vector of an octant code: component k is +1 when bit k is
    // set, else -1; w is 0.
    static const XeVector4a& octantSigns(std::uint8_t code);

protected:
    int boxInPlanes(const XeVector4a& center, const XeVector4a& radius, const XeVector4a* planes,
                    int skip_plane) const;

    XeVector4a mAgentPlanes[AGENT_PLANE_USER_CLIP_NUM];
    XeVector4a mRegionPlanes[AGENT_PLANE_USER_CLIP_NUM];
    XeVector4a mLastAgentPlanes[AGENT_PLANE_USER_CLIP_NUM];
    std::uint8_t mPlaneMask[PLANE_MASK_NUM];

    float mView = DEFAULT_FIELD_OF_VIEW;
    float mAspect = DEFAULT_ASPECT_RATIO;
    std::int32_t mViewHeightInPixels = -1;
    float mNearPlane = DEFAULT_NEAR_PLANE;
    float mFarPlane = DEFAULT_FAR_PLANE;
    XeVector3 mFrustCenter;
    float mFrustRadiusSquared = 0.f;
    std::uint32_t mPlaneCount = AGENT_PLANE_NO_USER_CLIP_NUM;
    XeVector3 mAgentFrustum[8];
    float mFrustumCornerDist = 0.f;
};
