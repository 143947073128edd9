#include "xevector4.h"

#include "xevector3.h"

XeVector4::XeVector4(const XeVector3& v, float vw) : x(v.x), y(v.y), z(v.z), w(vw) {}
