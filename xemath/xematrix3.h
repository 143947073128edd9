#pragma once

#include "xevector3.h"
#include "xevector3d.h"

class XeQuaternion;

// 3x3 single-precision matrix, row-major: element mMatrix[r][c]. Vectors are
// rows transformed as v x M, so the rows are the images of the unit axes
// (forward, left and up of a rotated frame).
class XeMatrix3
{
public:
    float mMatrix[3][3];

    // The identity.
    XeMatrix3() { setIdentity(); }
    // The quaternion's rotation matrix.
    explicit XeMatrix3(const XeQuaternion& q);
    // The rotation by the angle (radians) about the axis; an axis not longer
    // than 1e-7 gives the identity.
    XeMatrix3(float angle, const XeVector3& axis);
    // The same with the axis narrowed to floats first.
    XeMatrix3(float angle, const XeVector3d& axis);
    // The rotation of XeQuaternion::setEulerAngles (radians): yaw about z
    // applied first, then pitch about y, then roll about x.
    XeMatrix3(float roll, float pitch, float yaw);

    const XeMatrix3& setIdentity();
    const XeMatrix3& setRows(const XeVector3& x_axis, const XeVector3& y_axis, const XeVector3& z_axis);

    XeVector3 getForwardRow() const { return XeVector3(mMatrix[0]); }
    XeVector3 getLeftRow() const { return XeVector3(mMatrix[1]); }
    XeVector3 getUpRow() const { return XeVector3(mMatrix[2]); }

    const XeMatrix3& transpose();
    // Replaces the matrix by its inverse. A matrix whose determinant is not
    // above 1e-6 in magnitude counts as singular and is left unchanged.
    const XeMatrix3& invert();
    // Gram-Schmidt on the rows: row 0 normalised, row 1 made orthogonal to
    // it and normalised, row 2 their cross product.
    const XeMatrix3& orthogonalize();
    // The rotation as a quaternion (trace method, largest diagonal first when
    // the trace is not positive).
    XeQuaternion toQuaternion() const;

    XeMatrix3& operator*=(const XeMatrix3& b);
};

// a x b: element [i][j] is row i of a dotted with column j of b, so v x (a x b)
// applies a first.
XeMatrix3 operator*(const XeMatrix3& a, const XeMatrix3& b);
// True when some element differs. Elements compare exactly, and a
// not-a-number element never counts as different, so a matrix that picked up
// a NaN still compares equal to the one it was copied from.
bool operator!=(const XeMatrix3& a, const XeMatrix3& b);

XeVector3 operator*(const XeVector3& v, const XeMatrix3& m);
XeVector3d operator*(const XeVector3d& v, const XeMatrix3& m);
