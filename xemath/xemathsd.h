#pragma once

// Structured-value forms of vectors and quaternions: arrays of reals, floats
// widened on the way out and narrowed on the way in. Message bodies keep
// several vectors side by side in one array, so the readers take the index
// of the first element. Elements that are missing or not numbers read as 0.

#include <cstdint>

class XeSD;
class XeVector2;
class XeVector3;
class XeVector3d;
class XeVector4;
class XeQuaternion;

XeSD xeVector2ToSD(const XeVector2& v);
XeSD xeVector3ToSD(const XeVector3& v);
XeSD xeVector3dToSD(const XeVector3d& v);
XeSD xeQuaternionToSD(const XeQuaternion& q);

// x, y, z, w from elements 0 to 3.
XeQuaternion xeQuaternionFromSD(const XeSD& sd);
XeVector3 xeVector3FromSD(const XeSD& sd, std::int32_t start_index);
XeVector3d xeVector3dFromSD(const XeSD& sd, std::int32_t start_index);
XeVector4 xeVector4FromSD(const XeSD& sd, std::int32_t start_index);
