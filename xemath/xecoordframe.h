#pragma once

#include "xevector3.h"

class XeMatrix3;
class XeMatrix4;
class XeQuaternion;

// A position and an orientation: an origin and three unit axes, all in the
// parent's coordinates. X points forward (the viewing direction), Y left and
// Z up; rotations are right-handed and angles in radians.
//
// Every modifying operation ends by checking that the values it touched are
// finite. A frame that would hold an infinity or a NaN is reset to the
// default (origin at zero, identity axes) with one warning instead, so
// holders never see a broken frame. setAxes copies its vectors as given; the
// rotating operations leave orthonormal axes.
class XeCoordFrame
{
public:
    XeCoordFrame() = default;

    const XeVector3& getOrigin() const { return mOrigin; }
    const XeVector3& getXAxis() const { return mXAxis; }
    const XeVector3& getYAxis() const { return mYAxis; }
    const XeVector3& getZAxis() const { return mZAxis; }

    void setOrigin(const XeVector3& origin);
    void setOrigin(float x, float y, float z);
    void setOrigin(const XeCoordFrame& frame);

    void setAxes(const XeVector3& x_axis, const XeVector3& y_axis, const XeVector3& z_axis);
    void setAxes(const XeCoordFrame& frame);

    // X and Y are turned by the matrix (v x m) and re-orthonormalised; Z is
    // rebuilt as X x Y.
    void rotate(const XeMatrix3& m);
    void rotate(const XeQuaternion& q);
    // About an axis in parent coordinates; an axis not longer than 1e-7
    // gives no rotation (the axes are still re-orthonormalised).
    void rotate(float angle, const XeVector3& axis);
    void rotate(float angle, float x, float y, float z);
    // About the frame's own current Y axis.
    void pitch(float angle);
    // About the frame's own current Z axis.
    void yaw(float angle);

    // Moves to origin and looks at the point of interest.
    void lookAt(const XeVector3& origin, const XeVector3& point_of_interest,
                const XeVector3& up_direction = XeVector3(0.f, 0.f, 1.f));
    // X := at (as given), Y and Z from the up hint. A direction along the up
    // hint is nudged so that the frame stays defined; a non-finite result
    // leaves the frame unchanged, without a warning.
    void lookAlong(const XeVector3& at, const XeVector3& up_direction);

    bool isFinite() const;

    // Frame direction to parent direction.
    XeVector3 rotateToParent(const XeVector3& v) const;
    // Parent direction to frame direction.
    XeVector3 rotateToLocal(const XeVector3& v) const;
    // Frame point to parent point.
    XeVector3 transformToParent(const XeVector3& p) const;
    XeQuaternion getQuaternion() const;

    // Fills the parent-to-frame transform: columns 0 to 2 of the rotation
    // block are the axes, the translation row is minus the origin in frame
    // coordinates. Column 3 is left as it was.
    void toLocalMatrix(XeMatrix4& m) const;
    // The same transform as 16 floats in OpenGL's column-major layout.
    void toOpenGLViewMatrix(float out[16]) const;
    // The rotation of that transform only.
    void toOpenGLRotationMatrix(float out[16]) const;
    // Rotation block rows -Y, Z, -X: forward/left/up turned into OpenGL's
    // right/up/back. Translation row and column 3 are left as they were.
    void toGLAxesMatrix(XeMatrix4& m) const;

protected:
    XeVector3 mOrigin{0.f, 0.f, 0.f};
    XeVector3 mXAxis{1.f, 0.f, 0.f};
    XeVector3 mYAxis{0.f, 1.f, 0.f};
    XeVector3 mZAxis{0.f, 0.f, 1.f};

private:
    void reset();
    // The checks that end every modifying operation: on failure they warn
    // and reset the whole frame.
    void checkOrigin();
    void checkAll();
};
