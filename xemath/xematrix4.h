#pragma once

#include <iosfwd>

#include "xematrix3.h"
#include "xevector3.h"
#include "xevector4.h"

class XeSD;
class XeQuaternion;

// 4x4 single-precision matrix, row-major: element mMatrix[r][c]. Vectors are
// rows transformed as p x M, so rows 0 to 2 hold the images of the forward,
// left and up axes (the 3x3 rotation block, possibly scaled) and row 3 the
// translation; for an affine transform column 3 is (0, 0, 0, 1).
class XeMatrix4
{
public:
    float mMatrix[4][4];

    // The identity.
    XeMatrix4() { setIdentity(); }
    // Rotation block from the 3x3 matrix, no translation.
    explicit XeMatrix4(const XeMatrix3& m);
    explicit XeMatrix4(const XeQuaternion& q);
    // Rotation from the quaternion, translation from the position's x, y, z.
    XeMatrix4(const XeQuaternion& q, const XeVector4& position);
    // Rotation by the angle (radians) about the axis's x, y, z.
    XeMatrix4(float angle, const XeVector4& axis);

    const XeMatrix4& setIdentity();
    const XeMatrix4& setZero();

    // Each of these writes the whole affine frame: rotation block, column 3
    // of rows 0 to 2 cleared, translation and (3, 3) = 1.
    const XeMatrix4& setRotation(const XeQuaternion& q);
    const XeMatrix4& setRotation(float roll, float pitch, float yaw);
    const XeMatrix4& setRotationTranslation(const XeQuaternion& q, const XeVector3& position);
    const XeMatrix4& setRotationTranslation(float angle, const XeVector3& axis,
                                            const XeVector3& position);
    // Row i of the quaternion's rotation scaled by scale component i. The
    // quaternion is used as given (not normalised) and column 3 of rows 0 to
    // 2 is left alone: callers start from a matrix where it is already 0.
    const XeMatrix4& setScaleRotationTranslation(const XeVector3& scale, const XeQuaternion& q,
                                                 const XeVector3& position);
    const XeMatrix4& setRows(const XeVector4& row0, const XeVector4& row1, const XeVector4& row2,
                             const XeVector4& row3);
    // The identity with the diagonal's first three elements set to the scale.
    const XeMatrix4& setScale(const XeVector3& scale);

    XeVector4 getForwardRow() const { return XeVector4(mMatrix[0]); }
    XeVector4 getLeftRow() const { return XeVector4(mMatrix[1]); }
    XeVector4 getUpRow() const { return XeVector4(mMatrix[2]); }
    XeMatrix3 getRotationBlock() const;

    // Columns 0 to 2 of a row; column 3 is kept.
    const XeMatrix4& setForwardRow(const XeVector3& row);
    const XeMatrix4& setLeftRow(const XeVector3& row);
    const XeMatrix4& setUpRow(const XeVector3& row);
    // Rows 0 to 2 of a column.
    const XeMatrix4& setForwardColumn(const XeVector3& column);
    const XeMatrix4& setLeftColumn(const XeVector3& column);
    const XeMatrix4& setUpColumn(const XeVector3& column);

    const XeMatrix4& setTranslation(const XeVector3& t);
    const XeMatrix4& setTranslation(float tx, float ty, float tz);
    const XeMatrix4& translate(const XeVector3& t);

    // this := this x b. Safe with b being this matrix.
    XeMatrix4& operator*=(const XeMatrix4& b);
    // this := this x (the quaternion's rotation as a 4x4 matrix).
    const XeMatrix4& rotate(const XeQuaternion& q);
    // v x the rotation block: a direction, no translation.
    XeVector3 rotateVector(const XeVector3& v) const;

    float determinant() const;
    // Inverts a rotation-and-translation matrix in place: the rotation block
    // is transposed and the translation turned back. Only exact when the
    // block is orthonormal; nothing checks that.
    const XeMatrix4& invertRigid();
    const XeMatrix4& transpose();
    // The rotation block as a normalised quaternion.
    XeQuaternion toQuaternion() const;
    // Snaps rotation-block elements closer to 0 than the float epsilon to 0.
    void clearTinyRotationValues();

    // An array of 16 reals in row-major order.
    XeSD getValue() const;
    // Elements 0 to 15 of an array, narrowed to floats (missing ones give 0).
    void setValue(const XeSD& sd);
};

XeMatrix4 operator*(const XeMatrix4& a, const XeMatrix4& b);
// The 4-vector times the full matrix.
XeVector4 operator*(const XeVector4& v, const XeMatrix4& m);
// Lexicographic over the 16 elements in row-major order; a pair where either
// side is not a number counts as equal, so the comparison moves on.
bool operator<(const XeMatrix4& a, const XeMatrix4& b);
// "{ m00, m01, m02, m03; m10, ...; ... m33 }" in the stream's float format.
std::ostream& operator<<(std::ostream& s, const XeMatrix4& m);
